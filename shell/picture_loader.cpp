#include "shell/picture_loader.h"

#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>

namespace vitrel {
namespace {

// The pictures decoded ahead, each handed out once. The first that asks waits for the thread;
// should nobody ask (start-up failed), the program waits for it as it ends.
class DecodedAhead {
 public:
  ~DecodedAhead() {
    collect();
    for (auto& [path, pixbuf] : m_pictures) g_object_unref(pixbuf);
  }

  void start(const char* prefix) {
    std::lock_guard lock(m_mutex);
    if (m_started) return;
    m_started = true;
    m_decoding = std::async(std::launch::async, decodeAll, std::string(prefix));
  }

  // Ownership of the picture goes to the caller; nullptr if none was decoded ahead.
  GdkPixbuf* take(const char* path) {
    collect();
    std::lock_guard lock(m_mutex);
    const auto found = m_pictures.find(path);
    if (found == m_pictures.end()) return nullptr;
    GdkPixbuf* pixbuf = found->second;
    m_pictures.erase(found);
    return pixbuf;
  }

 private:
  using Pictures = std::map<std::string, GdkPixbuf*, std::less<>>;

  static Pictures decodeAll(const std::string& folder) {
    Pictures decoded;
    g_auto(GStrv) names =
        g_resources_enumerate_children(folder.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    for (char** name = names; name != nullptr && *name != nullptr; ++name) {
      const std::string path = folder + *name;
      // A failure is left to the one who asks, who decodes again and gets the message.
      if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_resource(path.c_str(), nullptr))
        decoded.emplace(path, pixbuf);
    }
    return decoded;
  }

  void collect() {
    std::lock_guard lock(m_mutex);
    if (m_decoding.valid()) m_pictures = m_decoding.get();
  }

  std::mutex m_mutex;
  bool m_started = false;
  std::future<Pictures> m_decoding;
  Pictures m_pictures;
};

DecodedAhead& decodedAhead() {
  static DecodedAhead ahead;
  return ahead;
}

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

void StartDecodingResources(const char* prefix) { decodedAhead().start(prefix); }

GdkPixbuf* DecodeResource(const char* resourcePath, GError** error) {
  if (GdkPixbuf* ahead = decodedAhead().take(resourcePath)) return ahead;
  return gdk_pixbuf_new_from_resource(resourcePath, error);
}

Picture LoadPictureFromResource(const char* resourcePath, std::string* error) {
  GError* gerror = nullptr;
  GdkPixbuf* decoded = DecodeResource(resourcePath, &gerror);
  return toPicture(decoded, gerror, error);
}

Picture LoadPictureFromFile(const std::string& path, std::string* error) {
  GError* gerror = nullptr;
  GdkPixbuf* decoded = gdk_pixbuf_new_from_file(path.c_str(), &gerror);
  return toPicture(decoded, gerror, error);
}

}  // namespace vitrel
