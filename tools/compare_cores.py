"""The comparison of hashbench_cores CSVs by tools/compare_runs.py: its groups, figures,
warnings, table and CSV; the chart is compare_report.py's.

Two ways, told apart by what is given:

- one CSV whose plug-ins share a NAME across labels (a:myhash, b:myhash), run with their
  cells interleaved: every label against the baseline label, kernel by kernel, from the
  pairs (repeat i of one label with repeat i of the other; compare_stats.paired);
- two or more CSVs (two machines, or two builds of the whole program): each kernel of a
  CSV against the same kernel of the baseline's, unpaired (the Mann-Whitney test and the
  bootstrap of the ratio of medians, as for whole runs), over each CSV's repeats
  (gb_per_s_runs), or over the runs of a group of CSVs named NAME-1.csv, NAME-2.csv, ...

A cell is a kernel at a block size on a number of threads. Rows are in the order of the
kernels as first met, each at its blocks from the smallest (by block_bytes where the CSV
gives it) and its thread counts ascending. Cells that hashbench_cores marked disturbed
(its `disturbed` column) are named in a warning, with how many of each side's were.
"""

from compare_caches import Cache, cache_warnings, described_caches
from compare_groups import Failed, read_cores_csv
from cores_output import FIXED_BLOCKS, LEVEL_BLOCKS, block_text
import compare_report as report
from compare_report import chance_text, letter, md, percent
from compare_stats import (
    ALPHA, CONFIDENCE, MIN_PAIRS, MIN_RUNS, RECOMMENDED_PAIRS, RECOMMENDED_RUNS, UNSTABLE,
    CellStats, compare, compare_pairs, summary)

WHAT = {"pairs": "pairs of one run", "repeats": "repeats of one run", "runs": "runs"}


class CoresGroup:
    """One side of the comparison: a label of a CSV of pairs, one CSV's repeats or the runs
    of a group of CSVs. Per cell: its GB/s values and its row's caches."""

    timer = False

    def __init__(self, name, paths, grouped, kind):
        self.name = self.label = name
        self.paths, self.grouped, self.kind = paths, grouped, kind
        self.values, self.caches, self.sizes = {}, {}, {}
        # Per cell, how many of its rows hashbench_cores marked disturbed (the machine was
        # not the cell's while it ran); no entry where the CSV has no such column.
        self.disturbed = {}
        self.described = described_caches(paths, name if grouped else None)

    @property
    def n(self):
        return max((len(v) for v in self.values.values()), default=0)

    def files(self):
        names = [p.name for p in self.paths]
        return f"`{names[0]}`" if len(names) == 1 else f"`{names[0]}` … `{names[-1]}`"

    def legend(self):
        return f"{self.label} (n = {self.n} {WHAT[self.kind]})"

    def add(self, key, values, row):
        self.values[key] = values
        if row.disturbed is not None:
            self.disturbed[key] = self.disturbed.get(key, 0) + int(row.disturbed)
        self.sizes[key] = (row.block_bytes, row.cores)
        own = {}
        for level, size in (("L2", row.l2_bytes), ("L3", row.l3_bytes)):
            if size:
                # The CSV gives the instance of the first thread's CPU, not how many
                # there are: the cell's threads are taken to share it.
                own[level] = Cache(size, None, f"{self.paths[0].name}'s {level.lower()}_bytes")
        self.caches[key] = own


# The disturbed cells a warning names; the rest it counts.
NAMED_DISTURBED = 5


def disturbed_warnings(groups, cells):
    """Where a side has cells hashbench_cores marked disturbed: for each side whose CSVs
    say, how many of `cells` were, naming the first of them. Nothing where none was."""
    marked = {g.label: [c for c in cells if g.disturbed.get(c)] for g in groups}
    if not any(marked.values()):
        return []
    found = []
    for g in groups:
        if not g.disturbed:
            continue
        cells_of = marked[g.label]
        named = ", ".join(f"{k} {block_text(b)} on {t}"
                          for k, b, t in cells_of[:NAMED_DISTURBED])
        more = len(cells_of) - NAMED_DISTURBED
        found.append(
            f"{g.label}: {len(cells_of)} of {len(cells)} cells disturbed" +
            (" (a thread waited for its CPU, lost it to the hypervisor, moved, or the clock "
             f"changed, and its retries did not clear it): {named}" +
             (f" and {more} more" if more > 0 else "") + "; their figures are not the "
             "machine's" if cells_of else ""))
    return found


