/*
 * A popup list of addresses that drops down beside an anchor widget. popup() sizes the list,
 * places it, marks the current row, shows it and then takes the pointer; popdown() undoes the last
 * two in reverse. While the list is up, a press on a row is reported through the chosen signal and
 * a press outside closes it. Choosing a row doesn't close the list by itself: that is left to
 * whoever listens. User scrolling is reported from both the wheel and the scroll bar.
 */
#include "shell/address_dropdown.h"

#include <gdkmm/monitor.h>
#include <gtkmm/scrollbar.h>

#include <algorithm>

namespace vitrel {

namespace {

Gtk::TreeModel::Path rowPath(int index) {
  Gtk::TreeModel::Path path;
  path.push_back(index);
  return path;
}

}  // namespace

AddressDropdown::AddressDropdown()
    : Gtk::Window(Gtk::WINDOW_POPUP), m_store(Gtk::ListStore::create(m_columns)) {
  set_type_hint(Gdk::WINDOW_TYPE_HINT_COMBO);
  set_resizable(false);
  add_events(Gdk::BUTTON_PRESS_MASK);

  // Every row is one line high, measured once here, so the list never measures its rows; no
  // padding above and below, as in a classic combo box's list.
  m_cell.property_ypad() = 0;
  // Sample text with a capital and a descender, there only to be measured; the attribute added
  // below supplies each row's real text.
  m_cell.property_text() = "Xg";
  int minimum = 0;
  int natural = 0;
  m_cell.get_preferred_height(m_list, minimum, natural);
  m_cell.set_fixed_size(-1, natural);
  int separator = 0;
  gtk_widget_style_get(GTK_WIDGET(m_list.gobj()), "vertical-separator", &separator, nullptr);
  // The tree view adds its separator to each row, so it counts in the height: a 17-pixel cell with
  // a separator of 2 makes 19, and five rows take 95.
  m_rowHeight = natural + separator;

  m_column.pack_start(m_cell, true);
  m_column.add_attribute(m_cell.property_text(), m_columns.text);
  // Fixed height mode, set below, requires every column to have fixed sizing.
  m_column.set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
  m_column.set_expand(true);
  m_list.append_column(m_column);
  m_list.set_headers_visible(false);
  m_list.set_enable_search(false);
  m_list.set_fixed_height_mode(true);
  m_list.set_hover_selection(true);  // the highlight follows the pointer, as in a combo's list
  m_list.set_activate_on_single_click(true);
  m_list.set_can_focus(false);
  m_list.set_model(m_store);
  m_list.add_events(Gdk::SCROLL_MASK);
  m_list.signal_row_activated().connect(sigc::mem_fun(*this, &AddressDropdown::onListRowActivated));
  // Connected ahead of the default handler (false), so the scroll is reported before it takes
  // effect.
  m_list.signal_scroll_event().connect(sigc::mem_fun(*this, &AddressDropdown::onListScrollEvent),
                                       false);

  m_scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  m_scroller.set_overlay_scrolling(false);
  m_scroller.set_shadow_type(Gtk::SHADOW_IN);
  m_scroller.set_propagate_natural_height(true);
  // This signal comes from the user's action on the bar, so the set_value in popup() isn't
  // reported as a scroll.
  m_scroller.get_vscrollbar()->signal_change_value().connect(
      sigc::mem_fun(*this, &AddressDropdown::onScrollBarChangeValue), false);
  m_scroller.add(m_list);
  add(m_scroller);
  m_scroller.show_all();
}

void AddressDropdown::append(const std::string& address) {
  // One insertion that carries its value: a single row-inserted for the list to account for.
  gtk_list_store_insert_with_values(m_store->gobj(), nullptr, -1, 0, address.c_str(), -1);
}

int AddressDropdown::size() const {
  return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(m_store->gobj()), nullptr);
}

std::string AddressDropdown::textAt(int index) const {
  const Gtk::TreeModel::iterator row = m_store->children()[index];
  if (!row) return {};
  return Glib::ustring((*row)[m_columns.text]).raw();
}

