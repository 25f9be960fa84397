#!/usr/bin/env python3
"""Tests of tools/plot_run.py, the chart tool for saved runs.

Run through CTest with the Python that has matplotlib (HASHBENCH_PYTHON), or by hand:
    /usr/bin/python3 tests/tools/plot_run_test.py -v [Reading|Outputs|SafeOutputs|BadInput|BadLines|Platforms|
                                                 Timer|WithoutMatplotlib]

driver/fixtures/run.txt is the saved output of a complete run on the development machine. The
tests take their expected figures from its own lines, so another complete run can take
its place. The Windows runs (CR LF, MinGW's %p) are made from it by windows().
"""

import csv
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

sys.dont_write_bytecode = True
HERE = Path(__file__).resolve().parent
TOOL = HERE.parents[1] / "tools" / "plot_run.py"
FIXTURE = HERE.parent / "driver" / "fixtures" / "run.txt"
sys.path.insert(0, str(TOOL.parent))
import hashbench_run  # noqa: E402
import plot_run  # noqa: E402
sys.path.insert(0, str(HERE))
from output_cases import check_refusals, check_writing, snapshot  # noqa: E402

RUN = FIXTURE.read_text()
KERNELS = list(plot_run.KERNELS)  # the one list, tools/hashbench_run.py's
BLOCKS = ["64MB", "2MB", "128KB", "16KB"]  # the run's order
RESULT_COUNT = len(KERNELS) * len(BLOCKS)  # a complete run's results
REFERENCE_KERNELS = [
    "BURST_Read_4DWORDS", "BURST_Read_8DWORDSi", "FNV1A_CorvennaTRIADii",
    "FNV1A_CorvennaTRIAD", "FNV1A_Talvane", "FNV1A_Delmarth", "CRC32_SlicingBy8K2",
]
PREAMBLE, _, RESULTS = RUN.partition("The results on this computer:\n")


def report_line(text, kernel, block):
    """The one line of `text` that reports `kernel` at `block`."""
    found = [line for line in text.splitlines() if line.startswith(f"{kernel}: ({block} block);")]
    assert len(found) == 1, (kernel, block, found)
    return found[0]


def results_before(kernel, block):
    """How many results a run holds before the one of `kernel` at `block`."""
    return BLOCKS.index(block) * len(KERNELS) + KERNELS.index(kernel)


def clocks_and_figure(line):
    """'... in 5198 clocks or 12.608MB per clock' -> (5198, '12.608')."""
    words = line.split()
    return int(words[words.index("clocks") - 1]), words[words.index("or") + 1][: -len("MB")]


def run_mhz():
    line = next(line for line in RESULTS.splitlines() if line.startswith("Info2:"))
    return int(line.split()[-2].replace(",", ""))


def with_line(text, kernel, block, clocks):
    """`text` with the run's `kernel`/`block` line reporting `clocks`, as the program would."""
    old = report_line(RESULTS, kernel, block)
    figure = struct.unpack("f", struct.pack("f", 65536.0 / clocks))[0] if clocks else math.inf
    new = old[: old.index(" in ") + 4] + f"{clocks} clocks or {figure:.3f}MB per clock"
    head, sep, tail = text.partition("The results on this computer:\n")
    return head + sep + tail.replace(old + "\n", new + "\n")


def with_mhz(text, mhz):
    old = next(line for line in text.splitlines() if line.startswith("Info2:"))
    return text.replace(old, f"Info2: This CPU seems to be working at {mhz:,} MHz.")


def line_number(text, prefix, after=0):
    """The 1-based number of the first line of `text` after line `after` that starts with
    `prefix`."""
    lines = text.split("\n")
    return next(i for i in range(after, len(lines)) if lines[i].startswith(prefix)) + 1


RESULTS_LINE = line_number(RUN, "The results on this computer:")


def result_line_number(kernel, block):
    return line_number(RUN, f"{kernel}: ({block} block);", RESULTS_LINE)


def with_figure(text, kernel, block, change):
    """`text` with the figure of the run's `kernel`/`block` line changed by `change`."""
    old = report_line(RESULTS, kernel, block)
    _, figure = clocks_and_figure(old)
    new = old.replace(f" or {figure}MB", f" or {float(figure) + change:.3f}MB")
    return text.replace(old, new)


