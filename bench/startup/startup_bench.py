#!/usr/bin/env python3
"""Start-up, page load, memory and fade of vitrel, side by side with WebKit's MiniBrowser.

Both browsers run on the same engine (webkit2gtk-4.1), in the same run, on one private virtual
display (Xvfb with openbox and picom), several times each and in alternating order, so that cache
warmth and machine noise fall on both alike. MiniBrowser runs with --private --enable-sandbox:
an ephemeral context with the web process sandbox on, which is how vitrel runs.

Every figure is taken from outside the browsers; neither is changed, asked or told anything
(vitrel takes no command line and reads no settings):

- Launch time t0: the CLOCK_MONOTONIC instant just before the helper xprobe (xprobe.cpp) execs
  the browser. All times below are from t0 unless said otherwise.
- First visible window ("map"): xprobe selects SubstructureNotify on the root window, selects
  StructureNotify and ShapeNotify on every new toplevel the moment it is created, and takes the
  time when the first toplevel whose _NET_WM_PID is the browser's pid is mapped and viewable.
  Whether it was shaped then is the bounding shape as it stood when the server mapped it: the
  shape's events reach xprobe in order with the MapNotify, so a shape set a moment after the
  map (as GDK does with a shape given before the window is viewable) counts as not shaped.
  "painted" is when the window's own pixels show a piece of its chrome (vitrel's grey drag bar
  Label1, MiniBrowser's header bar): a window mapped before it has painted is not yet seen.
  "screen" is when the screen pixels at the window's centre first change, i.e. when the
  compositor has drawn it.
- about:blank loaded: about:blank paints the page area pure white, and that is the only way it
  shows on the screen. xprobe reads the window's own contents (XGetImage on the redirected
  window, so the fade's opacity does not matter) every 3 ms and takes the first time at which a
  16x16 area in the middle of the page area is pure white. Before the first paint the area shows
  what lies behind the view (vitrel's black place holder, MiniBrowser's GTK background, or the
  grey of a window not painted yet), which the script reads at the map and reports.
- Page loaded to 100 %: the test page (HTML, a style sheet, a script and four PNG images, served
  by an HTTP server of this script on 127.0.0.1) turns its background magenta in its window
  "load" event, which fires only when every subresource has arrived and the load is about to
  finish: that is the moment a browser's progress reaches 100 %. The time runs from the Return
  key that starts the navigation (sent by xprobe through XTest, after the address was typed) to
  the first poll that sees magenta. The server's request log gives, as a cross-check, when the
  last subresource was served.
- Memory: the sum of the proportional set size (Pss in /proc/PID/smaps_rollup) of every process
  of the browser: the UI process, all its descendants (bwrap and the sandboxed web process,
  xdg-dbus-proxy, the network process) and any other process whose environment carries this
  run's tag, which catches a WebKit process that has left the tree. Taken 2 s after about:blank
  has painted (and the fade has ended), after the test page, and after 200 typed navigations
  between two local pages (each a new address, alternating; each waited for by its own marker
  colour), each time after a 2 s pause. PSS shares a page among all processes of the machine
  that map it, so other WebKit programs running meanwhile make it smaller; the "each page
  counted once" rows count the physical pages of the browser's processes (private ones from
  smaps, shared ones by frame number from /proc/PID/pagemap, readable by root) and do not.
- Back and forward: after the memory figure of the navigations, two heavy pages are typed one
  after the other (2,000 elements, ten images, and a load script that works for 100 ms, then
  paints the page its own colour and calls /ran/N/ on the server). Then the browser's own back
  button (vitrel's Image1) and forward button (Image2) are clicked in turn, three times each;
  each step is timed from the click to the page area showing the colour of the page it goes
  to. The server's log from the click on tells whether the page was asked for again and
  whether its load script ran again; a page restored from a back/forward cache does neither.
  (Scroll position and form text prove nothing: the engine restores those on a reload too.)
- Where about:blank's time goes: from launch until about:blank has painted, a thread polls
  every 2 ms for when the engine's library was first opened (an inotify watch on the file:
  reading the UI process's /proc/PID/maps that often holds its memory map's lock, which the
  dynamic linker waits for, and slowed a browser loading the engine after its start by some
  10 % on two cores) and when the network process, bwrap, the D-Bus proxy and the sandboxed web
  process first appear among the browser's descendants (/proc). Nothing is set in the
  browsers' environment and nothing is written.
- Fade (vitrel only): every PropertyNotify of _NET_WM_WINDOW_OPACITY on the window, with its
  value as a byte (read when the event arrives, so changes made back to back may all read as
  the last); the script reports when 245 is first reached after the window became viewable,
  and the spread of the intervals between the ticks.

The engine takes no options from this script: both browsers get the same environment (a private
D-Bus session bus, a private XDG_RUNTIME_DIR, GDK_BACKEND=x11), and the script prints the table of medians with the ratio
vitrel / MiniBrowser.

Usage: bench/startup/startup_bench.py [--build DIR] [--runs N] [--navs N] [--history N] [--only NAME]
"""

import argparse
import ctypes
import json
import os
import queue
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import uuid
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
WEBKIT_DIR = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1"