void AddressDropdown::popup(Gtk::Widget& anchor, int selected) {
  auto* top = dynamic_cast<Gtk::Window*>(anchor.get_toplevel());
  // Without a realized toplevel there is no window to take a position from, so the list stays
  // down.
  if (top == nullptr || !top->get_realized()) return;

  // An empty list still opens one row high, and a long one stops at kVisibleRows and scrolls.
  // Minimum and maximum are set alike to pin the height.
  const int rows = std::clamp(size(), 1, kVisibleRows);
  m_scroller.set_min_content_height(rows * m_rowHeight);
  m_scroller.set_max_content_height(rows * m_rowHeight);
  const Gtk::Allocation anchorSize = anchor.get_allocation();
  set_size_request(anchorSize.get_width(), -1);

  int left = 0;
  int top_ = 0;
  anchor.translate_coordinates(*top, 0, 0, left, top_);
  int originX = 0;
  int originY = 0;
  // The anchor's place is known relative to its toplevel; adding the window's origin turns it into
  // the root coordinates that move() takes.
  top->get_window()->get_origin(originX, originY);
  left += originX;
  top_ += originY;
  int height = 0;
  int naturalHeight = 0;
  get_preferred_height(height, naturalHeight);
  Gdk::Rectangle monitor;
  top->get_screen()->get_display()->get_monitor_at_window(top->get_window())->get_geometry(monitor);
  int y = top_ + anchorSize.get_height();
  // Goes above the anchor when there is no room below. With the anchor's top at 1000, 21 pixels
  // high, a list of 150 and a monitor ending at 1080, 1021 + 150 is too far, so y becomes 850.
  if (y + naturalHeight > monitor.get_y() + monitor.get_height()) y = top_ - naturalHeight;

  set_transient_for(*top);
  move(left, y);
  if (selected >= 0 && selected < size()) {
    const Gtk::TreeModel::Path path = rowPath(selected);
    m_list.set_cursor(path);
    m_list.scroll_to_row(path, 0.0);
  } else {
    m_list.get_selection()->unselect_all();
    m_scroller.get_vadjustment()->set_value(0);
  }
  show();
  // Comes after show(), because the grab needs the popup's own window on screen.
  grabPointer();
}

void AddressDropdown::popdown() {
  // Callers may close a list that isn't up; returning here keeps each removal of the modal grab
  // paired with the one added in popup().
  if (!get_visible()) return;
  ungrabPointer();
  hide();
}

// Moves the highlight only: setting the cursor doesn't activate the row, so nothing is emitted as
// chosen. An index out of range is ignored.
void AddressDropdown::select(int index) {
  if (index < 0 || index >= size()) return;
  m_list.set_cursor(rowPath(index));
}

bool AddressDropdown::on_button_press_event(GdkEventButton* event) {
  // Presses on the rows and the scroll bar are taken by them; what arrives here is a press
  // outside the list (the pointer is grabbed), which closes it and does nothing else.
  const Gtk::Allocation size = get_allocation();
  // Coordinates are relative to the window the event came from, so a press in another window of
  // the program could look inside by its numbers alone; the window is compared first.
  const bool inside = event->window == get_window()->gobj() && event->x >= 0 && event->y >= 0 &&
                      event->x < size.get_width() && event->y < size.get_height();
  if (!inside) popdown();
  return true;
}

void AddressDropdown::onListRowActivated(const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) {
  if (path.size() == 1) m_chosen.emit(path[0]);
}

bool AddressDropdown::onListScrollEvent(GdkEventScroll*) {
  m_scrolled.emit();
  return false;  // the scrolled window goes on to scroll the list
}

bool AddressDropdown::onScrollBarChangeValue(Gtk::ScrollType, double) {
  m_scrolled.emit();
  return false;
}

void AddressDropdown::grabPointer() {
  add_modal_grab();
  GdkSeat* seat = gdk_display_get_default_seat(get_display()->gobj());
  // TRUE (owner events) lets the rows and the scroll bar go on getting their own events during the
  // grab. The result is kept because the grab can be refused, and then ungrabPointer() has only
  // the modal grab to remove.
  m_pointerGrabbed = gdk_seat_grab(seat, get_window()->gobj(), GDK_SEAT_CAPABILITY_ALL_POINTING,
                                   TRUE, nullptr, nullptr, nullptr, nullptr) == GDK_GRAB_SUCCESS;
}

void AddressDropdown::ungrabPointer() {
  if (m_pointerGrabbed) {
    gdk_seat_ungrab(gdk_display_get_default_seat(get_display()->gobj()));
    m_pointerGrabbed = false;
  }
  remove_modal_grab();
}

}  // namespace vitrel