def _order(rows):
    """The sort key of a cell (kernel, block, threads) from the rows that hold it."""
    kernels, blocks = {}, {}
    for row in rows:
        kernels.setdefault(row.name, len(kernels))
        kernels.setdefault(row.kernel, len(kernels))
        if row.block_bytes:
            blocks.setdefault(row.block, row.block_bytes)
    fixed_order = list(FIXED_BLOCKS) + list(LEVEL_BLOCKS)

    def key(cell):
        kernel, block, threads = cell
        return (kernels[kernel], blocks.get(block, 0), fixed_order.index(block), threads)
    return key


def paired_groups(path, rows):
    """The labels of the one CSV `path` whose rows are `rows`, each a CoresGroup of its
    pairs: {label: group} in the order first met, and the cells every label has."""
    labels = {}
    for row in rows:
        if row.label:
            labels.setdefault(row.label, CoresGroup(row.label, [path], False, "pairs"))
    names = {}
    for row in rows:
        if row.label:
            names.setdefault(row.name, set()).add(row.label)
    paired = {name for name, has in names.items() if len(has) >= 2}
    if not paired:
        raise Failed(f"{path}: no kernel is in it under two labels (a:NAME and b:NAME): "
                     "nothing to pair; give two CSVs to compare them unpaired")
    for row in rows:
        if row.label and row.name in paired:
            if row.runs is None:
                raise Failed(f"{path}: no gb_per_s_runs column (every repeat's GB/s): the "
                             "pairs cannot be formed; run hashbench_cores again with --repeat")
            labels[row.label].add((row.name, row.block, row.threads), row.runs, row)
    groups = list(labels.values())
    common = set.intersection(*(set(g.values) for g in groups))
    return groups, sorted(common, key=_order(rows))


def unpaired_groups(formed):
    """The groups of CSVs `formed` ([(name, [path], grouped)]): a CoresGroup each, of one
    CSV's repeats or of the runs of a group; and the cells every group has."""
    groups, all_rows = [], []
    for name, paths, grouped in formed:
        group = CoresGroup(name, paths, grouped, "runs" if grouped else "repeats")
        for path in paths:
            rows = read_cores_csv(path)
            all_rows += rows
            for row in rows:
                key = (row.kernel, row.block, row.threads)
                if grouped:
                    group.values.setdefault(key, [])
                    group.add(key, group.values[key] + [row.gb_per_s], row)
                elif row.runs is None:
                    raise Failed(f"{path}: no gb_per_s_runs column (every repeat's GB/s): one "
                                 "CSV's repeats cannot be compared; give NAME-1.csv, "
                                 "NAME-2.csv, ... to compare runs")
                else:
                    group.add(key, row.runs, row)
        if grouped:
            counts = {len(v) for v in group.values.values()}
            if counts != {len(paths)}:
                raise Failed(f"{paths[0]}: the CSVs of {name} do not hold the same cells")
        groups.append(group)
    common = set.intersection(*(set(g.values) for g in groups))
    if not common:
        raise Failed(f"{formed[0][1][0]}: no cell (kernel, block, threads) is in every group")
    return groups, sorted(common, key=_order(all_rows))


