#!/usr/bin/env python3
"""Tests of tools/compare_runs.py, which compares saved runs and groups of runs with a
verdict per cell, of the runs in results/, and of the chart tools under a python3 without
matplotlib or scipy.

Run through CTest with the Python that has matplotlib (HASHBENCH_PYTHON), or by hand:
    /usr/bin/python3 tests/tools/compare_runs_test.py -v \
        [Statistics|Grouping|Outputs|SafeOutputs|Verdicts|BadInput|Timer|Collection|
         Interpreter|Pairs|Caches|Disturbed]

Most tests run the comparison in-process (compare_runs.compared, the statistics of
compare_stats.py); the tool runs as a process of its own only where the test is about
that: the files it writes, its exit status and its one line of error, the chart, the
interpreter it runs under.

The runs compared are real runs (fixtures/run.txt, results/*.txt) and copies of them with
lines changed the way another machine would print them: a group's runs scale every clock
of a real run by a factor of the group's and a small one of each run's own, and print the
figure again from the new clocks as the program does. The expected figures come from
those clocks.
"""

import math
import os
import random
import statistics
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True
HERE = Path(__file__).resolve().parent
TOOLS = HERE.parents[1] / "tools"
TOOL = TOOLS / "compare_runs.py"
RESULTS_DIR = HERE.parents[1] / "results"
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(TOOLS))
from plot_run_test import (  # noqa: E402
    KERNELS, PREAMBLE, RUN, clocks_and_figure, png_size, read_csv, report_line, windows,
    with_line, with_mhz, result_line_number, results_before)
from run_maker import cores_csv, scaled  # noqa: E402
from output_cases import check_refusals, check_writing, in_process, snapshot  # noqa: E402
from plot_run_test import unusable_cases  # noqa: E402
import compare_groups  # noqa: E402
import compare_report  # noqa: E402
import hashbench_run  # noqa: E402
import compare_runs  # noqa: E402
import compare_stats  # noqa: E402
from compare_stats import CellStats  # noqa: E402

CHART_BLOCKS = ["16KB", "128KB", "2MB", "64MB"]
CELLS = [(k, b) for k in KERNELS for b in CHART_BLOCKS]  # the table's order
ALL_UNSTABLE = f"{len(CELLS)} of {len(CELLS)} cells unstable"  # a group's warning
ZEN3 = (RESULTS_DIR / "epyc-zen3-kvm-15cpu.txt").read_text()
ONE_EACH = "no verdict can be given from one run each"
# Machine B: the fixture with two cells twice as fast and one half as fast.
B_CHANGES = {("FNV1A_Talvane", "64MB"): 0.5, ("XXH_256", "16KB"): 0.5, ("CRC32_SlicingBy8K2", "2MB"): 2}


def clocks(text, kernel, block):
    return clocks_and_figure(report_line(text.partition("The results on this computer:\n")[2],
                                         kernel, block))[0]


def machine_b():
    text = with_mhz(RUN, 3200)
    for (kernel, block), factor in B_CHANGES.items():
        text = with_line(text, kernel, block, round(clocks(RUN, kernel, block) * factor))
    return text


def gb_per_s(clocks):
    return 2**36 / (clocks / 1000) / 1e9


def compare(*args, env=None, cwd=None):
    return subprocess.run([sys.executable, str(TOOL), *map(str, args)], capture_output=True,
                          text=True, cwd=cwd,
                          env={**os.environ, "PYTHONDONTWRITEBYTECODE": "1", **(env or {})})


def run_main(*args, cwd):
    """The tool's main(args) run in this interpreter in `cwd`, as compare() runs it in a
    process of its own: its exit status, stdout and stderr."""
    status, out, err = in_process(compare_runs.main, args, cwd)
    return subprocess.CompletedProcess(args, status, out, err)


def compared(*args):
    """The comparison of `args` (the tool's command line) in-process: its CSV (the header
    and rows, as read back from the file), its Markdown lines and its warnings."""
    done = compare_runs.compared(compare_runs.parser_of().parse_args(list(map(str, args))))
    return [done.header] + done.rows, done.table, done.found


SCIPY = compare_stats.scipy_statistics()


