"""The groups that tools/compare_runs.py compares: which files form a group, reading them
through the shared reader, and what each group's counter counts.

It exists apart from the statistics (compare_stats.py) and the tables (compare_report.py)
because it is the one part of the comparison that touches files: a group here is its runs
as read, and its figures per cell are handed on as numbers.

Files named NAME-k.txt (k = 1, 2, ... without leading zeros) in one folder form the group
NAME when at least two of them are given, in the order of k; any other file is a group of
one run under its own name.
"""

import statistics
from pathlib import Path

from kernel_list import CHART_BLOCKS, KERNELS
from hashbench_run import GROUP_RUN, RunError, counter_said, read_run
from compare_stats import CellStats
from cores_output import (  # noqa: F401  (CORES_HEADER, CoresRow, ...: their old home)
    CORES_HEADER, FIXED_BLOCKS, LEVEL_BLOCKS, CoresError, CoresRow, is_cores_csv, read_cores)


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
#
# Read by cores_output.py, the one reader of hashbench_cores output; a run it refuses is
# bad input here as anywhere.

def read_cores_csv(path):
    """The rows of the hashbench_cores CSV `path`, in its order: [CoresRow]. Raises Failed
    with one line (naming the file and the line) if it cannot be compared."""
    try:
        return read_cores(path)
    except CoresError as e:
        raise Failed(str(e)) from None