# Where things are in vitrel's window (client coordinates, from the window's layout).
VITREL_VIEW = (24, 80, 949, 647)  # WB
VITREL_ENTRY = (32, 56, 617, 21)  # txtURL
VITREL_CHROME = (26, 50, "c0c0c0")  # the drag bar Label1, left of the address box
MINI_TOOLBAR = 40  # MiniBrowser's header bar; the view fills the rest of the window
MINI_CHROME = (74, 2, "f6f5f4")  # the header bar's background between two buttons
VITREL_BACK, VITREL_FORWARD = (745, 65), (769, 65)  # the middles of Image1 and Image2
MINI_BACK, MINI_FORWARD = (20, 20), (54, 20)  # MiniBrowser's back and forward buttons

MAGENTA, CYAN, YELLOW, BLUE = "ff00ff", "00ffff", "ffff00", "3366cc"
GREEN, ORANGE = "00cc44", "ff8800"  # the two heavy pages of the back and forward row


# ----------------------------------------------------------------------------- test pages
def png(width, height, seed):
    """A PNG of coloured noise, so that decoding it costs what a photo of its size would."""
    rows = bytearray()
    x = seed & 0xFFFFFFFF
    for _ in range(height):
        rows.append(0)
        for _ in range(width):
            x = (1103515245 * x + 12345) & 0x7FFFFFFF
            rows += bytes(((x >> 3) & 0xFF, (x >> 11) & 0xFF, (x >> 19) & 0xFF))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")


def make_site():
    words = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt "
             "ut labore et dolore magna aliqua").split()
    paras = []
    for i in range(120):
        paras.append("<p>" + " ".join(words[(i + k) % len(words)] for k in range(40)) + "</p>")
    imgs = "".join(f'<img src="/img{k}.png" width="300" height="200" alt="">' for k in range(4))
    page = f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Bench page</title>
