"""Runs an end-to-end script again inside a session bus of its own (dbus-run-session), for the runs that
drive the program through its accessibility tree. Imports nothing that needs python3-dbus: the Python
that runs the script may lack it, and the one it is run again with is picked for having it."""

import os
import shutil
import subprocess
import sys

SKIP = 77
PRIVATE_BUS_MARK = "ORBISTO_E2E_PRIVATE_BUS"


def has_dbus(python):
    return subprocess.run([python, "-c", "import dbus"], capture_output=True).returncode == 0


def reexec_on_private_bus(script):
    """Runs `script` again inside dbus-run-session, with a Python that has python3-dbus, and exits with
    its status; returns at once where this already is that run."""
    if os.environ.get(PRIVATE_BUS_MARK) == "1":
        return
    if shutil.which("dbus-run-session") is None:
        print("SKIPPED: dbus-run-session is not installed (package dbus-daemon): no bus to drive the program on")
        sys.exit(SKIP)
    python = next((p for p in (sys.executable, "/usr/bin/python3") if os.path.exists(p) and has_dbus(p)), None)
    if python is None:
        print("FAILED: no Python with python3-dbus (scripts/install-deps)", file=sys.stderr)
        sys.exit(1)
    env = dict(os.environ, **{PRIVATE_BUS_MARK: "1"})
    sys.exit(subprocess.call(["dbus-run-session", "--", python, os.path.abspath(script)] + sys.argv[1:], env=env))
