"""What tools/compare_runs.py writes: the warnings in words, the Markdown table, the CSV and
the chart.

It exists so that the figures (compare_stats.py) are worked out once and only put into
words, columns and bars here: every function takes the groups (compare_groups.py), their
CellStats per cell and their Comparisons with the baseline (groups[0]; comparisons[j - 1]
is groups[j]'s), and returns lines or rows, or draws. Nothing here reads a run.
"""

import math

from kernel_list import BLOCK_LABELS, CHART_BLOCKS
from cores_output import block_text
from tool_outputs import markdown_table
from compare_groups import cells
from compare_stats import (
    ALPHA, CONFIDENCE, INFO2_TOLERANCE, MIN_RUNS, RECOMMENDED_RUNS, UNSTABLE, VERDICTS,
    called_by_chance, clocks_ratio, off_median, summary)

# One colour per group (up to ten; then they repeat).
RUN_COLOURS = ("#4c72b0", "#dd8452", "#55a868", "#c44e52", "#8172b3",
               "#937860", "#da8bc3", "#8c8c8c", "#ccb974", "#64b5cd")
WITHIN_NOISE_COLOUR = "#b0b0b0"


def fixed(x, digits):
    return f"{x:.{digits}f}" if x is not None and math.isfinite(x) else ""


def percent(x, digits=0):
    return f"{x * 100:.{digits}f} %"


def p_text(p):
    return f"{p:.4g}" if p is not None and math.isfinite(p) else ""


def summary_of(comparison):
    """The comparison's summary (compare_stats.summary) over the table's cells."""
    return summary(comparison, [b for _, b in cells()])


def warnings_of(groups, group_stats):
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
                         f"spread by more than {percent(UNSTABLE)} of the median, at most "
                         f"{percent(worst[1].spread)} at {worst[0][0]} "
                         f"{BLOCK_LABELS[worst[0][1]]}): "
                         "a shared machine, other load or frequency scaling")
    for g in groups:
        median = g.mhz
        for i, off in off_median([m.run.mhz for m in g.members], INFO2_TOLERANCE):
            m = g.members[i]
            found.append(f"{m.path}: Info2 {m.run.mhz:,} MHz is {percent(off, 1)} from its "
                         f"group's median ({median:,.0f} MHz): it may come from another "
                         "machine")
    return found


# --- The CSV ---------------------------------------------------------------------------

def csv_name(label):
    return "".join(c if c.isalnum() else "_" for c in label)


def single_header(groups):
    header = ["kernel", "block"]
    for j, g in enumerate(groups):
        name = csv_name(g.label)
        header += [f"{name}_clocks", f"{name}_gb_per_s", f"{name}_bytes_per_cycle",
                   f"{name}_ratio"]
        if j:
            header.append(f"{name}_verdict")
    # Bytes per tick of each run's Info2 counter (the same figures as the columns named
    # bytes_per_cycle, which stay where scripts read them): new columns go last.
    return header + [f"{csv_name(g.label)}_bytes_per_tick" for g in groups]


def single_rows(groups, comparisons):
    """Runs compared one against one: per cell kernel, block, then per run its clocks,
    GB/s, bytes per counter tick (empty for a timer run), the ratio to the first run and, for
    every run but the first, the verdict."""
    rows = []
    for i, (kernel, block) in enumerate(cells()):
        first = groups[0].members[0].run.results[(kernel, block)]
        row = [kernel, block]
        for j, g in enumerate(groups):
            r = g.members[0].run
            m = r.results[(kernel, block)]
            row += [str(m.clocks), fixed(m.gb_per_s, 3),
                    "" if g.timer else fixed(m.bytes_per_cycle(r.mhz), 4),
                    fixed(clocks_ratio(m.clocks, first.clocks), 3)]
            if j:
                row.append(comparisons[j - 1].verdict[i])
        for g in groups:
            r = g.members[0].run
            row.append("" if g.timer else fixed(r.results[(kernel, block)].bytes_per_tick(r.mhz),
                                                4))
        rows.append(row)
    return rows


