"""Saved runs made for the comparison's tests and its benchmark: a real run with its clocks
scaled, printed again as the program prints them.

It exists so that tests/compare_runs_test.py and bench/compare_speed.py make their runs
one way. It makes inputs, so it lives beside the tests and not in tools/, whose modules
are what the tests check.
"""

import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
from hashbench_run import RESULTS_START, figure_text  # noqa: E402

REPORT = re.compile(r"(?P<head>\w+: \((?P<block>\d+[MK]B) block\); 65536MB \w+ in )"
                    r"(?P<clocks>\d+) clocks or \S+MB per clock")


def scaled(text, factor):
    """`text`, a complete run, with each result's clocks after the preamble times `factor`
    (one for every block, or a dict block -> factor, 1 where it names none), rounded, and
    the figure printed again from them: 65536 / clocks in single precision, three
    decimals."""
    head, sep, tail = text.partition(RESULTS_START)

    def one(m):
        f = factor.get(m["block"], 1.0) if isinstance(factor, dict) else factor
        clocks = max(1, round(int(m["clocks"]) * f))
        return f"{m['head']}{clocks} clocks or {figure_text(clocks)}MB per clock"
    return head + sep + REPORT.sub(one, tail)


CORES_FIELDS = ("kernel,block,cores,threads,bytes_per_thread,seconds,gb_per_s,"
                "thread_gb_per_s_min,thread_gb_per_s_max,clock_ghz_one_core,clock_ghz,"
                "ceiling_gb_per_s,cpus,calls_per_thread,repeat,gb_per_s_min,gb_per_s_max,"
                "efficiency,of_ceiling,start_lag_us,shared,ceiling_loop,setup_ms,"
                "gb_per_s_runs").split(",")
CACHE_FIELDS = ["block_bytes", "l1d_bytes", "l2_bytes", "l3_bytes"]
# Whether the machine was the cell's, after the caches.
CONDITION_FIELDS = ["disturbed", "retries", "run_delay_pct", "steal_pct",
                    "involuntary_switches", "migrations", "clock_ghz_before",
                    "clock_ghz_after", "gb_per_s_concurrent", "thread_rate_ratio"]


def cores_csv(cells, caches=None, disturbed=None):
    """A hashbench_cores CSV of `cells`, each (kernel, block, threads, [GB/s of each repeat in
    run order]); `caches` (l2 bytes, l3 bytes) adds the columns of the blocks and caches, and
    `disturbed` (a set of (kernel, block, threads), with caches) the conditions' columns,
    those cells marked disturbed and the rest quiet."""
    header = CORES_FIELDS + (CACHE_FIELDS if caches else [])
    header += CONDITION_FIELDS if disturbed is not None else []
    lines = [",".join(header)]
    for kernel, block, threads, runs in cells:
        median = sorted(runs)[(len(runs) - 1) // 2]
        bytes_per_thread = 1 << 30
        seconds = threads * bytes_per_thread / (median * 1e9)
        values = [kernel, block, threads, threads, bytes_per_thread, f"{seconds:.6f}",
                  f"{median:.3f}", f"{median / threads:.3f}", f"{median / threads:.3f}",
                  "3.500", "3.400", f"{100.0 * threads:.3f}",
                  ";".join(str(i) for i in range(threads)), bytes_per_thread >> 14, len(runs),
                  f"{min(runs):.3f}", f"{max(runs):.3f}", "1.0000", "0.5000", "1.0", 0, "zmm",
                  "2.0", ";".join(f"{v:.6g}" for v in runs)]
        if caches:
            sizes = {"16KB": 16 << 10, "128KB": 128 << 10, "2MB": 2 << 20, "64MB": 64 << 20}
            values += [sizes[block], 48 << 10, caches[0], caches[1]]
        if disturbed is not None:
            marked = (kernel, block, threads) in disturbed
            values += [int(marked), 2 if marked else 0, "38.000" if marked else "0.100",
                       "0.000", 40 if marked else 0, 0, "3.400", "3.400",
                       f"{median:.3f}", "1.0000"]
        lines.append(",".join(map(str, values)))
    return "\n".join(lines) + "\n"
