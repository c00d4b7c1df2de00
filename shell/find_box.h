#pragma once
// The find box: a small panel hanging from the top edge of the page area, drawn from the skin's
// pictures, with the text to find, the count of matches ("3 of 12", or "not found" in the skin's
// red) and buttons for the previous and next match and for closing it. Enter in it goes to the
// next match (Shift+Enter the previous), Escape closes it; closing gives the focus back to the
// widget that had it when the box opened. It keeps nothing: its text goes with the program.
//
// The box only asks; what to find goes to its handlers, and the answers come back through
// showMatches().
#include <cairomm/surface.h>
#include <gdkmm/cursor.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

#include "shell/picture_button.h"

namespace vitrel {

// What the count says: "3 of 12", "3 of 1000+" (more than were counted), "not found", or ""
// before a search.
std::string FindCountText(unsigned current, unsigned count, bool more, bool searched);

class FindBox : public Gtk::EventBox {
 public:
  struct Handlers {
    std::function<void(const std::string& text)> find;  // "" for none
    std::function<void()> next;
    std::function<void()> previous;
    std::function<void()> closed;
  };

  FindBox(const Glib::RefPtr<Gdk::Cursor>& pointer, Handlers handlers);
  ~FindBox() override;

  // Shows the box with the keyboard in its text, all of it selected. `returnFocus` gets the
  // focus back when the box closes (nullptr: wherever GTK puts it).
  void open(GtkWidget* returnFocus);
  // Hides the box, ends the search and gives the focus back.
  void close();
  bool isOpen() const { return get_visible(); }
  bool hasFocus();
  std::string text() const { return m_entry.get_text(); }

  void showMatches(unsigned current, unsigned count, bool more);
  void setPointer(const Glib::RefPtr<Gdk::Cursor>& pointer);

  Gtk::Entry& entry() { return m_entry; }
  Gtk::Label& count() { return m_count; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  bool onEntryKeyPress(GdkEventKey* event);
  void forgetReturnFocus();

  Handlers m_handlers;
  Glib::RefPtr<Gdk::Pixbuf> m_panel;
  Gtk::Box m_row;
  Gtk::Entry m_entry;
  Gtk::Label m_count;
  PictureButton m_previous;
  PictureButton m_next;
  PictureButton m_close;
  GtkWidget* m_returnFocus = nullptr;  // weak
};

}  // namespace vitrel