<link rel="stylesheet" href="/style.css"><script src="/app.js"></script></head>
<body><div id="col"><h1>Bench page</h1>{imgs}{''.join(paras)}</div></body></html>"""
    css = ("html,body{margin:0;background:#" + BLUE + "}#col{width:320px;padding:8px;font:13px sans-serif;"
           "color:#fff}#col img{display:block;margin:4px 0}h1{font-size:20px}\n")
    js = ("window.addEventListener('load',function(){document.documentElement.style.background="
          "document.body.style.background='#" + MAGENTA + "';});\n")

    def nav(colour, other):
        return f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Nav</title><style>html,body{{margin:0;background:#{BLUE}}}
#t{{width:300px;font:13px sans-serif;color:#fff;padding:8px}}</style></head>
<body><div id="t"><h2>Page</h2><img src="/small.png" width="64" height="64" alt="">
<p>{' '.join(words)}</p><a href="/{other}.html">next</a></div>
<script>window.addEventListener('load',function(){{document.documentElement.style.background=
document.body.style.background='#{colour}';}});</script></body></html>"""

    def heavy(n, colour):
        """A page that costs a real load: 2,000 elements, ten images and a 100 ms script at its
        load event, which then paints the page its colour and calls /ran/N/... so that the
        server sees every run of the script."""
        cells = "".join(f'<span class="c">{words[k % len(words)]} {k}</span>' for k in range(1990))
        imgs = "".join(f'<img src="/h{n}img{k}.png" width="120" height="80" alt="">' for k in range(10))
        return f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Heavy {n}</title><style>html,body{{margin:0;background:#{BLUE}}}
#col{{width:300px;font:11px sans-serif;color:#fff;padding:8px}}.c{{display:inline-block;margin:1px}}
img{{display:block;margin:2px 0}}</style></head>
<body><div id="col"><h2>Heavy {n}</h2>{imgs}{cells}</div>
<script>window.addEventListener('load',function(){{var t=performance.now();while(performance.now()-t<100){{}}
document.documentElement.style.background=document.body.style.background='#{colour}';
new Image().src='/ran/{n}/'+Date.now()+'.png';}});</script></body></html>"""

    site = {
        "/page.html": ("text/html", page.encode()),
        "/heavy/1.html": ("text/html", heavy(1, GREEN).encode()),
        "/heavy/2.html": ("text/html", heavy(2, ORANGE).encode()),
        "/style.css": ("text/css", css.encode()),
        "/app.js": ("application/javascript", js.encode()),
        "/a.html": ("text/html", nav(CYAN, "b").encode()),
        "/b.html": ("text/html", nav(YELLOW, "a").encode()),
        "/small.png": ("image/png", png(64, 64, 99)),
    }
    for k in range(4):
        site[f"/img{k}.png"] = ("image/png", png(300, 200, k + 1))
    for n in (1, 2):
        for k in range(10):
            site[f"/h{n}img{k}.png"] = ("image/png", png(120, 80, 100 * n + k))
    return site


class Server:
    """HTTP on 127.0.0.1 only, with a log of (monotonic ns, path) for every request."""

    def __init__(self, site):
        self.log = []
        self.lock = threading.Lock()
        outer = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):  # noqa: N802
                path = self.path.split("?", 1)[0]
                # /a/17.html is a.html: each navigation gets an address of its own without a
                # character that needs Shift.
                parts = path.split("/")
                if len(parts) == 3 and parts[1] in ("a", "b") and parts[2].endswith(".html"):
                    path = f"/{parts[1]}.html"
                if path.startswith("/ran/"):
                    self.send_response(204)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    with outer.lock:
                        outer.log.append((time.monotonic_ns(), self.path))
                    return
                if path not in site:
                    self.send_error(404)
                    return
                kind, body = site[path]
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                # The heavy pages may be kept (a back/forward cache may hold them) but must be
                # asked for again before they are used from a plain HTTP cache.
                self.send_header("Cache-Control", "no-store" if kind == "text/html" and not path.startswith("/heavy/")
                                 else "no-cache" if kind == "text/html" else "max-age=3600")
                self.end_headers()
                self.wfile.write(body)
                with outer.lock:
                    outer.log.append((time.monotonic_ns(), self.path))

            def log_message(self, *args):
                pass

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def since(self, t_ns):
        with self.lock:
            return [e for e in self.log if e[0] >= t_ns]

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


# ----------------------------------------------------------------------------- display
class Desktop:
    """A private Xvfb (display number chosen by Xvfb itself) with openbox and picom."""

    def __init__(self, workdir):
        self.procs = []
        # A desktop session has a runtime folder of its own; both browsers get this one.
        self.runtime = os.path.join(workdir, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                 "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.procs.append(xvfb)
        num = b""
        while not num.endswith(b"\n"):
            c = os.read(r, 1)
            if not c:
                raise RuntimeError("Xvfb did not start")
            num += c
        os.close(r)
        self.display = ":" + num.decode().strip()
        env = dict(os.environ, DISPLAY=self.display, XDG_RUNTIME_DIR=self.runtime)
        dbus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=env)
        self.procs.append(dbus)
        self.bus = dbus.stdout.readline().decode().strip()
        self.procs.append(subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.5)
        self.procs.append(subprocess.Popen(["picom", "--backend", "xrender"], env=env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
        time.sleep(0.7)
        for p in self.procs:
            if p.poll() is not None:
                raise RuntimeError(f"{p.args[0]} exited at start")

    def env(self):
        e = {k: v for k, v in os.environ.items() if not k.startswith(("WEBKIT_", "GDK_", "GTK_", "G_MESSAGES"))}
        e.update(DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.bus, GDK_BACKEND="x11",
                 XDG_RUNTIME_DIR=self.runtime)
        return e

    def stop(self):
        # What the session bus started for the browsers (the accessibility bus) goes first.
        needle = f"DBUS_STARTER_ADDRESS={self.bus}".encode()
        for d in os.listdir("/proc"):
            if d.isdigit():
                try:
                    with open(f"/proc/{d}/environ", "rb") as f:
                        if needle in f.read().split(b"\0"):
                            os.kill(int(d), signal.SIGTERM)
                except OSError:
                    pass
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(3)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


# ----------------------------------------------------------------------------- processes
def children_map():
    kids = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        kids.setdefault(ppid, []).append(int(d))
    return kids


def tagged(tag):
    found = set()
    needle = f"BENCH_RUN_TAG={tag}".encode()
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/environ", "rb") as f:
                    if needle in f.read().split(b"\0"):
                        found.add(int(d))
            except OSError:
                pass
    return found


def browser_pids(root_pid, tag, exclude=()):
    kids = children_map()
    tree, todo = set(), [root_pid]
    while todo:
        p = todo.pop()
        if p not in tree:
            tree.add(p)
            todo.extend(kids.get(p, []))
    extra = tagged(tag) - tree - set(exclude)
    return tree | extra, extra


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def distinct_kib(pids):
    """Memory of a set of processes with each physical page counted once, wherever else it is
    mapped: pages mapped by one process only (smaps' Private_*) plus the distinct frames of the
    shared ones (from /proc/PID/pagemap, which shows frame numbers to root only). Unlike PSS this
    does not shrink when some other program on the machine maps the same libraries. None when
    the frame numbers can't be read."""
    private_kib, frames = 0, set()
    for pid in pids:
        try:
            smaps = open(f"/proc/{pid}/smaps").read().splitlines()
            pagemap = open(f"/proc/{pid}/pagemap", "rb")
        except OSError:
            continue
        with pagemap:
            rng, shared = None, 0
            entries = []
            for line in smaps + ["0-0 end"]:
                head = line.split(None, 1)[0]
                if "-" in head and not head.endswith(":"):
                    if rng and shared:
                        entries.append(rng)
                    a, b = head.split("-")
                    rng, shared = (int(a, 16), int(b, 16)), 0
                elif head in ("Private_Clean:", "Private_Dirty:"):
                    private_kib += int(line.split()[1])
                elif head in ("Shared_Clean:", "Shared_Dirty:"):
                    shared += int(line.split()[1])
            for a, b in entries:
                try:
                    pagemap.seek(a // 4096 * 8)
                    data = pagemap.read((b - a) // 4096 * 8)
                except OSError:
                    continue
                for e in memoryview(data).cast("Q"):
                    # present, not exclusively mapped (those are in Private_* already)
                    if e >> 63 and not (e >> 56) & 1:
                        pfn = e & ((1 << 55) - 1)
                        if pfn == 0:
                            return None
                        frames.add(pfn)
    return private_kib + 4 * len(frames)


def proc_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def memory(root_pid, tag, exclude):
    pids, extra = browser_pids(root_pid, tag, exclude)
    parts = {}
    for p in pids:
        name = "UI" if p == root_pid else proc_name(p)
        n, kib = parts.get(name, (0, 0))
        parts[name] = (n + 1, kib + pss_kib(p))
    total = sum(kib for _, kib in parts.values()) / 1024.0
    distinct = distinct_kib(pids)
    parts = {f"{k} x{n}": kib / 1024.0 for k, (n, kib) in parts.items()}
    return total, distinct / 1024.0 if distinct is not None else None, parts, len(extra)


class PhaseWatch:
    """Where the time to about:blank goes, seen from outside (no engine variable, nothing
    written): when the engine's library is first opened, and when each kind of process first
    appears among the browser's descendants (bwrap, the sandboxed WebKitWebProcess,
    WebKitNetworkProcess, xdg-dbus-proxy). Polled every 2 ms on a thread of its own from launch
    until stop(). The library's opening comes from an inotify watch on its file, not from the
    UI process's /proc/PID/maps: reading that file takes the process's memory map lock, which
    every mmap of the dynamic linker then waits for."""

    ENGINE_LIB = "libwebkit2gtk-4.1.so"

    def __init__(self, pid, t0_ns):
        self.pid, self.t0_ns, self.first = pid, t0_ns, {}
        self.done = threading.Event()
        self.inotify = self._watch_library()
        # Opened before the watch was set (a browser linked with the engine opens it at once):
        # one look at the map, then only the watch.
        try:
            with open(f"/proc/{self.pid}/maps") as f:
                if self.ENGINE_LIB in f.read():
                    self._seen("engine mapped")
        except OSError:
            pass
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _watch_library(self):
        # Beside the engine's own folder, where MiniBrowser comes from.
        path = os.path.join(os.path.dirname(WEBKIT_DIR), self.ENGINE_LIB + ".0")
        if not os.path.exists(path):
            return None
        path = os.path.realpath(path)
        libc = ctypes.CDLL(None, use_errno=True)
        IN_OPEN, IN_NONBLOCK, IN_CLOEXEC = 0x20, 0o4000, 0o2000000
        fd = libc.inotify_init1(IN_NONBLOCK | IN_CLOEXEC)
        if fd < 0:
            return None
        if libc.inotify_add_watch(fd, path.encode(), IN_OPEN) < 0:
            os.close(fd)
            return None
        return fd

    def _library_opened(self):
        if self.inotify is None:
            return False
        try:
            return len(os.read(self.inotify, 4096)) > 0
        except BlockingIOError:
            return False

    def _descendants(self):
        out, todo = [], [self.pid]
        while todo:
            p = todo.pop()
            try:
                tasks = os.listdir(f"/proc/{p}/task")
            except OSError:
                continue
            for t in tasks:
                try:
                    with open(f"/proc/{p}/task/{t}/children") as f:
                        kids = [int(k) for k in f.read().split()]
                except OSError:
                    continue
                out.extend(kids)
                todo.extend(kids)
        return out

    def _seen(self, what):
        if what not in self.first:
            self.first[what] = (time.monotonic_ns() - self.t0_ns) / 1e6

    PROCESSES = ("bwrap", "web process", "network process", "dbus proxy")

    def _run(self):
        # Each mark is taken once: the walk over /proc stops when every process has been seen,
        # and the watch when the library has been opened too. On two cores the walk's reads
        # would otherwise take CPU from the browser it times, all the way to the painted page.
        while not self.done.is_set():
            if "engine mapped" not in self.first and self._library_opened():
                self._seen("engine mapped")
            missing = [p for p in self.PROCESSES if p not in self.first]
            if not missing and "engine mapped" in self.first:
                return
            for k in self._descendants() if missing else ():
                name = proc_name(k)
                if name == "bwrap":
                    self._seen("bwrap")
                elif name.startswith("WebKitWebProces"):
                    self._seen("web process")
                elif name.startswith("WebKitNetworkPr"):
                    self._seen("network process")
                elif name == "xdg-dbus-proxy":
                    self._seen("dbus proxy")
            time.sleep(0.002)

    def stop(self):
        self.done.set()
        self.thread.join()
        if self.inotify is not None:
            os.close(self.inotify)
            self.inotify = None
        return dict(self.first)


# ----------------------------------------------------------------------------- xprobe
class XProbe:
    def __init__(self, exe, env):
        self.p = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True, bufsize=1)
        self.q = queue.Queue()
        self.events = []
        threading.Thread(target=self._read, daemon=True).start()
        self.wait("ready", 5)

    def _read(self):
        for line in self.p.stdout:
            parts = line.split()
            if not parts:
                continue
            ev = {"kind": parts[0], "args": parts[1:]}
            for a in parts[1:]:
                if "=" in a:
                    k, v = a.split("=", 1)
                    ev[k] = v
            self.events.append(ev)
            self.q.put(ev)
        self.q.put({"kind": "eof"})

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait(self, kind, timeout, name=None):
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return None
            try:
                ev = self.q.get(timeout=left)
            except queue.Empty:
                return None
            if ev["kind"] == kind and (name is None or (ev["args"] and ev["args"][0] == name)):
                return ev
            if ev["kind"] == "eof":
                return None

    def close(self):
        try:
            self.send("quit")
            self.p.wait(5)
        except (BrokenPipeError, subprocess.TimeoutExpired, OSError):
            self.p.kill()
            self.p.wait()


def build_xprobe(args):
    if args.build:
        exe = os.path.join(args.build, "bin", "vitrel-xprobe")
        if os.path.exists(exe):
            return exe
    out = os.path.join(tempfile.gettempdir(), f"vitrel-xprobe-{os.getuid()}")
    src = os.path.join(HERE, "xprobe.cpp")
    if not os.path.exists(out) or os.path.getmtime(out) < os.path.getmtime(src):
        flags = subprocess.check_output(["pkg-config", "--cflags", "--libs", "x11", "xext", "xtst"], text=True).split()
        subprocess.check_call(["g++", "-std=c++20", "-O2", src, "-o", out + ".tmp"] + flags)
        os.replace(out + ".tmp", out)
    return out


# ----------------------------------------------------------------------------- one run
class Browser:
    """view(w, h): the page area; chrome: a (x, y, colour) of the window's own drawing, which
    tells when the window has been painted; focus_keys: what puts the caret in the address box
    with its text selected."""

    def __init__(self, name, argv, view, chrome, focus_keys, back, forward):
        self.name, self.argv, self.view, self.chrome, self.focus_keys = name, argv, view, chrome, focus_keys
        self.back, self.forward = back, forward  # window coordinates of the two buttons


def centre_area(view, size=16, dy=0):
    x, y, w, h = view
    return x + w // 2 - size // 2, y + h // 2 - size // 2 + dy, size, size


def run_once(browser, args, desk, server, xprobe_exe, log, navs=None):
    navs = args.navs if navs is None else navs
    tag = uuid.uuid4().hex
    env = desk.env()
    env["BENCH_RUN_TAG"] = tag
    xp = XProbe(xprobe_exe, env)
    r = {"browser": browser.name}
    try:
        # The screen's centre before the window exists, to see when the compositor draws it.
        xp.send("probe screen root 632 504 16 16 change 3")
        xp.send("launch " + " ".join(browser.argv))
        ev = xp.wait("launched", 5)
        pid = int(ev["pid"])
        phases = PhaseWatch(pid, int(ev["t0ns"]))
        m = xp.wait("map", 15)
        if m is None:
            raise RuntimeError(f"{browser.name}: no window mapped")
        r["map"] = float(m["t"])
        r["shaped"] = int(m["shaped"])
        r["rects"] = int(m["rects"])
        v = xp.wait("viewable", 10)
        r["viewable"] = float(v["t"])
        w, h = int(v["w"]), int(v["h"])
        view = browser.view(w, h)
        cx, cy, colour = browser.chrome
        xp.send(f"probe painted win {cx} {cy} 2 2 color {colour} 3")
        bx, by, bw, bh = centre_area(view)
        xp.send(f"pixel {bx} {by}")
        px = xp.wait("pixel", 2)
        r["before_blank"] = px["rgb"] if px else "?"
        xp.send(f"probe blank win {bx} {by} {bw} {bh} color ffffff 0")
        b = xp.wait("probe", 15, "blank")
        r["blank"] = float(b["t"]) if b else None
        r["phases"] = phases.stop()
        # Let the fade finish (22 ticks) and the engine settle before the first memory figure.
        time.sleep(max(0.0, 1.3 - (float(b["t"]) - r["viewable"]) / 1000.0) if b else 1.3)
        time.sleep(args.settle)
        r["mem_blank"], r["own_blank"], r["parts_blank"], r["stray"] = memory(pid, tag, [xp.p.pid])
        r["fade"] = [(float(e["t"]), int(e["v"])) for e in xp.events if e["kind"] == "opacity"]
        for name in ("screen", "painted"):
            s = [e for e in xp.events if e["kind"] == "probe" and e["args"][0] == name]
            r[name] = float(s[0]["t"]) if s else None

        def navigate(url, colour, timeout):
            for k in browser.focus_keys:
                xp.send(k if k.startswith("click") else "key " + k)
            xp.send("type " + url)
            for _ in range(len(browser.focus_keys) + 1):
                xp.wait("sent", 2)
            xp.send(f"probe page win {bx} {by} {bw} {bh} color {colour} 0")
            xp.send("key Return")
            sent = xp.wait("sent", 2)
            t_sent = float(sent["t"])
            t_sent_ns = int(ev["t0ns"]) + int(t_sent * 1e6)
            done = xp.wait("probe", timeout, "page")
            if done is None:
                xp.send("cancel page")
                # Keep what tells a lost key from a load that never finished.
                r.setdefault("nav_failures", []).append(
                    {"url": url, "requested": [p for _, p in server.since(t_sent_ns)]})
                if args.shots:
                    xp.send(f"shot {os.path.join(args.shots, browser.name + '-fail-' + str(len(r['nav_failures'])) + '.ppm')}")
                    xp.wait("shot", 5)
                return None, t_sent_ns
            return float(done["t"]) - t_sent, t_sent_ns

        t_page, t_ns = navigate(server.url("/page.html"), MAGENTA, 15)
        r["page"] = t_page
        served = server.since(t_ns)
        r["page_served"] = (max(e[0] for e in served) - t_ns) / 1e6 if served else None
        r["page_requests"] = len(served)
        time.sleep(args.settle)
        r["mem_page"], r["own_page"], r["parts_page"], _ = memory(pid, tag, [xp.p.pid])
        t_navs = time.monotonic()
        r["nav_times"] = []
        for i in range(navs):
            page, colour = ("a", CYAN) if i % 2 == 0 else ("b", YELLOW)
            t, _ = navigate(server.url(f"/{page}/{i}.html"), colour, 10)
            r["nav_times"].append(t)
        r["nav_fails"] = r["nav_times"].count(None)
        r["navs_s"] = time.monotonic() - t_navs
        time.sleep(args.settle)
        r["mem_navs"], r["own_navs"], r["parts_navs"], _ = memory(pid, tag, [xp.p.pid])
        r["history"] = back_and_forward(browser, args, xp, server, navigate, (bx, by, bw, bh), int(ev["t0ns"]))
        for kind in ("back", "forward"):
            r[kind] = median([h["ms"] for h in r["history"] if h["kind"] == kind])
        if args.shots:
            xp.send(f"shot {os.path.join(args.shots, browser.name + '-' + str(len(log)) + '.ppm')}")
            xp.wait("shot", 5)
    finally:
        r["events"] = xp.events
        xp.close()
        # A WebKit process outlives its UI process for a moment; the next run starts only when
        # every process of this one is gone, or it would share (and so shrink) the next one's PSS.
        end = time.monotonic() + 5
        while tagged(tag) and time.monotonic() < end:
            time.sleep(0.05)
        for p in tagged(tag):
            try:
                os.kill(p, signal.SIGKILL)
            except OSError:
                pass
        while tagged(tag):
            time.sleep(0.05)
    log.append(r)
    return r


def back_and_forward(browser, args, xp, server, navigate, area, t0_ns):
    """Two heavy pages typed one after the other, then back and forward by a click of the
    browser's own buttons, args.history times each. Each step is timed from the click to the
    page area showing the earlier page's colour again (the colour its load script gave it), and
    the server's log from the click until args.settle seconds after it tells whether the page
    was asked for again and whether its load script ran again (its /ran/ call)."""
    steps = []
    for url, colour in ((server.url("/heavy/1.html"), GREEN), (server.url("/heavy/2.html"), ORANGE)):
        t, _ = navigate(url, colour, 15)
        if t is None:
            return steps
    time.sleep(args.settle)
    x, y, w, h = area
    for i in range(2 * args.history):
        kind, (cx, cy), colour, page = (("back", browser.back, GREEN, 1) if i % 2 == 0 else
                                        ("forward", browser.forward, ORANGE, 2))
        xp.send(f"probe hist win {x} {y} {w} {h} color {colour} 0")
        xp.send(f"click {cx} {cy}")
        sent = xp.wait("sent", 2)
        t_click = float(sent["t"])
        t_click_ns = t0_ns + int(t_click * 1e6)
        done = xp.wait("probe", 10, "hist")
        if done is None:
            xp.send("cancel hist")
        # Whatever the page asks for comes soon after it shows; wait as long as the other figures do.
        time.sleep(args.settle)
        asked = [p for _, p in server.since(t_click_ns)]
        steps.append({"kind": kind, "ms": float(done["t"]) - t_click if done else None,
                      "requests": asked, "reran": any(p.startswith(f"/ran/{page}/") for p in asked)})
    return steps


def fade_figures(r):
    """When 245 is first reached after the window became viewable, and the tick intervals."""
    fade = r["fade"]
    after = [(t, v) for t, v in fade if t >= r["viewable"] - 1]
    t245 = next((t for t, v in after if v >= 245), None)
    ticks = []
    prev = None
    for t, v in after:
        if prev is not None and v == prev[1] + 10:
            ticks.append(t - prev[0])
        prev = (t, v)
    return {
        "t245": (t245 - r["viewable"]) if t245 is not None else None,
        "values": [v for _, v in after],
        "intervals": ticks,
    }


# ----------------------------------------------------------------------------- report
def median(xs):
    xs = [x for x in xs if x is not None]
    return statistics.median(xs) if xs else None


def fmt(x, unit):
    if x is None:
        return "-"
    return f"{x:.0f} {unit}" if unit == "ms" else f"{x:.1f} {unit}"


def report(results, args):
    names = ["vitrel", "MiniBrowser"]
    by = {n: [r for r in results if r["browser"] == n] for n in names}
    rows = [
        # label, key, unit, goal for the ratio vitrel / MiniBrowser
        ("window mapped (X map, viewable)", "viewable", "ms", 0.35),
        ("window painted (its own contents)", "painted", "ms", None),
        ("window drawn on screen (compositor)", "screen", "ms", None),
        ("about:blank painted", "blank", "ms", 0.80),
        ("test page loaded (100 %), from Return", "page", "ms", None),
        ("back: click to the earlier page shown again", "back", "ms", 1.0),
        ("forward: click to the later page shown again", "forward", "ms", 1.0),
        ("memory after about:blank (PSS, all processes)", "mem_blank", "MiB", 0.75),
        ("memory after the test page", "mem_page", "MiB", None),
        (f"memory after {args.navs} navigations", "mem_navs", "MiB", 0.70),
        ("same, each page counted once: after about:blank", "own_blank", "MiB", None),
        ("  after the test page", "own_page", "MiB", None),
        (f"  after {args.navs} navigations", "own_navs", "MiB", None),
    ]
    verdicts = []
    own = None
    print()
    print(f"Medians of {args.runs} runs each (times from launch unless said otherwise)")
    print(f"{'':48s} {'vitrel':>10s} {'MiniBrowser':>12s} {'ratio':>6s} {'goal':>7s} {'met':>4s}")
    for label, key, unit, goal in rows:
        a = median([r.get(key) for r in by["vitrel"]])
        b = median([r.get(key) for r in by["MiniBrowser"]])
        ratio = a / b if a is not None and b else None
        met = "" if goal is None or ratio is None else ("yes" if ratio <= goal else "NO")
        if met:
            verdicts.append((label, met))
        if key == "mem_blank":
            oa = median([r.get("own_blank") for r in by["vitrel"]])
            ob = median([r.get("own_blank") for r in by["MiniBrowser"]])
            own = (oa / ob) if oa and ob else None
        print(f"{label:48s} {fmt(a, unit):>10s} {fmt(b, unit):>12s} "
              f"{(f'{ratio:.2f}' if ratio is not None else '-'):>6s} {(f'<={goal}' if goal else ''):>7s} {met:>4s}")
    if own is not None:
        verdicts.append(("(each page once)", "yes" if own <= 0.75 else "NO"))
    print()
    for n in names:
        rs = by[n]
        if not rs:
            continue
        def growth(after, before):
            return median([r[after] / r[before] for r in rs if r.get(after) and r.get(before)])

        growth_blank, growth_page = growth("mem_navs", "mem_blank"), growth("mem_navs", "mem_page")
        own_blank, own_page = growth("own_navs", "own_blank"), growth("own_navs", "own_page")
        print(f"{n}: memory after {args.navs} navigations / after about:blank {growth_blank:.3f} "
              f"(each page once: {own_blank or 0:.3f}), / after the test page {growth_page:.3f} "
              f"({own_page or 0:.3f}); navigation failures {sum(r['nav_fails'] for r in rs)}; "
              f"{args.navs} navigations took {median([r['navs_s'] for r in rs]):.1f} s")
        if n == "vitrel":
            verdicts.append((f"memory after {args.navs} navigations <= 1.05 x after the test page (PSS)",
                             "yes" if growth_page <= 1.05 else "NO"))
            if own_page:
                verdicts.append(("(each page once)", "yes" if own_page <= 1.05 else "NO"))
        steps = [h for r in rs for h in r.get("history", [])]
        restored = [h for h in steps if h["ms"] is not None and not h["requests"] and not h["reran"]]
        every = [p for h in steps for p in h["requests"]]
        pages = sum(p.startswith("/heavy/") for p in every)
        calls = sum(p.startswith("/ran/") for p in every)
        asked = f"{pages} pages, {len(every) - pages - calls} images" if every else ""
        print(f"{n}: back and forward: {len(restored)} of {len(steps)} steps restored from the cache (no request, "
              f"load script not run again); load script ran again in {sum(h['reran'] for h in steps)}; "
              f"not shown within 10 s {sum(h['ms'] is None for h in steps)}; asked for again: {asked or 'nothing'}")
        if n == "vitrel":
            verdicts.append(("back and forward restore from the cache: no request, no second load script",
                             "yes" if steps and len(restored) == len(steps) else "NO"))
        for when in ("blank", "navs"):
            parts = {}
            for r in rs:
                for k, v in r["parts_" + when].items():
                    parts.setdefault(k, []).append(v)
            print(f"{n}: PSS {'after about:blank' if when == 'blank' else 'after the navigations'} "
                  f"by process (median MiB): " +
                  ", ".join(f"{k} {statistics.median(v):.1f}" for k, v in sorted(parts.items())))
        print(f"{n}: processes found outside the process tree: {sum(r['stray'] for r in rs)}; "
              f"page area before about:blank painted: {sorted(set(r['before_blank'] for r in rs))}; "
              f"requests for the test page {sorted(set(r['page_requests'] for r in rs))}; "
              f"its last subresource served {fmt(median([r['page_served'] for r in rs]), 'ms')} after Return")
    print()
    print("Where about:blank's time goes (medians, ms from launch; seen from /proc, nothing changed or written)")
    marks = [("window mapped", "viewable"), ("engine library mapped", "engine mapped"),
             ("network process started", "network process"), ("sandbox (bwrap) started", "bwrap"),
             ("D-Bus proxy started", "dbus proxy"), ("web process started in the sandbox", "web process"),
             ("about:blank painted", "blank")]
    print(f"{'':40s} " + " ".join(f"{n:>12s}" for n in names))
    for label, key in marks:
        cells = []
        for n in names:
            v = median([(r.get(key) if key in ("viewable", "blank") else r.get("phases", {}).get(key)) for r in by[n]])
            cells.append(fmt(v, "ms"))
        print(f"{label:40s} " + " ".join(f"{c:>12s}" for c in cells))
    spans = [("engine load and the view (engine mapped to network process)", "engine mapped", "network process"),
             ("web process launch under the sandbox (network to web process)", "network process", "web process"),
             ("web process to about:blank painted", "web process", "blank")]
    for label, a, b in spans:
        cells = []
        for n in names:
            def at(r, k):
                return r.get(k) if k == "blank" else r.get("phases", {}).get(k)
            cells.append(fmt(median([at(r, b) - at(r, a) for r in by[n] if at(r, a) is not None and at(r, b) is not None]), "ms"))
        print(f"{label:64s} " + " ".join(f"{c:>12s}" for c in cells))
    ours = by["vitrel"]
    if ours:
        shaped = sum(1 for r in ours if r["shaped"])
        print(f"vitrel: shaped when mapped in {shaped} of {len(ours)} runs "
              f"(rectangles {sorted(set(r['rects'] for r in ours))})")
        verdicts.append(("vitrel shaped when it maps", "yes" if shaped == len(ours) else "NO"))
        fades = [fade_figures(r) for r in ours]
        t245 = [f["t245"] for f in fades]
        iv = [x for f in fades for x in f["intervals"]]
        m245 = median(t245)
        print(f"vitrel fade: 245 reached {fmt(m245, 'ms')} after the window became viewable "
              f"(runs: {', '.join(fmt(t, 'ms') for t in t245)}; goal 1050 ms +- 5 %, 998..1103)")
        verdicts.append(("fade reaches 245 at 1050 ms +- 5 %",
                         "yes" if m245 is not None and 997.5 <= m245 <= 1102.5 else "NO"))
        if iv:
            q = statistics.quantiles(iv, n=20) if len(iv) > 1 else iv
            print(f"vitrel fade: {len(iv)} tick intervals, median {statistics.median(iv):.1f} ms, "
                  f"min {min(iv):.1f}, max {max(iv):.1f}, p5 {q[0]:.1f}, p95 {q[-1]:.1f}, "
                  f"stdev {statistics.pstdev(iv):.1f}")
        print(f"vitrel fade values, first run: {fades[0]['values']}")
    if verdicts:
        print()
        print("Goals: " + "; ".join(f"{label.strip()}: {met}" for label, met in verdicts))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(REPO, "build"), help="build directory holding bin/vitrel")
    ap.add_argument("--vitrel", help="path of the vitrel program (default BUILD/bin/vitrel)")
    ap.add_argument("--minibrowser", default=MINIBROWSER)
    ap.add_argument("--minibrowser-args", default="--private --enable-sandbox",
                    help="MiniBrowser's options; the default runs it as vitrel runs (ephemeral, sandboxed)")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--navs", type=int, default=200)
    ap.add_argument("--settle", type=float, default=2.0, help="seconds of quiet before each memory figure")
    ap.add_argument("--warmup", type=int, default=1, help="untimed runs of each browser first")
    ap.add_argument("--history", type=int, default=3, help="backs (and as many forwards) a run")
    ap.add_argument("--only", choices=["vitrel", "MiniBrowser"])
    ap.add_argument("--json", help="write every run's raw figures to this file")
    ap.add_argument("--shots", help="save a picture of each window at the end of each run into this folder")
    args = ap.parse_args()
    vitrel = args.vitrel or os.path.join(args.build, "bin", "vitrel")

    browsers = []
    if args.only != "MiniBrowser":
        if not os.access(vitrel, os.X_OK):
            sys.exit(f"no vitrel program at {vitrel} (build it, or pass --vitrel / --only MiniBrowser)")
        # The address box has the focus from the activation on and keeps it after Enter; a
        # click before each address would make double and triple clicks of quick navigations.
        browsers.append(Browser("vitrel", [vitrel], lambda w, h: VITREL_VIEW, VITREL_CHROME, ["ctrl+a"],
                                VITREL_BACK, VITREL_FORWARD))
    if args.only != "vitrel":
        browsers.append(Browser("MiniBrowser", [args.minibrowser] + args.minibrowser_args.split() + ["about:blank"],
                                lambda w, h: (0, MINI_TOOLBAR, w, h - MINI_TOOLBAR), MINI_CHROME, ["ctrl+l"],
                                MINI_BACK, MINI_FORWARD))
    for tool in ("Xvfb", "openbox", "picom", "dbus-daemon", "g++"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed")
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)

    exe = build_xprobe(args)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))
    workdir = tempfile.mkdtemp(prefix="vitrel-bench-")
    desk = Desktop(workdir)
    server = Server(make_site())
    results = []
    try:
        print(f"display {desk.display}, server 127.0.0.1:{server.port}, {args.runs} runs each, "
              f"{args.navs} navigations a run", flush=True)
        # One untimed run of each first: it fills the file cache and starts the accessibility
        # bus, as on a desktop where both have long been there.
        for b in browsers[:: -1] if args.warmup else []:
            for _ in range(args.warmup):
                run_once(b, args, desk, server, exe, [], navs=2)
        for i in range(args.runs):
            order = browsers if i % 2 == 0 else list(reversed(browsers))
            for b in order:
                r = run_once(b, args, desk, server, exe, results)
                print(f"run {i + 1} {b.name:11s} map {fmt(r['viewable'], 'ms')} blank {fmt(r['blank'], 'ms')} "
                      f"page {fmt(r['page'], 'ms')} mem {r['mem_blank']:.0f}/{r['mem_page']:.0f}/"
                      f"{r['mem_navs']:.0f} MiB", flush=True)
    finally:
        server.stop()
        desk.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    report(results, args)


if __name__ == "__main__":
    main()
