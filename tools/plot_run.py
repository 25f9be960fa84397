#!/usr/bin/env python3
"""Chart a saved hashbench run.

    hashbench | tee run.txt
    tools/plot_run.py run.txt                  # writes run.png and run.csv
    tools/plot_run.py run.txt -o out/a.png     # writes out/a.png and out/a.csv

The chart has two panels:

1. MB per clock of each of the ten kernels at the four block sizes, side by side in
   the order 16 KB, 128 KB, 2 MB, 64 MB, so that each cache level's cliff shows.
2. The same measurements as bytes per tick of the Info2 counter (the time-stamp
   counter on x86-64, which ticks at the nominal clock, not the core's boosted one), beside the reference laptop's results for the kernels it lists (read from the
   run's own preamble: its Note5 results and its "CPU Clock" in Note4).

The CSV holds the run's 40 measurements: kernel, block, clocks, mb_per_clock (as the
run printed it), bytes_per_cycle (the name the figure had first, kept where scripts read
it) and bytes_per_tick, the same figure under its honest name.

-o names the chart, a .png; any other suffix, an output that is a folder or an input, is
refused before any work (exit 2). Both files are written to temporary files beside them
and renamed into place when whole; a run with an impossible figure (0 or negative
clocks) is refused, naming its line (exit 1).

Units (tools/hashbench_run.py, the reader this tool shares with compare_runs.py): a
clock is a millisecond and MB is 2^20 bytes, so MB per clock is MiB per millisecond and

    bytes per tick = MB moved * 2^20 / (clocks / 1000 * MHz * 10^6).

It is worked out from the clocks, not from the printed figure, which is rounded to three
decimals. It takes the counter's rate out, not the core clock's.

Where Info2 counts a timer rather than the core clock (aarch64's generic timer), there
are no bytes per tick: with --timer, or a "- Counter: timer" line in the run's
description (RUN.md beside RUN.txt, or NAME.md for a run NAME-k.txt of a group that
tools/collect_runs.py saved), the second panel and the CSV's last column
(gb_per_s) give GB/s, 10^9 bytes per second, for the run and the reference laptop alike.

Only the standard library is needed to read a run and write the CSV; matplotlib
(Debian: python3-matplotlib) is loaded after that, for the chart alone. If the python3
that runs the tool lacks it and /usr/bin/python3 has it, the tool runs itself again
under /usr/bin/python3.
"""

import argparse
import math
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing of the tool lands beside it
from kernel_list import BLOCK_LABELS, CHART_BLOCKS, KERNELS  # noqa: E402
from hashbench_run import (  # noqa: E402  (the reader shared with compare_runs.py)
    Run, RunError, counter_of, group_name_of, no_cycles, overwritten, parse_run, read_run)
from system_python import draw_with_matplotlib, prefer_matplotlib  # noqa: E402
from tool_outputs import EXIT_REFUSED, Outputs, chart_output, fail, run_tool  # noqa: E402

__all__ = ["RunError", "parse_run"]  # reading a run without the tool, as its tests do

BLOCK_COLOURS = {"16KB": "#4c72b0", "128KB": "#55a868", "2MB": "#dd8452", "64MB": "#c44e52"}


def _number(x: float) -> str:
    return f"{x:.4f}" if math.isfinite(x) else str(x)


def csv_table(run: Run, timer: bool = False):
    """The CSV's header and its 40 rows. Its last column is bytes per tick of the Info2
    counter (bytes_per_tick), or GB/s where that counter is a timer (gb_per_s); the
    column before it of a cycle counter's run, bytes_per_cycle, holds the same figure
    under the name it had first, where scripts read it."""
    header = ["kernel", "block", "clocks", "mb_per_clock"]
    header += ["gb_per_s"] if timer else ["bytes_per_cycle", "bytes_per_tick"]
    rows = []
    for m in run.rows():
        figure = _number(m.gb_per_s if timer else m.bytes_per_tick(run.mhz))
        rows.append([m.kernel, m.block, m.clocks, m.figure] + [figure] * (1 if timer else 2))
    return header, rows


def _finite(x: float) -> float:
    return x if math.isfinite(x) and x >= 0 else math.nan