class Scratch(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = Path(scratch.name)

    def save(self, name, text):
        path = self.dir / name
        path.write_bytes(text.encode() if isinstance(text, str) else text)
        return path


def succeeded(test, done, *warnings):
    """The tool wrote its outputs, and its stderr holds `warnings` (and no other line)."""
    test.assertEqual(done.returncode, 0, done.stderr)
    lines = done.stderr.splitlines()
    test.assertTrue(all(line.startswith("compare_runs: warning: ") for line in lines), lines)
    for warning in warnings:
        test.assertTrue(any(warning in line for line in lines), (warning, lines))
    if not warnings:
        test.assertEqual(lines, [])


# A group's GB/s at one cell: five runs about ±0.2 % apart.
TIGHT = (10.0, 10.01, 9.99, 10.02, 9.98)


def cell(values):
    return [CellStats(list(values))]


class Statistics(unittest.TestCase):
    """compare_stats.py in-process: the verdict from its figures, and the figures from the
    runs' GB/s through scipy."""

    def test_the_verdict(self):
        ABOVE, BELOW = (1.1, 1.05, 1.15), (0.9, 0.85, 0.95)
        cases = [
            # name, (ratio, low, high), p, runs (of the smaller group), noise, verdict
            ("above, p below 0.05", ABOVE, 0.0499, 5, 0.02, "faster"),
            ("above, p at 0.05", ABOVE, 0.05, 5, 0.02, "within noise"),
            ("above, p above 0.05", ABOVE, 0.2, 5, 0.02, "within noise"),
            ("below, p below 0.05", BELOW, 0.01, 5, 0.02, "slower"),
            ("below, p at 0.05", BELOW, 0.05, 5, 0.02, "within noise"),
            ("straddles 1 + noise", (1.05, 1.01, 1.09), 0.008, 5, 0.02, "within noise"),
            ("straddles 1 / (1 + noise)", (0.97, 0.95, 0.99), 0.008, 5, 0.02, "within noise"),
            ("low at 1 + noise", (1.03, 1.02, 1.04), 0.008, 5, 0.02, "within noise"),
            ("high at 1 / (1 + noise)", (0.97, 0.96, 1 / 1.02), 0.008, 5, 0.02, "within noise"),
            # 1 / 1.02 is 0.98039: an interval that tops out above 1 - noise but below it is
            # as far below 1 as 1.02 is above it.
            ("high between 1 - noise and 1 / (1 + noise)", (0.97, 0.96, 0.9802), 0.008, 5, 0.02,
             "slower"),
            ("high just under 1 / (1 + noise)", (0.97, 0.96, 0.98039), 0.008, 5, 0.02, "slower"),
            ("three runs", (1.5, 1.4, 1.6), 0.001, 3, 0.02, "no verdict"),
            ("four runs", (1.5, 1.4, 1.6), 0.03, 4, 0.02, "faster"),
            ("no interval", (1.5, math.nan, math.nan), math.nan, 5, 0.02, "no verdict"),
            ("beyond a noise of 2 %", (1.04, 1.03, 1.05), 0.008, 5, 0.02, "faster"),
            ("within a noise of 5 %", (1.04, 1.03, 1.05), 0.008, 5, 0.05, "within noise"),
        ]
        for name, (ratio, low, high), p, runs, noise, verdict in cases:
            with self.subTest(name):
                self.assertEqual(compare_stats.verdict(ratio, low, high, p, runs, noise), verdict)

    @unittest.skipUnless(SCIPY, "scipy is needed for the interval and the test")
    def test_runs_to_verdicts(self):
        cases = [
            # name, the baseline's GB/s, the group's, noise, verdict, p (None: not checked)
            ("four against four, fully apart", TIGHT[:4], [v * 1.25 for v in TIGHT[:4]],
             0.02, "faster", 2 / 70),
            ("three against three, fully apart", TIGHT[:3], [v * 1.25 for v in TIGHT[:3]],
             0.02, "no verdict", 2 / 20),
            ("3 % slower", TIGHT, [v / 1.03 for v in TIGHT], 0.02, "slower", 2 / 252),
            # Exactly the threshold's ratio: the interval holds it, so it is not beyond it.
            ("2 % slower: at the edge", TIGHT, [v / 1.02 for v in TIGHT], 0.02,
             "within noise", 2 / 252),
            ("2 % slower, a noise of 1 %", TIGHT, [v / 1.02 for v in TIGHT], 0.01, "slower",
             2 / 252),
        ]
        for name, base, group, noise, verdict, p in cases:
            with self.subTest(name):
                c = compare_stats.compare(cell(group), cell(base), noise, SCIPY)
                self.assertEqual(c.verdict, [verdict])
                self.assertAlmostEqual(c.p[0], p)
                self.assertLessEqual(c.low[0], c.ratio[0])
                self.assertGreaterEqual(c.high[0], c.ratio[0])

    @unittest.skipUnless(SCIPY, "scipy is needed for the interval and the test")
    def test_identical_runs_take_the_percentile_interval(self):
        # Every resample gives the same ratio: BCa cannot be worked out, the percentile
        # interval is that ratio.
        c = compare_stats.compare(cell([12.0] * 5), cell([10.0] * 5), 0.02, SCIPY)
        self.assertAlmostEqual(c.ratio[0], 1.2)
        self.assertAlmostEqual(c.low[0], 1.2)
        self.assertAlmostEqual(c.high[0], 1.2)
        self.assertEqual(c.verdict, ["faster"])

    def test_a_group_of_one_beside_five(self):
        c = compare_stats.compare(cell([12.0]), cell(TIGHT), 0.02, SCIPY)
        self.assertAlmostEqual(c.ratio[0], 1.2)
        self.assertAlmostEqual(c.best[0], 12.0 / 10.02)
        self.assertTrue(all(math.isnan(x) for x in (c.low[0], c.high[0], c.p[0])))
        self.assertEqual(c.verdict, ["no verdict"])

    def test_geometric_means(self):
        c = compare_stats.Comparison(6, 0.02)
        c.ratio = [2.0, 0.5, math.nan, 0.0, -1.0, 1.0]
        c.verdict = ["faster", "slower", "no verdict", "no verdict", "no verdict", "faster"]
        per_block, overall, counts = compare_stats.summary(
            c, ["16KB", "16KB", "2MB", "2MB", "2MB", "64MB"])
        self.assertAlmostEqual(per_block["16KB"], 1.0)
        self.assertTrue(math.isnan(per_block["2MB"]))  # none left
        self.assertAlmostEqual(per_block["64MB"], 1.0)
        self.assertAlmostEqual(overall, 1.0)  # of 2, 0.5 and 1
        self.assertEqual(counts, {"faster": 2, "slower": 1, "within noise": 0,
                                  "no verdict": 3})

    def test_called_by_chance(self):
        self.assertAlmostEqual(compare_stats.called_by_chance(40), 2.0)
        self.assertAlmostEqual(compare_stats.called_by_chance(40, 0.99), 0.4)
        self.assertIn("by chance in at most about 2 of the 40 cells compared (5 % of them at "
                      "95 % confidence; the noise threshold of 2 % makes it fewer)",
                      compare_report.chance_text(40, 0.02))

    def test_info2_away_from_the_median(self):
        for name, mhz, found in [("above", 2600, [(4, 155 / 2445)]),
                                 ("below", 2300, [(4, 145 / 2445)]),
                                 ("within 1 %", 2460, [])]:
            with self.subTest(name):
                off = compare_stats.off_median([2445, 2445, 2440, 2450, mhz], 0.01)
                self.assertEqual([i for i, _ in off], [i for i, _ in found])
                for (_, x), (_, y) in zip(off, found):
                    self.assertAlmostEqual(x, y)


class Grouping(unittest.TestCase):
    """Which files form a group, and in which order."""

    def test_groups_of_files(self):
        d = Path("runs")
        cases = [
            # name, the files given, the groups: (name, members, grouped)
            ("NAME-10 after NAME-9", ["A-9.txt", "A-10.txt", "A-1.txt"],
             [("A", ["A-1.txt", "A-9.txt", "A-10.txt"], True)]),
            ("NAME-01 is not a run of NAME", ["A-1.txt", "A-01.txt", "A-2.txt"],
             [("A", ["A-1.txt", "A-2.txt"], True), ("A-01", ["A-01.txt"], False)]),
            ("one run of a name is a run alone", ["A-1.txt", "B.txt"],
             [("A-1", ["A-1.txt"], False), ("B", ["B.txt"], False)]),
            ("in the order first given", ["B-1.txt", "A-1.txt", "B-2.txt", "A-2.txt"],
             [("B", ["B-1.txt", "B-2.txt"], True), ("A", ["A-1.txt", "A-2.txt"], True)]),
        ]
        for name, files, groups in cases:
            with self.subTest(name):
                formed = compare_groups.form_groups([d / f for f in files])
                self.assertEqual([(n, [p.name for p in members], grouped)
                                  for n, members, grouped in formed], groups)


def warned(test, found, *warnings):
    """The comparison's warnings hold `warnings` (and no other one)."""
    for warning in warnings:
        test.assertTrue(any(warning in line for line in found), (warning, found))
    if not warnings:
        test.assertEqual(found, [])


class Outputs(Scratch):
    def test_two_machines(self):
        a, b = self.save("zen3.txt", RUN), self.save("other.txt", machine_b())
        (self.dir / "out").mkdir()
        done = compare(a, b, "-o", self.dir / "out" / "ab.png")
        succeeded(self, done, ONE_EACH)
        width, height = png_size(self.dir / "out" / "ab.png")
        self.assertGreaterEqual(width, 1600)
        self.assertGreaterEqual(height, 1000)
        rows = read_csv(self.dir / "out" / "ab.csv")
        self.assertEqual(rows[0], ["kernel", "block",
                                   "zen3_clocks", "zen3_gb_per_s", "zen3_bytes_per_cycle", "zen3_ratio",
                                   "other_clocks", "other_gb_per_s", "other_bytes_per_cycle",
                                   "other_ratio", "other_verdict",
                                   "zen3_bytes_per_tick", "other_bytes_per_tick"])
        self.assertEqual([tuple(r[:2]) for r in rows[1:]], CELLS)
        # The new columns hold the old ones' figures, under their honest name.
        self.assertEqual([(r[4], r[8]) for r in rows[1:]], [(r[11], r[12]) for r in rows[1:]])
        text_b = machine_b()
        for row in rows[1:]:
            ca, cb = clocks(RUN, row[0], row[1]), clocks(text_b, row[0], row[1])
            self.assertEqual((row[2], row[6]), (str(ca), str(cb)))
            self.assertAlmostEqual(float(row[3]), 2**36 / (ca / 1000) / 1e9, places=3)
            self.assertAlmostEqual(float(row[7]), 2**36 / (cb / 1000) / 1e9, places=3)
            self.assertAlmostEqual(float(row[4]), 2**36 / (ca / 1000 * 2445e6), places=4)
            self.assertAlmostEqual(float(row[8]), 2**36 / (cb / 1000 * 3200e6), places=4)
            self.assertEqual(row[5], "1.000")
            expected = 1 / B_CHANGES.get(tuple(row[:2]), 1)
            self.assertAlmostEqual(float(row[9]), expected, delta=0.002, msg=row[:2])
            self.assertEqual(row[10], "no verdict")
        table = (self.dir / "out" / "ab.md").read_text().splitlines()
        self.assertTrue(any(ONE_EACH in line for line in table))
        self.assertIn("- A: zen3 (`zen3.txt`), Info2 2,445 MHz, time-stamp counter", table)
        self.assertIn("- B: other (`other.txt`), Info2 3,200 MHz, time-stamp counter", table)
        head = table.index("| kernel | block | A clocks | A GB/s | A B/tick | B clocks | B GB/s "
                           "| B B/tick | B × | B verdict |")
        rest = table[head + 2:]
        body = rest[: next((i for i, line in enumerate(rest) if not line.startswith("| `")),
                           len(rest))]
        self.assertEqual(len(body), len(CELLS))
        talvane = body[CELLS.index(("FNV1A_Talvane", "64MB"))].split(" | ")
        self.assertEqual(talvane[:2], ["| `FNV1A_Talvane`", "64 MB"])
        self.assertEqual(talvane[-2:], ["2.000", "no verdict |"])

    def test_a_run_with_itself_and_its_windows_copy(self):
        # A copy of a run, and the same run as a Windows build saves it: every ratio 1.000.
        a, b, c = self.save("a.txt", RUN), self.save("b.txt", RUN), self.save("w.txt", windows(RUN))
        done = compare(a, b, c, "--label", "first", "--label", "copy", "--label", "windows",
                       cwd=self.dir)
        succeeded(self, done, ONE_EACH)
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                         ["a.txt", "b.txt", "compare.csv", "compare.md", "compare.png", "w.txt"])
        rows = read_csv(self.dir / "compare.csv")
        self.assertEqual([rows[0][i] for i in (2, 6, 11)],
                         ["first_clocks", "copy_clocks", "windows_clocks"])
        for row in rows[1:]:
            self.assertEqual([row[i] for i in (5, 9, 14)], ["1.000"] * 3)
            self.assertEqual(row[2:6], row[6:10])
            self.assertEqual(row[2:6], row[11:15])
            self.assertEqual([row[10], row[15]], ["no verdict"] * 2)
        body = [line for line in (self.dir / "compare.md").read_text().splitlines()
                if line.startswith("| `")]
        self.assertEqual(len(body), len(CELLS))
        for line in body:
            cells = line.strip("| ").split(" | ")
            self.assertEqual([cells[8], cells[13]], ["1.000", "1.000"], line)


