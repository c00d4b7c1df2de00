#include "shell/x11_render_node.h"

#include <glib.h>
#include <unistd.h>
#include <xcb/dri3.h>
#include <xcb/xcb.h>
#include <xf86drm.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace vitrel {

std::optional<std::string> RenderNodeFor(const ServerGraphics& server) {
  if (server.softwareForced) return std::string(kNoRenderNode);
  // The device DRI3 hands out is the one Mesa's X11 GL opens, and whose node it reports.
  if (server.dri3RenderNode) return server.dri3RenderNode;
  if (server.dri2 || server.vendorGlx) return std::nullopt;
  // Neither DRI3, DRI2 nor a driver's GLX (Xvfb, Xvnc and the like): GL renders on the CPU.
  return std::string(kNoRenderNode);
}

bool EnvironmentFlagSet(const char* value) {
  if (value == nullptr) return false;
  for (const char* yes : {"1", "true", "yes", "y"})
    if (g_ascii_strcasecmp(value, yes) == 0) return true;
  return false;
}

namespace {

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

bool HasExtension(xcb_connection_t* c, xcb_query_extension_cookie_t cookie) {
  std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
      xcb_query_extension_reply(c, cookie, nullptr), &std::free);
  return reply && reply->present;
}

xcb_window_t RootOf(xcb_connection_t* c, int screenNumber) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i)
    if (i == screenNumber) return it.data->root;
  return XCB_WINDOW_NONE;
}

// The render node of the device the server's DRI3 opens for this client.
std::optional<std::string> Dri3RenderNode(xcb_connection_t* c, xcb_window_t root) {
  const xcb_query_extension_reply_t* dri3 = xcb_get_extension_data(c, &xcb_dri3_id);
  if (dri3 == nullptr || !dri3->present || root == XCB_WINDOW_NONE) return std::nullopt;
  const xcb_dri3_query_version_cookie_t version =
      xcb_dri3_query_version(c, XCB_DRI3_MAJOR_VERSION, XCB_DRI3_MINOR_VERSION);
  const xcb_dri3_open_cookie_t open = xcb_dri3_open(c, root, 0);
  free(xcb_dri3_query_version_reply(c, version, nullptr));
  std::unique_ptr<xcb_dri3_open_reply_t, decltype(&std::free)> reply(
      xcb_dri3_open_reply(c, open, nullptr), &std::free);
  // A server without a device to give (Xwayland without GL acceleration) answers with an error.
  if (!reply || reply->nfd != 1) return std::nullopt;
  const int fd = xcb_dri3_open_reply_fds(c, reply.get())[0];
  std::optional<std::string> node;
  if (char* name = drmGetRenderDeviceNameFromFd(fd)) {
    node = name;
    std::free(name);
  }
  ::close(fd);
  return node;
}

}  // namespace

std::optional<ServerGraphics> AskServerGraphics(const char* display) {
  int screenNumber = 0;
  std::unique_ptr<xcb_connection_t, Disconnect> c(xcb_connect(display, &screenNumber));
  if (xcb_connection_has_error(c.get())) return std::nullopt;
  // All three questions go out before the first answer is read: one round trip.
  xcb_prefetch_extension_data(c.get(), &xcb_dri3_id);
  const auto dri2 = xcb_query_extension(c.get(), std::strlen("DRI2"), "DRI2");
  const auto nvGlx = xcb_query_extension(c.get(), std::strlen("NV-GLX"), "NV-GLX");
  ServerGraphics server;
  server.dri3RenderNode = Dri3RenderNode(c.get(), RootOf(c.get(), screenNumber));
  server.dri2 = HasExtension(c.get(), dri2);
  server.vendorGlx = HasExtension(c.get(), nvGlx);
  server.softwareForced = EnvironmentFlagSet(g_getenv("LIBGL_ALWAYS_SOFTWARE"));
  return server;
}

}  // namespace vitrel
