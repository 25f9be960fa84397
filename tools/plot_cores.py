#!/usr/bin/env python3
"""Chart hashbench_cores runs: aggregate GB/s against the number of cores.

    hashbench_cores --format csv -o epyc.csv
    tools/plot_cores.py epyc.csv                     # writes epyc.png and epyc.md
    tools/plot_cores.py a.csv b.csv -o out/ab.png    # two machines side by side
    tools/plot_cores.py a.csv b.csv --label Zen5 --label M2

The chart has one panel per block size (16 KB, 128 KB, 2 MB, 64 MB, top to bottom) and
one column per run, so that machines stand side by side under their labels. A panel
plots each kernel's aggregate GB/s (10^9 bytes a second: threads x bytes per thread
over the cell's time) against the threads of the cell, on a logarithmic scale, with the
read ceiling of the same threads as a dashed black line and one core's figure times n
as a dotted grey one for the chain-bound FNV1A_Talvane, so that where a kernel stops
scaling shows as the bend of its line.

The Markdown table beside the chart (RUN.md, or OUT.md beside -o OUT.png) gives, per
run and block, each kernel's GB/s at each core count with its efficiency against one
core times n and its share of the read ceiling. A cell hashbench_cores marked disturbed
(the machine was not the cell's while it ran, even after its retries) is drawn as a
hollow circle on its line and carries a "!" after its GB/s in the table.

The runs are read with the standard library alone; matplotlib (Debian:
python3-matplotlib) is loaded for the chart. If the python3 that runs the tool lacks it
and /usr/bin/python3 has it, the tool runs itself again under that one. A file that is
not such a CSV gets one line naming it and the line where it stops being one, exit 1,
and nothing is written.
"""

import argparse
import colorsys
import sys
from dataclasses import dataclass, field
from pathlib import Path

sys.dont_write_bytecode = True  # nothing of the tool lands beside it
from kernel_list import CHART_BLOCKS, KERNELS  # noqa: E402
import cores_output  # noqa: E402  (the one reader of hashbench_cores output)
from cores_output import CoresError, LEVEL_BLOCKS, block_text  # noqa: E402,F401
from system_python import draw_with_matplotlib, prefer_matplotlib  # noqa: E402
from tool_outputs import (  # noqa: E402  (the conventions shared by the chart tools)
    EXIT_REFUSED, Outputs, chart_output, fail, markdown_table, run_tool)

SCALING_KERNEL = "FNV1A_Talvane"


@dataclass
class Cell:
    kernel: str
    block: str
    cores: int
    threads: int
    gb_per_s: float
    ceiling: float
    clock_one: float
    clock_all: float
    disturbed: bool = False  # marked by hashbench_cores: drawn hollow, "!" in the table


@dataclass
class CoresRun:
    label: str
    cells: dict = field(default_factory=dict)  # (kernel, block, threads) -> Cell
    block_bytes: dict = field(default_factory=dict)  # block -> its bytes, where given
    plugins: list = field(default_factory=list)  # the plug-ins' kernels, as first met

    def blocks(self):
        order = list(CHART_BLOCKS) + list(LEVEL_BLOCKS)
        found = [b for b in order if any(k[1] == b for k in self.cells)]
        return sorted(found, key=lambda b: (self.block_bytes.get(b, 0), order.index(b)))

    def all_kernels(self):
        return list(KERNELS) + self.plugins

    def kernels(self, block):
        return [k for k in self.all_kernels() if any(c[:2] == (k, block) for c in self.cells)]

    def threads(self, block):
        return sorted({c[2] for c in self.cells if c[1] == block})


def run_of(rows, label: str) -> CoresRun:
    """The cells of one run's `rows` (cores_output.py's), under `label`."""
    run = CoresRun(label)
    for r in rows:
        if r.fields.get("block_bytes"):
            run.block_bytes[r.block] = r.block_bytes
        if r.kernel not in KERNELS and r.kernel not in run.plugins:
            run.plugins.append(r.kernel)
        run.cells[(r.kernel, r.block, r.threads)] = Cell(
            r.kernel, r.block, r.cores, r.threads, r.gb_per_s, r.ceiling, r.clock_one,
            r.clock_all, bool(r.disturbed))
    return run


def parse_cores(text: str, label: str) -> CoresRun:
    """The cells of one hashbench_cores CSV or JSON Lines run: every row complete, every
    (kernel, block, cores) cell of the sweep there. Raises CoresError naming the line."""
    return run_of(cores_output.parse_cores(text), label)


