#!/usr/bin/env python3
"""Compare saved hashbench runs of two or more machines, kernel by kernel and block by block.

    tools/compare_runs.py a.txt b.txt                     # compare.png, compare.md, compare.csv
    tools/compare_runs.py results/*.txt -o docs/compare.png
    tools/compare_runs.py a.txt b.txt --label Zen3 --label M2 --timer M2

Every run moves 2^36 bytes per measurement, so a measurement's clocks (milliseconds)
give its throughput directly. The chart has two panels: GB/s (10^9 bytes per second) of
every run for each kernel at 16 KB, 128 KB, 2 MB and 64 MB, and each run's GB/s relative
to the first run's (x, on a log scale). The Markdown table and the CSV hold, for each
kernel and block, per run: the clocks, GB/s, bytes per counter tick at the run's Info2
MHz and the ratio to the first run.

Info2 is the time-stamp counter on x86-64, whose ticks are cycles, but the generic timer
on aarch64, whose ticks are not. A run whose counter is a timer (--timer LABEL_OR_FILE,
or a "- Counter: timer" line in its description RUN.md beside RUN.txt) is compared in
GB/s only: the table says so instead of printing a bytes-per-cycle figure.

Labels default to the runs' file names without .txt; --label, once per run, overrides
them. The outputs are named by -o: the PNG, and beside it the .md and the .csv.
"""

import argparse
import csv
import math
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing of the tool lands beside it
from hashbench_run import (  # noqa: E402  (the reader shared with plot_run.py)
    BLOCK_LABELS, CHART_BLOCKS, KERNELS, RunError, counter_of, draw_with_matplotlib,
    no_cycles, overwritten, read_run)

# One colour per run (up to ten; then they repeat).
RUN_COLOURS = ("#4c72b0", "#dd8452", "#55a868", "#c44e52", "#8172b3",
               "#937860", "#da8bc3", "#8c8c8c", "#ccb974", "#64b5cd")


class Compared:
    """One run in the comparison."""

    def __init__(self, path, label, run, timer):
        self.path, self.label, self.run, self.timer = path, label, run, timer

    def legend(self):
        if self.timer:
            return f"{self.label} (Info2 {self.run.mhz:,} MHz: a timer, not a core clock)"
        return f"{self.label} (Info2 {self.run.mhz:,} MHz)"


def cells():
    """The table's rows: kernel by kernel, each at its four blocks from small to large."""
    return [(k, b) for k in KERNELS for b in CHART_BLOCKS]


def ratio(m, first):
    """The GB/s of measurement `m` relative to `first`'s: first's clocks over m's."""
    if m.clocks <= 0 or first.clocks <= 0:
        return math.nan
    return first.clocks / m.clocks


def _fixed(x, digits):
    return f"{x:.{digits}f}" if math.isfinite(x) else ""


def table_rows(runs):
    """Per cell: kernel, block, then per run clocks, GB/s, bytes per cycle (empty for a
    timer run) and the ratio to the first run."""
    rows = []
    for kernel, block in cells():
        first = runs[0].run.results[(kernel, block)]
        row = [kernel, block]
        for r in runs:
            m = r.run.results[(kernel, block)]
            row += [str(m.clocks), _fixed(m.gb_per_s, 3),
                    "" if r.timer else _fixed(m.bytes_per_cycle(r.run.mhz), 4),
                    _fixed(ratio(m, first), 3)]
        rows.append(row)
    return rows


def _csv_name(label):
    return "".join(c if c.isalnum() else "_" for c in label)