# Per group and cell, what its runs give; per compared group and cell, the comparison.
STATS_COLUMNS = ("n", "median_gb_per_s", "min_gb_per_s", "max_gb_per_s", "spread", "unstable")
COMPARISON_COLUMNS = ("ratio", "ratio_low", "ratio_high", "p", "max_ratio", "verdict")


def cells_header(groups, keys, extra=()):
    """The CSV header of a comparison cell by cell: the columns `keys` that name a cell,
    then per group its STATS_COLUMNS and `extra`, and for each group compared with the
    baseline its COMPARISON_COLUMNS; each prefixed with the group's label."""
    header = list(keys)
    for j, g in enumerate(groups):
        name = csv_name(g.label)
        header += [f"{name}_{c}" for c in STATS_COLUMNS + tuple(extra)]
        if j:
            header += [f"{name}_{c}" for c in COMPARISON_COLUMNS]
    return header


def cells_rows(keys, group_stats, comparisons, extra=None):
    """The CSV rows of cells_header(): per cell its `keys` (a list of texts each), then per
    group its figures and extra(j, i) (the cells of the header's `extra`)."""
    rows = []
    for i, key in enumerate(keys):
        row = list(key)
        for j, stats in enumerate(group_stats):
            s = stats[i]
            row += [str(s.n), fixed(s.median, 3), fixed(s.low, 3), fixed(s.high, 3),
                    fixed(s.spread, 4), "unstable" if s.unstable else ""]
            row += extra(j, i) if extra else []
            if j:
                c = comparisons[j - 1]
                row += [fixed(c.ratio[i], 3), fixed(c.low[i], 3), fixed(c.high[i], 3),
                        p_text(c.p[i]), fixed(c.best[i], 3), c.verdict[i]]
        rows.append(row)
    return rows


def group_header(groups):
    return (cells_header(groups, ["kernel", "block"], ["median_bytes_per_cycle"])
            + [f"{csv_name(g.label)}_median_bytes_per_tick" for g in groups])


def group_rows(groups, group_stats, comparisons):
    def per_tick(j, i):
        return ["" if groups[j].timer else fixed(group_stats[j][i].bytes_per_cycle, 4)]
    rows = cells_rows([list(key) for key in cells()], group_stats, comparisons, per_tick)
    for i, row in enumerate(rows):
        row += [cell for j in range(len(groups)) for cell in per_tick(j, i)]
    return rows


# --- The Markdown table ----------------------------------------------------------------

def letter(i):
    return chr(ord("A") + i) if i < 26 else f"R{i + 1}"


def md(text):
    return str(text).replace("|", "\\|")


def right_aligned(header):
    """The rule of a table whose first two columns (kernel, block) are text."""
    return ["---", "---"] + ["--:"] * (len(header) - 2)


def _group_lines(groups):
    lines = []
    for i, g in enumerate(groups):
        counter = ("a timer, not a core clock: compared in GB/s, no bytes per tick" if g.timer
                   else "time-stamp counter")
        runs = f"{g.n} runs, " if g.grouped or g.n > 1 else ""
        lines.append(f"- {letter(i)}: {md(g.label)} ({md(g.files())}), {runs}Info2 "
                     f"{g.mhz:,.0f} MHz, {counter}")
    return lines


def chance_text(cells_compared, noise):
    """What comparing a group with itself calls faster or slower by chance, at most."""
    fewer = f"; the noise threshold of {noise * 100:g} % makes it fewer" if noise > 0 else ""
    return (f"Compared with itself, a group is called `faster` or `slower` by chance in at "
            f"most about {called_by_chance(cells_compared):.3g} of the {cells_compared} cells "
            f"compared ({percent(1 - CONFIDENCE)} of them at {percent(CONFIDENCE)} "
            f"confidence{fewer}).")


