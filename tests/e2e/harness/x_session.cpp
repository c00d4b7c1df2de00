/*
 * Runs a private X session for one test binary and ends it again. SetUp makes a temporary
 * directory and then starts the X server, a message bus, the window manager and the compositor;
 * the last two need the display name and the open connection that the server's start leaves in
 * members. Each start waits for a sign from the program itself, a line on a pipe or a mark on the
 * X server, and throws if none comes in time. TearDown goes the other way, so that the X server
 * outlives its clients.
 */
#include "x_session.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "poll.h"

#ifndef E2E_SHOTS_DIR
#define E2E_SHOTS_DIR "e2e-shots"
#endif

namespace e2e {

namespace {

// Set by SetUp and cleared by TearDown; it only points at the session and does not own it.
XSession* g_session = nullptr;
std::atomic<int> g_xerrors{0};

// Xlib's default handler ends the process on an error; returning from this one lets the tests go
// on.
int countError(Display*, XErrorEvent*) {
  ++g_xerrors;
  return 0;
}

// No user configuration may leak in: openbox reads this file only.
constexpr const char* kOpenboxRc = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <resistance><strength>0</strength><screen_edge_strength>0</screen_edge_strength></resistance>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <desktops><number>1</number></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <keyboard></keyboard>
  <mouse>
    <dragThreshold>1</dragThreshold>
    <doubleClickTime>400</doubleClickTime>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
)";

// Shadows and fades would mix further colours into screenshots, so both are off.
constexpr const char* kPicomConf = R"(backend = "xrender";
shadow = false;
fading = false;
vsync = false;
detect-client-opacity = true;
)";

// Takes only PATH from the caller's environment and points the rest below `dir`. DISPLAY is absent
// because the server's own start also uses this list; its clients add it.
std::vector<std::string> baseEnv(const std::string& dir) {
  return {
      "PATH=" + envOr("PATH", "/usr/local/bin:/usr/bin:/bin"),
      "LANG=C.UTF-8",
      "HOME=" + dir + "/home",
      "XDG_CONFIG_HOME=" + dir + "/config",
      "XDG_CACHE_HOME=" + dir + "/cache",
      "XDG_DATA_HOME=" + dir + "/data",
      "XDG_RUNTIME_DIR=" + dir + "/runtime",
  };
}

}  // namespace

XSession& XSession::get() {
  if (g_session == nullptr) throw std::logic_error("no X session");
  return *g_session;
}

int XSession::errorCount() { return g_xerrors.load(); }

void XSession::SetUp() {
  g_session = this;
  m_dir = makeTempDir("vitrel-e2e-x-");
  // These names must match the paths that baseEnv hands out.
  for (const char* sub : {"home", "config", "cache", "data", "runtime"})
    std::filesystem::create_directories(m_dir + "/" + sub);
  // The XDG rules want the runtime directory open to its owner alone; the bus socket goes there
  // too.
  std::filesystem::permissions(m_dir + "/runtime", std::filesystem::perms::owner_all);
  m_shotsDir = envOr("VITREL_E2E_SHOTS", E2E_SHOTS_DIR);
  // TearDown removes only m_dir, so pictures stored elsewhere outlast the session.
  std::filesystem::create_directories(m_shotsDir);
  std::cout << "[e2e] screenshots go to " << m_shotsDir << "\n";
  std::cout << "[e2e] session files (logs) in " << m_dir << "\n";
  // Installed before the first connection opens, so that no request runs under the default
  // handler.
  XSetErrorHandler(countError);
  startXvfb();
  startDbus();
  startOpenbox();
  // Comes before picom so that the compositor finds the background pixmap when it starts.
  setBlackRoot();
  startPicom();
  std::cout << "[e2e] X session on " << m_display << " ready" << std::endl;
}

void XSession::startXvfb() {
  int fds[2];
  // Close-on-exec keeps the pipe out of unrelated children; keepFd below names the one end this
  // child needs.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  SpawnOptions o;
  // -br: a black root, so see-through pixels blend with a known colour.
  o.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
            std::to_string(m_options.screenWidth) + "x" + std::to_string(m_options.screenHeight) +
                "x24",
            "-nolisten", "tcp", "-br", "+extension", "Composite"};
  o.env = baseEnv(m_dir);
  o.stderrPath = m_dir + "/xvfb.log";
  o.keepFd = fds[1];
  m_xvfb = Process(o);
  ::close(fds[1]);
  // Our copy of the write end is closed by now, so a server that exits without writing leaves the
  // pipe at end of file instead of open.
  const auto line = readLine(fds[0], std::chrono::seconds(20));
  ::close(fds[0]);
  if (!line || line->empty())
    throw std::runtime_error("Xvfb did not report a display; see " + m_dir + "/xvfb.log");
  // The server writes only the number: a line of "7" gives ":7".
  m_display = ":" + *line;
  // Opening fails while the server is not accepting yet. The attempt that succeeds is the
  // connection kept in m_dpy.
  if (!waitUntil([&] { return (m_dpy = XOpenDisplay(m_display.c_str())) != nullptr; },
                 std::chrono::seconds(10)))
    throw std::runtime_error("cannot open display " + m_display);
}

void XSession::startDbus() {
  // A private session bus: the program registers its application id there, so no other
  // session's bus is touched and no bus gets auto-launched behind our back.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  SpawnOptions o;
  // Without forking, the daemon stays the process that m_dbus holds and can stop. Given a
  // directory, it picks the socket name itself, so the real address has to be read back from the
  // pipe.
  o.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile",
            "--address=unix:dir=" + m_dir + "/runtime", "--print-address=" + std::to_string(fds[1])};
  o.env = baseEnv(m_dir);
  o.stderrPath = m_dir + "/dbus.log";
  o.keepFd = fds[1];
  m_dbus = Process(o);
  ::close(fds[1]);
  const auto line = readLine(fds[0], std::chrono::seconds(10));
  ::close(fds[0]);
  if (!line || line->empty()) throw std::runtime_error("dbus-daemon did not report its address");
  m_dbusAddress = *line;
}

