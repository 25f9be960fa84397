#!/usr/bin/env python3
"""Compare saved hashbench runs, kernel by kernel and block by block, with a verdict in each cell.

    tools/compare_runs.py results/*.txt                   # compare.png, compare.md, compare.csv
    tools/compare_runs.py zen5-*.txt m2-*.txt -o out/ab.png
    tools/compare_runs.py a.txt b.txt --label Zen3 --label M2 --timer M2
    tools/compare_runs.py old-*.txt new-*.txt --baseline new --noise 5

Groups. Files named NAME-k.txt (k = 1, 2, ...) in one folder form one group, NAME, when at
least two of them are given: the runs of one program on one machine, as
tools/collect_runs.py saves them. Any other file is a group of one run under its own name.
Every group is compared with the baseline, the first group given or --baseline's. --label
names the groups in order.

One complete run is one process, and whatever disturbs a process moves all of its
measurements together, so the runs of a group are the samples. For each group and cell
the tool gives n, the median GB/s, the minimum and maximum (the fastest run, what the
machine does undisturbed) and the spread, (max - min) / median. For each cell of each group
against the baseline:

- the ratio of the medians of GB/s (above 1 is faster), and the ratio of the maxima;
- a 95 % confidence interval of the ratio of medians: scipy.stats.bootstrap over both
  groups' runs (BCa, RESAMPLES resamples, a fixed seed, so that a table made again is the
  same; the percentile interval where BCa cannot be worked out, in a cell whose runs all
  print the same clocks);
- the p-value of scipy.stats.mannwhitneyu, two-sided, exact where both groups are small
  and no two runs tie;
- the verdict: "no verdict" when either group has fewer than 4 runs (at 3 against 3 the
  exact test cannot reach p < 0.05); "faster" when the whole interval lies above
  1 + the noise threshold (--noise, 2 % by default) and p < 0.05; "slower" when it lies
  below 1 / (1 + the threshold) and p < 0.05; "within noise" otherwise.

Warnings, on stderr and in the table: a group of fewer than 5 runs; one run per group (no
verdict can be given); a cell whose spread in a group passes 10 % of its median
("unstable"); a run whose Info2 is more than 1 % away from its group's median (it may be
from another machine).

The chart: GB/s of each group for each kernel at 16 KB, 128 KB, 2 MB and 64 MB, bars at
the median with min-max whiskers; below, each group's ratio to the baseline with its
interval, coloured where the verdict is "faster" or "slower", grey where it is "within
noise". The Markdown table and the CSV hold the same per cell, and a summary per group:
the geometric mean of the ratios per block and overall, and the count of each verdict.
Compared one run against one, the table and the CSV keep the columns of a comparison of
single runs (clocks, GB/s, bytes per counter tick, ratio) and say "no verdict".

Info2 is the time-stamp counter on x86-64, whose ticks are cycles, but the generic timer
on aarch64, whose ticks are not. A group whose counter is a timer (--timer LABEL_OR_FILE,
or a "- Counter: timer" line in its description: RUN.md beside RUN.txt, or NAME.md beside
the runs of the group NAME) is compared in GB/s only.

The statistics need scipy (Debian: python3-scipy), the chart matplotlib
(python3-matplotlib); if the python3 that runs the tool lacks them and /usr/bin/python3
has them, the tool runs itself again under that one.
"""

import argparse
import csv
import math
import statistics
import sys
import warnings
from pathlib import Path

sys.dont_write_bytecode = True  # nothing of the tool lands beside it
from hashbench_run import (  # noqa: E402  (the reader shared with the other tools)
    BLOCK_LABELS, CHART_BLOCKS, GROUP_RUN, KERNELS, RunError, counter_said,
    draw_with_matplotlib, no_cycles, no_module, overwritten, read_run, rerun_where)

# One colour per group (up to ten; then they repeat).
RUN_COLOURS = ("#4c72b0", "#dd8452", "#55a868", "#c44e52", "#8172b3",
               "#937860", "#da8bc3", "#8c8c8c", "#ccb974", "#64b5cd")
WITHIN_NOISE_COLOUR = "#b0b0b0"

