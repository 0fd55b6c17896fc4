"""Drives a program through its accessibility tree (AT-SPI over D-Bus), as assistive technology does.

Works where xdotool cannot reach: on Wayland there is no way for one client to send input to another,
but the accessibility bus lets a screen reader or automation tool name, inspect and activate controls.
Needs python3-dbus and the at-spi2-core bus launcher on the session bus; the program must have its
accessibility bridge on (Qt: QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, or a desktop that asks for it).
"""

import time

import dbus

from orbisto_drive import Failure

ACCESSIBLE = "org.a11y.atspi.Accessible"
ACTION = "org.a11y.atspi.Action"
COMPONENT = "org.a11y.atspi.Component"
PROPERTIES = "org.freedesktop.DBus.Properties"
ROOT = "/org/a11y/atspi/accessible/root"


class Node:
    def __init__(self, tree, service, path):
        self.tree, self.service, self.path = tree, str(service), str(path)

    def _object(self):
        return self.tree.bus.get_object(self.service, self.path, introspect=False)

    def name(self):
        return str(self._object().Get(ACCESSIBLE, "Name", dbus_interface=PROPERTIES))

    def description(self):
        return str(self._object().Get(ACCESSIBLE, "Description", dbus_interface=PROPERTIES))

    def role(self):
        return str(self._object().GetRoleName(dbus_interface=ACCESSIBLE))

    def children(self):
        return [Node(self.tree, s, p) for s, p in self._object().GetChildren(dbus_interface=ACCESSIBLE)]

    def actions(self):
        return [str(a[0]) for a in self._object().GetActions(dbus_interface=ACTION)]

    def do(self, action):
        """Runs the named action ("Press" for buttons and links); the call returns once it is queued."""
        names = self.actions()
        if action not in names:
            raise LookupError("%s %r has no action %r (has %r)" % (self.role(), self.name(), action, names))
        self._object().DoAction(names.index(action), dbus_interface=ACTION, timeout=60)

    def extents(self, coords=0):
        """(x, y, width, height); coords 0 are screen, 1 window coordinates (Wayland knows only the latter)."""
        return tuple(int(v) for v in self._object().GetExtents(dbus.UInt32(coords), dbus_interface=COMPONENT))

    def __repr__(self):
        try:
            return "<%s %r>" % (self.role(), self.name())
        except dbus.DBusException:
            return "<gone %s%s>" % (self.service, self.path)


class Tree:
    def __init__(self, session_bus=None):
        session = session_bus or dbus.SessionBus()
        address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
        self.bus = dbus.bus.BusConnection(str(address))

    def applications(self):
        return Node(self, "org.a11y.atspi.Registry", ROOT).children()

    def find(self, role=None, name=None, start=None, limit=5000):
        """Nodes below `start` (default: every application) with the role and name, in tree order.

        `name` is a string to match exactly or a callable on the name."""
        found = []
        stack = list(reversed([start] if start else self.applications()))
        seen = 0
        while stack and seen < limit:
            node = stack.pop()
            seen += 1
            try:
                node_name = node.name()
                node_role = node.role()
                kids = node.children()
            except dbus.DBusException:
                continue  # gone meanwhile
            if (role is None or node_role == role) and (
                    name is None or (name(node_name) if callable(name) else node_name == name)):
                found.append(node)
            stack.extend(reversed(kids))
        return found

    def dump(self, depth=3, start=None):
        """The top of the tree (or of `start`) as indented lines: role, name and, where there is one,
        the description."""
        lines = []

        def walk(node, level):
            try:
                description = node.description()
                lines.append("%s%s %r%s" % ("  " * level, node.role(), node.name(),
                                            " (%r)" % description if description else ""))
                if level < depth:
                    for child in node.children():
                        walk(child, level + 1)
            except dbus.DBusException as e:
                lines.append("%s(%s)" % ("  " * level, e.get_dbus_name()))

        for app in [start] if start else self.applications():
            walk(app, 0)
        return "\n".join(lines)

    def wait_for(self, timeout, what, **query):
        deadline = time.monotonic() + timeout
        while True:
            try:
                nodes = self.find(**query)
            except dbus.DBusException:
                nodes = []
            if nodes:
                return nodes
            if time.monotonic() > deadline:
                raise TimeoutError("timed out after %.0f s waiting for %s" % (timeout, what))
            time.sleep(0.5)


def page_read(tree, session, start=None, timeout=90):
    """Waits until the site page the program was sent last can be read in the tree (below `start`): its
    heading as a heading and its first paragraph as text. Autosurfing moves on to the next page every few
    seconds, so the page looked for follows it. Returns the heading node."""
    seen = []

    def found():
        title, text = session.served_page()
        seen.append(title)
        headings = tree.find(role="heading", name=title, start=start)
        if headings and tree.find(role="label", name=text, start=start):
            return headings[0]
        return None
    try:
        return wait(found, timeout)
    except TimeoutError:
        raise TimeoutError("timed out after %.0f s waiting for the page's heading and text; pages sent: %r"
                           % (timeout, sorted(set(seen))))


def wait(predicate, timeout, interval=0.5):
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = predicate()
        except dbus.DBusException:
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("timed out after %.0f s" % timeout)
        time.sleep(interval)


def session_tree():
    """The accessibility tree on this session bus; a Failure where the session has no accessibility bus."""
    try:
        return Tree()
    except dbus.DBusException as e:
        raise Failure("no accessibility bus on the session bus (at-spi2-core, scripts/install-deps): %s" % e)


def print_tree_for_failure(file, depth=3):
    """The tree as far as it can still be read, for the report of a failed run."""
    try:
        print("accessibility tree:\n" + Tree().dump(depth=depth), file=file)
    except Exception as e:
        print("accessibility tree: %s" % e, file=file)
