#!/usr/bin/env python3
"""Tests of tools/compare_runs.py, which compares saved runs of several machines, of the
runs in results/, and of the chart tools under a python3 without matplotlib.

Run through CTest with the Python that has matplotlib (HASHBENCH_PYTHON), or by hand:
    /usr/bin/python3 tests/compare_runs_test.py -v [Outputs|BadInput|Timer|Collection|Interpreter]

The runs compared are fixtures/run.txt and copies of it with a few lines changed the way
another machine would print them; expected figures come from their own lines.
"""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True
HERE = Path(__file__).resolve().parent
TOOLS = HERE.parent / "tools"
TOOL = TOOLS / "compare_runs.py"
RESULTS_DIR = HERE.parent / "results"
sys.path.insert(0, str(HERE))
from plot_run_test import (  # noqa: E402
    KERNELS, PREAMBLE, RUN, clocks_and_figure, png_size, read_csv, report_line, windows,
    with_line, with_mhz, result_line_number)

CHART_BLOCKS = ["16KB", "128KB", "2MB", "64MB"]
CELLS = [(k, b) for k in KERNELS for b in CHART_BLOCKS]  # the table's order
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


def compare(*args, env=None, cwd=None):
    return subprocess.run([sys.executable, str(TOOL), *map(str, args)], capture_output=True,
                          text=True, cwd=cwd,
                          env={**os.environ, "PYTHONDONTWRITEBYTECODE": "1", **(env or {})})


class Scratch(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = Path(scratch.name)

    def save(self, name, text):
        path = self.dir / name
        path.write_bytes(text.encode() if isinstance(text, str) else text)
        return path


class Outputs(Scratch):
    def test_two_machines(self):
        a, b = self.save("zen3.txt", RUN), self.save("other.txt", machine_b())
        done = compare(a, b, "-o", self.dir / "out" / "ab.png")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        width, height = png_size(self.dir / "out" / "ab.png")
        self.assertGreaterEqual(width, 1600)
        self.assertGreaterEqual(height, 1000)
        rows = read_csv(self.dir / "out" / "ab.csv")
        self.assertEqual(rows[0], ["kernel", "block",
                                   "zen3_clocks", "zen3_gb_per_s", "zen3_bytes_per_cycle", "zen3_ratio",
                                   "other_clocks", "other_gb_per_s", "other_bytes_per_cycle",
                                   "other_ratio"])
        self.assertEqual([tuple(r[:2]) for r in rows[1:]], CELLS)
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
        table = (self.dir / "out" / "ab.md").read_text().splitlines()
        self.assertIn("- A: zen3 (`zen3.txt`), Info2 2,445 MHz, cycle counter", table)
        self.assertIn("- B: other (`other.txt`), Info2 3,200 MHz, cycle counter", table)
        head = table.index("| kernel | block | A clocks | A GB/s | A B/cycle | B clocks | B GB/s "
                           "| B B/cycle | B × |")
        body = table[head + 2: head + 42]
        self.assertEqual(len(body), 40)
        talvane = body[CELLS.index(("FNV1A_Talvane", "64MB"))].split(" | ")
        self.assertEqual(talvane[:2], ["| `FNV1A_Talvane`", "64 MB"])
        self.assertEqual(talvane[-1], "2.000 |")

    def test_a_run_with_itself_and_its_windows_copy(self):
        # A copy of a run, and the same run as a Windows build saves it: every ratio 1.000.
        a, b, c = self.save("a.txt", RUN), self.save("b.txt", RUN), self.save("w.txt", windows(RUN))
        done = compare(a, b, c, "--label", "first", "--label", "copy", "--label", "windows",
                       cwd=self.dir)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                         ["a.txt", "b.txt", "compare.csv", "compare.md", "compare.png", "w.txt"])
        rows = read_csv(self.dir / "compare.csv")
        self.assertEqual(rows[0][2::4], ["first_clocks", "copy_clocks", "windows_clocks"])
        for row in rows[1:]:
            self.assertEqual(row[5::4], ["1.000"] * 3)
            self.assertEqual(row[2:6], row[6:10])
            self.assertEqual(row[2:6], row[10:14])
        body = [line for line in (self.dir / "compare.md").read_text().splitlines()
                if line.startswith("| `")]
        self.assertEqual(len(body), 40)
        for line in body:
            cells = line.strip("| ").split(" | ")
            self.assertEqual([cells[8], cells[12]], ["1.000", "1.000"], line)