def draw_chart(run: Run, outputs, path: Path, name: str, timer: bool = False) -> None:
    import matplotlib

    matplotlib.use("Agg")
    from matplotlib.figure import Figure
    from matplotlib.patches import Patch

    fig = Figure(figsize=(15, 10.5), dpi=100, constrained_layout=True)
    top, bottom = fig.subplots(2, 1)
    x = range(len(KERNELS))
    counter = (f"Info2 timer at {run.mhz:,} MHz, not a core clock" if timer
               else f"Info2 counter at {run.mhz:,} MHz")

    # Panel 1: MB per clock, one group of four bars per kernel.
    width = 0.2
    for j, block in enumerate(CHART_BLOCKS):
        heights = [_finite(run.results[(k, block)].mb_per_clock) for k in KERNELS]
        top.bar([i + (j - 1.5) * width for i in x], heights, width,
                label=BLOCK_LABELS[block], color=BLOCK_COLOURS[block])
    top.set_title(f"Throughput by block size: {name}, {counter}")
    top.set_ylabel("MB per clock (MiB per millisecond)")
    top.set_xticks(list(x))
    top.set_xticklabels(KERNELS, rotation=20, ha="right")
    top.legend(title="block", ncol=4)
    top.grid(axis="y", alpha=0.3)

    # Panel 2: bytes per cycle (GB/s if Info2 is a timer), each block's bar beside the
    # reference laptop's.
    def figure_of(m, mhz):
        return m.gb_per_s if timer else m.bytes_per_tick(mhz)

    width = 0.1
    for j, block in enumerate(CHART_BLOCKS):
        here = [_finite(figure_of(run.results[(k, block)], run.mhz)) for k in KERNELS]
        there = [_finite(figure_of(run.reference[(k, block)], run.reference_mhz))
                 if (k, block) in run.reference else math.nan for k in KERNELS]
        colour = BLOCK_COLOURS[block]
        bottom.bar([i + (2 * j - 3.5) * width for i in x], here, width, color=colour)
        bottom.bar([i + (2 * j - 2.5) * width for i in x], there, width,
                   color=colour, alpha=0.35, hatch="///", edgecolor=colour)
    with_reference = {k for k, _ in run.reference}
    labels = [k if k in with_reference else f"{k} *" for k in KERNELS]
    if timer:
        bottom.set_title("GB/s beside the preamble's reference laptop (* not among its"
                         " results): this run's Info2 counts a timer")
        bottom.set_ylabel("GB/s (10^9 bytes per second)")
    else:
        bottom.set_title("Bytes per tick of the Info2 counter (not per core cycle), beside"
                         " the preamble's reference laptop (* not among its results)")
        bottom.set_ylabel("bytes per counter tick")
    bottom.set_xticks(list(x))
    bottom.set_xticklabels(labels, rotation=20, ha="right")
    bottom.grid(axis="y", alpha=0.3)
    legend = [Patch(color=BLOCK_COLOURS[b], label=BLOCK_LABELS[b]) for b in CHART_BLOCKS]
    legend += [
        Patch(facecolor="grey", label=f"this machine, {counter}" if timer
              else f"this machine, Info2 {run.mhz:,} MHz"),
        Patch(facecolor="grey", alpha=0.35, hatch="///", edgecolor="grey",
              label=f"reference laptop, {run.reference_mhz:g} MHz"),
    ]
    bottom.legend(handles=legend, ncol=3)

    outputs.png(path, fig)


def _fail(message: str) -> int:
    return fail("plot_run", message)


def main(argv=None) -> int:
    return run_tool("plot_run", _main, argv)


def _main(argv) -> int:
    parser = argparse.ArgumentParser(
        description="Chart a saved hashbench run (hashbench | tee run.txt) as PNG and CSV.")
    parser.add_argument("run", type=Path, help="the saved output of one complete run")
    parser.add_argument("-o", "--output", type=Path, metavar="PATH",
                        help="the PNG to write (the CSV goes beside it, with .csv); "
                             "default: beside the run, RUN.png and RUN.csv")
    parser.add_argument("--timer", action="store_true",
                        help="the run's Info2 counter is a timer, not a cycle counter (the "
                             "aarch64 generic timer): show GB/s, not bytes per cycle. Also "
                             "taken from a '- Counter: timer' line in RUN.md beside the run")
    args = parser.parse_args(argv)
    prefer_matplotlib(__file__, argv)

    try:
        run = read_run(args.run)
    except RunError as e:
        return _fail(f"{args.run}: {e}")
    try:
        timer = args.timer or counter_of(args.run, group_name_of(args.run)) == "timer"
    except RunError as e:  # it names the description
        return _fail(str(e))
    reason = no_cycles(run, timer)
    if reason:
        return _fail(f"{args.run}: {reason}")

    png = chart_output(args.output, args.run.with_suffix(".png"), [".csv"])
    table = png.with_suffix(".csv")
    reason = overwritten([png, table], [args.run], output_given=args.output is not None)
    if reason:
        return fail("plot_run", reason, EXIT_REFUSED)
    with Outputs([png, table]) as outputs:
        outputs.csv(table, *csv_table(run, timer))
        failure = draw_with_matplotlib(
            __file__, argv, f"{table} is written", png,
            lambda: draw_chart(run, outputs, png, args.run.name, timer))
        outputs.commit(only=[table] if failure else None)
    if failure:
        return _fail(failure)
    print(f"{png}\n{table}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
