#!/usr/bin/env python3
"""Tables of a hashbench_micro run: each kernel against the limits of the same run.

    tools/perf_table.py --run build-bench/bench/hashbench_micro   # run it, then tabulate
    tools/perf_table.py perf.json                                # tabulate a saved run

--run starts the benchmark with the settings docs/performance.md was made with
(--repetitions rounds, randomly interleaved, --min-time seconds each, JSON into --out,
perf.json by default) and then reads the JSON it wrote. A saved run is any JSON that
hashbench_micro wrote with --benchmark_out=FILE (--benchmark_out_format=json is the
default), with or without repetitions.

Each benchmark's figure is its best round: the fastest of its repetitions, which on a
shared machine is the one that ran alone. The median is printed beside it. Every ratio
compares best rounds of the same run:

  - a kernel's bound at a block length is the lower of its chain bound (BM_Chain) and
    the read ceiling of its load width at that length (BM_Read); the burst-read
    kernels have no chain, only the 32-bit read ceiling; a kernel that BOUNDS does not
    name has no bound known, which its rows say;
  - "of u32 reads" is the kernel against the 32-bit read ceiling at the same length;
  - B/cycle uses the core clock that the run measured before it started (context
    "core_hz"); BM_CoreClock shows how steady the clock stayed during the run.

Output is Markdown on standard output. Python 3 standard library only (and the kernel list
and the Markdown table of tools/hashbench_run.py).
"""

import argparse
import statistics
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

sys.dont_write_bytecode = True  # nothing of the tool lands beside it
sys.path.insert(0, str(Path(__file__).resolve().parent))
# The one list of the kernels, and the Markdown table the tools share.
from kernel_list import KERNELS as RUN_ORDER  # noqa: E402
from micro_output import MicroRunError, read_micro_run  # noqa: E402
from tool_outputs import fail, markdown_table  # noqa: E402

# The program's block lengths and their labels.
BLOCKS = [(16384, "16 KB"), (131072, "128 KB"), (2097152, "2 MB"), (67108864, "64 MB")]

# Kernel -> (chain bound, read ceiling of its loads). The kernels with a front and a back
# stream ("i", "ii", the SSE2 ones) are held against the two-stream read loop of their
# load width. A kernel of the list without an entry has no bound known until it is given
# one here.
BOUNDS = {
    "BURST_Read_4DWORDS": (None, "u32"),
    "BURST_Read_8DWORDSi": (None, "u32x2"),
    "XXH_256": ("xxh256_lanes", "u64"),
    "FNV1A_Suvelle": ("sse2_three_lanes", "xmmx2"),
    "FNV1A_CorvennaTRIADiiXMM": ("sse2_three_lanes", "xmmx2"),
    "FNV1A_CorvennaTRIADii": ("three_lanes", "u32x2"),
    "FNV1A_CorvennaTRIAD": ("three_lanes", "u32"),
    "FNV1A_Talvane": ("two_lanes", "u32"),
    "FNV1A_Delmarth": ("two_lanes", "u32x2"),
    "CRC32_SlicingBy8K2": ("crc_slice8", "u32"),
}
# Every kernel in the program's order, which the shared list gives, with its bounds or None
# (tests/tools/kernel_list_test.py checks that BOUNDS names no kernel outside the list).
KERNELS = {kernel: BOUNDS.get(kernel) for kernel in RUN_ORDER}

READS = ["u32", "u64", "xmm", "ymm", "u32x2", "xmmx2", "ymmx2"]

CHAINS = {
    "two_lanes": "2 x (xor, imul32) per 16 B",
    "three_lanes": "3 x (xor, imul32) per 24 B",
    "sse2_three_lanes": "3 x (pxor, pmullw) per 96 B",
    "xxh256_lanes": "4 cross-linked rol/add/imul64 lanes per 128 B",
    "crc_slice8": "xor, 4 byte picks, 4 L1 lookups, xor tree per 8 B",
}

