"""Drives the real orbisto executable under a private X server, against the service emulator.

Shared by the end-to-end test and the soak and fault-drill scripts. Python 3 standard library only;
the X side uses Xvfb, xdotool, xprop and ImageMagick's `import`. As users have it, the display runs a
window manager and a tray unless a session asks for a bare display: openbox with trayer (the default),
IceWM with its own taskbar and tray, or xfwm4 with xfce4-panel, whose tray takes the program's icon over
D-Bus on a session bus of the session's own.

The program takes its service address from the build, so the emulator has to listen on the compiled
default addresses (127.0.0.1:8080 for the service, 127.0.0.2:8081 for the sites). Every run gets its own
HOME and XDG folders, so the user's own settings are never touched.
"""

import ctypes
import hashlib
import html
import json
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

SERVICE = ("127.0.0.1", 8080)
SITES = ("127.0.0.2", 8081)
SERVICE_URL = "http://127.0.0.1:8080"

# Window titles, as regular expressions for `xdotool search --name`.
TITLE_LOGIN = r"^Orbisto \([0-9.]*\)$"
TITLE_MAIN = r"^Orbisto - "
TITLE_CONFIG = r"^Настройка$"
TITLE_SERFING = r"^Серфинг$"
TITLE_AUTOSERFING = r"^Автосерфинг$"
TITLE_REFERAL = r"^Рефералы$"
TITLE_REFERAL_BIRG = r"^Биржа рефералов$"
TITLE_STAT_BIRG = r"^Статистика биржи кредитов$"
TITLE_ERROR = r"^Ошибка$"

# Design client sizes of the main window; controls anchored right or bottom keep their distance.
MAIN_DESIGN = (604, 412)
# The login dialog's fixed client size: the program's windows are measured against it.
LOGIN_DESIGN = (250, 208)


# The desktops a session can run: window manager, and what holds the tray icon.
DESKTOPS = {
    "openbox": {"tools": ["openbox"], "tray_tools": ["trayer"]},
    "icewm": {"tools": ["icewm"], "tray_tools": []},
    "xfce": {"tools": ["xfwm4", "dbus-daemon"], "tray_tools": ["xfce4-panel"]},
}

# xfce4-panel's settings for the xfce desktop: one panel along the top with the window list and the
# status tray, without the plugins a test machine lacks (its first start would otherwise ask which
# layout to use).
XFCE_PANEL_XML = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="icon-size" type="uint" value="16"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
        <value type="int" value="3"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="tasklist"/>
    <property name="plugin-2" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-3" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
"""


class Skip(Exception):
    """The run cannot happen on this machine (ports taken, tool missing)."""


class Failure(Exception):
    """What the program did differs from what a user should see."""


def md5_hex(text):
    return hashlib.md5(text.encode("cp1251")).hexdigest()


def proc_field_kib(pid, name, field):
    """A field in KiB from /proc/PID/NAME (status, smaps_rollup), 0 once the process is gone."""
    try:
        with open("/proc/%d/%s" % (pid, name)) as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def saved_sign_in():
    """Settings of a user who saved login and password: the Connect button is ready at once."""
    return ("[GENERAL]\nSound=1\nProxy=0\nSavePass=1\nTimerUpdate=0\nTimerInterval=30\nShowBaloon=1\n"
            "[USER]\nLogin=demo\nPassword=%s\n[PROXY]\nProxyHost=\nProxyPort=\nProxyUser=\nProxyPassword=\n"
            % md5_hex("demo"))


def check(condition, text):
    if not condition:
        raise Failure(text)


def step(name):
    print("-- %s" % name, flush=True)


def ports_free():
    """False when some process listens on the service or sites address already.

    Connections of an earlier run that linger in TIME-WAIT do not count: the emulator binds past them.
    """
    wanted = set()
    for host, port in (SERVICE, SITES):
        packed = socket.inet_aton(host)[::-1].hex().upper()
        wanted.add("%s:%04X" % (packed, port))
        wanted.add("00000000:%04X" % port)
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            if fields[3] == "0A" and fields[1] in wanted:
                return False
    return True


def wait_for(predicate, timeout, interval=0.2, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def start_openbox(env, folder):
    """openbox on env's display, returned once it manages new windows.

    openbox announces itself on the root window before it has taken over the windows already there; a
    window mapped in between is never managed (a tray host's panel stayed unmapped in about one start
    in seven). The command it runs at start comes after that, so its mark is the sign to go on."""
    mark = os.path.join(folder, "openbox-ready-%d" % time.monotonic_ns())
    wm = subprocess.Popen(["openbox", "--sm-disable", "--startup", "touch " + shlex.quote(mark)], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: os.path.exists(mark) or wm.poll() is not None, 20, interval=0.05,
                 what="the window manager")
        if wm.poll() is not None:
            raise Skip("openbox ended at start with %s" % wm.returncode)
    except BaseException:
        if wm.poll() is None:
            wm.terminate()
            wm.wait()
        raise
    os.unlink(mark)
    return wm


def read_ppm(data):
    """(width, height, rgb bytes) of a binary P6 picture with maxval 255."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise Failure("unexpected picture format from import")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:pos + 1 + width * height * 3]


