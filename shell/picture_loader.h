#pragma once
// Decodes a picture file or an embedded resource into the core's Picture. Transparent pixels
// come out black (Picture::fromRgba). On failure the picture is empty (Handle() 0) and, when
// `error` is given, it receives the decoder's message.
#include <string>

#include "pixelbuffer/picture.h"

namespace vitrel {

// `resourcePath` names a GResource entry, e.g. "/vitrel/skin.gif".
Picture LoadPictureFromResource(const char* resourcePath, std::string* error = nullptr);
Picture LoadPictureFromFile(const std::string& path, std::string* error = nullptr);

}  // namespace vitrel
