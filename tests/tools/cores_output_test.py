#!/usr/bin/env python3
"""Tests of tools/cores_output.py, the one reader of hashbench_cores output (CSV and JSON
Lines) that plot_cores.py and compare_runs.py share.

    /usr/bin/python3 tests/tools/cores_output_test.py -v [Reading|Refusals|Tools]

The runs are made here the way the program writes them (run_maker.cores_csv, and the
same rows as JSON Lines: numbers as numbers, `cpus` and `gb_per_s_runs` as arrays).
"""

import csv
import io
import json
import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[1] / "tools"))
from output_cases import in_process  # noqa: E402
from run_maker import cores_csv  # noqa: E402
import compare_runs  # noqa: E402
import cores_output  # noqa: E402
import plot_cores  # noqa: E402
from cores_output import CoresError  # noqa: E402

# a:myhash and b:myhash, and a built-in kernel, at two blocks on one and two threads.
CELLS = [(kernel, block, threads, [x * threads * (1 + i / 100) for x in (10.0, 10.4, 9.8)])
         for block in ("16KB", "64MB") for threads in (1, 2)
         for i, kernel in enumerate(("a:myhash", "b:myhash", "FNV1A_Talvane"))]
CSV = cores_csv(CELLS, caches=(1 << 20, 32 << 20))


def as_json(text):
    """The CSV `text` as hashbench_cores writes the same rows with --format json."""
    def value(column, text):
        if column in ("cpus", "gb_per_s_runs"):
            return [value("", v) for v in text.split(";")]
        for kind in (int, float):
            try:
                return kind(text)
            except ValueError:
                pass
        return text
    rows = csv.DictReader(io.StringIO(text))
    return "".join(json.dumps({k: value(k, v) for k, v in row.items()}, separators=(",", ":"))
                   + "\n" for row in rows)


def with_field(text, line, column, value):
    """`text` (CSV) with `column` of line `line` (1 is the header) set to `value`."""
    lines = text.split("\n")
    header = lines[0].split(",")
    fields = lines[line - 1].split(",")
    fields[header.index(column)] = value
    lines[line - 1] = ",".join(fields)
    return "\n".join(lines)


def summary(rows):
    return [(r.kernel, r.label, r.name, r.block, r.threads, r.cores, r.gb_per_s, r.runs,
             r.cpus, r.block_bytes, r.l2_bytes, r.l3_bytes, r.seconds, r.ceiling,
             r.clock_one, r.clock_all) for r in rows]


