#!/usr/bin/env python3
"""One store of every hashbench output, and the history of each figure across commits.

    tools/hashbench_results.py add run.txt cores.csv micro.json check.jsonl --commit C
    tools/hashbench_results.py list runs --machine NAME
    tools/hashbench_results.py show 3
    tools/hashbench_results.py history --kernel FNV1A_Talvane --block 16KB
    tools/hashbench_results.py regressions --threshold 5       # exit 1: the latest is slower
    tools/hashbench_results.py page -o site
    tools/hashbench_results.py export --format bmf --run 3     # Bencher Metric Format

The store is SQLite (`--store PATH`, or HASHBENCH_STORE, default hashbench-results.sqlite
here) or, for `--store postgresql://...`, a PostgreSQL server (psycopg2): one schema,
versioned in its `schema_version` table. What each output is, how it is read and how a
run's machine, build, commit and conditions are found: docs/results.md.

Every file is read by the one reader of its format (hashbench_run.py, cores_output.py,
micro_output.py, check_output.py) before anything is written, and one `add` is one
transaction: a file refused leaves the store as it was. A file already stored (the
SHA-256 of its content) is skipped with a line.

Exit statuses: 0 done; 1 a refused file (or, for `regressions`, the latest point of a
series ends a slower step); 2 bad arguments, a run whose machine is not known, or a store
that cannot be opened or is of a newer schema.
"""

import argparse
import datetime
import hashlib
import json
import os
import platform
import re
import sqlite3
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing of the tool lands beside it
sys.path.insert(0, str(Path(__file__).resolve().parent))
from check_output import CheckOutputError, parse_check_output  # noqa: E402
from cores_output import CoresError, parse_cores  # noqa: E402
from hashbench_run import (  # noqa: E402
    GROUP_RUN, RunError, description_of, parse_run, split_lines)
from micro_output import MicroRunError, read_micro_run  # noqa: E402
from system_python import no_module, rerun_where  # noqa: E402
from tool_outputs import OutputError, fail  # noqa: E402

TOOL = "hashbench_results.py"
DEFAULT_STORE = "hashbench-results.sqlite"
EXIT_REFUSED_FILE = 1
EXIT_BAD_ARGUMENTS = 2

SCHEMA_VERSION = 2
# The tables, {id} and {real} as each server spells them. Version 1 had no conditions
# (runs.conditions, figures.conditions): MIGRATIONS[1] adds them.
TABLES = [
    "CREATE TABLE schema_version (version INTEGER NOT NULL)",
    "CREATE TABLE machines (id {id}, name TEXT NOT NULL UNIQUE, description TEXT NOT NULL)",
    "CREATE TABLE builds (id {id}, name TEXT NOT NULL UNIQUE, compiler TEXT NOT NULL, "
    "flags TEXT NOT NULL, provenance TEXT NOT NULL)",
    "CREATE TABLE commits (id {id}, name TEXT NOT NULL UNIQUE, ord BIGINT, git_time BIGINT)",
    "CREATE TABLE runs (id {id}, sha256 TEXT NOT NULL UNIQUE, kind TEXT NOT NULL, "
    "file TEXT NOT NULL, machine_id BIGINT NOT NULL REFERENCES machines (id), "
    "build_id BIGINT NOT NULL REFERENCES builds (id), commit_id BIGINT REFERENCES commits (id), "
    "date TEXT NOT NULL, added TEXT NOT NULL, content TEXT NOT NULL, "
    "conditions TEXT NOT NULL DEFAULT '{{}}')",
    "CREATE TABLE figures (id {id}, run_id BIGINT NOT NULL REFERENCES runs (id), "
    "kernel TEXT NOT NULL, label TEXT NOT NULL, block TEXT NOT NULL, cores BIGINT, "
    "value {real} NOT NULL, low {real}, high {real}, disturbed INTEGER NOT NULL, "
    "conditions TEXT NOT NULL DEFAULT '{{}}')",
    "CREATE TABLE checks (id {id}, run_id BIGINT NOT NULL REFERENCES runs (id), "
    "kernel TEXT NOT NULL, label TEXT NOT NULL, plugin TEXT NOT NULL, "
    "provenance TEXT NOT NULL, check_name TEXT NOT NULL, verdict TEXT NOT NULL, "
    "passed INTEGER, finding TEXT, case_text TEXT)",
    "CREATE INDEX figures_of_run ON figures (run_id)",
    "CREATE INDEX checks_of_run ON checks (run_id)",
]
MIGRATIONS = {
    1: ["ALTER TABLE runs ADD COLUMN conditions TEXT NOT NULL DEFAULT '{}'",
        "ALTER TABLE figures ADD COLUMN conditions TEXT NOT NULL DEFAULT '{}'"],
}
# PostgreSQL: every add holds this transaction lock, so that adds run one after the other.
ADVISORY_LOCK = 0x68617368  # "hash"
BUSY_SECONDS = 120  # SQLite: how long an add waits for another to finish

# Description lines that say what disturbed a run (collect_runs.py writes them).
CONDITION_LINE = re.compile(r"- (?P<key>[^:]+): (?P<value>.+)")
RUNS_FROM = re.compile(r"from (\d{4}-\d\d-\d\d) (\d\d:\d\d) UTC")
CONDITION_WORDS = re.compile(r"delay|steal|switch|disturb|migrat|load", re.I)
# The cores columns that say which figure a row is, or are the figure; every other column,
# those added later too, is a condition of the figure (its clocks, its ceiling, whether it
# was disturbed, ...).
FIGURE_COLUMNS = {"kernel", "block", "cores", "threads", "gb_per_s_runs", "plugin",
                  "plugin_version", "provenance"}