def windows(text, pool="00000000025A0040"):
    """`text` as a Windows build prints it: CR LF, and MinGW's rendering of %p."""
    old = next(line for line in text.splitlines() if line.startswith("Memory pool starting address: "))
    new = f"Memory pool starting address: {pool} ... 64 byte aligned, OK"
    return text.replace(old, new).replace("\n", "\r\n")


def tool(*args, env=None):
    return subprocess.run([sys.executable, str(TOOL), *map(str, args)], capture_output=True,
                          text=True, env={**os.environ, "PYTHONDONTWRITEBYTECODE": "1", **(env or {})})


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.reader(f))


def png_size(path):
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", path
    return struct.unpack(">II", data[16:24])


class Reading(unittest.TestCase):
    def test_results_are_the_runs_own_not_the_preambles(self):
        run = plot_run.parse_run(RUN)
        self.assertEqual(run.mhz, run_mhz())
        self.assertEqual(len(run.results), RESULT_COUNT)
        for kernel in KERNELS:
            for block in BLOCKS:
                m = run.results[(kernel, block)]
                self.assertEqual((m.clocks, m.figure),
                                 clocks_and_figure(report_line(RESULTS, kernel, block)))
        self.assertEqual([(m.kernel, m.block) for m in run.rows()],
                         [(k, b) for b in BLOCKS for k in KERNELS])

    def test_a_run_has_a_result_per_kernel_and_block_of_the_list(self):
        # The run without the last kernel's lines, read with a list without it: complete
        # with one result fewer per block, and counted against that list when cut short.
        kernels = KERNELS[:-1]
        results = "".join(line for line in RESULTS.splitlines(keepends=True)
                          if not line.startswith(f"{KERNELS[-1]}: ("))
        text = PREAMBLE + "The results on this computer:\n" + results
        cut = text[: text.rindex(f"{kernels[0]}: (16KB block)")]
        with mock.patch.object(hashbench_run, "KERNELS", tuple(kernels)):
            run = plot_run.parse_run(text)
            self.assertEqual([(m.kernel, m.block) for m in run.rows()],
                             [(k, b) for b in BLOCKS for k in kernels])
            with self.assertRaises(plot_run.RunError) as raised:
                plot_run.parse_run(cut)
        self.assertIn(f"incomplete run: {3 * len(kernels)} of {4 * len(kernels)} results, "
                      f"the first missing is {kernels[0]} at 16 KB", str(raised.exception))

    def test_reference_figures_are_read_from_the_preamble(self):
        run = plot_run.parse_run(RUN)
        self.assertEqual(run.reference_mhz, 2194.7)
        self.assertEqual(sorted(run.reference),
                         sorted((k, b) for k in REFERENCE_KERNELS for b in BLOCKS))
        for key, clocks, bytes_per_cycle in [(("BURST_Read_4DWORDS", "64MB"), 15148, 2.06704),
                                             (("CRC32_SlicingBy8K2", "16KB"), 69451, 0.45084)]:
            m = run.reference[key]
            self.assertEqual(m.clocks, clocks)
            self.assertAlmostEqual(m.bytes_per_cycle(run.reference_mhz), bytes_per_cycle, places=5)
        # Half the clock rate and half the clocks: four times the bytes per cycle.
        edited = RUN.replace("CPU Clock: 2194.7 MHz", "CPU Clock: 1097.35 MHz").replace(
            "BURST_Read_4DWORDS: (64MB block); 65536MB fetched in 15148 clocks",
            "BURST_Read_4DWORDS: (64MB block); 65536MB fetched in 7574 clocks")
        m = plot_run.parse_run(edited).reference[("BURST_Read_4DWORDS", "64MB")]
        self.assertAlmostEqual(m.bytes_per_cycle(1097.35), 4 * 2.06704, places=4)

    def test_bytes_per_tick(self):
        # 2^36 bytes in `clocks` milliseconds at `mhz`; MB is 2^20 bytes.
        for clocks, mhz, expected in [(16384, 2048, 2.048), (65536, 1000, 1.048576),
                                      (1, 1, 2**36 / 1000)]:
            run = plot_run.parse_run(with_mhz(with_line(RUN, "FNV1A_Talvane", "2MB", clocks), mhz))
            got = run.results[("FNV1A_Talvane", "2MB")].bytes_per_tick(run.mhz)
            self.assertAlmostEqual(got, expected, places=9, msg=(clocks, mhz))


