#!/usr/bin/env python3
"""The program's windows on other desktops than openbox with trayer: IceWM with its own taskbar and
tray, xfwm4 with xfce4-panel and its D-Bus tray.

    e2e_desktops.py --desktop icewm|xfce|openbox [--screen WxH] --orbisto ... --emulator ...

Sign in; the icon shows in the desktop's tray; "Свернуть" and the window manager's minimize hide the main
window into the tray and one click on the icon brings it back; both surfing windows open maximized and,
restored, keep their designed size, centred in the free area, with size hints that say so (screenshots of
the restored windows go to --artifacts); on trays that show the program's own menu, its exit ends the
program. Exits 77 (skipped) when the machine cannot host the run.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_user  # noqa: E402
import orbisto_drive as d  # noqa: E402


def tray_icon_shown(s, steps):
    steps.begin("tray icon")
    if s.uses_dbus_tray():
        items = d.wait_for(s.sni_items, 30, what="the program's item in the panel's tray")
        steps.check(len(items) == 1, "items in the tray: %r" % items)
    s.tray_point()


def hide_and_restore(s, steps, main):
    steps.begin("hide into the tray")
    main.minimize()
    steps.comes_back_with_one_click(main, "Свернуть")
    s.xdo("windowminimize", main.wid)
    steps.comes_back_with_one_click(main, "window manager")


def surfing_windows(s, steps, main):
    for index, title, serfing in ((1, d.TITLE_AUTOSERFING, False), (0, d.TITLE_SERFING, True)):
        steps.begin("open %s" % title.strip("^$"))
        main.open_child(index)
        s.window(title, 30)
        steps.begin("%s window placed" % title.strip("^$"))
        shot = "desktop-%s-%s-%s-restored.png" % (s.desktop, s.screen_size, "serfing" if serfing else "autoserfing")
        wid = steps.surfing_window_placed(serfing=serfing, shot=shot)
        s.close_window(wid)
        s.wait_gone(title, 20)


def exit_from_tray(s, steps, program):
    steps.begin("exit")
    s.tray_command(s.TRAY_EXIT)
    try:
        program.wait(30)
    except Exception:
        raise d.Failure("the program did not end after the tray menu's exit")
    steps.check(program.returncode == 0, "the program ended with %s" % program.returncode)


def run(args):
    with d.Session(args.orbisto, args.emulator, args.artifacts, visit_time=2, desktop=args.desktop,
                   screen=args.screen) as s:
        steps = e2e_user.Steps(s)
        try:
            program = s.start_program()
            main = steps.sign_in()
            steps.summary_shows_account(main)
            tray_icon_shown(s, steps)
            hide_and_restore(s, steps, main)
            surfing_windows(s, steps, main)
            steps.check(not s.windows(d.TITLE_ERROR), "an error box is open")
            if not s.uses_dbus_tray():
                exit_from_tray(s, steps, program)
        except d.Skip:
            raise
        except BaseException:
            shot = s.screenshot("e2e-desktop-%s-failure.png" % args.desktop)
            print("screenshot: %s" % shot, file=sys.stderr)
            print("windows: %r" % s.visible_titles(), file=sys.stderr)
            print(s.program_log(), file=sys.stderr)
            raise


def arguments(parser):
    parser.add_argument("--desktop", choices=sorted(d.DESKTOPS), required=True)
    parser.add_argument("--screen", default="1280x1024")


def main():
    return d.script_main(run, add_arguments=arguments)


if __name__ == "__main__":
    sys.exit(main())