def read_cores(path: Path, label: str) -> CoresRun:
    """The run saved in `path`; raises CoresError naming the file and the line."""
    return run_of(cores_output.read_cores(path), label)


def markdown(runs) -> str:
    """Per run and block: the kernels down, the thread counts across, each cell its GB/s,
    its efficiency against one core times n and its share of the read ceiling."""
    out = []
    for run in runs:
        for block in run.blocks():
            threads = run.threads(block)
            out.append(f"### {run.label}, {block_text(block)} block\n")
            out.append("GB/s (efficiency against 1 core × n; share of the read ceiling)\n")
            rows = []
            for kernel in run.kernels(block):
                one = run.cells.get((kernel, block, 1))
                row = []
                for n in threads:
                    c = run.cells.get((kernel, block, n))
                    if c is None:
                        row.append("")
                        continue
                    eff = (f"{100 * c.gb_per_s / (one.gb_per_s * n):.0f} %"
                           if one and one.gb_per_s else "–")
                    share = f"{100 * c.gb_per_s / c.ceiling:.0f} %" if c.ceiling else "–"
                    mark = "!" if c.disturbed else ""
                    row.append(f"{c.gb_per_s:.1f}{mark} ({eff}; {share})")
                rows.append([kernel] + row)
            any_kernel = run.kernels(block)[0]
            ceilings = [run.cells[(any_kernel, block, n)] for n in threads]
            rows.append(["*read ceiling*"] + [f"{c.ceiling:.1f}" for c in ceilings])
            rows.append(["*core clock GHz, 1 / all*"]
                        + [f"{c.clock_one:.2f} / {c.clock_all:.2f}" for c in ceilings])
            header = ["kernel"] + [f"{n} core" + ("s" if n > 1 else "") for n in threads]
            out += markdown_table(header, rows, ["---"] + ["---:"] * len(threads))
            out.append("")
    return "\n".join(out)


# The kernel table's first kernels in these colours, in its order; any after them in
# colours of their own from kernel_colour().
KERNEL_COLOURS = ["#1f77b4", "#aec7e8", "#ff7f0e", "#2ca02c", "#98df8a", "#d62728",
                  "#ff9896", "#9467bd", "#c5b0d5", "#8c564b"]
# Plug-in kernels after the table's, dash-dotted, in these colours in turn.
PLUGIN_COLOURS = ["#e377c2", "#17becf", "#bcbd22", "#7f7f7f"]


def kernel_colour(i: int) -> str:
    """The colour of the kernel table's kernel `i`: KERNEL_COLOURS while they last, then
    dark hues a golden angle apart, each far from those just before it and from the
    plug-ins' colours."""
    if i < len(KERNEL_COLOURS):
        return KERNEL_COLOURS[i]
    hue = (0.1 + 0.618034 * (i - len(KERNEL_COLOURS))) % 1.0
    return "#" + "".join(f"{round(255 * c):02x}" for c in colorsys.hsv_to_rgb(hue, 0.85, 0.5))


def _styles(runs):
    """(kernel, colour, line style) of every kernel of the runs: the table's, then the
    plug-in kernels in the order they come."""
    styles = [(k, kernel_colour(i), "-") for i, k in enumerate(KERNELS)]
    plugins = []
    for run in runs:
        plugins += [k for k in run.plugins if k not in plugins]
    styles += [(k, PLUGIN_COLOURS[i % len(PLUGIN_COLOURS)], "-.")
               for i, k in enumerate(plugins)]
    return styles


