#!/usr/bin/env python3
"""The desktop side of a StatusNotifierItem tray, for tests, on the session bus it is started on.

Serves org.kde.StatusNotifierWatcher (with a host registered, so Qt picks its D-Bus tray) and
org.freedesktop.Notifications. Reports what happens as JSON lines on stdout:

  {"event": "ready"}
  {"event": "registered", "service": ..., "path": ...}       an item registered with the watcher
  {"event": "notify", "summary": ..., "body": ..., ...}       a desktop notification arrived
  {"event": "item", "title": ..., "tooltip": ..., ...}        answer to "inspect"
  {"event": "activated"} / {"event": "error", "what": ...}    answer to "activate"

Commands, one a line on stdin: "inspect" (read the last registered item's properties and its menu)
and "activate" (what a left click on the icon does in a panel). Needs python3-dbus and python3-gi.
"""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
NOTIFICATIONS = "org.freedesktop.Notifications"
MENU = "com.canonical.dbusmenu"
PROPS = "org.freedesktop.DBus.Properties"


def report(**event):
    print(json.dumps(event, ensure_ascii=False), flush=True)


def plain(value):
    """D-Bus values as JSON-friendly Python values."""
    if isinstance(value, (dbus.Array, list)):
        if getattr(value, "signature", None) == "y":
            return len(value)
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Struct, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.ByteArray):
        return len(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(value)
    if isinstance(value, (int, dbus.Int32, dbus.UInt32, dbus.Int64, dbus.Byte)):
        return int(value)
    return value


def menu_tree(node):
    """(id, properties, children) of a dbusmenu layout as nested dicts."""
    _id, props, children = node
    entry = {str(k): plain(v) for k, v in props.items()}
    entry["id"] = int(_id)
    entry["children"] = [menu_tree(c) for c in children]
    return entry


WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
<signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
<signal name="StatusNotifierHostRegistered"/>
</interface>
<interface name="org.freedesktop.DBus.Properties">
<method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
<method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
</interface></node>"""


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.items = []  # (service, path)

    @dbus.service.method("org.freedesktop.DBus.Introspectable", out_signature="s")
    def Introspect(self):
        return WATCHER_XML

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # The argument is a bus name, or an object path on the caller's connection.
        if service.startswith("/"):
            entry = (str(sender), str(service))
        else:
            entry = (str(service), "/StatusNotifierItem")
        self.items.append(entry)
        report(event="registered", service=entry[0], path=entry[1], sender=str(sender))
        self.StatusNotifierItemRegistered("%s%s" % entry)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, name):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, name):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def _props(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(["%s%s" % i for i in self.items], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self._props()[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self._props()


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.next_id = 1

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        report(event="notify", app_name=str(app_name), app_icon=str(app_icon), summary=str(summary),
               body=str(body), timeout=int(timeout))
        self.next_id += 1
        return self.next_id - 1

    @dbus.service.method(NOTIFICATIONS, in_signature="u")
    def CloseNotification(self, notification_id):
        pass

    @dbus.service.method(NOTIFICATIONS, out_signature="as")
    def GetCapabilities(self):
        return ["body", "icon-static"]

    @dbus.service.method(NOTIFICATIONS, out_signature="ssss")
    def GetServerInformation(self):
        return ("fake-desktop", "tests", "1", "1.2")


class Desktop:
    def __init__(self, bus):
        self.bus = bus
        self.watcher = Watcher(bus)
        self.notifications = Notifications(bus)

    def item(self):
        if not self.watcher.items:
            return None
        service, path = self.watcher.items[-1]
        return self.bus.get_object(service, path, introspect=False)

    def fail(self, what):
        def handler(error):
            report(event="error", what=what, message=str(error))
        return handler

    def inspect(self):
        item = self.item()
        if item is None:
            return report(event="error", what="inspect", message="no item registered")

        def got_menu(revision, layout):
            self.result["menu"] = menu_tree(layout)
            report(event="item", **self.result)

        def after_about_to_show(*_):
            menu = self.bus.get_object(self.watcher.items[-1][0], self.result["Menu"], introspect=False)
            menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU,
                           reply_handler=got_menu, error_handler=self.fail("GetLayout"))

        def got_props(props):
            self.result = {k: plain(v) for k, v in props.items()}
            menu = self.bus.get_object(self.watcher.items[-1][0], self.result["Menu"], introspect=False)
            # A panel announces the menu before showing it; the program refreshes its check marks then.
            menu.AboutToShow(0, dbus_interface=MENU, reply_handler=after_about_to_show,
                             error_handler=after_about_to_show)

        item.GetAll(ITEM, dbus_interface=PROPS, reply_handler=got_props, error_handler=self.fail("GetAll"))

    def activate(self):
        item = self.item()
        if item is None:
            return report(event="error", what="activate", message="no item registered")
        item.Activate(0, 0, dbus_interface=ITEM, reply_handler=lambda *a: report(event="activated"),
                      error_handler=self.fail("Activate"))

    def command(self, source, condition):
        line = sys.stdin.readline()
        if not line:
            GLib.idle_add(self.loop.quit)
            return False
        word = line.strip()
        if word == "inspect":
            self.inspect()
        elif word == "activate":
            self.activate()
        elif word:
            report(event="error", what=word, message="unknown command")
        return True


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    desktop = Desktop(bus)
    for name in (WATCHER, NOTIFICATIONS):
        if bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
            report(event="error", what="name", message="%s is taken on this bus" % name)
            return 1
    desktop.loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, desktop.command)
    report(event="ready")
    desktop.loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
