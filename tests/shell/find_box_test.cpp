// The find box on its own: what its count says, what it asks for as it is typed into and
// stepped through, and where the keyboard goes when it closes.
#include "shell/find_box.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <string>
#include <vector>

#include "synthetic_events.h"
#include "harness/x_display.h"

namespace vitrel {
namespace {

using testing::IterateUntil;
using testing::SendKey;
using testing::Settle;

TEST(FindCountText, SaysWhereTheMatchIsOrThatThereIsNone) {
  const struct {
    unsigned current, count;
    bool more, searched;
    const char* text;
  } rows[] = {
      {0, 0, false, false, ""},          // nothing typed yet
      {0, 0, false, true, "not found"},
      {1, 1, false, true, "1 of 1"},
      {3, 12, false, true, "3 of 12"},
      {7, 1000, true, true, "7 of 1000+"},  // more than were counted
  };
  // The third row shows what the searched flag decides: with 0 of 0 and searched set the text is
  // "not found", while the same zeros without it give an empty string.
  for (const auto& r : rows)
    EXPECT_EQ(FindCountText(r.current, r.count, r.more, r.searched), r.text)
        << r.current << " of " << r.count;
}

// The box shares a window with a second entry that holds the focus before each test body runs, so
// a test can tell whether closing the box hands the keyboard back.
class FindBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_column.pack_start(m_other);
    m_column.pack_start(m_box);
    m_window.add(m_column);
    m_window.show_all();
    ASSERT_TRUE(IterateUntil([&] { return m_window.get_mapped(); }));
    m_other.grab_focus();
    ASSERT_TRUE(IterateUntil([&] { return m_other.is_focus(); }));
  }

  // The event goes to the top-level window, so the widget that has the focus at that moment
  // receives the key. A test must therefore open the box before typing into it.
  void key(guint keyval, GdkModifierType state = GdkModifierType(0)) {
    SendKey(m_window.get_window()->gobj(), keyval, state);
    Settle(30);
  }

  // Declared ahead of m_box, whose callbacks append to it: members are destroyed in reverse order,
  // so the log outlives the box.
  std::vector<std::string> m_asked;
  Gtk::Window m_window;
  Gtk::Box m_column{Gtk::ORIENTATION_VERTICAL};
  Gtk::Entry m_other;
  FindBox m_box{Gdk::Cursor::create(Gdk::Display::get_default(), Gdk::HAND2),
                {.find = [this](const std::string& text) { m_asked.push_back("find " + text); },
                 .next = [this] { m_asked.push_back("next"); },
                 .previous = [this] { m_asked.push_back("previous"); },
                 .closed = [this] { m_asked.push_back("closed"); }}};
};

TEST_F(FindBoxTest, HiddenUntilOpenedThenFindsAsTypedAndStepsOnEnter) {
  // SetUp has already called show_all on the window, and the box must stay closed through that.
  EXPECT_FALSE(m_box.isOpen());
  m_box.open(GTK_WIDGET(m_other.gobj()));
  Settle(30);
  ASSERT_TRUE(m_box.isOpen());
  EXPECT_TRUE(m_box.hasFocus());
  key(GDK_KEY_a);
  key(GDK_KEY_b);
  key(GDK_KEY_Return);
  key(GDK_KEY_Return, GDK_SHIFT_MASK);
  key(GDK_KEY_BackSpace);
  // Each edit asks for the whole text, not the changed letter: "a", then "ab", and "a" again after
  // BackSpace. Shift turns Return from next into previous.
  EXPECT_EQ(m_asked, (std::vector<std::string>{"find a", "find ab", "next", "previous", "find a"}));

  m_box.showMatches(2, 5, false);
  EXPECT_EQ(m_box.count().get_text(), "2 of 5");
  m_box.showMatches(0, 0, false);
  EXPECT_EQ(m_box.count().get_text(), "not found");
  EXPECT_TRUE(m_box.count().get_style_context()->has_class("vitrel-not-found"));
  // A later hit must take the style class off again, or a found match would keep the look of a
  // failed search.
  m_box.showMatches(1, 5, false);
  EXPECT_FALSE(m_box.count().get_style_context()->has_class("vitrel-not-found"));
}

TEST_F(FindBoxTest, EscapeClosesItAndTheKeyboardGoesBack) {
  m_box.open(GTK_WIDGET(m_other.gobj()));
  Settle(30);
  key(GDK_KEY_x);
  // Drops the "find x" from typing, so the next comparison sees only what Escape causes.
  m_asked.clear();
  key(GDK_KEY_Escape);
  EXPECT_FALSE(m_box.isOpen());
  EXPECT_EQ(m_asked, std::vector<std::string>{"closed"});
  EXPECT_TRUE(m_other.is_focus());
  EXPECT_EQ(m_box.count().get_text(), "");

  // Opened again, the text left is found again at once, all of it selected for replacing.
  m_box.open(GTK_WIDGET(m_other.gobj()));
  Settle(30);
  // The log was not cleared after closing, so "closed" still leads and reopening adds just the one
  // search.
  EXPECT_EQ(m_asked, (std::vector<std::string>{"closed", "find x"}));
  int start = 0, end = 0;
  EXPECT_TRUE(m_box.entry().get_selection_bounds(start, end));
  EXPECT_EQ(end - start, 1);
}

TEST_F(FindBoxTest, ClosedWhileTheKeyboardIsElsewhereLeavesItThere) {
  m_box.open(GTK_WIDGET(m_other.gobj()));
  Settle(30);
  Gtk::Entry third;
  m_column.pack_start(third);
  third.show();
  third.grab_focus();
  Settle(30);
  // Called directly because a key press would now go to the third entry, not to the box.
  m_box.close();  // a new page, say
  Settle(30);
  EXPECT_FALSE(m_box.isOpen());
  EXPECT_TRUE(third.is_focus());
  // The entry is a local and is destroyed before the fixture's column, so it is taken out first.
  m_column.remove(third);
}

}  // namespace
}  // namespace vitrel
