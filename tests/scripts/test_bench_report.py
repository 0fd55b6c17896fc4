"""How scripts/bench-report judges a program's repeated report before it publishes a figure."""

import sys
import unittest

from script_loader import load_script

report_script = load_script("bench-report", "bench_report")


def aggregates(run_name, median, low, high, repetitions=5, **plan):
    """The aggregate entries Google Benchmark writes for one benchmark: counters per statistic."""
    entries = []
    for stat, value in (("mean", median), ("median", median), ("min", low), ("max", high)):
        if value is None:
            continue
        entry = {"name": run_name + "_" + stat, "run_name": run_name, "run_type": "aggregate",
                 "aggregate_name": stat, "repetitions": repetitions, "iterations": repetitions,
                 "real_time": 10.0, "cpu_time": 10.0, "time_unit": "ms", "ratio": value, "rows_MB": 1.5}
        for key, values in plan.items():
            entry[key] = values[stat]
        entries.append(entry)
    return entries


STEADY_PLAN = {"rounds": {"mean": 40, "median": 40, "min": 40, "max": 40},
               "work_s": {"mean": 0.8, "median": 0.8, "min": 0.7, "max": 0.9}}


class JudgeTest(unittest.TestCase):
    def judge(self, *entries):
        return report_script.judge("bench_x", {"benchmarks": [e for group in entries for e in group]})

    def test_figures_and_their_problems(self):
        cases = [
            # name, entries, the problem expected (None: published)
            ("steady", aggregates("A", 1.0, 0.9, 1.1, **STEADY_PLAN), None),
            ("spread exactly twice the median", aggregates("A", 1.0, 0.5, 2.5, **STEADY_PLAN), None),
            ("spread wider than twice the median", aggregates("A", 1.0, 0.2, 2.3, **STEADY_PLAN),
             "bench_x/A: ratio spread 0.200-2.300 is wider than 2 x its median 1.000"),
            ("one wild repetition", aggregates("A", 0.1, 0.09, 0.5, **STEADY_PLAN), "bench_x/A: ratio spread"),
            ("too few repetitions", aggregates("A", 1.0, 0.9, 1.1, repetitions=3, **STEADY_PLAN),
             "bench_x/A: 3 repetitions, fewer than 5"),
            ("no min and max", aggregates("A", 1.0, None, None, **STEADY_PLAN),
             "bench_x/A: ratio: no min/max across repetitions reported"),
            ("too few iterations", aggregates("A", 1.0, 0.9, 1.1, rounds={"mean": 5, "median": 5, "min": 1, "max": 9},
                                              work_s=STEADY_PLAN["work_s"]),
             "bench_x/A: a repetition ran 1 iterations, fewer than 20"),
            ("too little work", aggregates("A", 1.0, 0.9, 1.1, rounds=STEADY_PLAN["rounds"],
                                           work_s={"mean": 0.4, "median": 0.4, "min": 0.3, "max": 0.5}),
             "bench_x/A: a repetition measured 0.300 s, less than 0.5 s"),
        ]
        for name, entries, expected in cases:
            with self.subTest(name):
                figures, problems = self.judge(entries)
                self.assertEqual(len(figures), 1)
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertTrue(problems[0].startswith(expected), problems[0])

    def test_figure_carries_median_spread_and_context(self):
        figures, problems = self.judge(
            aggregates("read/referals/1000/iterations:21/manual_time", 1.09, 1.05, 1.14, **STEADY_PLAN))
        self.assertEqual(problems, [])
        f = figures[0]
        self.assertEqual((f["benchmark"], f["ratio"], f["median"], f["min"], f["max"]),
                         ("read/referals/1000", "ratio", 1.09, 1.05, 1.14))
        self.assertEqual(f["time"], "10 ms")
        self.assertIn("rows_MB 1.5", f["others"])
        self.assertIn("40 iterations", f["others"])
        self.assertNotIn("work_s", f["others"])

    def test_unrepeated_or_failed_benchmarks_are_named(self):
        single = [{"name": "B", "run_name": "B", "run_type": "iteration", "iterations": 100, "real_time": 1.0,
                   "cpu_time": 1.0, "time_unit": "ns", "ratio": 1.0}]
        failed = [{"name": "C", "run_name": "C", "run_type": "iteration", "error_occurred": True,
                   "error_message": "the service emulator did not start"}]
        figures, problems = self.judge(single, failed)
        self.assertEqual(figures, [])
        self.assertEqual(sorted(problems), ["bench_x/B: not repeated (run it with --benchmark_repetitions=5)",
                                            "bench_x/C: error: the service emulator did not start"])

    def test_a_benchmark_without_a_ratio_is_not_a_result(self):
        entries = aggregates("D", 1.0, 0.9, 1.1)
        for e in entries:
            del e["ratio"]
        figures, problems = self.judge(entries)
        self.assertEqual(figures, [])
        self.assertEqual(problems, ["bench_x/D: no ratio against a reference"])


if __name__ == "__main__":
    sys.exit(unittest.main())
