#!/usr/bin/env python3
"""Tests of tools/plot_cores.py, which charts hashbench_cores runs.

Run through CTest with the Python that has matplotlib (HASHBENCH_PYTHON), or by hand:
    /usr/bin/python3 tests/tools/plot_cores_test.py -v [Outputs|SafeOutputs|BadInput|Interpreter]

The runs are made here: every cell's figures follow from its threads, bytes and
seconds, as the program writes them.
"""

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
TOOL = HERE.parents[1] / "tools" / "plot_cores.py"
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(TOOL.parent))
from output_cases import check_refusals, check_writing, in_process  # noqa: E402
import cores_output  # noqa: E402
import plot_cores  # noqa: E402

HEADER = ("kernel,block,cores,threads,bytes_per_thread,seconds,gb_per_s,thread_gb_per_s_min,"
          "thread_gb_per_s_max,clock_ghz_one_core,clock_ghz,ceiling_gb_per_s,cpus,"
          "calls_per_thread,repeat")
KERNELS = ["BURST_Read_4DWORDS", "FNV1A_Talvane", "CRC32_SlicingBy8K2"]


def row(kernel, block, threads, gb_per_s, ceiling=100.0, bytes_per_thread=1 << 30):
    seconds = threads * bytes_per_thread / (gb_per_s * 1e9)
    gb = threads * bytes_per_thread / round(seconds, 6) / 1e9
    cpus = ";".join(str(i) for i in range(threads))
    return (f"{kernel},{block},{threads},{threads},{bytes_per_thread},{seconds:.6f},{gb:.3f},"
            f"{gb / threads:.3f},{gb / threads:.3f},3.500,3.400,{ceiling * threads:.3f},{cpus},"
            f"{bytes_per_thread >> 14},1")


def run_text(scale=1.0, blocks=("64MB", "16KB"), threads=(1, 2, 4)):
    lines = [HEADER]
    for block in blocks:
        for n in threads:
            for i, kernel in enumerate(KERNELS):
                lines.append(row(kernel, block, n, scale * (10 + 5 * i) * n ** 0.9))
    return "\n".join(lines) + "\n"


def png_size(path):
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", data[16:24])


