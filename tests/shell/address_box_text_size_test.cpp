// txtURL under larger desktop text: the box keeps its designed 21 pixels and its line of text
// fits in them.
#include <gtest/gtest.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>
#include <pango/pangocairo.h>
#include <pangomm/context.h>

#include "shell/address_box.h"
#include "synthetic_events.h"
#include "harness/x_display.h"

namespace vitrel {
namespace {

using testing::IterateUntil;

// Puts the desktop's text settings back as they were when the test is done.
class TextSettings {
 public:
  TextSettings() : m_settings(Gtk::Settings::get_default()) {
    m_dpi = m_settings->property_gtk_xft_dpi().get_value();
    m_font = m_settings->property_gtk_font_name().get_value();
  }
  ~TextSettings() {
    m_settings->property_gtk_xft_dpi() = m_dpi;
    m_settings->property_gtk_font_name() = m_font;
  }
  void set(int dpi, const Glib::ustring& font) {
    m_settings->property_gtk_xft_dpi() = dpi * 1024;
    m_settings->property_gtk_font_name() = font;
  }

 private:
  Glib::RefPtr<Gtk::Settings> m_settings;
  int m_dpi = 0;
  Glib::ustring m_font;
};

TEST(AddressBoxTextSize, TheEntryKeepsTheBoxsHeightAndItsTextFits) {
  struct Case {
    const char* name;
    int dpi;
    const char* font;
    double pixels;  // the entry's font size; 0: whatever fits, below the font's own size
  };
  const Case cases[] = {
      {"96 dpi", 96, "Sans 10", 10 * 96 / 72.0},
      {"120 dpi", 120, "Sans 10", 10 * 96 / 72.0},
      {"144 dpi", 144, "Sans 10", 10 * 96 / 72.0},
      {"a size in pixels", 144, "Sans 12px", 12},
      {"a default font too large for the box even at 96 dpi", 96, "Sans 20", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextSettings settings;
    settings.set(c.dpi, c.font);
    Gtk::Window window;
    AddressBox box;
    box.set_size_request(617, AddressBox::kHeight);
    window.add(box);
    window.show_all();
    ASSERT_TRUE(IterateUntil([&] { return window.get_mapped(); }));

    int minimum = 0, natural = 0;
    box.entry().get_preferred_height(minimum, natural);
    EXPECT_LE(minimum, AddressBox::kHeight);
    EXPECT_LE(natural, AddressBox::kHeight);
    EXPECT_EQ(box.get_allocated_height(), AddressBox::kHeight);

    const Glib::RefPtr<Pango::Context> context = box.entry().get_pango_context();
    const Pango::FontDescription font = context->get_font_description();
    // GTK hands the size to Pango in points at the screen's resolution.
    double pixels = font.get_size() / static_cast<double>(PANGO_SCALE);
    if (!font.get_size_is_absolute()) pixels *= pango_cairo_context_get_resolution(context->gobj()) / 72;
    if (c.pixels > 0) {
      EXPECT_NEAR(pixels, c.pixels, 0.01);
    } else {
      EXPECT_LT(pixels, 20 * 96 / 72.0);
      EXPECT_GT(pixels, 6);
    }
    // The line the entry lays its text on fits inside the box.
    const Pango::FontMetrics metrics = context->get_metrics(font);
    EXPECT_LE(PANGO_PIXELS_CEIL(metrics.get_ascent() + metrics.get_descent()), AddressBox::kHeight - 2);
  }
}

}  // namespace
}  // namespace vitrel
