// Puts a buffer on the GTK clipboard and keeps serving it, or shows the clipboard's refusal
// box, for the end-to-end clipboard test. One word a line on standard output:
//   copy     -> "ready 1" once CopyToClipboard(false) returned true, then serves until killed
//   message  -> "shown <title>\t<text>" for each label of the box once it is on the screen,
//               then "result <0|1>" after it was closed, and exits
// Either way it gives up after a minute so that a failed test leaves nothing behind.
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/main.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "pixelbuffer/cdibsection.h"
#include "pixelbuffer/clipboard.h"
#include "shell/clipboard_gtk.h"
#include "tests/shell/clipboard_pattern.h"

namespace {

namespace pattern = vitrel::clipboard_pattern;

void fillPattern(vitrel::cDIBSection& b) {
  for (int t = 0; t < b.Height(); ++t) {
    std::uint8_t* row = b.DIBSectionBitsPtr() + (b.Height() - 1 - t) * b.BytesPerScanLine();
    for (int x = 0; x < b.Width(); ++x) {
      const auto c = pattern::rgb(x, t);
      row[3 * x] = c[2];
      row[3 * x + 1] = c[1];
      row[3 * x + 2] = c[0];
    }
  }
}

void reportShownLabels(Gtk::MessageDialog& dialog) {
  Gtk::Box* area = dialog.get_message_area();
  if (area == nullptr) return;
  for (Gtk::Widget* child : area->get_children()) {
    auto* label = dynamic_cast<Gtk::Label*>(child);
    if (label != nullptr && label->get_mapped() && !label->get_text().empty())
      std::cout << "shown " << dialog.get_title() << '\t' << label->get_text() << std::endl;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "copy" && mode != "message") {
    std::cerr << "usage: clipboard_probe copy|message\n";
    return 2;
  }
  gtk_init(&argc, &argv);
  Gtk::Main::init_gtkmm_internals();

  vitrel::GtkClipboardService service;
  vitrel::setClipboardService(&service);
  auto loop = Glib::MainLoop::create();
  Glib::signal_timeout().connect_seconds_once([&loop] { loop->quit(); }, 60);

  vitrel::cDIBSection buffer;
  if (!buffer.Create(pattern::kWidth, pattern::kHeight)) {
    std::cerr << "no buffer\n";
    return 1;
  }
  fillPattern(buffer);

  if (mode == "copy") {
    const bool ok = buffer.CopyToClipboard(false);
    std::cout << "ready " << ok << std::endl;
    if (!ok) return 1;
  } else {
    service.onMessageShown([](Gtk::MessageDialog& dialog) { reportShownLabels(dialog); });
    Glib::signal_idle().connect_once([&] {
      const bool ok = buffer.CopyToClipboard(true);
      std::cout << "result " << ok << std::endl;
      loop->quit();
    });
  }
  loop->run();
  vitrel::setClipboardService(nullptr);
  return 0;
}