VERDICTS = ("faster", "slower", "within noise", "no verdict")
CONFIDENCE = 0.95
ALPHA = 0.05  # the U test's level
MIN_RUNS = 4  # below this in either group: no verdict
RECOMMENDED_RUNS = 5
UNSTABLE = 0.10  # a spread above this fraction of the median
INFO2_TOLERANCE = 0.01
NOISE_PERCENT = 2.0
# The bootstrap's resamples: 20 groups of 10 runs compare in a few seconds on one core
# with this many (bench/compare_speed.py); scipy's default is 9999.
RESAMPLES = 4999
SEED = 20260517  # every comparison starts its resampling from this seed


def cells():
    """The table's rows: kernel by kernel, each at its four blocks from small to large."""
    return [(k, b) for k in KERNELS for b in CHART_BLOCKS]


def ratio(m, first):
    """The GB/s of measurement `m` relative to `first`'s: first's clocks over m's."""
    if m.clocks <= 0 or first.clocks <= 0:
        return math.nan
    return first.clocks / m.clocks


def _fixed(x, digits):
    return f"{x:.{digits}f}" if x is not None and math.isfinite(x) else ""


def _percent(x, digits=0):
    return f"{x * 100:.{digits}f} %"


def _p_text(p):
    return f"{p:.4g}" if p is not None and math.isfinite(p) else ""


class Member:
    """One run of a group: its file and what it holds."""

    def __init__(self, path, run):
        self.path, self.run = path, run


class CellStats:
    """A group's runs at one cell."""

    def __init__(self, values, bytes_per_cycle):
        self.values = values  # GB/s of each run, in the group's order
        self.n = len(values)
        finite = all(math.isfinite(v) and v > 0 for v in values)
        self.median = statistics.median(values) if finite else math.nan
        self.low, self.high = (min(values), max(values)) if finite else (math.nan, math.nan)
        # One run has no spread to speak of.
        self.spread = (self.high - self.low) / self.median if finite and self.n > 1 else math.nan
        self.unstable = finite and self.spread > UNSTABLE
        self.bytes_per_cycle = (statistics.median(bytes_per_cycle)
                                if bytes_per_cycle and finite else math.nan)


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


class Comparison:
    """A group against the baseline, cell by cell."""

    def __init__(self, group, baseline, noise):
        self.group, self.baseline, self.noise = group, baseline, noise
        self.ratio, self.low, self.high, self.p, self.best, self.verdict = [], [], [], [], [], []

    def summary(self):
        """(geometric mean of the ratios per block, overall) and the count of each verdict."""
        def geomean(values):
            values = [v for v in values if math.isfinite(v) and v > 0]
            return math.exp(sum(map(math.log, values)) / len(values)) if values else math.nan
        keys = cells()
        per_block = {b: geomean([r for (k, kb), r in zip(keys, self.ratio) if kb == b])
                     for b in CHART_BLOCKS}
        counts = {v: self.verdict.count(v) for v in VERDICTS}
        return per_block, geomean(self.ratio), counts


def compare(group, baseline, group_stats, base_stats, noise, stats_module=None):
    """`group` against `baseline`: per cell the ratio of medians, its interval, p, the
    ratio of the best runs and the verdict."""
    c = Comparison(group, baseline, noise)
    for g, b in zip(group_stats, base_stats):
        c.ratio.append(g.median / b.median if math.isfinite(g.median / b.median) else math.nan)
        c.best.append(g.high / b.high if math.isfinite(g.high / b.high) else math.nan)
    size = len(c.ratio)
    c.low, c.high, c.p = [math.nan] * size, [math.nan] * size, [math.nan] * size
    testable = [i for i in range(size) if math.isfinite(c.ratio[i])]
    if group.n >= 2 and baseline.n >= 2 and testable and stats_module:
        low, high, p = stats_module([base_stats[i].values for i in testable],
                                    [group_stats[i].values for i in testable])
        for i, lo, hi, pv in zip(testable, low, high, p):
            c.low[i], c.high[i], c.p[i] = lo, hi, pv
    for i in range(size):
        c.verdict.append(verdict(c.ratio[i], c.low[i], c.high[i], c.p[i],
                                 min(group.n, baseline.n), noise))
    return c


