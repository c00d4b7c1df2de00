// What the widgets tell a screen reader, read from their accessible objects directly (no bus):
// the picture buttons' role, name and click action, and the address box's entry.
#include <gtest/gtest.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/window.h>

#include <memory>
#include <vector>

#include "shell/address_box.h"
#include "shell/picture_button.h"
#include "harness/x_display.h"

namespace vitrel {
namespace {

using testing::IterateUntil;
using testing::Settle;

// Builds real GTK windows and questions their widgets' ATK objects in-process. The fixture shows
// three picture buttons beside a plain event box, and each button's click handler writes its index
// to a shared list, which the action tests read. Actions answer at once but click later, so those
// tests run the main loop before judging the list. The address box test stands alone with its own
// window.
AtkObject* accessibleOf(Gtk::Widget& w) { return gtk_widget_get_accessible(w.gobj()); }

bool hasState(AtkObject* a, AtkStateType state) {
  // The state set comes back as a new reference owned here, so the answer is copied out before the
  // set is released.
  AtkStateSet* set = atk_object_ref_state_set(a);
  const bool has = atk_state_set_contains_state(set, state);
  g_object_unref(set);
  return has;
}

class PictureButtonAccessibleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto picture = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 20, 20);
    picture->fill(0x30a040ff);
    for (const char* tooltip : {"Nazad", "Veca providnost", "GO"}) {
      m_buttons.push_back(std::make_unique<PictureButton>(picture, tooltip, Glib::RefPtr<Gdk::Cursor>()));
      // The index is taken by value after the push, so the three buttons record 0, 1 and 2.
      m_buttons.back()->signal_clicked().connect([this, i = m_buttons.size() - 1] { m_clicks.push_back(int(i)); });
      m_box.pack_start(*m_buttons.back(), false, false);
    }
    m_box.pack_start(m_plainBox, false, false);
    m_window.add(m_box);
    m_window.show_all();
    ASSERT_TRUE(IterateUntil([&] { return m_buttons.front()->get_mapped(); }));
  }

  // Members are destroyed in reverse order, so the buttons go before the box and window that hold
  // them.
  Gtk::Window m_window;
  Gtk::Box m_box;
  Gtk::EventBox m_plainBox;
  std::vector<std::unique_ptr<PictureButton>> m_buttons;
  std::vector<int> m_clicks;
};

TEST_F(PictureButtonAccessibleTest, APushButtonNamedByItsTooltipWithOneClickAction) {
  for (auto& button : m_buttons) {
    SCOPED_TRACE(button->get_tooltip_text());
    AtkObject* a = accessibleOf(*button);
    EXPECT_EQ(atk_object_get_role(a), ATK_ROLE_PUSH_BUTTON);
    EXPECT_STREQ(atk_object_get_name(a), button->get_tooltip_text().c_str());
    // Stops the test here on failure, since the calls below need an object that implements
    // AtkAction.
    ASSERT_TRUE(ATK_IS_ACTION(a));
    EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(a)), 1);
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(a), 0), "click");
    EXPECT_FALSE(hasState(a, ATK_STATE_FOCUSABLE)) << "the reader must not be offered the focus";
  }
  // The buttons' own type carries this; event boxes in general keep theirs.
  EXPECT_NE(atk_object_get_role(accessibleOf(m_plainBox)), ATK_ROLE_PUSH_BUTTON);
  EXPECT_FALSE(ATK_IS_ACTION(accessibleOf(m_plainBox)));
}

TEST_F(PictureButtonAccessibleTest, TheActionClicksThatButtonOnceAfterAnswering) {
  AtkAction* action = ATK_ACTION(accessibleOf(*m_buttons[1]));
  EXPECT_TRUE(atk_action_do_action(action, 0));
  // The reader has its answer before the click runs: nothing has happened yet.
  EXPECT_TRUE(m_clicks.empty());
  ASSERT_TRUE(IterateUntil([&] { return !m_clicks.empty(); }));
  // Keeps the loop running after the first click, so that a second one would also land in the list
  // and break the exact match with {1}.
  Settle(50);
  EXPECT_EQ(m_clicks, std::vector<int>{1});
  EXPECT_FALSE(m_buttons[1]->has_focus());
}

TEST_F(PictureButtonAccessibleTest, NoClickForAnUnknownActionOrAButtonThatCannotBeClicked) {
  AtkAction* first = ATK_ACTION(accessibleOf(*m_buttons[0]));
  // With one action the only valid index is 0: 1 is just past the end and -1 just before the
  // start.
  EXPECT_FALSE(atk_action_do_action(first, 1));
  EXPECT_FALSE(atk_action_do_action(first, -1));

  m_buttons[1]->set_sensitive(false);
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(accessibleOf(*m_buttons[1])), 0));

  m_buttons[2]->hide();
  // Hiding must have taken effect first, so that the refusal is tested on an unmapped button.
  ASSERT_TRUE(IterateUntil([&] { return !m_buttons[2]->get_mapped(); }));
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(accessibleOf(*m_buttons[2])), 0));

  // An accepted action clicks only later, so an empty list proves nothing until the loop has run.
  Settle(100);
  EXPECT_TRUE(m_clicks.empty());
}

TEST(AddressBoxAccessible, AnEntryNamedAddressEvenAfterTheToolkitSetsItsRoleAgain) {
  Gtk::Window window;
  AddressBox box;
  window.add(box);
  window.show_all();
  ASSERT_TRUE(IterateUntil([&] { return box.entry().get_mapped(); }));
  AtkObject* entry = accessibleOf(box.entry());
  EXPECT_EQ(atk_object_get_role(entry), ATK_ROLE_ENTRY);
  EXPECT_STREQ(atk_object_get_name(entry), "Address");
  // Showing the text again makes GTK put back its own role for entries.
  box.entry().set_visibility(false);
  // GTK ignores a visibility the entry already has; turning it off first makes this a real change.
  box.entry().set_visibility(true);
  EXPECT_EQ(atk_object_get_role(entry), ATK_ROLE_ENTRY);
  EXPECT_STREQ(atk_object_get_name(accessibleOf(box.arrow())), "Recorded addresses");
}

}  // namespace
}  // namespace vitrel
