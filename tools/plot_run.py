#!/usr/bin/env python3
"""Chart a saved hashbench run.

    hashbench | tee run.txt
    tools/plot_run.py run.txt                  # writes run.png and run.csv
    tools/plot_run.py run.txt -o out/a.png     # writes out/a.png and out/a.csv

The chart has two panels:

1. MB per clock of each of the ten kernels at the four block sizes, side by side in
   the order 16 KB, 128 KB, 2 MB, 64 MB, so that each cache level's cliff shows.
2. The same measurements as bytes per CPU cycle at the frequency of the run's Info2
   line, beside the reference laptop's results for the kernels it lists (read from the
   run's own preamble: its Note5 results and its "CPU Clock" in Note4).

The CSV holds the run's 40 measurements: kernel, block, clocks, mb_per_clock (as the
run printed it) and bytes_per_cycle.

Units. A clock is one tick of the C library's clock(), a millisecond. MB means 2^20
bytes: every measurement moves "65536MB", which is 1024 passes over the 64 MiB block,
2^36 bytes. So MB per clock is MiB per millisecond, and

    bytes per cycle = MB moved * 2^20 / (clocks / 1000 * MHz * 10^6)

which is MB per clock * 2^20 * 1000 / (MHz * 10^6). It is worked out from the clocks,
not from the printed figure, which is rounded to three decimals. Bytes per cycle takes
the clock rate out, so it is the figure to compare across machines.

Only the standard library is needed to read a run and write the CSV; matplotlib
(Debian: python3-matplotlib) is loaded after that, for the chart alone.
"""

import argparse
import csv
import math
import re
import sys
from dataclasses import dataclass
from pathlib import Path

# The run's order: kernels within a block, and blocks.
KERNELS = (
    "BURST_Read_4DWORDS",
    "BURST_Read_8DWORDSi",
    "XXH_256",
    "FNV1A_Suvelle",
    "FNV1A_CorvennaTRIADiiXMM",
    "FNV1A_CorvennaTRIADii",
    "FNV1A_CorvennaTRIAD",
    "FNV1A_Talvane",
    "FNV1A_Delmarth",
    "CRC32_SlicingBy8K2",
)
RUN_BLOCKS = ("64MB", "2MB", "128KB", "16KB")
# Smallest first on the chart: L1, L2, last-level cache, memory.
CHART_BLOCKS = ("16KB", "128KB", "2MB", "64MB")
BLOCK_LABELS = {"16KB": "16 KB", "128KB": "128 KB", "2MB": "2 MB", "64MB": "64 MB"}
BLOCK_COLOURS = {"16KB": "#4c72b0", "128KB": "#55a868", "2MB": "#dd8452", "64MB": "#c44e52"}

TITLE = "Brakvel: FNV1A_CorvennaTRIADii vs CRC32_8slice, rev.6."
RESULTS_START = "The results on this computer:"
ALLOCATION_DENIED = "Needed memory allocation denied!"

REPORT_LINE = re.compile(
    r"(?P<kernel>\w+): \((?P<block>\d+[MK]B) block\); (?P<moved>-?\d+)MB (?:fetched|hashed) "
    r"in (?P<clocks>-?\d+) clocks or (?P<figure>\S+)MB per clock"
)
INFO2_LINE = re.compile(r"Info2: This CPU seems to be working at (?P<mhz>[\d,]+) MHz\.")
REFERENCE_CLOCK_LINE = re.compile(r"CPU Clock: (?P<mhz>\d+(?:\.\d+)?) MHz\b.*")


class RunError(Exception):
    """The input is not a complete run; the message says why, in one line."""


@dataclass(frozen=True)
class Measurement:
    kernel: str
    block: str
    moved_mb: int
    clocks: int
    figure: str  # MB per clock, as printed

    @property
    def mb_per_clock(self) -> float:
        return float(self.figure)

    def bytes_per_cycle(self, mhz: float) -> float:
        if self.clocks == 0:
            return math.inf
        return self.moved_mb * 2**20 / (self.clocks / 1000 * mhz * 1e6)