def verdict(ratio_, low, high, p, runs, noise):
    """One of VERDICTS for a cell: `runs` is the smaller group's number of runs."""
    if runs < MIN_RUNS or not all(math.isfinite(x) for x in (ratio_, low, high, p)):
        return "no verdict"
    if p < ALPHA and low > 1 + noise:
        return "faster"
    if p < ALPHA and high < 1 / (1 + noise):
        return "slower"
    return "within noise"


def scipy_statistics():
    """The interval and the test from scipy, or None if it cannot be imported."""
    try:
        import numpy as np
        from scipy import stats
    except ImportError:
        return None

    def ratio_of_medians(base, other, axis=-1):
        return np.median(other, axis=axis) / np.median(base, axis=axis)

    def interval(base, other, method):
        with warnings.catch_warnings():
            # BCa cannot be worked out where every resample gives the same ratio; those
            # cells are done again with the percentile interval below.
            warnings.simplefilter("ignore")
            found = stats.bootstrap((base, other), ratio_of_medians, vectorized=True,
                                    axis=-1, n_resamples=RESAMPLES, method=method,
                                    confidence_level=CONFIDENCE,
                                    random_state=np.random.default_rng(SEED))
        return found.confidence_interval.low, found.confidence_interval.high

    def run(base_values, other_values):
        base, other = np.array(base_values), np.array(other_values)  # (cells, runs)
        low, high = interval(base, other, "BCa")
        missing = ~(np.isfinite(low) & np.isfinite(high))
        if missing.any():
            low[missing], high[missing] = interval(base[missing], other[missing], "percentile")
        # The exact U test holds where no two runs tie; scipy picks it for small groups
        # without ties, so the cells with ties are tested apart from the others.
        p = np.full(len(base), np.nan)
        pooled = np.concatenate([base, other], axis=1)
        ties = np.array([len(set(row)) < len(row) for row in pooled.tolist()])
        for subset in (ties, ~ties):
            if subset.any():
                p[subset] = stats.mannwhitneyu(other[subset], base[subset], axis=-1,
                                               alternative="two-sided", method="auto").pvalue
        return low.tolist(), high.tolist(), p.tolist()

    return run


# --- Reading the groups -----------------------------------------------------------------

class Failed(Exception):
    """Bad input: the one line that says so."""


def form_groups(paths):
    """The groups of `paths`, in the order first given: [(name, [path], grouped)]."""
    named = {}
    for path in paths:
        m = GROUP_RUN.fullmatch(path.stem) if path.suffix == ".txt" else None
        if m:
            named.setdefault((str(path.parent.resolve()), m["name"]), []).append(
                (int(m["k"]), path))
    groups, placed = [], {}
    for path in paths:
        m = GROUP_RUN.fullmatch(path.stem) if path.suffix == ".txt" else None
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
            if group.label in timers or any(_same(t, m.path) for t in timers):
                kind, where = "timer", "--timer"
            said.append((kind, where, m.path))
        kinds = {kind for kind, _, _ in said}
        if len(kinds) > 1:
            timer = next(s for s in said if s[0] == "timer")
            cycles = next(s for s in said if s[0] != "timer")
            raise Failed(f"{timer[2]}: the counter is a timer ({timer[1]}), but {cycles[2]}'s "
                         f"counts cycles ({cycles[1]}): a group mixes counter kinds")
        group.timer = kinds == {"timer"}


def _same(name, path):
    return name == str(path) or Path(name).resolve() == path.resolve()


