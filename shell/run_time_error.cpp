#include "shell/run_time_error.h"

#include <gtkmm/messagedialog.h>

#include <cstdio>
#include <cstdlib>

#include "system/engine_processes.h"
#include "window/form1.h"

namespace vitrel {

void ReportRunTimeError(const std::string& message) {
  std::fprintf(stderr, "vitrel: run-time error: %s\n", message.c_str());
  std::fflush(stderr);
  if (gdk_display_get_default() != nullptr) {
    Gtk::MessageDialog dialog("Run-time error", false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
    dialog.set_title(Form1::kCaption);
    dialog.set_secondary_text(message);
    dialog.set_position(Gtk::WIN_POS_CENTER);
    dialog.set_default_response(Gtk::RESPONSE_OK);
    dialog.run();
  }
  // The logic is in an unknown state: leave without running anything more of it (no
  // destructors, no close sequence), but with the engine's processes and files gone.
  EndProcessesAndClean();
  std::_Exit(EXIT_FAILURE);
}

}  // namespace vitrel