@dataclass
class Run:
    mhz: int  # this machine's, from Info2
    results: dict  # (kernel, block) -> Measurement, all 40
    reference_mhz: float  # the reference laptop's, from the preamble
    reference: dict  # (kernel, block) -> Measurement, those the preamble lists

    def rows(self):
        """The 40 measurements in the run's order."""
        return [self.results[(k, b)] for b in RUN_BLOCKS for k in KERNELS]


def _measurements(lines, first_line_number):
    """The report lines among `lines` for the ten kernels and four blocks."""
    found = {}
    for number, line in enumerate(lines, first_line_number):
        m = REPORT_LINE.fullmatch(line)
        if not m or m["kernel"] not in KERNELS or m["block"] not in RUN_BLOCKS:
            continue
        try:
            float(m["figure"])
        except ValueError:
            raise RunError(f"line {number}: unreadable MB-per-clock figure {m['figure']!r}")
        key = (m["kernel"], m["block"])
        if key in found:
            raise RunError(f"line {number}: a second result for {key[0]} at {key[1]}")
        found[key] = Measurement(key[0], key[1], int(m["moved"]), int(m["clocks"]), m["figure"])
    return found


def parse_run(text: str) -> Run:
    """Reads the whole output of one run; raises RunError if it is not one."""
    lines = text.splitlines()
    starts = [i for i, line in enumerate(lines) if line == RESULTS_START]
    if not starts:
        if TITLE in lines:
            raise RunError("the run ends inside its preamble, before any result")
        raise RunError("not the output of a hashbench run")
    if len(starts) > 1:
        raise RunError(f"holds {len(starts)} runs; save each run to a file of its own")
    preamble, body = lines[: starts[0]], lines[starts[0] + 1 :]

    reference_mhz = None
    for line in preamble:
        m = REFERENCE_CLOCK_LINE.fullmatch(line.rstrip())
        if m:
            reference_mhz = float(m["mhz"])
            break
    reference = _measurements(preamble, 1)
    if not reference_mhz or not reference:
        raise RunError("its preamble lacks the reference laptop's clock rate or results")

    if any(ALLOCATION_DENIED in line for line in body):
        raise RunError("the run stopped early: its memory pool could not be allocated")
    results = _measurements(body, starts[0] + 2)
    missing = [(k, b) for b in RUN_BLOCKS for k in KERNELS if (k, b) not in results]
    if missing:
        kernel, block = missing[0]
        raise RunError(
            f"incomplete run: {len(results)} of 40 results, the first missing is "
            f"{kernel} at {BLOCK_LABELS[block]} (was the run cut short?)"
        )
    mhz = None
    for line in body:
        m = INFO2_LINE.fullmatch(line)
        if m:
            mhz = int(m["mhz"].replace(",", ""))
    if mhz is None:
        raise RunError("no Info2 line, so the CPU's MHz is unknown")
    if mhz == 0:
        raise RunError("Info2 gives 0 MHz, so bytes per cycle cannot be worked out")
    return Run(mhz, results, reference_mhz, reference)


def _number(x: float) -> str:
    return f"{x:.4f}" if math.isfinite(x) else str(x)