# Each run's own factor on its clocks: a small spread between the runs of a group (about
# ±1 %), two orders of it, and a wide one (±10 %).
SMALL = (1.0, 1.004, 0.996, 1.008, 0.992)
SMALL_B = (0.998, 1.006, 1.002, 0.994, 1.01)
WIDE = (0.90, 0.95, 1.0, 1.05, 1.10)


def per_block(verdict):
    return dict.fromkeys(CHART_BLOCKS, verdict) if isinstance(verdict, str) else verdict


class Verdicts(Scratch):
    """Groups made from real runs with known factors on their clocks get the verdicts those
    factors call for, with the medians, ratios and intervals of the clocks themselves."""

    # name, the real run, the baseline's factors per run, then per other group: its clocks
    # factor (one, or per block) and its factors per run, and the verdict expected (one, or
    # per block); the warnings expected.
    CASES = [
        ("0.8 is faster, 1.25 slower", RUN, SMALL,
         [(0.8, SMALL_B, "faster"), (1.25, SMALL_B, "slower")], []),
        ("1.0 is within noise", ZEN3, SMALL, [(1.0, SMALL_B, "within noise")], []),
        ("a copy of itself", RUN, SMALL, [(1.0, SMALL, "within noise")], []),
        # A plain threshold on the ratio (1.05 > 1.02) would call it faster.
        ("5 % apart, runs ±10 %", ZEN3, WIDE, [(1 / 1.05, WIDE, "within noise")],
         [f"A: {ALL_UNSTABLE}", f"B: {ALL_UNSTABLE}"]),
        ("only 64 MB faster", ZEN3, SMALL,
         [({"64MB": 0.8}, SMALL_B, {"16KB": "within noise", "128KB": "within noise",
                                    "2MB": "within noise", "64MB": "faster"})], []),
        ("one run each", RUN, (1.0,), [(0.8, (1.0,), "no verdict")], [ONE_EACH]),
        ("one run beside five", RUN, SMALL, [(0.8, (1.0,), "no verdict")],
         ["B: one run: no verdict can be given from one run; 5 or more recommended"]),
        ("three runs", RUN, SMALL[:3], [(0.8, SMALL_B[:3], "no verdict")],
         ["A: verdicts unreliable: 3 runs; 5 or more recommended",
          "B: verdicts unreliable: 3 runs; 5 or more recommended"]),
        ("four runs against four, fully apart", RUN, SMALL[:4], [(0.8, SMALL_B[:4], "faster")],
         ["A: verdicts unreliable: 4 runs; 5 or more recommended",
          "B: verdicts unreliable: 4 runs; 5 or more recommended"]),
        ("an outlier run of 15 %", RUN, SMALL, [(1.0, SMALL_B[:4] + (1.15,), "within noise")],
         [f"B: {ALL_UNSTABLE}", "a shared machine, other load or frequency scaling"]),
    ]

    def make(self, name, base, factor, runs):
        """The runs of group `name`: `base` scaled by `factor` and each run's own; returns
        their files and per cell their clocks."""
        paths, clocks_of = [], {key: [] for key in CELLS}
        for k, own in enumerate(runs, 1):
            f = ({b: factor.get(b, 1.0) * own for b in CHART_BLOCKS} if isinstance(factor, dict)
                 else factor * own)
            text = scaled(base, f)
            paths.append(self.save(f"{name}-{k}.txt", text))
            for key in CELLS:
                clocks_of[key].append(clocks(text, *key))
        return paths, clocks_of

    def test_cases(self):
        for name, base, base_runs, others, expected_warnings in self.CASES:
            with self.subTest(name):
                for old in self.dir.iterdir():
                    old.unlink()
                files, labels = [], ["--label", "A"]
                paths, base_clocks = self.make("A", base, 1.0, base_runs)
                files += paths
                groups = []
                for i, (factor, runs, verdict) in enumerate(others):
                    label = "BC"[i]
                    paths, group_clocks = self.make(label, base, factor, runs)
                    files += paths
                    labels += ["--label", label]
                    groups.append((label, group_clocks, per_block(verdict)))
                rows, table, found = compared(*files, *labels)
                warned(self, found, *expected_warnings)
                table = "\n".join(table)
                column = {c: i for i, c in enumerate(rows[0])}
                self.assertEqual([tuple(r[:2]) for r in rows[1:]], CELLS)
                for warning in expected_warnings:
                    self.assertIn(warning, table)
                single = len(base_runs) == 1
                for row in rows[1:]:
                    key = (row[0], row[1])
                    base_gbps = [gb_per_s(c) for c in base_clocks[key]]
                    for label, group_clocks, verdicts in groups:
                        gbps = [gb_per_s(c) for c in group_clocks[key]]
                        ratio = statistics.median(gbps) / statistics.median(base_gbps)
                        self.assertEqual(row[column[f"{label}_verdict"]], verdicts[key[1]],
                                         (label, key))
                        self.assertAlmostEqual(float(row[column[f"{label}_ratio"]]), ratio,
                                               delta=0.0015, msg=(label, key))
                        if single:
                            continue
                        for stat, value in [("n", len(gbps)),
                                            ("median_gb_per_s", statistics.median(gbps)),
                                            ("min_gb_per_s", min(gbps)),
                                            ("max_gb_per_s", max(gbps))]:
                            self.assertAlmostEqual(float(row[column[f"{label}_{stat}"]]), value,
                                                   delta=0.0015, msg=(label, key, stat))
                        self.assertAlmostEqual(float(row[column[f"{label}_max_ratio"]]),
                                               max(gbps) / max(base_gbps), delta=0.0015)
                        if len(gbps) == 1:  # no interval, no test
                            self.assertEqual([row[column[f"{label}_{c}"]] for c in
                                              ("ratio_low", "ratio_high", "p")], ["", "", ""])
                            continue
                        low = float(row[column[f"{label}_ratio_low"]])
                        high = float(row[column[f"{label}_ratio_high"]])
                        self.assertLessEqual(low, ratio + 0.0005, (label, key))
                        self.assertGreaterEqual(high, ratio - 0.0005, (label, key))
                        p = float(row[column[f"{label}_p"]])
                        self.assertTrue(0 < p <= 1, (label, key, p))
                        if name.startswith("5 %"):
                            self.assertGreater(ratio, 1.02)
                for label in ["A"] + [g[0] for g in groups]:
                    if f"{label}: {ALL_UNSTABLE}" in " ".join(expected_warnings):
                        self.assertEqual({r[column[f"{label}_unstable"]] for r in rows[1:]},
                                         {"unstable"})
                        self.assertEqual(table.count(" % unstable |"),
                                         len(CELLS) * sum(f"{x}: {ALL_UNSTABLE}" in
                                                          " ".join(expected_warnings)
                                                          for x in "ABC"))
                for label, _, _ in groups:
                    counted = [r[column[f"{label}_verdict"]] for r in rows[1:]]
                    summary = next(line for line in table.splitlines()
                                   if line.startswith(f"| {label} | A |")) if not single else ""
                    if summary:
                        self.assertTrue(summary.endswith(" | ".join(
                            str(counted.count(v)) for v in
                            ("faster", "slower", "within noise", "no verdict")) + " |"), summary)

    def test_a_run_of_another_machine(self):
        # Info2 above the group's median or below it: a run of another machine either way.
        for mhz, off in [(2600, "6.3 %"), (2300, "5.9 %")]:
            with self.subTest(mhz):
                a, _ = self.make("A", RUN, 1.0, SMALL)
                a[-1].write_text(with_mhz(a[-1].read_text(), mhz))
                b, _ = self.make("B", RUN, 1.0, SMALL_B)
                _, table, found = compared(*a, *b)
                warning = (f"{a[-1]}: Info2 {mhz:,} MHz is {off} from its group's median "
                           "(2,445 MHz): it may come from another machine")
                warned(self, found, warning)
                self.assertIn(warning, "\n".join(table))

    def test_baseline(self):
        a, _ = self.make("A", RUN, 1.0, SMALL)
        b, _ = self.make("B", RUN, 0.8, SMALL_B)
        rows, _, found = compared(*a, *b, "--baseline", "B")
        warned(self, found)
        self.assertEqual(rows[0][2], "B_n")
        self.assertEqual({r[rows[0].index("A_verdict")] for r in rows[1:]}, {"slower"})

    def test_the_same_input_gives_the_same_csv(self):
        a, _ = self.make("A", ZEN3, 1.0, WIDE)
        b, _ = self.make("B", ZEN3, 0.95, SMALL_B)
        args = compare_runs.parser_of().parse_args(list(map(str, a + b)))
        for out in ("first.csv", "second.csv"):
            done = compare_runs.compared(args)
            with hashbench_run.Outputs([self.dir / out]) as files:
                files.csv(self.dir / out, done.header, done.rows)
                files.commit()
        self.assertEqual((self.dir / "first.csv").read_bytes(),
                         (self.dir / "second.csv").read_bytes())

    def test_noise_changes_a_verdict(self):
        # 4 % faster in every cell, with runs about ±1 %: beyond a 2 % threshold, within 5 %.
        a, _ = self.make("A", RUN, 1.0, SMALL)
        b, _ = self.make("B", RUN, 1 / 1.04, SMALL_B)
        for noise, verdict in [("2", "faster"), ("5", "within noise")]:
            with self.subTest(noise):
                rows, table, _ = compared(*a, *b, "--noise", noise)
                self.assertEqual({r[rows[0].index("B_verdict")] for r in rows[1:]}, {verdict})
                self.assertTrue(any(f"lies above 1 + {noise} %" in line for line in table))


