#include "shell/picture_loader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

namespace vitrel {
namespace {

struct PixbufUnref {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

Picture toPicture(GdkPixbuf* decoded, GError* gerror, std::string* error) {
  const ErrorPtr failure(gerror);
  PixbufPtr pixbuf(decoded);
  if (!pixbuf) {
    if (error != nullptr) *error = failure ? failure->message : "the picture could not be decoded";
    return Picture();
  }
  // One layout for every source: 8-bit RGBA. A picture without alpha gets an opaque one.
  if (!gdk_pixbuf_get_has_alpha(pixbuf.get())) {
    pixbuf.reset(gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
    if (!pixbuf) {
      if (error != nullptr) *error = "out of memory adding an alpha channel";
      return Picture();
    }
  }
  if (gdk_pixbuf_get_colorspace(pixbuf.get()) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 || gdk_pixbuf_get_n_channels(pixbuf.get()) != 4) {
    if (error != nullptr) *error = "unsupported pixel layout";
    return Picture();
  }
  Picture picture = Picture::fromRgba(gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_height(pixbuf.get()),
                                      gdk_pixbuf_read_pixels(pixbuf.get()), gdk_pixbuf_get_rowstride(pixbuf.get()));
  if (picture.Handle() == 0 && error != nullptr) *error = "no bitmap for the picture";
  return picture;
}

}  // namespace

Picture LoadPictureFromResource(const char* resourcePath, std::string* error) {
  GError* gerror = nullptr;
  GdkPixbuf* decoded = gdk_pixbuf_new_from_resource(resourcePath, &gerror);
  return toPicture(decoded, gerror, error);
}

Picture LoadPictureFromFile(const std::string& path, std::string* error) {
  GError* gerror = nullptr;
  GdkPixbuf* decoded = gdk_pixbuf_new_from_file(path.c_str(), &gerror);
  return toPicture(decoded, gerror, error);
}

}  // namespace vitrel
