#!/usr/bin/env python3
"""CPU that an idle page costs: the program and every process below it, over a minute.

    idle_cpu.py [--seconds 60] [--runs 1] LABEL=PROGRAM [LABEL=PROGRAM ...] [-- ARGS...]

Each program is started on $DISPLAY (start Xvfb first); the page's address, served on
127.0.0.1, is typed into its address box with xdotool (so builds without a command line load
the same page), and once the page has been served and the fade is over it is left alone and
measured for --seconds:
the user + system CPU time of its whole process tree (web and network processes, the sandbox's
launchers), from /proc. Programs take turns, so machine load falls on all of them alike. Prints
the CPU seconds and the share of one core for each, and each against the first.
"""
import argparse
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time

TICK = os.sysconf("SC_CLK_TCK")
PAGE = b"<!doctype html><title>idle</title><body style='background:#eee'><p>An idle page.</p>"


class Quiet(http.server.BaseHTTPRequestHandler):
    served = 0

    def do_GET(self):
        Quiet.served += 1
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


def tree(root):
    children = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(d))
        except (OSError, IndexError):
            pass
    out, todo = [root], [root]
    while todo:
        for c in children.get(todo.pop(), []):
            out.append(c)
            todo.append(c)
    return out


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime
    except (OSError, IndexError):
        return None


def names(pids):
    out = []
    for p in pids:
        try:
            with open(f"/proc/{p}/comm") as f:
                out.append(f.read().strip())
        except OSError:
            pass
    return out


def measure(program, args, url, seconds):
    home = tempfile.mkdtemp(prefix="vitrel-idle-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home,
               XDG_DATA_HOME=home, NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory")
    proc = subprocess.Popen([program] + args, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        # The address box has the focus once the window is active, which is before the first
        # web process is up.
        deadline = time.time() + 60
        while time.time() < deadline and "WebKitWebProces" not in names(tree(proc.pid)):
            time.sleep(0.05)
        served = Quiet.served
        subprocess.run(["xdotool", "type", "--delay", "5", url], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        while time.time() < deadline and Quiet.served == served:
            time.sleep(0.05)
        if Quiet.served == served:
            raise SystemExit(f"idle_cpu.py: {program} did not load {url}")
        time.sleep(5)
        start = {p: cpu_ticks(p) for p in tree(proc.pid)}
        t0 = time.time()
        time.sleep(seconds)
        elapsed = time.time() - t0
        end = {p: cpu_ticks(p) for p in tree(proc.pid)}
        used = sum(end[p] - start[p] for p in end
                   if p in start and end[p] is not None and start[p] is not None)
        # Processes that started during the minute count whole.
        used += sum(end[p] for p in end if p not in start and end[p] is not None)
        return used / TICK, elapsed, sorted(set(names(end)))
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main():
    argv = sys.argv[1:]
    extra = []
    if "--" in argv:
        extra = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("programs", nargs="+", help="LABEL=PROGRAM")
    opts = ap.parse_args(argv)
    if "DISPLAY" not in os.environ:
        sys.exit("idle_cpu.py: needs a display (start Xvfb and set DISPLAY)")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/idle"
    programs = [p.split("=", 1) for p in opts.programs]
    results = {label: [] for label, _ in programs}
    for run in range(opts.runs):
        for label, program in programs:
            cpu, elapsed, procs = measure(program, extra, url, opts.seconds)
            results[label].append(cpu)
            print(f"run {run + 1} {label}: {cpu:.2f} CPU s in {elapsed:.1f} s "
                  f"({100 * cpu / elapsed:.2f} % of a core); processes: {' '.join(procs)}",
                  flush=True)
    first = programs[0][0]
    base = sum(results[first]) / len(results[first])
    for label, _ in programs:
        mean = sum(results[label]) / len(results[label])
        ratio = f"{mean / base:.2f}x {first}" if base > 0 else "n/a"
        print(f"{label}: mean {mean:.2f} CPU s per {opts.seconds:.0f} s, {ratio}")


if __name__ == "__main__":
    main()
