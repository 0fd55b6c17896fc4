"""Surfing figures of the whole-program benchmark: the agent's autosurfing window against a minimal
QWebEngineView program (orbisto-minimal-browser) showing the same emulator pages in the same session.

For each browser mode of the agent (the browser host, X11's default, and the module, the Wayland path,
forced with ORBISTO_BROWSER=module), one run:
  1. visits held long: the autosurfing window is opened from the main window; timed from the click to the
     window being mapped and to the page on view (the program's log line), with a cold browser;
  2. CPU seconds of the whole process tree over CPU_SECONDS with that one static page on view;
  3. the window closed and opened again a few seconds later, timed to the page on view again;
  4. visits of VISIT seconds for AUTOSURF seconds: CPU seconds of the tree, its PSS sampled every 5 s,
     and for each page the time from the confirmation leaving (the service's request log) to the next
     page on view; then one more page with every image of it held back by the emulator;
  5. the window closed, then AFTER seconds later: processes left, defunct ones among them, PSS.
The reference: started cold on the first page the agent was given (to its first page on view), CPU over
CPU_SECONDS with it, then the pages the agent visited, one per VISIT seconds (each one's time to on view,
CPU, PSS), as a member would look at them in a bare browser window.
"""

import os
import re
import statistics
import subprocess
import time

import orbisto_drive as d

CLK_TCK = os.sysconf("SC_CLK_TCK")
ON_VIEW = re.compile(r"^(\d\d\d\d-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\d\d) orbisto\.surfing: page on view")
HANDED = re.compile(r"^(\d\d\d\d-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\d\d) orbisto\.surfing: page of \d+ bytes handed")
SIZED = re.compile(r"^(\d\d\d\d-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\d\d) orbisto\.surfing\.view: page view sized")
MESSAGE_PATTERN = "%{time yyyy-MM-ddTHH:mm:ss.zzz} %{category}: %{message}"
# The surfing window's top panel; the reference window is given the size of the browser area below it.
TOP_PANEL = 83
# Images held back this long count as never arriving within a measurement.
HELD_IMAGES_S = 300
# A moment for the engine to settle after a page is on view, before its memory is read.
SETTLE_S = 2
GOAL = 1.2


def tree(pid):
    return [pid] + d.Session.descendants(pid)