def draw_chart(runs, outputs, path: Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    from matplotlib.figure import Figure
    from matplotlib.lines import Line2D

    blocks = list(dict.fromkeys(b for r in runs for b in r.blocks()))
    fig = Figure(figsize=(7 * len(runs), 4.2 * len(blocks) + 1.6), dpi=100,
                 constrained_layout=True)
    axes = fig.subplots(len(blocks), len(runs), squeeze=False)
    for col, run in enumerate(runs):
        for row, block in enumerate(blocks):
            ax = axes[row][col]
            threads = run.threads(block)
            if not threads:
                ax.set_visible(False)
                continue
            for kernel, colour, style in _styles(runs):
                points = [(n, run.cells[(kernel, block, n)].gb_per_s) for n in threads
                          if (kernel, block, n) in run.cells]
                if points:
                    ax.plot(*zip(*points), marker="o", markersize=3, linewidth=1.4,
                            color=colour, linestyle=style, label=kernel)
                # A disturbed cell (the machine was not the cell's): its point hollow.
                hollow = [p for p in points if run.cells[(kernel, block, p[0])].disturbed]
                if hollow:
                    ax.plot(*zip(*hollow), marker="o", markersize=6, linestyle="none",
                            markerfacecolor="white", markeredgecolor=colour, zorder=3)
            any_kernel = run.kernels(block)[0]
            ax.plot(threads, [run.cells[(any_kernel, block, n)].ceiling for n in threads],
                    color="black", linestyle="--", linewidth=1.4, label="read ceiling")
            one = run.cells.get((SCALING_KERNEL, block, 1))
            if one:
                ax.plot(threads, [one.gb_per_s * n for n in threads], color="grey",
                        linestyle=":", linewidth=1.2, label=f"{SCALING_KERNEL}, 1 core × n")
            ax.set_yscale("log")
            ax.set_xticks(threads)
            ax.grid(alpha=0.3, which="both")
            ax.set_title(f"{run.label}: {block_text(block)} block")
            if col == 0:
                ax.set_ylabel("GB/s, all threads (10^9 B/s)")
            if row == len(blocks) - 1:
                ax.set_xlabel("cores (threads at once)")
    handles = [Line2D([], [], color=colour, linestyle=style, marker="o", markersize=3,
                      label=k) for k, colour, style in _styles(runs)]
    if any(c.disturbed for r in runs for c in r.cells.values()):
        handles.append(Line2D([], [], color="black", linestyle="none", marker="o",
                              markerfacecolor="white", markersize=6,
                              label="disturbed (measured again, still not the cell's)"))
    handles += [Line2D([], [], color="black", linestyle="--", label="read ceiling"),
                Line2D([], [], color="grey", linestyle=":",
                       label=f"{SCALING_KERNEL}, 1 core × n")]
    # Below the last panel of the first column: lines rise to the right, so the lower
    # right of a panel is often crowded, and a legend of the figure itself would overlap
    # the panels under constrained layout.
    axes[-1][0].legend(handles=handles, fontsize=7, ncol=2, loc="upper left",
                       bbox_to_anchor=(0, -0.18), frameon=False)
    outputs.png(path, fig)


def _fail(message: str) -> int:
    return fail("plot_cores", message)


def main(argv=None) -> int:
    return run_tool("plot_cores", _main, argv)


def _main(argv) -> int:
    parser = argparse.ArgumentParser(
        description="Chart hashbench_cores runs (--format csv): GB/s against cores, one panel "
                    "per block size, the runs side by side; and a Markdown table.")
    parser.add_argument("runs", type=Path, nargs="+", metavar="RUN.csv",
                        help="the CSV of a hashbench_cores run, one per machine")
    parser.add_argument("-o", "--output", type=Path, metavar="PATH",
                        help="the PNG to write (the table goes beside it, with .md); "
                             "default: beside the first run, RUN.png and RUN.md")
    parser.add_argument("--label", action="append", default=[],
                        help="a run's label, once per run in order (default: the file name "
                             "without .csv)")
    args = parser.parse_args(argv)

    if len(args.label) > len(args.runs):
        return _fail(f"{len(args.label)} labels for {len(args.runs)} runs")
    labels = args.label + [p.stem for p in args.runs[len(args.label):]]
    if len(set(labels)) != len(labels):
        return _fail(f"two runs have the same label ({', '.join(labels)}); use --label")
    png = chart_output(args.output, args.runs[0].with_suffix(".png"), [".md"])
    table = png.with_suffix(".md")
    hint = "; name another -o" if args.output else "; use -o"
    for out in (png, table):
        for path in args.runs:
            if out.resolve() == path.resolve() or (
                    out.exists() and path.exists() and out.samefile(path)):
                return fail("plot_cores", f"{out}: the output would overwrite the run "
                                          f"{path}{hint}", EXIT_REFUSED)
    prefer_matplotlib(__file__, argv)
    with Outputs([png, table]) as outputs:
        runs = []
        for path, label in zip(args.runs, labels):
            try:
                runs.append(read_cores(path, label))
            except CoresError as e:
                return _fail(str(e))
        outputs.text(table, markdown(runs) + "\n")
        failure = draw_with_matplotlib(__file__, argv, f"{table} is written", png,
                                       lambda: draw_chart(runs, outputs, png))
        outputs.commit(only=[table] if failure else None)
    if failure:
        return _fail(failure)
    print(f"{png}\n{table}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