class Outputs(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = Path(scratch.name)
        self.run = self.dir / "run.txt"

    def test_png_and_csv_go_beside_the_run(self):
        self.run.write_text(RUN)
        done = tool(self.run)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["run.csv", "run.png", "run.txt"])
        width, height = png_size(self.dir / "run.png")
        self.assertGreaterEqual(width, 1200)
        self.assertGreaterEqual(height, 800)

    def test_output_option_names_the_png_and_the_csv_follows(self):
        self.run.write_text(RUN)
        (self.dir / "new" / "dir").mkdir(parents=True)
        for target in [self.dir / "chart.png", self.dir / "new" / "dir" / "m1.png"]:
            done = tool(self.run, "-o", target)
            self.assertEqual((done.returncode, done.stderr), (0, ""))
            png_size(target)
            self.assertEqual(len(read_csv(target.with_suffix(".csv"))), RESULT_COUNT + 1)
        (self.dir / "run.md").write_text("- Counter: cycles\n")
        done = tool(self.run, "-o", self.dir / "run.md")
        self.assertEqual(done.returncode, 2)
        self.assertIn("run.md: -o names the chart, a .png such as", done.stderr)
        self.assertEqual((self.dir / "run.md").read_text(), "- Counter: cycles\n")
        self.assertFalse((self.dir / "run.png").exists() or (self.dir / "run.csv").exists())

    def test_csv_holds_every_measurement(self):
        self.run.write_text(RUN)
        self.assertEqual(tool(self.run).returncode, 0)
        rows = read_csv(self.dir / "run.csv")
        # bytes_per_tick is the last column, the old name before it holds the same figure.
        self.assertEqual(rows[0], ["kernel", "block", "clocks", "mb_per_clock", "bytes_per_cycle",
                                   "bytes_per_tick"])
        self.assertEqual([r[:2] for r in rows[1:]], [[k, b] for b in BLOCKS for k in KERNELS])
        mhz = run_mhz()
        for row in rows[1:]:
            clocks, figure = clocks_and_figure(report_line(RESULTS, row[0], row[1]))
            self.assertEqual(row[2:4], [str(clocks), figure])
            self.assertAlmostEqual(float(row[5]), 2**36 / (clocks / 1000 * mhz * 1e6), places=4)
            self.assertEqual(row[4], row[5])

    def test_csv_spot_checks(self):
        text = with_line(with_line(with_mhz(RUN, 2048), "FNV1A_Talvane", "64MB", 16384),
                         "CRC32_SlicingBy8K2", "16KB", 3)
        self.run.write_text(text)
        self.assertEqual(tool(self.run).returncode, 0)
        rows = read_csv(self.dir / "run.csv")
        self.assertIn(["FNV1A_Talvane", "64MB", "16384", "4.000", "2.0480", "2.0480"], rows)
        # Three clocks print 21845.334 (single precision); 2^36 B / (3 ms * 2048 MHz).
        self.assertIn(["CRC32_SlicingBy8K2", "16KB", "3", "21845.334", "11184.8107", "11184.8107"],
                      rows)