# A run of the aarch64 companion (chains_aarch64.cpp) has its own names where its loops
# are not x86-64's: NEON for SSE2, 128-bit LDR q for the SSE2 loads, no AVX2.
AARCH64_NAMES = {"sse2_three_lanes": "neon_three_lanes", "xmmx2": "q128x2"}
AARCH64_READS = ["u32", "u64", "q128", "u32x2", "q128x2"]
AARCH64_CHAINS = {
    "two_lanes": "2 x (eor, mul w) per 16 B",
    "three_lanes": "3 x (eor, mul w) per 24 B",
    "neon_three_lanes": "3 x (eor, mul .8h) per 96 B",
    "xxh256_lanes": "4 cross-linked ror/add/mul x lanes per 128 B",
    "crc_slice8": "eor, 4 byte picks, 4 L1 lookups, eor tree per 8 B",
}

PEERS = ["zlib_crc32", "boost_crc_K2", "XXH3_64bits", "XXH3_64bits_dispatch", "XXH64"]

# Goal: a kernel at or above this share of its bound.
GOAL = 0.90


@dataclass
class Result:
    """The rounds of one benchmark: bytes per second and B/cycle of each."""

    rates: list = field(default_factory=list)
    per_cycle: list = field(default_factory=list)
    counters: dict = field(default_factory=dict)
    error: str = ""
    median_rate: float = None  # from the "median" row, when the rounds are not saved

    def best(self):
        return max(self.rates) if self.rates else None

    def median(self):
        if self.median_rate is not None:
            return self.median_rate
        return statistics.median(self.rates) if self.rates else None

    def best_per_cycle(self):
        return max(self.per_cycle) if self.per_cycle else None


LoadError = MicroRunError


def load(path):
    """Reads a run: its context and a Result per benchmark (run_name). Raises LoadError,
    naming the file, if it cannot be read or is not a JSON run of the companion."""
    return read_micro_run(path, _results_of)


def _results_of(run):
    results = {}
    aggregates = {}
    for b in run["benchmarks"]:
        name = b.get("run_name", b["name"])
        r = results.setdefault(name, Result())
        if b.get("error_occurred"):
            r.error = b.get("error_message", "error")
            continue
        if b.get("run_type") == "aggregate":
            aggregates.setdefault(name, {})[b["aggregate_name"]] = b
            continue
        r.rates.append(b.get("bytes_per_second", 0.0))
        r.per_cycle.append(b.get("B/cycle", 0.0))
        for key in ("cycles", "cycles/step", "upper_dirty"):
            if key in b:
                r.counters.setdefault(key, []).append(b[key])
    # A run saved with aggregates only: the "max" row holds the best round's rates.
    for name, rows in aggregates.items():
        r = results[name]
        if r.rates or "max" not in rows:
            continue
        r.rates = [rows["max"].get("bytes_per_second", 0.0)]
        r.per_cycle = [rows["max"].get("B/cycle", 0.0)]
        if "median" in rows:
            r.median_rate = rows["median"].get("bytes_per_second", 0.0)
        for key in ("cycles", "cycles/step", "upper_dirty"):
            if key in rows["max"]:
                r.counters[key] = [rows["max"][key]]
    return run["context"], results


def get(results, name):
    return results.get(name + "/real_time")


def gbps(rate):
    return "-" if rate is None else f"{rate / 1e9:.2f}"


def num(x, digits=2):
    return "-" if x is None else f"{x:.{digits}f}"


def ratio(a, b):
    return None if a is None or not b else a / b


def table(header, rows):
    return "\n".join(markdown_table(header, rows))


def kernel_result(results, kernel, length, suffix=""):
    family = "BM_XXH256" if kernel == "XXH_256" else "BM_Kernel"
    return get(results, f"{family}/{kernel}{suffix}/{length}")


def bound_of(results, chain, width, length):
    """The bound at `length` of a kernel with this chain and load width: (bytes per second,
    what sets it)."""
    ceiling = get(results, f"BM_Read/{width}/{length}")
    candidates = []
    if ceiling and ceiling.best():
        candidates.append((ceiling.best(), f"{width} reads"))
    if chain:
        c = get(results, f"BM_Chain/{chain}")
        if c and c.best():
            candidates.append((c.best(), "chain"))
    return min(candidates) if candidates else (None, "-")


def memory_bound(results, chain, length):
    """Whether a kernel's chain (if it has one) is faster than the 32-bit reads."""
    u32 = get(results, f"BM_Read/u32/{length}")
    if chain is None:
        return True
    c = get(results, f"BM_Chain/{chain}")
    return bool(c and u32 and c.best() and u32.best() and c.best() > u32.best())


