#!/usr/bin/env python3
"""Tests of tools/results_steps.py, the steps in a series of stored figures and the lines
the results store prints from them.

    python3 tests/tools/results_steps_test.py -v [Search|Lines|Gate]

The noise is real: the ratios of each run to its cell's median among the repeats in
data/cores-zen3-repeat.csv (hashbench_cores --kernels BURST_Read_4DWORDS,XXH_256,
FNV1A_Talvane,FNV1A_Delmarth,CRC32_SlicingBy8K2 --blocks 16KB --cores 1 --repeat 9
--bytes 256M, on an AMD EPYC KVM guest, lscpu family 25 model 1, Zen 3, 15 vCPUs, shared),
drawn again with fixed seeds.
"""

import csv
import math
import random
import statistics
import sys
import time
import unittest
from pathlib import Path

sys.dont_write_bytecode = True
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tools"))
from results_steps import (  # noqa: E402
    Step, describe, find_steps, history_lines, regression_lines)


def real_ratios():
    with open(HERE / "data" / "cores-zen3-repeat.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    ratios = []
    for row in rows:
        runs = [float(x) for x in row["gb_per_s_runs"].split(";")]
        middle = statistics.median(runs)
        ratios += [x / middle for x in runs]
    return ratios


RATIOS = real_ratios()


def series_values(n, levels, seed, level=12.8):
    """n figures around `level` with real noise; `levels` maps a first index to the
    factor from there on."""
    rng = random.Random(seed)
    out, factor = [], 1.0
    for i in range(n):
        factor = levels.get(i, factor)
        out.append(level * factor * rng.choice(RATIOS))
    return out


def noisy_values(n, sigma, seed, level=12.8):
    rng = random.Random(seed)
    return [level * rng.lognormvariate(0, sigma) for _ in range(n)]


def a_series(values, kernel="FNV1A_Talvane", machine="zen3", cores=1, label="", base=0):
    return {"machine": machine, "build": "gcc-O2", "kernel": kernel, "block": "16KB",
            "cores": cores, "label": label,
            "points": [{"run": base + i, "commit": f"{base + i:04d}abcdef{i:03d}",
                        "order": base + i, "value": v, "low": None, "high": None,
                        "disturbed": False, "conditions": {}}
                       for i, v in enumerate(values)]}


class Search(unittest.TestCase):
    def test_the_noise_is_real(self):
        self.assertEqual(len(RATIOS), 45)
        self.assertLess(max(abs(r - 1) for r in RATIOS), 0.01)

    def test_cases(self):
        # (what, values, status, [(index, ratio)] expected)
        cases = [
            ("flat", series_values(50, {}, 1), "ok", []),
            ("flat, another draw", series_values(50, {}, 2), "ok", []),
            ("last 20 slower", series_values(50, {30: 0.9}, 3), "ok", [(30, 0.9)]),
            ("the last 3 slower", series_values(50, {47: 0.9}, 3), "ok", [(47, 0.9)]),
            ("the first 3 faster", series_values(50, {0: 1.1, 3: 1.0}, 3), "ok",
             [(3, 1 / 1.1)]),
            ("a slowdown, then back", series_values(60, {20: 0.9, 40: 1.0}, 4), "ok",
             [(20, 0.9), (40, 1 / 0.9)]),
            ("two up", series_values(60, {15: 1.05, 45: 1.10}, 5), "ok",
             [(15, 1.05), (45, 1.10 / 1.05)]),
            ("four points", [10.0, 10.1, 9.9, 10.0], "too short", []),
            ("five points", [10.0, 10.1, 9.9, 10.0, 5.0], "too short", []),
            ("very noisy", noisy_values(50, 0.3, 6), "too noisy", []),
            ("noisy, but long enough", noisy_values(2000, 0.3, 6), "ok", []),
        ]
        for what, values, status, expected in cases:
            with self.subTest(what):
                found = find_steps(values, seed=7)
                self.assertEqual(found.status, status)
                self.assertEqual(len(found.steps), len(expected), found.steps)
                for step, (index, ratio) in zip(found.steps, expected):
                    self.assertLessEqual(abs(step.index - index), 2)
                    self.assertAlmostEqual(step.ratio, ratio, delta=0.01)
                    self.assertLessEqual(step.low, step.ratio)
                    self.assertLessEqual(step.ratio, step.high)
                    self.assertFalse(step.low <= 1 <= step.high, step)

    def test_the_penalty_follows_the_noise(self):
        # The same 10 % step under real noise, and under noise 50 times as large: the
        # quiet one finds it, the loud one finds nothing, not a crowd of steps.
        quiet = series_values(50, {30: 0.9}, 3)
        loud = [12.8 * math.exp(50 * math.log(v / 12.8)) for v in series_values(50, {}, 3)]
        self.assertEqual(len(find_steps(quiet).steps), 1)
        loud_found = find_steps(loud)
        self.assertEqual(loud_found.steps, [], loud_found)
        self.assertGreater(loud_found.noise, 40 * find_steps(quiet).noise)

    def test_a_stray_figure_is_not_a_step(self):
        # A run disturbed once, or twice in a row, 20 % low: no step either side of it. (Two
        # of the first or the last three low make a step of three points: the search cannot
        # tell those from a step.)
        for stray in ([20], [20, 21], [0], [3], [46], [49], [2, 3], [46, 47]):
            with self.subTest(stray):
                values = series_values(50, {}, 1)
                for i in stray:
                    values[i] *= 0.8
                self.assertEqual(find_steps(values).steps, [])

    def test_the_interval_holds_the_ratio(self):
        # A 3 % step under noise of 1 %, drawn 40 times: the 95 % interval holds the true
        # ratio nearly every time, lies about the estimate, and is as wide as the noise
        # makes it (1.96 x 1 % x sqrt(2 / 40) on each side).
        held, widths = 0, []
        for seed in range(40):
            values = [10 * (0.97 if i >= 40 else 1) * v for i, v in
                      enumerate(noisy_values(80, 0.01, 100 + seed, level=1))]
            (step,) = find_steps(values, seed=seed).steps
            self.assertLessEqual(abs(step.index - 40), 2)
            held += step.low < 0.97 < step.high
            self.assertLess(step.low, step.ratio)
            self.assertGreater(step.high, step.ratio)
            widths.append(math.log(step.high / step.low))
        self.assertGreaterEqual(held, 34)
        self.assertAlmostEqual(statistics.mean(widths) / (2 * 1.96 * 0.01 * math.sqrt(2 / 40)),
                               1, delta=0.08)

    def test_same_seed_same_interval(self):
        values = series_values(50, {30: 0.9}, 3)
        self.assertEqual(find_steps(values, seed=3), find_steps(values, seed=3))

    def test_refuses_figures_that_are_not_positive(self):
        for bad in (0.0, -1.0, math.nan, math.inf):
            with self.subTest(bad):
                with self.assertRaises(ValueError):
                    find_steps([10.0] * 10 + [bad])

    def test_long_series(self):
        values = series_values(10000, {5000: 0.9, 8000: 0.9 * 1.2}, 9)
        start = time.perf_counter()
        found = find_steps(values)
        took = time.perf_counter() - start
        print(f"\n10,000 points: {took:.2f} s, {len(found.steps)} steps", file=sys.stderr)
        self.assertEqual([(s.index, round(s.ratio, 2)) for s in found.steps],
                         [(5000, 0.9), (8000, 1.2)])


class Lines(unittest.TestCase):
    def test_describe(self):
        cases = [
            (Step(30, 0.912, 0.881, 0.938), "abc1234567",
             "slower from abc1234: ×0.91, 0.88–0.94"),
            (Step(3, 1.25, 1.2, 1.3), "def", "faster from def: ×1.25, 1.20–1.30"),
        ]
        for step, commit, text in cases:
            with self.subTest(text):
                self.assertEqual(describe(step, commit), text)

    def test_history(self):
        slower = a_series(series_values(50, {30: 0.9}, 3))
        short = a_series([12.0, 12.1, 12.2, 12.0], kernel="XXH_256", cores=4, label="tuned")
        noisy = a_series(noisy_values(50, 0.3, 6), machine="zen5", cores=None)
        lines = history_lines([slower, short, noisy])
        self.assertEqual(lines[0], "FNV1A_Talvane 16KB 1 core, machine zen3, build gcc-O2: "
                                   "50 points")
        self.assertRegex(lines[1], r"^  slower from 0030abc: ×0\.90, 0\.\d\d–0\.\d\d$")
        self.assertEqual(lines[2], "XXH_256 16KB 4 cores, machine zen3, build gcc-O2, "
                                   "label tuned: 4 points")
        self.assertEqual(lines[3], "  too short: 4 points, a step needs 3 on each side")
        self.assertEqual(lines[4], "FNV1A_Talvane 16KB, machine zen5, build gcc-O2: 50 points")
        self.assertRegex(lines[5], r"^  too noisy: one point's noise is \d+\.\d %")
        self.assertEqual(len(lines), 6)

    def test_stored_steps_are_used(self):
        series = a_series(series_values(50, {}, 1))
        series["steps"] = [{"index": 10, "ratio": 0.8, "low": 0.7, "high": 0.9,
                            "commit": series["points"][10]["commit"]}]
        self.assertEqual(history_lines([series])[1], "  slower from 0010abc: ×0.80, 0.70–0.90")


class Gate(unittest.TestCase):
    def test_cases(self):
        ends_slower = a_series(series_values(50, {30: 0.9}, 3))
        back = a_series(series_values(60, {20: 0.9, 40: 1.0}, 4), kernel="XXH_256")
        small = a_series(series_values(50, {25: 0.97}, 5), kernel="CRC32_SlicingBy8K2")
        flat = a_series(series_values(50, {}, 1), kernel="FNV1A_Delmarth")
        # (what, series, threshold, since, lines expected (regex), gate)
        cases = [
            ("ends slower", [ends_slower], 5.0, None,
             [r"^FNV1A_Talvane 16KB 1 core zen3 gcc-O2: slower from 0030abc: ×0\.90 "
              r"\(0\.\d\d–0\.\d\d\)$"], True),
            ("slower, then back", [back], 5.0, None,
             [r"^XXH_256 .*: faster from 0040abc: ×1\.11", r"^XXH_256 .*: slower from 0020abc"],
             False),
            ("a small step under the threshold", [small], 5.0, None, [], False),
            ("the same step over a lower threshold", [small], 2.0, None,
             [r"^CRC32_SlicingBy8K2 .*: slower from 0025abc: ×0\.97"], True),
            ("flat", [flat], 5.0, None, [], False),
            ("since after the slowdown", [ends_slower], 5.0, 31, [], False),
            ("since at the slowdown", [ends_slower], 5.0, 30, [r"slower from 0030abc"], True),
            ("since between: only the way back", [back], 5.0, 30, [r"faster from 0040abc"],
             False),
            ("one of many ends slower, newest first", [flat, back, ends_slower], 5.0, None,
             [r"^XXH_256 .*faster from 0040abc", r"^FNV1A_Talvane .*slower from 0030abc",
              r"^XXH_256 .*slower from 0020abc"], True),
        ]
        for what, series, threshold, since, expected, gate in cases:
            with self.subTest(what):
                lines, slower = regression_lines(series, threshold, since)
                self.assertEqual(len(lines), len(expected), lines)
                for line, pattern in zip(lines, expected):
                    self.assertRegex(line, pattern)
                self.assertIs(slower, gate)

    def test_a_later_small_step_does_not_hide_the_slowdown(self):
        # ×0.85, then a step of ×1.03, too small to list: the series still ends slower.
        series = a_series(series_values(90, {30: 0.85, 60: 0.85 * 1.03}, 11))
        lines, slower = regression_lines([series], 5.0)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(slower)
        # ×0.9, and late a step back of ×1.07, under an 8 % threshold: only the slowdown is
        # listed, but the series ends 4 % below where it was, within the threshold.
        series = a_series(series_values(90, {30: 0.9, 80: 0.9 * 1.07}, 12))
        self.assertEqual([round(s.ratio, 2) for s in find_steps(
            [p["value"] for p in series["points"]]).steps], [0.9, 1.07])
        lines, slower = regression_lines([series], 8.0)
        self.assertEqual(len(lines), 1, lines)
        self.assertFalse(slower)


if __name__ == "__main__":
    unittest.main()