BLOCK_OF_LENGTH = {16384: "16KB", 131072: "128KB", 2097152: "2MB", 67108864: "64MB"}


class Refused(Exception):
    """A file or argument that stops the command: its one line and exit status."""

    def __init__(self, message, status=EXIT_REFUSED_FILE):
        super().__init__(message)
        self.status = status


# --- The store ---------------------------------------------------------------------------

def wal(db):
    """Puts a SQLite store in WAL mode. Turning it on takes the store alone, and a store
    that another add is turning on at the same time answers busy at once, not after the
    busy timeout: that is waited for here."""
    deadline = time.monotonic() + BUSY_SECONDS
    while True:
        try:
            db.execute("PRAGMA journal_mode=WAL")
            return
        except sqlite3.OperationalError as e:
            if "locked" not in str(e) or time.monotonic() > deadline:
                raise
            time.sleep(0.02)


class Store:
    """A connection to the store, SQLite or PostgreSQL, with the SQL of both: `?`
    placeholders, turned into `%s` for psycopg2."""

    def __init__(self, where):
        self.where = where
        self.postgres = where.startswith(("postgresql://", "postgres://"))
        if self.postgres:
            import psycopg2  # the caller has made sure it is there
            try:
                self.db = psycopg2.connect(where)
            except psycopg2.Error as e:
                raise Refused(f"{where}: cannot connect: {' '.join(str(e).split())}",
                              EXIT_BAD_ARGUMENTS) from None
            self.errors = (psycopg2.Error,)
        else:
            if Path(where).is_dir():
                raise Refused(f"{where}: a folder, not a store", EXIT_BAD_ARGUMENTS)
            try:
                # Autocommit: every transaction is begun here, BEGIN IMMEDIATE for a write.
                self.db = sqlite3.connect(where, timeout=BUSY_SECONDS, isolation_level=None)
                wal(self.db)
            except sqlite3.Error as e:
                raise Refused(f"{where}: cannot open the store: {e}",
                              EXIT_BAD_ARGUMENTS) from None
            self.errors = (sqlite3.Error,)
        self.cursor = self.db.cursor()

    def sql(self, text):
        return text.replace("?", "%s") if self.postgres else text

    def run(self, text, params=()):
        self.cursor.execute(self.sql(text), params)
        return self.cursor

    def all(self, text, params=()):
        return self.run(text, params).fetchall()

    def one(self, text, params=()):
        return self.run(text, params).fetchone()

    def begin_write(self):
        """A transaction that writes, one at a time: SQLite takes its write lock at once
        (a deferred transaction that reads first could fail busy without a retry);
        PostgreSQL takes the advisory lock that every writer takes."""
        if self.postgres:
            self.run("SELECT pg_advisory_xact_lock(?)", (ADVISORY_LOCK,))
        else:
            self.run("BEGIN IMMEDIATE")

    def commit(self):
        if self.postgres:
            self.db.commit()
        else:
            self.run("COMMIT")

    def rollback(self):
        try:
            if self.postgres:
                self.db.rollback()
            elif self.db.in_transaction:
                self.run("ROLLBACK")
        except self.errors:
            pass

    def has_table(self, name):
        if self.postgres:
            return self.one("SELECT to_regclass(?)", (name,))[0] is not None
        return self.one("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                        "name = ?", (name,))[0] > 0

    def insert(self, text, params):
        """Runs an INSERT ... and returns the new row's id."""
        return self.run(text + " RETURNING id", params).fetchone()[0]

    def prepare(self):
        """Makes the schema, or brings an older one up to this version, in one
        transaction. Refuses a store of a newer version."""
        self.begin_write()
        try:
            if not self.has_table("schema_version"):
                id_type = "BIGSERIAL PRIMARY KEY" if self.postgres else "INTEGER PRIMARY KEY"
                for statement in TABLES:
                    self.run(statement.format(id=id_type, real="DOUBLE PRECISION"))
                self.run("INSERT INTO schema_version (version) VALUES (?)", (SCHEMA_VERSION,))
            else:
                row = self.one("SELECT max(version) FROM schema_version")
                version = row[0] if row else None
                if version is None:
                    raise Refused(f"{self.where}: its schema_version is empty, not a store "
                                  "of this tool", EXIT_BAD_ARGUMENTS)
                if version > SCHEMA_VERSION:
                    raise Refused(f"{self.where}: a store of schema version {version}, newer "
                                  f"than this tool's {SCHEMA_VERSION}: use a newer "
                                  f"{TOOL}", EXIT_BAD_ARGUMENTS)
                while version < SCHEMA_VERSION:
                    for statement in MIGRATIONS[version]:
                        self.run(statement)
                    version += 1
                    self.run("UPDATE schema_version SET version = ?", (version,))
            self.commit()
        except Refused:
            self.rollback()
            raise
        except self.errors as e:
            self.rollback()
            raise Refused(f"{self.where}: not a store this tool can use: "
                          f"{' '.join(str(e).split())}", EXIT_BAD_ARGUMENTS) from None


def open_store(where):
    """The store at `where`, its schema made or migrated; Refused (status 2) if it cannot
    be used."""
    if where.startswith(("postgresql://", "postgres://")):
        try:
            import psycopg2  # noqa: F401
        except ImportError:
            rerun_where(__file__, ["psycopg2"])
            raise Refused(no_module("psycopg2", "python3-psycopg2", "a PostgreSQL store",
                                    __file__, sys.argv[1:]), EXIT_BAD_ARGUMENTS) from None
    store = Store(where)
    store.prepare()
    return store


# --- What a file is, read by its one reader ------------------------------------------------

def kind_of(text):
    """'micro', 'check', 'cores' or 'run', from how the file starts."""
    stripped = text.lstrip()
    first = stripped.split("\n", 1)[0].strip()
    if stripped.startswith("{"):
        try:
            value = json.loads(first)
        except ValueError:
            return "micro"  # a JSON document over many lines: Google Benchmark's
        if isinstance(value, dict) and "verdict" in value and "check" in value:
            return "check"
        if isinstance(value, dict) and "benchmarks" in value:
            return "micro"
        return "cores"
    if first.startswith("kernel,"):
        return "cores"
    return "run"


def median_low_high(values):
    return statistics.median(values), min(values), max(values)


def is_true(text):
    return str(text).strip().lower() in ("1", "true", "yes", "disturbed")


def figures_of_run(text):
    run = parse_run(text)
    return [dict(kernel=m.kernel, label="", block=m.block, cores=None, value=m.gb_per_s,
                 low=None, high=None, disturbed=False,
                 conditions={"clocks": m.clocks, "mb_per_clock": m.figure})
            for m in run.rows()], {"info2_mhz": run.mhz}, []


def figures_of_cores(text):
    figures, provenance = [], []
    for row in parse_cores(text):
        value, low, high = (median_low_high(row.runs) if row.runs else
                            (row.gb_per_s, None, None))
        if not row.runs and row.fields.get("gb_per_s_min") and row.fields.get("gb_per_s_max"):
            low, high = float(row.fields["gb_per_s_min"]), float(row.fields["gb_per_s_max"])
        conditions = {k: v for k, v in row.fields.items()
                      if k not in FIGURE_COLUMNS and v not in ("", None)}
        figures.append(dict(kernel=row.name, label=row.label, block=row.block,
                            cores=row.threads, value=value, low=low, high=high,
                            disturbed=is_true(row.fields.get("disturbed", "")),
                            conditions=conditions))
        if row.fields.get("provenance"):
            provenance.append(f"{row.label}: {row.fields['provenance']}")
    return figures, {}, list(dict.fromkeys(provenance))


def _micro_figures(run):
    context = run["context"]
    rates = {}
    for b in run["benchmarks"]:
        if b.get("run_type") == "aggregate" or "bytes_per_second" not in b:
            continue
        rates.setdefault(b.get("run_name", b["name"]), []).append(
            float(b["bytes_per_second"]) / 1e9)
    figures = []
    for name, values in rates.items():
        parts = [p for p in name.split("/") if not p.startswith("real_time")]
        block = ""
        if parts and parts[-1].isdigit():
            length = int(parts.pop())
            block = BLOCK_OF_LENGTH.get(length, f"{length}B")
        value, low, high = median_low_high(values)
        figures.append(dict(kernel="/".join(parts), label="", block=block, cores=None,
                            value=value, low=low if len(values) > 1 else None,
                            high=high if len(values) > 1 else None, disturbed=False,
                            conditions={"repeats": len(values)}))
    kept = {k: context[k] for k in ("date", "host_name", "executable", "load_avg",
                                    "core_clock", "library_build_type") if k in context}
    return figures, kept


def figures_of_micro(path):
    figures, context = read_micro_run(path, _micro_figures)
    if not figures:
        raise MicroRunError(f"{path}: no benchmark with a rate (bytes_per_second)")
    return figures, context, []


def read_output(path):
    """(kind, text, figures, run conditions, checks, provenance) of the file, read whole by
    its format's one reader; Refused with the reader's line if it is not complete."""
    try:
        data = path.read_bytes()
    except OSError as e:
        raise Refused(f"{path}: cannot read it: {e.strerror}") from None
    text = data.decode("utf-8", errors="replace")
    kind = kind_of(text)
    checks = []
    try:
        if kind == "run":
            figures, conditions, provenance = figures_of_run(text)
        elif kind == "cores":
            if "\ufffd" in text:
                raise CoresError("line 1: not text, not hashbench_cores's CSV")
            figures, conditions, provenance = figures_of_cores(text)
        elif kind == "micro":
            figures, conditions, provenance = figures_of_micro(path)
        else:
            checks, figures, conditions = parse_check_output(text), [], {}
            provenance = list(dict.fromkeys(f"{c.label}: {c.provenance}" for c in checks
                                            if c.provenance))
    except (RunError, CoresError, CheckOutputError) as e:
        message = str(e)
        raise Refused(message if message.startswith(str(path)) else
                      f"{path}: {message}") from None
    except MicroRunError as e:
        raise Refused(str(e)) from None
    return kind, data, text, figures, conditions, checks, provenance


# --- A run's machine, build and commit ---------------------------------------------------

def descriptions_beside(path):
    """What collect_runs.py wrote beside a run: RUN.md, then its group's NAME.md (for
    NAME-k.txt, NAME-k.csv, ...)."""
    found = [description_of(path)]
    m = GROUP_RUN.fullmatch(path.stem)
    if m:
        found.append(path.with_name(m["name"] + ".md"))
    return [d for d in found if d != path and d.is_file()]


def read_description(path):
    try:
        lines, _ = split_lines(path.read_bytes().decode("utf-8", errors="replace"))
    except OSError as e:
        raise Refused(f"{path}: cannot read the description: {e.strerror}",
                      EXIT_BAD_ARGUMENTS) from None
    return lines


def machine_name(lines, path):
    """A description's title without the draft's note, else its file's name."""
    for line in lines:
        if line.startswith("# "):
            title = re.sub(r"\s*\(draft:[^)]*\)", "", line[2:]).strip()
            if title:
                return title
    return path.stem


def machine_here():
    """(name, description) of this machine, as collect_runs.py drafts one."""
    import collect_runs  # its lscpu, OS and memory lines
    cpu = collect_runs._lscpu() or {}
    model = cpu.get("Model name") or platform.processor() or platform.machine() or "machine"
    host = f", {cpu['Hypervisor vendor']} guest" if cpu.get("Hypervisor vendor") else ""
    name = f"{model} ({cpu.get('CPU(s)', '?')} CPUs{host}) on {platform.node() or 'this host'}"
    lines = [f"# {name}", ""]
    if cpu:
        lines.append(f"- `lscpu`: vendor {cpu.get('Vendor ID', 'not given')}, model name "
                     f"\"{model}\", family {cpu.get('CPU family', '?')}, model "
                     f"{cpu.get('Model', '?')}, stepping {cpu.get('Stepping', '?')}")
        caches = [f"{c} {cpu[c]}" for c in ("L1d cache", "L1i cache", "L2 cache", "L3 cache")
                  if cpu.get(c)]
        lines.append(f"- CPUs: {cpu.get('CPU(s)', '?')}" +
                     (f", {collect_runs._memory()}" if collect_runs._memory() else ""))
        lines.append(f"- Caches: {', '.join(caches) if caches else 'not given by lscpu'}")
    lines.append(f"- OS: {collect_runs._os_release() or platform.system()}, kernel "
                 f"{platform.system()} {platform.release()}")
    return name, "\n".join(lines) + "\n"


def conditions_of(lines):
    """The description's lines on what disturbed its runs, key -> text."""
    return {m["key"].strip(): m["value"].strip() for m in map(CONDITION_LINE.fullmatch, lines)
            if m and CONDITION_WORDS.search(m["key"] + " " + m["value"])}


def run_disturbed(conditions, stem):
    """Whether the description says the run `stem` was disturbed: a "Disturbed: yes" line,
    or a line on disturbed runs that names it."""
    for key, value in conditions.items():
        if "disturb" not in key.lower():
            continue
        words = re.findall(r"[\w.-]+", value.lower())
        if words and words[0] in ("yes", "true", "1", "disturbed"):
            return True
        if stem.lower() in words:
            return True
    return False


def build_of_cache(program):
    """(compiler, flags, commit) from the CMakeCache.txt of the build folder that holds
    `program`, or None."""
    import collect_runs  # its reading of a build folder
    cache = collect_runs._cache_of(Path(program))
    if not cache:
        return None
    entries = collect_runs._cache_entries(cache)
    compiler = collect_runs._compiler_version(cache.parent) or Path(
        entries.get("CMAKE_CXX_COMPILER", "unknown")).name
    build_type = entries.get("CMAKE_BUILD_TYPE") or "no build type"
    flags = " ".join(f for f in (entries.get("CMAKE_CXX_FLAGS", ""),
                                 entries.get(f"CMAKE_CXX_FLAGS_{build_type.upper()}", ""))
                     if f).strip()
    source = entries.get("CMAKE_HOME_DIRECTORY")
    commit = git(source, "rev-parse", "--short", "HEAD") if source else None
    return compiler, f"{build_type}: {flags}" if flags else build_type, commit


def build_of_description(lines):
    """(compiler, flags, commit) that a description's "- Build:" and "- Commit:" lines
    give, each None when it does not."""
    compiler = flags = commit = None
    for line in lines:
        m = re.match(r"- Build: (?:compiler )?(?P<compiler>[^,(]+?)(?:,|\(| build type|$)"
                     r"(?P<rest>.*)", line)
        if m and not line.startswith("- Build: not found"):
            compiler = m["compiler"].strip()
            rest = re.search(r"build type (\S+)|\(([^)]*)\)", m["rest"])
            flags = (rest[1] or rest[2]).strip() if rest else ""
        m = re.match(r"- Commit: ([0-9a-f]{7,40})\b", line) or re.search(
            r"at commit ([0-9a-f]{7,40})\b", line)
        if m and commit is None:
            commit = m[1]
    return compiler, flags, commit


def git(repo, *args):
    try:
        done = subprocess.run(["git", "-C", str(repo), *args], capture_output=True,
                              text=True, timeout=30)
    except (OSError, subprocess.SubprocessError):
        return None
    return done.stdout.strip() if done.returncode == 0 and done.stdout.strip() else None


def describe_file(path, kind, conditions, provenance, args, here):
    """The run's machine (name, description), build (name, compiler, flags, provenance),
    commit (or None), its date and its conditions."""
    beside = descriptions_beside(path)
    lines = []
    if args.machine:
        lines = read_description(Path(args.machine))
        machine = (machine_name(lines, Path(args.machine)), "\n".join(lines) + "\n")
    elif args.here:
        machine = here
    elif beside:
        lines = read_description(beside[-1])
        machine = (machine_name(lines, beside[-1]), "\n".join(lines) + "\n")
    else:
        raise Refused(f"{path}: no machine: no description beside it (what collect_runs.py "
                      "writes); give --machine DESC.md, or --here if it ran on this machine",
                      EXIT_BAD_ARGUMENTS)
    described = [line for d in beside for line in read_description(d)] or lines
    run_conditions = dict(conditions)
    if provenance:
        run_conditions["provenance"] = "; ".join(provenance)
    run_conditions.update(conditions_of(described))
    run_conditions["disturbed"] = run_disturbed(run_conditions, path.stem)
    program = args.program or (conditions.get("executable") if kind == "micro" else None)
    from_cache = build_of_cache(program) if program and Path(program).exists() else None
    compiler, flags, commit = from_cache or build_of_description(described)
    commit = args.commit or commit
    compiler, flags = compiler or "unknown", flags or ""
    name = args.build or (f"{compiler} {flags}".strip() if compiler != "unknown" else "unknown")
    build = (name, compiler, flags, "; ".join(provenance))
    date = conditions.get("date") if kind == "micro" else None
    for line in described if not date else ():
        m = RUNS_FROM.search(line)  # collect_runs.py's "- Runs: ..., from DATE"
        if m and line.startswith("- Runs:"):
            date = f"{m[1]}T{m[2]}:00+00:00"
            break
    if not date:
        date = datetime.datetime.fromtimestamp(path.stat().st_mtime, datetime.timezone.utc)
        date = date.isoformat(timespec="seconds")
    return machine, build, commit, date, run_conditions


# --- add ---------------------------------------------------------------------------------

def row_id(store, table, name, values):
    """The id of `table`'s row `name`, made with `values` (column -> value) if new."""
    found = store.one(f"SELECT id FROM {table} WHERE name = ?", (name,))
    if found:
        return found[0]
    columns = ["name", *values]
    return store.insert(f"INSERT INTO {table} ({', '.join(columns)}) VALUES "
                        f"({', '.join('?' for _ in columns)})", (name, *values.values()))


def commit_id(store, name, order, repo):
    if name is None:
        return None
    found = store.one("SELECT id FROM commits WHERE name = ?", (name,))
    if found:
        if order is not None:
            store.run("UPDATE commits SET ord = ? WHERE id = ?", (order, found[0]))
        return found[0]
    when = git(repo, "log", "-1", "--format=%ct", name) if repo else None
    return store.insert("INSERT INTO commits (name, ord, git_time) VALUES (?, ?, ?)",
                        (name, order, int(when) if when and when.isdigit() else None))


def store_run(store, read, described, args):
    kind, data, text, figures, _, checks, _ = read["output"]
    (machine, description), (build, compiler, flags, provenance), commit, date, conditions = \
        described
    machine_row = row_id(store, "machines", machine, {"description": description})
    build_row = row_id(store, "builds", build, {"compiler": compiler, "flags": flags,
                                                "provenance": provenance})
    known = store.one("SELECT provenance FROM builds WHERE id = ?", (build_row,))[0]
    parts = [p for p in known.split("; ") if p]
    added_parts = [p for p in provenance.split("; ") if p and p not in parts]
    if added_parts:  # a plug-in of the build met first in this run
        store.run("UPDATE builds SET provenance = ? WHERE id = ?",
                  ("; ".join(parts + added_parts), build_row))
    commit_row = commit_id(store, commit, args.order, args.repo)
    added = datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")
    run = store.insert(
        "INSERT INTO runs (sha256, kind, file, machine_id, build_id, commit_id, date, added, "
        "content, conditions) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        (read["sha"], kind, read["path"].name, machine_row, build_row, commit_row, date, added,
         text, json.dumps(conditions, sort_keys=True)))
    for f in figures:
        store.run("INSERT INTO figures (run_id, kernel, label, block, cores, value, low, high, "
                  "disturbed, conditions) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  (run, f["kernel"], f["label"], f["block"], f["cores"], f["value"], f["low"],
                   f["high"], int(bool(f["disturbed"] or conditions["disturbed"])),
                   json.dumps(f["conditions"], sort_keys=True)))
    for c in checks:
        store.run("INSERT INTO checks (run_id, kernel, label, plugin, provenance, check_name, "
                  "verdict, passed, finding, case_text) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  (run, c.kernel, c.label, c.plugin, c.provenance, c.check, c.verdict,
                   None if c.passed is None else int(c.passed), c.finding, c.case))
    return run


