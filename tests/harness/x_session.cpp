/*
 * Brings up a private desktop for a gtest binary and takes it down again. SetUp makes a temporary
 * folder, starts a session bus, then the X server, window manager and compositor that the chosen
 * desktop calls for, and waits for each before the next one depends on it. Under Wayland the order
 * turns round: the compositor starts first, and the X display is learned from its log. The
 * processes share the folder and the bus address, while queries run over one Xlib connection kept
 * in the session object. A start that fails throws with the reason, for the X server and window
 * managers along with the log to read.
 */
#include "x_session.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <stdexcept>

#include "poll.h"
#include "x_properties.h"

#ifndef E2E_SHOTS_DIR
#define E2E_SHOTS_DIR "e2e-shots"
#endif

namespace e2e {

namespace {

// Set for the span from SetUp to TearDown; the session object itself belongs to gtest.
XSession* g_session = nullptr;
std::atomic<int> g_xerrors{0};

// Xlib's default handler ends the process on a protocol error. This one only counts, so a request
// on a window that has just vanished fails through its return value instead. Xlib ignores the
// value returned here.
int countError(Display*, XErrorEvent*) {
  ++g_xerrors;
  return 0;
}

// A session bus that starts the machine's session services, all but the accessibility bus:
// asking for that one's address fails at once instead of starting it. A test that wants one
// starts its launcher on this bus itself.
std::string writeBusConfigWithoutAccessibility(const std::string& dir) {
  namespace fs = std::filesystem;
  const fs::path services = fs::path(dir) / "dbus-services";
  fs::create_directories(services);
  // The local folder comes first and skip_existing keeps the first copy, so a service file there
  // wins over one of the same name in /usr/share. A folder that does not exist sets `ec` and gives
  // an empty loop.
  for (const char* from : {"/usr/local/share/dbus-1/services", "/usr/share/dbus-1/services"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(from, ec)) {
      if (entry.path().filename() == "org.a11y.Bus.service") continue;
      fs::copy_file(entry.path(), services / entry.path().filename(),
                    fs::copy_options::skip_existing, ec);
    }
  }
  // The configuration names the copied folder as its service folder and leaves out the standard
  // session folders; listing those would bring the skipped service back.
  const std::string config = dir + "/session-bus.conf";
  writeFile(config, R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>)" + services.string() + R"(</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
  return config;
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

// Without fading, an opacity change shows at once rather than over several frames, and without
// shadows the pixels around a window keep the colour of what lies behind it.
constexpr const char* kPicomConf = R"(backend = "xrender";
shadow = false;
fading = false;
vsync = false;
detect-client-opacity = true;
)";

// PATH is the one value taken over from the caller. Home and the XDG folders point below `dir`, in
// the subfolders SetUp creates. DISPLAY and the bus address are not known yet when the first
// process starts, so the start functions add them where needed.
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

struct DesktopName {
  Desktop desktop;
  const char* name;
};

// Both lookups search this table. A new enumerator needs a row here, or no name selects it and
// desktopName gives "?" for it, and a case in SetUp's switch, or nothing but the bus is started.
constexpr DesktopName kDesktopNames[] = {
    {.desktop = Desktop::OpenboxPicom, .name = "openbox-picom"},
    {.desktop = Desktop::Openbox, .name = "openbox"},
    {.desktop = Desktop::Xfwm4, .name = "xfwm4"},
    {.desktop = Desktop::Mutter, .name = "mutter"},
    {.desktop = Desktop::Kwin, .name = "kwin"},
    {.desktop = Desktop::NoWindowManager, .name = "none"},
    {.desktop = Desktop::Wayland, .name = "wayland"},
};

}  // namespace

std::optional<Desktop> desktopFromName(const std::string& name) {
  for (const auto& d : kDesktopNames)
    if (name == d.name) return d.desktop;
  return std::nullopt;
}

const char* desktopName(Desktop desktop) {
  for (const auto& d : kDesktopNames)
    if (desktop == d.desktop) return d.name;
  return "?";
}

XSession& XSession::get() {
  if (g_session == nullptr) throw std::logic_error("no X session");
  return *g_session;
}

int XSession::errorCount() { return g_xerrors.load(); }

void XSession::SetUp() {
  // Must come first: the window manager checks further down read properties through
  // XSession::get(), while SetUp is still running.
  g_session = this;
  m_dir = makeTempDir("vitrel-e2e-x-");
  for (const char* sub : {"home", "config", "cache", "data", "runtime"})
    std::filesystem::create_directories(m_dir + "/" + sub);
  // The XDG runtime folder must be open to its owner alone, and programs may refuse or complain
  // about one that is not.
  std::filesystem::permissions(m_dir + "/runtime", std::filesystem::perms::owner_all);
  const std::string name = envOr("VITREL_E2E_DESKTOP", "openbox-picom");
  const auto desktop = desktopFromName(name);
  // An unknown name stops here, before any process has been started.
  if (!desktop) throw std::runtime_error("VITREL_E2E_DESKTOP: no desktop named " + name);
  m_desktop = *desktop;
  m_shotsDir = envOr("VITREL_E2E_SHOTS", E2E_SHOTS_DIR);
  // Runs on other desktops keep their pictures apart, as they may run side by side.
  if (m_desktop != Desktop::OpenboxPicom) m_shotsDir += std::string("/") + desktopName(m_desktop);
  std::filesystem::create_directories(m_shotsDir);
  std::cout << "[e2e] screenshots go to " << m_shotsDir << "\n";
  std::cout << "[e2e] session files (logs) in " << m_dir << "\n";
  // The handler is process-wide and is set before the first connection opens, so no error meets
  // the default one.
  XSetErrorHandler(countError);
  // The bus comes first: the desktops other than openbox talk on it from their start.
  startDbus();
  // The root is blackened before a compositor starts, so that it finds the background pixmap from
  // its first frame. picom is a separate process and comes last; xfwm4, mutter and kwin composite
  // themselves, so for them the root is done before the window manager.
  switch (m_desktop) {
    case Desktop::OpenboxPicom:
      startXvfb();
      startOpenbox();
      setBlackRoot();
      startPicom();
      break;
    case Desktop::Openbox:
      startXvfb();
      startOpenbox();
      setBlackRoot();
      break;
    case Desktop::Xfwm4:
      startXvfb();
      setBlackRoot();
      startWindowManager({"xfwm4", "--compositor=on", "--sm-client-disable"}, "xfwm4");
      break;
    case Desktop::Mutter:
      startXvfb();
      setBlackRoot();
      startWindowManager({"mutter", "--x11", "--replace", "--sm-disable"}, "mutter");
      break;
    case Desktop::Kwin:
      startXvfb();
      setBlackRoot();
      startWindowManager({"kwin_x11", "--replace"}, "kwin");
      break;
    case Desktop::NoWindowManager:
      startXvfb();
      setBlackRoot();
      break;
    case Desktop::Wayland:
      startWayland();
      break;
  }
  std::cout << "[e2e] " << desktopName(m_desktop) << " session on " << m_display << " ready"
            << std::endl;
}

std::vector<std::string> XSession::xEnv() const {
  std::vector<std::string> env{"DISPLAY=" + m_display};
  if (!m_xauthority.empty()) env.push_back("XAUTHORITY=" + m_xauthority);
  return env;
}

void XSession::startXvfb() {
  LinePipe told;
  // With -displayfd the server picks a free display number itself and writes it to the pipe once
  // it is ready. Test binaries running side by side therefore do not fight over a number. The
  // descriptor's number is in the argument list, so the same descriptor has to stay open in the
  // child.
  SpawnOptions o;
  // -br: a black root, so see-through pixels blend with a known colour.
  o.argv = {"Xvfb", "-displayfd", std::to_string(told.writeEnd()), "-screen", "0",
            std::to_string(m_options.screenWidth) + "x" + std::to_string(m_options.screenHeight) +
                "x24",
            "-nolisten", "tcp", "-br", "+extension", "Composite"};
  // kwin composites with GL, which Xvfb serves through Mesa's software renderer.
  if (m_desktop == Desktop::Kwin) o.argv.insert(o.argv.end(), {"+extension", "GLX"});
  o.env = baseEnv(m_dir);
  o.stderrPath = m_dir + "/xvfb.log";
  o.keepFd = told.writeEnd();
  m_xvfb = Process(o);
  const auto line = told.readLine(std::chrono::seconds(20));
  if (!line || line->empty())
    throw std::runtime_error("Xvfb did not report a display; see " + m_dir + "/xvfb.log");
  // The server writes the bare number: a line "99" makes the display ":99".
  m_display = ":" + *line;
  // The lambda stores the connection as it tests it, so success leaves m_dpy open. A failed
  // attempt leaves it null and is tried again for up to ten seconds.
  if (!waitUntil([&] { return (m_dpy = XOpenDisplay(m_display.c_str())) != nullptr; },
                 std::chrono::seconds(10)))
    throw std::runtime_error("cannot open display " + m_display);
}

void XSession::startDbus() {
  // A private session bus: the program registers its application id there, so no other
  // session's bus is touched and no bus gets auto-launched behind our back.
  LinePipe told;
  SpawnOptions o;
  // The address on the command line overrides the configuration's listen element, so the socket
  // lands in the session's runtime folder under a name the daemon picks. The daemon reports the
  // full address through the pipe.
  o.argv = {"dbus-daemon", "--config-file=" + writeBusConfigWithoutAccessibility(m_dir),
            "--nofork", "--nopidfile", "--address=unix:dir=" + m_dir + "/runtime",
            "--print-address=" + std::to_string(told.writeEnd())};
  o.env = baseEnv(m_dir);
  o.stderrPath = m_dir + "/dbus.log";
  o.keepFd = told.writeEnd();
  m_dbus = Process(o);
  const auto line = told.readLine(std::chrono::seconds(10));
  if (!line || line->empty()) throw std::runtime_error("dbus-daemon did not report its address");
  m_dbusAddress = *line;
}

namespace {

// A window manager that has come up names its check window on the root.
bool windowManagerNamed() {
  // Goes through XSession::get(), so it needs g_session set and m_dpy open.
  return windowProperty(rootWindow(), "_NET_SUPPORTING_WM_CHECK").has_value();
}

}  // namespace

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
  // The wait also ends when openbox exits, so a crash is reported at once instead of after 15
  // seconds. `up` is then true as well, which is why the next test asks again whether it still
  // runs.
  const bool up = waitUntil([&] { return windowManagerNamed() || !m_openbox.running(); },
                            std::chrono::seconds(15));
  if (!up || !m_openbox.running())
    throw std::runtime_error("openbox did not come up; see " + m_dir + "/openbox.err");
}

void XSession::setBlackRoot() {
  // The compositor paints the root from the desktop background pixmap, or a grey of its own
  // when there is none; a black one makes cut-away and see-through pixels predictable.
  Window root = DefaultRootWindow(m_dpy);
  // One pixel is enough, since a background pixmap is tiled over the root. It is deliberately not
  // freed: the properties below hand its id to other clients, and it lives until our connection
  // closes.
  Pixmap black = XCreatePixmap(m_dpy, root, 1, 1, static_cast<unsigned>(DefaultDepth(m_dpy, 0)));
  GC gc = XCreateGC(m_dpy, black, 0, nullptr);
  XSetForeground(m_dpy, gc, BlackPixel(m_dpy, 0));
  XFillRectangle(m_dpy, black, gc, 0, 0, 1, 1);
  XFreeGC(m_dpy, gc);
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    const Atom a = XInternAtom(m_dpy, name, False);
    // Xlib takes format 32 data as an array of longs, and a Pixmap is an unsigned long, so its
    // address can be passed directly.
    XChangeProperty(m_dpy, root, a, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&black), 1);
  }
  // This covers the desktops without a compositor, where the server itself paints the root.
  XSetWindowBackground(m_dpy, root, BlackPixel(m_dpy, 0));
  XClearWindow(m_dpy, root);
  // The compositor reads the root over its own connection, so the server must have handled these
  // requests before it starts.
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
  // A compositing manager owns this selection for screen 0, so an owner means picom has taken
  // over. The window manager check would say nothing here, as openbox has already set it.
  const Atom cm = XInternAtom(m_dpy, "_NET_WM_CM_S0", False);
  const bool up = waitUntil(
      [&] { return XGetSelectionOwner(m_dpy, cm) != None || !m_picom.running(); },
      std::chrono::seconds(15));
  if (!up || !m_picom.running())
    throw std::runtime_error("picom did not come up; see " + m_dir + "/picom.err");
}

