// Form1's window: its size after start-up, where its thirteen controls sit and how they stack,
// and which presses on it count as presses on the bare skin.
#include "shell/form1_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "harness/controls.h"
#include "harness/x_display.h"
#include "synthetic_events.h"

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

// Once the window is shaped and has shown, its skin comes from the X server's copy, and is the
// same picture: the bare skin of the left rim, pixel for pixel, as the picture has it.
TEST_F(Form1WindowTest, TheSkinIsPaintedFromTheServersCopyAsThePictureHasIt) {
  ASSERT_TRUE(IterateUntil([&] { return m_window.skinOnServer(); }));
  GdkPixbuf* skin = gdk_pixbuf_new_from_resource("/org/vitrel/browser/skin.gif", nullptr);
  ASSERT_NE(skin, nullptr);
  const int width = gdk_pixbuf_get_width(skin);
  const int height = gdk_pixbuf_get_height(skin);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(out);
  // GTK draws only a laid-out window; on a busy machine a resize may still be waiting for its
  // frame.
  gtk_container_check_resize(GTK_CONTAINER(m_window.gobj()));
  gtk_widget_draw(GTK_WIDGET(m_window.gobj()), cr);
  cairo_destroy(cr);
  cairo_surface_flush(out);
  const unsigned char* drawn = cairo_image_surface_get_data(out);
  const int stride = cairo_image_surface_get_stride(out);
  const guchar* pixels = gdk_pixbuf_get_pixels(skin);
  const int channels = gdk_pixbuf_get_n_channels(skin);
  const int rowstride = gdk_pixbuf_get_rowstride(skin);
  int wrong = 0;
  int lit = 0;
  for (int y = 100; y < height - 50; ++y) {
    const guchar* row = pixels + y * rowstride;
    // The rim: the row's first four pixels that the picture keeps.
    int x = 0;
    while (x < width && channels == 4 && row[x * channels + 3] < 128) ++x;
    for (const int end = std::min(x + 4, width); x < end; ++x) {
      const guchar* p = row + x * channels;
      const std::uint32_t want = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
      std::uint32_t got;
      std::memcpy(&got, drawn + y * stride + x * 4, 4);
      if ((got & 0xffffff) != want) ++wrong;
      ++lit;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(lit, 1000);
  cairo_surface_destroy(out);
  g_object_unref(skin);
}

struct Place {
  const char* name;
  e2e::Rect rect;
};

TEST_F(Form1WindowTest, StartUpFitsTheWindowToTheSkinAndMakesItFaint) {
  int width = 0;
  int height = 0;
  m_window.get_size(width, height);
  EXPECT_EQ(width, e2e::controls::kWidth);
  EXPECT_EQ(height, e2e::controls::kHeight);
  EXPECT_FALSE(m_window.get_decorated());
  EXPECT_EQ(m_window.get_title(), "Vitrel Browser");
  EXPECT_NEAR(m_opacityAtLoad, 35 / 255.0, 1e-9);
  // The fade has started; the window shows the level the logic holds.
  EXPECT_TRUE(m_window.form().timerEnabled());
  EXPECT_NEAR(m_window.get_opacity(), m_window.form().iAlpha() / 255.0, 1e-9);
}

TEST_F(Form1WindowTest, ControlsSitAtTheirDesignedPlaces) {
  namespace controls = e2e::controls;
  const Place places[] = {
      {.name = "txtURL", .rect = controls::txtURL}, {.name = "WB", .rect = controls::WB},
      {.name = "Image8", .rect = controls::Image8}, {.name = "Image7", .rect = controls::Image7},
      {.name = "Image6", .rect = controls::Image6}, {.name = "Image5", .rect = controls::Image5},
      {.name = "Image4", .rect = controls::Image4}, {.name = "Image3", .rect = controls::Image3},
      {.name = "Image2", .rect = controls::Image2}, {.name = "Image1", .rect = controls::Image1},
      {.name = "Label1", .rect = controls::Label1},
  };
  auto widget = [&](const std::string& name) -> Gtk::Widget& {
    if (name == "txtURL") return m_window.addressBox();
    if (name == "WB") return m_window.viewPlace();
    if (name == "Label1") return m_window.dragBar();
    return m_window.image(name.back() - '0');
  };
  for (const Place& p : places) {
    const Gtk::Allocation a = widget(p.name).get_allocation();
    EXPECT_EQ(a.get_x(), p.rect.x) << p.name;
    EXPECT_EQ(a.get_y(), p.rect.y) << p.name;
    EXPECT_EQ(a.get_width(), p.rect.width) << p.name;
    EXPECT_EQ(a.get_height(), p.rect.height) << p.name;
  }
  // lblPro sizes itself to its caption.
  ProgressLabel& lblPro = m_window.progressLabel();
  const Gtk::Allocation before = lblPro.get_allocation();
  EXPECT_EQ(before.get_x(), e2e::controls::lblPro.x);
  EXPECT_EQ(before.get_y(), e2e::controls::lblPro.y);
  m_window.SetProgressCaption("100 %");
  testing::Settle(100);
  EXPECT_GT(lblPro.get_allocation().get_width(), before.get_width());
  EXPECT_EQ(lblPro.get_allocation().get_x(), e2e::controls::lblPro.x);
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
  for (int n = 1; n <= 8; ++n) {
    EXPECT_FALSE(m_window.image(n).get_can_focus()) << n;
    EXPECT_EQ(m_window.image(n).get_tooltip_text(), e2e::controls::kPictureButtons[n - 1].tooltip)
        << n;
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