def write_csv(runs, rows, path):
    with path.open("w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        header = ["kernel", "block"]
        for r in runs:
            name = _csv_name(r.label)
            header += [f"{name}_clocks", f"{name}_gb_per_s", f"{name}_bytes_per_cycle",
                       f"{name}_ratio"]
        out.writerow(header)
        out.writerows(rows)


def _md(text):
    return str(text).replace("|", "\\|")


def _letter(i):
    return chr(ord("A") + i) if i < 26 else f"R{i + 1}"


def write_markdown(runs, rows, path):
    """One GitHub table of `rows` (table_rows); the runs are named A, B, ... in its head and
    listed above it."""
    lines = ["Runs compared (× is GB/s relative to A):", ""]
    for i, r in enumerate(runs):
        counter = ("a timer, not a core clock: compared in GB/s, no bytes per cycle" if r.timer
                   else "cycle counter")
        lines.append(f"- {_letter(i)}: {_md(r.label)} (`{_md(r.path.name)}`), Info2 "
                     f"{r.run.mhz:,} MHz, {counter}")
    lines.append("")
    header = ["kernel", "block"]
    for i in range(len(runs)):
        header += [f"{_letter(i)} clocks", f"{_letter(i)} GB/s", f"{_letter(i)} B/cycle"]
        if i:
            header.append(f"{_letter(i)} ×")
    lines.append("| " + " | ".join(header) + " |")
    lines.append("|" + "|".join(["---", "---"] + ["--:"] * (len(header) - 2)) + "|")
    for row in rows:
        out = [f"`{row[0]}`", BLOCK_LABELS[row[1]]]
        for i, r in enumerate(runs):
            clocks, gbps, bpc, x = row[2 + 4 * i: 6 + 4 * i]
            out += [clocks, gbps or "–", "timer" if r.timer else (bpc or "–")]
            if i:
                out.append(x or "–")
        lines.append("| " + " | ".join(out) + " |")
    lines.append("")
    if any(r.timer for r in runs):
        lines += ["B/cycle \"timer\": that run's Info2 counts a timer (such as the aarch64 "
                  "generic timer), not the core clock, so no bytes-per-cycle figure is given "
                  "for it; compare it in GB/s.", ""]
    lines.append("GB/s is 10^9 bytes per second: each measurement moves 2^36 bytes in its "
                 "clocks (milliseconds). B/cycle is bytes per tick of the run's Info2 counter.")
    path.write_text("\n".join(lines) + "\n")


def _finite(x):
    return x if math.isfinite(x) and x > 0 else math.nan


def draw_chart(runs, path):
    import matplotlib

    matplotlib.use("Agg")
    from matplotlib.figure import Figure
    from matplotlib.ticker import FixedLocator, NullLocator

    groups = cells()
    n = len(runs)
    ratios = [[_finite(ratio(r.run.results[key], runs[0].run.results[key])) for key in groups]
              for r in runs]
    fig = Figure(figsize=(min(32, max(18, 6 + 0.12 * len(groups) * n)), 11), dpi=100,
                 constrained_layout=True)
    top, bottom = fig.subplots(2, 1, sharex=True)
    # Groups of bars, one per kernel and block, with a gap between kernels.
    x = [i + 0.6 * (i // len(CHART_BLOCKS)) for i in range(len(groups))]
    width = 0.8 / n
    for j, r in enumerate(runs):
        colour = RUN_COLOURS[j % len(RUN_COLOURS)]
        offsets = [xi + (j - (n - 1) / 2) * width for xi in x]
        heights = [_finite(r.run.results[key].gb_per_s) for key in groups]
        top.bar(offsets, heights, width, color=colour, label=r.legend())
        if j:  # the first run is 1× by definition: the black line
            bottom.bar(offsets, [v - 1 for v in ratios[j]], width, bottom=1, color=colour)
    top.set_title("Throughput of each kernel at each block size, run by run")
    top.set_ylabel("GB/s (10^9 bytes per second)")
    top.grid(axis="y", alpha=0.3)
    top.legend(loc="upper right", fontsize=9)

    bottom.set_yscale("log", base=2)
    bottom.axhline(1, color="black", linewidth=0.8)
    finite = [v for row in ratios for v in row if math.isfinite(v)]
    low, high = min(finite + [1]), max(finite + [1])
    floor, ceiling = min(0.5, low / 1.25), max(2, high * 1.25)
    bottom.set_ylim(floor, ceiling)
    marks = [2.0**e for e in range(-8, 9)] + [0.8, 1.25]
    ticks = sorted(t for t in marks if floor <= t <= ceiling)
    bottom.yaxis.set_major_locator(FixedLocator(ticks))
    bottom.yaxis.set_minor_locator(NullLocator())
    bottom.set_yticklabels([f"{t:g}×" for t in ticks])
    bottom.set_title(f"GB/s relative to {runs[0].label} (log scale; above 1 is faster)")
    bottom.set_ylabel(f"× {runs[0].label}")
    bottom.grid(axis="y", alpha=0.3)
    bottom.set_xticks(x)
    bottom.set_xticklabels([BLOCK_LABELS[b] for _, b in groups], rotation=90, fontsize=8)
    blocks = len(CHART_BLOCKS)
    for k, kernel in enumerate(KERNELS):
        middle = sum(x[k * blocks: (k + 1) * blocks]) / blocks
        bottom.annotate(kernel, (middle, 0), xycoords=("data", "axes fraction"),
                        xytext=(0, -48 - 12 * (k % 2)), textcoords="offset points",
                        ha="center", va="top",
                        fontsize=9, annotation_clip=False)
    fig.savefig(path, format="png")


def _fail(message):
    print(f"compare_runs: error: {' '.join(message.split())}", file=sys.stderr)
    return 1


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Compare two or more saved hashbench runs in one chart (PNG), one "
                    "Markdown table and one CSV.")
    parser.add_argument("runs", type=Path, nargs="+", metavar="RUN",
                        help="the saved output of a complete run, one file per machine")
    parser.add_argument("-o", "--output", type=Path, metavar="PATH", default=Path("compare.png"),
                        help="the PNG to write; the .md and .csv go beside it "
                             "(default: compare.png, compare.md, compare.csv)")
    parser.add_argument("--label", action="append", default=[], metavar="LABEL",
                        help="a run's label, once per run in order (default: the file names)")
    parser.add_argument("--timer", action="append", default=[], metavar="LABEL_OR_FILE",
                        help="the run (by label or file) whose Info2 counter is a timer, not a "
                             "cycle counter (the aarch64 generic timer): compared in GB/s only; "
                             "may be given more than once")
    args = parser.parse_args(argv)

    if len(args.runs) < 2:
        return _fail("give two or more runs to compare (tools/plot_run.py charts one)")
    if args.label and len(args.label) != len(args.runs):
        return _fail(f"{len(args.label)} --label for {len(args.runs)} runs: give one per run, in order")
    if len(set(args.label)) != len(args.label):
        return _fail("two runs have the same --label")

    seen = {}
    for path in args.runs:
        key = path.resolve()
        if key in seen:
            return _fail(f"{path}: the same file twice (also given as {seen[key]}); "
                         "to compare a run with itself, copy it")
        seen[key] = path
    labels = args.label or [p.stem for p in args.runs]
    if len(set(labels)) != len(labels):
        labels = [str(p) for p in args.runs]

    runs = []
    for path, label in zip(args.runs, labels):
        try:
            run = read_run(path)
        except RunError as e:
            return _fail(f"{path}: {e}")
        try:
            counter = counter_of(path)
        except RunError as e:  # it names the description
            return _fail(str(e))
        runs.append(Compared(path, label, run, counter == "timer"))
    for name in args.timer:
        matches = [r for r in runs if name in (r.label, str(r.path))
                   or Path(name).resolve() == r.path.resolve()]
        if not matches:
            return _fail(f"--timer {name}: no run has that label or file")
        for r in matches:
            r.timer = True
    for r in runs:
        reason = no_cycles(r.run, r.timer)
        if reason:
            return _fail(f"{r.path}: {reason}")

    png = args.output
    outputs = [png, png.with_suffix(".md"), png.with_suffix(".csv")]
    reason = overwritten(outputs, [r.path for r in runs])
    if reason:
        return _fail(reason)
    rows = table_rows(runs)
    try:
        png.parent.mkdir(parents=True, exist_ok=True)
        write_markdown(runs, rows, outputs[1])
        write_csv(runs, rows, outputs[2])
    except OSError as e:
        return _fail(f"cannot write beside {png}: {e.strerror}")

    failure = draw_with_matplotlib(__file__, argv, f"{outputs[1]} and {outputs[2]} are written",
                                   png, lambda: draw_chart(runs, png))
    if failure:
        return _fail(failure)
    print("\n".join(map(str, outputs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
