#!/usr/bin/env python3
"""The whole program as a user runs it, against minimal programs built beside it.

Usage: bench/program/whole_program.py [--build build] [--runs 3] [--starts 10] [--idle 60] [--hidden 60]
                                      [--after-surfing 30] [--surf-runs 2] [--only idle|surfing] [--markdown]

The real `orbisto` runs under Xvfb with a tray host (trayer), signed in to the service emulator; the
references, under the same X server in the same run: `orbisto-minimal-tray` (one dialog and a
QSystemTrayIcon), `orbisto-minimal-tray-curl` (the same, having made one request with libcurl, as signing
in needs) and `orbisto-minimal-browser` (a bare QWebEngineView, for the surfing figures, see surfing.py).
Measured, median of the runs:
  - whole-process memory, RSS and PSS of the program and all its children, after IDLE seconds with the
    main window (the references: their dialog) on view;
  - wall time from starting the process to its login dialog (the reference: its dialog) being mapped,
    median of STARTS starts each, taken in turns;
  - wake-ups while hidden in the tray: voluntary context switches of every thread of the process tree
    over HIDDEN seconds (a thread sleeping in poll() wakes with one);
  - the agent's PSS AFTER-SURFING seconds after an autosurfing window was opened, shown a site, and
    closed, against its own idle figure;
  - the surfing figures of surfing.py, both browser modes against the bare view.
Goals: RSS at most 1.2 x the tray program with one libcurl request, start at most 1.2 x the plain tray
program, memory after surfing at most 1.2 x the idle figure; wake-ups while hidden only from the agent's
own timers (the tray animation, 2 frames a second while counts are above zero).

The emulator listens on the program's fixed addresses, so run it alone:
    flock /tmp/orbisto-ports.lock bench/program/whole_program.py
Exit code 0 when every goal is met, 1 when one is not, 77 when the machine cannot host the run.
"""

import argparse
import ctypes
import ctypes.util
import os
import re
import select
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import orbisto_drive as d  # noqa: E402
import surfing  # noqa: E402

TITLE_MINIMAL = r"^Minimal tray$"
TRAY_FRAMES_PER_S = 2  # the tray animation's 500 ms timer
RSS_GOAL, START_GOAL, AFTER_SURFING_GOAL = 1.2, 1.2, 1.2


# -- the process tree -----------------------------------------------------------------------------------

def tree(pid):
    return [pid] + d.Session.descendants(pid)


def pss_kib(pid):
    return d.proc_field_kib(pid, "smaps_rollup", "Pss:")


def memory(pid):
    pids = tree(pid)
    return {"rss": sum(d.Session.rss_kib(p) for p in pids), "pss": sum(pss_kib(p) for p in pids),
            "processes": len(pids)}


def wakeups(pids):
    """Voluntary context switches per thread, keyed by (process, thread)."""
    counts = {}
    for pid in pids:
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for tid in tasks:
            try:
                with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                    for line in f:
                        if line.startswith("voluntary_ctxt_switches:"):
                            counts[(pid, tid)] = int(line.split()[1])
            except OSError:
                pass
    return counts


def count_wakeups(pid, seconds):
    """Wake-ups over SECONDS of the threads alive at both ends (a browser host ending meanwhile, as it does
    a while after its last window, takes its threads' counts with it)."""
    pids = tree(pid)
    before = wakeups(pids)
    time.sleep(seconds)
    after = wakeups(pids)
    return sum(after[k] - before[k] for k in after if k in before)


def renderers(pid):
    """The engine's renderer processes: forked by its zygote, they keep the zygote's command line."""
    count = 0
    for child in d.Session.descendants(pid):
        for grandchild in d.Session.descendants(child):
            try:
                with open("/proc/%d/cmdline" % grandchild, "rb") as f:
                    if b"QtWebEngineProcess" in f.read():
                        count += 1
            except OSError:
                pass
    return count


# -- when a window is mapped ----------------------------------------------------------------------------

class _XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", _XMapEvent), ("pad", ctypes.c_long * 24)]


