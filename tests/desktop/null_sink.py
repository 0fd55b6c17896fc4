#!/usr/bin/env python3
"""Runs a command with a sound server of its own that plays into nothing: a private PulseAudio daemon
whose only output is a null sink.

    null_sink.py -- COMMAND [ARGS...]

The command gets PULSE_SERVER (the daemon's socket) and ORBISTO_SINK_MONITOR (the source that hears
what the sink plays; `parec --device` records it). Exits 77 (skipped) with the reason when no sound
server can run here (pulseaudio or parec missing, or the daemon does not start).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
SINK = "orbisto_null"


def skip(reason):
    print("SKIPPED: %s" % reason, flush=True)
    sys.exit(SKIP)


def main():
    args = sys.argv[1:]
    if args[:1] == ["--"]:
        args = args[1:]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("pulseaudio", "pactl", "parec"):
        if shutil.which(tool) is None:
            skip("%s is not installed (packages pulseaudio, pulseaudio-utils): no sound server" % tool)

    home = tempfile.mkdtemp(prefix="orbisto-sound-")
    os.chmod(home, 0o700)
    socket = os.path.join(home, "native")
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # nothing of the user's session
    log = open(os.path.join(home, "pulseaudio.log"), "wb")
    # No configuration file (-n): only the null sink and the socket, no devices, no idle exit.
    daemon = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                               "-L", "module-null-sink sink_name=%s rate=48000" % SINK,
                               "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % socket,
                               "--log-target=stderr"], env=env, stdout=log, stderr=log)
    try:
        env["PULSE_SERVER"] = "unix:" + socket
        deadline = time.monotonic() + 15
        while True:
            ready = subprocess.run(["pactl", "list", "short", "sinks"], env=env, capture_output=True, text=True)
            if ready.returncode == 0 and SINK in ready.stdout:
                break
            if daemon.poll() is not None or time.monotonic() > deadline:
                log.flush()
                with open(log.name, "rb") as f:
                    skip("the sound server did not start: %s" % f.read()[-500:].decode(errors="replace"))
            time.sleep(0.2)
        env["ORBISTO_SINK_MONITOR"] = SINK + ".monitor"
        return subprocess.call(args, env=env)
    finally:
        if daemon.poll() is None:
            daemon.terminate()
            try:
                daemon.wait(5)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait()
        log.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
