// Form1's window: its size after start-up, where its thirteen controls sit and how they stack,
// and which presses on it count as presses on the bare skin.
#include "shell/form1_window.h"

#include <gtest/gtest.h>

#include <string>

#include "synthetic_events.h"
#include "harness/x_display.h"

namespace vitrel {
namespace {

using testing::IterateUntil;
using testing::SendButton;

class Form1WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_window.Load();
    // Before the main loop has run a single tick of the fade.
    m_opacityAtLoad = m_window.get_opacity();
    ASSERT_TRUE(IterateUntil([&] { return m_window.get_mapped(); }));
    testing::Settle(100);
  }
  GdkWindow* surface() { return m_window.get_window()->gobj(); }

  Form1Window m_window;
  double m_opacityAtLoad = 0;
};

struct Place {
  const char* name;
  int x, y, width, height;
};

TEST_F(Form1WindowTest, StartUpFitsTheWindowToTheSkinAndMakesItFaint) {
  int width = 0;
  int height = 0;
  m_window.get_size(width, height);
  EXPECT_EQ(width, 1000);
  EXPECT_EQ(height, 750);
  EXPECT_FALSE(m_window.get_decorated());
  EXPECT_EQ(m_window.get_title(), "Vitrel Browser");
  EXPECT_NEAR(m_opacityAtLoad, 35 / 255.0, 1e-9);
  // The fade has started; the window shows the level the logic holds.
  EXPECT_TRUE(m_window.form().timerEnabled());
  EXPECT_NEAR(m_window.get_opacity(), m_window.form().iAlpha() / 255.0, 1e-9);
}

TEST_F(Form1WindowTest, ControlsSitAtTheirDesignedPlaces) {
  const Place places[] = {
      {"txtURL", 32, 56, 617, 21}, {"WB", 24, 80, 949, 647},    {"Image8", 880, 56, 20, 20},
      {"Image7", 856, 56, 20, 20}, {"Image6", 944, 56, 16, 16}, {"Image5", 808, 56, 19, 19},
      {"Image4", 784, 56, 19, 19}, {"Image3", 656, 56, 20, 20}, {"Image2", 760, 56, 19, 19},
      {"Image1", 736, 56, 19, 19}, {"Label1", 24, 48, 948, 33},
  };
  auto widget = [&](const std::string& name) -> Gtk::Widget& {
    if (name == "txtURL") return m_window.addressBox();
    if (name == "WB") return m_window.viewPlace();
    if (name == "Label1") return m_window.dragBar();
    return m_window.image(name.back() - '0');
  };
  for (const Place& p : places) {
    const Gtk::Allocation a = widget(p.name).get_allocation();
    EXPECT_EQ(a.get_x(), p.x) << p.name;
    EXPECT_EQ(a.get_y(), p.y) << p.name;
    EXPECT_EQ(a.get_width(), p.width) << p.name;
    EXPECT_EQ(a.get_height(), p.height) << p.name;
  }
  // lblPro sizes itself to its caption.
  ProgressLabel& lblPro = m_window.progressLabel();
  const Gtk::Allocation before = lblPro.get_allocation();
  EXPECT_EQ(before.get_x(), 688);
  EXPECT_EQ(before.get_y(), 58);
  m_window.SetProgressCaption("100 %");
  testing::Settle(100);
  EXPECT_GT(lblPro.get_allocation().get_width(), before.get_width());
  EXPECT_EQ(lblPro.get_allocation().get_x(), 688);
}

TEST_F(Form1WindowTest, TheDragBarLiesBehindEveryOtherControl) {
  // GDK lists a window's children from the top of the stack down.
  GList* children = gdk_window_peek_children(surface());
  auto depth = [&](Gtk::Widget& w) { return g_list_index(children, w.get_window()->gobj()); };
  const int bar = depth(m_window.dragBar());
  ASSERT_GE(bar, 0);
  for (int n = 1; n <= 8; ++n) EXPECT_LT(depth(m_window.image(n)), bar) << "Image" << n;
  EXPECT_LT(depth(m_window.viewPlace()), bar);
}

TEST_F(Form1WindowTest, LabelsAndPictureButtonsNeverTakeTheFocus) {
  EXPECT_FALSE(m_window.dragBar().get_can_focus());
  EXPECT_FALSE(m_window.progressLabel().get_can_focus());
  const char* tips[] = {"Nazad",           "Napred",          "GO", "Stop", "Ucitaj", "Izlaz",
                        "Veca providnost", "Manja providnost"};
  for (int n = 1; n <= 8; ++n) {
    EXPECT_FALSE(m_window.image(n).get_can_focus()) << n;
    EXPECT_EQ(m_window.image(n).get_tooltip_text(), tips[n - 1]) << n;
  }
  EXPECT_TRUE(m_window.addressBox().entry().get_can_focus());
  EXPECT_FALSE(m_window.addressBox().arrow().get_can_focus());
}

TEST_F(Form1WindowTest, TheWebViewIsMadeOnceTheWindowIsOnTheScreen) {
  EXPECT_TRUE(IterateUntil([&] { return m_window.webView().view() != nullptr; }));
}

TEST_F(Form1WindowTest, ADoubleClickOnTheDragBarDoesNotClose) {
  GdkWindow* bar = m_window.dragBar().get_window()->gobj();
  SendButton(bar, GDK_BUTTON_PRESS, 400, 10);
  SendButton(bar, GDK_BUTTON_RELEASE, 400, 10);
  SendButton(bar, GDK_BUTTON_PRESS, 400, 10);
  SendButton(bar, GDK_2BUTTON_PRESS, 400, 10);
  SendButton(bar, GDK_BUTTON_RELEASE, 400, 10);
  testing::Settle(100);
  EXPECT_TRUE(m_window.get_visible());
}

TEST_F(Form1WindowTest, ADoubleClickOnTheBareSkinCloses) {
  // Below the web view, on the panel's lower edge: no control there.
  SendButton(surface(), GDK_BUTTON_PRESS, 500, 735);
  SendButton(surface(), GDK_BUTTON_RELEASE, 500, 735);
  SendButton(surface(), GDK_BUTTON_PRESS, 500, 735);
  SendButton(surface(), GDK_2BUTTON_PRESS, 500, 735);
  EXPECT_TRUE(IterateUntil([&] { return !m_window.get_visible(); }));
}

TEST_F(Form1WindowTest, ARightDoubleClickOnTheBareSkinDoesNotClose) {
  SendButton(surface(), GDK_BUTTON_PRESS, 500, 735, 3);
  SendButton(surface(), GDK_2BUTTON_PRESS, 500, 735, 3);
  testing::Settle(100);
  EXPECT_TRUE(m_window.get_visible());
}

}  // namespace
}  // namespace vitrel
