#pragma once
// The window's pictures: the program's embedded resources, all in one folder.
#include <gdkmm/pixbuf.h>

#include <string>

namespace vitrel {

inline constexpr char kPictureFolder[] = "/org/vitrel/browser/";

// The picture `name` (e.g. "skin.gif") of that folder, decoded, ahead if start-up began it
// (StartDecodingResources). One that cannot be decoded throws Glib::Error.
Glib::RefPtr<Gdk::Pixbuf> WindowPicture(const char* name);

// Its full resource path, for what takes one.
std::string WindowPicturePath(const char* name);

}  // namespace vitrel
