"""The groups that tools/compare_runs.py compares: which files form a group, reading them
through the shared reader, and what each group's counter counts.

It exists apart from the statistics (compare_stats.py) and the tables (compare_report.py)
because it is the one part of the comparison that touches files: a group here is its runs
as read, and its figures per cell are handed on as numbers.

Files named NAME-k.txt (k = 1, 2, ... without leading zeros) in one folder form the group
NAME when at least two of them are given, in the order of k; any other file is a group of
one run under its own name.
"""

import csv
import math
import statistics
from pathlib import Path

from kernel_list import CHART_BLOCKS, KERNELS
from hashbench_run import GROUP_RUN, RunError, counter_said, read_run
from compare_stats import CellStats


class Failed(Exception):
    """Bad input: the one line that says so."""


def cells():
    """The table's rows: kernel by kernel, each at its four blocks from small to large."""
    return [(k, b) for k in KERNELS for b in CHART_BLOCKS]


class Member:
    """One run of a group: its file and what it holds."""

    def __init__(self, path, run):
        self.path, self.run = path, run


class Group:
    """The runs of one program on one machine (or one run alone)."""

    def __init__(self, name, members, grouped):
        self.name = self.label = name
        self.members = members
        self.grouped = grouped  # named NAME-k.txt, read as one group
        self.timer = False

    @property
    def n(self):
        return len(self.members)

    @property
    def mhz(self):
        return statistics.median(m.run.mhz for m in self.members)

    def files(self):
        names = [m.path.name for m in self.members]
        return f"`{names[0]}`" if len(names) == 1 else f"`{names[0]}` … `{names[-1]}`"

    def legend(self):
        runs = f"n = {self.n}"
        mhz = f"{self.mhz:,.0f}"
        if self.timer:
            return f"{self.label} ({runs}, Info2 {mhz} MHz: a timer, not a core clock)"
        return f"{self.label} ({runs}, Info2 {mhz} MHz)"

    def stats(self):
        """Per cell, in the table's order: its CellStats."""
        found = []
        for key in cells():
            measured = [m.run.results[key] for m in self.members]
            found.append(CellStats([m.gb_per_s for m in measured],
                                   None if self.timer else
                                   [m.bytes_per_cycle(r.run.mhz)
                                    for m, r in zip(measured, self.members)]))
        return found


def form_groups(paths, suffix=".txt"):
    """The groups of `paths`, in the order first given: [(name, [path], grouped)]; NAME-k
    files with `suffix` form groups."""
    named = {}
    for path in paths:
        m = GROUP_RUN.fullmatch(path.stem) if path.suffix == suffix else None
        if m:
            named.setdefault((str(path.parent.resolve()), m["name"]), []).append(
                (int(m["k"]), path))
    groups, placed = [], {}
    for path in paths:
        m = GROUP_RUN.fullmatch(path.stem) if path.suffix == suffix else None
        key = (str(path.parent.resolve()), m["name"]) if m else None
        if key and len(named[key]) >= 2:
            if key not in placed:
                placed[key] = len(groups)
                members = [p for _, p in sorted(named[key], key=lambda kp: kp[0])]
                groups.append((m["name"], members, True))
        else:
            groups.append((path.stem, [path], False))
    return groups


def _identity(path):
    try:
        st = path.stat()
    except OSError:
        return ("missing", str(path.resolve()))
    return (st.st_dev, st.st_ino)


def check_files(groups):
    """No file is given twice, in one group or in two (a link is the same file)."""
    seen = {}
    for name, members, _ in groups:
        for path in members:
            key = _identity(path)
            if key in seen:
                other, other_group = seen[key]
                if other_group == name:
                    raise Failed(f"{path}: the same file twice (also given as {other}); "
                                 "to compare a run with itself, copy it")
                raise Failed(f"{path}: the same file is in two groups, {other_group} (as "
                             f"{other}) and {name}; give each run once")
            seen[key] = (path, name)


def read_group(name, paths, grouped):
    members = []
    for path in paths:
        try:
            members.append(Member(path, read_run(path)))
        except RunError as e:
            raise Failed(f"{path}: {e}") from None
    group = Group(name, members, grouped)
    first = members[0]
    for m in members[1:]:
        if m.run.preamble != first.run.preamble:
            line = next((i for i, (a, b) in enumerate(zip(m.run.preamble, first.run.preamble))
                         if a != b), min(len(m.run.preamble), len(first.run.preamble)))
            raise Failed(f"{m.path}: line {line + 1}: its preamble differs from that of "
                         f"{first.path} (the runs of a group come from one program)")
    return group


def same_file(name, path):
    """Whether `name`, as given on the command line, names the run `path`."""
    return name == str(path) or Path(name).resolve() == path.resolve()


def set_counters(groups, timers):
    """Each group's counter kind: from --timer (a group's label, or a run's file) and the
    runs' descriptions; the runs of one group must agree."""
    for group in groups:
        said = []
        for m in group.members:
            try:
                found = counter_said(m.path, group.name if group.grouped else None)
            except RunError as e:  # it names the description
                raise Failed(str(e)) from None
            kind, where = (found[0], f"{found[1]}: line {found[2]}") if found else (
                "cycles", "no description")
            if group.label in timers or any(same_file(t, m.path) for t in timers):
                kind, where = "timer", "--timer"
            said.append((kind, where, m.path))
        kinds = {kind for kind, _, _ in said}
        if len(kinds) > 1:
            timer = next(s for s in said if s[0] == "timer")
            cycles = next(s for s in said if s[0] != "timer")
            raise Failed(f"{timer[2]}: the counter is a timer ({timer[1]}), but {cycles[2]}'s "
                         f"counts cycles ({cycles[1]}): a group mixes counter kinds")
        group.timer = kinds == {"timer"}


