"""What tools/compare_runs.py writes: the warnings in words, the Markdown table, the CSV and
the chart.

It exists so that the figures (compare_stats.py) are worked out once and only put into
words, columns and bars here: every function takes the groups (compare_groups.py), their
CellStats per cell and their Comparisons with the baseline (groups[0]; comparisons[j - 1]
is groups[j]'s), and returns lines or rows, or draws. Nothing here reads a run.
"""

import math

from kernel_list import BLOCK_LABELS, CHART_BLOCKS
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


def _percent(x, digits=0):
    return f"{x * 100:.{digits}f} %"


def _p_text(p):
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
                         f"spread by more than {_percent(UNSTABLE)} of the median, at most "
                         f"{_percent(worst[1].spread)} at {worst[0][0]} "
                         f"{BLOCK_LABELS[worst[0][1]]}): "
                         "a shared machine, other load or frequency scaling")
    for g in groups:
        median = g.mhz
        for i, off in off_median([m.run.mhz for m in g.members], INFO2_TOLERANCE):
            m = g.members[i]
            found.append(f"{m.path}: Info2 {m.run.mhz:,} MHz is {_percent(off, 1)} from its "
                         f"group's median ({median:,.0f} MHz): it may come from another "
                         "machine")
    return found


# --- The CSV ---------------------------------------------------------------------------

def _csv_name(label):
    return "".join(c if c.isalnum() else "_" for c in label)


def single_header(groups):
    header = ["kernel", "block"]
    for j, g in enumerate(groups):
        name = _csv_name(g.label)
        header += [f"{name}_clocks", f"{name}_gb_per_s", f"{name}_bytes_per_cycle",
                   f"{name}_ratio"]
        if j:
            header.append(f"{name}_verdict")
    # Bytes per tick of each run's Info2 counter (the same figures as the columns named
    # bytes_per_cycle, which stay where scripts read them): new columns go last.
    return header + [f"{_csv_name(g.label)}_bytes_per_tick" for g in groups]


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
    return header + [f"{_csv_name(g.label)}_median_bytes_per_tick" for g in groups]


def group_rows(groups, group_stats, comparisons):
    rows = []
    for i, (kernel, block) in enumerate(cells()):
        row = [kernel, block]
        for j, (g, stats) in enumerate(zip(groups, group_stats)):
            s = stats[i]
            row += [str(s.n), fixed(s.median, 3), fixed(s.low, 3), fixed(s.high, 3),
                    fixed(s.spread, 4), "unstable" if s.unstable else "",
                    "" if g.timer else fixed(s.bytes_per_cycle, 4)]
            if j:
                c = comparisons[j - 1]
                row += [fixed(c.ratio[i], 3), fixed(c.low[i], 3), fixed(c.high[i], 3),
                        _p_text(c.p[i]), fixed(c.best[i], 3), c.verdict[i]]
        row += ["" if g.timer else fixed(stats[i].bytes_per_cycle, 4)
                for g, stats in zip(groups, group_stats)]
        rows.append(row)
    return rows


# --- The Markdown table ----------------------------------------------------------------

def _letter(i):
    return chr(ord("A") + i) if i < 26 else f"R{i + 1}"


def _md(text):
    return str(text).replace("|", "\\|")


def _right_aligned(header):
    """The rule of a table whose first two columns (kernel, block) are text."""
    return ["---", "---"] + ["--:"] * (len(header) - 2)


def _group_lines(groups):
    lines = []
    for i, g in enumerate(groups):
        counter = ("a timer, not a core clock: compared in GB/s, no bytes per tick" if g.timer
                   else "time-stamp counter")
        runs = f"{g.n} runs, " if g.grouped or g.n > 1 else ""
        lines.append(f"- {_letter(i)}: {_md(g.label)} ({_md(g.files())}), {runs}Info2 "
                     f"{g.mhz:,.0f} MHz, {counter}")
    return lines


def chance_text(cells_compared, noise):
    """What comparing a group with itself calls faster or slower by chance, at most."""
    fewer = f"; the noise threshold of {noise * 100:g} % makes it fewer" if noise > 0 else ""
    return (f"Compared with itself, a group is called `faster` or `slower` by chance in at "
            f"most about {called_by_chance(cells_compared):.3g} of the {cells_compared} cells "
            f"compared ({_percent(1 - CONFIDENCE)} of them at {_percent(CONFIDENCE)} "
            f"confidence{fewer}).")


