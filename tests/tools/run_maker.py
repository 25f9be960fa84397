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
