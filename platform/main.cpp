// Vitrel Browser: one skinned, see-through browser window. No command line, no settings.
#include <gdk/gdk.h>
#include <glib.h>
#include <gtkmm/application.h>

#include <memory>

#include "platform/clipboard_gtk.h"
#include "platform/form1_window.h"
#include "platform/private_env.h"
#include "platform/run_time_error.h"

int main() {
  vitrel::PrepareProcessForNoWrites();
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
      window->Load();
    });
  });
  // Closing the window ends the application's main loop with status 0.
  return app->run();
}