def _verdict_lines(noise):
    threshold = f"{noise * 100:g} %"
    return [f"Verdicts: `faster` when the whole {percent(CONFIDENCE)} interval of the ratio of "
            f"medians lies above 1 + {threshold} (the noise threshold) and the Mann-Whitney U "
            f"test gives p < {ALPHA:g}; `slower` when it lies below 1 / (1 + {threshold}) and "
            f"p < {ALPHA:g}; `within noise` otherwise; `no verdict` when a group has fewer "
            f"than {MIN_RUNS} runs. " + chance_text(len(cells()), noise)]


def summary_table(groups, comparisons, blocks, summarise=summary_of):
    """The summary of each group against the baseline (groups[0]): the geometric mean of
    its ratios at each of `blocks` and overall, and the count of each verdict;
    summarise(comparison) gives them (compare_stats.summary's three)."""
    header = (["group", "vs"] + [f"{block_text(b)} ×" for b in blocks] + ["all ×"]
              + list(VERDICTS))
    rows = []
    for g, c in zip(groups[1:], comparisons):
        per_block, overall, counts = summarise(c)
        rows.append([md(g.label), md(groups[0].label)]
                    + [fixed(per_block[b], 3) or "–" for b in blocks]
                    + [fixed(overall, 3) or "–"] + [counts[v] for v in VERDICTS])
    return markdown_table(header, rows, right_aligned(header))


def warning_lines(found):
    """The warnings as the tables give them, and an empty line after them."""
    return [f"- **Warning:** {md(w)}" for w in found] + [""] if found else []


def _footer(groups):
    lines = []
    if any(g.timer for g in groups):
        lines += ["B/tick \"timer\": that group's Info2 counts a timer (such as the aarch64 "
                  "generic timer), not the core clock, so no bytes-per-tick figure is given "
                  "for it; compare it in GB/s.", ""]
    lines.append("GB/s is 10^9 bytes per second: each measurement moves 2^36 bytes in its "
                 "clocks (milliseconds). B/tick is bytes per tick of the run's Info2 counter (the "
                 "time-stamp counter on x86-64, the generic timer on aarch64), not per core "
                 "cycle.")
    return lines


def markdown_single(groups, rows, found):
    """The table of runs compared one against one, from single_rows()'s `rows`."""
    lines = ["Runs compared (× is GB/s relative to A):", ""] + _group_lines(groups) + [""]
    lines += warning_lines(found)
    header = ["kernel", "block"]
    for i in range(len(groups)):
        header += [f"{letter(i)} clocks", f"{letter(i)} GB/s", f"{letter(i)} B/tick"]
        if i:
            header += [f"{letter(i)} ×", f"{letter(i)} verdict"]
    body = []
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
        body.append(out)
    return lines + markdown_table(header, body, right_aligned(header)) + [""] + _footer(groups)


def spread_text(s):
    """A group's spread at a cell, as the tables give it: "12.3 %", marked unstable."""
    if not math.isfinite(s.spread):
        return "–"
    return percent(s.spread, 1) + (" unstable" if s.unstable else "")


def cells_table(keys, group_stats, comparisons, key_header, key_rule):
    """The Markdown table of a comparison cell by cell: per cell its `keys` (the texts of
    the columns `key_header`, whose rules are `key_rule`), then per group (lettered A, B,
    ...) its median, range and spread, and for each group compared with the baseline its
    ratio, interval, p, ratio of the fastest and verdict."""
    header = list(key_header)
    for i in range(len(group_stats)):
        x = letter(i)
        header += [f"{x} GB/s", f"{x} min–max", f"{x} spread"]
        if i:
            header += [f"{x} ×", f"{x} {percent(CONFIDENCE)} interval", f"{x} p", f"{x} best ×",
                       f"{x} verdict"]
    body = []
    for i, key in enumerate(keys):
        out = list(key)
        for j, stats in enumerate(group_stats):
            s = stats[i]
            out += [fixed(s.median, 3) or "–",
                    (f"{fixed(s.low, 3)}–{fixed(s.high, 3)}" if math.isfinite(s.spread)
                     else "–"),
                    spread_text(s)]
            if j:
                c = comparisons[j - 1]
                interval = (f"{fixed(c.low[i], 3)}–{fixed(c.high[i], 3)}"
                            if math.isfinite(c.low[i]) else "–")
                out += [fixed(c.ratio[i], 3) or "–", interval,
                        p_text(c.p[i]) or "–", fixed(c.best[i], 3) or "–", c.verdict[i]]
        body.append(out)
    rule = list(key_rule) + ["--:"] * (len(header) - len(key_rule))
    return markdown_table(header, body, rule)