class BadInput(Scratch):
    """Bad input through the tool's main() in-process, and a few of the same cases through
    the tool as a process: one line of error, the exit status, nothing written."""

    def test_one_error_line_and_nothing_written(self):
        cut = RUN.rindex("FNV1A_Talvane: (128KB block)") + 40
        denied = (PREAMBLE + "The results on this computer:\n\nAllocating HASH memory 512MB ... "
                  "\nTarnwick: Needed memory allocation denied!\n\n")
        good = self.save("good.txt", RUN)
        cases = [
            # name, the second file's content (None: missing), extra arguments, a description
            # to write (name, text), and the message
            ("truncated", RUN[:cut], [], None,
             f"bad.txt: line {RUN.count(chr(10), 0, cut) + 1}: incomplete run: "
             f"{results_before('FNV1A_Talvane', '128KB')} of {len(CELLS)} results"),
            ("an edited line", RUN.replace(report_line(RUN[len(PREAMBLE):], "XXH_256", "2MB"),
                                           report_line(RUN[len(PREAMBLE):], "XXH_256", "2MB")
                                           .replace("MB per clock", "0MB per clock")), [], None,
             f"bad.txt: line {result_line_number('XXH_256', '2MB')}: "),
            ("foreign", (HERE / "CMakeLists.txt").read_text(), [], None,
             "bad.txt: not the output of a hashbench run"),
            ("failed allocation", denied, [], None,
             f"bad.txt: line {PREAMBLE.count(chr(10)) + 4}: the run stopped early: its memory pool"),
            ("missing", None, [], None, "bad.txt: no such file"),
            ("the same file twice", "same", [], None, "good.txt: the same file twice"),
            ("one run", "one", [], None, "give two or more runs"),
            ("labels", RUN, ["--label", "x"], None, "1 --label for 2 groups"),
            ("same labels", RUN, ["--label", "x", "--label", "x"], None, "the same --label"),
            ("unknown timer", RUN, ["--timer", "nosuch"], None, "--timer nosuch: no group has"),
            ("unknown baseline", RUN, ["--baseline", "nosuch"], None,
             "--baseline nosuch: no group has"),
            ("0 MHz", with_mhz(RUN, 0), [], None,
             f"bad.txt: line {PREAMBLE.count(chr(10)) + 8}: Info2 gives 0 MHz"),
            ("bad counter", RUN, [], ("bad.md", "- Counter: rdtsc\n"),
             "bad.md: line 1: the counter is 'cycles' or 'timer', not 'rdtsc'"),
            ("output over a run", RUN, ["-o", "bad.txt"], None,
             "-o bad.txt: -o names the chart, a .png such as bad.png; the table and the CSV"),
            ("output over a description", RUN, ["-o", "good.png"], ("good.md", "- x\n"),
             "good.md: the output would overwrite the description of"),
            ("output beside a run", RUN, ["-o", "bad.png"], None,
             "bad.md: the output would overwrite the description of"),
        ]
        for name, content, extra, description, message in cases:
            with self.subTest(name):
                for p in self.dir.iterdir():
                    if p.name != "good.txt":
                        p.unlink()
                if description:
                    self.save(*description)
                if isinstance(content, str) and content not in ("same", "one"):
                    self.save("bad.txt", content)
                files = {"same": [good, Path("good.txt")], "one": [good]}.get(
                    content, [good, self.dir / "bad.txt"])
                before = sorted(p.name for p in self.dir.iterdir())
                done = run_main(*files, *extra, cwd=self.dir)
                self.assertNotEqual(done.returncode, 0)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertTrue(done.stderr.startswith("compare_runs: error: "), done.stderr)
                self.assertIn(message, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertEqual(sorted(p.name for p in self.dir.iterdir()), before)

    def test_groups(self):
        note = next(line for line in PREAMBLE.split("\n") if line.startswith("Note1:"))
        other_program = RUN.replace(note, note + " (and L4)")
        link = ("link", "A-1.txt")
        cases = [
            # name, the files (name -> text, or a link to another), the arguments after
            # the files, the status and the message
            ("a group of two counters",
             {"A-1.txt": RUN, "A-2.txt": RUN, "A-1.md": "- Counter: timer\n",
              "A.md": "# A\n- Counter: cycles\n"}, [], 1,
             "A-1.txt: the counter is a timer (A-1.md: line 1), but A-2.txt's counts cycles "
             "(A.md: line 2): a group mixes counter kinds"),
            ("--timer on one run of a group", {"A-1.txt": RUN, "A-2.txt": RUN},
             ["--timer", "A-1.txt"], 1,
             "A-1.txt: the counter is a timer (--timer), but A-2.txt's counts cycles (no "
             "description)"),
            ("a file in two groups", {"A-1.txt": RUN, "A-2.txt": RUN, "B-1.txt": link,
                                      "B-2.txt": RUN}, [], 1,
             "B-1.txt: the same file is in two groups, A (as A-1.txt) and B"),
            ("two programs in a group", {"A-1.txt": RUN, "A-2.txt": other_program}, [], 1,
             f"A-2.txt: line {PREAMBLE.split(chr(10)).index(note) + 1}: its preamble differs "
             "from that of A-1.txt"),
            ("a noise of -1 %", {"A-1.txt": RUN, "B-1.txt": RUN}, ["--noise", "-1"], 2,
             "argument --noise: -1: give a percentage from 0 to below 100"),
            ("a noise that is no number", {"A-1.txt": RUN, "B-1.txt": RUN}, ["--noise", "x"],
             2, "argument --noise: 'x' is not a number of percent"),
        ]
        for name, files, extra, status, message in cases:
            with self.subTest(name):
                for old in self.dir.iterdir():
                    old.unlink()
                for file, text in files.items():
                    if isinstance(text, tuple):
                        (self.dir / file).symlink_to(text[1])
                    else:
                        self.save(file, text)
                before = sorted(p.name for p in self.dir.iterdir())
                done = run_main(*[f for f in files if f.endswith(".txt")], *extra,
                                cwd=self.dir)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertIn(message, done.stderr)
                if status == 1:
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                else:
                    self.assertTrue(done.stderr.startswith("usage: "), done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertEqual(sorted(p.name for p in self.dir.iterdir()), before)

    def test_as_a_process(self):
        # The same refusals from the command line: the one line and the status are the
        # process's, with no traceback and nothing written.
        good = self.save("good.txt", RUN)
        cases = [
            # name, the second file's content, extra arguments, the status, the message
            ("truncated", RUN[:RUN.rindex("FNV1A_Talvane: (128KB block)") + 40], [], 1,
             f"incomplete run: {results_before('FNV1A_Talvane', '128KB')} of {len(CELLS)} "
             "results"),
            ("missing", None, [], 1, "bad.txt: no such file"),
            ("a noise of -1 %", RUN, ["--noise", "-1"], 2,
             "argument --noise: -1: give a percentage from 0 to below 100"),
        ]
        for name, content, extra, status, message in cases:
            with self.subTest(name):
                (self.dir / "bad.txt").unlink(missing_ok=True)
                if content is not None:
                    self.save("bad.txt", content)
                before = snapshot(self.dir)
                done = compare(good, self.dir / "bad.txt", *extra, cwd=self.dir)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                lines = done.stderr.splitlines()
                if status == 1:
                    self.assertEqual(lines, [lines[0]])
                    self.assertTrue(lines[0].startswith("compare_runs: error: "), lines)
                else:  # argparse's usage, then its one line
                    self.assertTrue(lines[0].startswith("usage: "), lines)
                    self.assertTrue(lines[-1].startswith("compare_runs.py: error: "), lines)
                self.assertEqual(done.stdout, "")
                self.assertEqual(snapshot(self.dir), before)


class SafeOutputs(Scratch):
    """Outputs checked before any work and written whole or not at all; impossible
    figures refused, naming the run; an ambiguous --baseline refused. The previous
    outputs stay byte for byte as they were."""

    def setUp(self):
        super().setUp()
        self.save("a.txt", RUN)
        self.save("b.txt", scaled(RUN, 0.9))
        for suffix in (".png", ".md", ".csv"):
            self.save("compare" + suffix, f"the previous {suffix}\n")

    def test_refusals(self):
        def folder(d):
            (d / "d").mkdir(exist_ok=True)

        def same_name_twice(d):
            for sub in ("x", "y"):
                (d / sub).mkdir(exist_ok=True)
                for k in (1, 2):
                    (d / sub / f"m-{k}.txt").write_text(scaled(RUN, 1 + k / 100))

        cases = [
            ("-o with a wrong suffix", ["a.txt", "b.txt", "-o", "res.csv"], 2,
             "-o res.csv: -o names the chart, a .png such as res.png; the table and the CSV "
             "go beside it (res.md and res.csv)", None),
            ("-o a folder", ["a.txt", "b.txt", "-o", "d"], 2, "-o d: is a folder", folder),
            ("-o in a missing folder", ["a.txt", "b.txt", "-o", "nosuch/ab.png"], 2,
             "nosuch/ab.png: no folder nosuch; make it first", None),
            ("-o over an input's description", ["a.txt", "b.txt", "-o", "a.png"], 2,
             "a.md: the output would overwrite the description of a.txt; name another -o",
             None),
            ("an ambiguous --baseline",
             ["x/m-1.txt", "x/m-2.txt", "y/m-1.txt", "y/m-2.txt", "--baseline", "m"], 1,
             "--baseline m: 2 groups have that name (x/m, y/m)", same_name_twice),
        ]
        for what, text, says in unusable_cases("bad.txt"):
            cases.append((what, ["a.txt", "bad.txt"], 1, says,
                          lambda d, text=text: (d / "bad.txt").write_text(text)))
        check_refusals(self, "compare_runs", compare_runs.main, cases, self.dir)

    def test_the_hint_only_without_o(self):
        self.save("a-1.md", "- Counter: cycles\n")
        self.save("a-1.txt", RUN)
        before = snapshot(self.dir)
        done = compare("a-1.txt", "b.txt", "-o", "a-1.png", cwd=self.dir)
        self.assertEqual(done.returncode, 2)
        self.assertIn("a-1.md: the output would overwrite the description of a-1.txt; name "
                      "another -o", done.stderr)
        self.assertNotIn("use -o", done.stderr)
        self.assertEqual(snapshot(self.dir), before)

    def test_a_failed_or_interrupted_write_keeps_the_previous_files(self):
        check_writing(self, "compare_runs", compare_runs.main, ["a.txt", "b.txt"], self.dir)


class Timer(Scratch):
    """A timer run is compared in GB/s; no bytes-per-cycle figure is printed for it."""

    def check(self, label_b, rows, table):
        self.assertEqual(rows[0][8], f"{label_b}_bytes_per_cycle")
        for row in rows[1:]:
            self.assertNotEqual(row[4], "")  # the cycle-counter run keeps its figure
            self.assertEqual(row[8], "")
            cb = clocks(RUN, row[0], row[1])
            self.assertAlmostEqual(float(row[7]), 2**36 / (cb / 1000) / 1e9, places=3)
            self.assertEqual(row[9], "1.000")
        self.assertIn(f"- B: {label_b} (`{label_b}.txt`), Info2 25 MHz, a timer, not a core clock: "
                      "compared in GB/s, no bytes per tick", table)
        body = [line.strip("| ").split(" | ") for line in table if line.startswith("| `")]
        self.assertEqual({cells[7] for cells in body}, {"timer"})
        self.assertTrue(any("not the core clock" in line for line in table[-4:]))

    def test_by_option_or_description(self):
        a = self.save("zen3.txt", RUN)
        b = self.save("board.txt", with_mhz(RUN, 25))
        for name, args, description in [("by label", ["--timer", "board"], None),
                                        ("by file", ["--timer", b], None),
                                        ("by description", [], "# A board\n- Counter: timer\n")]:
            with self.subTest(name):
                if description:
                    self.save("board.md", description)
                rows, table, found = compared(a, b, *args)
                warned(self, found, ONE_EACH)
                self.check("board", rows, table)


class Disturbed(Scratch):
    """A run whose group's description flags it as disturbed (its run delay over 1 % of
    its time, as tools/collect_runs.py writes it) is named in a warning, and left out of
    the verdicts with --drop-disturbed."""

    def group(self, name, factors, delays):
        """The runs of `name`, `RUN` scaled by `factors`, and its description with a line
        per run of the given run delays (None: no line, as in an older description)."""
        paths, lines = [], [f"# {name}", "", "- Counter: cycles"]
        for k, (factor, delay) in enumerate(zip(factors, delays), 1):
            paths.append(self.save(f"{name}-{k}.txt", scaled(RUN, factor)))
            if delay is not None:
                lines.append(hashbench_run.conditions_line(
                    f"{name}-{k}.txt", hashbench_run.RunConditions(60.0, delay, 500, 0.2)))
        self.save(f"{name}.md", "\n".join(lines) + "\n")
        return paths

    def test_named_then_dropped(self):
        a = self.group("A", SMALL, [0.1] * 5)
        # B-5 waited 3 s of 63 for its CPU, and ran 30 % slower for it.
        b = self.group("B", SMALL_B[:4] + (1.3,), [0.1, 0.2, None, 0.1, 3.0])
        warning = "B: disturbed run(s), their run delay over 1 % of their time: B-5.txt (4.8 %)"
        _, table, found = compared(*a, *b)
        warned(self, found, f"{warning}; --drop-disturbed leaves them out")
        rows, table, found = compared(*a, *b, "--drop-disturbed")
        dropped = f"{warning}; left out of the verdicts (--drop-disturbed), 4 run(s) left"
        self.assertIn(dropped, found)
        self.assertTrue(any(dropped in line for line in table), table)
        column = rows[0].index("B_n")
        self.assertEqual({row[column] for row in rows[1:]}, {"4"})
        self.assertEqual({row[rows[0].index("B_verdict")] for row in rows[1:]},
                         {"within noise"})

    def test_every_run_disturbed(self):
        a = self.group("A", SMALL, [0.1] * 5)
        b = self.group("B", SMALL_B[:2], [2.0, 1.0])
        with self.assertRaisesRegex(compare_groups.Failed,
                                    "B: every run is disturbed .*would leave none"):
            compared(*a, *b, "--drop-disturbed")
        done = compare(*a, *b, "--drop-disturbed", "-o", self.dir / "c.png")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("B: every run is disturbed", done.stderr)
        self.assertFalse((self.dir / "c.png").exists())


class Collection(unittest.TestCase):
    """Every run in results/ is a complete run beside its description (its own, or its
    group's), a group of 5 runs or more is among them, and they compare."""

    def test_runs_and_descriptions(self):
        runs = sorted(RESULTS_DIR.glob("*.txt"))
        self.assertGreaterEqual(len(runs), 2)
        sys.path.insert(0, str(TOOLS))
        import hashbench_run
        groups = {}
        for run in runs:
            with self.subTest(run.name):
                hashbench_run.read_run(run)
                group = hashbench_run.group_name_of(run)
                self.assertIn(hashbench_run.counter_of(run, group), ("cycles", "timer"))
                groups[group or run.stem] = groups.get(group or run.stem, 0) + 1
        self.assertGreaterEqual(max(groups.values()), 5, groups)
        rows, _, _ = compared(*runs)
        self.assertEqual(len(rows), len(CELLS) + 1)
        verdicts = [i for i, name in enumerate(rows[0]) if name.endswith("_verdict")]
        self.assertEqual(len(verdicts), len(groups) - 1)


class Interpreter(Scratch):
    """The chart tools draw, and compare_runs.py works out its statistics, when the python3
    first on PATH lacks matplotlib and scipy and /usr/bin/python3 has them; when neither
    has them, they name both interpreters and the package."""

    @classmethod
    def setUpClass(cls):
        system = subprocess.run(["/usr/bin/python3", "-c", "import matplotlib, scipy"],
                                capture_output=True) if Path("/usr/bin/python3").exists() else None
        cls.system_has_them = bool(system) and system.returncode == 0

    def setUp(self):
        super().setUp()
        if not self.system_has_them:
            self.skipTest("no /usr/bin/python3 with matplotlib and scipy to fall back on")
        # A virtual environment without the system's packages, as pyenv's python3 is.
        venv = self.dir / "venv"
        (venv / "bin").mkdir(parents=True)
        (venv / "bin" / "python3").symlink_to("/usr/bin/python3")
        (venv / "pyvenv.cfg").write_text("home = /usr/bin\ninclude-system-site-packages = false\n")
        self.python = venv / "bin" / "python3"
        self.env = {**os.environ, "PATH": f"{venv / 'bin'}{os.pathsep}{os.environ['PATH']}",
                    "PYTHONDONTWRITEBYTECODE": "1"}
        self.env.pop("HASHBENCH_TOOLS_REEXEC", None)
        probe = subprocess.run(["python3", "-c", "import matplotlib"], env=self.env,
                               capture_output=True)
        self.assertNotEqual(probe.returncode, 0, "the first python3 should lack matplotlib")
        # Each command in a folder of its own, so that they can run side by side.
        for name, _, _, _, _ in self.commands():
            (self.dir / name).mkdir()
            for run in ("a.txt", "b.txt", "g-1.txt", "g-2.txt", "h-1.txt", "h-2.txt"):
                self.save(f"{name}/{run}", RUN)

    def commands(self):
        """name, the command, its outputs, the package it needs first, its warnings"""
        outputs = ["compare.png", "compare.md", "compare.csv"]
        return [("plot_run", [TOOLS / "plot_run.py", "a.txt"], ["a.png", "a.csv"],
                 "python3-matplotlib", []),
                ("compare_runs", [TOOLS / "compare_runs.py", "a.txt", "b.txt"], outputs,
                 "python3-matplotlib", [ONE_EACH]),
                ("compare_runs groups", [TOOLS / "compare_runs.py", "g-1.txt", "g-2.txt",
                                         "h-1.txt", "h-2.txt"], outputs, "python3-scipy",
                 ["g: verdicts unreliable: 2 runs"])]

    def run_all(self, env):
        """Every command at once, each in its folder: {name: its CompletedProcess}."""
        started = {name: (command, subprocess.Popen(
                       command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       cwd=self.dir / name, env=env))
                   for name, command, _, _, _ in self.commands()}
        done = {}
        for name, (command, process) in started.items():
            out, err = process.communicate(timeout=100)
            done[name] = subprocess.CompletedProcess(command, process.returncode, out, err)
        return done

    def test_the_system_python_draws_the_chart(self):
        done = self.run_all(self.env)
        for name, command, outputs, _, expected in self.commands():
            with self.subTest(name):
                succeeded(self, done[name], *expected)
                for output in outputs:
                    self.assertTrue((self.dir / name / output).is_file(), output)
                png_size(self.dir / name / outputs[0])

    def test_neither_has_it(self):
        for module in ("matplotlib", "scipy"):
            shadow = self.dir / "site" / module
            shadow.mkdir(parents=True)
            (shadow / "__init__.py").write_text(
                f"raise ImportError(\"No module named '{module}'\")\n")
        done = self.run_all({**self.env, "PYTHONPATH": str(self.dir / "site")})
        for name, command, outputs, package, _ in self.commands():
            with self.subTest(name):
                done_here = done[name]
                self.assertNotEqual(done_here.returncode, 0)
                self.assertEqual(len(done_here.stderr.splitlines()), 1, done_here.stderr)
                self.assertIn(f"neither {self.python} (the python3 first on your PATH) nor "
                              "/usr/bin/python3 has", done_here.stderr)
                self.assertIn(f"apt-get install {package}, then run /usr/bin/python3 "
                              f"{command[0]} {' '.join(map(str, command[1:]))}",
                              done_here.stderr)
                self.assertFalse((self.dir / name / outputs[0]).exists())


def pairs(factor, n=10, jitter=0.005, seed=1):
    """`n` interleaved pairs (a's GB/s, b's): a drifts by up to 30 % from pair to pair, as a
    shared machine does, b runs at `factor` times a's with a jitter of its own of up to
    ±`jitter` per pair."""
    rng = random.Random(seed)
    a = [10 * (1 + 0.3 * rng.random()) for _ in range(n)]
    return a, [x * factor * (1 + rng.uniform(-jitter, jitter)) for x in a]


class Pairs(Scratch):
    """hashbench_cores CSVs: the verdict from interleaved pairs (compare_stats.paired), one
    CSV of pairs through the tool, two CSVs compared unpaired."""

    def test_paired_verdicts(self):
        steady = [10.0, 12.0, 16.0, 8.0, 10.0, 12.0, 16.0, 8.0, 20.0, 24.0, 10.0, 12.0]
        cases = [
            # name, (a, b), verdict of b against a, (low, high) if exactly known
            ("1.25 x", pairs(1.25), "faster", None),
            ("0.8 x", pairs(0.8), "slower", None),
            ("1.0 x", pairs(1.0), "within noise", None),
            ("straddles the threshold", pairs(1.02, jitter=0.02), "within noise", None),
            ("5 pairs", pairs(1.25, n=5), "no verdict", None),
            # Without jitter every |log r| ties: no exact test, and BCa gives nan.
            ("8 equal ratios: too few for the approximation",
             (steady[:8], [x * 1.25 for x in steady[:8]]), "no verdict", (1.25, 1.25)),
            ("12 equal ratios: the normal approximation",
             (steady, [x * 1.25 for x in steady]), "faster", (1.25, 1.25)),
            ("every ratio 1", (steady, list(steady)), "within noise", (1.0, 1.0)),
        ]
        for name, (a, b), verdict, interval in cases:
            with self.subTest(name):
                found = compare_stats.paired(a, b, 0.02)
                self.assertEqual(found.verdict, verdict)
                if interval:
                    self.assertEqual((found.low, found.high), interval)
                else:
                    self.assertLessEqual(found.low, found.ratio)
                    self.assertLessEqual(found.ratio, found.high)

    def test_the_figures_of_pairs(self):
        base = [10.0, 12.5, 9.0, 14.0, 11.0, 13.0, 10.5, 12.0, 9.5, 15.0]
        near = [1.05 * (1 + d) for d in (-0.002, 0.001, 0.0, 0.002, -0.001, 0.0015, -0.0015,
                                         0.0005, -0.0005)]
        cases = [
            # name, each pair's ratio (b / a), the ratio, the interval lies within, p (None:
            # not checked), the verdict
            # The median of the log ratios: their mean would give 1.124.
            ("nine pairs at 1.05, one at 2.0", [1.05] * 9 + [2.0], 1.05, (1.05, 1.05), None,
             "faster"),
            # The interval is the median's: the outlier moves it hardly at all (the mean's
            # would reach past 1.1).
            ("nine pairs near 1.05, one at 2.0", near + [2.0], 1.05, (1.045, 1.055), 2 / 1024,
             "faster"),
            # Exact for six pairs: five up and the smallest down give W- = 1, and
            # p = 2 * 2 / 64; the normal approximation would give 0.046.
            ("six pairs, the smallest down", [1.03, 1.04, 1.05, 1.06, 1.07, 1 / 1.01], None,
             (1.0, 1.07), 0.0625, "within noise"),
            ("six pairs, all up", [1.03, 1.04, 1.05, 1.06, 1.07, 1.08], None, (1.03, 1.08),
             2 / 64, "faster"),
            # Too few pairs for any verdict, even where every pair ran at one speed.
            ("five identical pairs", [1.0] * 5, 1.0, (1.0, 1.0), None, "no verdict"),
        ]
        for name, ratios, ratio, (low, high), p, verdict in cases:
            with self.subTest(name):
                a = base[:len(ratios)]
                found = compare_stats.paired(a, [x * r for x, r in zip(a, ratios)], 0.02)
                self.assertEqual(found.verdict, verdict)
                if ratio is not None:
                    self.assertAlmostEqual(found.ratio, ratio, delta=0.001)
                self.assertLessEqual(low - 1e-9, found.low)
                self.assertLessEqual(found.low, found.ratio)
                self.assertLessEqual(found.ratio, found.high)
                self.assertLessEqual(found.high, high + 1e-9)
                if p is not None:
                    self.assertAlmostEqual(found.p, p, places=9)

    def test_pairing_sees_through_a_shared_drift(self):
        a, b = pairs(1.05, n=10, jitter=0.003)
        self.assertLess(max(a), min(b) * 1.2)  # the two sides overlap widely
        unpaired = compare_stats.compare(cell(b), cell(a), 0.02, SCIPY)
        self.assertEqual(unpaired.verdict, ["within noise"])
        found = compare_stats.paired(a, b, 0.02)
        self.assertEqual(found.verdict, "faster")
        self.assertLess(found.low, 1.05)
        self.assertLess(1.05, found.high)

    def cells(self, blocks=("16KB", "64MB"), threads=(1, 2)):
        """a:myhash and b:myhash (5 % faster) in pairs, and a built-in kernel alone."""
        found = []
        for i, (block, n) in enumerate((b, t) for b in blocks for t in threads):
            a, b = pairs(1.05, jitter=0.003, seed=i)
            found += [("a:myhash", block, n, [x * n for x in a]),
                      ("b:myhash", block, n, [x * n for x in b]),
                      ("FNV1A_Talvane", block, n, a)]
        return found

    def test_one_csv_of_pairs(self):
        run = self.save("pairs.csv", cores_csv(self.cells(), caches=(1 << 20, 96 << 20)))
        (self.dir / "out").mkdir()
        done = compare(run, "-o", self.dir / "out" / "ab.png")
        l3 = "this run: that machine's 64 MB cells on 1 thread are served by L3, not memory"
        succeeded(self, done, l3)
        self.assertEqual(len([w for w in done.stderr.splitlines() if "served by" in w]), 1)
        self.assertEqual(png_size(self.dir / "out" / "ab.png")[0] > 0, True)
        rows = read_csv(self.dir / "out" / "ab.csv")
        self.assertEqual(rows[0][:4], ["kernel", "block", "threads", "a_n"])
        self.assertEqual([r[:3] for r in rows[1:]],
                         [["myhash", b, t] for b in ("16KB", "64MB") for t in ("1", "2")])
        self.assertEqual({r[rows[0].index("b_verdict")] for r in rows[1:]}, {"faster"})
        table = (self.dir / "out" / "ab.md").read_text()
        self.assertIn("- B: b (`pairs.csv`), 10 pairs of one run", table)
        self.assertIn(l3, table)
        self.assertIn("b against a: 1.05", done.stdout)
        # The other way round: a against b.
        rows, _, _ = compared(run, "--baseline", "b", "-o", self.dir / "ba.png")
        self.assertEqual({r[rows[0].index("a_verdict")] for r in rows[1:]}, {"slower"})

    def test_two_machines_unpaired(self):
        rng = random.Random(7)

        def machine(speed, repeats):
            return cores_csv([(k, "64MB", 1, [speed * (1 + 0.01 * rng.random())
                                              for _ in range(repeats)])
                              for k in ("FNV1A_Talvane", "XXH_256")])
        cases = [
            # name, the files (name, speed, repeats), the table's line of B, verdict
            ("one CSV each", [("zen5.csv", 10, 6), ("zen6.csv", 13, 6)],
             "- B: zen6 (`zen6.csv`), 6 repeats of one run", "faster"),
            ("three repeats", [("zen5.csv", 10, 3), ("zen6.csv", 13, 3)],
             "- B: zen6 (`zen6.csv`), 3 repeats of one run", "no verdict"),
            ("groups of runs", [(f"zen5-{k}.csv", 10, 1) for k in range(1, 5)]
             + [(f"zen6-{k}.csv", 7, 1) for k in range(1, 5)],
             "- B: zen6 (`zen6-1.csv` … `zen6-4.csv`), 4 runs", "slower"),
        ]
        for name, files, line, verdict in cases:
            with self.subTest(name):
                paths = [self.save(f, machine(speed, n)) for f, speed, n in files]
                rows, table, _ = compared(*paths, "-o", self.dir / "c.png")
                self.assertIn(line, table)
                self.assertEqual([r[rows[0].index("zen6_verdict")] for r in rows[1:]],
                                 [verdict] * 2)

    def test_refused(self):
        pairs_only = cores_csv(self.cells())
        no_runs = "".join(line.rpartition(",")[0] + "\n" for line in pairs_only.splitlines())
        cases = [
            # name, files (name, text), the error
            ("no gb_per_s_runs", [("p.csv", no_runs)], "no gb_per_s_runs column"),
            ("no pairs", [("p.csv", cores_csv([("XXH_256", "2MB", 1, [1.0] * 6)]))],
             "no kernel is in it under two labels"),
            ("a block of no name", [("p.csv", pairs_only.replace(",64MB,", ",32MB,"))],
             "line 8: no block is '32MB'"),
            ("a saved run beside a CSV", [("p.csv", pairs_only), ("r.txt", RUN)],
             "r.txt: not a hashbench_cores CSV, but"),
        ]
        for name, files, error in cases:
            with self.subTest(name):
                paths = [self.save(f, text) for f, text in files]
                with self.assertRaises(compare_groups.Failed) as caught:
                    compared(*paths, "-o", self.dir / "x.png")
                self.assertIn(error, str(caught.exception))

    def test_one_csv_or_a_missing_one(self):
        # From the command line: one line, status 1, nothing written. A missing file is
        # "no such file" whichever kind the others are, alone or beside a CSV.
        one = cores_csv([("XXH_256", "2MB", 1, [1.0] * 6)])
        cases = [
            # name, the files saved (name, text), the files given, the one line
            ("one CSV without pairs", [("one.csv", one)], ["one.csv"],
             "one.csv: no kernel is in it under two labels (a:NAME and b:NAME): nothing to "
             "pair; give two CSVs to compare them unpaired"),
            ("a missing CSV alone", [], ["gone.csv"], "gone.csv: no such file"),
            ("a missing CSV beside a CSV", [("one.csv", one)], ["one.csv", "gone.csv"],
             "gone.csv: no such file"),
            ("a CSV beside a missing one", [("one.csv", one)], ["gone.csv", "one.csv"],
             "gone.csv: no such file"),
            ("a missing run alone", [], ["gone.txt"], "gone.txt: no such file"),
            ("a missing group member", [("g-1.csv", one)], ["g-1.csv", "g-2.csv"],
             "g-2.csv: no such file"),
        ]
        for name, files, given, error in cases:
            with self.subTest(name):
                folder = self.dir / name.replace(" ", "-")
                folder.mkdir()
                for f, text in files:
                    (folder / f).write_text(text)
                before = snapshot(folder)
                done = compare(*given, cwd=folder)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(done.stderr, f"compare_runs: error: {error}\n")
                self.assertEqual(done.stdout, "")
                self.assertEqual(snapshot(folder), before)


class Caches(Scratch):
    """The warning that a block is served by a larger cache than its name says, from a
    group's description (lscpu's form, as tools/collect_runs.py drafts it)."""

    def test_from_descriptions(self):
        cases = [
            # name, the Caches line, the warnings
            ("one large L3 instance", "L1d cache 48 KiB (1 instance), L2 cache 1 MiB "
             "(1 instance), L3 cache 1.1 GiB (1 instance)",
             ["B: that machine's 64 MB cells are served by L3, not memory: their block fits "
              "in one L3 instance of 1.1 GiB"]),
            ("many small L3 instances", "L2: 12 MiB (12 instances), L3: 384 MiB (12 instances)",
             []),
            ("a large L2 instance", "L2 cache 32 MiB (8 instances), L3 cache 32 MiB "
             "(1 instance)", ["B: that machine's 2 MB cells are served by L2, not L3"]),
        ]
        a = self.save("a.txt", RUN)
        for name, caches, warnings in cases:
            with self.subTest(name):
                b = self.save("B.txt", machine_b())
                self.save("B.md", f"# B\n\n- Counter: cycles\n- Caches: {caches}\n")
                _, table, found = compared(a, b, "-o", self.dir / "c.png")
                served = [w for w in found if "served by" in w]
                self.assertEqual(len(served), len(warnings), served)
                for w, expected in zip(served, warnings):
                    self.assertIn(expected, w)
                    self.assertIn(f"- **Warning:** {w}", table)


if __name__ == "__main__":
    unittest.main()
