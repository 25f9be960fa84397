#!/usr/bin/env python3
"""Tests of tools/perf_table.py, the tables of a hashbench_micro run.

    python3 tests/tools/perf_table_test.py -v

The runs are made here, a few benchmarks each, as hashbench_micro writes them with
--benchmark_out.
"""

import json
import os
import subprocess
import sys
import tempfile
import types
import unittest
from pathlib import Path
from unittest import mock

sys.dont_write_bytecode = True
TOOLS = Path(__file__).resolve().parents[2] / "tools"
sys.path.insert(0, str(TOOLS))
import kernel_list  # noqa: E402
import perf_table  # noqa: E402

LENGTHS = [length for length, _ in perf_table.BLOCKS]


def benchmark(name, gb_per_s, per_cycle=1.0):
    return {"name": f"{name}/real_time", "run_name": f"{name}/real_time",
            "run_type": "iteration", "bytes_per_second": gb_per_s * 1e9, "B/cycle": per_cycle}


def report_of(tool, benchmarks):
    """The Markdown that `tool` (perf_table or a module like it) writes for a run of
    `benchmarks`."""
    with tempfile.TemporaryDirectory() as d:
        path = Path(d) / "perf.json"
        path.write_text(json.dumps({"context": {"core_hz": "3.5e9"}, "benchmarks": benchmarks}))
        return tool.report(*tool.load(path))


def kernel_rows(text, kernel):
    """The rows of the Kernels table that `text` gives `kernel`, split into cells."""
    return [line.strip("| ").split(" | ") for line in text.splitlines()
            if line.startswith(f"| {kernel} | ")]


class Bounds(unittest.TestCase):
    def test_a_kernel_without_bounds_has_none_known(self):
        # The tool loaded with a list of one kernel more than BOUNDS names: it loads, and
        # tabulates that kernel against the u32 reads with no bound, marking nothing.
        self.assertNotIn("FNV1A_Newest", perf_table.BOUNDS)
        source = TOOLS / "perf_table.py"
        longer = types.ModuleType("perf_table_longer")
        longer.__file__ = str(source)
        with mock.patch.object(kernel_list, "KERNELS", (*kernel_list.KERNELS, "FNV1A_Newest")), \
                mock.patch.dict(sys.modules, {longer.__name__: longer}):
            exec(compile(source.read_text(), source, "exec"), longer.__dict__)
        self.assertEqual(list(longer.KERNELS), [*kernel_list.KERNELS, "FNV1A_Newest"])
        self.assertIsNone(longer.KERNELS["FNV1A_Newest"])
        run = ([benchmark(f"BM_Read/u32/{n}", 10.0) for n in LENGTHS]
               + [benchmark("BM_Chain/two_lanes", 4.0)]
               + [benchmark(f"BM_Kernel/{k}/{n}", 2.0) for n in LENGTHS
                  for k in ("FNV1A_Talvane", "FNV1A_Newest")])
        text = report_of(longer, run)
        self.assertEqual(kernel_rows(text, "FNV1A_Newest")[0],
                         ["FNV1A_Newest", "16 KB", "2.00 (2.00)", "1.00", "no bound known", "-",
                          "0.20"])
        self.assertEqual([r[4] for r in kernel_rows(text, "FNV1A_Newest")],
                         ["no bound known"] * len(LENGTHS))
        # A kernel with bounds is held against them and marked where short of them.
        self.assertEqual(kernel_rows(text, "FNV1A_Talvane")[0],
                         ["FNV1A_Talvane", "16 KB", "2.00 (2.00)", "1.00", "4.00 chain", "0.50 *",
                          "0.20"])
        self.assertIn("- FNV1A_Talvane at 16 KB: 0.50 of its bound (chain)", text)
        self.assertNotIn("- FNV1A_Newest at", text)
        # The aarch64 companion's run names the same kernel the same way.
        arm = report_of(longer, run + [benchmark("BM_Chain/neon_three_lanes", 4.0)])
        self.assertEqual(kernel_rows(arm, "FNV1A_Newest")[0][4], "no bound known")


class BadInput(unittest.TestCase):
    """A run that cannot be read, and a benchmark that cannot start or fails: one line
    naming the file or the program, status 1, no traceback, nothing on stdout."""

    def test_one_line_and_status_1(self):
        good = {"context": {"core_hz": "3.5e9"},
                "benchmarks": [benchmark("BM_Kernel/XXH_256/16384", 10.0)]}
        cases = [
            # name, the file's bytes (None: not there), the arguments, the last line
            ("missing", None, ["run.json"], "run.json: no such file"),
            ("not JSON", b"BM_Kernel\n", ["run.json"],
             "run.json: not a JSON run of hashbench_micro (Expecting value: line 1"),
            ("not UTF-8", b"\xff\xfe{}", ["run.json"],
             "run.json: not a JSON run of hashbench_micro ('utf-8' codec"),
            ("no benchmarks", b'{"context": {}}', ["run.json"],
             "run.json: not a JSON run of hashbench_micro (its --benchmark_out=FILE"),
            ("no context", json.dumps({"benchmarks": good["benchmarks"]}).encode(),
             ["run.json"], "run.json: not a JSON run of hashbench_micro"),
            ("a list", b"[1, 2]", ["run.json"], "run.json: not a JSON run of hashbench_micro"),
            ("a program that is not there", None, ["--run", "./nothere"],
             "--run ./nothere: cannot start it: No such file or directory"),
            ("a benchmark that fails", b"#!/bin/sh\nexit 3\n", ["--run", "./run.json"],
             "--run ./run.json: the benchmark ended with status 3; perf.json is not read"),
        ]
        for name, content, args, says in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                if content is not None:
                    (Path(d) / "run.json").write_bytes(content)
                    (Path(d) / "run.json").chmod(0o755)
                done = subprocess.run([sys.executable, str(TOOLS / "perf_table.py"), *args],
                                      capture_output=True, text=True, cwd=d,
                                      env={**os.environ, "PYTHONDONTWRITEBYTECODE": "1"})
                self.assertEqual(done.returncode, 1, done.stderr)
                lines = done.stderr.splitlines()
                # --run says what it runs first, on a line of its own.
                self.assertEqual(len(lines), 2 if "--run" in args else 1, done.stderr)
                self.assertTrue(lines[-1].startswith(f"perf_table: error: {says}"),
                                done.stderr)
                self.assertEqual(done.stdout, "")


if __name__ == "__main__":
    unittest.main()