def command_add(store, args):
    here = machine_here() if args.here else None
    reads = []
    for name in args.files:
        path = Path(name)
        output = read_output(path)
        described = describe_file(path, output[0], output[4], output[6], args, here)
        reads.append({"path": path, "sha": hashlib.sha256(output[1]).hexdigest(),
                      "output": output, "described": described})
    store.begin_write()
    try:
        stored = []
        for read in reads:
            found = store.one("SELECT id FROM runs WHERE sha256 = ?", (read["sha"],))
            if found or any(read["sha"] == s["sha"] for s, _ in stored):
                where = f"run {found[0]}" if found else "this add"
                print(f"{read['path']}: already stored ({where}, the same content); skipped")
                continue
            stored.append((read, store_run(store, read, read["described"], args)))
        store.commit()
    except BaseException:
        store.rollback()
        raise
    for read, run in stored:
        kind = read["output"][0]
        figures, checks = len(read["output"][3]), len(read["output"][5])
        what = f"{checks} check results" if kind == "check" else f"{figures} figures"
        print(f"{read['path']}: run {run} ({kind}, {what})")
    return 0


# --- Reading the store back --------------------------------------------------------------

RUN_COLUMNS = ("r.id, r.kind, r.file, c.name, m.name, b.name, r.date, r.added, r.conditions, "
               "r.sha256")
