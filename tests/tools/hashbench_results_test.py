#!/usr/bin/env python3
"""Tests of tools/hashbench_results.py, the store of every hashbench output, and of
tools/check_output.py, the reader of hashbench_check --format json.

The fixtures (fixtures/results/) are small real outputs made on the development machine:
a hashbench_cores sweep as CSV, one of the cache levels as JSON Lines, a pair of one
plug-in kernel under two labels, a short hashbench_micro run, hashbench_check on the
example plug-in and on a planted fault; the hashbench run is driver/fixtures/run.txt.

The same store tests run on SQLite and, where the PostgreSQL server's programs are
installed, on a server the test starts in a temporary folder, on a Unix socket of its
own, as the user nobody when the test runs as root.
"""

import csv
import glob
import io
import json
import os
import pwd
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
TOOLS = HERE.parent.parent / "tools"
TOOL = TOOLS / "hashbench_results.py"
FIXTURES = HERE / "fixtures" / "results"
RUN = HERE.parent / "driver" / "fixtures" / "run.txt"
MACHINE = FIXTURES / "machine.md"
sys.path.insert(0, str(TOOLS))
from check_output import CheckOutputError, parse_check_output, read_check_output  # noqa: E402
from cores_output import parse_cores  # noqa: E402

# Each kind of output: its file, the kind the store gives it, its count of figures or
# check results, one figure (kernel, block, cores) and its value as `show` prints it.
OUTPUTS = [
    (RUN, "run", "40 figures", "FNV1A_Talvane at 16KB:"),
    (FIXTURES / "cores-small.csv", "cores", "8 figures",
     "CRC32_SlicingBy8K2 at 2MB on 2 cores: 5.340"),
    (FIXTURES / "cores-levels.jsonl", "cores", "8 figures", "FNV1A_Talvane at L1 on 2 cores:"),
    (FIXTURES / "cores-pair.csv", "cores", "2 figures", "fast:example64 at 16KB on 1 core:"),
    (FIXTURES / "micro-small.json", "micro", "4 figures", "BM_Kernel/FNV1A_Talvane at 64MB:"),
    (FIXTURES / "check-planted.jsonl", "check", "10 check results",
     "planted:reads_past_end, read-bounds: FAIL: at length 13"),
]


def tool(store, *args, env=None):
    """Runs the tool on `store`: (status, stdout, stderr)."""
    done = subprocess.run([sys.executable, str(TOOL), "--store", str(store), *map(str, args)],
                          capture_output=True, text=True, timeout=300,
                          env={**os.environ, **(env or {})})
    return done.returncode, done.stdout, done.stderr


def scaled_cores(source, factor, target):
    """A copy of the cores run `source` whose figures are `factor` times its own (the
    seconds divided by it), written in the run's own CSV."""
    rows = parse_cores(source.read_text())
    header = list(rows[0].fields)
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(header)
    for row in rows:
        f = dict(row.fields)
        f["seconds"] = f"{float(f['seconds']) / factor:.6f}"
        for column in ("gb_per_s", "thread_gb_per_s_min", "thread_gb_per_s_max",
                       "gb_per_s_min", "gb_per_s_max"):
            f[column] = f"{float(f[column]) * factor:.3f}"
        f["gb_per_s_runs"] = ";".join(f"{float(v) * factor:.6g}"
                                      for v in f["gb_per_s_runs"].split(";"))
        writer.writerow([f[c] for c in header])
    target.write_text(out.getvalue())
    return target


