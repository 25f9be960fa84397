#!/usr/bin/env python3
"""Tests of tools/short_keys.py, the short-key table and chart of a companion run.

Run through CTest with the Python that has matplotlib (HASHBENCH_PYTHON), or by hand:
    /usr/bin/python3 tests/tools/short_keys_test.py -v

Each test writes a small run in the companion's JSON shape: a sweep with per-length
counters and a random-length benchmark, as rounds and as aggregates.
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True
TOOL = Path(__file__).resolve().parents[2] / "tools"
sys.path.insert(0, str(TOOL))
import short_keys  # noqa: E402


def sweep_counters(scale):
    """Counters of one sweep round: length n costs n * scale cycles."""
    return {f"L{n:03d}": n * scale for n in short_keys.LENGTHS}


def run_json(rounds, aggregates):
    """A run of FNV1A_Talvane: `rounds` are the per-round scales, each sweep round
    paired with a random-length round of 100 * scale; `aggregates` adds the
    min and median rows the library writes after the rounds."""
    benchmarks = []
    for name, counters in [
        ("BM_ShortSweep/FNV1A_Talvane/latency/real_time", sweep_counters),
        ("BM_ShortRandom/FNV1A_Talvane/throughput/32/real_time",
         lambda s: {"cycles/hash": 100 * s}),
    ]:
        for s in rounds:
            benchmarks.append({"name": name, "run_name": name, "run_type": "iteration",
                               **counters(s)})
        if aggregates:
            for agg, s in [("median", sorted(rounds)[len(rounds) // 2]),
                           ("min", min(rounds)), ("max", max(rounds))]:
                benchmarks.append({"name": f"{name}_{agg}", "run_name": name,
                                   "run_type": "aggregate", "aggregate_name": agg,
                                   **counters(s)})
    return {"context": {"core_hz": "3000000000"}, "benchmarks": benchmarks}


class ShortKeys(unittest.TestCase):
    def read(self, run):
        with tempfile.TemporaryDirectory() as d:
            path = Path(d) / "run.json"
            path.write_text(json.dumps(run))
            return short_keys.read(path)

    def test_best_round_is_the_fewest_cycles(self):
        # Rounds 3, 1, 2 cycles a byte: the best is 1, the median 2, with or
        # without the aggregate rows.
        for aggregates in (True, False):
            with self.subTest(aggregates=aggregates):
                _, figures = self.read(run_json([3.0, 1.0, 2.0], aggregates))
                self.assertEqual(figures[("FNV1A_Talvane", "latency", 7)], (7.0, 14.0))
                self.assertEqual(figures[("FNV1A_Talvane", "latency", 256)],
                                 (256.0, 512.0))
                self.assertEqual(
                    figures[("FNV1A_Talvane", "throughput", "random 1-32")],
                    (100.0, 200.0))

    def test_classes_are_the_means_of_their_lengths(self):
        _, figures = self.read(run_json([1.0], False))
        cases = [(1, 3, 2.0), (4, 7, 5.5), (48, 64, 56.0), (96, 96, 96.0),
                 (256, 256, 256.0)]
        for first, last, mean in cases:
            with self.subTest(first=first, last=last):
                self.assertAlmostEqual(
                    short_keys.class_mean(figures, "FNV1A_Talvane", "latency",
                                          first, last), mean)

    def test_table_rows_and_chart(self):
        context, figures = self.read(run_json([2.0, 1.0], True))
        text = short_keys.tables(context, figures)
        self.assertIn("3.000 GHz", text)
        # The latency row: classes 1-3 (mean 2) to 256, then the random column,
        # which this run has only for throughput.
        self.assertIn("| FNV1A_Talvane | 2.0 | 5.5 | 11.5 | 19.5 | 27.5 | 39.5 | 56.0 "
                      "| 96.0 | 128 | 192 | 256 | - |", text)
        self.assertIn("| FNV1A_Talvane | - | - | - | - | - | - | - | - | - | - | - "
                      "| 100 |", text)
        with tempfile.TemporaryDirectory() as d:
            png = Path(d) / "chart.png"
            with short_keys.Outputs([png]) as outputs:
                short_keys.chart(figures, outputs, png)
                outputs.commit()
            self.assertEqual(png.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
            # Without matplotlib the tables are printed and one line says what is missing.
            (Path(d) / "run.json").write_text(json.dumps(run_json([1.0], False)))
            (Path(d) / "matplotlib").mkdir()
            (Path(d) / "matplotlib" / "__init__.py").write_text("raise ImportError\n")
            done = subprocess.run([sys.executable, str(TOOL / "short_keys.py"), "run.json", "-o",
                                   "x.png"], capture_output=True, text=True, cwd=d,
                                  env={**os.environ, "PYTHONPATH": d})
            self.assertNotEqual(done.returncode, 0)
            self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
            self.assertIn("python3-matplotlib", done.stderr)
            self.assertIn("| FNV1A_Talvane |", done.stdout)


class BadInput(unittest.TestCase):
    """A run that cannot be read, and a benchmark that cannot start or fails: one line
    naming the file or the program, status 1, no traceback, no chart."""

    def test_one_line_and_status_1(self):
        cases = [
            # name, the file's bytes (None: not there), the arguments, the one line
            ("missing", None, ["run.json"], "run.json: no such file"),
            ("not JSON", b"BM_ShortSweep\n", ["run.json"],
             "run.json: not a JSON run of hashbench_micro (Expecting value: line 1"),
            ("not UTF-8", b"\xff\xfe{}", ["run.json"],
             "run.json: not a JSON run of hashbench_micro ('utf-8' codec"),
            ("no benchmarks", b"{}", ["run.json"],
             "run.json: not a JSON run of hashbench_micro (its --benchmark_out=FILE"),
            ("a list", b"[1, 2]", ["run.json"], "run.json: not a JSON run of hashbench_micro"),
            ("a benchmark without a name", b'{"benchmarks": [{"L001": 1}]}', ["run.json"],
             "run.json: not a JSON run of hashbench_micro"),
            ("no short keys", json.dumps({"benchmarks": [{"name": "BM_Kernel/x"}]}).encode(),
             ["run.json"], "run.json: no short-key benchmarks in it"),
            ("a program that is not there", None, ["--run", "./nothere", "--out", "run.json"],
             "--run ./nothere: cannot start it: No such file or directory"),
            ("a benchmark that fails", b"#!/bin/sh\nexit 3\n", ["--run", "./run.json",
                                                                  "--out", "out.json"],
             "--run ./run.json: the benchmark ended with status 3; out.json is not read"),
        ]
        for name, content, args, says in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                if content is not None:
                    (Path(d) / "run.json").write_bytes(content)
                    (Path(d) / "run.json").chmod(0o755)
                done = subprocess.run([sys.executable, str(TOOL / "short_keys.py"), *args,
                                       "-o", "chart.png"], capture_output=True, text=True,
                                      cwd=d, env={**os.environ, "PYTHONDONTWRITEBYTECODE": "1"})
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertTrue(done.stderr.startswith(f"short_keys: error: {says}"),
                                done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertFalse((Path(d) / "chart.png").exists())


class Interpreter(unittest.TestCase):
    """With a first python3 on PATH that lacks matplotlib and a /usr/bin/python3 that has
    it, the tool runs again under that one before any work: --run runs the benchmark once,
    and the chart is drawn."""

    def setUp(self):
        system = Path("/usr/bin/python3")
        if not system.exists() or subprocess.run([str(system), "-c", "import matplotlib"],
                                                 capture_output=True).returncode != 0:
            self.skipTest("no /usr/bin/python3 with matplotlib to fall back on")
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = Path(scratch.name)
        # A virtual environment without the system's packages, as pyenv's python3 is.
        venv = self.dir / "venv"
        (venv / "bin").mkdir(parents=True)
        (venv / "bin" / "python3").symlink_to(system)
        (venv / "pyvenv.cfg").write_text("home = /usr/bin\ninclude-system-site-packages = "
                                         "false\n")
        self.env = {**os.environ, "PATH": f"{venv / 'bin'}{os.pathsep}{os.environ['PATH']}",
                    "PYTHONDONTWRITEBYTECODE": "1"}
        self.env.pop("HASHBENCH_TOOLS_REEXEC", None)
        probe = subprocess.run(["python3", "-c", "import matplotlib"], env=self.env,
                               capture_output=True)
        self.assertNotEqual(probe.returncode, 0, "the first python3 should lack matplotlib")
        # A stand-in for the companion: each start leaves a line in started.txt and
        # writes the saved run where --benchmark_out says.
        (self.dir / "saved.json").write_text(json.dumps(run_json([2.0, 1.0], True)))
        self.program = self.dir / "micro"
        self.program.write_text(
            "#!/bin/sh\n"
            "echo started >> started.txt\n"
            "for a in \"$@\"; do case $a in --benchmark_out=*) "
            "cp saved.json \"${a#--benchmark_out=}\";; esac; done\n")
        self.program.chmod(0o755)

    def test_run_once_then_draw(self):
        cases = [
            # name, the arguments, how many times the benchmark starts
            ("--run and a chart", ["--run", self.program, "-o", "chart.png"], 1),
            ("a saved run and a chart", ["saved.json", "-o", "chart.png"], 0),
        ]
        for name, args, starts in cases:
            with self.subTest(name):
                for made in ("started.txt", "chart.png", "short.json"):
                    (self.dir / made).unlink(missing_ok=True)
                done = subprocess.run(["python3", str(TOOL / "short_keys.py"), *map(str, args)],
                                      capture_output=True, text=True, cwd=self.dir,
                                      env=self.env)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertIn("| FNV1A_Talvane |", done.stdout)
                self.assertEqual(done.stdout.count("**Latency**"), 1, done.stdout)
                ran = self.dir / "started.txt"
                self.assertEqual(ran.read_text().count("started") if ran.exists() else 0,
                                 starts)
                self.assertEqual((self.dir / "chart.png").read_bytes()[:8],
                                 b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    unittest.main()
