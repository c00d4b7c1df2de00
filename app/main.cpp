// Vitrel Browser: one skinned, see-through browser window. vitrel [OPTION...] [ADDRESS]
#include <gdk/gdk.h>
#include <glib.h>
#include <gtkmm/application.h>

#include <memory>
#include <stdexcept>

#include "shell/clipboard_gtk.h"
#include "system/command_line.h"
#include "shell/engine_module.h"
#include "system/engine_processes.h"
#include "shell/form1_window.h"
#include "system/private_env.h"
#include "shell/toolkit_no_writes.h"
#include "shell/run_time_error.h"
#include "system/sandbox_check.h"

int main(int argc, char** argv) {
  // Before anything looks for a display: --help, --version and mistakes need none.
  const vitrel::CommandLine commandLine =
      vitrel::ParseCommandLine(std::vector<std::string>(argv, argv + argc));
  if (const auto status = vitrel::AnswerWithoutWindow(commandLine)) return *status;
  vitrel::WebEngineModule::SetProcessSettings(
      {commandLine.memoryLimitMiB.value_or(vitrel::DefaultMemoryLimitMiB())});

  vitrel::PrepareProcessForNoWrites();
  // Runs while GTK starts and the window is made; its answer is needed before the window shows.
  vitrel::SandboxCheck sandbox;
  sandbox.start();
  // The window's shape and opacity are X11's (under Wayland this runs through XWayland).
  gdk_set_allowed_backends("x11");
  g_set_prgname("vitrel");

  // No application id: GLib wants one with a dot, and without one there is no session bus to
  // wait for at start-up. Every start is a process of its own with its own window.
  auto app = Gtk::Application::create(Glib::ustring(), Gio::APPLICATION_NON_UNIQUE);
  // For the engine's processes, which inherit it (GDK has read it for this one): a web process
  // paints on the CPU and never uses GDK's GL, whose probe there would load Mesa's renderer and
  // LLVM into each of them, a third of its memory with a blank page. (The view here checks
  // GDK's GL before it shows, so this process keeps it.)
  g_setenv("GDK_GL", "disable", FALSE);
  vitrel::GtkClipboardService clipboard;  // where the pixel buffer's copies go
  vitrel::setClipboardService(&clipboard);
  std::unique_ptr<vitrel::Form1Window> window;
  app->signal_activate().connect([&] {
    // After GTK's start-up, which sets the class to "Vitrel" from the program's name.
    gdk_set_program_class("vitrel");
    vitrel::ApplyNoWriteToolkitSettings();
    vitrel::RunHandler([&] {
      // Without a working sandbox the engine would abort the program at its first page.
      if (const auto why = sandbox.finish())
        throw std::runtime_error(vitrel::SandboxFailureMessage(*why));
      window = std::make_unique<vitrel::Form1Window>();
      app->add_window(*window);
      // In the box before activation, whose first navigation then goes there.
      window->addressBox().entry().set_text(commandLine.address);
      window->TakeFloatingOptions(commandLine);
      window->Load();
      // The window is shaped and shown: the engine loads on a thread while it maps, paints and
      // is activated, and its view is made once both have happened (engine_module.cpp says
      // why not sooner).
      vitrel::WebEngineModule::StartLoading();
    });
  });
  // Closing the window ends the application's main loop with status 0. The command line is
  // the program's, not the application's: GTK gets none of it.
  const int status = app->run();
  window.reset();
  // A page that never answers keeps its process alive after the view let go of it.
  vitrel::EndProcessesAndClean();
  return status;
}