def markdown_groups(groups, group_stats, comparisons, found, noise):
    lines = ["Groups compared (× is the ratio of median GB/s to A's; best × the ratio of the "
             "fastest runs):", ""] + _group_lines(groups) + [""]
    lines += _verdict_lines(noise) + [""]
    if comparisons:
        lines += summary_table(groups, comparisons, CHART_BLOCKS) + [""]
    lines += warning_lines(found)
    keys = [(f"`{kernel}`", BLOCK_LABELS[block]) for kernel, block in cells()]
    lines += cells_table(keys, group_stats, comparisons, ["kernel", "block"], ["---", "---"])
    lines += ["", "The spread is (max − min) / median of a group's runs; `unstable` marks a "
              f"spread above {percent(UNSTABLE)}. The interval is of the ratio of medians "
              "(scipy's "
              "bootstrap over both groups' runs); p is the Mann-Whitney U test's, two-sided.", ""]
    return lines + _footer(groups)


def summary_line(group, baseline, comparison, blocks=CHART_BLOCKS, summarise=summary_of):
    """The line on stdout that sums up `group` against `baseline`, at `blocks`."""
    per_block, overall, counts = summarise(comparison)
    return (f"{group.label} against {baseline.label}: {fixed(overall, 3) or '–'}× "
            "overall (" + ", ".join(f"{block_text(b)} {fixed(per_block[b], 3) or '–'}×"
                                    for b in blocks) + "); "
            + ", ".join(f"{counts[v]} {v}" for v in VERDICTS))


# --- The chart -------------------------------------------------------------------------

def _finite(x):
    return x if math.isfinite(x) and x > 0 else math.nan


def draw_chart(groups, group_stats, comparisons, outputs, path, keys=None):
    """The chart of the cells `keys`, each (kernel, its tick's text); by default the
    table's cells(). Saved to `path` through `outputs`, the tool's writer."""
    import matplotlib

    matplotlib.use("Agg")
    from matplotlib.figure import Figure
    from matplotlib.patches import Patch
    from matplotlib.ticker import FixedLocator, NullLocator

    keys = keys or [(k, BLOCK_LABELS[b]) for k, b in cells()]
    n = len(groups)
    fig = Figure(figsize=(min(32, max(18, 6 + 0.12 * len(keys) * n)), 11), dpi=100,
                 constrained_layout=True)
    top, bottom = fig.subplots(2, 1, sharex=True)
    # Groups of bars, one per kernel and block, with a gap between kernels.
    kernels = [k for i, (k, _) in enumerate(keys) if not i or keys[i - 1][0] != k]
    x = [i + 0.6 * (kernels.index(k)) for i, (k, _) in enumerate(keys)]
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
    bottom.set_title(f"Median GB/s relative to {groups[0].label}, with its {percent(CONFIDENCE)} "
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
    bottom.set_xticklabels([tick for _, tick in keys], rotation=90, fontsize=8)
    for k, kernel in enumerate(kernels):
        at = [xi for xi, (name, _) in zip(x, keys) if name == kernel]
        middle = sum(at) / len(at)
        bottom.annotate(kernel, (middle, 0), xycoords=("data", "axes fraction"),
                        xytext=(0, -48 - 12 * (k % 2)), textcoords="offset points",
                        ha="center", va="top", fontsize=9, annotation_clip=False)
    outputs.png(path, fig)
