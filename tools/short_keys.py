#!/usr/bin/env python3
"""The short-key table and chart of a hashbench_micro run.

    tools/short_keys.py --run build-bench/bench/hashbench_micro   # run, then tabulate
    tools/short_keys.py short.json                               # tabulate a saved run
    tools/short_keys.py short.json -o docs/short_keys.png        # and draw the chart

--run starts the benchmark on its short-key benchmarks alone (and BM_CoreClock), with
--repetitions rounds, randomly interleaved, --min-time seconds each, JSON into --out
(short.json by default), and then reads the JSON it wrote.

Every figure is cycles per hash at the core clock the run measured before it started.
A benchmark with repetitions counts its best round (the "min" statistic of each
counter); the median of the rounds is printed beside it in the per-length listing.

The Markdown on standard output has two tables, latency and throughput, with one row
per function and one column per length class: the mean over the class's lengths of the
best rounds, then the two random-length sequences. The chart (with -o) has the same two
ways side by side: cycles per hash against key length, on a logarithmic scale, for
every function of the run. Only the chart needs matplotlib (Debian:
python3-matplotlib).
"""

import argparse
import re
import statistics
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing of the tool lands beside it
from kernel_list import KERNELS  # noqa: E402
from micro_output import MicroRunError, read_micro_run  # noqa: E402
from system_python import draw_with_matplotlib, prefer_matplotlib  # noqa: E402
from tool_outputs import Outputs, chart_output, fail, run_tool  # noqa: E402

# The sweep's lengths, as the companion runs them.
LENGTHS = list(range(1, 65)) + [96, 128, 192, 256]

# Length classes of the tables: (label, first, last).
CLASSES = [
    ("1-3", 1, 3), ("4-7", 4, 7), ("8-15", 8, 15), ("16-23", 16, 23),
    ("24-31", 24, 31), ("32-47", 32, 47), ("48-64", 48, 64), ("96", 96, 96),
    ("128", 128, 128), ("192", 192, 192), ("256", 256, 256),
]

# The functions in the companion's order: the ten kernels, then the peers.
PEERS = ("XXH3_64bits", "XXH64", "zlib_crc32", "boost_crc_K2")
FUNCTIONS = [*KERNELS, *PEERS]
WAYS = ["latency", "throughput"]

SWEEP = re.compile(r"^BM_ShortSweep/(?P<f>[^/]+)/(?P<way>latency|throughput)")
RANDOM = re.compile(r"^BM_ShortRandom/(?P<f>[^/]+)/(?P<way>latency|throughput)/(?P<n>\d+)")


ReadError = MicroRunError


def read(path):
    """Returns (context, figures): figures[(function, way, key)] = (best, median),
    where key is a length (int) or "random 1-N". Raises ReadError, naming the file, if
    it cannot be read or is not a JSON run of the companion."""
    return read_micro_run(path, _figures_of)


def _figures_of(run):
    rounds = {}  # (function, way, key) -> cycles per hash of each round
    aggregates = {}  # the same keys -> {"min": v, "median": v}
    for b in run["benchmarks"]:
        name = b.get("run_name", b["name"])
        m = SWEEP.match(name)
        if m:
            items = [(int(k[1:]), v) for k, v in b.items() if re.fullmatch(r"L\d{3}", k)]
        else:
            m = RANDOM.match(name)
            if not m or "cycles/hash" not in b:
                continue
            items = [(f"random 1-{m['n']}", b["cycles/hash"])]
        for key, value in items:
            k = (m["f"], m["way"], key)
            if b.get("run_type") == "aggregate":
                aggregates.setdefault(k, {})[b["aggregate_name"]] = value
            else:
                rounds.setdefault(k, []).append(value)
    figures = {}
    for k in set(rounds) | set(aggregates):
        a = aggregates.get(k, {})
        r = rounds.get(k, [])
        best = a.get("min", min(r) if r else None)
        median = a.get("median", statistics.median(r) if r else best)
        if best is not None:
            figures[k] = (best, median)
    return run.get("context", {}), figures


def functions_of(figures):
    present = {f for f, _, _ in figures}
    return [f for f in FUNCTIONS if f in present] + sorted(present - set(FUNCTIONS))


def class_mean(figures, f, way, first, last):
    values = [figures[(f, way, n)][0] for n in LENGTHS
              if first <= n <= last and (f, way, n) in figures]
    return statistics.fmean(values) if values else None


def number(v):
    if v is None:
        return "-"
    return f"{v:.0f}" if v >= 100 else f"{v:.1f}"


def tables(context, figures):
    out = []
    hz = context.get("core_hz")
    if hz:
        out.append(f"Core clock measured before the run: {float(hz) / 1e9:.3f} GHz. "
                   "Cycles per hash, best rounds; a class is the mean of its lengths.")
        out.append("")
    randoms = sorted({k for _, _, k in figures if isinstance(k, str)},
                     key=lambda s: int(s.split("-")[1]))
    for way in WAYS:
        out.append(f"**{way.capitalize()}**")
        out.append("")
        head = [c[0] for c in CLASSES] + [r.replace("random ", "rand ") for r in randoms]
        out.append("| function | " + " | ".join(head) + " |")
        out.append("|---" * (len(head) + 1) + "|")
        for f in functions_of(figures):
            cells = [number(class_mean(figures, f, way, a, b)) for _, a, b in CLASSES]
            cells += [number(figures.get((f, way, r), (None,))[0]) for r in randoms]
            out.append(f"| {f} | " + " | ".join(cells) + " |")
        out.append("")
    return "\n".join(out)


