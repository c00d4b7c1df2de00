/*
 * Runs the program in a temporary directory tree of its own, with an environment put together
 * here, and asks the X server about its window. Waiting for the window stores its id, and the
 * queries for place, shape, opacity and title work on that id; until it is found they give an
 * empty or false result. The free functions at the end watch other top-level windows, or poll the
 * opacity until it settles.
 */
#include "app.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "poll.h"
#include "x_properties.h"
#include "x_session.h"

// Xlib last: its macros (None, Bool, Status) clash with gtest.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#ifndef VITREL_EXE_DEFAULT
#define VITREL_EXE_DEFAULT "vitrel"
#endif

namespace e2e {

// A build may define the default as an empty string, in which case the bare program name is used.
std::string vitrelPath() {
  const std::string built = VITREL_EXE_DEFAULT;
  return envOr("VITREL_EXE", built.empty() ? std::string("vitrel") : built);
}

namespace {

// The characters go through unsigned char because std::tolower is undefined for negative values,
// which bytes above 127 have where char is signed.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool hasVitrelClass(XWindow w) {
  const WmClass c = wmClass(w);
  return lower(c.name) == "vitrel" || lower(c.className) == "vitrel";
}

}  // namespace

VitrelApp::VitrelApp(const std::vector<std::string>& args,
                     const std::vector<std::string>& extraEnv) {
  auto& x = XSession::get();
  m_dir = makeTempDir("vitrel-e2e-app-");
  for (const char* sub : {"home", "config", "cache", "data", "state", "runtime"})
    std::filesystem::create_directories(m_dir + "/" + sub);
  // The XDG rules want the runtime directory open to its owner alone, and programs may complain
  // about or reject one with wider access.
  std::filesystem::permissions(m_dir + "/runtime", std::filesystem::perms::owner_all);
  SpawnOptions o;
  o.argv = {vitrelPath()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  // The list is written out rather than copied from the test's environment, so that the user's
  // settings don't change a result. The memory backend keeps GSettings from reading or storing
  // values on disk.
  o.env = {
      "PATH=" + envOr("PATH", "/usr/local/bin:/usr/bin:/bin"),
      "LANG=C.UTF-8",
      "DBUS_SESSION_BUS_ADDRESS=" + x.dbusAddress(),
      "HOME=" + m_dir + "/home",
      "XDG_CONFIG_HOME=" + m_dir + "/config",
      "XDG_CACHE_HOME=" + m_dir + "/cache",
      "XDG_DATA_HOME=" + m_dir + "/data",
      "XDG_STATE_HOME=" + m_dir + "/state",
      "XDG_RUNTIME_DIR=" + m_dir + "/runtime",
      "GSETTINGS_BACKEND=memory",
  };
  for (const auto& v : x.xEnv()) o.env.push_back(v);
  // Under Wayland the program sees the compositor too, as it would in a user's session, and
  // has to pick X11 by itself.
  if (!x.waylandDisplay().empty()) {
    o.env.push_back("WAYLAND_DISPLAY=" + x.waylandDisplay());
    o.env.push_back("XDG_SESSION_TYPE=wayland");
  }
  // These are handed on only when set; an empty value counts as unset.
  for (const char* pass : {"LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                           "G_MESSAGES_DEBUG", "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"}) {
    const std::string v = envOr(pass, "");
    if (!v.empty()) o.env.push_back(std::string(pass) + "=" + v);
  }
  // Added at the end without merging, so a name already listed above then stands in the list
  // twice.
  o.env.insert(o.env.end(), extraEnv.begin(), extraEnv.end());
  o.stdoutPath = m_dir + "/stdout.txt";
  o.stderrPath = m_dir + "/stderr.txt";
  m_process = Process(o);
}

VitrelApp::~VitrelApp() {
  // The process has to end before its directory is removed, or it could still be writing there.
  m_process.stop();
  if (envOr("VITREL_E2E_KEEP", "").empty()) removeTree(m_dir);
}

// Searches the whole tree and not just the root's children, since a window manager may have put
// the window inside a frame. An exact title wins at once; otherwise the first large enough window
// is returned after all have been looked at.
XWindow VitrelApp::findWindow() const {
  Display* dpy = XSession::get().dpy();
  Window fallback = None;
  for (XWindow w : descendantsOf(rootWindow())) {
    if (!hasVitrelClass(w)) continue;
    XWindowAttributes a;
    // A window can vanish between the listing and this query, which then returns 0.
    if (XGetWindowAttributes(dpy, w, &a) == 0 || a.override_redirect) continue;
    if (windowTitle(w) == "Vitrel Browser") return w;
    // GTK's client leader also carries the class, but it is tiny and never mapped.
    if (fallback == None && a.width > 100 && a.height > 100) fallback = w;
  }
  return fallback;
}

XWindow VitrelApp::waitForWindow(std::chrono::milliseconds limit) {
  // An id once found is kept for the life of the object and not looked up again.
  if (m_window != None) return m_window;
  waitUntil(
      [&] {
        m_window = findWindow();
        // Stops early when the program has exited, so a crash at startup doesn't use up the whole
        // limit; the result is then None.
        return m_window != None || !m_process.running();
      },
      limit);
  return m_window;
}

bool VitrelApp::waitUntilShown(std::chrono::milliseconds limit) {
  // Both waits share one end time: with a limit of 30 s and a window found after 12 s, 18 s are
  // left for it to settle.
  const auto end = Clock::now() + limit;
  if (waitForWindow(limit) == None) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  // Viewable, and the window manager is done placing it: the position holds for 50 ms.
  std::optional<Rect> last;
  auto since = Clock::now();
  return waitUntil(
      [&] {
        if (!viewable()) return false;
        const auto g = geometry();
        if (!g) return false;
        // The first reading and any later change of place or size start the 50 ms anew.
        if (!last || !(*last == *g)) {
          last = g;
          since = Clock::now();
          return false;
        }
        return Clock::now() - since >= std::chrono::milliseconds(50);
      },
      std::max(left, std::chrono::milliseconds(0)));
}

std::optional<Rect> VitrelApp::geometry() const {
  if (m_window == None) return std::nullopt;
  Display* dpy = XSession::get().dpy();
  XWindowAttributes a;
  if (XGetWindowAttributes(dpy, m_window, &a) == 0) return std::nullopt;
  int rx = 0, ry = 0;
  Window child = None;
  // The attributes give a position relative to the parent, which may be the window manager's
  // frame. Translating the window's own corner to the root gives the place on the screen.
  if (XTranslateCoordinates(dpy, m_window, DefaultRootWindow(dpy), 0, 0, &rx, &ry, &child) == 0)
    return std::nullopt;
  return Rect{rx, ry, a.width, a.height};
}

std::optional<std::vector<Rect>> VitrelApp::shapeRects() const { return shapeOf(ShapeBounding); }

std::optional<std::vector<Rect>> VitrelApp::inputShapeRects() const { return shapeOf(ShapeInput); }

std::optional<std::vector<Rect>> VitrelApp::shapeOf(int kind) const {
  if (m_window == None) return std::nullopt;
  Display* dpy = XSession::get().dpy();
  int count = 0, ordering = 0;
  XRectangle* r = XShapeGetRectangles(dpy, m_window, kind, &count, &ordering);
  // No pointer with a count of 0 is an empty shape, not a failure, and gives an empty list.
  if (r == nullptr && count != 0) return std::nullopt;
  std::vector<Rect> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
  if (r != nullptr) XFree(r);
  return out;
}

bool VitrelApp::boundingShaped() const {
  if (m_window == None) return false;
  Display* dpy = XSession::get().dpy();
  Bool bShaped = False, cShaped = False;
  int bx = 0, by = 0, cx = 0, cy = 0;
  unsigned int bw = 0, bh = 0, cw = 0, ch = 0;
  // Xlib fills all of these values, although only the bounding flag is used.
  if (XShapeQueryExtents(dpy, m_window, &bShaped, &bx, &by, &bw, &bh, &cShaped, &cx, &cy, &cw,
                         &ch) == 0)
    return false;
  return bShaped != False;
}

namespace {

// Scales the 32-bit value to a byte, rounding to nearest: 0x80000000 gives 127.50000003 and so
// 128. The mask is needed because Xlib hands 32-bit property items over as longs, whose upper half
// may hold copies of the sign bit.
std::optional<int> opacityOf(XWindow w) {
  const auto v = cardinalProperty(w, "_NET_WM_WINDOW_OPACITY");
  if (!v) return std::nullopt;
  // The value is a fraction of 0xffffffff.
  return static_cast<int>(
      std::lround(static_cast<double>(*v & 0xffffffffUL) * 255.0 / 4294967295.0));
}

}  // namespace

std::optional<int> VitrelApp::opacityProperty() const {
  if (m_window == None) return std::nullopt;
  return opacityOf(m_window);
}

std::string VitrelApp::opacityElsewhere() const {
  std::ostringstream s;
  // Climbs the parents until there is none. A frame belongs to the window manager and need not
  // carry the program's class, so the search by class below could miss it.
  for (XWindow w = parentOf(m_window); w != 0; w = parentOf(w))
    if (const auto v = opacityOf(w))
      s << "ancestor 0x" << std::hex << w << std::dec << ": " << *v << "; ";
  // The program's other windows (GTK may put it on a wrapper it made).
  for (XWindow o : descendantsOf(rootWindow()))
    if (o != m_window && hasVitrelClass(o))
      if (const auto v = opacityOf(o))
        s << "window 0x" << std::hex << o << std::dec << ": " << *v << "; ";
  const std::string out = s.str();
  return out.empty() ? "nowhere else" : out;
}

bool VitrelApp::viewable() const {
  if (m_window == None) return false;
  XWindowAttributes a;
  if (XGetWindowAttributes(XSession::get().dpy(), m_window, &a) == 0) return false;
  // IsViewable also requires that all ancestors are mapped, so a window in an unmapped frame
  // doesn't count.
  return a.map_state == IsViewable;
}

std::string VitrelApp::title() const {
  return m_window == None ? std::string() : windowTitle(m_window);
}

Point VitrelApp::toScreen(int cx, int cy) const {
  const auto g = geometry();
  // While the place is unknown the point comes back unchanged, unlike the overload for a
  // rectangle. With the window at 100,50 the point 32,56 becomes 132,106.
  return g ? Point{g->x + cx, g->y + cy} : Point{cx, cy};
}

std::optional<Rect> VitrelApp::toScreen(const Rect& client) const {
  const auto g = geometry();
  if (!g) return std::nullopt;
  return Rect{g->x + client.x, g->y + client.y, client.width, client.height};
}

std::string VitrelApp::stdoutText() const { return readFile(m_dir + "/stdout.txt"); }
std::string VitrelApp::stderrText() const { return readFile(m_dir + "/stderr.txt"); }

std::string VitrelApp::stderrTail(std::size_t lines) const {
  const std::string all = stderrText();
  std::size_t pos = all.size();
  // Runs once more than `lines`, because the first newline found from the end normally closes the
  // last line. For one line of "a\nb\nc\n" it stops at offsets 5 and then 3, giving "\nc\n". Text
  // without a final newline yields one line more.
  for (std::size_t i = 0; i <= lines && pos > 0; ++i) {
    pos = all.rfind('\n', pos - 1);
    if (pos == std::string::npos) {
      pos = 0;
      break;
    }
  }
  return all.substr(pos);
}

pid_t windowPid(XWindow window) {
  return static_cast<pid_t>(cardinalProperty(window, "_NET_WM_PID").value_or(0));
}

std::vector<Rect> viewableTopLevels() {
  Display* dpy = XSession::get().dpy();
  std::vector<Rect> out;
  // These are direct children of the root, so their positions are already screen coordinates.
  for (XWindow w : childrenOf(rootWindow())) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, w, &a) == 0) continue;
    if (a.map_state == IsViewable && a.width > 20 && a.height > 10)
      out.push_back({a.x, a.y, a.width, a.height});
  }
  return out;
}

std::optional<Rect> waitForNewTopLevel(const std::vector<Rect>& before,
                                       std::chrono::milliseconds limit) {
  std::optional<Rect> found;
  waitUntil(
      [&] {
        // Windows are told apart by rectangle, not id: an old one that moved or changed size
        // counts as new. If several are new, the last in the list is returned.
        for (const Rect& r : viewableTopLevels())
          if (std::find(before.begin(), before.end(), r) == before.end()) found = r;
        return found.has_value();
      },
      limit);
  return found;
}

// Any other reading restarts the hold, so `limit` has to be longer than `hold`. The opacity is
// seen only at the polls, and an absent property reads as 255.
bool steadyAt(VitrelApp& app, int value, std::chrono::milliseconds hold,
              std::chrono::milliseconds limit) {
  auto since = Clock::now();
  return waitUntil(
      [&] {
        if (app.opacity() != value) {
          since = Clock::now();
          return false;
        }
        return Clock::now() - since >= hold;
      },
      limit);
}

}  // namespace e2e