class MapWatcher:
    """Watches the root window for top-level windows being mapped (there is no window manager)."""

    MAP_NOTIFY = 19
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

    def __init__(self, display):
        x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise d.Skip("cannot open display %s" % display)
        x.XSelectInput(self.dpy, x.XDefaultRootWindow(self.dpy), self.SUBSTRUCTURE_NOTIFY_MASK)
        x.XSync(self.dpy, 0)

    def close(self):
        self.x.XCloseDisplay(self.dpy)

    def drain(self):
        event = _XEvent()
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, ctypes.byref(event))

    def name(self, window):
        name = ctypes.c_char_p()
        if not self.x.XFetchName(self.dpy, window, ctypes.byref(name)) or not name.value:
            return ""
        text = name.value.decode("utf-8", "replace")
        self.x.XFree(name)
        return text

    def mapped_since(self):
        """The top-level windows mapped since the last drain, with the monotonic times they were seen."""
        event = _XEvent()
        seen = {}
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, ctypes.byref(event))
            if event.type == self.MAP_NOTIFY:
                seen.setdefault(event.xmap.window, time.monotonic())
        return seen

    def record(self):
        """Starts stamping map events as they arrive, on a thread of its own (the display is then its
        alone until stop_recording): `recorded` maps each window to the monotonic time it was mapped."""
        self.recorded = {}
        self._stop = threading.Event()

        def run():
            fd = self.x.XConnectionNumber(self.dpy)
            event = _XEvent()
            while not self._stop.is_set():
                select.select([fd], [], [], 0.02)
                while self.x.XPending(self.dpy):
                    self.x.XNextEvent(self.dpy, ctypes.byref(event))
                    if event.type == self.MAP_NOTIFY:
                        self.recorded.setdefault(event.xmap.window, time.monotonic())

        self._thread = threading.Thread(target=run, daemon=True)
        self._thread.start()

    def stop_recording(self):
        self._stop.set()
        self._thread.join()

    def wait_mapped(self, title, timeout):
        """The monotonic time at which a window titled `title` (a regular expression) was mapped."""
        pattern = re.compile(title)
        fd = self.x.XConnectionNumber(self.dpy)
        event = _XEvent()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(event))
                if event.type == self.MAP_NOTIFY:
                    seen = time.monotonic()
                    if pattern.search(self.name(event.xmap.window)):
                        return seen
            select.select([fd], [], [], 0.05)
        raise d.Failure("no window titled %s was mapped within %d s" % (title, timeout))


# -- one program at a time ------------------------------------------------------------------------------

def start_time(s, watcher, command, title):
    watcher.drain()
    started = time.monotonic()
    p = subprocess.Popen(command, env=s.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=s.home)
    try:
        return watcher.wait_mapped(title, 60) - started
    finally:
        d.Session._stop(p, 10)


def run_minimal(s, minimal, args, request=None):
    """The reference idle, then hidden; with `request` (the curl build), after one request to it."""
    p = subprocess.Popen([minimal] + ([request] if request else []), env=s.env(), stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, cwd=s.home)
    try:
        dialog = s.window(TITLE_MINIMAL, 30)
        time.sleep(args.idle)
        idle = memory(p.pid)
        idle["rss_by_mapping"] = rss_by_mapping(p.pid)
        s.close_window(dialog)  # into the tray, as the agent's main window goes
        s.wait_gone(TITLE_MINIMAL, 20)
        time.sleep(3)
        idle["wakeups_hidden"] = count_wakeups(p.pid, args.hidden)
        return idle
    finally:
        d.Session._stop(p, 10)


def rss_by_mapping(pid):
    """Resident KiB per mapped file (its name), anonymous memory as [anon]."""
    groups = {}
    name = "[anon]"
    try:
        with open("/proc/%d/smaps" % pid) as f:
            for line in f:
                fields = line.split()
                if fields and "-" in fields[0] and len(fields) >= 5 and not fields[0].endswith(":"):
                    name = os.path.basename(fields[5]) if len(fields) > 5 and fields[5].startswith("/") else (
                        fields[5] if len(fields) > 5 and fields[5] in ("[heap]", "[stack]") else "[anon]")
                elif line.startswith("Rss:"):
                    groups[name] = groups.get(name, 0) + int(fields[1])
    except OSError:
        pass
    return groups