def write_csv(run: Run, path: Path) -> None:
    with path.open("w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["kernel", "block", "clocks", "mb_per_clock", "bytes_per_cycle"])
        for m in run.rows():
            out.writerow([m.kernel, m.block, m.clocks, m.figure, _number(m.bytes_per_cycle(run.mhz))])


def _finite(x: float) -> float:
    # A 0-clock (infinite) or negative-clock figure has no sensible bar.
    return x if math.isfinite(x) and x >= 0 else math.nan


def draw_chart(run: Run, path: Path, name: str) -> None:
    import matplotlib

    matplotlib.use("Agg")
    from matplotlib.figure import Figure
    from matplotlib.patches import Patch

    fig = Figure(figsize=(15, 10.5), dpi=100, constrained_layout=True)
    top, bottom = fig.subplots(2, 1)
    x = range(len(KERNELS))

    # Panel 1: MB per clock, one group of four bars per kernel.
    width = 0.2
    for j, block in enumerate(CHART_BLOCKS):
        heights = [_finite(run.results[(k, block)].mb_per_clock) for k in KERNELS]
        top.bar([i + (j - 1.5) * width for i in x], heights, width,
                label=BLOCK_LABELS[block], color=BLOCK_COLOURS[block])
    top.set_title(f"Throughput by block size: {name}, CPU at {run.mhz:,} MHz (Info2)")
    top.set_ylabel("MB per clock (MiB per millisecond)")
    top.set_xticks(list(x))
    top.set_xticklabels(KERNELS, rotation=20, ha="right")
    top.legend(title="block", ncol=4)
    top.grid(axis="y", alpha=0.3)

    # Panel 2: bytes per cycle, each block's bar beside the reference laptop's.
    width = 0.1
    for j, block in enumerate(CHART_BLOCKS):
        here = [_finite(run.results[(k, block)].bytes_per_cycle(run.mhz)) for k in KERNELS]
        there = [_finite(run.reference[(k, block)].bytes_per_cycle(run.reference_mhz))
                 if (k, block) in run.reference else math.nan for k in KERNELS]
        colour = BLOCK_COLOURS[block]
        bottom.bar([i + (2 * j - 3.5) * width for i in x], here, width, color=colour)
        bottom.bar([i + (2 * j - 2.5) * width for i in x], there, width,
                   color=colour, alpha=0.35, hatch="///", edgecolor=colour)
    with_reference = {k for k, _ in run.reference}
    labels = [k if k in with_reference else f"{k} *" for k in KERNELS]
    bottom.set_title("Bytes per cycle, this machine beside the reference laptop of the preamble"
                     " (* not among its results)")
    bottom.set_ylabel("bytes per cycle")
    bottom.set_xticks(list(x))
    bottom.set_xticklabels(labels, rotation=20, ha="right")
    bottom.grid(axis="y", alpha=0.3)
    legend = [Patch(color=BLOCK_COLOURS[b], label=BLOCK_LABELS[b]) for b in CHART_BLOCKS]
    legend += [
        Patch(facecolor="grey", label=f"this machine, {run.mhz:,} MHz"),
        Patch(facecolor="grey", alpha=0.35, hatch="///", edgecolor="grey",
              label=f"reference laptop, {run.reference_mhz:g} MHz"),
    ]
    bottom.legend(handles=legend, ncol=3)

    fig.savefig(path, format="png")


def _fail(message: str) -> int:
    print(f"plot_run: error: {' '.join(message.split())}", file=sys.stderr)
    return 1


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(
        description="Chart a saved hashbench run (hashbench | tee run.txt) as PNG and CSV.")
    parser.add_argument("run", type=Path, help="the saved output of one complete run")
    parser.add_argument("-o", "--output", type=Path, metavar="PATH",
                        help="the PNG to write (the CSV goes beside it, with .csv); "
                             "default: beside the run, RUN.png and RUN.csv")
    args = parser.parse_args(argv)

    try:
        text = args.run.read_bytes().decode("utf-8", errors="replace")
    except FileNotFoundError:
        return _fail(f"{args.run}: no such file")
    except OSError as e:
        return _fail(f"{args.run}: cannot read it: {e.strerror}")
    try:
        run = parse_run(text)
    except RunError as e:
        return _fail(f"{args.run}: {e}")

    png = args.output if args.output else args.run.with_suffix(".png")
    table = png.with_suffix(".csv")
    if args.run.resolve() in (png.resolve(), table.resolve()):
        return _fail(f"{args.run}: the output would overwrite the run itself; use -o")
    try:
        png.parent.mkdir(parents=True, exist_ok=True)
        write_csv(run, table)
    except OSError as e:
        return _fail(f"cannot write {table}: {e.strerror}")

    try:
        import matplotlib  # noqa: F401  (only to know whether the chart can be drawn)
    except ImportError:
        return _fail(f"drawing the chart needs matplotlib (Debian: apt-get install "
                     f"python3-matplotlib); {table} is written, {png} is not")
    try:
        draw_chart(run, png, args.run.name)
    except OSError as e:
        return _fail(f"cannot write {png}: {e.strerror}")
    print(f"{png}\n{table}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
