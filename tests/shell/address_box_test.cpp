// txtURL: what the window's logic hears of the address box, and its drop-down list.
#include "shell/address_box.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <string>
#include <vector>

#include "synthetic_events.h"
#include "harness/x_display.h"

namespace vitrel {
namespace {

using testing::IterateUntil;
using testing::SendButton;
using testing::SendKey;
using testing::SendMotion;
using testing::SendScroll;
using testing::Settle;

// Each test sends synthetic events and compares m_events, one log shared by all four signals, so
// the order between signals is checked too. "picked" records the text at the moment of the signal,
// which shows that the entry is already updated by then.
class AddressBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_box.set_size_request(617, 21);
    m_window.add(m_box);
    m_window.show_all();
    // Events are sent to the window's GdkWindow, so it has to be mapped first. The handlers are
    // connected last, which keeps anything caused by the setup out of the log.
    ASSERT_TRUE(IterateUntil([&] { return m_window.get_mapped(); }));
    m_box.focusEntry();
    m_box.signal_enter().connect([this] { m_events.push_back("enter"); });
    m_box.signal_picked().connect([this] { m_events.push_back("picked " + m_box.text()); });
    m_box.signal_list_scrolled().connect([this] { m_events.push_back("scrolled"); });
    m_box.entry().signal_activate().connect([this] { m_events.push_back("activate"); });
  }

  void key(guint keyval, GdkModifierType state = GdkModifierType(0)) {
    SendKey(m_window.get_window()->gobj(), keyval, state);
  }
  // The number in the name is the row index, so "site7" is the eighth row.
  void addAddresses(int count) {
    for (int i = 0; i < count; ++i) m_box.append("site" + std::to_string(i));
  }
  // An ASSERT in a helper leaves only the helper; the test itself goes on after a failed opening.
  void openList() {
    m_box.popup();
    ASSERT_TRUE(IterateUntil([&] { return m_box.dropdown().get_mapped(); }));
    Settle(50);
  }
  // The bin window holds the rows themselves, so event coordinates count from the rows, not from
  // the drop-down's frame. Call it only once the list is open.
  GdkWindow* listRows() { return m_box.dropdown().list().get_bin_window()->gobj(); }

  Gtk::Window m_window;
  AddressBox m_box;
  std::vector<std::string> m_events;
};

using Events = std::vector<std::string>;

TEST_F(AddressBoxTest, EnterIsReportedAndStillReachesTheEntry) {
  key(GDK_KEY_Return);
  key(GDK_KEY_KP_Enter);
  // "enter" precedes "activate" for both keys: listeners hear of it before the entry acts, and the
  // key is not swallowed.
  EXPECT_EQ(m_events, (Events{"enter", "activate", "enter", "activate"}));
}

TEST_F(AddressBoxTest, TypingIsNotReported) {
  key(GDK_KEY_a);
  key(GDK_KEY_b);
  key(GDK_KEY_BackSpace);
  key(GDK_KEY_Left);
  EXPECT_EQ(m_box.text(), "a");
  EXPECT_TRUE(m_events.empty());
}

TEST_F(AddressBoxTest, ArrowKeysOnTheClosedBoxStepThroughTheList) {
  addAddresses(3);
  key(GDK_KEY_Down);  // from no entry to the first
  key(GDK_KEY_Down);
  key(GDK_KEY_Down);
  key(GDK_KEY_Down);  // already at the last: nothing to report
  key(GDK_KEY_Up);
  // Five presses give four picks, because the fourth Down finds the last row already chosen.
  EXPECT_EQ(m_events, (Events{"picked site0", "picked site1", "picked site2", "picked site1"}));
  EXPECT_FALSE(m_box.dropdown().isUp());
}

TEST_F(AddressBoxTest, ArrowKeysOnAnEmptyListDoNothing) {
  key(GDK_KEY_Down);
  key(GDK_KEY_Up);
  EXPECT_TRUE(m_events.empty());
  EXPECT_EQ(m_box.text(), "");
}

