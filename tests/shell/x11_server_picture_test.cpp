// The skin's copy on the X server: every pixel comes back as it went, at scale 1 and drawn
// twice as large, also for a width whose rows are padded and a picture of one pixel.
#include "shell/x11_server_picture.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <cstdint>
#include <cstring>

#include "harness/x_display.h"

namespace vitrel {
namespace {

// A pattern in which every pixel differs from its neighbours in all three colours.
std::uint32_t PixelAt(int x, int y) {
  return (static_cast<std::uint32_t>((x * 7 + y * 3) & 0xff) << 16) |
         (static_cast<std::uint32_t>((x * 13 + y * 29) & 0xff) << 8) |
         static_cast<std::uint32_t>((x * 5 + y * 11 + 17) & 0xff);
}

cairo_surface_t* Pattern(int width, int height) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = PixelAt(x, y);
      std::memcpy(data + y * stride + x * 4, &p, 4);
    }
  }
  cairo_surface_mark_dirty(image);
  return image;
}

// `source` drawn into a new image at `scale`, as the window draws its skin.
cairo_surface_t* DrawnAt(cairo_surface_t* source, int width, int height, int scale) {
  cairo_surface_t* out =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width * scale, height * scale);
  cairo_surface_set_device_scale(out, scale, scale);
  cairo_t* cr = cairo_create(out);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(out);
  return out;
}

struct Size {
  int width;
  int height;
};

class ServerPictureTest : public ::testing::TestWithParam<Size> {
 protected:
  void SetUp() override {
    m_window.set_default_size(64, 64);
    m_window.show();
    ASSERT_TRUE(testing::IterateUntil([&] { return m_window.get_mapped(); }));
  }
  Gtk::Window m_window;
};

TEST_P(ServerPictureTest, EveryPixelComesBackAsItWent) {
  const auto [width, height] = GetParam();
  cairo_surface_t* image = Pattern(width, height);
  auto copy = ServerPicture::Upload(m_window.get_window()->gobj(), image);
  // The picture's own memory may go: the server's copy is all there is.
  cairo_surface_destroy(image);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(cairo_surface_get_type(copy->surface()), CAIRO_SURFACE_TYPE_XLIB);
  for (const int scale : {1, 2}) {
    cairo_surface_t* drawn = DrawnAt(copy->surface(), width, height, scale);
    const unsigned char* data = cairo_image_surface_get_data(drawn);
    const int stride = cairo_image_surface_get_stride(drawn);
    int wrong = 0;
    for (int y = 0; y < height * scale; ++y) {
      for (int x = 0; x < width * scale; ++x) {
        std::uint32_t p;
        std::memcpy(&p, data + y * stride + x * 4, 4);
        if ((p & 0xffffff) != PixelAt(x / scale, y / scale)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "scale " << scale;
    cairo_surface_destroy(drawn);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ServerPictureTest,
                         ::testing::Values(Size{1000, 750}, Size{37, 5}, Size{1, 1}),
                         [](const auto& p) {
                           return std::to_string(p.param.width) + "x" +
                                  std::to_string(p.param.height);
                         });

TEST(ServerPicture, OnlyRgbPicturesOfARealizedWindow) {
  cairo_surface_t* rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
  EXPECT_EQ(ServerPicture::Upload(nullptr, rgb), nullptr);
  Gtk::Window window;
  window.show();
  ASSERT_TRUE(testing::IterateUntil([&] { return window.get_mapped(); }));
  cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  EXPECT_EQ(ServerPicture::Upload(window.get_window()->gobj(), argb), nullptr);
  EXPECT_NE(ServerPicture::Upload(window.get_window()->gobj(), rgb), nullptr);
  cairo_surface_destroy(argb);
  cairo_surface_destroy(rgb);
}

}  // namespace
}  // namespace vitrel