class CoresCompared:
    """What compare_runs.py writes for hashbench_cores CSVs, with the attributes of its
    Compared: groups, stats, comparisons, found, header, rows, table, keys."""

    def __init__(self, groups, cells, noise, paired, interval_and_test):
        self.groups, self.cells, self.noise, self.paired = groups, cells, noise, paired
        self.stats = [[CellStats(g.values[c]) for c in cells] for g in groups]
        base = groups[0]
        if paired:
            self.comparisons = [compare_pairs([base.values[c] for c in cells],
                                              [g.values[c] for c in cells], noise)
                                for g in groups[1:]]
        else:
            self.comparisons = [compare(stats, self.stats[0], noise, interval_and_test)
                                for stats in self.stats[1:]]
        self.found = self.warnings()
        self.header, self.rows = self.csv()
        self.table = self.markdown()
        self.keys = [(k, f"{block_text(b)} ×{t}") for k, b, t in cells]

    def warnings(self):
        found = []
        least, enough = (MIN_PAIRS, RECOMMENDED_PAIRS) if self.paired else (MIN_RUNS,
                                                                            RECOMMENDED_RUNS)
        for g in self.groups[1:] if self.paired else self.groups:
            n = min(len(g.values[c]) for c in self.cells)
            what = WHAT[g.kind]
            if n < least:
                found.append(f"{g.label}: {n} {what}: no verdict below {least}; "
                             f"{enough} or more recommended" +
                             (" (hashbench_cores --repeat 10)" if g.kind != "runs" else ""))
            elif n < enough:
                found.append(f"{g.label}: verdicts unreliable: {n} {what}; {enough} or more "
                             "recommended" + (" (the bootstrap interval is optimistic below "
                                              f"{enough} pairs)" if self.paired else ""))
        for g, stats in zip(self.groups, self.stats):
            unstable = [(c, s) for c, s in zip(self.cells, stats) if s.unstable]
            if unstable:
                (k, b, t), worst = max(unstable, key=lambda cs: cs[1].spread)
                found.append(f"{g.label}: {len(unstable)} of {len(stats)} cells unstable (their "
                             f"{'runs' if g.kind == 'runs' else 'repeats'} spread by more than "
                             f"{percent(UNSTABLE)} of the median, at most "
                             f"{percent(worst.spread)} at {k} {block_text(b)} on {t} "
                             "threads): a shared machine, other load or frequency scaling")
        found += disturbed_warnings(self.groups, self.cells)
        # Labels of one run share one machine: its caches are said once.
        for g in self.groups[:1] if self.paired else self.groups:
            cells = [(b, g.sizes[(k, b, t)][0], t, g.sizes[(k, b, t)][1], g.caches[(k, b, t)])
                     for k, b, t in self.cells]
            found += cache_warnings("this run" if self.paired else g.label, cells,
                                    g.described, with_threads=True)
        return found

    def csv(self):
        header = report.cells_header(self.groups, ["kernel", "block", "threads"])
        keys = [[kernel, block, str(threads)] for kernel, block, threads in self.cells]
        return header, report.cells_rows(keys, self.stats, self.comparisons)

    def summary_of(self, comparison):
        return summary(comparison, [b for _, b, _ in self.cells])

    def blocks(self):
        return list(dict.fromkeys(b for _, b, _ in self.cells))

    def verdict_lines(self):
        threshold = f"{self.noise * 100:g} %"
        if self.paired:
            how = (f"the Wilcoxon signed-rank test of the pairs' log ratios gives p < {ALPHA:g} "
                   f"(exact where no ratio is 1 and no two tie, the normal approximation from "
                   f"10 such pairs, no test otherwise)")
            least = f"fewer than {MIN_PAIRS} pairs"
            figure = ("the ratio is exp(median(log r)) of the per-repeat ratios r, paired in "
                      "run order")
        else:
            how = f"the Mann-Whitney U test gives p < {ALPHA:g}"
            least = f"a group has fewer than {MIN_RUNS} repeats or runs"
            figure = "the ratio is of the medians"
        return [f"Verdicts ({figure}): `faster` when the whole {percent(CONFIDENCE)} interval "
                f"of the ratio lies above 1 + {threshold} (the noise threshold) and {how}; "
                f"`slower` when it lies below 1 / (1 + {threshold}) and the same p holds; "
                f"`within noise` otherwise; `no verdict` when {least}. "
                + chance_text(len(self.cells), self.noise)]

    def markdown(self):
        groups = self.groups
        lines = [("Labels of one run compared, repeat by repeat" if self.paired else
                  "hashbench_cores runs compared") + " (× is GB/s relative to A's):", ""]
        for i, g in enumerate(groups):
            lines.append(f"- {letter(i)}: {md(g.label)} ({md(g.files())}), {g.n} "
                         f"{WHAT[g.kind]}")
        lines += [""] + self.verdict_lines() + [""]
        lines += report.summary_table(groups, self.comparisons, self.blocks(),
                                      self.summary_of) + [""]
        lines += report.warning_lines(self.found)
        keys = [(f"`{kernel}`", block_text(block), str(threads))
                for kernel, block, threads in self.cells]
        lines += report.cells_table(keys, self.stats, self.comparisons,
                                    ["kernel", "block", "threads"], ["---", "---", "--:"])
        lines += ["", "GB/s is 10^9 bytes per second, all threads of the cell together; the "
                  "spread is (max − min) / median, `unstable` above "
                  f"{percent(UNSTABLE)}; best × is the ratio of the fastest repeats or runs."]
        return lines

    def summary_lines(self):
        return [report.summary_line(g, self.groups[0], c, self.blocks(), self.summary_of)
                for g, c in zip(self.groups[1:], self.comparisons)]
