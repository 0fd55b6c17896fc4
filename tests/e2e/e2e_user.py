#!/usr/bin/env python3
"""End to end as a user: the real program under Xvfb with a window manager (openbox) and a tray host
(trayer), driven with xdotool against the emulator.

Sign in, use the window's context menu, hide into the tray and come back, lose and regain the tray, save
the settings, refresh, open every child window, let two autosurfing visits complete, pick a number in
surfing mode, reconnect, exit; check what the emulator received and what the windows show. Exits 77
(skipped) when the machine cannot host the run. Screenshots of failures go to --artifacts.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import orbisto_drive as d  # noqa: E402



class Steps:
    def __init__(self, s):
        self.s = s
        self.step = "start"

    def check(self, condition, text):
        if not condition:
            raise d.Failure("%s: %s" % (self.step, text))

    def begin(self, name):
        self.step = name
        print("-- %s" % name, flush=True)

    # The login dialog: client 250 x 208; login field at 16,64 (218 x 21), password at 16,104 (193 x 20).
    def sign_in(self, login="demo", password="demo"):
        self.begin("sign in")
        s = self.s
        dialog = d.login_dialog(s, 60)
        self.check(not s.windows(d.TITLE_MAIN), "the main window is shown before signing in")
        asked = float(s.scale) if s.scale else 1.0
        self.check(abs(s.ui_scale - asked) < 0.01,
                   "login dialog size %s, scale factor %s" % (s.geometry(dialog)[2:], s.scale))
        self.check(d.sign_in(s, login, password) == "main", "the sign-in ended in an error box")
        main = s.window(d.TITLE_MAIN)
        s.wait_gone(d.TITLE_LOGIN, 10)
        sent = [r for r in s.agent_requests() if r.get("blogin") == login and "cf" not in r]
        self.check(sent, "no sign-in request reached the service")
        self.check(sent[-1].get("bpass") == d.md5_hex(password), "password digest sent: %r" % sent[-1].get("bpass"))
        return d.MainWindow(s, main)

    def summary_shows_account(self, main):
        self.begin("summary")
        # The five links are placed after their count lines by the first fill; they are blue and underlined,
        # so each one is an unbroken run of blue columns.
        d.wait_for(main._links_complete, 20, what="the five summary links")

    # The settings dialog: client 301 x 303; chkTimer at 16,80; btnSave at 94,274 (90 x 25).
    def context_menu(self, main):
        """Right click and the menu key on the main window open the tray menu's commands."""
        self.begin("context menu")
        s = self.s
        tray_menu = s.open_tray_menu()
        tray_size = s.geometry(tray_menu)[2:]
        s.xdo("key", "Escape")
        d.wait_for(lambda: not self._menu_open(), 10, what="the tray menu to close")

        s.click(main.wid, 300, 120, button=3)
        menu = s.popup_menu()
        self.check(s.geometry(menu)[2:] == tray_size,
                   "context menu %s, tray menu %s" % (s.geometry(menu)[2:], tray_size))
        s.menu_command(menu, s.TRAY_ABOUT)  # "О программе", reachable only from the tray menu before
        about = s.window(r"^О программе$", 20)
        s.key(about, "Return")
        s.wait_gone(r"^О программе$", 20)

        s.key(main.wid, "Menu")
        menu = s.popup_menu()
        self.check(s.geometry(menu)[2:] == tray_size, "the menu key's menu differs from the tray menu")
        s.xdo("key", "Escape")
        d.wait_for(lambda: not self._menu_open(), 10, what="the context menu to close")

    def design_sized(self, wid, size):
        """The window's client area is `size` design pixels at the program's scale (to a pixel)."""
        actual = self.s.geometry(wid)[2:]
        return all(abs(a - e) <= 1 for a, e in zip(actual, self.s.device_size(size)))

    def _menu_open(self):
        try:
            return self.s.popup_menu(timeout=0)
        except d.Failure:
            return None

    def hidden(self):
        return not self.s.windows(d.TITLE_MAIN)

    def comes_back_with_one_click(self, main, how):
        s = self.s
        d.wait_for(self.hidden, 10, what="the main window to leave the screen (%s)" % how)
        s.tray_click()
        d.wait_for(lambda: not self.hidden(), 10, what="the main window after one tray click (%s)" % how)
        # Whatever the window manager still reports must not hide it again.
        time.sleep(1.5)
        self.check(not self.hidden(), "the main window went away again after the tray click (%s)" % how)
        self.check("HIDDEN" not in s.net_wm_state(main.wid), "the main window is still minimized (%s)" % how)

    def hide_and_restore(self, main):
        """"Свернуть" and the window manager's minimize hide into the tray; one tray click brings it back."""
        self.begin("hide into the tray")
        for round in range(5):
            main.minimize()
            self.comes_back_with_one_click(main, "Свернуть, round %d" % (round + 1))
        for round in range(2):
            self.s.xdo("windowminimize", main.wid)
            self.comes_back_with_one_click(main, "window manager, round %d" % (round + 1))

    def tray_goes_away(self, main):
        """The tray host quits while the window is hidden: the window comes back; a new tray gets the icon."""
        self.begin("tray host goes away")
        s = self.s
        main.minimize()
        d.wait_for(self.hidden, 10, what="the main window to hide")
        s.stop_tray()
        d.wait_for(lambda: not self.hidden(), 20, what="the main window once the tray is gone")
        s.start_tray()
        s.tray_icon(30)
        # -- i12b: a second launch brings the hidden window back (checked here once that lands).

    def surfing_window_placed(self, serfing, shot=None):
        """Maximized, wholly on the screen; serfing mode offers no minimize. Un-maximized it is centred in
        the free area with its own size, at least the designed client size capped to the free area, and
        its size hints ask for that much. `shot` names a screenshot of the restored window. Returns the
        window."""
        s = self.s
        what = "surfing" if serfing else "autosurfing"
        title = d.TITLE_SERFING if serfing else d.TITLE_AUTOSERFING
        screen = tuple(int(v) for v in s.screen_size.split("x"))
        maximized = {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"}
        wid = s.settled_window(title, lambda w: maximized <= s.net_wm_state(w), 20,
                               what="the %s window maximized" % what)
        # Its client area: IceWM puts a maximized window's borders past the screen's edges.
        x, y, w, h = s.absolute_geometry(wid)
        self.check(x >= 0 and y >= 0 and x + w <= screen[0] and y + h <= screen[1],
                   "the %s window lies off the screen: %s" % (what, (x, y, w, h)))
        if serfing:
            # Serfing mode asks for no minimize (Motif hints: functions without MWM_FUNC_MINIMIZE). openbox
            # keeps the action for every normal window whatever the hints say, so a minimize it forces
            # is undone by the window.
            hints = s.xprop(wid, "_MOTIF_WM_HINTS").split("=", 1)[-1].split(",")
            self.check(len(hints) >= 2 and int(hints[0], 16) & 1 and not int(hints[1], 16) & 0x8,
                       "the surfing window offers minimize: _MOTIF_WM_HINTS %s" % hints)
            s.xdo("windowminimize", wid)
            time.sleep(1)
            d.wait_for(lambda: s.windows(d.TITLE_SERFING) and "HIDDEN" not in s.net_wm_state(wid), 10,
                       what="the surfing window back after a forced minimize")
        else:
            actions = s.allowed_actions(wid)
            self.check("MINIMIZE" in actions, "the autosurfing window cannot be minimized: %s" % sorted(actions))

        s.set_maximized(wid, False)
        d.wait_for(lambda: not ({"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} & s.net_wm_state(wid)), 10,
                   what="the %s window restored" % what)
        time.sleep(0.5)
        ax, ay, aw, ah = s.work_area()
        x, y, w, h = s.frame_geometry(wid)
        self.check(ax <= x and ay <= y and x + w <= ax + aw and y + h <= ay + ah,
                   "the restored %s window %s is not inside the free area %s" % (what, (x, y, w, h),
                                                                                (ax, ay, aw, ah)))
        self.check(abs((x + w / 2) - (ax + aw / 2)) <= 2 and abs((y + h / 2) - (ay + ah / 2)) <= 2,
                   "the restored %s window %s is not centred in %s" % (what, (x, y, w, h), (ax, ay, aw, ah)))
        self.check(w >= screen[0] * 3 // 4 - 2, "the restored %s window is narrower than designed" % what)
        # The client area: at least the designed 648 x 453 (three quarters of the screen here), unless the
        # free area is smaller; the window manager is told so through the minimum size.
        _, _, cw, ch = s.absolute_geometry(wid)
        frame_w, frame_h = w - cw, h - ch
        wanted = (min(max(s.px(648), screen[0] * 3 // 4), aw - frame_w),
                  min(max(s.px(453), screen[1] * 3 // 4), ah - frame_h))
        # At a scale, the window leaves a pixel more on every side for Qt's rounding of the frame, which
        # is itself rounded to whole design pixels.
        slack = 2 if abs(s.ui_scale - 1) < 0.01 else s.px(4)
        self.check(cw >= wanted[0] - slack and ch >= wanted[1] - slack,
                   "the restored %s window's client area is %dx%d, less than %dx%d" % ((what, cw, ch) + wanted))
        hint = s.min_size_hint(wid)
        self.check(hint is not None and hint[0] >= wanted[0] - slack and hint[1] >= wanted[1] - slack and
                   hint[0] <= cw and hint[1] <= ch,
                   "the %s window's minimum size hint %s (client %dx%d, wanted %dx%d)" % ((what, hint, cw, ch) + wanted))
        if shot:
            s.screenshot(shot)
        s.set_maximized(wid, True)
        d.wait_for(lambda: {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= s.net_wm_state(wid), 10,
                   what="the %s window maximized again" % what)
        return wid

    def save_settings(self, main):
        self.begin("settings")
        s = self.s
        main.settings()
        dialog = s.window(d.TITLE_CONFIG, 20)
        self.check(self.design_sized(dialog, (301, 303)), "settings dialog size %s" % (s.geometry(dialog)[2:],))
        s.click(dialog, 16 + 8, 80 + 8)  # tick "обновлять по таймеру"
        s.click(dialog, 94 + 45, 274 + 12)
        s.wait_gone(d.TITLE_CONFIG, 10)
        text = d.wait_for(lambda: s.read_config(), 10, what="the settings file")
        self.check("[GENERAL]" in text, "settings file without GENERAL: %r" % text)
        self.check("TimerUpdate=1" in text, "the ticked timer box was not saved: %r" % text)
        self.check("Login=demo" in text, "the login was not kept: %r" % text)

    def refresh(self, main):
        self.begin("refresh")
        s = self.s
        before = len(s.agent_requests("re"))
        main.update()
        d.wait_for(lambda: len(s.agent_requests("re")) > before, 20, what="an update request")

    def open_child(self, main, index, title, cf):
        self.begin("open %s" % title.strip("^$"))
        s = self.s
        before = len(s.agent_requests(cf))
        main.open_child(index)
        wid = s.window(title, 30)
        d.wait_for(lambda: len(s.agent_requests(cf)) > before, 30, what="a %s request" % cf)
        return wid

    def referral_list(self, main):
        """The list shows the demo account's members as coloured rows, then closes with its close box."""
        s = self.s
        wid = self.open_child(main, 2, d.TITLE_REFERAL, "ref")

        def coloured_rows():
            pic = s.grab(wid)
            rows = 0
            previous = False
            for y in range(pic.height):
                r, g, b = pic.pixel(s.px(4), y)
                coloured = max(r, g, b) - min(r, g, b) > 60  # the yellow, green and red row colours
                rows += coloured and not previous
                previous = coloured
            return rows if rows >= 5 else None

        s.focus(wid)
        d.wait_for(coloured_rows, 20, what="coloured member rows in the referral list")
        s.close_window(wid)
        s.wait_gone(d.TITLE_REFERAL, 20)

    def two_autosurfing_visits(self, main):
        s = self.s
        start_rate = float(s.account()["rate"])
        self.begin("open Автосерфинг")
        main.open_child(1)
        s.window(d.TITLE_AUTOSERFING, 30)
        wid = self.surfing_window_placed(serfing=False)
        d.wait_for(lambda: s.agent_requests("autoserfing"), 30, what="a site request")
        self.begin("two autosurfing visits")

        def confirmed():
            return [r for r in s.agent_requests("autoserfing") if "sid" in r]

        d.wait_for(lambda: len(confirmed()) >= 2, 120, interval=1, what="two confirmed autosurfing visits")
        # Each visit the service accepted raised the rating by 0.01.
        gained = round((float(s.account()["rate"]) - start_rate) * 100)
        self.check(gained >= 2, "the service credited %d of the confirmed visits" % gained)
        sites = [t for l, t in s.requests() if l == "sites"]
        self.check(sites, "no page of an advertised site was fetched")
        return wid

    def pick_number(self, main):
        s = self.s
        self.open_child(main, 0, d.TITLE_SERFING, "serfing")
        wid = self.surfing_window_placed(serfing=True)
        self.begin("pick a number")
        s.focus(wid)  # the countdown may run only while the window is active
        buttons = d.wait_for(lambda: self._number_buttons(wid), 90, interval=1, what="the five number buttons")
        before = len([r for r in s.agent_requests("serfing") if "sid" in r])
        x, y = buttons[0]
        s.click_device(wid, x, y)
        confirms = d.wait_for(
            lambda: [r for r in s.agent_requests("serfing") if "sid" in r][before:], 20, what="a confirmation")
        self.check(confirms[0].get("num", "") != "", "the confirmation carries no number: %r" % confirms[0])
        return wid

    def _number_buttons(self, wid):
        """Centres of the five number buttons once they show, in device pixels: dark digits on the top
        panel's left part."""
        pic = self.s.grab(wid)
        px = self.s.px

        def dark(p):
            return max(p) < 70

        # pnlTop is 83 high; pnlBack is 75 high and centred in it; the buttons are its top 30 pixels.
        xs = pic.columns_where(px(4), px(30), 0, pic.width // 2, dark)
        groups = d.clusters(xs, px(8))
        if len(groups) < 5:
            return None
        first = groups[0][0]
        inside = [g for g in groups if g[1] < first + px(160)]
        if len(inside) != 5:
            return None
        return [((a + b) // 2, px(18)) for a, b in inside]

    def reconnect(self, program):
        """The tray menu's reconnect: this copy ends and a new copy shows the login dialog."""
        self.begin("reconnect")
        s = self.s
        s.tray_command(s.TRAY_RECONNECT)
        try:
            program.wait(30)
        except Exception:
            raise d.Failure("reconnect: the first copy did not end")
        self.check(program.returncode == 0, "the first copy ended with code %s" % program.returncode)
        s.window(d.TITLE_LOGIN, 60)
        pids = d.wait_for(s.orbisto_pids, 10, what="the new copy")
        self.check(program.pid not in pids and len(pids) == 1, "copies running after reconnect: %r" % pids)
        self.check(not s.windows(d.TITLE_MAIN), "the new copy signed in by itself")
        return pids[0]

    def exit_from_tray(self, pid):
        """Sign in again in the new copy and leave with the tray menu's exit; nothing starts again."""
        self.begin("exit")
        s = self.s
        self.check(d.sign_in(s) == "main", "the second sign-in ended in an error box")
        s.tray_command(s.TRAY_EXIT)
        d.wait_for(lambda: pid not in s.orbisto_pids(), 30, what="the program to end")
        time.sleep(3)
        self.check(not s.orbisto_pids(), "a copy of the program runs after exit: %r" % s.orbisto_pids())
        self.check(not s.windows(d.TITLE_MAIN), "a main window is left after exit")


def run(args):
    with d.Session(args.orbisto, args.emulator, args.artifacts, visit_time=2) as s:
        steps = Steps(s)
        try:
            program = s.start_program()
            first = d.wait_for(lambda: ("login" if s.windows(d.TITLE_LOGIN) else None) or
                               ("main" if s.windows(d.TITLE_MAIN) else None), 60, what="the login dialog")
            if first == "main":
                raise d.Failure("the main window opened without the login dialog")
            main = steps.sign_in()
            steps.summary_shows_account(main)
            steps.context_menu(main)
            steps.hide_and_restore(main)
            steps.tray_goes_away(main)
            steps.save_settings(main)
            steps.refresh(main)
            steps.referral_list(main)
            for index, title, cf in ((3, d.TITLE_REFERAL_BIRG, "birjaref_stat"), (4, d.TITLE_STAT_BIRG, "birjacr_stat")):
                s.close_window(steps.open_child(main, index, title, cf))
                s.wait_gone(title, 20)
            steps.two_autosurfing_visits(main)
            steps.pick_number(main)
            steps.check(not s.windows(d.TITLE_ERROR), "an error box is open")
            pid = steps.reconnect(program)
            steps.exit_from_tray(pid)
        except d.Skip:
            raise
        except BaseException:
            shot = s.screenshot("e2e-failure.png")
            print("screenshot: %s" % shot, file=sys.stderr)
            print("windows: %r" % s.visible_titles(), file=sys.stderr)
            print(s.program_log(), file=sys.stderr)
            try:
                print("requests:\n  " + "\n  ".join("%s %s" % r for r in s.requests()), file=sys.stderr)
            except Exception:
                pass
            raise


def main():
    return d.script_main(run)


if __name__ == "__main__":
    sys.exit(main())