void XSession::startWindowManager(const std::vector<std::string>& argv,
                                  const std::string& logName) {
  SpawnOptions o;
  o.argv = argv;
  o.env = baseEnv(m_dir);
  o.env.push_back("DISPLAY=" + m_display);
  o.env.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_dbusAddress);
  o.stdoutPath = m_dir + "/" + logName + ".log";
  o.stderrPath = m_dir + "/" + logName + ".err";
  m_wm = Process(o);
  waitForWindowManager(m_wm, o.stderrPath);
}

void XSession::waitForWindowManager(Process& wm, const std::string& log) {
  const Atom cm = XInternAtom(m_dpy, "_NET_WM_CM_S0", False);
  // Both signs are needed: a manager can name itself on the root before its compositing starts,
  // and a test beginning in between would see windows drawn without opacity. A process that has
  // exited ends the wait early and is caught by the test below.
  const bool up = waitUntil(
      [&] {
        if (!wm.running()) return true;
        return windowManagerNamed() && XGetSelectionOwner(m_dpy, cm) != None;
      },
      std::chrono::seconds(30));
  if (!up || !wm.running()) throw std::runtime_error(wm.name() + " did not come up; see " + log);
}

// Runs in four steps, each needing the one before: start mutter, read the display from its log,
// find the cookie file, then connect and wait as for any window manager. m_xvfb stays unstarted
// here, because mutter brings its own X server.
void XSession::startWayland() {
  // The compositor's sockets and XWayland's cookie go into the session's private runtime
  // folder; the X display number is mutter's choice and only its log tells it.
  const std::string runtime = m_dir + "/runtime";
  const std::string log = m_dir + "/mutter-wayland.log";
  SpawnOptions o;
  o.argv = {"mutter", "--wayland", "--headless", "--sm-disable",
            "--virtual-monitor", std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight),
            "--wayland-display=vitrel-wayland"};
  o.env = baseEnv(m_dir);
  o.env.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_dbusAddress);
  o.stdoutPath = m_dir + "/mutter-wayland.out";
  o.stderrPath = log;
  m_wm = Process(o);
  // A full path instead of a bare name, so a client finds the socket without sharing this
  // XDG_RUNTIME_DIR.
  m_waylandDisplay = runtime + "/vitrel-wayland";

  const std::regex announced(R"(Using public X11 display (:[0-9]+))");
  // The whole log is read again on each poll. A line with "Using public X11 display :3" sets
  // m_display to ":3"; the group in the pattern keeps the colon.
  const bool told = waitUntil(
      [&] {
        std::smatch m;
        const std::string text = readFile(log);
        if (std::regex_search(text, m, announced)) m_display = m[1];
        return !m_display.empty() || !m_wm.running();
      },
      std::chrono::seconds(30), milliseconds(10));
  if (!told || m_display.empty())
    throw std::runtime_error("mutter named no X11 display; see " + log);
  const bool cookie = waitUntil(
      [&] {
        std::error_code ec;
        // The file name ends in a part that differs from run to run, so it is found by its prefix.
        // A folder that cannot be read gives an empty loop and another try.
        for (const auto& e : std::filesystem::directory_iterator(runtime, ec))
          if (e.path().filename().string().starts_with(".mutter-Xwaylandauth.")) {
            m_xauthority = e.path().string();
            return true;
          }
        return !m_wm.running();
      },
      std::chrono::seconds(10));
  if (!cookie || m_xauthority.empty())
    throw std::runtime_error("no XWayland authority file in " + runtime + "; see " + log);
  // Xlib reads the cookie's path from the environment, and so do the tools the tests run.
  ::setenv("XAUTHORITY", m_xauthority.c_str(), 1);
  // XWayland may not accept connections as soon as its display is announced, so opening is
  // retried. The loop also stops when mutter dies, and the null check after it tells that case
  // from success.
  if (!waitUntil(
          [&] { return (m_dpy = XOpenDisplay(m_display.c_str())) != nullptr || !m_wm.running(); },
          std::chrono::seconds(20)) ||
      m_dpy == nullptr)
    throw std::runtime_error("cannot open XWayland display " + m_display + "; see " + log);
  waitForWindowManager(m_wm, log);
}