RUN_JOIN = ("FROM runs r JOIN machines m ON m.id = r.machine_id JOIN builds b ON "
            "b.id = r.build_id LEFT JOIN commits c ON c.id = r.commit_id")


def kernel_matches(kernel, label, wanted):
    """The one naming rule of the tools: NAME, LABEL:NAME, or a micro benchmark's
    BM_.../NAME."""
    return (wanted in (kernel, f"{label}:{kernel}", kernel.partition(":")[2])
            or kernel.endswith("/" + wanted))


def chosen_runs(store, args):
    """The runs the filters choose, oldest first: (id, kind, file, commit, machine, build,
    date, added, conditions, sha)."""
    rows = store.all(f"SELECT {RUN_COLUMNS} {RUN_JOIN} ORDER BY r.id")
    runs = []
    for row in rows:
        if getattr(args, "run", None) and row[0] not in args.run:
            continue
        if args.machine_filter and row[4] != args.machine_filter:
            continue
        if args.build and row[5] != args.build:
            continue
        if args.commit and not (row[3] or "").startswith(args.commit):
            continue
        if args.kernel:
            kernels = store.all("SELECT kernel, label FROM figures WHERE run_id = ? UNION "
                                "SELECT kernel, label FROM checks WHERE run_id = ?",
                                (row[0], row[0]))
            if not any(kernel_matches(k, lab, args.kernel) for k, lab in kernels):
                continue
        runs.append(row)
    return runs


