// xprobe: the X side of the start-up benchmark.
//
// It starts a browser, watches the X server for that browser's first toplevel and reports, with
// CLOCK_MONOTONIC times in milliseconds since the exec, when the window maps and becomes
// viewable, whether it was already shaped then, every change of its _NET_WM_WINDOW_OPACITY, and
// when small pixel areas of the window (or of the screen) reach an expected colour. It also sends
// keys, text and clicks through XTest so that one process both acts and timestamps.
//
// Protocol: one command a line on standard input, one event a line on standard output.
//   launch ARG...                 fork and exec ARG... in a process group of its own
//   pollms N                      poll pixel probes every N ms (default 3)
//   probe NAME win|root X Y W H color RRGGBB TOL
//                                 report "probe NAME t=..." once every pixel of the area is within
//                                 TOL of the colour (window areas are read from the window's own
//                                 contents, so its opacity does not matter; root areas are screen
//                                 pixels in root coordinates)
//   probe NAME win|root X Y W H change TOL
//                                 report once any pixel differs by more than TOL from the area as
//                                 it was when the probe was set
//   cancel NAME                   drop a probe
//   key SPEC                      press and release a key, e.g. Return, ctrl+a, ctrl+l
//   type TEXT                     type printable ASCII text (rest of the line)
//   click X Y                     left click at window coordinates
//   shot FILE                     save the window's contents as a binary PPM
//   pixel X Y                     report the window's pixel at X Y
//   now                           report the current time
//   quit                          end the browser's process group and exit
// Events: launched, create, map, viewable, shape, opacity, configure, probe, sent, pixel, now,
// exit, error.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One thread does everything: main drains the X events into Prober::handle, reaps the browser,
// checks the pixel probes, then sleeps in poll() until the X socket or standard input has
// something or a short timeout ends. Input lines go to Prober::command. The window commands work
// on target_, the first mapped toplevel whose _NET_WM_PID is the launched process, so they fail
// until the map event has been reported. Reported times are taken from this clock and counted from
// g_t0, which launch resets.
int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

int64_t g_t0 = 0;  // exec time of the browser (or start of xprobe before launch)

// Nanoseconds on the monotonic clock to milliseconds since g_t0: 2,500,000 ns after it gives 2.5.
double ms(int64_t ns) { return static_cast<double>(ns - g_t0) / 1e6; }

