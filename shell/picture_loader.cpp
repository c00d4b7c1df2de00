#include "shell/picture_loader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace vitrel {
namespace {

// Takes over `decoded` and `gerror`.
Picture toPicture(GdkPixbuf* decoded, GError* gerror, std::string* error) {
  g_autoptr(GError) failure = gerror;
  g_autoptr(GdkPixbuf) pixbuf = decoded;
  if (!pixbuf) {
    if (error != nullptr) *error = failure ? failure->message : "the picture could not be decoded";
    return Picture();
  }
  // One layout for every source: 8-bit RGBA. A picture without alpha gets an opaque one.
  if (!gdk_pixbuf_get_has_alpha(pixbuf)) {
    GdkPixbuf* withAlpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    g_object_unref(pixbuf);
    pixbuf = withAlpha;
    if (!pixbuf) {
      if (error != nullptr) *error = "out of memory adding an alpha channel";
      return Picture();
    }
  }
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) != 4) {
    if (error != nullptr) *error = "unsupported pixel layout";
    return Picture();
  }
  Picture picture = Picture::fromRgba(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                                      gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_rowstride(pixbuf));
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