def run_agent(s, args):
    p = s.start_program()
    try:
        if d.sign_in(s) != "main":
            raise d.Failure("the sign-in failed")
        main = d.MainWindow(s, s.window(d.TITLE_MAIN))
        time.sleep(args.idle)
        result = memory(p.pid)
        result["rss_by_mapping"] = rss_by_mapping(p.pid)

        main.minimize()
        s.wait_gone(d.TITLE_MAIN, 20)
        time.sleep(3)
        result["wakeups_hidden"] = count_wakeups(p.pid, args.hidden)

        # Back from the tray (a click on its icon), then a surfing window shows a site and closes.
        icon = s.tray_icon()
        x, y, w, h = s.geometry(icon)
        s.xdo("mousemove", x + w // 2, y + h // 2)
        s.xdo("click", 1)
        main = d.MainWindow(s, s.window(d.TITLE_MAIN, 20))
        main.open_child(1)
        surfing = s.window(d.TITLE_AUTOSERFING, 30)
        d.wait_for(lambda: renderers(p.pid) > 0, 60, what="the surfing window's renderer")
        time.sleep(5)
        result["surfing_pss"] = memory(p.pid)["pss"]
        s.close_window(surfing)
        s.wait_gone(d.TITLE_AUTOSERFING, 20)
        time.sleep(args.after_surfing)
        after = memory(p.pid)
        result["after_pss"] = after["pss"]
        result["after_rss"] = after["rss"]
        result["after_processes"] = after["processes"]

        main.minimize()
        s.wait_gone(d.TITLE_MAIN, 20)
        time.sleep(3)
        result["wakeups_hidden_after"] = count_wakeups(p.pid, args.hidden)
        return result
    finally:
        s.programs.remove(p)
        d.Session._stop(p, 10)


# -- the report -----------------------------------------------------------------------------------------

def median(rows, key):
    return statistics.median(r[key] for r in rows)


def report(agent, minimal, starts, args, markdown, curl=()):
    a_rss, m_rss = median(agent, "rss"), median(minimal, "rss")
    c_rss = median(curl, "rss") if curl else 0
    a_pss, m_pss = median(agent, "pss"), median(minimal, "pss")
    a_start, m_start = statistics.median(starts["agent"]), statistics.median(starts["minimal"])
    after = median(agent, "after_pss")
    timer_wakeups = TRAY_FRAMES_PER_S * args.hidden
    rows = [
        ("resident memory, RSS (MiB), against the tray program with one libcurl request", a_rss / 1024,
         c_rss / 1024, a_rss / c_rss, RSS_GOAL) if c_rss else None,
        ("resident memory, RSS (MiB), against the plain tray program", a_rss / 1024, m_rss / 1024, a_rss / m_rss,
         None),
        ("proportional set size, PSS (MiB)", a_pss / 1024, m_pss / 1024, a_pss / m_pss, None),
        ("start to login dialog mapped (ms)", a_start * 1000, m_start * 1000, a_start / m_start, START_GOAL),
        ("PSS %d s after surfing (MiB), against the idle PSS" % args.after_surfing, after / 1024, a_pss / 1024,
         after / a_pss, AFTER_SURFING_GOAL),
        ("wake-ups in %d s hidden in the tray" % args.hidden, median(agent, "wakeups_hidden"),
         median(minimal, "wakeups_hidden"), None, None),
        ("wake-ups in %d s hidden, after surfing" % args.hidden, median(agent, "wakeups_hidden_after"),
         median(minimal, "wakeups_hidden"), None, None),
    ]
    rows = [r for r in rows if r]
    met = all(ratio <= goal for _, _, _, ratio, goal in rows if goal)
    header = ("Whole program: orbisto against orbisto-minimal-tray, medians of %d runs (%d starts each); "
              "%d s idle with the window on view, %d s hidden; while hidden the agent's tray animation timer fires "
              "%d times, each firing waking its main thread and its X reader thread." % (args.runs, args.starts, args.idle, args.hidden,
                                                            timer_wakeups))
    if markdown:
        print(header + "\n")
        print("| figure | agent | reference | ratio | goal |\n|---|---|---|---|---|")
    else:
        print(header)
    for name, ours, theirs, ratio, goal in rows:
        shown = "-" if ratio is None else "%.2f" % ratio
        aim = "-" if goal is None else "<= %.1f" % goal
        if markdown:
            print("| %s | %.1f | %.1f | %s | %s |" % (name, ours, theirs, shown, aim))
        else:
            print("  %-58s %9.1f %9.1f   ratio %5s  goal %s" % (name, ours, theirs, shown, aim))
    detail = "; ".join("run %d: agent RSS %d KiB, PSS %d KiB in %d processes, %d wake-ups hidden; after surfing PSS "
                       "%d KiB in %d processes (%d KiB while surfing); reference RSS %d KiB, PSS %d KiB, %d wake-ups"
                       % (i + 1, a["rss"], a["pss"], a["processes"], a["wakeups_hidden"], a["after_pss"],
                          a["after_processes"], a["surfing_pss"], m["rss"], m["pss"], m["wakeups_hidden"])
                       for i, (a, m) in enumerate(zip(agent, minimal)))
    print(("\n" if markdown else "  ") + detail)
    if curl:
        print(("\n" if markdown else "  ") + "tray program with one libcurl request, RSS (KiB) per run: " +
              " ".join(str(c["rss"]) for c in curl))
    if curl and "rss_by_mapping" in agent[-1] and "rss_by_mapping" in curl[-1]:
        ours, theirs = agent[-1]["rss_by_mapping"], curl[-1]["rss_by_mapping"]
        more = sorted(((ours.get(k, 0) - theirs.get(k, 0), k) for k in set(ours) | set(theirs)), reverse=True)
        print(("\n" if markdown else "  ") + "where the agent's idle RSS exceeds the tray program's with one libcurl "
              "request (last run, KiB): " + ", ".join("%s +%d" % (k, v) for v, k in more[:12] if v > 0))
    print(("\nstarts (ms), agent: %s; reference: %s" if markdown else "  starts (ms), agent: %s; reference: %s")
          % (" ".join("%.0f" % (t * 1000) for t in starts["agent"]),
             " ".join("%.0f" % (t * 1000) for t in starts["minimal"])))
    return met


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--starts", type=int, default=10)
    parser.add_argument("--idle", type=int, default=60)
    parser.add_argument("--hidden", type=int, default=60)
    parser.add_argument("--after-surfing", type=int, default=30)
    parser.add_argument("--markdown", action="store_true")
    parser.add_argument("--surf-runs", type=int, default=2, help="runs of the surfing figures per browser mode")
    parser.add_argument("--hold", type=int, default=600, help="visit time while a page is held on view")
    parser.add_argument("--visit", type=int, default=8, help="visit time while autosurfing")
    parser.add_argument("--autosurf", type=int, default=240, help="longest autosurfing measured")
    parser.add_argument("--sites", type=int, default=10, help="sites on view while autosurfing")
    parser.add_argument("--cpu-seconds", type=int, default=30, help="seconds of CPU counted with one page")
    parser.add_argument("--reopen-after", type=int, default=5, help="seconds before the window is opened again")
    parser.add_argument("--after", type=int, default=30, help="seconds after the last window closed")
    parser.add_argument("--only", choices=("idle", "surfing"), help="only the idle figures, or only surfing")
    parser.add_argument("--modes", default="host,module", help="the agent's browser modes measured")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    orbisto = os.path.join(build, "src", "app", "orbisto")
    emulator = os.path.join(build, "emulator", "orbisto-emulator")
    minimal = os.path.join(build, "bench", "program", "orbisto-minimal-tray")
    minimal_curl = os.path.join(build, "bench", "program", "orbisto-minimal-tray-curl")
    browser = os.path.join(build, "bench", "program", "orbisto-minimal-browser")
    for path in (orbisto, emulator, minimal, minimal_curl, browser):
        if not os.access(path, os.X_OK):
            print("whole_program: %s is not built" % path, file=sys.stderr)
            return 1

    agent, reference, curl, starts = [], [], [], {"agent": [], "minimal": []}
    surf_agent, surf_reference = [], []
    try:
        # No window manager: the start is timed by watching the root window for the dialog being mapped.
        with d.Session(orbisto, emulator, os.path.join(build, "bench", "program", "artifacts"),
                       window_manager=False) as s:
            s.start_tray()
            # Surfing first, taken in turns with its reference: host, module, bare view.
            if args.only != "idle" and args.surf_runs:
                surfing.warm_up(s, browser)
            for _ in range(args.surf_runs if args.only != "idle" else 0):
                for mode in args.modes.split(","):
                    surf_agent.append(surfing.run_agent(s, mode, args))
                last = surf_agent[-1]
                surf_reference.append(surfing.run_reference(s, browser, last["view_size"], last["pages"], args))
            if args.only == "surfing":
                return 0 if surfing.report(surf_agent, surf_reference, args, args.markdown) else 1
            watcher = MapWatcher(s.display)
            try:
                # One start of each first: the font and icon caches are warm for both afterwards.
                start_time(s, watcher, [orbisto], d.TITLE_LOGIN)
                start_time(s, watcher, [minimal], TITLE_MINIMAL)
                for _ in range(args.starts):
                    starts["agent"].append(start_time(s, watcher, [orbisto], d.TITLE_LOGIN))
                    starts["minimal"].append(start_time(s, watcher, [minimal], TITLE_MINIMAL))
            finally:
                watcher.close()
            for _ in range(args.runs):
                reference.append(run_minimal(s, minimal, args))
                curl.append(run_minimal(s, minimal_curl, args, d.SERVICE_URL + "/"))
                agent.append(run_agent(s, args))
    except d.Skip as e:
        print("whole_program: skipped: %s" % e, file=sys.stderr)
        return 77
    met = report(agent, reference, starts, args, args.markdown, curl)
    if surf_agent:
        met = surfing.report(surf_agent, surf_reference, args, args.markdown) and met
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
