#!/usr/bin/env python3
"""A second launch brings the running copy back: under Xvfb with a window manager (openbox) and a tray
host, minimize the login dialog and start the program again, then sign in, hide the main window with
"Свернуть" and start it again. Each second copy ends at once with 0 and shows nothing of its own; the
minimized dialog and the hidden main window are shown again.

Exits 77 (skipped) when the machine cannot host the run.
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_user  # noqa: E402
import orbisto_drive as d  # noqa: E402



def start_window_manager(s):
    """openbox on the session's display, unless the session already runs a window manager."""
    if getattr(s, "wm", None) is not None:
        return None
    if shutil.which("openbox") is None:
        raise d.Skip("openbox is not installed (scripts/install-deps); minimizing needs a window manager")
    return d.start_openbox(s.env(), s.root)


def launch_second_copy(s, steps):
    before = s.orbisto_pids()
    second = subprocess.run([s.orbisto], env=s.env(), cwd=s.home, capture_output=True, timeout=60)
    steps.check(second.returncode == 0, "the second copy ended with %s" % second.returncode)
    steps.check(s.orbisto_pids() == before, "copies running after the second launch: %r" % s.orbisto_pids())


def second_launch_restores_minimized_login(s, steps):
    steps.begin("second launch at the login dialog")
    dialog = s.window(d.TITLE_LOGIN, 60)
    s.xdo("windowminimize", "--sync", dialog)
    d.wait_for(lambda: not s.windows(d.TITLE_LOGIN), 20, what="the login dialog to minimize")
    launch_second_copy(s, steps)
    d.wait_for(lambda: s.windows(d.TITLE_LOGIN), 20, what="the login dialog to come back")
    steps.check(len(s.windows(d.TITLE_LOGIN)) == 1, "more than one login dialog shows")


def second_launch_brings_hidden_window_back(s, steps, main):
    steps.begin("second launch")
    main.minimize()  # "Свернуть"
    d.wait_for(lambda: not s.windows(d.TITLE_MAIN), 20, what="the main window to hide")
    launch_second_copy(s, steps)
    d.wait_for(lambda: s.windows(d.TITLE_MAIN), 20, what="the main window to come back")
    steps.check(not s.windows(d.TITLE_LOGIN), "the second launch showed a login dialog")
    time.sleep(2)  # and it stays
    steps.check(s.windows(d.TITLE_MAIN), "the main window hid again after coming back")


def run(args):
    with d.Session(args.orbisto, args.emulator, args.artifacts, visit_time=2) as s:
        steps = e2e_user.Steps(s)
        wm = None
        try:
            wm = start_window_manager(s)
            s.start_tray()
            s.start_program()
            second_launch_restores_minimized_login(s, steps)
            main = steps.sign_in()
            second_launch_brings_hidden_window_back(s, steps, main)
        except d.Skip:
            raise
        except BaseException:
            shot = s.screenshot("e2e-second-launch-failure.png")
            print("screenshot: %s" % shot, file=sys.stderr)
            print("windows: %r" % s.visible_titles(), file=sys.stderr)
            print(s.program_log(), file=sys.stderr)
            raise
        finally:
            d.Session._stop(wm, 5)


def main():
    return d.script_main(run)


if __name__ == "__main__":
    sys.exit(main())