def command_list(store, args):
    if args.what == "machines":
        for name, description in store.all("SELECT name, description FROM machines "
                                           "ORDER BY id"):
            if args.machine_filter in (None, name):
                count = store.one("SELECT count(*) FROM runs r JOIN machines m ON "
                                  "m.id = r.machine_id WHERE m.name = ?", (name,))[0]
                print(f"{name}: {count} run{'s' if count != 1 else ''}")
    elif args.what == "builds":
        for name, compiler, flags, provenance in store.all(
                "SELECT name, compiler, flags, provenance FROM builds ORDER BY id"):
            if args.build in (None, name):
                print(f"{name}: compiler {compiler}" + (f", {flags}" if flags else "") +
                      (f"; provenance {provenance}" if provenance else ""))
    else:
        for run in chosen_runs(store, args):
            print(f"run {run[0]}: commit {run[3] or '(none)'}, machine {run[4]}, build "
                  f"{run[5]}, {run[1]} {run[2]}")
    return 0


def command_show(store, args):
    row = store.one(f"SELECT {RUN_COLUMNS} {RUN_JOIN} WHERE r.id = ?", (args.run_id,))
    if not row:
        raise Refused(f"no run {args.run_id} in the store", EXIT_BAD_ARGUMENTS)
    run_id, kind, file, commit, machine, build, date, added, conditions, sha = row
    print(f"run {run_id}: {kind} {file}")
    print(f"  commit: {commit or '(none)'}")
    print(f"  machine: {machine}")
    b = store.one("SELECT compiler, flags FROM builds WHERE name = ?", (build,))
    print(f"  build: {build} (compiler {b[0]}" + (f", {b[1]}" if b[1] else "") + ")")
    print(f"  date: {date}, added {added}")
    print(f"  sha256: {sha}")
    if conditions and conditions != "{}":
        print(f"  conditions: {conditions}")
    for kernel, label, block, cores, value, low, high, disturbed in store.all(
            "SELECT kernel, label, block, cores, value, low, high, disturbed FROM figures "
            "WHERE run_id = ? ORDER BY id", (run_id,)):
        name = f"{label}:{kernel}" if label else kernel
        where = f" on {cores} core{'s' if cores != 1 else ''}" if cores else ""
        spread = f" ({low:.3f} to {high:.3f})" if low is not None else ""
        print(f"  {name} at {block}{where}: {value:.3f} GB/s{spread}"
              + (" disturbed" if disturbed else ""))
    for kernel, check, verdict, finding in store.all(
            "SELECT kernel, check_name, verdict, finding FROM checks WHERE run_id = ? "
            "ORDER BY id", (run_id,)):
        print(f"  {kernel}, {check}: {verdict}" + (f": {finding}" if finding else ""))
    return 0


