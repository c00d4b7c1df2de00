#pragma once
// txtURL: an editable combo box, that is a text entry with an arrow button that drops the list
// of recorded addresses down under it.
//
// What the window's logic hears of it: Enter in the entry (before the entry's own handling,
// which still follows), an entry picked from the list with the mouse or stepped to with the
// arrow keys (its text is put into the entry first), and a scroll of the open list. Typing
// alone is not reported.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>

#include <string>

#include "shell/address_dropdown.h"

namespace vitrel {

// Tells a screen reader that `entry`, which has no visible label, is an entry named `name`.
void NameEntryForReaders(Gtk::Entry& entry, const char* name);

class AddressBox : public Gtk::Box {
 public:
  // The designed height of the box, in pixels.
  static constexpr int kHeight = 21;

  AddressBox();
  ~AddressBox() override;

  std::string text() const { return m_entry.get_text().raw(); }
  void append(const std::string& address) { m_dropdown.append(address); }
  void focusEntry() { m_entry.grab_focus(); }

  void popup();
  void popdown() { m_dropdown.popdown(); }

  Gtk::Entry& entry() { return m_entry; }
  Gtk::Button& arrow() { return m_arrow; }
  AddressDropdown& dropdown() { return m_dropdown; }
  // The entry last picked or stepped to; -1 before the first.
  int current() const { return m_current; }

  sigc::signal<void>& signal_enter() { return m_enter; }
  sigc::signal<void>& signal_picked() { return m_picked; }
  sigc::signal<void>& signal_list_scrolled() { return m_listScrolled; }

 private:
  bool onEntryKeyPress(GdkEventKey* event);
  bool onEntryFocusOut(GdkEventFocus* event);
  void onArrowClicked();
  void onDropdownChosen(int index);
  bool onDropdownKeyEvent(GdkEventKey* event);
  void step(int delta);
  void pick(int index);

  AddressDropdown m_dropdown;
  Gtk::Entry m_entry;
  Gtk::Button m_arrow;
  Gtk::Image m_arrowImage;
  sigc::connection m_entryFocusOut;
  int m_current = -1;
  sigc::signal<void> m_enter;
  sigc::signal<void> m_picked;
  sigc::signal<void> m_listScrolled;
};

}  // namespace vitrel