class Picture:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def columns_where(self, top, bottom, left, right, test):
        """x positions in [left, right) with at least one pixel in rows [top, bottom) passing test."""
        found = []
        for x in range(max(0, left), min(self.width, right)):
            for y in range(max(0, top), min(self.height, bottom)):
                if test(self.pixel(x, y)):
                    found.append(x)
                    break
        return found


def clusters(xs, gap):
    """Groups sorted x positions into [first, last] runs split where the distance exceeds gap."""
    groups = []
    for x in xs:
        if groups and x - groups[-1][1] <= gap:
            groups[-1][1] = x
        else:
            groups.append([x, x])
    return groups


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class Session:
    """Xvfb + emulator + isolated home for one or more runs of the program."""

    def __init__(self, orbisto, emulator, artifacts, visit_time=2, emulator_args=(), keep=False,
                 window_manager=True, tray=True, screen="1280x1024", scale=None, desktop="openbox"):
        if desktop not in DESKTOPS:
            raise ValueError("unknown desktop %r" % desktop)
        self.desktop = desktop
        self.window_manager = window_manager
        self.want_tray = tray
        self.bus = None
        self.bus_address = None
        self.screen_size = screen
        self.scale = scale
        # Device pixels per design pixel in the program's windows. Until the program shows its login
        # dialog, what the session asks for; then what the dialog's real size says (learn_scale).
        self.ui_scale = float(scale) if scale else 1.0
        self.wm = None
        self.orbisto = os.path.abspath(orbisto)
        self.emulator_path = os.path.abspath(emulator)
        self.artifacts = os.path.abspath(artifacts)
        self.visit_time = visit_time
        self.emulator_args = list(emulator_args)
        self.keep = keep
        self.root = None
        self.xvfb = None
        self.emulator = None
        self.programs = []
        self.display = None
        self.tray = None

    # -- set-up and tear-down -------------------------------------------------------------------------

    ROOT_PREFIX = "orbisto-e2e-"

    def __enter__(self):
        for tool in self._required_tools():
            if shutil.which(tool) is None:
                raise Skip("%s is not installed (scripts/install-deps)" % tool)
        if not ports_free():
            raise Skip("ports 127.0.0.1:8080 or 127.0.0.2:8081 are taken; the program only talks to those")
        os.makedirs(self.artifacts, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix=self.ROOT_PREFIX)
        try:
            self._start_services()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _required_tools(self):
        tools = ["Xvfb", "xdotool", "import", "xprop"]
        if self.window_manager:
            tools += DESKTOPS[self.desktop]["tools"]
        if self.want_tray:
            tools += DESKTOPS[self.desktop]["tray_tools"]
        return tools

    def _start_services(self):
        self._make_home()
        self._start_xvfb()
        if self.desktop == "xfce" and (self.window_manager or self.want_tray):
            self._start_session_bus()
        if self.window_manager:
            self._start_window_manager()
        if self.want_tray:
            self.start_tray()
        self._start_emulator()

    def __exit__(self, *exc):
        for p in self.programs:
            self._stop(p, 5)
        self._stop(self.tray, 5)
        self._stop(self.wm, 5)
        self._stop(self.emulator, 5)
        self._stop(self.bus, 5)
        self._stop(self.xvfb, 5)
        if self.root and not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)
        return False

    @staticmethod
    def _stop(p, grace):
        if p is None or p.poll() is not None:
            return
        p.terminate()
        try:
            p.wait(grace)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()

    def _make_home(self):
        self.home = os.path.join(self.root, "home")
        self.config_home = os.path.join(self.home, ".config")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.cache_home = os.path.join(self.home, ".cache")
        self.runtime = os.path.join(self.root, "runtime")
        for d in (self.config_home, self.data_home, self.cache_home, self.runtime):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.config_dir = os.path.join(self.config_home, "orbisto")
        self.config_file = os.path.join(self.config_dir, "config.ini")

    def write_config(self, text):
        os.makedirs(self.config_dir, exist_ok=True)
        with open(self.config_file, "w", encoding="cp1251", newline="\r\n") as f:
            f.write(text)

    def read_config(self):
        try:
            with open(self.config_file, "rb") as f:
                return f.read().decode("cp1251", errors="replace")  # a damaged file may hold any byte
        except FileNotFoundError:
            return None

    def _start_xvfb(self):
        r, w = os.pipe()
        try:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen_size + "x24", "-nolisten", "tcp"],
                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(w)
            w = -1
            number = b""
            deadline = time.monotonic() + 20
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline:
                    raise Skip("Xvfb did not start")
                chunk = os.read(r, 16)
                if not chunk:
                    raise Skip("Xvfb did not start")
                number += chunk
            self.display = ":" + number.decode().strip()
        finally:
            os.close(r)
            if w >= 0:
                os.close(w)

    def _start_emulator(self):
        self.emulator_log = open(os.path.join(self.root, "emulator.err"), "wb")
        args = [self.emulator_path, "--service", "%s:%d" % SERVICE, "--sites", "%s:%d" % SITES,
                "--visit-time", str(self.visit_time), "--seed", "7", "--exit-with-parent"] + self.emulator_args
        deadline = time.monotonic() + 90
        while True:
            self.emulator = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.emulator_log)
            lines = [self.emulator.stdout.readline(), self.emulator.stdout.readline()]
            if all(l.startswith((b"service", b"sites")) for l in lines):
                return
            self.emulator.wait()
            # Another test may hold the port for a moment; a listener that stays means a foreign server.
            if not ports_free() or time.monotonic() > deadline:
                raise Skip("the emulator could not listen on 127.0.0.1:8080 and 127.0.0.2:8081")
            time.sleep(2)

    def _start_session_bus(self):
        """A session bus of the session's own: xfce4-panel and its settings daemon need one, and its tray
        takes the program's icon over it. Services the bus starts on demand (xfconfd) end with it."""
        path = os.path.join(self.root, "bus")
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                                     "--address=unix:path=" + path], env=self.env(), stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL)
        line = self.bus.stdout.readline().decode().strip()
        if not line:
            raise Skip("dbus-daemon did not start a session bus")
        self.bus_address = line

    def _start_window_manager(self):
        """The desktop's window manager with its stock settings, as a user's session would run it."""
        if self.desktop == "openbox":
            self.wm = start_openbox(self.env(), self.root)
            return
        log = open(os.path.join(self.root, "wm.err"), "ab")
        if self.desktop == "icewm":
            # IceWM's taskbar, with its tray, is part of the window manager.
            command = ["icewm"]
        else:
            command = ["xfwm4", "--compositor=off", "--sm-client-disable"]
        self.wm = subprocess.Popen(command, env=self.env(), stdout=log, stderr=log)
        log.close()
        # Ready once it names itself on the root window (_NET_SUPPORTING_WM_CHECK), which both do after
        # taking the screen; a moment more lets them manage the windows already there.
        wait_for(lambda: "window id" in self.xprop_root("_NET_SUPPORTING_WM_CHECK") or self.wm.poll() is not None,
                 20, what="the window manager")
        if self.wm.poll() is not None:
            raise Skip("%s ended at start with %s" % (command[0], self.wm.returncode))
        time.sleep(1)

    def start_tray(self):
        """A tray host along the top edge, right aligned, so the program's tray icon and menu can be used.

        Under a window manager it is a dock that reserves its strip, so the free screen area is smaller
        than the screen, as on a desktop with a panel."""
        if self.tray is not None and self.tray.poll() is None:
            return
        if self.desktop == "icewm":
            # The taskbar's tray comes with the window manager.
            wait_for(self._tray_selection_owned, 20, what="IceWM's tray")
            return
        if self.desktop == "xfce":
            self._start_xfce_panel()
            return
        if shutil.which("trayer") is None:
            raise Skip("trayer is not installed (scripts/install-deps)")
        dock = "true" if self.window_manager else "false"
        log_path = os.path.join(self.root, "trayer.err")
        with open(log_path, "ab") as log:
            self.tray = subprocess.Popen(
                ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                 "--SetDockType", dock, "--SetPartialStrut", dock, "--transparent", "false"],
                env=self.env(), stdout=subprocess.DEVNULL, stderr=log)
        try:
            wait_for(lambda: self.windows("^panel$") or self.tray.poll() is not None, 20, what="the tray host")
        except Failure:
            raise Failure("timed out after 20 s waiting for the tray host; its output: %r; windows: %r"
                          % (open(log_path, "rb").read()[-2000:], self.visible_titles())) from None
        if self.tray.poll() is not None:
            raise Failure("the tray host ended with %s: %r" % (self.tray.returncode,
                                                                open(log_path, "rb").read()[-2000:]))
        # The panel shows before the host has claimed the tray selection; an icon created in between
        # would find no tray.
        time.sleep(2)

    def _tray_selection_owned(self):
        """Whether a tray (XEmbed) owns the screen's system tray selection."""
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XGetSelectionOwner.restype = ctypes.c_ulong
        x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        dpy = x11.XOpenDisplay(self.display.encode())
        if not dpy:
            return False
        try:
            return x11.XGetSelectionOwner(dpy, x11.XInternAtom(dpy, b"_NET_SYSTEM_TRAY_S0", 0)) != 0
        finally:
            x11.XCloseDisplay(dpy)

    def _sni_host_registered(self):
        """Whether a StatusNotifier host (a panel's tray) is registered on the session bus."""
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                            "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                            "string:org.kde.StatusNotifierWatcher", "string:IsStatusNotifierHostRegistered"],
                           env=self.env(), capture_output=True, text=True, timeout=30)
        return r.returncode == 0 and "boolean true" in r.stdout

    def sni_items(self):
        """The StatusNotifier items registered with the panel's tray."""
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                            "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                            "string:org.kde.StatusNotifierWatcher", "string:RegisteredStatusNotifierItems"],
                           env=self.env(), capture_output=True, text=True, timeout=30)
        return re.findall(r'string "([^"]+)"', r.stdout) if r.returncode == 0 else []

    def _start_xfce_panel(self):
        """xfce4-panel along the top with its status tray, from settings of the session's own."""
        if self.bus_address is None:
            raise Failure("the xfce desktop needs the session's bus")
        folder = os.path.join(self.config_home, "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "xfce4-panel.xml"), "w") as f:
            f.write(XFCE_PANEL_XML)
        log_path = os.path.join(self.root, "panel.err")
        with open(log_path, "ab") as log:
            self.tray = subprocess.Popen(["xfce4-panel", "--sm-client-disable"], env=self.env(),
                                         stdout=log, stderr=log)
        try:
            wait_for(lambda: (self._sni_host_registered() and self._tray_selection_owned()) or
                     self.tray.poll() is not None, 30, interval=0.5, what="xfce4-panel's tray")
        except Failure:
            raise Failure("timed out waiting for xfce4-panel's tray; its output: %r"
                          % open(log_path, "rb").read()[-2000:]) from None
        if self.tray.poll() is not None:
            raise Failure("xfce4-panel ended with %s: %r" % (self.tray.returncode, open(log_path, "rb").read()[-2000:]))

    def stop_tray(self):
        """The tray host goes away, as when a panel crashes or the user removes it."""
        self._stop(self.tray, 5)
        self.tray = None

    def xprop_root(self, *names):
        r = subprocess.run(["xprop", "-root"] + list(names), env=self.env(), capture_output=True, text=True,
                           timeout=30)
        return r.stdout

    def xprop(self, wid, *names):
        r = subprocess.run(["xprop", "-id", str(wid)] + list(names), env=self.env(), capture_output=True,
                           text=True, timeout=30)
        return r.stdout

    def net_wm_state(self, wid):
        """The window manager's _NET_WM_STATE atoms of a window, without the prefix."""
        out = self.xprop(wid, "_NET_WM_STATE")
        return set(a.strip().replace("_NET_WM_STATE_", "") for a in out.split("=", 1)[-1].split(",")
                   if "_NET_WM_STATE_" in a)

    def allowed_actions(self, wid):
        out = self.xprop(wid, "_NET_WM_ALLOWED_ACTIONS")
        return set(a.strip().replace("_NET_WM_ACTION_", "") for a in out.split("=", 1)[-1].split(",")
                   if "_NET_WM_ACTION_" in a)

    def absolute_geometry(self, wid):
        """(x, y, width, height) of a window's client area on the screen, as the X server has it (xdotool
        counts the title bar of a reparented window twice)."""
        r = subprocess.run(["xwininfo", "-id", str(wid)], env=self.env(), capture_output=True, text=True,
                           timeout=30)
        values = {}
        for line in r.stdout.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        try:
            return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                    int(values["Width"]), int(values["Height"]))
        except (KeyError, ValueError):
            raise Failure("xwininfo could not read window %s" % wid)

    def frame_geometry(self, wid):
        """(x, y, width, height) of a window with the frame the window manager draws around it."""
        x, y, w, h = self.absolute_geometry(wid)
        out = self.xprop(wid, "_NET_FRAME_EXTENTS")
        if "=" in out:
            left, right, top, bottom = (int(v) for v in out.split("=", 1)[1].split(","))
            return x - left, y - top, w + left + right, h + top + bottom
        return x, y, w, h

    def work_area(self):
        """The free area of the screen the window manager gives to windows (the tray strip excluded)."""
        out = self.xprop_root("_NET_WORKAREA")
        if "=" in out:
            x, y, w, h = (int(v) for v in out.split("=", 1)[1].split(",")[:4])
            return x, y, w, h
        width, height = (int(v) for v in self.screen_size.split("x"))
        return 0, 0, width, height

    def min_size_hint(self, wid):
        """The smallest client size the window asks the window manager for (WM_NORMAL_HINTS), or None."""
        m = re.search(r"minimum size: (\d+) by (\d+)", self.xprop(wid, "WM_NORMAL_HINTS"))
        return (int(m.group(1)), int(m.group(2))) if m else None

    def set_maximized(self, wid, on):
        """Asks the window manager to maximize or restore a window, as its title-bar button would."""
        self.client_message(wid, "_NET_WM_STATE", [1 if on else 0, "_NET_WM_STATE_MAXIMIZED_VERT",
                                                   "_NET_WM_STATE_MAXIMIZED_HORZ", 1], to_root=True)

    def tray_icon(self, timeout=30):
        """The program's icon embedded in the tray host: a small window named after the program, in a
        panel along the top or the bottom edge."""
        height = int(self.screen_size.split("x")[1])

        def find():
            # `search --name` misses the embedded icon window; every window is looked at instead.
            for wid in self.windows("", only_visible=False):
                try:
                    x, y, w, h = self.geometry(wid)
                    if 12 <= w <= 48 and 12 <= h <= 48 and (y < 40 or y + h > height - 40) and \
                            self.title(wid).lower() == "orbisto":
                        return wid
                except Failure:
                    continue  # gone meanwhile
            return None
        return wait_for(find, timeout, what="the tray icon")

    def uses_dbus_tray(self):
        """The desktop's tray takes the icon over D-Bus (StatusNotifierItem): the panel draws it."""
        return self.desktop == "xfce"

    def tray_point(self, timeout=30):
        """Where on the screen the program's tray icon is, (x, y) of its centre."""
        if not self.uses_dbus_tray():
            x, y, w, h = self.geometry(self.tray_icon(timeout))
            return x + w // 2, y + h // 2
        wait_for(self.sni_items, timeout, what="the program's item in the panel's tray")
        return wait_for(self._panel_icon_point, timeout, what="the tray icon drawn in the panel")

    def _panel_icon_point(self):
        """The icon the panel draws for the program: the rightmost picture on the panel, where its tray
        is, and the only icon in that tray."""
        for wid in self.windows("^xfce4-panel$"):
            x, y, w, h = self.geometry(wid)
            if w < 200 or h > 64:
                continue
            pic = self.grab(wid)
            background = pic.pixel(pic.width // 2, pic.height // 2)  # the expanding separator

            def drawn(p):
                return sum(abs(a - b) for a, b in zip(p, background)) > 60

            xs = pic.columns_where(2, pic.height - 2, pic.width * 3 // 4, pic.width, drawn)
            # A line along the panel's end is no icon.
            for a, b in reversed(clusters(xs, 3)):
                if 8 <= b - a + 1 <= 40:
                    return x + (a + b) // 2, y + pic.height // 2
        return None

    # Tray menu entries from the top; the keyboard skips the separators.
    TRAY_SHOW, TRAY_SERFING, TRAY_AUTOSERFING, TRAY_INFO, TRAY_REFERAL, TRAY_STATISTICS, TRAY_ACCOUNT, TRAY_MORE, \
        TRAY_UPDATE, TRAY_RECONNECT, TRAY_AUTORUN, TRAY_ABOUT, TRAY_EXIT = range(1, 14)

    def tray_click(self):
        """One left click on the tray icon."""
        x, y = self.tray_point()
        self.xdo("mousemove", x, y)
        time.sleep(0.1)
        self.xdo("click", 1)

    def popup_menu(self, timeout=10):
        """The program's open popup menu (a tall window named after the program)."""
        def menu_window():
            for wid in self.windows(""):
                try:
                    if self.geometry(wid)[3] > 100 and self.title(wid).lower() == "orbisto":
                        return wid
                except Failure:
                    continue
            return None
        return wait_for(menu_window, timeout, what="a popup menu")

    def open_tray_menu(self):
        """The program's own tray menu, from a right click on an icon it draws itself (XEmbed trays; a
        D-Bus tray draws the menu itself)."""
        x, y = self.tray_point()
        self.xdo("mousemove", x, y)
        self.xdo("click", 3)
        return self.popup_menu()

    def menu_command(self, menu, entry):
        """Runs one entry of an open menu from the keyboard."""
        # A menu opened upwards from a tray at the bottom opens under the pointer, which then holds one
        # of its entries. The pointer is put on the first entry instead, so the count starts there.
        x, y, w, h = self.geometry(menu)
        time.sleep(0.3)  # a menu takes no pointer until it has grabbed it
        for dy in (4, 0):  # a move within the entry, so the menu sees the pointer move onto it
            self.xdo("mousemove", x + w // 2, y + self.px(12) + dy)
            time.sleep(0.15)
        self.xdo("windowfocus", "--sync", menu, check=False)
        time.sleep(0.2)
        # Exit is the last entry whatever comes before it: up from the first wraps round to it.
        for key in ["Up"] if entry == self.TRAY_EXIT else ["Down"] * (entry - 1):
            self.xdo("key", key)
            time.sleep(0.1)
        self.xdo("key", "Return")
        time.sleep(0.5)

    def tray_command(self, entry):
        """Opens the tray menu with a right click on the icon and runs one entry from the keyboard."""
        self.menu_command(self.open_tray_menu(), entry)

    def stop_emulator(self):
        self._stop(self.emulator, 5)

    def restart_emulator(self):
        self._stop(self.emulator, 5)
        self._start_emulator()

    def home_env(self):
        """The environment of the program in the isolated home, whatever its display."""
        return {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CACHE_HOME": self.cache_home,
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
            # Chromium's sandbox cannot start as root or inside most containers.
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
        }

    def env(self):
        env = self.home_env()
        env.update({
            "DISPLAY": self.display,
            "QT_QPA_PLATFORM": "xcb",
            **({"QT_SCALE_FACTOR": str(self.scale)} if self.scale else {}),
            **({"DBUS_SESSION_BUS_ADDRESS": self.bus_address} if self.bus_address else {}),
        })
        return env

    # -- the program ----------------------------------------------------------------------------------

    def start_program(self):
        log = open(os.path.join(self.root, "orbisto-%d.err" % len(self.programs)), "wb")
        p = subprocess.Popen([self.orbisto], env=self.env(), stdout=log, stderr=subprocess.STDOUT,
                             cwd=self.home)
        self.programs.append(p)
        return p

    def orbisto_pids(self):
        """Process ids of running copies of the program (any copy, also one started by a reconnect)."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                exe = os.readlink("/proc/%s/exe" % entry)
                with open("/proc/%s/environ" % entry, "rb") as f:
                    environ = f.read()
            except OSError:
                continue
            if exe == self.orbisto and (b"XDG_RUNTIME_DIR=" + self.runtime.encode()) in environ:
                pids.append(int(entry))
        return sorted(pids)

    def program_log(self):
        out = []
        for name in sorted(os.listdir(self.root)):
            if name.startswith("orbisto-") and name.endswith(".err"):
                with open(os.path.join(self.root, name), "rb") as f:
                    out.append("== %s\n%s" % (name, f.read().decode("utf-8", "replace")[-4000:]))
        return "\n".join(out)

    # -- X ---------------------------------------------------------------------------------------------

    def xdo(self, *args, check=True):
        r = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env(), capture_output=True,
                           text=True, timeout=30)
        if check and r.returncode != 0:
            raise Failure("xdotool %s failed: %s" % (" ".join(map(str, args)), r.stderr.strip()))
        return r.stdout

    def windows(self, title, only_visible=True):
        out = self.xdo("search", *(["--onlyvisible"] if only_visible else []), "--name", title, check=False)
        return [int(w) for w in out.split()]

    def visible_titles(self):
        return [self.title(w) for w in self.windows(".")]

    def window(self, title, timeout=30):
        ids = wait_for(lambda: self.windows(title), timeout, what="a window titled %s" % title)
        return ids[-1]

    def settled_window(self, title, ready, timeout=30, what=None):
        """The window titled `title` once `ready(wid)` holds and the window stays the same X window for a
        second. Qt may replace a window's native window early on (the browser's widget needs another
        kind of surface), so the first window found can vanish under the caller."""
        what = what or "the window %s" % title
        deadline = time.monotonic() + timeout
        while True:
            wid = wait_for(lambda: next((w for w in reversed(self.windows(title)) if ready(w)), None),
                           max(0.0, deadline - time.monotonic()), what=what)
            time.sleep(1)
            if wid in self.windows(title) and ready(wid):
                return wid
            if time.monotonic() > deadline:
                raise Failure("timed out after %.0f s waiting for %s to settle" % (timeout, what))

    def wait_gone(self, title, timeout=30):
        wait_for(lambda: not self.windows(title), timeout, what="the window %s to close" % title)

    def title(self, wid):
        return self.xdo("getwindowname", wid).rstrip("\n")

    def geometry(self, wid):
        out = self.xdo("getwindowgeometry", "--shell", wid)
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def focus(self, wid):
        if self.wm is not None:
            # Through the window manager, as a click on the window would.
            self.xdo("windowactivate", "--sync", wid, check=False)
        else:
            # There is no window manager: input focus is given directly.
            self.xdo("windowraise", wid, check=False)
            self.xdo("windowfocus", "--sync", wid, check=False)
        time.sleep(0.2)

    # -- design and device pixels ---------------------------------------------------------------------

    def px(self, v):
        """A length or position in design pixels, in the device pixels the X server works in."""
        return int(round(v * self.ui_scale))

    def design(self, v):
        """A length in device pixels, in design pixels."""
        return v / self.ui_scale

    def device_size(self, size):
        return tuple(self.px(v) for v in size)

    def learn_scale(self, wid, design_size):
        """Reads the scale factor from a fixed-size window of the program: its real client size against
        its design size. Raises Failure if the two directions disagree (the window is not one that keeps
        its design size, or is clipped)."""
        _, _, w, h = self.geometry(wid)
        sx, sy = w / design_size[0], h / design_size[1]
        # Qt rounds each length to whole device pixels: one pixel either way.
        if abs(sx - sy) * max(design_size) > 1.5:
            raise Failure("window %s is %dx%d, not a scaled %dx%d" % ((wid, w, h) + tuple(design_size)))
        self.ui_scale = sx
        return sx

    def click(self, wid, x, y, button=1):
        """Clicks at design position (x, y) of the window's client area, as a person with a mouse would."""
        self.click_device(wid, self.px(x), self.px(y), button)

    def click_device(self, wid, x, y, button=1):
        """Clicks at (x, y) of the window's client area in device pixels (a place found in a grab)."""
        self.focus(wid)
        self.xdo("mousemove", "--window", wid, x, y)
        time.sleep(0.15)
        self.xdo("click", button)
        time.sleep(0.3)

    def type_text(self, wid, text):
        self.focus(wid)
        self.xdo("type", "--delay", 40, text)

    def key(self, wid, *keys):
        self.focus(wid)
        for k in keys:
            self.xdo("key", "--clearmodifiers", k)
            time.sleep(0.1)

    def close_window(self, wid):
        """Asks the window to close, as its close box would (WM_DELETE_WINDOW)."""
        self.client_message(wid, "WM_PROTOCOLS", ["WM_DELETE_WINDOW", 0])

    def client_message(self, wid, message_type, data, to_root=False):
        """Sends a 32-bit client message about `wid`; strings in `data` are atom names. Messages for the
        window manager go to the root window."""
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        dpy = x11.XOpenDisplay(self.display.encode())
        if not dpy:
            raise Failure("cannot open display %s" % self.display)
        try:
            event = _XEvent()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = wid
            event.xclient.message_type = x11.XInternAtom(dpy, message_type.encode(), 0)
            event.xclient.format = 32
            for i, value in enumerate(data):
                event.xclient.data[i] = x11.XInternAtom(dpy, value.encode(), 0) if isinstance(value, str) else value
            if to_root:
                # SubstructureRedirect | SubstructureNotify
                x11.XSendEvent(dpy, x11.XDefaultRootWindow(dpy), 0, (1 << 20) | (1 << 19), ctypes.byref(event))
            else:
                x11.XSendEvent(dpy, wid, 0, 0, ctypes.byref(event))
            x11.XFlush(dpy)
        finally:
            x11.XCloseDisplay(dpy)

    def grab(self, wid):
        r = subprocess.run(["import", "-silent", "-window", str(wid), "-depth", "8", "ppm:-"], env=self.env(),
                           capture_output=True, timeout=60)
        if r.returncode != 0:
            raise Failure("could not grab window %s: %s" % (wid, r.stderr.decode(errors="replace")))
        return Picture(*read_ppm(r.stdout))

    def screenshot(self, name):
        path = os.path.join(self.artifacts, name)
        subprocess.run(["import", "-silent", "-window", "root", path], env=self.env(), capture_output=True,
                       timeout=60)
        return path

    # -- the emulator ----------------------------------------------------------------------------------

    def http(self, path, timeout=10):
        with urllib.request.urlopen(SERVICE_URL + path, timeout=timeout) as r:
            return r.read().decode("utf-8", "replace")

    def control(self, query):
        self.http("/control?" + query)

    def fault(self, mode, times=0, cf=None):
        self.control("fault=%s%s%s" % (mode, "&times=%d" % times if times else "", "&cf=%s" % cf if cf else ""))

    def requests(self):
        """Requests the service and the sites received, oldest first, as (listener, target)."""
        entries = json.loads(self.http("/control/log?format=json"))
        return [(e["listener"], e["target"]) for e in entries]

    def request_log(self):
        """Requests both listeners received, oldest first, as dicts: listener, target, time (when it
        arrived, in seconds since the epoch like time.time()) and, for agent.php, params (its query)."""
        entries = []
        for e in json.loads(self.http("/control/log?format=json")):
            entry = {"listener": e["listener"], "target": e["target"], "time": e.get("time", 0) / 1000.0}
            if e["listener"] == "service" and e["target"].startswith("/agent.php?"):
                query = urllib.parse.parse_qs(e["target"].split("?", 1)[1], keep_blank_values=True)
                entry["params"] = {k: v[0] for k, v in query.items()}
            entries.append(entry)
        return entries

    def agent_requests(self, cf=None):
        out = []
        for listener, target in self.requests():
            if listener != "service" or not target.startswith("/agent.php?"):
                continue
            query = urllib.parse.parse_qs(target.split("?", 1)[1], keep_blank_values=True)
            params = {k: v[0] for k, v in query.items()}
            if cf is None or params.get("cf", "") == cf:
                out.append(params)
        return out

    def served_page(self, timeout=60):
        """The heading and the first paragraph of the site page the emulator sent the program last, as
        plain text (what a screen reader should read of it)."""
        def fetched():
            pages = [t for listener, t in self.requests() if listener == "sites" and (".php" in t or t.endswith("/"))]
            for target in reversed(pages):
                with urllib.request.urlopen("http://%s:%d%s" % (SITES + (target,)), timeout=10) as r:
                    page = r.read().decode(r.headers.get_content_charset() or "utf-8", "replace")
                heading = re.search(r"<h1>(.*?)</h1>", page, re.S)
                paragraph = re.search(r"<p>(.*?)</p>", page, re.S)
                if heading and paragraph:
                    return tuple(html.unescape(re.sub(r"<[^>]+>", "", m.group(1))).strip()
                                 for m in (heading, paragraph))
            return None
        return wait_for(fetched, timeout, interval=1, what="a site page sent to the program")

    def serfing_answer(self, login="demo"):
        try:
            return self.http("/control/answer?login=" + urllib.parse.quote(login)).strip()
        except urllib.error.HTTPError:
            return ""

    def account(self, login="demo", password="demo"):
        """Attributes of <info> as the service reports them now (a sign-in request, no side effects)."""
        text = self.http("/agent.php?blogin=%s&bpass=%s&rnd=1" % (login, md5_hex(password)))
        m = re.search(r"<info\s([^>]*)/?>", text)
        if not m:
            raise Failure("no account in the service's reply: %r" % text[:200])
        return dict(re.findall(r'(\w+)="([^"]*)"', m.group(1)))

    # -- memory ----------------------------------------------------------------------------------------

    @staticmethod
    def rss_kib(pid):
        """What the process holds in memory now (VmRSS), 0 once it is gone."""
        return proc_field_kib(pid, "status", "VmRSS:")

    @staticmethod
    def peak_rss_kib(pid):
        """The most the process has held in memory so far (VmHWM), 0 once it is gone."""
        return proc_field_kib(pid, "status", "VmHWM:")

    @staticmethod
    def descendants(pid):
        children = []
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:
            return children
        for tid in tasks:
            try:
                with open("/proc/%d/task/%s/children" % (pid, tid)) as f:
                    children += [int(c) for c in f.read().split()]
            except OSError:
                pass
        out = list(children)
        for c in children:
            out += Session.descendants(c)
        return out


class MainWindow:
    """Positions on the main window, from its design layout and its current size."""

    def __init__(self, session, wid):
        self.s = session
        self.wid = wid

    def anchored(self, x, y, right=False, bottom=True):
        """A design position on the window as it is sized now, in design pixels."""
        _, _, w, h = self.s.geometry(self.wid)
        dx = self.s.design(w) - MAIN_DESIGN[0] if right else 0
        dy = self.s.design(h) - MAIN_DESIGN[1] if bottom else 0
        return x + dx, y + dy

    def press_button(self, left, right_anchored):
        # Buttons are 90 x 25 at top 311, anchored to the bottom edge.
        x, y = self.anchored(left + 45, 311 + 12, right=right_anchored)
        self.s.click(self.wid, x, y)

    def update(self):
        self.press_button(108, False)

    def settings(self):
        self.press_button(411, True)

    def minimize(self):
        self.press_button(12, False)

    def links(self):
        """Centres of the blue summary links in device pixels, per row's design top, left to right:
        {150: [(x, y)], ...}."""
        self.s.focus(self.wid)  # without a window manager nothing else raises it above a child window
        pic = self.s.grab(self.wid)

        def blue(p):
            r, g, b = p
            return b > 180 and r < 90 and g < 90

        px = self.s.px
        found = {}
        for top in (150, 170, 190, 230):
            xs = pic.columns_where(px(top), px(top + 14), px(20), pic.width, blue)
            found[top] = [((a + b) // 2, px(top + 6)) for a, b in clusters(xs, px(1))]
        return found

    def open_child(self, index):
        """Clicks the summary link of child window 0..4 (surfing, autosurfing, referrals, two histories)."""
        links = wait_for(lambda: self._links_complete(), 20, what="the five summary links")
        row, position = [(150, 0), (170, 0), (190, 0), (190, 1), (230, 0)][index]
        x, y = links[row][position]
        self.s.click_device(self.wid, x, y)

    def _links_complete(self):
        links = self.links()
        if len(links[150]) >= 1 and len(links[170]) >= 1 and len(links[190]) >= 2 and len(links[230]) >= 1:
            return links
        return None


def login_dialog(s, timeout=60):
    """The login dialog, once shown; the session learns the program's scale factor from its size."""
    dialog = s.window(TITLE_LOGIN, timeout)
    # The dialog may be mapped before it has its final size; the size settles at once.
    wait_for(lambda: _scale_readable(s, dialog), 10, what="the login dialog's size")
    return dialog


def _scale_readable(s, dialog):
    try:
        s.learn_scale(dialog, LOGIN_DESIGN)
        return True
    except Failure:
        return False


def sign_in(s, login="demo", password="demo", timeout=60):
    """Fills the login dialog and presses Enter in the password field; returns "main" or "error".

    The dialog's client area is 250 x 208: the login field at 16,64 (218 x 21), the password field at
    16,104 (193 x 20). Both are emptied first, as a person would, so saved values do not get in the way.
    """
    dialog = login_dialog(s, timeout)
    s.click(dialog, 16 + 100, 64 + 10)
    s.key(dialog, "ctrl+a", "BackSpace")
    s.type_text(dialog, login)
    s.click(dialog, 16 + 90, 104 + 10)
    s.key(dialog, "ctrl+a", "BackSpace")
    s.type_text(dialog, password)
    s.key(dialog, "Return")
    return wait_for(lambda: ("main" if s.windows(TITLE_MAIN) else None) or
                    ("error" if s.windows(TITLE_ERROR) else None), timeout, what="the main window or an error box")


def settings_text(timer_update=False, timer_interval=30, login="", proxy=None):
    """A settings file as the program writes it; proxy is (host, port, user, password) or None."""
    host, port, user, password = proxy or ("", "", "", "")
    return ("[GENERAL]\nSound=1\nProxy=%d\nSavePass=0\nTimerUpdate=%d\nTimerInterval=%d\nShowBaloon=1\n"
            "[USER]\nLogin=%s\nPassword=\n[PROXY]\nProxyHost=%s\nProxyPort=%s\nProxyUser=%s\nProxyPassword=%s\n"
            % (1 if proxy else 0, 1 if timer_update else 0, timer_interval, login, host, port, user, password))


SKIP = 77  # ctest's SKIP_RETURN_CODE for these scripts


def script_main(run, add_arguments=None, failures=(Failure,)):
    """The command line every end-to-end script shares: run(args) and report PASSED, FAILED or SKIPPED.
    failures are the exceptions reported as a plain failure line rather than a traceback."""
    import argparse
    import traceback

    parser = argparse.ArgumentParser()
    parser.add_argument("--orbisto", required=True)
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--artifacts", default=".")
    if add_arguments:
        add_arguments(parser)
    args = parser.parse_args()
    try:
        run(args)
    except Skip as e:
        print("SKIPPED: %s" % e)
        return SKIP
    except failures as e:
        print("FAILED: %s" % e, file=sys.stderr)
        return 1
    except Exception:
        traceback.print_exc()
        return 1
    print("PASSED")
    return 0
