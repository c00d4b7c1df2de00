/*
 * Turns a picture's bare name into its resource path and decodes the resource found there.
 */
#include "shell/window_pictures.h"

#include "shell/picture_loader.h"

namespace vitrel {

std::string WindowPicturePath(const char* name) { return std::string(kPictureFolder) + name; }

Glib::RefPtr<Gdk::Pixbuf> WindowPicture(const char* name) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = DecodeResource(WindowPicturePath(name).c_str(), &error);
  if (pixbuf == nullptr) throw Glib::Error(error);
  // The wrapper takes over the pixbuf's reference without adding one.
  return Glib::wrap(pixbuf);
}

}  // namespace vitrel
