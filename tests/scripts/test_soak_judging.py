"""How scripts/soak --chaos tells, from the program's own log, whether a confirmed page was on view for
its whole countdown."""

import os
import sys
import unittest

from script_loader import SCRIPTS, load_script

sys.path.insert(0, os.path.join(SCRIPTS, "..", "tests", "e2e"))

soak = load_script("soak", "soak")


def log(*events):
    """Log lines as the program writes them under the soak's message pattern: (second, category, text)."""
    return "\n".join("2026-12-17T10:00:%06.3f %s: %s" % (t, c, text) for t, c, text in events)


ON_VIEW = "page on view, countdown of 5 s started"
ENDED = "countdown ended with the page on view"


class UnseenConfirmations(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("on view for the whole time", [(0, ON_VIEW), (5.1, ENDED)], (1, 0)),
            ("last tick a little early", [(0, ON_VIEW), (4.6, ENDED)], (1, 0)),
            ("ended too soon", [(0, ON_VIEW), (3, ENDED)], (0, 1)),
            ("browser lost, no new view", [(0, ON_VIEW), (2, "the surfing browser was lost"), (6, ENDED)], (0, 1)),
            ("browser lost, shown again", [(0, ON_VIEW), (2, "browser host ended, code 9 (crashed)"),
                                           (3, ON_VIEW), (8.2, ENDED)], (1, 0)),
            ("slept, counted anew", [(0, ON_VIEW), (2, "the machine slept 3600 s; countdown of 5 s started again"),
                                     (7.1, ENDED)], (1, 0)),
            ("slept, counted anew, ended early", [(0, ON_VIEW),
                                                  (2, "the machine slept 3600 s; countdown of 5 s started again"),
                                                  (5, ENDED)], (0, 1)),
            ("an end without any view", [(5, ENDED)], (0, 1)),
            ("one view, two ends", [(0, ON_VIEW), (5, ENDED), (11, ENDED)], (1, 1)),
        ]
        for name, events, expected in cases:
            with self.subTest(name):
                text = log(*[(t, "orbisto.surfing", e) for t, e in events])
                self.assertEqual(soak.unseen_confirmations(text), expected)

    def test_other_processes_lines_are_not_read(self):
        text = log((0, "orbisto.surfing", ON_VIEW), (1, "js", "renderer says hello"), (5.2, "orbisto.surfing", ENDED))
        self.assertEqual(soak.unseen_confirmations(text), (1, 0))
        self.assertEqual(soak.unseen_confirmations("garbage\n" + ENDED), (0, 0))


class FaultList(unittest.TestCase):
    def test_hostile_pages_only_when_served(self):
        self.assertTrue(soak.served(soak.FAULTS["huge page"], {"huge"}))
        self.assertFalse(soak.served(soak.FAULTS["redirect loop"], {"huge"}))
        self.assertTrue(soak.served(soak.FAULTS["service 500"], set()))


if __name__ == "__main__":
    unittest.main()