def warnings_of(groups, group_stats, noise):
    """The warnings, each a line of its own, in words."""
    found = []
    if all(g.n == 1 for g in groups):
        found.append("one run per group: no verdict can be given from one run each; make 5 or "
                     "more runs of each (tools/collect_runs.py) to get verdicts")
    for g in groups:
        if g.n == 1 and not all(x.n == 1 for x in groups):
            found.append(f"{g.label}: one run: no verdict can be given from one run; "
                         f"{RECOMMENDED_RUNS} or more recommended")
        elif 1 < g.n < RECOMMENDED_RUNS:
            found.append(f"{g.label}: verdicts unreliable: {g.n} runs; "
                         f"{RECOMMENDED_RUNS} or more recommended")
    for g, stats in zip(groups, group_stats):
        unstable = [key for key, s in zip(cells(), stats) if s.unstable]
        if unstable:
            worst = max(zip(cells(), stats),
                        key=lambda ks: ks[1].spread if math.isfinite(ks[1].spread) else -1)
            found.append(f"{g.label}: {len(unstable)} of {len(stats)} cells unstable (their runs "
                         f"spread by more than {_percent(UNSTABLE)} of the median, at most "
                         f"{_percent(worst[1].spread)} at {worst[0][0]} "
                         f"{BLOCK_LABELS[worst[0][1]]}): "
                         "a shared machine, other load or frequency scaling")
    for g in groups:
        median = g.mhz
        for m in g.members:
            if median and abs(m.run.mhz - median) > INFO2_TOLERANCE * median:
                found.append(f"{m.path}: Info2 {m.run.mhz:,} MHz is "
                             f"{_percent(abs(m.run.mhz - median) / median, 1)} from its "
                             "group's median "
                             f"({median:,.0f} MHz): it may come from another machine")
    return found


# --- The outputs -----------------------------------------------------------------------

def _csv_name(label):
    return "".join(c if c.isalnum() else "_" for c in label)


def _letter(i):
    return chr(ord("A") + i) if i < 26 else f"R{i + 1}"


def _md(text):
    return str(text).replace("|", "\\|")


def single_rows(groups, comparisons):
    """Runs compared one against one: per cell kernel, block, then per run its clocks,
    GB/s, bytes per cycle (empty for a timer run), the ratio to the first run and, for
    every run but the first, the verdict."""
    rows = []
    for i, (kernel, block) in enumerate(cells()):
        first = groups[0].members[0].run.results[(kernel, block)]
        row = [kernel, block]
        for j, g in enumerate(groups):
            r = g.members[0].run
            m = r.results[(kernel, block)]
            row += [str(m.clocks), _fixed(m.gb_per_s, 3),
                    "" if g.timer else _fixed(m.bytes_per_cycle(r.mhz), 4),
                    _fixed(ratio(m, first), 3)]
            if j:
                row.append(comparisons[j - 1].verdict[i])
        rows.append(row)
    return rows


def single_header(groups):
    header = ["kernel", "block"]
    for j, g in enumerate(groups):
        name = _csv_name(g.label)
        header += [f"{name}_clocks", f"{name}_gb_per_s", f"{name}_bytes_per_cycle",
                   f"{name}_ratio"]
        if j:
            header.append(f"{name}_verdict")
    return header


def group_header(groups):
    header = ["kernel", "block"]
    for j, g in enumerate(groups):
        name = _csv_name(g.label)
        header += [f"{name}_{c}" for c in ("n", "median_gb_per_s", "min_gb_per_s",
                                           "max_gb_per_s", "spread", "unstable",
                                           "median_bytes_per_cycle")]
        if j:
            header += [f"{name}_{c}" for c in ("ratio", "ratio_low", "ratio_high", "p",
                                               "max_ratio", "verdict")]
    return header


def group_rows(groups, group_stats, comparisons):
    rows = []
    for i, (kernel, block) in enumerate(cells()):
        row = [kernel, block]
        for j, (g, stats) in enumerate(zip(groups, group_stats)):
            s = stats[i]
            row += [str(s.n), _fixed(s.median, 3), _fixed(s.low, 3), _fixed(s.high, 3),
                    _fixed(s.spread, 4), "unstable" if s.unstable else "",
                    "" if g.timer else _fixed(s.bytes_per_cycle, 4)]
            if j:
                c = comparisons[j - 1]
                row += [_fixed(c.ratio[i], 3), _fixed(c.low[i], 3), _fixed(c.high[i], 3),
                        _p_text(c.p[i]), _fixed(c.best[i], 3), c.verdict[i]]
        rows.append(row)
    return rows


