#!/usr/bin/env python3
"""The surfing windows at a scale factor (QT_SCALE_FACTOR), under Xvfb with openbox and a tray host.

Signs in by clicking the login dialog's fields where they are at that scale, then opens the autosurfing
and the surfing window from the summary's links: each must be maximized with its frame on the screen,
and restored, centred in the free area. Exits 77 (skipped) when the machine cannot host the run.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_user  # noqa: E402
import orbisto_drive as d  # noqa: E402


def run(args):
    with d.Session(args.orbisto, args.emulator, args.artifacts, visit_time=2, screen=args.screen,
                   scale=args.scale) as s:
        steps = e2e_user.Steps(s)
        try:
            s.start_program()
            main = steps.sign_in()
            steps.summary_shows_account(main)
            steps.begin("main window on the screen")
            screen = tuple(int(v) for v in s.screen_size.split("x"))
            x, y, w, h = s.frame_geometry(main.wid)
            steps.check(x >= 0 and y >= 0 and x + w <= screen[0] and y + h <= screen[1],
                        "the main window lies off the screen: %s" % ((x, y, w, h),))
            for index, title, serfing in ((1, d.TITLE_AUTOSERFING, False), (0, d.TITLE_SERFING, True)):
                steps.begin("open %s" % title.strip("^$"))
                main.open_child(index)
                s.window(title, 30)
                wid = steps.surfing_window_placed(serfing=serfing)
                s.close_window(wid)
                s.wait_gone(title, 20)
        except d.Skip:
            raise
        except BaseException:
            shot = s.screenshot("e2e-scale-failure.png")
            print("screenshot: %s" % shot, file=sys.stderr)
            print("windows: %r" % s.visible_titles(), file=sys.stderr)
            print(s.program_log(), file=sys.stderr)
            raise


def add_arguments(parser):
    parser.add_argument("--scale", default="2", help="QT_SCALE_FACTOR for the program")
    parser.add_argument("--screen", default="1280x1024", help="size of the virtual screen")


def main():
    return d.script_main(run, add_arguments, failures=(d.Failure, TimeoutError))


if __name__ == "__main__":
    sys.exit(main())