void emit(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Writes one event line and flushes it at once. Into a pipe stdout is block-buffered, so without
// the flush the reader would get events late and in lumps.
void emit(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int g_xerrors = 0;
// Replaces Xlib's default handler, which would end the process. Windows can vanish between an
// event and the request that follows it, so errors are only counted; read() compares the count
// before and after its request.
int onXError(Display*, XErrorEvent*) {
    ++g_xerrors;
    return 0;
}

// An area to watch and the condition to wait for. rgb is used in colour mode, initial only in
// change mode, where it holds the area's first pixels row by row. The pixel and shot commands use
// it as a plain rectangle in the target window.
struct Probe {
    std::string name;
    bool root = false;
    int x = 0, y = 0, w = 0, h = 0;
    bool change = false;
    uint32_t rgb = 0;
    int tol = 0;
    std::vector<uint32_t> initial;
};

struct Rgb {
    int r, g, b;
};

// Splits 0xRRGGBB into signed channels, so that near() can subtract them: 0x3366cc gives 51, 102,
// 204.
Rgb unpack(uint32_t v) {
    return {static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff), static_cast<int>(v & 0xff)};
}

// Position of the lowest set bit of a colour mask: 0xff00 gives 8. A zero mask must return early,
// as the loop would never find a bit to stop at.
int shiftOf(unsigned long mask) {
    int s = 0;
    if (mask == 0) return 0;
    while ((mask & 1UL) == 0) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Follows one browser and its first window over a display connection that main opened. Its members
// make blocking round trips to the X server, during which Xlib may queue further events; main
// picks those up on its next turn.
class Prober {
public:
    explicit Prober(Display* dpy) : dpy_(dpy), root_(XDefaultRootWindow(dpy)) {
        int ev = 0, er = 0;
        hasShape_ = XShapeQueryExtension(dpy_, &shapeEvent_, &er) != 0;
        int xtMajor = 0, xtMinor = 0;
        if (!XTestQueryExtension(dpy_, &ev, &er, &xtMajor, &xtMinor)) emit("error no-xtest");
        opacityAtom_ = XInternAtom(dpy_, "_NET_WM_WINDOW_OPACITY", False);
        pidAtom_ = XInternAtom(dpy_, "_NET_WM_PID", False);
        nameAtom_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
        utf8Atom_ = XInternAtom(dpy_, "UTF8_STRING", False);
        // Makes the server report the creation, mapping and destruction of the root's direct
        // children, which is how new toplevels are noticed.
        XSelectInput(dpy_, root_, SubstructureNotifyMask);
        // Waits until the server has handled the selection, so that no window of a browser
        // launched after "ready" is missed.
        XSync(dpy_, False);
    }

    int fd() const { return ConnectionNumber(dpy_); }
    pid_t child() const { return child_; }
    bool probing() const { return !probes_.empty(); }
    int pollMs() const { return pollMs_; }

    // Starts the browser, and refuses while an earlier one is still running. The time origin is
    // set just before the fork, so the reported times include the fork and the exec.
    void launch(const std::vector<std::string>& argv) {
        if (argv.empty() || child_ > 0) {
            emit("error launch");
            return;
        }
        std::fflush(stdout);
        g_t0 = nowNs();
        const pid_t pid = fork();
        if (pid == 0) {
            // Parent and child both set the group: whichever runs first, it exists before quit()
            // signals it.
            setpgid(0, 0);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            // Reached only if execvp failed; the exit event then shows status 127. _exit leaves
            // the stdio buffers copied from the parent unwritten.
            _exit(127);
        }
        child_ = pid;
        setpgid(pid, pid);
        emit("launched pid=%d t0ns=%lld", pid, static_cast<long long>(g_t0));
    }

    void handle(XEvent& e) {
        // One time for everything this event reports, taken as it is handled and on the same clock
        // as g_t0.
        const int64_t t = nowNs();
        switch (e.type) {
        case CreateNotify:
            // Only direct children of the root count, and override-redirect windows such as menus
            // and tooltips are passed over.
            if (e.xcreatewindow.parent == root_ && !e.xcreatewindow.override_redirect) {
                // Select before anything else can happen to it, then catch up on its state.
                const Window w = e.xcreatewindow.window;
                XSelectInput(dpy_, w, StructureNotifyMask | PropertyChangeMask);
                if (hasShape_) {
                    // From here on every change of the shape reaches us as an event, in order
                    // with the MapNotify; the query gives the state it starts from.
                    XShapeSelectInput(dpy_, w, ShapeNotifyMask);
                    shapedNow_[w] = boundingShaped(w);
                }
                candidates_.insert(w);
                XWindowAttributes a{};
                // If the window was mapped before our selection reached the server, no MapNotify
                // of its own will come, so the map is reported from here and marked late. Should
                // one come as well, onMapped ignores it because target_ is set.
                if (XGetWindowAttributes(dpy_, w, &a) && a.map_state != IsUnmapped) onMapped(w, t, true);
            }
            break;
        case MapNotify:
            // A map is told twice, once through the root's selection and once through the window's
            // own; only the latter is taken.
            if (candidates_.count(e.xmap.window) && e.xmap.event == e.xmap.window) onMapped(e.xmap.window, t, false);
            // A window is viewable only when all its ancestors are mapped. Under a window manager
            // that puts it in a frame, the frame's map or the reparenting may be what completes
            // this, so each such event asks again.
            checkViewable(t);
            break;
        case ReparentNotify:
            checkViewable(t);
            break;
        case ConfigureNotify:
            if (e.xconfigure.window == target_ && e.xconfigure.event == target_)
                emit("configure t=%.3f w=%d h=%d", ms(t), e.xconfigure.width, e.xconfigure.height);
            break;
        case PropertyNotify:
            // Deleting the property also arrives here, and is then reported as -1.
            if (e.xproperty.window == target_ && e.xproperty.atom == opacityAtom_) reportOpacity(t);
            break;
        case DestroyNotify:
            candidates_.erase(e.xdestroywindow.window);
            shapedNow_.erase(e.xdestroywindow.window);
            // The destruction too is told twice; with target_ cleared, the second notice prints
            // nothing.
            if (e.xdestroywindow.window == target_) {
                emit("destroy t=%.3f", ms(t));
                target_ = 0;
            }
            break;
        default:
            // The server assigns extension event numbers at run time, so this one can't be a case
            // label. Only the bounding shape counts, not the clip shape.
            if (hasShape_ && e.type == shapeEvent_ + ShapeNotify) {
                const auto* se = reinterpret_cast<XShapeEvent*>(&e);
                if (se->kind == ShapeBounding && candidates_.count(se->window)) {
                    shapedNow_[se->window] = se->shaped != 0;
                    if (se->window == target_)
                        emit("shape t=%.3f shaped=%d w=%u h=%u", ms(t), se->shaped ? 1 : 0, se->width, se->height);
                }
            }
            break;
        }
    }

    // Checks for the browser's end without blocking. A death by signal is reported as a shell does
    // it: SIGTERM, 15, gives 143.
    void reapChild() {
        if (child_ <= 0) return;
        int status = 0;
        const pid_t r = waitpid(child_, &status, WNOHANG);
        if (r == child_) {
            emit("exit t=%.3f status=%d", ms(nowNs()), WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            child_ = -child_;  // remember the group for quit
        }
    }

    // Each probe reports once and is then dropped; one whose area can't be read stays for the next
    // pass. The time is taken before the first read, so slow reads don't add to it.
    void pollProbes() {
        if (probes_.empty()) return;
        const int64_t t = nowNs();
        for (auto it = probes_.begin(); it != probes_.end();) {
            std::vector<uint32_t> px;
            if (read(*it, px) && satisfied(*it, px)) {
                emit("probe %s t=%.3f", it->name.c_str(), ms(t));
                it = probes_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void command(const std::string& line) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "launch") {
            // Arguments are split at white space and there is no quoting, so none of them can
            // contain a space.
            std::vector<std::string> argv;
            std::string a;
            while (in >> a) argv.push_back(a);
            launch(argv);
        } else if (cmd == "pollms") {
            in >> pollMs_;
            // With 0 the main loop would spin, and a negative timeout would make poll() wait
            // without limit. A missing or malformed number is read as 0 and so becomes 1.
            if (pollMs_ < 1) pollMs_ = 1;
        } else if (cmd == "probe") {
            addProbe(in);
        } else if (cmd == "cancel") {
            std::string n;
            in >> n;
            // Drops every probe of that name; a name not found is no error.
            for (auto it = probes_.begin(); it != probes_.end();) it = it->name == n ? probes_.erase(it) : it + 1;
        } else if (cmd == "key") {
            std::string spec;
            in >> spec;
            if (key(spec)) emit("sent t=%.3f key=%s", ms(nowNs()), spec.c_str());
        } else if (cmd == "type") {
            std::string text;
            std::getline(in, text);
            // Only the one space after the command is removed; further leading spaces are typed.
            if (!text.empty() && text[0] == ' ') text.erase(0, 1);
            if (type(text)) emit("sent t=%.3f type", ms(nowNs()));
        } else if (cmd == "click") {
            int x = 0, y = 0;
            in >> x >> y;
            if (click(x, y)) emit("sent t=%.3f click", ms(nowNs()));
        } else if (cmd == "shot") {
            std::string file;
            in >> file;
            shot(file);
        } else if (cmd == "pixel") {
            Probe p;
            in >> p.x >> p.y;
            p.w = p.h = 1;
            std::vector<uint32_t> px;
            if (read(p, px)) emit("pixel x=%d y=%d rgb=%06x", p.x, p.y, px[0]);
            else emit("error pixel");
        } else if (cmd == "now") {
            emit("now t=%.3f", ms(nowNs()));
        } else if (cmd == "quit") {
            quit();
            std::exit(0);
        } else if (!cmd.empty()) {
            emit("error unknown-command %s", cmd.c_str());
        }
    }

    // Ends the whole process group, helpers included. The browser gets SIGTERM and up to 200 waits
    // of 10 ms, about 2 s, to leave; then SIGKILL takes what remains of the group, even when the
    // browser itself has already gone.
    void quit() {
        const pid_t g = child_ > 0 ? child_ : -child_;
        // Zero means nothing was launched, and kill() with 0 would signal xprobe's own group.
        if (g <= 0) return;
        kill(-g, SIGTERM);
        for (int i = 0; i < 200 && child_ > 0; ++i) {
            reapChild();
            usleep(10000);
        }
        kill(-g, SIGKILL);
        if (child_ > 0) waitpid(child_, nullptr, 0);
    }

private:
    // Compares the window's _NET_WM_PID with the launched pid itself. A window without the
    // property, or one made by a child of the launched process, is therefore not taken; a wrapper
    // script has to exec the browser.
    bool ownedByChild(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        bool mine = false;
        if (XGetWindowProperty(dpy_, w, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                Success &&
            data != nullptr && n == 1 && format == 32) {
            // Xlib hands out format 32 items as longs, even where a long has 64 bits.
            const long pid = *reinterpret_cast<long*>(data);
            const pid_t c = child_ > 0 ? child_ : -child_;
            mine = pid == c;
        }
        if (data) XFree(data);
        return mine;
    }

    // Settles on the first window that qualifies and reports its state in one line; later maps are
    // ignored while target_ is set. Windows at most one pixel wide or high are helpers, not the
    // browser's window.
    void onMapped(Window w, int64_t t, bool late) {
        if (target_ != 0 || w == 0) return;
        XWindowAttributes a{};
        if (!XGetWindowAttributes(dpy_, w, &a) || a.override_redirect || a.width <= 1 || a.height <= 1) return;
        if (!ownedByChild(w)) return;
        target_ = w;
        // "shaped" is the state when the server mapped the window (events arrive in order);
        // "shaped_now" and "rects" are what a query returns a moment later.
        const auto known = shapedNow_.find(w);
        // For a late report the state at the moment of mapping isn't known, so shaped is given as
        // 0 and only shaped_now tells.
        const bool shapedAtMap = known != shapedNow_.end() && known->second && !late;
        const bool shapedNow = hasShape_ && boundingShaped(w);
        emit("map t=%.3f win=0x%lx w=%d h=%d depth=%d shaped=%d shaped_now=%d rects=%d opacity=%d late=%d title=%s",
             ms(t), w, a.width, a.height, a.depth, shapedAtMap ? 1 : 0, shapedNow ? 1 : 0,
             shapedNow ? shapeRects() : 0, opacityByte(), late ? 1 : 0, title().c_str());
        // Without a frame around it the window may be viewable already, and then no further event
        // need come.
        checkViewable(t);
    }

    void checkViewable(int64_t t) {
        if (target_ == 0 || viewableSeen_) return;
        XWindowAttributes a{};
        if (XGetWindowAttributes(dpy_, target_, &a) && a.map_state == IsViewable) {
            viewableSeen_ = true;
            int rx = 0, ry = 0;
            Window dummy = 0;
            // Turns the window's origin into root coordinates, whatever frames lie between, so
            // that a reader can place root probes on it.
            XTranslateCoordinates(dpy_, target_, root_, 0, 0, &rx, &ry, &dummy);
            emit("viewable t=%.3f x=%d y=%d w=%d h=%d", ms(t), rx, ry, a.width, a.height);
        }
    }

    // The values start at 0, so a query that fails, as for a window already gone, reads as
    // unshaped.
    bool boundingShaped(Window w) {
        int bShaped = 0, cShaped = 0, xb = 0, yb = 0, xc = 0, yc = 0;
        unsigned wb = 0, hb = 0, wc = 0, hc = 0;
        XShapeQueryExtents(dpy_, w, &bShaped, &xb, &yb, &wb, &hb, &cShaped, &xc, &yc, &wc, &hc);
        return bShaped != 0;
    }

    int shapeRects() {
        int count = 0, ordering = 0;
        XRectangle* r = XShapeGetRectangles(dpy_, target_, ShapeBounding, &count, &ordering);
        if (r) XFree(r);
        return count;
    }

    // The window's UTF-8 name, or "-" if it has none. The length 256 counts 32-bit units, so up to
    // 1024 bytes are read. Spaces become underscores to keep the title one field of the map line.
    std::string title() {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::string s;
        if (XGetWindowProperty(dpy_, target_, nameAtom_, 0, 256, False, utf8Atom_, &type, &format, &n, &after,
                               &data) == Success &&
            data)
            s.assign(reinterpret_cast<char*>(data), n);
        if (data) XFree(data);
        for (auto& c : s)
            if (c == ' ') c = '_';
        return s.empty() ? "-" : s;
    }

    int opacityByte() {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        int byte = -1;  // no property: fully opaque
        if (XGetWindowProperty(dpy_, target_, opacityAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                               &data) == Success &&
            data && n == 1) {
            const unsigned long v = *reinterpret_cast<unsigned long*>(data) & 0xffffffffUL;
            // The property runs from 0 to 4294967295, which is 255 times 16843009, so the division
            // gives a byte: 3435973836 becomes 204.
            byte = static_cast<int>(std::lround(static_cast<double>(v) / 16843009.0));
        }
        if (data) XFree(data);
        return byte;
    }

    void reportOpacity(int64_t t) { emit("opacity t=%.3f v=%d", ms(t), opacityByte()); }

    void addProbe(std::istringstream& in) {
        Probe p;
        std::string src, mode;
        in >> p.name >> src >> p.x >> p.y >> p.w >> p.h >> mode;
        p.root = src == "root";
        // A window probe needs the target, so it is refused before the map event; an empty area is
        // refused as well.
        if (p.w <= 0 || p.h <= 0 || (!p.root && target_ == 0)) {
            emit("error probe %s", p.name.c_str());
            return;
        }
        if (mode == "color") {
            std::string hex;
            in >> hex >> p.tol;
            p.rgb = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
        } else if (mode == "change") {
            p.change = true;
            in >> p.tol;
            // The comparison picture is taken now, so a change made before this command goes
            // unseen.
            if (!read(p, p.initial)) {
                emit("error probe-initial %s", p.name.c_str());
                return;
            }
        } else {
            emit("error probe-mode %s", mode.c_str());
            return;
        }
        probes_.push_back(std::move(p));
        // Checks at once, so that a colour already on show is reported without waiting for the
        // next turn of the loop.
        pollProbes();
    }

    // Fetches an area as 0xRRGGBB values, row by row from the top. False means there is no window
    // yet or the server refused, which it does when a window area isn't wholly inside the window
    // and on the screen.
    bool read(const Probe& p, std::vector<uint32_t>& out) {
        const Window src = p.root ? root_ : target_;
        if (src == 0) return false;
        const int before = g_xerrors;
        XImage* img = XGetImage(dpy_, src, p.x, p.y, static_cast<unsigned>(p.w), static_cast<unsigned>(p.h),
                                AllPlanes, ZPixmap);
        if (!img || g_xerrors != before) {
            if (img) XDestroyImage(img);
            return false;
        }
        // The channels' places come from the image's own masks: a red mask of 0xff0000 gives a
        // shift of 16.
        const int rs = shiftOf(img->red_mask), gs = shiftOf(img->green_mask), bs = shiftOf(img->blue_mask);
        out.resize(static_cast<size_t>(p.w) * static_cast<size_t>(p.h));
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                const unsigned long v = XGetPixel(img, x, y);
                const uint32_t r = static_cast<uint32_t>((v & img->red_mask) >> rs) & 0xff;
                const uint32_t g = static_cast<uint32_t>((v & img->green_mask) >> gs) & 0xff;
                const uint32_t b = static_cast<uint32_t>((v & img->blue_mask) >> bs) & 0xff;
                out[static_cast<size_t>(y * p.w + x)] = (r << 16) | (g << 8) | b;
            }
        XDestroyImage(img);
        return true;
    }

    // Compares channel by channel, both ways: with a tolerance of 3, a channel of 0x33 matches
    // 0x30 to 0x36.
    static bool near(uint32_t a, uint32_t b, int tol) {
        const Rgb x = unpack(a), y = unpack(b);
        return std::abs(x.r - y.r) <= tol && std::abs(x.g - y.g) <= tol && std::abs(x.b - y.b) <= tol;
    }

    // The two modes are opposites: for a change one differing pixel is enough, for a colour one
    // wrong pixel is too many. px and initial have the same length, as both were read with the
    // probe's own size.
    static bool satisfied(const Probe& p, const std::vector<uint32_t>& px) {
        if (p.change) {
            for (size_t i = 0; i < px.size(); ++i)
                if (!near(px[i], p.initial[i], p.tol)) return true;
            return false;
        }
        for (const uint32_t v : px)
            if (!near(v, p.rgb, p.tol)) return false;
        return true;
    }

    KeyCode codeFor(KeySym ks, bool& shift) {
        const KeyCode kc = XKeysymToKeycode(dpy_, ks);
        // Shift is needed when the symbol sits only on the key's second level, as "A" does on a US
        // layout. A keycode of 0 means the keyboard map lacks the symbol.
        shift = kc != 0 && XkbKeycodeToKeysym(dpy_, kc, 0, 0) != ks && XkbKeycodeToKeysym(dpy_, kc, 0, 1) == ks;
        return kc;
    }

    // Holds the modifiers around one key press and lets them go in reverse order, as a hand would.
    // The last argument of the XTest calls is a delay, and CurrentTime is 0: none.
    void tap(KeyCode kc, const std::vector<KeyCode>& mods) {
        for (const KeyCode m : mods) XTestFakeKeyEvent(dpy_, m, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, kc, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, kc, False, CurrentTime);
        for (auto it = mods.rbegin(); it != mods.rend(); ++it) XTestFakeKeyEvent(dpy_, *it, False, CurrentTime);
    }

    bool key(const std::string& spec) {
        std::vector<KeyCode> mods;
        std::string rest = spec;
        // Takes modifiers off the front: "ctrl+a" gives "ctrl" and leaves "a". A plus sign at the
        // very end isn't a separator. An unknown modifier ends the command before any key is sent.
        for (size_t plus; (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
            const std::string m = rest.substr(0, plus);
            rest.erase(0, plus + 1);
            const char* name = m == "ctrl" ? "Control_L" : m == "shift" ? "Shift_L" : m == "alt" ? "Alt_L" : nullptr;
            if (!name) return emit("error key %s", spec.c_str()), false;
            mods.push_back(XKeysymToKeycode(dpy_, XStringToKeysym(name)));
        }
        const KeySym ks = XStringToKeysym(rest.c_str());
        bool shift = false;
        const KeyCode kc = ks == NoSymbol ? 0 : codeFor(ks, shift);
        if (kc == 0) return emit("error key %s", spec.c_str()), false;
        if (shift) mods.push_back(XKeysymToKeycode(dpy_, XStringToKeysym("Shift_L")));
        tap(kc, mods);
        XFlush(dpy_);
        return true;
    }

    bool type(const std::string& text) {
        const KeyCode shiftKc = XKeysymToKeycode(dpy_, XStringToKeysym("Shift_L"));
        for (const char c : text) {
            if (c < 0x20 || c > 0x7e) return emit("error type"), false;
            bool shift = false;
            // For printable ASCII the keysym has the same value as the character, so the cast is
            // enough.
            const KeyCode kc = codeFor(static_cast<KeySym>(c), shift);
            if (kc == 0) return emit("error type %c", c), false;
            tap(kc, shift ? std::vector<KeyCode>{shiftKc} : std::vector<KeyCode>{});
        }
        XFlush(dpy_);
        return true;
    }

    bool click(int x, int y) {
        if (target_ == 0) return emit("error click"), false;
        int rx = 0, ry = 0;
        Window dummy = 0;
        XTranslateCoordinates(dpy_, target_, root_, x, y, &rx, &ry, &dummy);
        // XTest moves the real pointer in screen coordinates, hence the translation; -1 stands for
        // the screen the pointer is on. The button events carry no position, so the motion must go
        // first.
        XTestFakeMotionEvent(dpy_, -1, rx, ry, CurrentTime);
        XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
        XFlush(dpy_);
        return true;
    }

    void shot(const std::string& file) {
        XWindowAttributes a{};
        if (target_ == 0 || !XGetWindowAttributes(dpy_, target_, &a)) return emit("error shot");
        Probe p;
        p.w = a.width;
        p.h = a.height;
        std::vector<uint32_t> px;
        if (!read(p, px)) return emit("error shot");
        FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) return emit("error shot-open");
        std::fprintf(f, "P6\n%d %d\n255\n", p.w, p.h);
        for (const uint32_t v : px) {
            // Each cast keeps the low eight bits: 0x3366cc gives 0x33, 0x66, 0xcc.
            const unsigned char rgb[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                          static_cast<unsigned char>(v)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
        emit("shot %s", file.c_str());
    }

    Display* dpy_;
    Window root_;
    bool hasShape_ = false;
    int shapeEvent_ = 0;
    Atom opacityAtom_ = 0, pidAtom_ = 0, nameAtom_ = 0, utf8Atom_ = 0;
    // Positive while the browser runs, 0 before a launch, negated once it is reaped. The sign
    // stops further waits, while its value still serves for matching windows and for ending the
    // group.
    pid_t child_ = 0;
    std::set<Window> candidates_;
    // Last known bounding shape of each candidate, from the first query and then from events in
    // order, so that at a MapNotify it tells the state the server mapped.
    std::map<Window, bool> shapedNow_;
    Window target_ = 0;
    bool viewableSeen_ = false;
    std::vector<Probe> probes_;
    int pollMs_ = 3;
};

}  // namespace

int main() {
    // If the reader goes away, writes to it fail instead of killing xprobe, which can then still
    // end the browser.
    signal(SIGPIPE, SIG_IGN);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "xprobe: cannot open display\n");
        return 2;
    }
    XSetErrorHandler(onXError);
    g_t0 = nowNs();
    Prober prober(dpy);
    emit("ready");
    std::string pending;
    bool stdinOpen = true;
    for (;;) {
        // Events that Xlib read during earlier round trips wait in its own queue, where poll() on
        // the socket can't see them; they must be drained before sleeping.
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            prober.handle(e);
        }
        prober.reapChild();
        prober.pollProbes();
        pollfd fds[2] = {{prober.fd(), POLLIN, 0}, {STDIN_FILENO, static_cast<short>(stdinOpen ? POLLIN : 0), 0}};
        // Even with no probes the loop wakes every 20 ms, as the browser's exit makes neither
        // descriptor readable.
        const int timeout = prober.probing() ? prober.pollMs() : 20;
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[4096];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            // The end of input counts as quit, so the browser doesn't outlive the script that
            // drives xprobe.
            if (n <= 0) {
                stdinOpen = false;
                prober.quit();
                return 0;
            }
            pending.append(buf, static_cast<size_t>(n));
            // A read may end in mid-line: of "now\nke" the first command runs and "ke" stays in
            // pending for the next read.
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                prober.command(line);
            }
        }
    }
    return 0;
}