def write_csv(header, rows, path):
    with path.open("w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(header)
        out.writerows(rows)


def _group_lines(groups):
    lines = []
    for i, g in enumerate(groups):
        counter = ("a timer, not a core clock: compared in GB/s, no bytes per cycle" if g.timer
                   else "cycle counter")
        runs = f"{g.n} runs, " if g.grouped or g.n > 1 else ""
        lines.append(f"- {_letter(i)}: {_md(g.label)} ({_md(g.files())}), {runs}Info2 "
                     f"{g.mhz:,.0f} MHz, {counter}")
    return lines


def _verdict_lines(noise):
    threshold = f"{noise * 100:g} %"
    return [f"Verdicts: `faster` when the whole {_percent(CONFIDENCE)} interval of the ratio of "
            f"medians lies above 1 + {threshold} (the noise threshold) and the Mann-Whitney U "
            f"test gives p < {ALPHA:g}; `slower` when it lies below 1 / (1 + {threshold}) and "
            f"p < {ALPHA:g}; `within noise` otherwise; `no verdict` when a group has fewer "
            f"than {MIN_RUNS} runs. Compared with itself, a group is called `faster` or "
            f"`slower` in about 2 of 40 cells by chance."]


def _summary_lines(comparisons):
    lines = ["| group | vs | " + " | ".join(f"{BLOCK_LABELS[b]} ×" for b in CHART_BLOCKS)
             + " | all × | " + " | ".join(VERDICTS) + " |",
             "|---|---|" + "--:|" * (len(CHART_BLOCKS) + 1 + len(VERDICTS))]
    for c in comparisons:
        per_block, overall, counts = c.summary()
        lines.append(f"| {_md(c.group.label)} | {_md(c.baseline.label)} | "
                     + " | ".join(_fixed(per_block[b], 3) or "–" for b in CHART_BLOCKS)
                     + f" | {_fixed(overall, 3) or '–'} | "
                     + " | ".join(str(counts[v]) for v in VERDICTS) + " |")
    return lines


def _footer(groups):
    lines = []
    if any(g.timer for g in groups):
        lines += ["B/cycle \"timer\": that group's Info2 counts a timer (such as the aarch64 "
                  "generic timer), not the core clock, so no bytes-per-cycle figure is given "
                  "for it; compare it in GB/s.", ""]
    lines.append("GB/s is 10^9 bytes per second: each measurement moves 2^36 bytes in its "
                 "clocks (milliseconds). B/cycle is bytes per tick of the run's Info2 counter.")
    return lines


def markdown_single(groups, comparisons, rows, found):
    lines = ["Runs compared (× is GB/s relative to A):", ""] + _group_lines(groups) + [""]
    if found:
        lines += [f"- **Warning:** {_md(w)}" for w in found] + [""]
    header = ["kernel", "block"]
    for i in range(len(groups)):
        header += [f"{_letter(i)} clocks", f"{_letter(i)} GB/s", f"{_letter(i)} B/cycle"]
        if i:
            header += [f"{_letter(i)} ×", f"{_letter(i)} verdict"]
    lines.append("| " + " | ".join(header) + " |")
    lines.append("|" + "|".join(["---", "---"] + ["--:"] * (len(header) - 2)) + "|")
    for row in rows:
        out = [f"`{row[0]}`", BLOCK_LABELS[row[1]]]
        at = 2
        for i, g in enumerate(groups):
            clocks, gbps, bpc, x = row[at: at + 4]
            at += 4
            out += [clocks, gbps or "–", "timer" if g.timer else (bpc or "–")]
            if i:
                out += [x or "–", row[at]]
                at += 1
        lines.append("| " + " | ".join(out) + " |")
    return lines + [""] + _footer(groups)


def _spread_text(s):
    if not math.isfinite(s.spread):
        return "–"
    return _percent(s.spread, 1) + (" unstable" if s.unstable else "")


def markdown_groups(groups, group_stats, comparisons, found, noise):
    lines = ["Groups compared (× is the ratio of median GB/s to A's; best × the ratio of the "
             "fastest runs):", ""] + _group_lines(groups) + [""]
    lines += _verdict_lines(noise) + [""]
    if comparisons:
        lines += _summary_lines(comparisons) + [""]
    if found:
        lines += [f"- **Warning:** {_md(w)}" for w in found] + [""]
    header = ["kernel", "block"]
    for i in range(len(groups)):
        x = _letter(i)
        header += [f"{x} GB/s", f"{x} min–max", f"{x} spread"]
        if i:
            header += [f"{x} ×", f"{x} {_percent(CONFIDENCE)} interval", f"{x} p", f"{x} best ×",
                       f"{x} verdict"]
    lines.append("| " + " | ".join(header) + " |")
    lines.append("|" + "|".join(["---", "---"] + ["--:"] * (len(header) - 2)) + "|")
    for i, (kernel, block) in enumerate(cells()):
        out = [f"`{kernel}`", BLOCK_LABELS[block]]
        for j, stats in enumerate(group_stats):
            s = stats[i]
            out += [_fixed(s.median, 3) or "–",
                    (f"{_fixed(s.low, 3)}–{_fixed(s.high, 3)}" if math.isfinite(s.spread)
                     else "–"),
                    _spread_text(s)]
            if j:
                c = comparisons[j - 1]
                interval = (f"{_fixed(c.low[i], 3)}–{_fixed(c.high[i], 3)}"
                            if math.isfinite(c.low[i]) else "–")
                out += [_fixed(c.ratio[i], 3) or "–", interval,
                        _p_text(c.p[i]) or "–", _fixed(c.best[i], 3) or "–", c.verdict[i]]
        lines.append("| " + " | ".join(out) + " |")
    lines += ["", "The spread is (max − min) / median of a group's runs; `unstable` marks a "
              f"spread above {_percent(UNSTABLE)}. The interval is of the ratio of medians "
              "(scipy's "
              "bootstrap over both groups' runs); p is the Mann-Whitney U test's, two-sided.", ""]
    return lines + _footer(groups)


def _finite(x):
    return x if math.isfinite(x) and x > 0 else math.nan


def draw_chart(groups, group_stats, comparisons, path):
    import matplotlib

    matplotlib.use("Agg")
    from matplotlib.figure import Figure
    from matplotlib.patches import Patch
    from matplotlib.ticker import FixedLocator, NullLocator

    keys = cells()
    n = len(groups)
    fig = Figure(figsize=(min(32, max(18, 6 + 0.12 * len(keys) * n)), 11), dpi=100,
                 constrained_layout=True)
    top, bottom = fig.subplots(2, 1, sharex=True)
    # Groups of bars, one per kernel and block, with a gap between kernels.
    x = [i + 0.6 * (i // len(CHART_BLOCKS)) for i in range(len(keys))]
    width = 0.8 / n
    whiskers = {"elinewidth": 0.7, "capsize": 1.5, "ecolor": "black"}
    finite_ratios = [1.0]
    for j, (g, stats) in enumerate(zip(groups, group_stats)):
        colour = RUN_COLOURS[j % len(RUN_COLOURS)]
        offsets = [xi + (j - (n - 1) / 2) * width for xi in x]
        medians = [_finite(s.median) for s in stats]
        spread = None
        if g.n > 1:
            spread = [[m - _finite(s.low) for m, s in zip(medians, stats)],
                      [_finite(s.high) - m for m, s in zip(medians, stats)]]
        top.bar(offsets, medians, width, color=colour, label=g.legend(), yerr=spread,
                error_kw=whiskers)
        if not j:  # the baseline is 1× by definition: the black line
            continue
        c = comparisons[j - 1]
        ratios = [_finite(r) for r in c.ratio]
        colours = [colour if v in ("faster", "slower") else
                   WITHIN_NOISE_COLOUR if v == "within noise" else colour for v in c.verdict]
        alphas = [0.35 if v == "no verdict" else 1.0 for v in c.verdict]
        errors = None
        if any(math.isfinite(v) for v in c.low):
            # (A bootstrap interval need not hold its own estimate; a whisker never points
            # back into its bar.)
            errors = [[max(0, r - lo) if math.isfinite(lo) and math.isfinite(r) else 0
                       for r, lo in zip(ratios, c.low)],
                      [max(0, hi - r) if math.isfinite(hi) and math.isfinite(r) else 0
                       for r, hi in zip(ratios, c.high)]]
            finite_ratios += [v for v in c.low + c.high if math.isfinite(v) and v > 0]
        bars = bottom.bar(offsets, [v - 1 for v in ratios], width, bottom=1, color=colours,
                          yerr=errors, error_kw=whiskers)
        for bar, alpha in zip(bars, alphas):
            bar.set_alpha(alpha)
        finite_ratios += [v for v in ratios if math.isfinite(v)]
    top.set_title("Throughput of each kernel at each block size: the median of each group's "
                  "runs, whiskers from the slowest to the fastest run")
    top.set_ylabel("GB/s (10^9 bytes per second)")
    top.grid(axis="y", alpha=0.3)
    top.legend(loc="upper right", fontsize=9)

    bottom.set_yscale("log", base=2)
    bottom.axhline(1, color="black", linewidth=0.8)
    low, high = min(finite_ratios), max(finite_ratios)
    floor, ceiling = min(0.5, low / 1.25), max(2, high * 1.25)
    bottom.set_ylim(floor, ceiling)
    marks = [2.0**e for e in range(-8, 9)] + [0.8, 1.25]
    ticks = sorted(t for t in marks if floor <= t <= ceiling)
    bottom.yaxis.set_major_locator(FixedLocator(ticks))
    bottom.yaxis.set_minor_locator(NullLocator())
    bottom.set_yticklabels([f"{t:g}×" for t in ticks])
    bottom.set_title(f"Median GB/s relative to {groups[0].label}, with its {_percent(CONFIDENCE)} "
                     "interval (log scale; above 1 is faster): coloured where the verdict is "
                     "faster or slower, grey where it is within noise, pale without a verdict")
    bottom.set_ylabel(f"× {groups[0].label}")
    bottom.grid(axis="y", alpha=0.3)
    if n > 1:
        bottom.legend(handles=[Patch(color=RUN_COLOURS[1], label="faster or slower"),
                               Patch(color=WITHIN_NOISE_COLOUR, label="within noise"),
                               Patch(color=RUN_COLOURS[1], alpha=0.35, label="no verdict")],
                      loc="upper right", fontsize=9)
    bottom.set_xticks(x)
    bottom.set_xticklabels([BLOCK_LABELS[b] for _, b in keys], rotation=90, fontsize=8)
    blocks = len(CHART_BLOCKS)
    for k, kernel in enumerate(KERNELS):
        middle = sum(x[k * blocks: (k + 1) * blocks]) / blocks
        bottom.annotate(kernel, (middle, 0), xycoords=("data", "axes fraction"),
                        xytext=(0, -48 - 12 * (k % 2)), textcoords="offset points",
                        ha="center", va="top", fontsize=9, annotation_clip=False)
    fig.savefig(path, format="png")


def _fail(message):
    print(f"compare_runs: error: {' '.join(message.split())}", file=sys.stderr)
    return 1


def _noise(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of percent") from None
    if not (math.isfinite(value) and 0 <= value < 100):
        raise argparse.ArgumentTypeError(f"{text}: give a percentage from 0 to below 100")
    return value


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Compare saved hashbench runs, one group of runs per machine or build, "
                    "in one chart (PNG), one Markdown table and one CSV, with a verdict per "
                    "cell.")
    parser.add_argument("runs", type=Path, nargs="+", metavar="RUN",
                        help="the saved output of a complete run; NAME-1.txt, NAME-2.txt, ... "
                             "form the group NAME")
    parser.add_argument("-o", "--output", type=Path, metavar="PATH", default=Path("compare.png"),
                        help="the PNG to write; the .md and .csv go beside it "
                             "(default: compare.png, compare.md, compare.csv)")
    parser.add_argument("--label", action="append", default=[], metavar="LABEL",
                        help="a group's label, once per group in order (default: the group's "
                             "name, or a lone run's file name)")
    parser.add_argument("--baseline", metavar="NAME",
                        help="the group (by label or name) that the others are compared with "
                             "(default: the first)")
    parser.add_argument("--noise", type=_noise, default=NOISE_PERCENT, metavar="PCT",
                        help="the noise threshold in percent: a verdict of faster or slower "
                             f"needs the whole interval beyond it (default: {NOISE_PERCENT:g})")
    parser.add_argument("--timer", action="append", default=[], metavar="LABEL_OR_FILE",
                        help="the group (by label) or run (by file) whose Info2 counter is a "
                             "timer, not a cycle counter (the aarch64 generic timer): compared "
                             "in GB/s only; may be given more than once")
    args = parser.parse_args(argv)
    noise = args.noise / 100

    formed = form_groups(args.runs)
    try:
        check_files(formed)
    except Failed as e:
        return _fail(str(e))
    if len(formed) < 2 and formed[0][1][1:] == []:
        return _fail("give two or more runs to compare (tools/plot_run.py charts one)")
    if args.label and len(args.label) != len(formed):
        return _fail(f"{len(args.label)} --label for {len(formed)} groups: give one per group, "
                     "in order")
    if len(set(args.label)) != len(args.label):
        return _fail("two groups have the same --label")

    statistics_of = None
    if any(len(members) > 1 for _, members, _ in formed):
        statistics_of = scipy_statistics()
        if statistics_of is None:
            if argv is None:
                rerun_where(__file__, ["scipy"])
            command = [sys.argv[0], *(sys.argv[1:] if argv is None else argv)]
            return _fail(no_module("scipy", "python3-scipy", "comparing groups of runs",
                                   command[0], command[1:]))

    try:
        groups = [read_group(*g) for g in formed]
    except Failed as e:
        return _fail(str(e))
    labels = args.label or [g.name for g in groups]
    if len(set(labels)) != len(labels):
        labels = [str(g.members[0].path.parent / g.name) for g in groups]
    for g, label in zip(groups, labels):
        g.label = label
    for name in args.timer:
        if not any(name == g.label or any(_same(name, m.path) for m in g.members)
                   for g in groups):
            return _fail(f"--timer {name}: no group has that label or run that file")
    try:
        set_counters(groups, args.timer)
    except Failed as e:
        return _fail(str(e))
    for g in groups:
        for m in g.members:
            reason = no_cycles(m.run, g.timer)
            if reason:
                return _fail(f"{m.path}: {reason}")
    if args.baseline is not None:
        chosen = [g for g in groups if args.baseline in (g.label, g.name)]
        if not chosen:
            return _fail(f"--baseline {args.baseline}: no group has that label or name")
        groups.remove(chosen[0])
        groups.insert(0, chosen[0])

    png = args.output
    outputs = [png, png.with_suffix(".md"), png.with_suffix(".csv")]
    reason = overwritten(outputs, [m.path for g in groups for m in g.members],
                         [(m.path, g.name) for g in groups if g.grouped for m in g.members])
    if reason:
        return _fail(reason)

    group_stats = [g.stats() for g in groups]
    comparisons = [compare(g, groups[0], stats, group_stats[0], noise, statistics_of)
                   for g, stats in zip(groups[1:], group_stats[1:])]
    found = warnings_of(groups, group_stats, noise)
    single = all(g.n == 1 for g in groups)
    if single:
        header, rows = single_header(groups), single_rows(groups, comparisons)
        table = markdown_single(groups, comparisons, rows, found)
    else:
        header, rows = group_header(groups), group_rows(groups, group_stats, comparisons)
        table = markdown_groups(groups, group_stats, comparisons, found, noise)
    try:
        png.parent.mkdir(parents=True, exist_ok=True)
        outputs[1].write_text("\n".join(table) + "\n")
        write_csv(header, rows, outputs[2])
    except OSError as e:
        return _fail(f"cannot write beside {png}: {e.strerror}")

    failure = draw_with_matplotlib(__file__, argv, f"{outputs[1]} and {outputs[2]} are written",
                                   png, lambda: draw_chart(groups, group_stats, comparisons, png))
    if failure:
        return _fail(failure)
    for w in found:
        print(f"compare_runs: warning: {w}", file=sys.stderr)
    print("\n".join(map(str, outputs)))
    for c in comparisons:
        per_block, overall, counts = c.summary()
        print(f"{c.group.label} against {c.baseline.label}: {_fixed(overall, 3) or '–'}× "
              "overall (" + ", ".join(f"{BLOCK_LABELS[b]} {_fixed(per_block[b], 3) or '–'}×"
                                      for b in CHART_BLOCKS) + "); "
              + ", ".join(f"{counts[v]} {v}" for v in VERDICTS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