class StoreCases:
    """The store's behaviour; a subclass gives `new_store()`."""

    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="results-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.store = self.new_store()

    def add(self, *args):
        return tool(self.store, "add", *args)

    def runs(self):
        status, out, err = tool(self.store, "list", "runs")
        self.assertEqual(status, 0, err)
        return out.splitlines()

    def test_each_kind_is_stored_and_read_back(self):
        for path, kind, count, figure in OUTPUTS:
            with self.subTest(path.name):
                status, out, err = self.add("--machine", MACHINE, "--build", "gcc-release",
                                            "--commit", "8065924", path)
                self.assertEqual((status, err), (0, ""))
                self.assertRegex(out, rf"{path.name}: run \d+ \({kind}, {count}\)")
                run = out.split(": run ")[1].split()[0]
                status, shown, err = tool(self.store, "show", run)
                self.assertEqual(status, 0, err)
                self.assertIn("machine: AMD EPYC, Zen 3, KVM guest with 15 vCPUs", shown)
                self.assertIn("commit: 8065924", shown)
                self.assertIn(figure, shown)
                listed = [r for r in self.runs() if r.startswith(f"run {run}:")]
                self.assertEqual(listed, [f"run {run}: commit 8065924, machine AMD EPYC, "
                                          f"Zen 3, KVM guest with 15 vCPUs, build "
                                          f"gcc-release, {kind} {path.name}"])
        self.assertEqual(len(self.runs()), len(OUTPUTS))

    def test_conditions_and_provenance_are_kept(self):
        self.add("--machine", MACHINE, FIXTURES / "cores-pair.csv")
        status, out, _ = tool(self.store, "show", "1")
        self.assertIn("Run delay", out)  # from the description
        status, out, _ = tool(self.store, "list", "builds")
        # The build comes from the description, its provenance from the plug-in's rows.
        self.assertIn("GNU 12.2.0 Release: compiler GNU 12.2.0, Release; provenance slow: "
                      "GNU 12.2.0", out)
        status, out, _ = tool(self.store, "export", "--format", "bmf", "--run", "1")
        report = json.loads(out)
        self.assertEqual(set(report), {"slow:example64 16KB 1 core",
                                       "fast:example64 16KB 1 core"})
        fast = report["fast:example64 16KB 1 core"]["throughput"]
        self.assertLessEqual(fast["lower_value"], fast["value"])
        self.assertLessEqual(fast["value"], fast["upper_value"])

    def test_a_disturbed_run_is_marked(self):
        (self.dir / "zen3.md").write_text(MACHINE.read_text() +
                                          "- Disturbed runs: zen3-2 (steal 4.2 %)\n"
                                          "- Runs: zen3-1 to zen3-2, 2 run(s) from "
                                          "2026-12-22 10:05 UTC, by `collect_runs.py`\n")
        for k in (1, 2):
            scaled_cores(FIXTURES / "cores-small.csv", 1 + k / 100, self.dir / f"zen3-{k}.csv")
        status, _, err = self.add(self.dir / "zen3-1.csv", self.dir / "zen3-2.csv")
        self.assertEqual((status, err), (0, ""))
        shown = [tool(self.store, "show", run)[1] for run in (1, 2)]
        self.assertEqual([text.count("GB/s") for text in shown], [8, 8])
        self.assertEqual([text.count(" disturbed\n") for text in shown], [0, 8])
        self.assertIn('"Disturbed runs": "zen3-2 (steal 4.2 %)"', shown[0])
        self.assertIn("date: 2026-12-22T10:05:00+00:00", shown[1])  # the group's start

    def test_the_same_file_twice_is_stored_once(self):
        first = self.add("--machine", MACHINE, FIXTURES / "cores-small.csv")
        copy = self.dir / "again.csv"
        shutil.copy(FIXTURES / "cores-small.csv", copy)
        status, out, err = self.add("--machine", MACHINE, copy, FIXTURES / "cores-small.csv")
        self.assertEqual((first[0], status, err), (0, 0, ""))
        self.assertEqual(out.count("already stored"), 2)
        self.assertEqual(len(self.runs()), 1)

    def test_a_cut_file_stores_nothing_of_its_add(self):
        text = RUN.read_text()
        cut_run = self.dir / "cut.txt"
        cut_run.write_text(text[: len(text) * 2 // 3])
        cut_csv = self.dir / "cut.csv"
        cut_csv.write_text((FIXTURES / "cores-small.csv").read_text()[:-20])
        altered = self.dir / "altered.jsonl"
        altered.write_text((FIXTURES / "check-example.jsonl").read_text().replace(
            '"passed":true', '"passed":false', 1))
        for bad, says in [(cut_run, "cut.txt: line"), (cut_csv, "cut.csv: line 9: the row is cut"),
                          (altered, "altered.jsonl: line 1: the verdict")]:
            with self.subTest(bad.name):
                # A good file first: it must not be stored either.
                status, out, err = self.add("--machine", MACHINE, FIXTURES / "cores-pair.csv",
                                            bad)
                self.assertEqual(status, 1)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(says, err)
                self.assertEqual(self.runs(), [])

    def test_a_run_without_a_machine_is_refused(self):
        status, out, err = self.add(FIXTURES / "cores-small.csv")
        self.assertEqual(status, 2)
        self.assertIn("give --machine DESC.md, or --here", err)
        self.assertEqual(self.runs(), [])
        # A description that collect_runs.py wrote beside a group's run is found.
        shutil.copy(FIXTURES / "cores-small.csv", self.dir / "zen3-1.csv")
        shutil.copy(MACHINE, self.dir / "zen3.md")
        status, out, err = self.add(self.dir / "zen3-1.csv")
        self.assertEqual((status, err), (0, ""))
        self.assertIn("machine AMD EPYC, Zen 3", self.runs()[0])

    def test_adds_at_once_lose_nothing(self):
        files = [scaled_cores(FIXTURES / "cores-small.csv", 1 + k / 100, self.dir / f"r{k}.csv")
                 for k in range(40)]
        shared = FIXTURES / "cores-pair.csv"  # every process adds it too: stored once
        procs = [subprocess.Popen([sys.executable, str(TOOL), "--store", str(self.store), "add",
                                   "--machine", str(MACHINE), shared, *files[p * 5:p * 5 + 5]],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                 for p in range(8)]
        results = [(p.wait(timeout=300), p.stdout.read(), p.stderr.read()) for p in procs]
        for p in procs:
            p.stdout.close()
            p.stderr.close()
        self.assertEqual([(s, e) for s, _, e in results], [(0, "")] * 8)
        runs = self.runs()
        self.assertEqual(len(runs), 41)
        names = [r.rsplit(" ", 1)[1] for r in runs]
        self.assertEqual(sorted(names), sorted({*[f.name for f in files], shared.name}))

    def test_commits_are_ordered(self):
        # Two commits of a checkout, the second made first on the clock of the runs.
        repo = self.dir / "repo"
        repo.mkdir()
        env = {**os.environ, "GIT_AUTHOR_NAME": "a", "GIT_AUTHOR_EMAIL": "a@b",
               "GIT_COMMITTER_NAME": "a", "GIT_COMMITTER_EMAIL": "a@b"}
        commits = []
        for day in ("2026-12-01T00:00:00Z", "2026-12-02T00:00:00Z"):
            env["GIT_COMMITTER_DATE"] = day
            subprocess.run(["git", "-C", repo, "init", "-q"], check=True, env=env)
            subprocess.run(["git", "-C", repo, "commit", "-q", "--allow-empty", "-m", day],
                           check=True, env=env)
            commits.append(subprocess.run(["git", "-C", repo, "rev-parse", "--short", "HEAD"],
                                          capture_output=True, text=True).stdout.strip())
        copies = [scaled_cores(FIXTURES / "cores-small.csv", f, self.dir / f"o{f}.csv")
                  for f in (1.0, 1.1, 1.2, 1.3)]
        # Added newest first: by date (--repo), by --order, and by when they were added.
        for args in [("--commit", commits[1], "--repo", repo, copies[0]),
                     ("--commit", commits[0], "--repo", repo, copies[1]),
                     ("--commit", "c0ffee1", "--order", "1", copies[2]),
                     ("--commit", "c0ffee2", copies[3])]:
            status, _, err = self.add("--machine", MACHINE, *args)
            self.assertEqual((status, err), (0, ""))
        if str(self.store).startswith("postgresql:"):
            try:
                import psycopg2  # noqa: F401
            except ImportError:
                self.skipTest(f"{sys.executable} lacks psycopg2 to read the series here")
        import hashbench_results
        store = hashbench_results.open_store(str(self.store))
        try:
            series = hashbench_results.build_series(store, argparse_namespace(
                kernel="FNV1A_Talvane", block="16KB", cores=2))
        finally:
            store.db.close()
        self.assertEqual(len(series), 1)
        points = series[0]["points"]
        # The dates (seconds since 1970) come after --order 1, the added last after them.
        self.assertEqual([p["commit"] for p in points],
                         ["c0ffee1", commits[0], commits[1], "c0ffee2"])
        self.assertEqual([p["order"] for p in points], [1, 2, 3, 4])
        self.assertEqual(series[0]["cores"], 2)
        base = points[2]["value"]
        self.assertAlmostEqual(points[0]["value"] / base, 1.2, places=2)
        self.assertEqual(points[0]["low"] <= points[0]["value"] <= points[0]["high"], True)

    def test_filters_choose_runs(self):
        self.add("--machine", MACHINE, "--build", "a", "--commit", "1111111",
                 FIXTURES / "cores-pair.csv", FIXTURES / "check-example.jsonl")
        self.add("--here", "--build", "b", "--commit", "2222222", FIXTURES / "cores-small.csv",
                 FIXTURES / "micro-small.json")
        for filters, files in [((), ["cores-pair.csv", "check-example.jsonl", "cores-small.csv",
                                     "micro-small.json"]),
                               (("--build", "b"), ["cores-small.csv", "micro-small.json"]),
                               (("--commit", "111"), ["cores-pair.csv", "check-example.jsonl"]),
                               (("--kernel", "example64"), ["cores-pair.csv",
                                                            "check-example.jsonl"]),
                               (("--kernel", "fast:example64"), ["cores-pair.csv"]),
                               (("--kernel", "FNV1A_Talvane"), ["cores-small.csv",
                                                                "micro-small.json"]),
                               (("--machine", "AMD EPYC, Zen 3, KVM guest with 15 vCPUs"),
                                ["cores-pair.csv", "check-example.jsonl"])]:
            with self.subTest(filters):
                status, out, err = tool(self.store, "list", "runs", *filters)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual([line.rsplit(" ", 1)[1] for line in out.splitlines()], files)
        status, out, _ = tool(self.store, "list", "machines")
        self.assertEqual(len(out.splitlines()), 2)  # the description's, and this machine

    def add_history(self, factors):
        """Adds a run of cores-small.csv per factor, its figures scaled by it, under commits
        c1, c2, ... in that order."""
        for n, factor in enumerate(factors, 1):
            copy = scaled_cores(FIXTURES / "cores-small.csv", factor, self.dir / f"h{n}.csv")
            status, _, err = self.add("--machine", MACHINE, "--build", "ci", "--commit",
                                      f"c{n}", "--order", n, copy)
            self.assertEqual((status, err), (0, ""))

    def test_regressions_gate_the_latest_commit(self):
        # Run-to-run noise of a few tenths of a percent, each factor its own.
        noise = [1 + 0.002 * n * (-1) ** n for n in range(8)]
        for name, levels, status, says in [
                ("flat", [1.0] * 8, 0, ""),
                ("faster", [0.85] * 5 + [1.0] * 3, 0, "faster from c6"),
                ("slower", [1.0] * 5 + [0.85] * 3, 1, "slower from c6")]:
            with self.subTest(name):
                self.store = self.new_store()
                self.add_history([a * b for a, b in zip(levels, noise)])
                got, out, err = tool(self.store, "regressions", "--threshold", "5")
                self.assertEqual((got, err), (status, ""))
                if says:
                    self.assertEqual(len(out.splitlines()), 8, out)  # every series
                    self.assertTrue(all(says in line for line in out.splitlines()), out)
                else:
                    self.assertEqual(out, "")
        # Only the steps from --since on gate: c6's step is before c7.
        self.assertEqual(tool(self.store, "regressions", "--since", "c6")[0], 1)
        self.assertEqual(tool(self.store, "regressions", "--since", "c7")[:2], (0, ""))
        got, out, _ = tool(self.store, "history", "--kernel", "CRC32_SlicingBy8K2", "--cores",
                           "2", "--block", "2MB")
        self.assertEqual((got, out.count("8 points")), (0, 1))
        got, _, err = tool(self.store, "regressions", "--since", "c99")
        self.assertEqual(got, 2)
        self.assertIn("--since c99: no commit", err)

    def test_page(self):
        self.add_history([1.0, 1.01])
        self.add("--machine", MACHINE, FIXTURES / "check-planted.jsonl")
        site = self.dir / "site"
        status, out, err = tool(self.store, "page", "-o", site)
        self.assertEqual((status, err), (0, ""))
        page = (site / "index.html").read_text()
        # The kernel's first failing check and its smallest case, once.
        self.assertEqual(page.count("fails read-bounds"), 1)
        for shown in ("h1.csv", "c2", "at length 13", "AMD EPYC, Zen 3"):
            self.assertIn(shown, page)
        # Each run's raw file is beside the page, as it was added.
        raw = [p for p in site.rglob("*") if p.is_file() and p.name.endswith("h2.csv")]
        self.assertEqual(len(raw), 1, sorted(site.rglob("*")))
        self.assertEqual(raw[0].read_text(), (self.dir / "h2.csv").read_text())

    def test_bad_arguments(self):
        self.add("--machine", MACHINE, FIXTURES / "cores-pair.csv")
        for args, says in [(["show", "7"], "no run 7"),
                           (["regressions", "--threshold", "0"], "--threshold"),
                           (["list", "kernels"], "invalid choice")]:
            with self.subTest(args):
                status, _, err = tool(self.store, *args)
                self.assertEqual(status, 2)
                self.assertIn(says, err)
        garbage = self.dir / "not-a-store"
        garbage.write_text("hashbench\n" * 100)
        status, _, err = tool(garbage, "list", "runs")
        self.assertEqual((status, len(err.splitlines())), (2, 1), err)
        self.assertIn("not-a-store", err)


def argparse_namespace(**given):
    import argparse
    return argparse.Namespace(**{"machine_filter": None, "build": None, "kernel": None,
                                 "block": None, "cores": None, **given})


class SqliteStore(StoreCases, unittest.TestCase):
    def new_store(self):
        self.stores = getattr(self, "stores", 0) + 1
        return self.dir / f"store{self.stores}.sqlite"

    def test_where_the_store_is(self):
        env = {k: v for k, v in os.environ.items() if k != "HASHBENCH_STORE"}
        named = self.dir / "named.sqlite"
        for extra, store in [({"HASHBENCH_STORE": str(named)}, named),
                             ({}, self.dir / "hashbench-results.sqlite")]:
            with self.subTest(store.name):
                done = subprocess.run([sys.executable, str(TOOL), "add", "--machine",
                                       str(MACHINE), str(FIXTURES / "cores-pair.csv")],
                                      cwd=self.dir, env={**env, **extra}, capture_output=True,
                                      text=True, timeout=120)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertEqual(len(tool(store, "list", "runs")[1].splitlines()), 1)

    def test_a_newer_store_is_refused(self):
        self.assertEqual(tool(self.store, "list", "runs")[:2], (2, ""))  # none there yet
        self.add("--machine", MACHINE, FIXTURES / "cores-pair.csv")
        with sqlite3.connect(self.store) as db:
            db.execute("UPDATE schema_version SET version = 3")
        status, _, err = tool(self.store, "list", "runs")
        self.assertEqual(status, 2)
        self.assertIn("schema version 3, newer than this tool's 2", err)

    def test_a_version_1_store_is_migrated(self):
        # Version 1: the tables without the conditions of runs and figures.
        with sqlite3.connect(self.store) as db:
            sys.path.insert(0, str(TOOLS))
            import hashbench_results
            for statement in hashbench_results.TABLES:
                statement = statement.format(id="INTEGER PRIMARY KEY", real="DOUBLE PRECISION")
                statement = statement.replace(", conditions TEXT NOT NULL DEFAULT '{}'", "")
                db.execute(statement)
            db.execute("INSERT INTO schema_version VALUES (1)")
            db.execute("INSERT INTO machines (name, description) VALUES ('old', '# old')")
        status, out, err = self.add("--machine", MACHINE, FIXTURES / "cores-small.csv")
        self.assertEqual((status, err), (0, ""))
        with sqlite3.connect(self.store) as db:
            self.assertEqual(db.execute("SELECT version FROM schema_version").fetchall(), [(2,)])
            self.assertEqual(db.execute("SELECT name FROM machines ORDER BY id").fetchall(),
                             [("old",), ("AMD EPYC, Zen 3, KVM guest with 15 vCPUs",)])
            conditions = db.execute("SELECT conditions FROM figures").fetchone()[0]
        self.assertIn("clock_ghz", json.loads(conditions))


def postgres_bin():
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
    return Path(found[-1]).parent if found else None


class PostgresServer:
    """A server in a temporary folder, on a socket of its own, as nobody under root."""

    def __init__(self):
        self.bin = postgres_bin()
        self.top = Path(tempfile.mkdtemp(prefix="pg-"))
        os.chmod(self.top, 0o755)  # the server's user must reach its folders
        self.data, self.socket = self.top / "data", self.top / "s"
        self.socket.mkdir()
        self.user = None
        if os.geteuid() == 0:
            self.user = "nobody"
            entry = pwd.getpwnam(self.user)
            for path in (self.top, self.socket):
                os.chown(path, entry.pw_uid, entry.pw_gid)
        self.as_user([self.bin / "initdb", "-D", self.data, "-U", "hashbench",
                      "--auth=trust", "--no-sync"])
        self.as_user([self.bin / "pg_ctl", "-D", self.data, "-l", self.top / "log", "-w",
                      "-o", f"-c listen_addresses='' -k {self.socket} -c fsync=off", "start"])
        self.count = 0

    def as_user(self, command):
        command = [str(c) for c in command]
        if self.user:
            command = ["runuser", "-u", self.user, "--", *command]
        subprocess.run(command, check=True, capture_output=True, timeout=120, cwd=self.top)

    def new_database(self):
        self.count += 1
        name = f"store{self.count}"
        subprocess.run([str(self.bin / "createdb"), "-h", str(self.socket), "-U", "hashbench",
                        name], check=True, capture_output=True, timeout=60)
        return f"postgresql:///{name}?host={self.socket}&user=hashbench"

    def stop(self):
        self.as_user([self.bin / "pg_ctl", "-D", self.data, "-m", "immediate", "stop"])
        shutil.rmtree(self.top, True)


@unittest.skipUnless(postgres_bin(), "the PostgreSQL server (initdb, pg_ctl) is not installed")
class PostgresStore(StoreCases, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = PostgresServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def new_store(self):
        return self.server.new_database()

    def test_a_newer_store_is_refused(self):
        tool(self.store, "list", "runs")
        subprocess.run([str(self.server.bin / "psql"), self.store, "-c",
                        "UPDATE schema_version SET version = 3"], check=True,
                       capture_output=True)
        status, _, err = tool(self.store, "list", "runs")
        self.assertEqual(status, 2)
        self.assertIn("schema version 3, newer than this tool's 2", err)


# hashbench_check --format json, through its one reader: the program where CTest names it.
CHECK = os.environ.get("HASHBENCH_CHECK")
# The emulator a cross build's hashbench_check runs under, its words.
EMULATOR = os.environ.get("HASHBENCH_EMULATOR", "").split()
PLANTED = os.environ.get("HASHBENCH_PLANTED")


class CheckJson(unittest.TestCase):
    def test_the_committed_outputs_read(self):
        results = read_check_output(FIXTURES / "check-example.jsonl")
        self.assertEqual({(r.kernel, r.label, r.plugin_name) for r in results},
                         {("ex:example64", "ex", "example")})
        self.assertTrue(all(r.passed for r in results))
        self.assertIn("sha256 example_hash.c", results[0].provenance)

    def test_refusals(self):
        good = (FIXTURES / "check-planted.jsonl").read_text()
        first = good.split("\n", 1)[0]
        for text, says in [("", "line 1: the file is empty"),
                           (good[:-1], "line 10: the line is cut"),
                           (good + first + "\n", "line 11: a second determinism of"),
                           (first.replace('"check":"determinism",', "") + "\n", "line 1: no check"),
                           ("[1]\n", "line 1: not a JSON object"),
                           (good.replace('"case":"at length 13"', '"case":13', 1),
                            "case is neither text nor null")]:
            with self.subTest(says):
                with self.assertRaises(CheckOutputError) as caught:
                    parse_check_output(text)
                self.assertIn(says, str(caught.exception))

    @unittest.skipUnless(CHECK and PLANTED, "HASHBENCH_CHECK and HASHBENCH_PLANTED not given")
    def test_the_program_writes_what_the_reader_reads(self):
        done = subprocess.run([*EMULATOR, CHECK, "--format", "json", "--small-lengths",
                               "--kernels", "planted:reads_past_end", PLANTED],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 1, done.stderr)  # a check fails
        results = parse_check_output(done.stdout)
        listed = subprocess.run([*EMULATOR, CHECK, "--list-checks"], capture_output=True,
                                text=True)
        self.assertEqual([r.check for r in results], listed.stdout.split())
        failed = {r.check: (r.case, r.finding) for r in results if r.passed is False}
        self.assertEqual(set(failed), {"read-bounds", "after-end"})
        self.assertEqual(failed["read-bounds"][0], "at length 13")
        self.assertTrue(failed["after-end"][1].startswith("at length 13, changing the bytes"))
        self.assertEqual({r.plugin for r in results}, {PLANTED})
        bad = subprocess.run([*EMULATOR, CHECK, "--format", "xml", PLANTED], capture_output=True,
                             text=True)
        self.assertEqual(bad.returncode, 2)
        self.assertIn("--format is table or json, not 'xml'", bad.stderr)


if __name__ == "__main__":
    unittest.main()