class BadInput(unittest.TestCase):
    def test_one_error_line_and_nothing_written(self):
        # The preamble's reference results look like the run's: cut in the run's part.
        cut = RUN.rindex("FNV1A_Talvane: (128KB block)") + 40
        lines = RUN.splitlines(keepends=True)
        denied = (PREAMBLE + "The results on this computer:\n\nAllocating HASH memory 512MB ... "
                  "\nTarnwick: Needed memory allocation denied!\n\n")
        cases = [
            ("missing file", None, "no such file"),
            ("a directory", "dir", "cannot read it"),
            ("empty", "", "not the output of a hashbench run"),
            ("other text", (HERE / "CMakeLists.txt").read_text(), "not the output of a hashbench run"),
            ("binary", bytes(range(256)) * 8, "not the output of a hashbench run"),
            ("cut in the preamble", "".join(lines[:60]), "ends inside its preamble"),
            ("cut in a result line", RUN[:cut],
             f"incomplete run: {results_before('FNV1A_Talvane', '128KB')} of {RESULT_COUNT} "
             "results, the first missing is FNV1A_Talvane at 128 KB"),
            ("cut after the calibration", RUN[: RUN.rindex("\nFetching/Hashing a 64MB")],
             f"incomplete run: 0 of {RESULT_COUNT} results"),
            ("pool not allocated", denied, "memory pool could not be allocated"),
            ("two runs", RUN + RUN, "holds 2 runs"),
            ("no Info2", with_mhz(RUN, 1).replace("Info2: This CPU seems to be working at 1 MHz.\n", ""),
             "no Info2 line"),
            ("0 MHz", with_mhz(RUN, 0), "Info2 gives 0 MHz"),
        ]
        for name, content, message in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                path = Path(d) / "run.txt"
                if content == "dir":
                    path.mkdir()
                elif isinstance(content, bytes):
                    path.write_bytes(content)
                elif content is not None:
                    path.write_text(content)
                done = tool(path)
                self.assertNotEqual(done.returncode, 0)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertTrue(done.stderr.startswith("plot_run: error: "), done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertEqual([p.name for p in Path(d).iterdir()], [] if content is None else ["run.txt"])


class BadLines(unittest.TestCase):
    """An error names the line where the file stops being a run, with LF or CR LF endings."""

    def test_the_line_named_is_the_bad_one(self):
        talvane = result_line_number("FNV1A_Talvane", "2MB")
        swapped = result_line_number("FNV1A_Suvelle", "128KB")
        header = line_number(RUN, "Fetching/Hashing a 2MB block", RESULTS_LINE)
        info2 = line_number(RUN, "Info2:", RESULTS_LINE)
        last = RUN.count("\n")
        suvelle = report_line(RESULTS, "FNV1A_Suvelle", "128KB")
        xmm = report_line(RESULTS, "FNV1A_CorvennaTRIADiiXMM", "128KB")
        cut = RUN.rindex("FNV1A_Talvane: (128KB block)") + 40
        cases = [
            ("cut inside a result line", RUN[:cut], RUN.count("\n", 0, cut) + 1,
             f"incomplete run: {results_before('FNV1A_Talvane', '128KB')} of {RESULT_COUNT} "
             "results, the first missing is FNV1A_Talvane at 128 KB; the run ends inside this "
             "line"),
            ("cut after a whole line", RUN[: RUN.index(report_line(RESULTS, "XXH_256", "2MB"),
                                                       len(PREAMBLE))],
             None, f"incomplete run: {results_before('XXH_256', '2MB')} of {RESULT_COUNT} "
                   "results, the first missing is XXH_256 at 2 MB; the run ends after line "
                   f"{result_line_number('XXH_256', '2MB') - 1}"),
            ("unreadable clocks in the middle", RUN.replace(
                report_line(RESULTS, "FNV1A_Talvane", "2MB"),
                report_line(RESULTS, "FNV1A_Talvane", "2MB").replace(" in ", " in 1x")),
             talvane, "expected the report line of FNV1A_Talvane at 2 MB"),
            ("an altered figure", RUN.replace(
                report_line(RESULTS, "FNV1A_Talvane", "2MB"),
                report_line(RESULTS, "FNV1A_Talvane", "2MB").replace("MB per clock", "1MB per clock")),
             talvane, "the line was altered"),
            ("a figure 0.002 off", with_figure(RUN, "FNV1A_Talvane", "2MB", 0.002), talvane,
             "the line was altered"),
            ("the wrong verb", RUN.replace(
                report_line(RESULTS, "BURST_Read_4DWORDS", "16KB"),
                report_line(RESULTS, "BURST_Read_4DWORDS", "16KB").replace("fetched", "hashed")),
             result_line_number("BURST_Read_4DWORDS", "16KB"),
             "expected the report line of BURST_Read_4DWORDS at 16 KB"),
            ("two kernels swapped", RUN.replace(suvelle + "\n" + xmm, xmm + "\n" + suvelle),
             swapped, "expected the report line of FNV1A_Suvelle at 128 KB"),
            ("a wrong header", RUN.replace("a 2MB block 32*1024 times", "a 2MB block 32*1000 times"),
             header, "expected the 2 MB block's header"),
            ("the header of another block", RUN.replace("a 2MB block 32*1024 times",
                                                        "a 2MB block 512*1024 times"),
             header, "'Fetching/Hashing a 2MB block 512*1024 times ...'"),
            ("no Info2", RUN.replace(next(line for line in RESULTS.splitlines()
                                          if line.startswith("Info2:")) + "\n", ""),
             info2, "no Info2 line"),
            ("text after the run", RUN + "\nlogout\n", last + 2, "text after the run's last result"),
        ]
        for name, text, number, message in cases:
            for ending in ("LF", "CR LF"):
                with self.subTest(name, ending=ending), tempfile.TemporaryDirectory() as d:
                    path = Path(d) / "run.txt"
                    path.write_bytes((text if ending == "LF" else text.replace("\n", "\r\n")).encode())
                    done = tool(path)
                    self.assertNotEqual(done.returncode, 0)
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                    where = f"run.txt: line {number}: " if number else "run.txt: incomplete run"
                    self.assertIn(where, done.stderr)
                    self.assertIn(message, done.stderr)
                    self.assertEqual([p.name for p in Path(d).iterdir()], ["run.txt"])

    def test_the_failed_allocation_names_its_message_line(self):
        denied = (PREAMBLE + "The results on this computer:\n\nAllocating HASH memory 512MB ... "
                  "\nTarnwick: Needed memory allocation denied!\n\n")
        with self.assertRaises(plot_run.RunError) as caught:
            plot_run.parse_run(denied)
        self.assertEqual(str(caught.exception),
                         f"line {RESULTS_LINE + 3}: the run stopped early: its memory pool could "
                         "not be allocated")


class Platforms(unittest.TestCase):
    """A run saved on Windows (CR LF, MinGW's %p) reads as the same run."""

    def test_line_endings_and_pointer_renderings(self):
        plain = plot_run.parse_run(RUN)
        self.assertTrue(plain.pool.startswith("0x"))
        for name, text, pool in [
            ("CR LF", RUN.replace("\n", "\r\n"), plain.pool),
            ("MinGW %p", windows(RUN).replace("\r\n", "\n"), "00000000025A0040"),
            ("both", windows(RUN), "00000000025A0040"),
            ("nil", windows(RUN, "(nil)"), "(nil)"),
        ]:
            with self.subTest(name):
                run = plot_run.parse_run(text)
                self.assertEqual(run.pool, pool)
                self.assertEqual(run.rows(), plain.rows())
                self.assertEqual((run.mhz, run.reference_mhz, run.reference),
                                 (plain.mhz, plain.reference_mhz, plain.reference))

    def test_another_rounding_of_the_last_digit(self):
        # A C library may round the figure's third decimal the other way.
        for change in (0.001, -0.001):
            run = plot_run.parse_run(with_figure(RUN, "FNV1A_Talvane", "2MB", change))
            self.assertEqual(run.results[("FNV1A_Talvane", "2MB")].clocks,
                             plot_run.parse_run(RUN).results[("FNV1A_Talvane", "2MB")].clocks)

    def test_a_windows_run_gives_the_same_csv(self):
        with tempfile.TemporaryDirectory() as d:
            Path(d, "linux.txt").write_text(RUN)
            Path(d, "windows.txt").write_bytes(windows(RUN).encode())
            for name in ("linux", "windows"):
                done = tool(Path(d, f"{name}.txt"))
                self.assertEqual((done.returncode, done.stderr), (0, ""))
            self.assertEqual(Path(d, "windows.csv").read_bytes(), Path(d, "linux.csv").read_bytes())

    def test_a_pool_line_without_its_ending_is_not_a_pool_line(self):
        pool = next(line for line in RESULTS.splitlines() if line.startswith("Memory pool"))
        with self.assertRaises(plot_run.RunError) as caught:
            plot_run.parse_run(RUN.replace(pool, pool.replace(" ... 64 byte", " 64 byte")))
        self.assertIn(f"line {line_number(RUN, 'Memory pool', RESULTS_LINE)}: expected the pool line",
                      str(caught.exception))


class Timer(unittest.TestCase):
    """A run whose Info2 counter is a timer gets GB/s, never bytes per cycle."""

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = Path(scratch.name)
        self.run = self.dir / "run.txt"
        # A timer's rate, as the aarch64 generic timer's, far from any core clock.
        self.run.write_text(with_mhz(RUN, 25))

    def check_gb_per_s(self, rows):
        self.assertEqual(rows[0], ["kernel", "block", "clocks", "mb_per_clock", "gb_per_s"])
        self.assertEqual([r[:2] for r in rows[1:]], [[k, b] for b in BLOCKS for k in KERNELS])
        for row in rows[1:]:
            clocks, figure = clocks_and_figure(report_line(RESULTS, row[0], row[1]))
            self.assertEqual(row[2:4], [str(clocks), figure])
            self.assertAlmostEqual(float(row[4]), 2**36 / (clocks / 1000) / 1e9, places=4)

    def test_the_option_and_the_description_say_timer(self):
        for name, args, description in [("option", ["--timer"], None),
                                        ("description", [], "# A board\n\n- Counter: timer (CNTVCT_EL0)\n"),
                                        ("description, CR LF", [], "- Counter: timer\r\n")]:
            with self.subTest(name):
                if description:
                    (self.dir / "run.md").write_bytes(description.encode())
                done = tool(self.run, *args)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.check_gb_per_s(read_csv(self.dir / "run.csv"))
                png_size(self.dir / "run.png")

    def test_a_cycle_counter_description_changes_nothing(self):
        (self.dir / "run.md").write_text("- Counter: cycles (the time-stamp counter)\n")
        self.assertEqual(tool(self.run).returncode, 0)
        rows = read_csv(self.dir / "run.csv")
        self.assertEqual(rows[0][-2:], ["bytes_per_cycle", "bytes_per_tick"])
        clocks, _ = clocks_and_figure(report_line(RESULTS, rows[1][0], rows[1][1]))
        self.assertAlmostEqual(float(rows[1][4]), 2**36 / (clocks / 1000 * 25e6), places=4)

    def test_a_timer_at_0_mhz_still_has_gb_per_s(self):
        self.run.write_text(with_mhz(RUN, 0))
        self.assertNotEqual(tool(self.run).returncode, 0)
        done = tool(self.run, "--timer")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.check_gb_per_s(read_csv(self.dir / "run.csv"))

    def test_an_unknown_counter_names_the_description_line(self):
        (self.dir / "run.md").write_text("# A board\n\n- Counter: tsc\n")
        done = tool(self.run)
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(done.stderr.splitlines(),
                         [f"plot_run: error: {self.dir / 'run.md'}: line 3: the counter is 'cycles' "
                          "or 'timer', not 'tsc'"])
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["run.md", "run.txt"])