bool XSession::compositorRunning() const {
  // The server drops a selection when its owner goes away, so this turns false once the compositor
  // has exited, without looking at any process.
  return XGetSelectionOwner(m_dpy, XInternAtom(m_dpy, "_NET_WM_CM_S0", False)) != None;
}

bool XSession::healthy() {
  // Each part this desktop started must still run.
  for (Process* p : {&m_xvfb, &m_openbox, &m_picom, &m_wm})
    if (p->pid() >= 0 && !p->running()) return false;
  return true;
}

// Clients stop before the server they are connected to. stop() is also called on processes that
// were never started, and on most desktops twice on m_wm, so it has to accept both.
void XSession::TearDown() {
  m_picom.stop();
  m_openbox.stop();
  if (m_desktop != Desktop::Wayland) m_wm.stop();
  // Under Wayland this must happen while mutter still runs: its end takes XWayland along, and Xlib
  // ends the process when it finds its connection broken. For the same reason Xvfb is stopped only
  // after the close.
  if (m_dpy != nullptr) {
    XCloseDisplay(m_dpy);
    m_dpy = nullptr;
  }
  // XWayland goes with its compositor.
  m_wm.stop();
  m_dbus.stop();
  m_xvfb.stop();
  // A non-empty VITREL_E2E_KEEP leaves the folder with its logs and configuration files for a look
  // after the run.
  if (envOr("VITREL_E2E_KEEP", "").empty()) removeTree(m_dir);
  g_session = nullptr;
}

void XSession::setResources(const std::string& text) {
  const Window root = DefaultRootWindow(m_dpy);
  if (text.empty()) {
    XDeleteProperty(m_dpy, root, XA_RESOURCE_MANAGER);
  } else {
    // Format 8 counts bytes, without a closing zero: "Xft.dpi:\t144\n" is stored as 13. Replacing
    // drops the earlier resources as a whole, so a caller passes the full text each time.
    XChangeProperty(m_dpy, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
  }
  // Waits until the server has the change, so a program started right after this call reads the
  // new resources.
  XSync(m_dpy, False);
}

// gtest takes ownership and deletes the environment, so it must be created with new and not be
// deleted here. Registration has to happen before the tests are run, since that is when SetUp is
// called.
void addXSession() { ::testing::AddGlobalTestEnvironment(new XSession); }

// The options set the size of Xvfb's screen: kScaledSession, for example, starts it as
// 3200x2400x24.
void addXSession(const XSession::Options& options) {
  ::testing::AddGlobalTestEnvironment(new XSession(options));
}

}  // namespace e2e