def _verdict_lines(noise):
    threshold = f"{noise * 100:g} %"
    return [f"Verdicts: `faster` when the whole {_percent(CONFIDENCE)} interval of the ratio of "
            f"medians lies above 1 + {threshold} (the noise threshold) and the Mann-Whitney U "
            f"test gives p < {ALPHA:g}; `slower` when it lies below 1 / (1 + {threshold}) and "
            f"p < {ALPHA:g}; `within noise` otherwise; `no verdict` when a group has fewer "
            f"than {MIN_RUNS} runs. " + chance_text(len(cells()), noise)]


def _summary_lines(groups, comparisons):
    header = (["group", "vs"] + [f"{BLOCK_LABELS[b]} ×" for b in CHART_BLOCKS] + ["all ×"]
              + list(VERDICTS))
    rows = []
    for g, c in zip(groups[1:], comparisons):
        per_block, overall, counts = summary_of(c)
        rows.append([_md(g.label), _md(groups[0].label)]
                    + [fixed(per_block[b], 3) or "–" for b in CHART_BLOCKS]
                    + [fixed(overall, 3) or "–"] + [counts[v] for v in VERDICTS])
    return markdown_table(header, rows, _right_aligned(header))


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
    if found:
        lines += [f"- **Warning:** {_md(w)}" for w in found] + [""]
    header = ["kernel", "block"]
    for i in range(len(groups)):
        header += [f"{_letter(i)} clocks", f"{_letter(i)} GB/s", f"{_letter(i)} B/tick"]
        if i:
            header += [f"{_letter(i)} ×", f"{_letter(i)} verdict"]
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
    return lines + markdown_table(header, body, _right_aligned(header)) + [""] + _footer(groups)


def _spread_text(s):
    if not math.isfinite(s.spread):
        return "–"
    return _percent(s.spread, 1) + (" unstable" if s.unstable else "")


def markdown_groups(groups, group_stats, comparisons, found, noise):
    lines = ["Groups compared (× is the ratio of median GB/s to A's; best × the ratio of the "
             "fastest runs):", ""] + _group_lines(groups) + [""]
    lines += _verdict_lines(noise) + [""]
    if comparisons:
        lines += _summary_lines(groups, comparisons) + [""]
    if found:
        lines += [f"- **Warning:** {_md(w)}" for w in found] + [""]
    header = ["kernel", "block"]
    for i in range(len(groups)):
        x = _letter(i)
        header += [f"{x} GB/s", f"{x} min–max", f"{x} spread"]
        if i:
            header += [f"{x} ×", f"{x} {_percent(CONFIDENCE)} interval", f"{x} p", f"{x} best ×",
                       f"{x} verdict"]
    body = []
    for i, (kernel, block) in enumerate(cells()):
        out = [f"`{kernel}`", BLOCK_LABELS[block]]
        for j, stats in enumerate(group_stats):
            s = stats[i]
            out += [fixed(s.median, 3) or "–",
                    (f"{fixed(s.low, 3)}–{fixed(s.high, 3)}" if math.isfinite(s.spread)
                     else "–"),
                    _spread_text(s)]
            if j:
                c = comparisons[j - 1]
                interval = (f"{fixed(c.low[i], 3)}–{fixed(c.high[i], 3)}"
                            if math.isfinite(c.low[i]) else "–")
                out += [fixed(c.ratio[i], 3) or "–", interval,
                        _p_text(c.p[i]) or "–", fixed(c.best[i], 3) or "–", c.verdict[i]]
        body.append(out)
    lines += markdown_table(header, body, _right_aligned(header))
    lines += ["", "The spread is (max − min) / median of a group's runs; `unstable` marks a "
              f"spread above {_percent(UNSTABLE)}. The interval is of the ratio of medians "
              "(scipy's "
              "bootstrap over both groups' runs); p is the Mann-Whitney U test's, two-sided.", ""]
    return lines + _footer(groups)


def summary_line(group, baseline, comparison):
    """The line on stdout that sums up `group` against `baseline`."""
    per_block, overall, counts = summary_of(comparison)
    return (f"{group.label} against {baseline.label}: {fixed(overall, 3) or '–'}× "
            "overall (" + ", ".join(f"{BLOCK_LABELS[b]} {fixed(per_block[b], 3) or '–'}×"
                                    for b in CHART_BLOCKS) + "); "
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
    bottom.set_xticklabels([tick for _, tick in keys], rotation=90, fontsize=8)
    for k, kernel in enumerate(kernels):
        at = [xi for xi, (name, _) in zip(x, keys) if name == kernel]
        middle = sum(at) / len(at)
        bottom.annotate(kernel, (middle, 0), xycoords=("data", "axes fraction"),
                        xytext=(0, -48 - 12 * (k % 2)), textcoords="offset points",
                        ha="center", va="top", fontsize=9, annotation_clip=False)
    outputs.png(path, fig)
