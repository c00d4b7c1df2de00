// A small program of the tests' own that offers one address to drag, as a file manager or
// another browser would: a window in the screen's top left corner, a drag source on all of it
// with the address as a list of URIs, as a Netscape URL and as text. Prints "ready" once its
// window is on the screen.
//   vitrel-drag-source ADDRESS
#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/selectiondata.h>
#include <gtkmm/window.h>

#include <cstdio>
#include <string>
#include <vector>

// After the toolkit's C++ headers, which Xlib's macros would break.
#include <gdk/gdkx.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vitrel-drag-source ADDRESS\n");
    return 2;
  }
  const std::string address = argv[1];
  int fakeArgc = 1;
  auto app = Gtk::Application::create(fakeArgc, argv, "", Gio::APPLICATION_NON_UNIQUE);
  Gtk::Window window;
  window.set_title("drag source");
  window.set_decorated(false);
  window.set_default_size(160, 120);
  window.move(0, 0);
  Gtk::EventBox box;
  Gtk::Label label("drag me");
  box.add(label);
  window.add(box);

  const std::vector<Gtk::TargetEntry> targets = {
      Gtk::TargetEntry("text/uri-list", Gtk::TargetFlags(0), 0),
      Gtk::TargetEntry("_NETSCAPE_URL", Gtk::TargetFlags(0), 1),
      Gtk::TargetEntry("text/plain;charset=utf-8", Gtk::TargetFlags(0), 2),
      Gtk::TargetEntry("UTF8_STRING", Gtk::TargetFlags(0), 2),
      Gtk::TargetEntry("text/plain", Gtk::TargetFlags(0), 2),
  };
  box.drag_source_set(targets, Gdk::BUTTON1_MASK, Gdk::ACTION_COPY | Gdk::ACTION_LINK);
  box.signal_drag_data_get().connect(
      [&](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint info, guint) {
        if (info == 0) {
          data.set_uris({address});
        } else if (info == 1) {
          const std::string netscape = address + "\n" + address;
          data.set(data.get_target(), 8, reinterpret_cast<const guint8*>(netscape.data()),
                   static_cast<int>(netscape.size()));
        } else {
          data.set_text(address);
        }
      });
  // Over which window the drag was last (the toolkit forgets it once a drop is refused), and
  // whether it was refused: "ended over 0x... failed".
  unsigned long lastOver = 0;
  bool failed = false;
  sigc::connection watch;
  box.signal_drag_begin().connect([&](const Glib::RefPtr<Gdk::DragContext>& context) {
    lastOver = 0;
    failed = false;
    GdkDragContext* c = context->gobj();
    watch = Glib::signal_timeout().connect(
        [&lastOver, c] {
          if (GdkWindow* dest = gdk_drag_context_get_dest_window(c))
            lastOver = gdk_x11_window_get_xid(dest);
          return true;
        },
        5);
  });
  box.signal_drag_failed().connect([&](const Glib::RefPtr<Gdk::DragContext>&, Gtk::DragResult) {
    failed = true;
    return false;
  });
  box.signal_drag_end().connect([&](const Glib::RefPtr<Gdk::DragContext>&) {
    watch.disconnect();
    std::printf("ended over 0x%lx%s\n", lastOver, failed ? " failed" : "");
    std::fflush(stdout);
  });
  window.signal_map_event().connect([](GdkEventAny*) {
    std::printf("ready\n");
    std::fflush(stdout);
    return false;
  });
  window.show_all();
  return app->run(window);
}