def cpu_seconds(pids):
    """CPU of the processes and of their children already ended and reaped (a renderer of a page left)."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += sum(int(v) for v in fields[11:15])
        except (OSError, IndexError):
            pass
    return total / CLK_TCK


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def defunct(pids):
    out = []
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    out.append(pid)
        except (OSError, IndexError):
            pass
    return out


class ProgramLog:
    """The agent's log, read as it grows: the wall-clock times of its "page on view" lines."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.seen = []
        self.sized = []  # the page view's new sizes, in the browser host's log or the program's own
        self.handed = []  # pages handed to the browser, fetched and rewritten

    def poll(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except OSError:
            return
        end = data.rfind(b"\n") + 1
        self.offset += end
        for line in data[:end].decode("utf-8", "replace").splitlines():
            for pattern, times in ((ON_VIEW, self.seen), (SIZED, self.sized), (HANDED, self.handed)):
                m = pattern.match(line)
                if m:
                    times.append(time.mktime(time.strptime(m.group(1)[:19], "%Y-%m-%dT%H:%M:%S")) +
                                 int(m.group(1)[20:]) / 1000)

    def next_on_view(self, after_count, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.poll()
            if len(self.seen) > after_count:
                return self.seen[after_count]
            time.sleep(0.02)
        raise d.Failure("no page on view within %d s" % timeout)


def site_pages(s):
    """The site pages the emulator handed out, in order, with the times they were fetched."""
    return [(e["time"], "http://%s:%d%s" % (d.SITES[0], d.SITES[1], e["target"])) for e in s.request_log()
            if e["listener"] == "sites" and e["target"].count("/") == 2 and e["target"].endswith("/")]


def confirmations(s):
    return [e["time"] for e in s.request_log() if e.get("params", {}).get("cf") == "autoserfing" and
            e["params"].get("sid")]


def open_autosurfing(s, main):
    """Clicks the autosurfing link of the main window; the wall-clock and monotonic times of the click,
    taken as the click is sent (the pointer is moved there before)."""
    links = d.wait_for(main._links_complete, 20, what="the five summary links")  # a screen grab: not timed
    x, y = links[170][0]
    s.focus(main.wid)
    s.xdo("mousemove", "--window", main.wid, x, y)
    time.sleep(0.15)
    clicked = time.time(), time.monotonic()
    s.xdo("click", 1)
    return clicked


def first_after(times, moments):
    """For each moment, how long until the first of `times` after it."""
    out = []
    for m in moments:
        later = [t - m for t in times if t > m]
        if later:
            out.append(min(later))
    return out


def run_agent(s, mode, args):
    """One run of the agent in `mode` ("host" or "module"); a dict of figures."""
    env = s.env
    extra = {"QT_MESSAGE_PATTERN": MESSAGE_PATTERN, "QT_LOGGING_RULES": "orbisto.surfing.debug=true;orbisto.surfing.view.debug=true"}
    if mode == "module":
        extra["ORBISTO_BROWSER"] = "module"
    s.env = lambda: {**env(), **extra}
    try:
        p = s.start_program()
    finally:
        s.env = env
    log = ProgramLog(os.path.join(s.root, "orbisto-%d.err" % (len(s.programs) - 1)))
    out = {"mode": mode}
    watcher = None
    try:
        if d.sign_in(s) != "main":
            raise d.Failure("the sign-in failed")
        main = d.MainWindow(s, s.window(d.TITLE_MAIN))
        # The catalogue's unreachable site (a failure path with its 60 s wait) is not a figure of this.
        s.control("unreachable=off")
        s.control("visit-time=%d" % args.hold)
        time.sleep(3)
        # The agent's own background (tray animation, banners) before any surfing window, to set apart.
        pids = tree(p.pid)
        before = cpu_seconds(pids)
        time.sleep(args.cpu_seconds)
        out["idle_cpu_s"] = cpu_seconds(pids) - before

        # 1. A cold browser: from the click to the window mapped and to the page on view.
        from whole_program import MapWatcher  # noqa: E402 - the X side lives there
        watcher = MapWatcher(s.display)
        watcher.drain()
        log.poll()
        seen = len(log.seen)
        # Maps are stamped as they arrive; the window's title is not in Latin-1, so it is told by its id once
        # it shows, and its map looked up.
        watcher.record()
        clicked_wall, clicked = open_autosurfing(s, main)
        deadline = time.monotonic() + 60
        window = None
        while window is None and time.monotonic() < deadline:
            found = s.windows(d.TITLE_AUTOSERFING)
            window = found[0] if found else None
            if window is None:
                time.sleep(0.05)
        watcher.stop_recording()
        mapped = watcher.recorded
        if window is None or window not in mapped:
            raise d.Failure("the autosurfing window was not seen mapped")
        out["window_mapped_s"] = mapped[window] - clicked
        out["first_on_view_s"] = log.next_on_view(seen, 90) - clicked_wall
        out["resizes_first_show"] = len([t for t in log.sized if clicked_wall <= t <= log.seen[seen]])
        out["first_page"] = site_pages(s)[-1][1]
        _, _, width, height = s.geometry(window)
        out["view_size"] = "%dx%d" % (width, height - TOP_PANEL)

        # 2. One static page on view.
        time.sleep(5)
        pids = tree(p.pid)
        before = cpu_seconds(pids)
        time.sleep(args.cpu_seconds)
        out["static_cpu_s"] = cpu_seconds(pids) - before

        # 3. Closed and opened again within seconds.
        s.close_window(window)
        s.wait_gone(d.TITLE_AUTOSERFING, 20)
        s.control("visit-time=%d" % args.visit)
        time.sleep(args.reopen_after)
        log.poll()
        seen = len(log.seen)
        clicked_wall, _ = open_autosurfing(s, main)
        out["reopened_on_view_s"] = log.next_on_view(seen, 90) - clicked_wall
        window = s.window(d.TITLE_AUTOSERFING, 30)

        # 3b. The same with every image of the page held back by its server (a dead counter host).
        s.close_window(window)
        s.wait_gone(d.TITLE_AUTOSERFING, 20)
        s.control("image-delay=%d" % HELD_IMAGES_S)
        time.sleep(args.reopen_after)
        log.poll()
        seen = len(log.seen)
        clicked_wall, _ = open_autosurfing(s, main)
        out["held_images_on_view_s"] = log.next_on_view(seen, 90) - clicked_wall
        s.control("image-delay=0")
        window = s.window(d.TITLE_AUTOSERFING, 30)

        # 4. Autosurfing.
        first_confirmation = len(confirmations(s))
        seen = len(log.seen)
        pids = tree(p.pid)
        before = cpu_seconds(pids)
        started = time.monotonic()
        samples = []
        # Until the tenth site is on view (or the time is up), its PSS taken a moment after.
        while time.monotonic() - started < args.autosurf:
            time.sleep(1)
            log.poll()
            if len(log.seen) - seen >= args.sites:
                time.sleep(SETTLE_S)
                samples.append(pss_kib(tree(p.pid)))
                out["pss_after_sites_kib"] = samples[-1]
                break
            if int(time.monotonic() - started) % 5 == 0:
                samples.append(pss_kib(tree(p.pid)))
        out["autosurf_cpu_s_per_min"] = (cpu_seconds(tree(p.pid)) - before) * 60 / (time.monotonic() - started)
        out["autosurf_pss_max_kib"] = max(samples)
        out["autosurf_pss_end_kib"] = samples[-1]
        log.poll()
        views = log.seen[seen:]
        sent = [c for c in confirmations(s)[first_confirmation:] if c < views[-1]] if views else []
        fetched = [t for t in log.handed if views and t > sent[0] and t < views[-1]] if sent else []
        out["next_page_s"] = first_after(views, sent)
        out["fetched_to_view_s"] = first_after(views, fetched)
        out["sites_on_view"] = len(views)
        out["pages"] = [url for _, url in site_pages(s)]

        # 4b. The next page in the open window with every image of it held back: from its bytes in hand
        # to on view, as the next pages above.
        s.control("image-delay=%d" % HELD_IMAGES_S)
        held_from = time.time()
        log.poll()
        seen = len(log.seen)
        on_view = log.next_on_view(seen, 90)
        s.control("image-delay=0")
        handed = [t for t in log.handed if held_from <= t < on_view]
        if handed:
            out["held_next_s"] = on_view - handed[-1]

        # 5. Closed: what is left a while later.
        s.close_window(window)
        s.wait_gone(d.TITLE_AUTOSERFING, 20)
        time.sleep(args.after)
        pids = tree(p.pid)
        out["after_processes"] = len(pids)
        out["after_defunct"] = len(defunct(pids))
        out["after_pss_kib"] = pss_kib(pids)
        return out
    finally:
        if watcher:
            watcher.close()
        s.programs.remove(p)
        d.Session._stop(p, 10)
        # The agent's log beside the other artifacts, for a figure that needs explaining.
        try:
            with open(log.path, "rb") as src, open(os.path.join(s.artifacts, "surfing-%s-%d.log" % (
                    mode, int(time.time()))), "wb") as dst:
                dst.write(src.read())
        except OSError:
            pass


def warm_up(s, browser):
    """One start of the bare view before anything is timed, so the browser engine's files are read from
    the disk once: otherwise the first browser measured (the agent's, in the first mode) pays for it alone."""
    r = subprocess.Popen([browser, "800x600", "http://%s:%d/" % (d.SITES[0], d.SITES[1])], env=s.env(),
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=s.home)
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            line = r.stdout.readline()
            if not line or line.startswith(b"on-view"):
                break
    finally:
        r.stdin.close()
        d.Session._stop(r, 10)


def run_reference(s, browser, size, pages, args):
    """The bare view of `size` over the agent's pages: `pages[0]` cold, `pages[2]` with its images held back,
    `pages[1]`, then the autosurfed ones one per VISIT seconds."""
    out = {}
    started_wall = time.time()
    r = subprocess.Popen([browser, size, pages[0]], env=s.env(), stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=s.home)
    try:
        def on_view():
            while True:
                line = r.stdout.readline()
                if not line:
                    raise d.Failure("the reference browser ended")
                if line.startswith(b"on-view"):
                    return time.time()

        out["first_on_view_s"] = on_view() - started_wall
        time.sleep(5)
        pids = tree(r.pid)
        before = cpu_seconds(pids)
        time.sleep(args.cpu_seconds)
        out["static_cpu_s"] = cpu_seconds(pids) - before

        def show(url):
            asked = time.time()
            r.stdin.write((url + "\n").encode())
            r.stdin.flush()
            return on_view() - asked

        # The agent's held-images page with its images held back, then its reopened page as served: pages
        # not shown before, so nothing comes from the cache.
        s.control("image-delay=%d" % HELD_IMAGES_S)
        out["held_images_on_view_s"] = out["held_next_s"] = show(pages[2])
        s.control("image-delay=0")
        out["images_on_view_s"] = show(pages[1])

        before = cpu_seconds(tree(r.pid))
        started = time.monotonic()
        samples, next_page = [], []
        # Each page as the agent visits one: asked for, on view, looked at for the visit's time.
        urls = ((pages[3:] or pages) * 3)[:args.sites]
        for n, url in enumerate(urls):
            asked = time.time()
            next_page.append(show(url))
            if n == len(urls) - 1:
                # As for the agent: a moment after the last page is on view.
                time.sleep(SETTLE_S)
                out["pss_after_sites_kib"] = pss_kib(tree(r.pid))
            time.sleep(max(0.0, args.visit - (time.time() - asked)))
            samples.append(pss_kib(tree(r.pid)))
        out["autosurf_cpu_s_per_min"] = (cpu_seconds(tree(r.pid)) - before) * 60 / (time.monotonic() - started)
        out["autosurf_pss_max_kib"] = max(samples)
        out["autosurf_pss_end_kib"] = samples[-1]
        out["next_page_s"] = next_page
        return out
    finally:
        r.stdin.close()
        d.Session._stop(r, 10)


def report(agent, reference, args, markdown):
    """Prints the table of the surfing figures and the details below it."""
    for a in agent:
        a["window_cpu_s"] = a["static_cpu_s"] - a["idle_cpu_s"]
    for r in reference:
        r["window_cpu_s"] = r["static_cpu_s"]
    modes = [m for m in ("host", "module") if any(a["mode"] == m for a in agent)]

    def med(rows, key):
        values = [r[key] for r in rows if key in r]
        return statistics.median(values) if values else float("nan")

    def spread(rows, key):
        values = [r[key] for r in rows if key in r]
        return "%.2f–%.2f" % (min(values), max(values)) if values else "-"

    def flat(rows, key):
        return [v for r in rows for v in r.get(key, [])]

    figures = [
        ("first page on view, cold browser (s)", "first_on_view_s", 1.0),
        ("CPU s in %d s, one static page on view" % args.cpu_seconds, "static_cpu_s", 1.0),
        ("the same, less the agent's own before surfing (tray animation, banners)", "window_cpu_s", 1.0),
        ("CPU s per minute of autosurfing (%d s visits)" % args.visit, "autosurf_cpu_s_per_min", 1.0),
        ("PSS after %d sites on view (MiB)" % args.sites, "pss_after_sites_kib", 1 / 1024),
        ("PSS while autosurfing, highest sample (MiB)", "autosurf_pss_max_kib", 1 / 1024),
        ("page on view, its images held back (s; agent: window reopened, bare view: next page)",
         "held_images_on_view_s", 1.0),
        ("next page in the open window, its images held back (s; agent: from its bytes in hand)",
         "held_next_s", 1.0),
    ]
    header = "| figure | " + " | ".join("agent, %s" % m for m in modes) + " | bare view | ratios |"
    print(("\n" if markdown else "") + "Surfing: the agent's autosurfing window against orbisto-minimal-browser "
          "(same pages from the emulator), medians of %d runs, spreads in brackets." % args.surf_runs)
    if markdown:
        print("\n" + header + "\n|" + "---|" * (len(modes) + 3))
    for name, key, scale in figures:
        ref = med(reference, key) * scale
        cells, ratios = [], []
        for m in modes:
            rows = [a for a in agent if a["mode"] == m]
            value = med(rows, key) * scale
            cells.append("%.2f [%s]" % (value, spread([{key: r[key] * scale} for r in rows if key in r], key)))
            ratios.append("%s %.2f" % (m, value / ref) if ref else "-")
        line = [name] + cells + ["%.2f [%s]" % (ref, spread([{key: r[key] * scale} for r in reference if key in r], key)),
                                 ", ".join(ratios)]
        print(("| " + " | ".join(line) + " |") if markdown else "  " + "; ".join(line))
    extra = []
    for m in modes:
        rows = [a for a in agent if a["mode"] == m]
        nxt = flat(rows, "next_page_s")
        extra.append(
            "%s: window mapped %.2f s after the click (%s); page on view in the open window %.2f s after the "
            "confirmation left (median of %d pages, %s; the reply's message is shown for its second first), %.2f s "
            "after the fetched page was handed to the browser (%s); reopened %d s after closing, on view after %.2f s (%s); "
            "%s sites on view while autosurfing; %d s after closing: %s processes, %s defunct, PSS %.1f MiB; "
            "the page view sized %s times between the click and the first page on view"
            % (m, med(rows, "window_mapped_s"), spread(rows, "window_mapped_s"),
               statistics.median(nxt) if nxt else float("nan"), len(nxt),
               "%.2f–%.2f" % (min(nxt), max(nxt)) if nxt else "-",
               statistics.median(flat(rows, "fetched_to_view_s")) if flat(rows, "fetched_to_view_s") else float("nan"),
               "%.2f–%.2f" % (min(flat(rows, "fetched_to_view_s")), max(flat(rows, "fetched_to_view_s")))
               if flat(rows, "fetched_to_view_s") else "-", args.reopen_after, med(rows, "reopened_on_view_s"),
               spread(rows, "reopened_on_view_s"), "/".join(str(r["sites_on_view"]) for r in rows), args.after,
               "/".join(str(r["after_processes"]) for r in rows), "/".join(str(r["after_defunct"]) for r in rows),
               med(rows, "after_pss_kib") / 1024, "/".join(str(r.get("resizes_first_show", "-")) for r in rows)))
    nxt = flat(reference, "next_page_s")
    extra.append("bare view: next page on view %.2f s after it was asked for (median of %d pages, %s); a page "
                 "with its images served %.2f s (%s), held back %.2f s (%s)"
                 % (statistics.median(nxt) if nxt else float("nan"), len(nxt),
                    "%.2f–%.2f" % (min(nxt), max(nxt)) if nxt else "-",
                    med(reference, "images_on_view_s"), spread(reference, "images_on_view_s"),
                    med(reference, "held_images_on_view_s"), spread(reference, "held_images_on_view_s")))
    for e in extra:
        print(("\n- " if markdown else "  ") + e)
    return goals(agent, reference, modes, med, flat, args, markdown)


def goals(agent, reference, modes, med, flat, args, markdown):
    """The surfing goals, each with its figures; True when every one is met."""
    checks = []
    ref_next = statistics.median(flat(reference, "next_page_s")) if flat(reference, "next_page_s") else float("nan")
    for m in modes:
        rows = [a for a in agent if a["mode"] == m]
        agent_next = flat(rows, "next_page_s")
        agent_fetched = flat(rows, "fetched_to_view_s")
        next_median = statistics.median(agent_next) if agent_next else float("nan")
        fetched_median = statistics.median(agent_fetched) if agent_fetched else float("nan")
        checks += [
            ("%s: first page on view, cold, against the bare view's" % m,
             med(rows, "first_on_view_s"), med(reference, "first_on_view_s"), GOAL),
            ("%s: next page, from its bytes in hand to on view, against the bare view's next page" % m,
             fetched_median, ref_next, GOAL),
            ("%s: CPU per minute of autosurfing against the bare view's" % m,
             med(rows, "autosurf_cpu_s_per_min"), med(reference, "autosurf_cpu_s_per_min"), GOAL),
            ("%s: PSS after %d sites against the bare view's after the same pages" % (m, args.sites),
             med(rows, "pss_after_sites_kib") / 1024, med(reference, "pss_after_sites_kib") / 1024, GOAL),
            ("%s: window reopened within %d s, on view, against the open window's next page" % (m, args.reopen_after),
             med(rows, "reopened_on_view_s"), next_median, GOAL),
            ("%s: reopened with its images held back against reopened with them served" % m,
             med(rows, "held_images_on_view_s"), med(rows, "reopened_on_view_s"), GOAL),
            ("%s: next page with its images held back, from its bytes in hand, against the bare view's next page"
             % m, med(rows, "held_next_s"), ref_next, GOAL),
        ]
    met = True
    print(("\n" if markdown else "") + "Surfing goals:")
    for name, value, ref, goal in checks:
        ratio = value / ref if ref else float("nan")
        ok = ratio <= goal
        met = met and ok
        print(("- " if markdown else "  ") + "%s: %.2f against %.2f = %.2f× (goal %.1f×) %s"
              % (name, value, ref, ratio, goal, "met" if ok else "NOT MET"))
    for m in modes:
        rows = [a for a in agent if a["mode"] == m]
        defunct_left = sum(r["after_defunct"] for r in rows)
        met = met and defunct_left == 0
        print(("- " if markdown else "  ") + "%s: defunct processes left after the last window closed: %d %s"
              % (m, defunct_left, "met" if defunct_left == 0 else "NOT MET"))
    return met