class Scratch(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = Path(scratch.name)

    def save(self, name, text):
        path = self.dir / name
        path.write_bytes(text.encode() if isinstance(text, str) else text)
        return path


class Reading(Scratch):
    def test_csv_and_json_lines_read_alike(self):
        first = cores_output.read_cores(self.save("run.csv", CSV))
        self.assertEqual(len(first), 12)
        for name, text in [("JSON Lines", as_json(CSV)),
                           ("CR LF", CSV.replace("\n", "\r\n"))]:
            with self.subTest(name):
                self.assertEqual(summary(cores_output.read_cores(self.save("run.out", text))),
                                 summary(first))

    def test_a_row(self):
        rows = cores_output.parse_cores(CSV)
        row = rows[1]  # b:myhash at 16 KB on one thread, the second line of cells
        self.assertEqual((row.kernel, row.label, row.name), ("b:myhash", "b", "myhash"))
        self.assertEqual((row.block, row.threads, row.cores, row.cpus), ("16KB", 1, 1, ("0",)))
        self.assertEqual(row.runs, [10.1, 10.504, 9.898])
        self.assertEqual(row.gb_per_s, 10.1)  # the median repeat's
        self.assertEqual((row.clock_one, row.clock_all), (3.5, 3.4))
        self.assertEqual((row.block_bytes, row.l2_bytes, row.l3_bytes),
                         (16 << 10, 1 << 20, 32 << 20))
        self.assertEqual(row.line, 3)
        self.assertEqual(cores_output.parse_cores(as_json(CSV))[1].line, 2)
        self.assertEqual(row.fields["ceiling_loop"], "zmm")  # every column, as written

    def test_what_the_run_may_leave_out(self):
        bare = "\n".join(line.rpartition(",gb_per_s_runs")[0] or line.rsplit(",", 1)[0]
                         for line in cores_csv(CELLS[:3]).splitlines()) + "\n"
        cases = [
            # name, the run, (runs, block_bytes, l2_bytes, l3_bytes) of its first row
            ("no repeats' figures, no caches", bare, (None, 16 << 10, None, None)),
            # The topology reports no L3: 0 bytes, read as none.
            ("no L3", with_field(cores_csv(CELLS[:3], caches=(1 << 20, 0)), 2, "l3_bytes", "0"),
             ([10.0, 10.4, 9.8], 16 << 10, 1 << 20, None)),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                row = cores_output.parse_cores(text)[0]
                self.assertEqual((row.runs, row.block_bytes, row.l2_bytes, row.l3_bytes),
                                 expected)

    def test_pair_agrees(self):
        # The pair check's column, last: 1 and 0 for a pair's rows, empty for the others.
        lines = cores_csv(CELLS[:3], caches=(1 << 20, 0)).splitlines()
        text = "\n".join([lines[0] + ",pair_agrees"] +
                         [line + "," + v for line, v in zip(lines[1:], ("1", "0", ""))]) + "\n"
        json_text = as_json(text).replace('"pair_agrees":""', '"pair_agrees":null')
        self.assertIn('"pair_agrees":1', json_text)
        for name, run in [("CSV", text), ("JSON Lines", json_text)]:
            with self.subTest(name):
                rows = cores_output.parse_cores(run, complete=False)
                self.assertEqual([r.pair_agrees for r in rows], [True, False, None])
        self.assertIsNone(cores_output.parse_cores(CSV)[0].pair_agrees)  # an older run
        with self.assertRaisesRegex(CoresError, "^line 2: pair_agrees is 'yes', not 1, 0 or "
                                                "empty$"):
            cores_output.parse_cores(with_field(text, 2, "pair_agrees", "yes"), complete=False)


    def test_the_conditions_of_each_cell(self):
        marked = {("b:myhash", "16KB", 1)}
        text = cores_csv(CELLS, caches=(1 << 20, 32 << 20), disturbed=marked)
        # A reading the system does not give: empty in the CSV, null in the JSON.
        text = with_field(text, 2, "run_delay_pct", "")
        for name, run in [("CSV", text), ("JSON Lines", as_json(text).replace(
                '"run_delay_pct":""', '"run_delay_pct":null'))]:
            with self.subTest(name):
                rows = cores_output.parse_cores(run)
                self.assertEqual([r.disturbed for r in rows[:3]], [False, True, False])
                self.assertEqual((rows[1].retries, rows[1].run_delay_pct, rows[1].migrations,
                                  rows[1].involuntary_switches), (2, 38.0, 0, 40))
                self.assertIsNone(rows[0].run_delay_pct)
                self.assertEqual((rows[1].clock_before, rows[1].clock_after), (3.4, 3.4))
                self.assertEqual(rows[1].gb_per_s_concurrent, rows[1].gb_per_s)
        # An older run, without the columns, reads them as None.
        old = cores_output.parse_cores(CSV)[1]
        self.assertEqual((old.disturbed, old.retries, old.run_delay_pct), (None, None, None))
        with self.assertRaisesRegex(CoresError, "line 3: disturbed is 'yes', not 0 or 1"):
            cores_output.parse_cores(with_field(text, 3, "disturbed", "yes"))


class Refusals(Scratch):
    """A truncated, altered or foreign run is refused in one line naming the file and the
    line where it stops being a run."""

    def test_csv(self):
        header = CSV.split("\n")[0]
        cut = CSV[:-1]  # the last row without its line end
        cases = [
            ("empty", "", "line 1: the file is empty"),
            ("a foreign header", "a,b,c\n1,2,3\n", "line 1: not hashbench_cores's CSV header"),
            ("the columns out of order", header.replace("kernel,block", "block,kernel", 1)
             + "\n", "line 1: not hashbench_cores's CSV header (its columns do not start"),
            ("no row", header + "\n", "line 2: the file ends before its first cell"),
            ("cut inside its last row", cut, f"line {CSV.count(chr(10))}: the row is cut short"),
            ("a short row", CSV.replace(",0;1,", ",", 1), "line 5: 27 fields, not the header's 28"),
            ("a kernel of no name", CSV.replace("FNV1A_Talvane,", "MD5,", 1),
             "line 4: no kernel is named 'MD5'"),
            ("a block of no name", CSV.replace(",64MB,", ",32MB,", 1),
             "line 8: no block is '32MB'"),
            ("junk for a number", with_field(CSV, 2, "threads", "one"),
             "line 2: threads is 'one', not a number"),
            ("a negative number", with_field(CSV, 2, "bytes_per_thread", "-1"),
             "line 2: bytes_per_thread is '-1', not a positive number"),
            ("0 seconds", with_field(CSV, 2, "seconds", "0.000000"),
             "line 2: seconds is 0.000000: not a usable measurement"),
            ("a ceiling of 0", with_field(CSV, 2, "ceiling_gb_per_s", "0.000"),
             "line 2: ceiling_gb_per_s is 0.000: not a usable measurement"),
            ("a repeat of 0 GB/s", with_field(CSV, 2, "gb_per_s_runs", "10;0;9.8"),
             "line 2: gb_per_s_runs is 0: not a usable measurement"),
            ("more cores than threads", with_field(CSV, 2, "cores", "2"),
             "line 2: 2 cores for 1 threads"),
            ("a CPU short", with_field(CSV, 5, "cpus", "0"),
             "line 5: 2 threads, but the CPUs are '0'"),
            ("a figure that does not follow", with_field(CSV, 2, "gb_per_s", "20.000"),
             "line 2: 20.0 GB/s does not follow from 1 threads"),
            ("a repeat count that is not the figures'", with_field(CSV, 2, "repeat", "4"),
             "line 2: repeat is 4, but gb_per_s_runs holds 3"),
            ("a cell twice", CSV + CSV.split("\n")[1] + "\n",
             "line 14: a second cell of a:myhash at 16KB on 1 threads"),
            ("a cell missing", "\n".join(line for i, line in enumerate(CSV.split("\n"))
                                         if i != 7),
             "no cell of a:myhash at 64 MB on 1 core: the sweep is not complete"),
            ("not UTF-8", b"kernel,block\n\xff\n", "line 1: not text"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                with self.assertRaises(CoresError) as caught:
                    cores_output.read_cores(self.save("run.csv", text))
                self.assertEqual(len(str(caught.exception).splitlines()), 1)
                self.assertTrue(str(caught.exception).startswith(f"{self.dir / 'run.csv'}: "
                                                                 f"{message}"),
                                (str(caught.exception), message))

    def test_json_lines(self):
        good = as_json(CSV)
        lines = good.split("\n")
        first = json.loads(lines[0])
        cases = [
            ("cut inside its last row", good[:-20], f"line {len(lines) - 1}: the row is cut short"),
            ("a line that is not an object", "\n".join(lines[:3] + ["[1, 2]"] + lines[3:]),
             "line 4: not a JSON object"),
            ("a row without a field", "\n".join(
                lines[:1] + [json.dumps({k: v for k, v in json.loads(lines[1]).items()
                                         if k != "l3_bytes"})] + lines[2:]),
             "line 2: 27 fields, not the first row's 28"),
            ("no cpus", "\n".join(json.dumps({k: v for k, v in json.loads(line).items()
                                              if k != "cpus"}) for line in lines[:-1]) + "\n",
             "line 1: not hashbench_cores's JSON header (no cpus)"),
            ("a figure that does not follow", "\n".join(
                [json.dumps({**first, "gb_per_s": 20.0})] + lines[1:]),
             "line 1: 20.0 GB/s does not follow from 1 threads"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                with self.assertRaises(CoresError) as caught:
                    cores_output.read_cores(self.save("run.json", text))
                self.assertTrue(str(caught.exception).startswith(f"{self.dir / 'run.json'}: "
                                                                 f"{message}"),
                                (str(caught.exception), message))

    def test_an_interrupted_sweep(self):
        with self.assertRaises(CoresError) as caught:
            cores_output.read_cores(self.save("run.csv.partial", CSV))
        self.assertIn("run.csv.partial: the rows an interrupted sweep kept", str(caught.exception))


class Tools(Scratch):
    """Both tools read hashbench_cores output through the one reader: the same refusal in
    the same words, and the runs each could not read before."""

    def test_both_refuse_a_cut_run_alike(self):
        self.save("run.csv", CSV[:-30])
        says = f"run.csv: line {CSV.count(chr(10))}: the row is cut short"
        for tool, main in [("compare_runs", compare_runs.main), ("plot_cores", plot_cores.main)]:
            with self.subTest(tool):
                status, out, err = in_process(main, ["run.csv", "-o", "x.png"], self.dir)
                self.assertEqual((status, out), (1, ""), err)
                self.assertEqual(err, f"{tool}: error: {says} (the file ends inside it)\n")

    def test_a_machine_without_l3(self):
        # hashbench_cores writes l3_bytes 0 where the topology reports no L3.
        text = cores_csv(CELLS, caches=(1 << 20, 0))
        run = self.save("pairs.csv", text)
        done = compare_runs.compared(compare_runs.parser_of().parse_args(
            [str(run), "-o", str(self.dir / "c.png")]))
        self.assertEqual(len(done.rows), 4)
        self.assertEqual([w for w in done.found if "served by" in w], [])

    def test_disturbed_cells_are_named_and_counted(self):
        marked = {("a:myhash", "16KB", 2), ("a:myhash", "64MB", 1)}
        run = self.save("pairs.csv", cores_csv(CELLS, caches=(1 << 20, 32 << 20),
                                               disturbed=marked))
        done = compare_runs.compared(compare_runs.parser_of().parse_args(
            [str(run), "-o", str(self.dir / "c.png")]))
        said = [w for w in done.found if "disturbed" in w]
        self.assertEqual(len(said), 2, done.found)
        self.assertTrue(said[0].startswith("a: 2 of 4 cells disturbed"), said[0])
        self.assertIn("myhash 16 KB on 2, myhash 64 MB on 1", said[0])
        self.assertEqual(said[1], "b: 0 of 4 cells disturbed")
        status, _, err = in_process(plot_cores.main, ["pairs.csv", "-o", "p.png"], self.dir)
        self.assertEqual(status, 1 if "matplotlib" in err else 0, err)
        table = (self.dir / "p.md").read_text()
        self.assertIn("| a:myhash | 10.0 (100 %; 10 %) | 20.0! (", table)

    def test_plot_cores_charts_json_lines(self):
        self.save("run.json", as_json(CSV))
        self.save("run.csv", CSV)
        tables = []
        for name in ("run.json", "run.csv"):
            status, _, err = in_process(plot_cores.main, [name, "-o", f"{name}.png",
                                                          "--label", "run"], self.dir)
            self.assertEqual(status, 1 if "matplotlib" in err else 0, err)
            tables.append((self.dir / f"{name}.md").read_text())
        self.assertEqual(tables[0], tables[1])
        self.assertIn("| a:myhash | 10.0 (100 %; 10 %) |", tables[0])


if __name__ == "__main__":
    unittest.main()