class BadInput(Scratch):
    def test_one_error_line_and_nothing_written(self):
        cut = RUN.rindex("FNV1A_Talvane: (128KB block)") + 40
        denied = (PREAMBLE + "The results on this computer:\n\nAllocating HASH memory 512MB ... "
                  "\nTarnwick: Needed memory allocation denied!\n\n")
        good = self.save("good.txt", RUN)
        cases = [
            # name, the second file's content (None: missing), extra arguments, a description
            # to write (name, text), and the message
            ("truncated", RUN[:cut], [], None,
             f"bad.txt: line {RUN.count(chr(10), 0, cut) + 1}: incomplete run: 27 of 40 results"),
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
            ("labels", RUN, ["--label", "x"], None, "1 --label for 2 runs"),
            ("same labels", RUN, ["--label", "x", "--label", "x"], None, "the same --label"),
            ("unknown timer", RUN, ["--timer", "nosuch"], None, "--timer nosuch: no run has"),
            ("0 MHz", with_mhz(RUN, 0), [], None,
             f"bad.txt: line {PREAMBLE.count(chr(10)) + 8}: Info2 gives 0 MHz"),
            ("bad counter", RUN, [], ("bad.md", "- Counter: rdtsc\n"),
             "bad.md: line 1: the counter is 'cycles' or 'timer', not 'rdtsc'"),
            ("output over a run", RUN, ["-o", "bad.txt"], None,
             "bad.txt: the output would overwrite the run"),
            ("output over a description", RUN, ["-o", "good.csv"], ("good.md", "- x\n"),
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
                done = compare(*files, *extra, cwd=self.dir)
                self.assertNotEqual(done.returncode, 0)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertTrue(done.stderr.startswith("compare_runs: error: "), done.stderr)
                self.assertIn(message, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertEqual(sorted(p.name for p in self.dir.iterdir()), before)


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
                      "compared in GB/s, no bytes per cycle", table)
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
                done = compare(a, b, *args, "-o", self.dir / "t.png")
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.check("board", read_csv(self.dir / "t.csv"),
                           (self.dir / "t.md").read_text().splitlines())


class Collection(Scratch):
    """Every run in results/ is a complete run beside its description, and they compare."""

    def test_runs_and_descriptions(self):
        runs = sorted(RESULTS_DIR.glob("*.txt"))
        self.assertGreaterEqual(len(runs), 2)
        sys.path.insert(0, str(TOOLS))
        import hashbench_run
        for run in runs:
            with self.subTest(run.name):
                hashbench_run.read_run(run)
                self.assertIn(hashbench_run.counter_of(run), ("cycles", "timer"))
        done = compare(*runs, "-o", self.dir / "all.png")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(len(read_csv(self.dir / "all.csv")), 41)


class Interpreter(Scratch):
    """The chart tools draw when the python3 first on PATH lacks matplotlib and
    /usr/bin/python3 has it, and name both interpreters when neither has it."""

    def setUp(self):
        super().setUp()
        system = subprocess.run(["/usr/bin/python3", "-c", "import matplotlib"],
                                capture_output=True) if Path("/usr/bin/python3").exists() else None
        if not system or system.returncode != 0:
            self.skipTest("no /usr/bin/python3 with matplotlib to fall back on")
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
        self.save("a.txt", RUN)
        self.save("b.txt", RUN)

    def commands(self):
        return [("plot_run", [TOOLS / "plot_run.py", "a.txt"], ["a.png", "a.csv"]),
                ("compare_runs", [TOOLS / "compare_runs.py", "a.txt", "b.txt"],
                 ["compare.png", "compare.md", "compare.csv"])]

    def test_the_system_python_draws_the_chart(self):
        for name, command, outputs in self.commands():
            with self.subTest(name):
                done = subprocess.run(command, capture_output=True, text=True, cwd=self.dir,
                                      env=self.env)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                for output in outputs:
                    self.assertTrue((self.dir / output).is_file(), output)
                png_size(self.dir / outputs[0])

    def test_neither_has_it(self):
        shadow = self.dir / "site" / "matplotlib"
        shadow.mkdir(parents=True)
        (shadow / "__init__.py").write_text("raise ImportError(\"No module named 'matplotlib'\")\n")
        env = {**self.env, "PYTHONPATH": str(self.dir / "site")}
        for name, command, outputs in self.commands():
            with self.subTest(name):
                done = subprocess.run(command, capture_output=True, text=True, cwd=self.dir, env=env)
                self.assertNotEqual(done.returncode, 0)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn(f"neither {self.python} (the python3 first on your PATH) nor "
                              "/usr/bin/python3 has", done.stderr)
                self.assertIn(f"apt-get install python3-matplotlib, then run /usr/bin/python3 "
                              f"{command[0]} {' '.join(map(str, command[1:]))}", done.stderr)
                self.assertFalse((self.dir / outputs[0]).exists())


if __name__ == "__main__":
    unittest.main()