void XSession::startOpenbox() {
  const std::string rc = m_dir + "/openbox-rc.xml";
  writeFile(rc, kOpenboxRc);
  SpawnOptions o;
  o.argv = {"openbox", "--sm-disable", "--config-file", rc};
  o.env = baseEnv(m_dir);
  o.env.push_back("DISPLAY=" + m_display);
  o.env.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_dbusAddress);
  o.stdoutPath = m_dir + "/openbox.log";
  o.stderrPath = m_dir + "/openbox.err";
  m_openbox = Process(o);
  // A window manager that follows the EWMH convention puts this property on the root once it is
  // up.
  const Atom check = XInternAtom(m_dpy, "_NET_SUPPORTING_WM_CHECK", False);
  const bool up = waitUntil(
      [&] {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        const int r = XGetWindowProperty(m_dpy, DefaultRootWindow(m_dpy), check, 0, 1, False,
                                         XA_WINDOW, &type, &format, &n, &after, &data);
        // A missing property also returns Success, with type None, so the type and the count must
        // be checked too.
        const bool ok = r == Success && type == XA_WINDOW && n == 1;
        if (data != nullptr) XFree(data);
        // An early exit ends the polling as well, which is why running() is asked again below.
        return ok || !m_openbox.running();
      },
      std::chrono::seconds(15));
  if (!up || !m_openbox.running())
    throw std::runtime_error("openbox did not come up; see " + m_dir + "/openbox.err");
}

void XSession::setBlackRoot() {
  // The compositor paints the root from the desktop background pixmap, or a grey of its own
  // when there is none; a black one makes cut-away and see-through pixels predictable.
  Window root = DefaultRootWindow(m_dpy);
  // One pixel is enough, as a background pixmap is tiled. It is not freed here because the
  // properties below carry its id; the server drops it when m_dpy closes, after picom has stopped.
  Pixmap black = XCreatePixmap(m_dpy, root, 1, 1, static_cast<unsigned>(DefaultDepth(m_dpy, 0)));
  GC gc = XCreateGC(m_dpy, black, 0, nullptr);
  XSetForeground(m_dpy, gc, BlackPixel(m_dpy, 0));
  // A new pixmap's contents are undefined until drawn.
  XFillRectangle(m_dpy, black, gc, 0, 0, 1, 1);
  XFreeGC(m_dpy, gc);
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    const Atom a = XInternAtom(m_dpy, name, False);
    // Xlib takes format 32 data as an array of longs, which is the size of a Pixmap id.
    XChangeProperty(m_dpy, root, a, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&black), 1);
  }
  XSetWindowBackground(m_dpy, root, BlackPixel(m_dpy, 0));
  XClearWindow(m_dpy, root);
  // Waits until the server has handled all this, since picom reads it over another connection.
  XSync(m_dpy, False);
}

void XSession::startPicom() {
  const std::string conf = m_dir + "/picom.conf";
  writeFile(conf, kPicomConf);
  SpawnOptions o;
  o.argv = {"picom", "--config", conf, "--backend", "xrender", "--no-fading-openclose"};
  o.env = baseEnv(m_dir);
  o.env.push_back("DISPLAY=" + m_display);
  o.stdoutPath = m_dir + "/picom.log";
  o.stderrPath = m_dir + "/picom.err";
  m_picom = Process(o);
  // A compositing manager for screen 0 owns this selection, so an owner means picom has taken
  // over.
  const Atom cm = XInternAtom(m_dpy, "_NET_WM_CM_S0", False);
  const bool up = waitUntil(
      [&] { return XGetSelectionOwner(m_dpy, cm) != None || !m_picom.running(); },
      std::chrono::seconds(15));
  if (!up || !m_picom.running())
    throw std::runtime_error("picom did not come up; see " + m_dir + "/picom.err");
}

bool XSession::compositorRunning() const {
  return XGetSelectionOwner(m_dpy, XInternAtom(m_dpy, "_NET_WM_CM_S0", False)) != None;
}

// Asks about the X server too, but not about the bus daemon.
bool XSession::healthy() { return m_openbox.running() && m_picom.running() && m_xvfb.running(); }

void XSession::TearDown() {
  m_picom.stop();
  m_openbox.stop();
  // Must come before the server stops: Xlib ends the whole process when it finds its connection
  // broken.
  if (m_dpy != nullptr) {
    XCloseDisplay(m_dpy);
    m_dpy = nullptr;
  }
  m_dbus.stop();
  m_xvfb.stop();
  // Any non-empty value keeps the directory and its logs, even "0".
  if (envOr("VITREL_E2E_KEEP", "").empty()) removeTree(m_dir);
  g_session = nullptr;
}

void XSession::setResources(const std::string& text) {
  const Window root = DefaultRootWindow(m_dpy);
  if (text.empty()) {
    XDeleteProperty(m_dpy, root, XA_RESOURCE_MANAGER);
  } else {
    // With format 8 the count is in bytes, without a closing NUL.
    XChangeProperty(m_dpy, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
  }
  // A program started next uses its own connection, so the change must have reached the server
  // before this returns.
  XSync(m_dpy, False);
}

// gtest takes ownership and deletes the environment, so it must come from new and be registered
// before the tests run.
void addXSession() { ::testing::AddGlobalTestEnvironment(new XSession); }

void addXSession(const XSession::Options& options) {
  ::testing::AddGlobalTestEnvironment(new XSession(options));
}

}  // namespace e2e
