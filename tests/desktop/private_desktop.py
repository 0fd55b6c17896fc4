#!/usr/bin/env python3
"""Runs a command on a desktop of its own: a private X server and a private D-Bus session bus.

    private_desktop.py [--window-manager] -- COMMAND [ARGS...]

The command gets DISPLAY, QT_QPA_PLATFORM=xcb, a private XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS
(through dbus-run-session) and ORBISTO_DESKTOP_PYTHON, an interpreter that can run fake_desktop.py.
With --window-manager the display runs openbox, as a user's session does.
Exits 77 (skipped) with the reason when the machine has no dbus-run-session or no Xvfb.
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
# X displays this suite may use; a taken one is passed over.
DISPLAYS = range(130, 140)


def skip(reason):
    print("SKIPPED: %s" % reason, flush=True)
    sys.exit(SKIP)


def python_with_dbus():
    for candidate in (sys.executable, "/usr/bin/python3", shutil.which("python3")):
        if candidate and os.path.exists(candidate):
            r = subprocess.run([candidate, "-c", "import dbus, dbus.mainloop.glib, gi"], capture_output=True)
            if r.returncode == 0:
                return candidate
    return None


def start_xvfb():
    for n in DISPLAYS:
        if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
            continue
        xvfb = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if xvfb.poll() is not None:
                break  # lost the race for this display
            if os.path.exists("/tmp/.X11-unix/X%d" % n):
                return xvfb, ":%d" % n
            time.sleep(0.1)
        if xvfb.poll() is None:
            xvfb.kill()
            xvfb.wait()
    skip("no free X display among :%d to :%d" % (DISPLAYS[0], DISPLAYS[-1]))


def main():
    args = sys.argv[1:]
    with_wm = args[:1] == ["--window-manager"]
    if with_wm:
        args = args[1:]
    if args[:1] == ["--"]:
        args = args[1:]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    if shutil.which("dbus-run-session") is None:
        skip("dbus-run-session is not installed (package dbus-daemon): no private session bus")
    if shutil.which("Xvfb") is None:
        skip("Xvfb is not installed (package xvfb)")
    if with_wm and shutil.which("openbox") is None:
        skip("openbox is not installed")
    python = python_with_dbus()
    if python is None:
        print("FAILED: no Python with python3-dbus and python3-gi for the test's desktop (scripts/install-deps)",
              file=sys.stderr)
        return 1

    runtime = tempfile.mkdtemp(prefix="orbisto-desktop-")
    os.chmod(runtime, 0o700)
    xvfb, display = start_xvfb()
    wm = None
    try:
        env = dict(os.environ)
        env.update({"DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "XDG_RUNTIME_DIR": runtime,
                    "ORBISTO_DESKTOP_PYTHON": python})
        env.pop("WAYLAND_DISPLAY", None)
        if with_wm:
            # openbox names itself on the root window before it takes new windows; its start-up command
            # runs after, so that command's mark is the sign it is ready.
            mark = os.path.join(runtime, "openbox-ready")
            wm = subprocess.Popen(["openbox", "--sm-disable", "--startup", "touch " + shlex.quote(mark)], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 20
            while not os.path.exists(mark) and wm.poll() is None and time.monotonic() < deadline:
                time.sleep(0.05)
        return subprocess.call(["dbus-run-session", "--"] + args, env=env)
    finally:
        if wm is not None:
            wm.terminate()
            wm.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
