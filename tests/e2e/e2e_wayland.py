#!/usr/bin/env python3
"""The program as a native Wayland client, under weston's headless compositor, against the emulator.

It starts, signs in, opens the autosurfing window and a visit is confirmed (judged from what the
emulator received); the windows are sized to the compositor's work area; a second launch ends at once
with 0. Wayland lets no client send input to another, so the program is driven through its
accessibility tree on a private session bus (see atspi_drive.py), as assistive technology does.

Exits 77 (skipped) when the compositor cannot start or the machine cannot host the run.
"""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# Output of the headless compositor.
SCREEN = (1280, 1024)
# Chromium's GPU process has no GPU to talk to under a headless compositor; it draws in software.
WEBENGINE_FLAGS = "--disable-gpu --disable-gpu-compositing"


sys.path.insert(0, HERE)
import private_bus  # noqa: E402

private_bus.reexec_on_private_bus(__file__)

import atspi_drive as a  # noqa: E402
import orbisto_drive as d  # noqa: E402
from orbisto_drive import check, saved_sign_in, step  # noqa: E402


class WaylandSession(d.Session):
    """The emulator and an isolated home, as for the X runs, with weston in place of Xvfb."""

    ROOT_PREFIX = "orbisto-wayland-"
    weston = None

    def _required_tools(self):
        return ["weston"]

    def _start_services(self):
        self._make_home()
        self._start_weston()
        self._start_emulator()

    def __exit__(self, *exc):
        for p in self.programs:
            self._stop(p, 5)
        self._stop(self.weston, 5)
        return super().__exit__(*exc)

    def _start_weston(self):
        self.socket = "orbisto-wayland"
        self.weston_log = os.path.join(self.root, "weston.log")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        with open(self.weston_log, "wb") as log:
            self.weston = subprocess.Popen(
                ["weston", "--backend=headless-backend.so", "--socket=" + self.socket, "--idle-time=0",
                 "--width=%d" % SCREEN[0], "--height=%d" % SCREEN[1]],
                env=env, stdout=log, stderr=subprocess.STDOUT)
        path = os.path.join(self.runtime, self.socket)
        deadline = time.monotonic() + 20
        while not os.path.exists(path):
            if self.weston.poll() is not None or time.monotonic() > deadline:
                with open(self.weston_log, "rb") as f:
                    tail = f.read().decode("utf-8", "replace")[-1500:]
                raise d.Skip("weston's headless compositor did not start:\n" + tail)
            time.sleep(0.1)
        # The shell's panel and background are clients of their own; let them settle first.
        time.sleep(1)

    def env(self):
        env = self.home_env()
        env.update({
            "WAYLAND_DISPLAY": self.socket,
            "QT_QPA_PLATFORM": "wayland",
            "DBUS_SESSION_BUS_ADDRESS": os.environ.get("DBUS_SESSION_BUS_ADDRESS", ""),
            # The accessibility bridge, on as a screen reader would switch it on.
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QTWEBENGINE_CHROMIUM_FLAGS": WEBENGINE_FLAGS,
        })
        return env

    def program_log(self):
        text = super().program_log()
        try:
            with open(self.weston_log, "rb") as f:
                text += "\n== weston\n" + f.read().decode("utf-8", "replace")[-3000:]
        except OSError:
            pass
        return text


def work_area_sized(extents):
    """A window as large as the screen less the shell's panel and Qt's own frame (the compositor draws
    none): what maximized looks like on Wayland. Un-maximized it is three quarters of the screen."""
    _, _, w, h = extents
    return SCREEN[0] - 16 <= w <= SCREEN[0] and SCREEN[1] - 80 <= h <= SCREEN[1]


def run(args):
    with WaylandSession(args.orbisto, args.emulator, args.artifacts, visit_time=2) as s:
        try:
            s.write_config(saved_sign_in())
            step("start as a Wayland client")
            program = s.start_program()
            tree = a.session_tree()
            connect = tree.wait_for(60, "the login dialog's Connect button", role="push button",
                                    name="Подключиться")[0]
            check(program.poll() is None, "the program ended")
            with open("/proc/%d/maps" % program.pid) as f:
                check("libqwayland" in f.read(), "the program did not load Qt's Wayland platform plugin")

            step("sign in")
            connect.do("Press")
            d.wait_for(lambda: [r for r in s.agent_requests() if r.get("blogin") == "demo" and "cf" not in r],
                       30, what="the sign-in request")
            # Top-level windows are frames named by their titles.
            main = tree.wait_for(30, "the main window", name=lambda n: n.startswith("Orbisto - "))[0]

            step("second launch")
            second = subprocess.run([s.orbisto], env=s.env(), cwd=s.home, capture_output=True, timeout=60)
            check(second.returncode == 0, "the second copy ended with %s" % second.returncode)
            check(len(s.orbisto_pids()) == 1, "copies running: %r" % s.orbisto_pids())

            step("open Автосерфинг")
            links = tree.wait_for(30, "the summary links", role="link", name="[посмотреть]", start=main)
            check(len(links) >= 2, "summary links found: %r" % links)
            links[1].do("Press")  # the second line of the summary: sites to autosurf
            window = tree.wait_for(60, "the autosurfing window", name="Автосерфинг")[0]
            d.wait_for(lambda: s.agent_requests("autoserfing"), 30, what="a site request")

            step("a confirmed visit")
            d.wait_for(lambda: [r for r in s.agent_requests("autoserfing") if "sid" in r], 120, interval=1,
                       what="a confirmed autosurfing visit")
            sites = [t for listener, t in s.requests() if listener == "sites"]
            check(sites, "no page of an advertised site was fetched")

            step("the page read by a screen reader")
            # The browser lives in the program here: the page is in the surfing window's own tree.
            a.page_read(tree, s, start=window)

            step("window sizes")
            sizes = {"main": main.extents(1), "autosurfing": window.extents(1)}
            print("window sizes on a %dx%d output: %r" % (SCREEN + (sizes,)), flush=True)
            if args.expect_maximized:
                check(work_area_sized(sizes["autosurfing"]),
                      "the autosurfing window is %r, not maximized" % (sizes["autosurfing"],))
            check(program.poll() is None, "the program ended during the run")
        except d.Skip:
            raise
        except BaseException:
            print(s.program_log(), file=sys.stderr)
            a.print_tree_for_failure(sys.stderr)
            try:
                print("requests:\n  " + "\n  ".join("%s %s" % r for r in s.requests()), file=sys.stderr)
            except Exception:
                pass
            raise


def add_arguments(parser):
    parser.add_argument("--expect-maximized", action="store_true",
                        help="fail unless the autosurfing window fills the work area")


def main():
    return d.script_main(run, add_arguments, failures=(d.Failure, TimeoutError, LookupError))


if __name__ == "__main__":
    sys.exit(main())