def unusable_cases(name="run.txt"):
    """(what, the run's text, what the one line says) of runs with an impossible figure."""
    at = line_number(RUN, "XXH_256: (2MB block)", RESULTS_LINE)
    line = report_line(RESULTS, "XXH_256", "2MB")
    clocks, figure = clocks_and_figure(line)
    return [
        ("0 clocks", with_line(RUN, "XXH_256", "2MB", 0),
         f"{name}: line {at}: 0 clocks, an infinite figure: not a usable measurement"),
        ("0 clocks, MinGW's infinity",
         with_line(RUN, "XXH_256", "2MB", 0).replace(" or infMB", " or 1.#INF00MB"),
         f"{name}: line {at}: 0 clocks, an infinite figure"),
        ("-5000 clocks", with_line(RUN, "XXH_256", "2MB", -5000),
         f"{name}: line {at}: -5000 clocks, a negative time: not a usable measurement"),
        ("a figure of inf", RUN.replace(line, line.replace(f"or {figure}MB", "or infMB")),
         f"{name}: line {at}: the figure inf is not a finite positive number"),
    ]


class SafeOutputs(unittest.TestCase):
    """Outputs checked before any work and written whole or not at all; impossible
    figures refused. The previous chart and CSV stay byte for byte as they were."""

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = Path(scratch.name)
        (self.dir / "run.txt").write_text(RUN)
        (self.dir / "run.png").write_bytes(b"the previous chart")
        (self.dir / "run.csv").write_bytes(b"the previous csv\n")

    def test_refusals(self):
        def folder(d):
            (d / "d").mkdir(exist_ok=True)

        def hard_link(d):
            if not (d / "link.png").exists():
                os.link(d / "run.txt", d / "link.png")

        def fifo(d):
            if not (d / "fifo.png").exists():
                os.mkfifo(d / "fifo.png")

        def run_as_csv(d):
            (d / "in.csv").write_text(RUN)

        cases = [
            ("-o with a wrong suffix", ["run.txt", "-o", "x.csv"], 2,
             "-o x.csv: -o names the chart, a .png such as x.png; the CSV goes beside it "
             "(x.csv)", None),
            ("-o a folder", ["run.txt", "-o", "d"], 2, "-o d: is a folder", folder),
            ("-o in a folder that is a file", ["run.txt", "-o", "run.txt/a.png"], 2,
             "run.txt is not a folder", None),
            ("-o in a missing folder", ["run.txt", "-o", "nosuch/a.png"], 2,
             "nosuch/a.png: no folder nosuch; make it first", None),
            ("-o over a fifo", ["run.txt", "-o", "fifo.png"], 2,
             "fifo.png: not a regular file we may replace", fifo),
            ("-o the run's other name", ["run.txt", "-o", "link.png"], 2,
             "link.png: the output would overwrite the run run.txt; name another -o",
             hard_link),
            ("the CSV over the run", ["in.csv"], 2,
             "in.csv: the output would overwrite the run in.csv; use -o", run_as_csv),
        ]
        for what, text, says in unusable_cases("bad.txt"):
            cases.append((what, ["bad.txt"], 1, says,
                          lambda d, text=text: (d / "bad.txt").write_text(text)))
        check_refusals(self, "plot_run", plot_run.main, cases, self.dir)

    def test_a_failed_or_interrupted_write_keeps_the_previous_files(self):
        check_writing(self, "plot_run", plot_run.main, ["run.txt"], self.dir)
        # And with the seams gone, the same command writes both.
        self.assertEqual(tool(self.dir / "run.txt").returncode, 0)
        self.assertEqual(sorted(snapshot(self.dir)), ["run.csv", "run.png", "run.txt"])
        png_size(self.dir / "run.png")

    def test_exit_statuses_from_the_command_line(self):
        (self.dir / "bad.txt").write_text(unusable_cases()[0][1])
        before = snapshot(self.dir)
        for args, status in [(["run.txt", "-o", "x.md"], 2), (["bad.txt"], 1)]:
            with self.subTest(args):
                done = subprocess.run([sys.executable, str(TOOL), *args], cwd=self.dir,
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, status)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertEqual(snapshot(self.dir), before)


