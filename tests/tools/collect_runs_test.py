#!/usr/bin/env python3
"""Tests of tools/collect_runs.py, which runs the program N times and saves each run.

Run through CTest, or by hand:
    python3 tests/tools/collect_runs_test.py -v \
        [Collecting|Stopping|BadArguments|Conditions|MachineCheck]

No test runs the real program (a run takes minutes): the program is a stand-in,
replay_run.py, that prints a saved run (driver/fixtures/run.txt) line by line, as slowly as a
test needs, cut short where a test needs it.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.dont_write_bytecode = True
HERE = Path(__file__).resolve().parent
TOOL = HERE.parents[1] / "tools" / "collect_runs.py"
REPLAY = HERE / "replay_run.py"
SPIN = HERE / "spin_run.py"
RUN = HERE.parent / "driver" / "fixtures" / "run.txt"
RUN_BYTES = RUN.read_bytes()
sys.path.insert(0, str(TOOL.parent))
from kernel_list import KERNELS, RUN_BLOCKS  # noqa: E402
import hashbench_run  # noqa: E402
CELLS = len(KERNELS) * len(RUN_BLOCKS)  # a complete run's


def collect(*args, cwd, wait=True):
    command = [sys.executable, str(TOOL), *map(str, args)]
    env = {**os.environ, "PYTHONDONTWRITEBYTECODE": "1"}
    if not wait:
        return subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
    return subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True)


class Scratch(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = Path(scratch.name)

    def program(self, name="hashbench", *options, folder=None, stand_in=REPLAY):
        """A stand-in program that replays the fixture with `options`."""
        folder = folder or self.dir / "bin"
        folder.mkdir(parents=True, exist_ok=True)
        path = folder / name
        path.write_text("#!/bin/sh\nexec " + " ".join(
            f"'{part}'" for part in [sys.executable, stand_in, RUN, *options]) + "\n")
        path.chmod(0o755)
        return path

    def files(self, folder=None):
        return sorted(p.name for p in (folder or self.dir / "out").iterdir())


class Collecting(Scratch):
    def test_runs_and_their_draft(self):
        program = self.program()
        done = collect("zen5", "-n", "3", "-d", "out", "--program", program, cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.files(), ["zen5-1.txt", "zen5-2.txt", "zen5-3.txt", "zen5.md"])
        for k in (1, 2, 3):
            self.assertEqual((self.dir / "out" / f"zen5-{k}.txt").read_bytes(), RUN_BYTES)
        # The progress line: run k of N, cell i of all, the time taken and the time left.
        self.assertIn(f"run 1 of 3: cell 0 of {CELLS}, 0:00 elapsed", done.stderr)
        self.assertIn(f"run 3 of 3: cell {CELLS} of {CELLS},", done.stderr)
        self.assertIn(" left", done.stderr)
        self.assertIn("kept 3 complete run(s): out/zen5-1.txt, out/zen5-2.txt, out/zen5-3.txt",
                      done.stderr)
        draft = (self.dir / "out" / "zen5.md").read_text().splitlines()
        self.assertTrue(draft[0].startswith("# zen5 "))
        machine = os.uname().machine
        counter = {"x86_64": "cycles", "aarch64": "timer"}.get(machine)
        if counter:
            self.assertTrue(any(line.startswith(f"- Counter: {counter} ({machine}")
                                for line in draft), draft)
        self.assertTrue(any(line.startswith("- Build: not found (`") and
                            "is not in a CMake build folder" in line for line in draft), draft)
        self.assertTrue(any(line.startswith("- Runs: zen5-1.txt to zen5-3.txt, 3 run(s)")
                            for line in draft), draft)
        for field in ("- `lscpu`: ", "- OS: ", "- Shared while it ran: ",
                      "- Machine check: load average ", "- Machine check: frequency governor ",
                      "- Machine check: boost ", "- Machine check: isolated CPUs ",
                      "- Machine check: hypervisor "):
            self.assertTrue(any(line.startswith(field) for line in draft), (field, draft))

    def test_it_goes_on_at_the_next_free_number(self):
        out = self.dir / "out"
        out.mkdir()
        (out / "zen5-1.txt").write_text("kept as it is")
        (out / "zen5-2.txt").write_text("kept as it is")
        (out / "zen5.md").write_text("# described by hand\n")
        done = collect("zen5", "-n", "2", "-d", "out", "--program", self.program(), cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.files(), [f"zen5-{k}.txt" for k in (1, 2, 3, 4)] + ["zen5.md"])
        self.assertEqual((out / "zen5-1.txt").read_text(), "kept as it is")
        self.assertEqual((out / "zen5-3.txt").read_bytes(), RUN_BYTES)
        self.assertEqual((out / "zen5.md").read_text(), "# described by hand\n")
        self.assertIn("kept the description out/zen5.md as it is", done.stderr)

    def test_an_untouched_draft_lists_the_runs_that_join(self):
        program = self.program()
        out = self.dir / "out"
        for n in ("3", "2"):
            done = collect("zen5", "-n", n, "-d", "out", "--program", program, cwd=self.dir)
            self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("brought the draft description out/zen5.md up to date", done.stderr)
        draft = (out / "zen5.md").read_text().splitlines()
        runs = [line for line in draft if line.startswith("- Runs: ")]
        self.assertEqual(len(runs), 1, draft)
        self.assertTrue(runs[0].startswith("- Runs: zen5-1.txt to zen5-5.txt, 5 run(s): "
                                           "zen5-1.txt to zen5-3.txt from "), runs)
        self.assertIn("; zen5-4.txt to zen5-5.txt from ", runs[0])
        loads = next(line for line in draft if line.startswith("- Load average"))
        self.assertEqual(loads.count(","), 4, loads)
        # Edited, it is kept as it is, and the tool says that it lists fewer runs.
        edited = (out / "zen5.md").read_bytes().replace(b"(draft: ", b"(Zen 5; draft: ")
        (out / "zen5.md").write_bytes(edited)
        done = collect("zen5", "-n", "1", "-d", "out", "--program", program, cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual((out / "zen5.md").read_bytes(), edited)
        self.assertIn("kept the description out/zen5.md as it is (not an untouched draft): it "
                      "lists fewer runs than the group's 6; add zen5-6.txt to it", done.stderr)

    def test_the_next_run_comes_after_the_highest(self):
        sys.path.insert(0, str(TOOL.parent))
        import collect_runs
        cases = [
            # name, the files there, the label, the next run's number
            ("none", [], None, 1),
            ("1 and 2", ["zen5-1.txt", "zen5-2.txt"], None, 3),
            ("1 and 3", ["zen5-1.txt", "zen5-3.txt"], None, 4),
            ("not runs of the group", ["zen5-3.txt", "zen5-01.txt", "zen5-9.txt.incomplete",
                                       "zen5-old-7.txt", "zen5-8.md", "zen-6.txt"], None, 4),
            ("a labelled group", ["zen5-old-2.txt", "zen5-5.txt"], "old", 3),
        ]
        for name, files, label, number in cases:
            with self.subTest(name):
                folder = self.dir / name
                folder.mkdir()
                for file in files:
                    (folder / file).write_text("kept as it is")
                group = collect_runs.Group("zen5", label, self.program(), folder)
                self.assertEqual(group.next_path().name,
                                 f"zen5-{label}-{number}.txt" if label else
                                 f"zen5-{number}.txt")

    def test_two_programs_take_turns(self):
        log = self.dir / "order.log"
        old = self.program("old", "--log", log, "--as", "old")
        new = self.program("new", "--log", log, "--as", "new")
        done = collect("ab", "-n", "2", "-d", "out", "--program", old, "--label", "old",
                       "--program", new, "--label", "new", cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(log.read_text().split(), ["old", "new", "old", "new"])
        self.assertEqual(self.files(), ["ab-new-1.txt", "ab-new-2.txt", "ab-new.md",
                                        "ab-old-1.txt", "ab-old-2.txt", "ab-old.md"])
        self.assertIn("run 2 of 4 (new)", done.stderr)

    def test_the_draft_reads_the_build_folder(self):
        build = self.dir / "build" / "release"
        (build / "CMakeFiles" / "3.25.1").mkdir(parents=True)
        (build / "CMakeCache.txt").write_text(
            "CMAKE_BUILD_TYPE:STRING=Release\nCMAKE_CXX_COMPILER:FILEPATH=/usr/bin/c++\n")
        (build / "CMakeFiles" / "3.25.1" / "CMakeCXXCompiler.cmake").write_text(
            'set(CMAKE_CXX_COMPILER_ID "GNU")\nset(CMAKE_CXX_COMPILER_VERSION "12.2.0")\n')
        program = self.program(folder=build)
        done = collect("zen5", "-n", "1", "-d", "out", "--program", program, cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        draft = (self.dir / "out" / "zen5.md").read_text()
        self.assertIn("- Build: compiler GNU 12.2.0, build type Release (from the build "
                      "folder's CMakeCache.txt)", draft)
        self.assertIn("- Commit: not found", draft)  # the cache names no source folder


class MachineCheck(unittest.TestCase):
    """The draft's governor line, from the policies' values."""

    def test_governors(self):
        import collect_runs
        cases = [([], "not known (no cpufreq policy"),
                 (["powersave"] * 4, "powersave (every policy): figures vary with load"),
                 (["performance", "performance"], "performance (every policy)"),
                 (["performance", "schedutil"], "performance, schedutil (policies differ): "
                                                "the clock follows the load")]
        for governors, expected in cases:
            with self.subTest(governors):
                self.assertTrue(collect_runs.governor_fact(governors).startswith(expected),
                                collect_runs.governor_fact(governors))


class Stopping(Scratch):
    def test_a_signal_keeps_the_complete_runs(self):
        for signum in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal.Signals(signum).name):
                out = self.dir / signal.Signals(signum).name
                program = self.program("slow", "--delay", "0.05")
                running = collect("zen5", "-n", "3", "-d", out, "--program", program,
                                  cwd=self.dir, wait=False)
                deadline = time.monotonic() + 60
                second = out / "zen5-2.txt"
                while not second.is_file() or second.stat().st_size < 4000:
                    self.assertLess(time.monotonic(), deadline, "the second run never started")
                    time.sleep(0.05)
                running.send_signal(signum)
                _, stderr = running.communicate(timeout=60)
                self.assertEqual(running.returncode, 128 + signum, stderr)
                self.assertEqual(self.files(out), ["zen5-1.txt", "zen5.md"])
                self.assertEqual((out / "zen5-1.txt").read_bytes(), RUN_BYTES)
                self.assertIn(f"stopped by {signal.Signals(signum).name}; the run under way is "
                              f"removed; kept 1 complete run(s): {out / 'zen5-1.txt'}",
                              stderr.splitlines()[-1])
                self.assertNotIn("Traceback", stderr)

    def test_a_run_that_stops_short(self):
        text = RUN_BYTES.decode()
        lines = len(text.splitlines())
        cases = [
            # name, the stand-in's options, what is left, the message; the run's last
            # lines are the last five kernels' at 16 KB
            ("cut short", ["--lines", str(lines - 5)],
             ["zen5-1.txt.incomplete"],
             f"out/zen5-1.txt: incomplete run: {CELLS - 5} of {CELLS} results, the first "
             f"missing is {KERNELS[-5]} at 16 KB"),
            ("no line at all", ["--lines", "0"], [],
             "exited (status 1) before its first line; nothing of it is kept; "
             "kept 0 complete run(s)"),
        ]
        for name, options, left, message in cases:
            with self.subTest(name):
                out = self.dir / "out"
                for old in out.glob("*") if out.is_dir() else []:
                    old.unlink()
                done = collect("zen5", "-n", "3", "-d", "out", "--program",
                               self.program("short", *options), cwd=self.dir)
                self.assertEqual(done.returncode, 1, done.stderr)
                last = done.stderr.splitlines()[-1]
                self.assertTrue(last.startswith("collect_runs: error: "), last)
                self.assertIn(message, last)
                self.assertEqual(self.files(), left)
                self.assertNotIn("Traceback", done.stderr)


LINUX = Path("/proc/self/schedstat").is_file() and hasattr(os, "waitid")


@unittest.skipUnless(LINUX, "the run delay is read from /proc/PID/schedstat")
class Conditions(Scratch):
    """Each run's line in the description: its run time, run delay, involuntary switches
    and the machine's steal, read from a stand-in that spins; a run that waited for its
    CPU is flagged."""

    def conditions(self, name, k):
        return hashbench_run.run_conditions(self.dir / "out" / f"{name}-{k}.txt", name)

    def test_the_figures_of_each_run(self):
        program = self.program("hashbench", "--seconds", "0.3", stand_in=SPIN)
        for n in ("2", "1"):  # the second collection's line joins the untouched draft
            done = collect("zen5", "-n", n, "-d", "out", "--program", program, cwd=self.dir)
            self.assertEqual(done.returncode, 0, done.stderr)
        draft = (self.dir / "out" / "zen5.md").read_text().splitlines()
        lines = [line for line in draft if line.startswith("- Run zen5-")]
        self.assertEqual([line.split(":")[0] for line in lines],
                         [f"- Run zen5-{k}.txt" for k in (1, 2, 3)], draft)
        for k in (1, 2, 3):
            found = self.conditions("zen5", k)
            self.assertIsNotNone(found, draft)
            # It spun 0.3 s and replayed the run on top: its own time, not the tool's.
            self.assertGreater(found.run_seconds, 0.25, lines)
            self.assertLess(found.run_seconds, 5, lines)
            self.assertTrue(0 <= found.delay_share <= 1, lines)
            self.assertGreaterEqual(found.involuntary, 0)
            self.assertGreaterEqual(found.steal_seconds, 0)

    def test_a_run_that_waited_for_its_cpu(self):
        program = self.program("hashbench", "--seconds", "0.4", "--rival", stand_in=SPIN)
        done = collect("busy", "-n", "1", "-d", "out", "--program", program, cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        found = self.conditions("busy", 1)
        # Two spinning processes on one CPU: each waits about as long as it runs.
        self.assertGreater(found.delay_share, 0.1, found)
        self.assertTrue(found.disturbed)
        self.assertGreater(found.involuntary, 0)
        line = next(line for line in (self.dir / "out" / "busy.md").read_text().splitlines()
                    if line.startswith("- Run busy-1.txt: "))
        self.assertTrue(line.endswith("; disturbed: its run delay is over 1 % of its time"),
                        line)
        self.assertIn("collect_runs: warning: busy-1.txt: its run delay is ", done.stderr)

    def test_an_older_description_has_none(self):
        out = self.dir / "out"
        out.mkdir()
        (out / "old-1.txt").write_bytes(RUN_BYTES)
        (out / "old.md").write_text("# old\n\n- Counter: cycles\n- Load average (1 minute) "
                                    "at the start of each run: 0.10\n")
        self.assertIsNone(hashbench_run.run_conditions(out / "old-1.txt", "old"))
        self.assertIsNone(hashbench_run.run_conditions(out / "old-1.txt"))


class BadArguments(Scratch):
    def test_usage_and_status_2(self):
        program = self.program()
        cases = [
            # name, the arguments, the message
            ("-n 0", ["zen5", "-n", "0", "--program", program], "-n 0: give one run or more"),
            ("-n x", ["zen5", "-n", "x", "--program", program], "give a whole number of runs"),
            ("a name with a path", ["out/zen5", "--program", program],
             "NAME 'out/zen5' must be a plain name, without a path separator"),
            ("a label with a path", ["ab", "--program", program, "--label", "a/b",
                                     "--program", program, "--label", "c"],
             "--label 'a/b' must be a plain name"),
            ("no such program", ["zen5", "--program", self.dir / "nosuch"], "no program at"),
            ("no program built", ["zen5"],
             "no program at build/release/hashbench (build it: cmake --preset release"),
            ("labels missing", ["ab", "--program", program, "--program", program],
             "0 --label for 2 --program"),
            ("the same label", ["ab", "--program", program, "--label", "x",
                                "--program", program, "--label", "x"],
             "two programs have the same --label"),
            ("a label of digits", ["ab", "--program", program, "--label", "2"],
             "a label of digits would read as a run number"),
        ]
        for name, args, message in cases:
            with self.subTest(name):
                done = collect(*args, cwd=self.dir)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertTrue(done.stderr.startswith("usage: "), done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["bin"])


if __name__ == "__main__":
    unittest.main()