def names_for(results):
    """The tables' names for the run, (kernels, reads, chains) as in KERNELS, READS and
    CHAINS: the aarch64 companion's if the run is from one."""
    if get(results, "BM_Chain/neon_three_lanes") is None:
        return KERNELS, READS, CHAINS
    kernels = {kernel: None if bounds is None else tuple(AARCH64_NAMES.get(n, n) for n in bounds)
               for kernel, bounds in KERNELS.items()}
    return kernels, AARCH64_READS, AARCH64_CHAINS


def report(context, results):
    kernels, reads, chains = names_for(results)
    lines = []
    hz = float(context.get("core_hz", "nan"))
    lines.append("## Machine and clock\n")
    lines.append(
        f"- {context.get('num_cpus', '?')} CPUs; run {context.get('date', '?')}; "
        f"core clock measured before the run: {hz / 1e9:.3f} GHz"
    )
    clock = get(results, "BM_CoreClock")
    if clock and "cycles" in clock.counters:
        hzs = clock.counters["cycles"]
        lines.append(
            f"- core clock during the run (BM_CoreClock): best {max(hzs) / 1e9:.3f} GHz, "
            f"median {statistics.median(hzs) / 1e9:.3f} GHz, lowest {min(hzs) / 1e9:.3f} GHz "
            f"over {len(hzs)} rounds"
        )
    lines.append("")

    lines.append("## Chain bounds\n")
    rows = []
    for chain, what in chains.items():
        c = get(results, f"BM_Chain/{chain}")
        if not c:
            continue
        steps = c.counters.get("cycles/step")
        rows.append(
            [chain, what, num(min(steps) if steps else None), num(c.best_per_cycle()),
             gbps(c.best())]
        )
    lines.append(table(["chain", "per step", "cycles/step", "B/cycle", "GB/s"], rows))
    lines.append("")

    lines.append("## Read ceilings (GB/s, B/cycle)\n")
    rows = []
    for width in reads:
        row = [width]
        for length, _ in BLOCKS:
            r = get(results, f"BM_Read/{width}/{length}")
            if r is None or r.error:
                row.append(r.error if r else "-")
            else:
                row.append(f"{gbps(r.best())} ({num(r.best_per_cycle())})")
        rows.append(row)
    lines.append(table(["loads"] + [label for _, label in BLOCKS], rows))
    lines.append("")

    lines.append("## Kernels\n")
    lines.append(
        "GB/s best round (median); B/cycle; bound: the lower of the chain bound and the "
        "read ceiling of the kernel's loads; * marks a kernel below "
        f"{GOAL:.2f} of its bound at 16 KB or 128 KB, or at 64 MB below {GOAL:.2f} of the "
        "u32 ceiling where its chain is faster than that ceiling.\n"
    )
    rows = []
    short = []
    for kernel, bounds in kernels.items():
        for length, label in BLOCKS:
            r = kernel_result(results, kernel, length)
            if r is None or not r.rates:
                rows.append([kernel, label, "not measured", "", "", "", ""])
                continue
            u32 = get(results, f"BM_Read/u32/{length}")
            to_u32 = ratio(r.best(), u32.best() if u32 else None)
            if bounds is None:
                rows.append([kernel, label, f"{gbps(r.best())} ({gbps(r.median())})",
                             num(r.best_per_cycle()), "no bound known", "-", num(to_u32)])
                continue
            chain, width = bounds
            bound, what = bound_of(results, chain, width, length)
            to_bound = ratio(r.best(), bound)
            goal = to_u32 if length == 67108864 else to_bound
            if length == 67108864 and not memory_bound(results, chain, length):
                goal = None
            mark = ""
            if length != 2097152 and goal is not None and goal < GOAL:
                mark = " *"
                short.append((kernel, label, goal, what if length != 67108864 else "u32 reads"))
            rows.append(
                [kernel, label, f"{gbps(r.best())} ({gbps(r.median())})", num(r.best_per_cycle()),
                 f"{gbps(bound)} {what}", num(to_bound) + (mark if length != 67108864 else ""),
                 num(to_u32) + (mark if length == 67108864 else "")]
            )
    lines.append(
        table(["kernel", "block", "GB/s", "B/cycle", "bound GB/s", "of bound", "of u32 reads"],
              rows)
    )
    lines.append("")

    lines.append("## Random bytes at 16 KB\n")
    rows = []
    for kernel in kernels:
        zero = kernel_result(results, kernel, 16384)
        rand = kernel_result(results, kernel, 16384, "_random")
        if zero and rand and zero.rates and rand.rates:
            rows.append([kernel, gbps(zero.best()), gbps(rand.best()),
                         num(ratio(rand.best(), zero.best()))])
    lines.append(table(["kernel", "zeros GB/s", "random GB/s", "random / zeros"], rows))
    lines.append("")

    lines.append("## Peers (GB/s best round, B/cycle)\n")
    rows = []
    for peer in PEERS:
        row = [peer]
        for length, _ in BLOCKS:
            r = get(results, f"BM_Peer/{peer}/{length}")
            row.append(f"{gbps(r.best())} ({num(r.best_per_cycle())})" if r and r.rates else "-")
        rows.append(row)
    lines.append(table(["peer"] + [label for _, label in BLOCKS], rows))
    lines.append("")
    rows = []
    for length, label in BLOCKS:
        crc = kernel_result(results, "CRC32_SlicingBy8K2", length)
        boost = get(results, f"BM_Peer/boost_crc_K2/{length}")
        zlib = get(results, f"BM_Peer/zlib_crc32/{length}")
        if crc and crc.rates:
            rows.append([label, num(ratio(crc.best(), boost.best() if boost else None)),
                         num(ratio(crc.best(), zlib.best() if zlib else None))])
    lines.append(table(["block", "CRC32_SlicingBy8K2 / Boost.CRC", "CRC32_SlicingBy8K2 / zlib"],
                       rows))
    lines.append("")

    lines.append("## Vector state after the peers\n")
    rows = []
    alone = kernel_result(results, "FNV1A_Suvelle", 16384)
    for peer in ("XXH3_64bits", "XXH3_64bits_dispatch", "XXH64"):
        r = get(results, f"BM_SuvelleAfterPeer/{peer}/16384")
        if r and r.rates and alone and alone.rates:
            dirty = r.counters.get("upper_dirty", [0])
            rows.append([peer, "yes" if max(dirty) else "no", gbps(r.best()),
                         num(ratio(r.best(), alone.best()))])
    lines.append(table(["FNV1A_Suvelle 16 KB after", "upper halves left dirty", "GB/s",
                        "of FNV1A_Suvelle alone"], rows))
    lines.append("")

    lines.append(f"## Short of {GOAL:.2f}\n")
    if short:
        for kernel, label, value, what in short:
            lines.append(f"- {kernel} at {label}: {value:.2f} of its bound ({what})")
    else:
        lines.append("- none")
    return "\n".join(lines) + "\n"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("json", nargs="?", help="a saved run (--benchmark_out)")
    parser.add_argument("--run", metavar="BINARY", help="run this hashbench_micro first")
    parser.add_argument("--out", default="perf.json", help="where --run saves the JSON")
    parser.add_argument("--repetitions", type=int, default=15)
    parser.add_argument("--min-time", default="0.1")
    args = parser.parse_args(argv)
    try:
        path = _run_or_saved(parser, args)
        context, results = load(path)
    except LoadError as e:
        return fail("perf_table", str(e))
    sys.stdout.write(report(context, results))
    return 0


def _run_or_saved(parser, args):
    """The path of the run to read: the one --run makes, or the saved one given."""
    if args.run:
        command = [
            args.run,
            f"--benchmark_repetitions={args.repetitions}",
            "--benchmark_enable_random_interleaving=true",
            f"--benchmark_min_time={args.min_time}",
            "--benchmark_display_aggregates_only=true",
            f"--benchmark_out={args.out}",
            "--benchmark_out_format=json",
        ]
        print("running: " + " ".join(command), file=sys.stderr)
        try:
            done = subprocess.run(command, stdout=sys.stderr)
        except OSError as e:
            raise LoadError(f"--run {args.run}: cannot start it: {e.strerror or e}") from None
        if done.returncode != 0:
            raise LoadError(f"--run {args.run}: the benchmark ended with status "
                            f"{done.returncode}; {args.out} is not read")
        return args.out
    if args.json:
        return args.json
    parser.error("give a saved run or --run BINARY")


if __name__ == "__main__":
    sys.exit(main())
