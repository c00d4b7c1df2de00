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
#include "shell/font_setup.h"
#include "shell/form1_window.h"
#include "shell/picture_loader.h"
#include "shell/window_pictures.h"
#include "system/private_env.h"
#include "shell/toolkit_no_writes.h"
#include "shell/x11_render_node.h"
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
  vitrel::DropStartupId();
  // Pages are painted on the CPU and come to this process in shared memory, and the window
  // draws with cairo: no GL anywhere. The engine's DMA-BUF renderer would first set up GL
  // displays here (Mesa's software renderer, four times, each with a thread per core) for buffers
  // that never come, some 90 ms between the start of its network process and of its first web
  // process. GDK's GL probe would load that renderer and LLVM into this process and, through the
  // environment, into every web process, a third of its memory with a blank page. Set before GTK
  // and the engine start; a choice made in the environment stands.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  g_setenv("GDK_GL", "disable", FALSE);
  // The web processes' GL wants the render node of the server's GPU, which the engine would
  // read from a GL display of its own in this process: Mesa and LLVM loaded here, 16 MiB, in
  // the way of the first web process's start. The server tells it over a connection of our own,
  // before any thread of ours reads the environment. An empty value counts as none, as for the
  // engine.
  const char* chosenNode = g_getenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
  if (chosenNode == nullptr || *chosenNode == '\0') {
    if (const auto server = vitrel::AskServerGraphics(nullptr)) {
      if (const auto node = vitrel::RenderNodeFor(*server))
        g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", node->c_str(), TRUE);
    }
  }
  // Runs once the window is up (see below); its answer is needed before the first page.
  vitrel::SandboxCheck sandbox;
  // The window's pictures and the fonts' configuration, read while GTK starts.
  vitrel::StartDecodingResources(vitrel::kPictureFolder);
  const vitrel::FontSetup fonts;
  // The window's shape and opacity are X11's (under Wayland this runs through XWayland).
  gdk_set_allowed_backends("x11");
  g_set_prgname("vitrel");

  // No application id: GLib wants one with a dot, and without one there is no session bus to
  // wait for at start-up. Every start is a process of its own with its own window.
  auto app = Gtk::Application::create(Glib::ustring(), Gio::APPLICATION_NON_UNIQUE);
  vitrel::GtkClipboardService clipboard;  // where the pixel buffer's copies go
  vitrel::setClipboardService(&clipboard);
  std::unique_ptr<vitrel::Form1Window> window;
  app->signal_activate().connect([&] {
    // After GTK's start-up, which sets the class to "Vitrel" from the program's name.
    gdk_set_program_class("vitrel");
    vitrel::ApplyNoWriteToolkitSettings();
    vitrel::RunHandler([&] {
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
      // The check's processes run beside the engine's load, not while the window is made:
      // on two cores they took the window's CPU and the X server's, 20 ms of its map.
      sandbox.start();
      // Without a working sandbox the engine would abort the program at its first web
      // process. The check has long ended by the time the engine is in; if it failed, the
      // error shows instead of the window, and the program ends once it is taken.
      vitrel::WebEngineModule::BeforeFirstEngine([&] {
        if (const auto why = sandbox.finish()) {
          window->hide();
          throw std::runtime_error(vitrel::SandboxFailureMessage(*why));
        }
      });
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