class Scratch(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = Path(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def save(self, name, text):
        (self.dir / name).write_text(text)
        return self.dir / name

    def tool(self, *args, env=None):
        return subprocess.run([sys.executable, TOOL, *map(str, args)], capture_output=True,
                              text=True, cwd=self.dir, env=env)


class Outputs(Scratch):
    def test_one_run(self):
        self.save("epyc.csv", run_text())
        done = self.tool("epyc.csv")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(done.stdout, "epyc.png\nepyc.md\n")
        width, height = png_size(self.dir / "epyc.png")
        self.assertGreater(height, width)  # two blocks, one above the other
        table = (self.dir / "epyc.md").read_text()
        # 16 KB before 64 MB, the kernels in the table's order, each cell's efficiency
        # against one core times n and its share of the ceiling.
        self.assertLess(table.index("### epyc, 16 KB block"), table.index("### epyc, 64 MB block"))
        self.assertIn("| kernel | 1 core | 2 cores | 4 cores |", table)
        self.assertIn("| BURST_Read_4DWORDS | 10.0 (100 %; 10 %) | 18.7 (93 %; 9 %) |", table)
        self.assertIn("| *read ceiling* | 100.0 | 200.0 | 400.0 |", table)
        # Each row's clocks are 3.500 GHz with one core busy and 3.400 with all of them.
        self.assertIn("| *core clock GHz, 1 / all* | 3.50 / 3.40 | 3.50 / 3.40 | 3.50 / 3.40 |",
                      table)

    def test_two_machines_side_by_side_with_labels_and_windows_line_ends(self):
        self.save("a.csv", run_text())
        self.save("b.csv", run_text(2.0, blocks=("2MB",), threads=(1, 2)).replace("\n", "\r\n"))
        (self.dir / "out").mkdir()
        done = self.tool("a.csv", "b.csv", "--label", "Zen 5", "-o", "out/ab.png")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        width, _ = png_size(self.dir / "out" / "ab.png")
        one = self.tool("a.csv", "-o", "one.png")
        self.assertEqual(one.returncode, 0, one.stderr)
        self.assertGreater(width, png_size(self.dir / "one.png")[0])
        table = (self.dir / "out" / "ab.md").read_text()
        self.assertIn("### Zen 5, 64 MB block", table)
        self.assertIn("### b, 2 MB block", table)

    def test_pairs_and_blocks_from_the_caches(self):
        # --blocks levels names the blocks by level, in any order of rows; the sections
        # follow their bytes. Plug-ins (LABEL:NAME) are kernels of their own.
        sizes = {"memory": 1 << 28, "L3": 1 << 24, "L1": 24 << 10, "L2": 1 << 19}
        lines = [HEADER + ",block_bytes"]
        for block, size in sizes.items():
            for kernel in ("a:myhash", "b:myhash", "FNV1A_Talvane"):
                lines.append(row(kernel, block, 1, 12.0) + f",{size}")
        self.save("levels.csv", "\n".join(lines) + "\n")
        done = self.tool("levels.csv")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        table = (self.dir / "levels.md").read_text()
        order = [table.index(f"### levels, {b} block") for b in ("L1", "L2", "L3", "memory")]
        self.assertEqual(order, sorted(order))
        self.assertIn("| a:myhash | 12.0 (100 %; 12 %) |", table)
        self.assertIn("| b:myhash |", table)

    def test_a_longer_kernel_table_and_plug_ins_beside_it(self):
        # Two kernels more in the table than it has colours, and two plug-ins: each line
        # drawn in a colour of its own, the table's first kernels in KERNEL_COLOURS.
        table = (*plot_cores.KERNELS, "FNV1A_Eleventh", "FNV1A_Twelfth")
        kernels = [*table, "a:myhash", "b:myhash"]
        self.save("long.csv", "\n".join([HEADER] + [row(k, "16KB", n, 10.0 * n)
                                                   for n in (1, 2) for k in kernels]) + "\n")
        with mock.patch.object(plot_cores, "KERNELS", table), \
                mock.patch.object(cores_output, "KERNELS", table):
            status, out, err = in_process(plot_cores.main, ["long.csv"], self.dir)
            styles = plot_cores._styles([plot_cores.read_cores(self.dir / "long.csv", "long")])
        self.assertEqual((status, err), (0, ""))
        png_size(self.dir / "long.png")
        self.assertIn("| FNV1A_Twelfth | 10.0 (100 %; 10 %) |", (self.dir / "long.md").read_text())
        self.assertEqual([k for k, _, _ in styles], kernels)
        colours = [c for _, c, _ in styles]
        self.assertEqual(colours[:len(plot_cores.KERNEL_COLOURS)], plot_cores.KERNEL_COLOURS)
        self.assertEqual(len(set(colours)), len(colours), colours)


class BadInput(Scratch):
    """Bad input through the tool's main() in-process, and once through the tool as a
    process: one line, exit status 1, nothing written."""

    CASES = [
        ("an empty file", "", "a.csv: line 1: the file is empty"),
        ("a foreign header", "a,b,c\n1,2,3\n", "a.csv: line 1: not hashbench_cores's CSV header"),
        ("no cell", HEADER + "\n", "a.csv: line 2: the file ends before its first cell"),
        ("a short row", HEADER + "\nFNV1A_Talvane,16KB\n", "a.csv: line 2: 2 fields"),
        ("an unknown kernel", HEADER + "\n" + row("MD5", "16KB", 1, 5),
         "a.csv: line 2: no kernel is named 'MD5'"),
        ("an unknown block", HEADER + "\n" + row("FNV1A_Talvane", "3MB", 1, 5),
         "a.csv: line 2: no block is '3MB'"),
        ("a figure that does not follow", HEADER + "\n"
         + row("FNV1A_Talvane", "16KB", 2, 5).replace(",5.000,", ",9.000,", 1),
         "a.csv: line 2: 9.0 GB/s does not follow from 2 threads"),
        ("junk for a number", HEADER + "\n"
         + row("FNV1A_Talvane", "16KB", 1, 5).replace(",1,1,", ",one,1,", 1),
         "a.csv: line 2: cores is 'one', not a number"),
        ("fewer CPUs than threads", HEADER + "\n"
         + row("FNV1A_Talvane", "16KB", 2, 5).replace(",0;1,", ",0,"),
         "a.csv: line 2: 2 threads, but the CPUs are '0'"),
        ("a cell twice", HEADER + "\n" + row("FNV1A_Talvane", "16KB", 1, 5) + "\n"
         + row("FNV1A_Talvane", "16KB", 1, 6),
         "a.csv: line 3: a second cell of FNV1A_Talvane at 16KB on 1 threads"),
    ]

    def test_one_error_line_and_nothing_written(self):
        for what, text, says in self.CASES:
            with self.subTest(what):
                # The program ends every row with a line end.
                self.save("a.csv", text if text.endswith("\n") or not text else text + "\n")
                status, out, err = in_process(plot_cores.main, ["a.csv"], self.dir)
                self.assertEqual((status, out), (1, ""), err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(f"plot_cores: error: {says}", err)
                self.assertFalse((self.dir / "a.png").exists())
                self.assertFalse((self.dir / "a.md").exists())

    def test_as_a_process(self):
        self.save("a.csv", run_text()[:-3])
        done = self.tool("a.csv")
        self.assertEqual((done.returncode, done.stdout), (1, ""), done.stderr)
        line = run_text().count("\n")
        self.assertEqual(done.stderr, f"plot_cores: error: a.csv: line {line}: the row is cut "
                                      "short (the file ends inside it)\n")
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["a.csv"])

    def test_bad_command_lines(self):
        self.save("a.csv", run_text())
        for args, says in [(["missing.csv"], "missing.csv: cannot read it"),
                           (["a.csv", "a.csv"], "two runs have the same label"),
                           (["a.csv", "--label", "x", "--label", "y"], "2 labels for 1 runs"),
                           ]:
            with self.subTest(args):
                status, out, err = in_process(plot_cores.main, args, self.dir)
                self.assertEqual((status, out), (1, ""), err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(says, err)


class SafeOutputs(Scratch):
    """Refusals before any work and writes whole or not at all: the previous chart and
    table stay byte for byte as they were."""

    def setUp(self):
        super().setUp()
        self.save("a.csv", run_text())
        self.save("a.png", "the previous chart")
        self.save("a.md", "the previous table\n")

    def test_refusals(self):
        full = run_text().split("\n")
        missing = "\n".join(line for line in full if not line.startswith("FNV1A_Talvane,16KB,2,"))
        zero = row("FNV1A_Talvane", "16KB", 1, 15)
        fields = zero.split(",")
        at = 2 + full[1:].index(zero)  # the line of FNV1A_Talvane at 16 KB on one core

        def with_fields(**changes):
            changed = list(fields)
            for name, value in changes.items():
                changed[HEADER.split(",").index(name)] = value
            return "\n".join(",".join(changed) if line == zero else line for line in full)

        def saved(name, text):
            return lambda d: (d / name).write_text(text)

        cases = [
            ("a missing cell", ["bad.csv"], 1,
             "bad.csv: no cell of FNV1A_Talvane at 16 KB on 2 cores: the sweep is not complete",
             saved("bad.csv", missing)),
            ("a cut last row", ["bad.csv"], 1,
             f"bad.csv: line {len(full) - 1}: the row is cut short",
             saved("bad.csv", run_text()[:-3])),
            ("a row of 0 GB/s in 0 s", ["bad.csv"], 1,
             f"bad.csv: line {at}: seconds is 0.000000: not a usable measurement",
             saved("bad.csv", with_fields(seconds="0.000000", gb_per_s="0.000"))),
            ("a row of 0 GB/s", ["bad.csv"], 1,
             f"bad.csv: line {at}: gb_per_s is 0.000: not a usable measurement",
             saved("bad.csv", with_fields(gb_per_s="0.000"))),
            ("a ceiling of 0", ["bad.csv"], 1,
             f"bad.csv: line {at}: ceiling_gb_per_s is 0.000: not a usable measurement",
             saved("bad.csv", with_fields(ceiling_gb_per_s="0.000"))),
            ("an interrupted sweep's rows", ["a.csv.partial", "-o", "p.png"], 1,
             "a.csv.partial: the rows an interrupted sweep kept (a .partial file)",
             saved("a.csv.partial", run_text())),
            ("-o with a wrong suffix", ["a.csv", "-o", "x.md"], 2,
             "-o x.md: -o names the chart, a .png such as x.png; the table goes beside it "
             "(x.md)", None),
            ("-o a folder", ["a.csv", "-o", "d"], 2, "-o d: is a folder",
             lambda d: (d / "d").mkdir(exist_ok=True)),
            ("-o over an input", ["a.csv", "t.md", "-o", "t.png"], 2,
             "t.md: the output would overwrite the run t.md; name another -o",
             saved("t.md", run_text(2.0))),
        ]
        check_refusals(self, "plot_cores", plot_cores.main, cases, self.dir)

    def test_a_failed_or_interrupted_write_keeps_the_previous_files(self):
        check_writing(self, "plot_cores", plot_cores.main, ["a.csv"], self.dir)


class Interpreter(Scratch):
    """Without matplotlib the tool writes its table, says so in one line and exits 1;
    with the system's python3 behind it, it draws."""

    def test_without_matplotlib_the_table_is_written(self):
        shadow = self.dir / "site" / "matplotlib"
        shadow.mkdir(parents=True)
        (shadow / "__init__.py").write_text("raise ImportError(\"No module named 'matplotlib'\")\n")
        env = {**os.environ, "PYTHONPATH": str(self.dir / "site"),
               "HASHBENCH_TOOLS_REEXEC": "1"}  # as if already re-run: no system fallback
        self.save("a.csv", run_text())
        done = self.tool("a.csv", env=env)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertIn("drawing the chart needs matplotlib", done.stderr)
        self.assertIn("a.md is written, a.png is not", done.stderr)
        self.assertTrue((self.dir / "a.md").is_file())
        self.assertFalse((self.dir / "a.png").exists())


if __name__ == "__main__":
    unittest.main()