def commit_orders(store):
    """commit id -> its place (1, 2, ...): by --order where given, else by its date in the
    checkout, else by when its first run was added (in that order of precedence)."""
    keys = {}
    for cid, order, when, first in store.all(
            "SELECT c.id, c.ord, c.git_time, min(r.id) FROM commits c LEFT JOIN runs r ON "
            "r.commit_id = c.id GROUP BY c.id, c.ord, c.git_time"):
        # The three never mix their scales: the commits with an --order come first, in
        # it; then the dated ones, by date; then the rest, as their runs were added.
        keys[cid] = ((0, order) if order is not None else (1, when) if when is not None else
                     (2, first or 0), first or 0)
    return {cid: place for place, cid in enumerate(sorted(keys, key=keys.get), 1)}


def build_series(store, args):
    """The series the filters choose: plain dicts, points in commit order."""
    orders = commit_orders(store)
    last = max(orders.values(), default=0)
    rows = store.all(
        "SELECT m.name, b.name, f.kernel, f.block, f.cores, f.label, r.id, c.name, "
        "r.commit_id, f.value, f.low, f.high, f.disturbed, f.conditions, r.conditions "
        "FROM figures f JOIN runs r ON r.id = f.run_id JOIN machines m ON "
        "m.id = r.machine_id JOIN builds b ON b.id = r.build_id LEFT JOIN commits c ON "
        "c.id = r.commit_id ORDER BY r.id, f.id")
    series = {}
    for (machine, build, kernel, block, cores, label, run, commit, cid, value, low, high,
         disturbed, conditions, run_conditions) in rows:
        if getattr(args, "machine_filter", None) and machine != args.machine_filter:
            continue
        if getattr(args, "build", None) and build != args.build:
            continue
        if getattr(args, "kernel", None) and not kernel_matches(kernel, label, args.kernel):
            continue
        if getattr(args, "block", None) and block != args.block:
            continue
        if getattr(args, "cores", None) is not None and cores != args.cores:
            continue
        key = (machine, build, kernel, block, cores, label)
        s = series.setdefault(key, {"machine": machine, "build": build, "kernel": kernel,
                                    "block": block, "cores": cores, "label": label,
                                    "points": []})
        merged = json.loads(run_conditions or "{}")
        merged.update(json.loads(conditions or "{}"))
        s["points"].append({"run": run, "commit": commit or "", "order":
                            orders[cid] if cid is not None else last + run,
                            "value": value, "low": low, "high": high,
                            "disturbed": bool(disturbed), "conditions": merged})
    for s in series.values():
        s["points"].sort(key=lambda p: (p["order"], p["run"]))
    return list(series.values())


