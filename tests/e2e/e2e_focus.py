#!/usr/bin/env python3
"""The surfing window keeps the keyboard for its own controls while the pointer rests on the page (the
page runs in the browser host, whose window sits inside the surfing window): Tab moves the focus among
the window's controls, shown on its top panel. A click into the page gives the page the keyboard (Tab
rings its links); a press on the panel takes it back. Exits 77 (skipped) when the machine cannot host the run.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import orbisto_drive as d  # noqa: E402
import e2e_user as u  # noqa: E402


def panel(s, wid):
    """The top panel's pixels, where the number buttons show their focus."""
    pic = s.grab(wid)
    return [pic.pixel(x, y) for y in range(0, s.px(80), 2) for x in range(0, pic.width // 2, 2)]


def page(s, wid):
    """The page's pixels below the panel, where a focused link shows its ring."""
    pic = s.grab(wid)
    return [pic.pixel(x, y) for y in range(s.px(90), pic.height - 2, 3) for x in range(0, pic.width, 3)]


def run(args):
    with d.Session(args.orbisto, args.emulator, args.artifacts, visit_time=2) as s:
        steps = u.Steps(s)
        try:
            s.start_program()
            main = steps.sign_in()
            steps.open_child(main, 0, d.TITLE_SERFING, "serfing")
            wid = s.window(d.TITLE_SERFING, 30)
            s.focus(wid)
            d.wait_for(lambda: steps._number_buttons(wid), 90, interval=1, what="the five number buttons")
            steps.begin("Tab with the pointer over the page")
            x, y, w, h = s.geometry(wid)
            # Over the page, in the middle of the window below its panel.
            s.xdo("mousemove", "--window", wid, str(w // 2), str(h // 2))
            time.sleep(0.5)
            before = panel(s, wid)
            s.screenshot("focus-before.png")
            seen = set()
            for press in range(6):
                s.xdo("key", "--clearmodifiers", "Tab")
                time.sleep(0.4)
                seen.add(tuple(panel(s, wid)))
                s.screenshot("focus-tab-%d.png" % (press + 1))
            steps.check(any(list(p) != before for p in seen),
                        "six Tabs with the pointer over the page left the window's panel as it was: "
                        "the keys went to the page")
            steps.check(len(seen) > 1, "the focus did not move between the window's controls")

            steps.begin("a click into the page gives it the keyboard")
            # On the page's text, away from its links; the pointer stays there.
            s.click_device(wid, w // 2, h // 2)
            time.sleep(0.5)
            shown = page(s, wid)
            for press in range(3):
                s.xdo("key", "--clearmodifiers", "Tab")
            time.sleep(0.6)
            s.screenshot("focus-page-clicked.png")
            steps.check(page(s, wid) != shown, "Tab after a click into the page did not reach the page's links")

            steps.begin("a press on the window's panel takes the keyboard back")
            # The panel's empty middle, between the picture and the banner.
            s.click_device(wid, w // 2, s.px(20))
            time.sleep(0.5)
            s.xdo("mousemove", "--window", wid, str(w // 2), str(h // 2))
            time.sleep(0.3)
            before = panel(s, wid)
            seen = set()
            for press in range(6):
                s.xdo("key", "--clearmodifiers", "Tab")
                time.sleep(0.4)
                seen.add(tuple(panel(s, wid)))
            s.screenshot("focus-taken-back.png")
            steps.check(any(list(p) != before for p in seen),
                        "after a press on the panel, Tab over the page still went to the page")
        except BaseException:
            print(s.program_log(), file=sys.stderr)
            s.screenshot("e2e-focus-failure.png")
            raise


def main():
    return d.script_main(run)


if __name__ == "__main__":
    sys.exit(main())
