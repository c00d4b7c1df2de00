#pragma once
// Decodes a picture file or an embedded resource into the core's Picture. Transparent pixels
// come out black (Picture::fromRgba). On failure the picture is empty (Handle() 0) and, when
// `error` is given, it receives the decoder's message.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "pixelbuffer/picture.h"

namespace vitrel {

// `resourcePath` names a GResource entry, e.g. "/vitrel/skin.gif".
Picture LoadPictureFromResource(const char* resourcePath, std::string* error = nullptr);
Picture LoadPictureFromFile(const std::string& path, std::string* error = nullptr);

// Decodes every picture under the resource folder `prefix` (ending in '/') on a thread of its
// own, for start-up: the window's pictures are ready when it is made, the decoding done while
// the toolkit starts. gdk-pixbuf's loaders may run on any thread. Once only, before any
// DecodeResource; a second call does nothing.
void StartDecodingResources(const char* prefix);

// The resource at `resourcePath`, decoded: the one decoded ahead if there is one (waiting for
// the thread, once), else decoded here. A new reference, or nullptr with `error` set.
GdkPixbuf* DecodeResource(const char* resourcePath, GError** error);

}  // namespace vitrel