def steps_module():
    try:
        import results_steps
    except ImportError:
        raise Refused("tools/results_steps.py (the step search) is not beside this tool",
                      EXIT_BAD_ARGUMENTS) from None
    try:
        import scipy  # noqa: F401 (the steps' intervals)
    except ImportError:
        rerun_where(__file__, ["scipy"])
        raise Refused(no_module("scipy", "python3-scipy", "the steps' intervals", __file__,
                                sys.argv[1:]), EXIT_BAD_ARGUMENTS) from None
    return results_steps


def command_history(store, args):
    for line in steps_module().history_lines(build_series(store, args)):
        print(line)
    return 0


def command_regressions(store, args):
    since = None
    if args.since:
        orders = commit_orders(store)
        found = store.all("SELECT id, name FROM commits")
        matching = [cid for cid, name in found if name.startswith(args.since)]
        if len(matching) != 1:
            raise Refused(f"--since {args.since}: {'no' if not matching else 'more than one'} "
                          "commit of the store is named so", EXIT_BAD_ARGUMENTS)
        since = orders[matching[0]]
    lines, slower = steps_module().regression_lines(build_series(store, args),
                                                    args.threshold, since)
    for line in lines:
        print(line)
    return 1 if slower else 0


def page_model(store):
    machines = [{"name": n, "description": d}
                for n, d in store.all("SELECT name, description FROM machines ORDER BY id")]
    builds = [{"name": n, "compiler": c, "flags": f, "provenance": p} for n, c, f, p in
              store.all("SELECT name, compiler, flags, provenance FROM builds ORDER BY id")]
    runs = []
    for row in store.all(f"SELECT {RUN_COLUMNS}, r.content {RUN_JOIN} ORDER BY r.id"):
        runs.append({"id": row[0], "kind": row[1], "file": row[2], "commit": row[3] or "",
                     "machine": row[4], "build": row[5], "date": row[6],
                     "raw_name": f"run-{row[0]}-{row[2]}", "content": row[10]})
    # A kernel's checks in one run of hashbench_check: passed, or its first failing check
    # and that check's smallest case.
    checks, of_kernel = [], {}
    for run, b, p, k, ok, check, case in store.all(
            "SELECT ch.run_id, b.name, ch.plugin, ch.kernel, ch.passed, ch.check_name, "
            "ch.case_text FROM checks ch JOIN runs r ON r.id = ch.run_id JOIN builds b ON "
            "b.id = r.build_id ORDER BY ch.id"):
        if (run, k) not in of_kernel:
            of_kernel[(run, k)] = {"build": b, "plugin": p, "kernel": k, "passed": True,
                                   "check": None, "case": None}
            checks.append(of_kernel[(run, k)])
        entry = of_kernel[(run, k)]
        if ok == 0 and entry["passed"]:
            entry.update(passed=False, check=check, case=case)
    empty = argparse.Namespace()
    return {"generated": datetime.datetime.now(datetime.timezone.utc).isoformat(
                timespec="seconds"),
            "machines": machines, "builds": builds, "runs": runs,
            "series": build_series(store, empty), "checks": checks}


def command_page(store, args):
    steps_module()  # the page marks the steps
    try:
        import results_page
    except ImportError:
        raise Refused("tools/results_page.py (the page) is not beside this tool",
                      EXIT_BAD_ARGUMENTS) from None
    model = page_model(store)
    try:
        results_page.write_page(args.output, model)
    except OutputError as e:
        raise Refused(str(e), e.status) from None
    print(f"{args.output}: the page of {len(model['runs'])} runs, {len(model['series'])} "
          "series")
    return 0


