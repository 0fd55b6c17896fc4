#!/usr/bin/env python3
"""The windows as a screen reader reads them: the real program on a desktop of its own (Xvfb, openbox,
a private session bus with the accessibility bus), its AT-SPI tree dumped and checked.

Signs in through the tree, opens the referral list and both exchange histories with their links, and
checks that every clickable thing is a link with a press action, that links with the same text tell
their lines apart, that the values are named, that the windows are frames with their titles, and that
no name mixes Latin and Cyrillic letters in one word. The dumps go to the artifacts folder.

Exits 77 (skipped) when the machine cannot host the run.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


sys.path.insert(0, HERE)
import private_bus  # noqa: E402

private_bus.reexec_on_private_bus(__file__)

import atspi_drive as a  # noqa: E402
import orbisto_drive as d  # noqa: E402
from orbisto_drive import check, saved_sign_in, step  # noqa: E402

TITLE_MAIN = "Orbisto - сервис почтовых рассылок. Раскрутка сайта и эффективная реклама!"
LISTS = {"[посмотреть]": 3, "[статистика]": 2}
# A word with letters of both alphabets: a Russian voice spells it out or reads nonsense.
MIXED = re.compile(r"\b(?=\w*[A-Za-z])(?=\w*[А-Яа-яЁё])\w+\b")


def page_application(tree, node):
    """The application a node belongs to."""
    for app in tree.applications():
        if app.service == node.service:
            return app
    raise LookupError("no application for %r" % node)


class ReaderSession(d.Session):
    """The X session of the other runs, with the session bus and the accessibility bridge switched on as
    a screen reader switches it on."""

    def env(self):
        env = super().env()
        env["DBUS_SESSION_BUS_ADDRESS"] = os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        return env


def walk(node):
    """Every node below `node`, with role, name and description read once."""
    out = []
    stack = [node]
    while stack:
        n = stack.pop()
        try:
            out.append((n, n.role(), n.name(), n.description()))
            stack.extend(reversed(n.children()))
        except a.dbus.DBusException:
            continue
    return out


def save(s, name, text):
    with open(os.path.join(s.artifacts, name), "w", encoding="utf-8") as f:
        f.write(text + "\n")


def check_names(nodes, where):
    mixed = ["%s %r" % (role, text) for _, role, name, description in nodes for text in (name, description)
             if MIXED.search(text)]
    check(not mixed, "%s: names mixing Latin and Cyrillic: %s" % (where, "; ".join(mixed)))


def run(args):
    with ReaderSession(args.orbisto, args.emulator, args.artifacts, tray=False) as s:
        try:
            s.write_config(saved_sign_in())
            step("the login dialog")
            program = s.start_program()
            tree = a.session_tree()
            connect = tree.wait_for(60, "the Connect button", role="push button", name="Подключиться")[0]
            dialog = tree.wait_for(10, "the login dialog", role="dialog", name=lambda n: n.startswith("Orbisto ("))[0]
            nodes = walk(dialog)
            save(s, "atspi-login.txt", tree.dump(depth=6, start=dialog))
            registration = [n for n, role, name, _ in nodes if name.startswith("Регистрация на ")]
            check(registration, "no registration link in the login dialog")
            check(registration[0].role() == "link", "the registration link is a %s" % registration[0].role())
            check("Press" in registration[0].actions(), "the registration link cannot be pressed")
            check_names(nodes, "login dialog")

            step("sign in")
            connect.do("Press")
            main = tree.wait_for(60, "the main window", name=TITLE_MAIN)[0]
            program_name = page_application(tree, main).name()
            check(main.role() == "frame", "the main window is a %s, not a frame" % main.role())
            tree.wait_for(20, "the filled summary", name=lambda n: n.startswith("Баланс: "), start=main)
            nodes = walk(main)
            save(s, "atspi-main.txt", tree.dump(depth=8, start=main))
            check_names(nodes, "main window")

            links = [(n, name, description) for n, role, name, description in nodes if role == "link"]
            by_name = {}
            for n, name, description in links:
                check("Press" in n.actions(), "the link %r has no press action" % name)
                by_name.setdefault(name, []).append(description)
            for name, count in LISTS.items():
                descriptions = by_name.get(name, [])
                check(len(descriptions) == count, "%d links %r, expected %d" % (len(descriptions), name, count))
                check(all(descriptions) and len(set(descriptions)) == count,
                      "the links %r are not told apart: %r" % (name, descriptions))
            for name in ("подробнее>>>", "Баннер", "В аккаунт"):
                check(name in by_name, "no link %r among %r" % (name, sorted(by_name)))
            labels = [name for _, role, name, _ in nodes if role == "label"]
            for value in ("Баланс: ", "Кредиты: ", "Рейтинг: "):
                check(any(n.startswith(value) and len(n) > len(value) for n in labels),
                      "no value named %r among %r" % (value, labels))
            check(sum(n.startswith("Количество ") for n in labels) >= 4, "count lines unnamed: %r" % labels)
            check([n for n, role, name, _ in nodes if role == "push button" and name == "Обновить"],
                  "no button named Обновить in Cyrillic")

            step("the list windows")
            link_nodes = {name: [n for n, nm, _ in links if nm == name] for name in LISTS}
            opened = [(link_nodes["[посмотреть]"][2], "Рефералы"), (link_nodes["[статистика]"][0], "Биржа рефералов"),
                      (link_nodes["[статистика]"][1], "Статистика биржи кредитов")]
            for link, title in opened:
                link.do("Press")
                window = tree.wait_for(30, "the window " + title, role="frame", name=title)[0]
                nodes = walk(window)
                save(s, "atspi-%s.txt" % title.replace(" ", "-"), tree.dump(depth=6, start=window))
                check_names(nodes, title)
                check([n for n, role, name, _ in nodes if role in ("tree table", "tree", "table")],
                      "%s: no grid in %r" % (title, [(r, nm) for _, r, nm, _ in nodes][:20]))

            step("the surfed page")
            link_nodes["[посмотреть]"][1].do("Press")
            window = tree.wait_for(30, "the autosurfing window", role="frame", name="Автосерфинг")[0]
            save(s, "atspi-Автосерфинг.txt", tree.dump(depth=8, start=window))
            heading = a.page_read(tree, s)
            page = page_application(tree, heading)
            save(s, "atspi-page.txt", tree.dump(depth=12, start=page))
            nodes = walk(page)
            check_names(nodes, "the surfed page")
            # The program's own application, its windows named in Russian.
            check(page.name() == program_name, "the page's application is %r, the program's %r"
                  % (page.name(), program_name))
            frames = [name for _, role, name, _ in nodes if role in ("frame", "window", "dialog")]
            check(frames and all(re.search(r"[А-Яа-яЁё]", name) for name in frames),
                  "the page's windows not named in Russian: %r" % frames)
            check(program.poll() is None, "the program ended during the run")
        except d.Skip:
            raise
        except BaseException:
            print(s.program_log(), file=sys.stderr)
            a.print_tree_for_failure(sys.stderr, depth=5)
            raise


def main():
    return d.script_main(run, failures=(d.Failure, TimeoutError, LookupError))


if __name__ == "__main__":
    sys.exit(main())