TEST_F(AddressBoxTest, KeysGoToTheEntryWhileTheListHoldsThePointer) {
  addAddresses(20);
  openList();
  key(GDK_KEY_Down);
  key(GDK_KEY_Page_Down);
  key(GDK_KEY_x);  // typing into the entry while the list is up
  // Down picks row 0 and Page Down moves seven rows on to row 7. The x lands after the picked
  // text, and the row stays selected although the text no longer matches it.
  EXPECT_EQ(m_box.text(), "site7x");
  EXPECT_EQ(m_box.dropdown().list().get_selection()->count_selected_rows(), 1);
  key(GDK_KEY_Escape);
  EXPECT_FALSE(m_box.dropdown().isUp());
  EXPECT_EQ(m_events, (Events{"picked site0", "picked site7"}));
}

TEST_F(AddressBoxTest, AltDownOpensTheListAndEnterClosesIt) {
  addAddresses(2);
  key(GDK_KEY_Down, GDK_MOD1_MASK);
  ASSERT_TRUE(IterateUntil([&] { return m_box.dropdown().get_mapped(); }));
  key(GDK_KEY_Return);
  EXPECT_FALSE(m_box.dropdown().isUp());
  // Opening by Alt+Down picks nothing, and the Enter that closes the list is still reported and
  // passed to the entry.
  EXPECT_EQ(m_events, (Events{"enter", "activate"}));
}

TEST_F(AddressBoxTest, AClickOnARowPicksItAndClosesTheList) {
  addAddresses(5);
  openList();
  const int row = m_box.dropdown().rowHeight();
  // 2.5 row heights is the middle of the third row, index 2.
  SendMotion(listRows(), 20, 2.5 * row);
  SendButton(listRows(), GDK_BUTTON_PRESS, 20, 2.5 * row);
  SendButton(listRows(), GDK_BUTTON_RELEASE, 20, 2.5 * row);
  EXPECT_EQ(m_events, (Events{"picked site2"}));
  EXPECT_EQ(m_box.text(), "site2");
  EXPECT_FALSE(m_box.dropdown().isUp());
}

TEST_F(AddressBoxTest, APressOutsideTheListClosesItAndPicksNothing) {
  addAddresses(5);
  openList();
  // Sent to the main window instead of the list's rows, which is what makes it an outside press.
  SendButton(m_window.get_window()->gobj(), GDK_BUTTON_PRESS, 5, 5);
  EXPECT_FALSE(m_box.dropdown().isUp());
  EXPECT_TRUE(m_events.empty());
}

TEST_F(AddressBoxTest, OnlyTheUsersScrollingOfTheListIsReported) {
  addAddresses(200);
  // The list scrolls itself to show the row that was last picked, and to follow the keys.
  for (int i = 0; i < 150; ++i) key(GDK_KEY_Down);
  // Drops the 150 picks made so far; the last was site149, so two Page Downs of seven rows give
  // 156 and 163.
  m_events.clear();
  openList();
  const double shown = m_box.dropdown().list().get_vadjustment()->get_value();
  // Proves that the list did scroll by itself, so the missing "scrolled" below means something,
  // and leaves room for the scroll up at the end.
  EXPECT_GT(shown, 0.0);
  key(GDK_KEY_Page_Down);
  key(GDK_KEY_Page_Down);
  Settle(300);
  EXPECT_EQ(m_events, (Events{"picked site156", "picked site163"}));

  m_events.clear();
  SendScroll(listRows(), 20, 10, GDK_SCROLL_UP);
  EXPECT_EQ(m_events, (Events{"scrolled"}));
}

TEST_F(AddressBoxTest, ListOpensAtThePickedRow) {
  addAddresses(100);
  for (int i = 0; i < 60; ++i) key(GDK_KEY_Down);
  openList();
  Settle(300);  // the list may glide to the row
  Gtk::TreeModel::Path first;
  Gtk::TreeModel::Path last;
  ASSERT_TRUE(m_box.dropdown().list().get_visible_range(first, last));
  // Sixty Downs from no entry end at index 59, which must lie within the visible range.
  EXPECT_LE(first[0], 59);
  EXPECT_GE(last[0], 59);
  EXPECT_EQ(last[0] - first[0] + 1, AddressDropdown::kVisibleRows);
}

}  // namespace
}  // namespace vitrel