def command_export(store, args):
    runs = chosen_runs(store, args)
    if args.run and len(runs) != len(set(args.run)):
        missing = sorted(set(args.run) - {r[0] for r in runs})
        raise Refused(f"no run {', '.join(map(str, missing))} in the store (or not one the "
                      "filters choose)", EXIT_BAD_ARGUMENTS)
    report = {}
    for run in runs:
        for kernel, label, block, cores, value, low, high in store.all(
                "SELECT kernel, label, block, cores, value, low, high FROM figures WHERE "
                "run_id = ? ORDER BY id", (run[0],)):
            if args.kernel and not kernel_matches(kernel, label, args.kernel):
                continue
            on = f"{cores} core{'s' if cores != 1 else ''}" if cores else ""
            name = " ".join(p for p in (f"{label}:{kernel}" if label else kernel, block, on)
                            if p)
            if name in report:
                name = f"{name} (run {run[0]})"
            metric = {"value": value}
            if low is not None:
                metric.update(lower_value=low, upper_value=high)
            report[name] = {"throughput": metric}
    json.dump(report, sys.stdout, indent=2)
    print()
    return 0


# --- The command line --------------------------------------------------------------------

def parser():
    p = argparse.ArgumentParser(
        prog=TOOL, description="One store of every hashbench output: add runs, list and "
        "show them, follow each figure across commits (docs/results.md).")
    p.add_argument("--store", default=os.environ.get("HASHBENCH_STORE") or DEFAULT_STORE,
                   help="the store: a SQLite file, or postgresql://... (default: "
                   "HASHBENCH_STORE, else hashbench-results.sqlite here)")
    commands = p.add_subparsers(dest="command", required=True)

    def filters(c, kernel=True):
        c.add_argument("--machine", dest="machine_filter", help="only this machine's")
        c.add_argument("--build", help="only this build's")
        if kernel:
            c.add_argument("--kernel", help="only this kernel's (NAME or LABEL:NAME)")
        c.add_argument("--commit", help="only this commit's (a prefix of its name)")

    add = commands.add_parser("add", help="store complete outputs")
    add.add_argument("files", nargs="+", metavar="FILE")
    where = add.add_mutually_exclusive_group()
    where.add_argument("--machine", metavar="DESC.md",
                       help="the machine's description (else the one beside each file)")
    where.add_argument("--here", action="store_true", help="the runs ran on this machine")
    add.add_argument("--build", help="the build's name (default: its compiler and flags)")
    add.add_argument("--program", help="the program that made the outputs: its build "
                     "folder's CMakeCache.txt gives the compiler, flags and commit")
    add.add_argument("--commit", help="the source's commit (default: the build's checkout's)")
    add.add_argument("--order", type=int, help="the commit's place among the commits")
    add.add_argument("--repo", default=".", help="the git checkout that dates commits "
                     "(default: the current folder)")

    listing = commands.add_parser("list", help="list machines, builds or runs")
    listing.add_argument("what", choices=("machines", "builds", "runs"))
    filters(listing)
    show = commands.add_parser("show", help="a run's metadata and figures")
    show.add_argument("run_id", type=int, metavar="RUN")

    history = commands.add_parser("history", help="each series' steps across commits")
    filters(history)
    history.add_argument("--block")
    history.add_argument("--cores", type=int)
    regressions = commands.add_parser("regressions", help="the steps down; exit 1 when the "
                                      "latest point of a series ends a slower step")
    filters(regressions)
    regressions.add_argument("--block")
    regressions.add_argument("--cores", type=int)
    regressions.add_argument("--threshold", type=float, default=5.0, metavar="PCT")
    regressions.add_argument("--since", metavar="COMMIT")
    page = commands.add_parser("page", help="write the page of the store")
    page.add_argument("-o", dest="output", required=True, metavar="DIR")
    export = commands.add_parser("export", help="chosen runs' figures")
    export.add_argument("--format", choices=("bmf",), default="bmf")
    export.add_argument("--run", type=int, action="append", metavar="N")
    filters(export)
    return p


COMMANDS = {"add": command_add, "list": command_list, "show": command_show,
            "history": command_history, "regressions": command_regressions,
            "page": command_page, "export": command_export}


def main(argv=None):
    args = parser().parse_args(argv)
    if args.command == "add" and args.order is not None and not args.commit:
        return fail(TOOL, "--order places a commit: give it with --commit", EXIT_BAD_ARGUMENTS)
    if args.command == "regressions" and not args.threshold > 0:
        return fail(TOOL, f"--threshold takes a percentage above 0, not {args.threshold}",
                    EXIT_BAD_ARGUMENTS)
    store = None
    try:
        if (args.command != "add" and not args.store.startswith(("postgresql:", "postgres:"))
                and not Path(args.store).exists()):
            raise Refused(f"{args.store}: no store there ({TOOL} add makes one)",
                          EXIT_BAD_ARGUMENTS)
        store = open_store(args.store)
        return COMMANDS[args.command](store, args)
    except Refused as e:
        return fail(TOOL, str(e), e.status)
    except (sqlite3.Error, *(getattr(store, "errors", ()))) as e:
        return fail(TOOL, f"{args.store}: {' '.join(str(e).split())}", EXIT_BAD_ARGUMENTS)
    except BrokenPipeError:  # the reader of the output stopped (| head)
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0
    except KeyboardInterrupt:
        print(f"{TOOL}: interrupted; nothing of this command was stored", file=sys.stderr)
        return 130
    finally:
        if store is not None:
            store.db.close()


if __name__ == "__main__":
    sys.exit(main())