class WithoutMatplotlib(unittest.TestCase):
    """A Python without matplotlib still validates, writes the CSV and says what is missing."""

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = Path(scratch.name)
        shadow = self.dir / "site" / "matplotlib"
        shadow.mkdir(parents=True)
        (shadow / "__init__.py").write_text("raise ImportError(\"No module named 'matplotlib'\")\n")
        self.env = {"PYTHONPATH": str(self.dir / "site")}

    def test_valid_run_gives_the_csv_and_names_the_package(self):
        (self.dir / "run.txt").write_text(RUN)
        done = tool(self.dir / "run.txt", env=self.env)
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertIn("python3-matplotlib", done.stderr)
        self.assertEqual(len(read_csv(self.dir / "run.csv")), RESULT_COUNT + 1)
        self.assertFalse((self.dir / "run.png").exists())

    def test_bad_run_is_reported_as_such(self):
        (self.dir / "run.txt").write_text(RUN[: RUN.rindex("\nFetching/Hashing a 2MB")])
        done = tool(self.dir / "run.txt", env=self.env)
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertIn("incomplete run", done.stderr)
        self.assertNotIn("matplotlib", done.stderr)
        self.assertFalse((self.dir / "run.csv").exists())


if __name__ == "__main__":
    unittest.main()
