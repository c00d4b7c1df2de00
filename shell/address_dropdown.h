#pragma once
// The drop-down list of txtURL: a popup window with a scrolled list of the recorded addresses.
//
// The list has to stay quick with 32,767 entries, so it is a tree view in fixed-height mode
// over a list store: adding an entry and opening the list cost the same however long the list
// is (only the visible rows are measured and drawn), where a menu of one item per entry would
// build 32,767 widgets.
//
// While it is up the popup holds the pointer: a press anywhere else closes it. The keyboard
// stays with the address box's entry (the owner gets the keys through signal_key_press_event
// and passes them on), as in a classic combo box.
#include <gtkmm/liststore.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>

#include <string>

namespace vitrel {

class AddressDropdown : public Gtk::Window {
 public:
  static constexpr int kVisibleRows = 8;

  AddressDropdown();

  void append(const std::string& address);
  int size() const;
  std::string textAt(int index) const;

  // Shows the list just under `anchor` (above it when there is no room below), as wide as
  // it, with row `selected` highlighted at the top of the view; -1 highlights nothing.
  void popup(Gtk::Widget& anchor, int selected);
  void popdown();
  bool isUp() const { return get_visible(); }

  // Highlights row `index` and scrolls it into view.
  void select(int index);

  Gtk::TreeView& list() { return m_list; }
  int rowHeight() const { return m_rowHeight; }

  // A row clicked with the mouse.
  sigc::signal<void, int>& signal_chosen() { return m_chosen; }
  // The user scrolled the list: a wheel turn over it, or a move of its scroll bar. The list's
  // own scrolling to show a row (on opening, on a key) is not a scroll by the user.
  sigc::signal<void>& signal_scrolled() { return m_scrolled; }

 protected:
  bool on_button_press_event(GdkEventButton* event) override;

 private:
  struct Columns : Gtk::TreeModelColumnRecord {
    Columns() { add(text); }
    Gtk::TreeModelColumn<Glib::ustring> text;
  };

  void onListRowActivated(const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn* column);
  bool onListScrollEvent(GdkEventScroll* event);
  bool onScrollBarChangeValue(Gtk::ScrollType scroll, double value);
  void grabPointer();
  void ungrabPointer();

  Columns m_columns;
  Glib::RefPtr<Gtk::ListStore> m_store;
  Gtk::ScrolledWindow m_scroller;
  Gtk::TreeView m_list;
  Gtk::TreeViewColumn m_column;
  Gtk::CellRendererText m_cell;
  int m_rowHeight = 0;
  bool m_pointerGrabbed = false;
  sigc::signal<void, int> m_chosen;
  sigc::signal<void> m_scrolled;
};

}  // namespace vitrel