# --- hashbench_cores CSVs ------------------------------------------------------------------

# A hashbench_cores CSV starts with this; it writes more columns after them.
CORES_HEADER = "kernel,block,cores,threads,bytes_per_thread,seconds,gb_per_s"
# Its blocks: fixed, or (--blocks levels) sized from the machine's caches.
FIXED_BLOCKS = {"16KB": 16 << 10, "128KB": 128 << 10, "2MB": 2 << 20, "64MB": 64 << 20}
LEVEL_BLOCKS = ("L1", "L2", "L3", "memory")


def is_cores_csv(path):
    """Whether `path` starts as a hashbench_cores CSV does (False if it cannot be read)."""
    try:
        with path.open("rb") as f:
            first = f.readline(4096).decode("utf-8", errors="replace")
    except OSError:
        return False
    return first.startswith(CORES_HEADER)


class CoresRow:
    """One cell of a hashbench_cores CSV: kernel, block, threads and cores, its GB/s (the
    median repeat's), every repeat's GB/s in run order (None without gb_per_s_runs), and
    the bytes of its block and of the caches where the CSV gives them (else None)."""

    def __init__(self, kernel, block, threads, cores, gb_per_s, runs, sizes):
        self.kernel, self.block, self.threads, self.cores = kernel, block, threads, cores
        self.gb_per_s, self.runs = gb_per_s, runs
        self.block_bytes, self.l2_bytes, self.l3_bytes = sizes

    @property
    def name(self):
        """The kernel's NAME: a plug-in's LABEL:NAME without its label."""
        return self.kernel.partition(":")[2] or self.kernel

    @property
    def label(self):
        """A plug-in's LABEL, "" for a built-in kernel."""
        return self.kernel.partition(":")[0] if ":" in self.kernel else ""


def _cores_number(get, column, kind, number, optional=False):
    text = get.get(column)
    if optional and not text:
        return None
    try:
        value = kind(text)
    except (TypeError, ValueError):
        raise Failed(f"line {number}: {column} is {text!r}, not a number") from None
    if not (math.isfinite(value) and value > 0):
        raise Failed(f"line {number}: {column} is {text!r}, not a positive number")
    return value


def read_cores_csv(path):
    """The rows of the hashbench_cores CSV `path`, in its order: [CoresRow]. Raises Failed
    with one line (naming the file and the line) if it cannot be compared."""
    try:
        text = path.read_bytes().decode("utf-8")
    except OSError as e:
        raise Failed(f"{path}: cannot read it: {e.strerror}") from None
    except UnicodeDecodeError:
        raise Failed(f"{path}: not text, not a hashbench_cores CSV") from None
    lines = [line for line in text.replace("\r\n", "\n").split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    if not lines or not lines[0].startswith(CORES_HEADER):
        raise Failed(f"{path}: line 1: not a hashbench_cores CSV header")
    reader = csv.DictReader(lines)
    rows, seen = [], set()
    try:
        for get in reader:
            number = reader.line_num
            if None in get or None in get.values():
                raise Failed(f"line {number}: not as many fields as the header's "
                             f"{len(reader.fieldnames)}")
            threads = _cores_number(get, "threads", int, number)
            cores = _cores_number(get, "cores", int, number)
            gb_per_s = _cores_number(get, "gb_per_s", float, number)
            runs = None
            if get.get("gb_per_s_runs"):
                runs = [_cores_number({"gb_per_s_runs": v}, "gb_per_s_runs", float, number)
                        for v in get["gb_per_s_runs"].split(";")]
                repeat = get.get("repeat")
                if repeat and repeat.isdigit() and int(repeat) != len(runs):
                    raise Failed(f"line {number}: repeat is {repeat}, but gb_per_s_runs "
                                 f"holds {len(runs)}")
            block = get["block"]
            block_bytes = _cores_number(get, "block_bytes", int, number, optional=True)
            if block not in FIXED_BLOCKS and block not in LEVEL_BLOCKS:
                raise Failed(f"line {number}: no block is {block!r}")
            if block_bytes is None and block in FIXED_BLOCKS:
                block_bytes = FIXED_BLOCKS[block]
            sizes = (block_bytes, _cores_number(get, "l2_bytes", int, number, optional=True),
                     _cores_number(get, "l3_bytes", int, number, optional=True))
            key = (get["kernel"], block, threads)
            if key in seen:
                raise Failed(f"line {number}: a second row of {key[0]} at {block} on "
                             f"{threads} threads")
            seen.add(key)
            rows.append(CoresRow(get["kernel"], block, threads, cores, gb_per_s, runs, sizes))
    except Failed as e:
        raise Failed(f"{path}: {e}") from None
    if not rows:
        raise Failed(f"{path}: the file ends before its first row")
    return rows