def chart(figures, outputs, path):
    import matplotlib  # noqa: PLC0415 (only the chart needs it)
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt  # noqa: PLC0415

    fig, axes = plt.subplots(1, 2, figsize=(15, 6.5), sharey=True)
    # The kernels in ten distinct colours, solid; the peers dashed, in greys and
    # browns.
    kernel_colours = list(plt.get_cmap("tab10").colors)
    peer_colours = ["black", "dimgray", "saddlebrown", "darkkhaki"]
    for ax, way in zip(axes, WAYS):
        kernels = peers = 0
        for f in functions_of(figures):
            if f in PEERS:
                colour = peer_colours[peers % len(peer_colours)]
                peers += 1
            else:
                colour = kernel_colours[kernels % len(kernel_colours)]
                kernels += 1
            xs = [n for n in LENGTHS if (f, way, n) in figures]
            ys = [figures[(f, way, n)][0] for n in xs]
            if xs:
                ax.plot(xs, ys, label=f, color=colour,
                        linestyle="--" if f in PEERS else "-." if ":" in f else "-",
                        linewidth=1.4,
                        marker="." if f in PEERS else None, markersize=3)
        ax.set_yscale("log")
        ax.set_xscale("log", base=2)
        ax.set_xticks([1, 2, 4, 8, 16, 24, 32, 48, 64, 96, 128, 192, 256])
        ax.get_xaxis().set_major_formatter(matplotlib.ticker.ScalarFormatter())
        ax.set_xlabel("key length, bytes")
        ax.set_title(f"{way}: cycles per hash (best round)")
        ax.grid(True, which="both", alpha=0.3)
    axes[0].set_ylabel("cycles per hash")
    for ax in axes:
        if ax.get_legend_handles_labels()[0]:
            ax.legend(fontsize=8, loc="upper left", ncol=2)
            break
    fig.tight_layout()
    outputs.png(path, fig)


def _run_benchmark(args):
    """Runs the companion's short-key benchmarks into args.out; raises ReadError if it
    cannot be started or fails."""
    try:
        done = subprocess.run([
            args.run, "--benchmark_filter=BM_Short|BM_CoreClock",
            f"--benchmark_repetitions={args.repetitions}",
            "--benchmark_enable_random_interleaving=true",
            f"--benchmark_min_time={args.min_time}",
            "--benchmark_display_aggregates_only=true",
            f"--benchmark_out={args.out}", "--benchmark_out_format=json",
        ], stdout=subprocess.DEVNULL)
    except OSError as e:
        raise ReadError(f"--run {args.run}: cannot start it: {e.strerror or e}") from None
    if done.returncode != 0:
        raise ReadError(f"--run {args.run}: the benchmark ended with status "
                        f"{done.returncode}; {args.out} is not read")


def main(argv=None):
    return run_tool("short_keys", _main, argv)


def _main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("json", nargs="?", help="a saved run (JSON)")
    parser.add_argument("--run", metavar="BINARY", help="run hashbench_micro first")
    parser.add_argument("--repetitions", type=int, default=10)
    parser.add_argument("--min-time", default="0.1")
    parser.add_argument("--out", default="short.json", help="JSON written by --run")
    parser.add_argument("-o", "--chart", metavar="PNG", help="draw the chart here")
    args = parser.parse_args(argv)
    # Before any work, the benchmark above all: run again under a python3 that can draw,
    # so that --run runs it once.
    if args.chart:
        prefer_matplotlib(__file__, argv)
    # The chart's path is checked before the benchmark runs, and written only when whole.
    png = chart_output(Path(args.chart), None, []) if args.chart else None
    inputs = [(Path(p), "the saved run") for p in (args.json, args.out if args.run else None)
              if p]
    with Outputs([png] if png else [], inputs) as outputs:
        return _tabulate_and_draw(parser, args, outputs, png)


def _tabulate_and_draw(parser, args, outputs, png):
    try:
        if args.run:
            _run_benchmark(args)
            args.json = args.out
        if not args.json:
            parser.error("give a saved run or --run BINARY")
        context, figures = read(args.json)
    except ReadError as e:
        return fail("short_keys", str(e))
    if not figures:
        return fail("short_keys", f"{args.json}: no short-key benchmarks in it")
    print(tables(context, figures))
    if args.chart:
        # No python3 at hand can draw (the switch is made before any work): the command
        # the message names draws the chart from the saved run, without running it again.
        failure = draw_with_matplotlib(__file__, [args.json, "-o", args.chart],
                                       "the tables are printed", args.chart,
                                       lambda: chart(figures, outputs, png))
        if failure:
            return fail("short_keys", failure)
        outputs.commit()
    return 0


if __name__ == "__main__":
    sys.exit(main())
