#!/usr/bin/env python3
"""Compare saved hashbench runs, kernel by kernel and block by block, with a verdict in each cell.

    tools/compare_runs.py results/*.txt                   # compare.png, compare.md, compare.csv
    tools/compare_runs.py zen5-*.txt m2-*.txt -o out/ab.png
    tools/compare_runs.py a.txt b.txt --label Zen3 --label M2 --timer M2
    tools/compare_runs.py old-*.txt new-*.txt --baseline new --noise 5

Groups. Files named NAME-k.txt (k = 1, 2, ...) in one folder form one group, NAME, when at
least two of them are given: the runs of one program on one machine, as
tools/collect_runs.py saves them. Any other file is a group of one run under its own name.
Every group is compared with the baseline, the first group given or --baseline's. --label
names the groups in order.

One complete run is one process, and whatever disturbs a process moves all of its
measurements together, so the runs of a group are the samples. For each group and cell
the tool gives n, the median GB/s, the minimum and maximum (the fastest run, what the
machine does undisturbed) and the spread, (max - min) / median. For each cell of each group
against the baseline:

- the ratio of the medians of GB/s (above 1 is faster), and the ratio of the maxima;
- a 95 % confidence interval of the ratio of medians: scipy.stats.bootstrap over both
  groups' runs (BCa, RESAMPLES resamples, a fixed seed, so that a table made again is the
  same; the percentile interval where BCa cannot be worked out, in a cell whose runs all
  print the same clocks);
- the p-value of scipy.stats.mannwhitneyu, two-sided, exact where both groups are small
  and no two runs tie;
- the verdict: "no verdict" when either group has fewer than 4 runs (at 3 against 3 the
  exact test cannot reach p < 0.05); "faster" when the whole interval lies above
  1 + the noise threshold (--noise, 2 % by default) and p < 0.05; "slower" when it lies
  below 1 / (1 + the threshold) and p < 0.05; "within noise" otherwise.

Warnings, on stderr and in the table: a group of fewer than 5 runs; one run per group (no
verdict can be given); a cell whose spread in a group passes 10 % of its median
("unstable"); a run whose Info2 is more than 1 % away from its group's median (it may be
from another machine).

The chart: GB/s of each group for each kernel at 16 KB, 128 KB, 2 MB and 64 MB, bars at
the median with min-max whiskers; below, each group's ratio to the baseline with its
interval, coloured where the verdict is "faster" or "slower", grey where it is "within
noise". The Markdown table and the CSV hold the same per cell, and a summary per group:
the geometric mean of the ratios per block and overall, and the count of each verdict.
Compared one run against one, the table and the CSV keep the columns of a comparison of
single runs (clocks, GB/s, bytes per counter tick, ratio) and say "no verdict".

Info2 is the time-stamp counter on x86-64, whose ticks are cycles, but the generic timer
on aarch64, whose ticks are not. A group whose counter is a timer (--timer LABEL_OR_FILE,
or a "- Counter: timer" line in its description: RUN.md beside RUN.txt, or NAME.md beside
the runs of the group NAME) is compared in GB/s only.

The statistics need scipy (Debian: python3-scipy), the chart matplotlib
(python3-matplotlib); if the python3 that runs the tool lacks them and /usr/bin/python3
has them, the tool runs itself again under that one.

hashbench_cores CSVs (told from saved runs by their header line) are compared too: one
CSV of two labels' plug-ins interleaved (a:myhash, b:myhash) by the pairs of their repeats,
every label against the baseline label; two or more CSVs unpaired, over each one's repeats
or, named NAME-k.csv, over the runs of a group (compare_cores.py). Warnings also say when a
machine's caches (its description's lscpu lines, a CSV's l2_bytes and l3_bytes) serve the
64 MB cells from L3 or the 2 MB cells from L2 (compare_caches.py), and name the runs
whose description (tools/collect_runs.py's) flags them as disturbed, their run delay over
1 % of their time; --drop-disturbed leaves those out of the verdicts (compare_disturbed.py).

This file is the command line. The tool's parts are beside it: compare_groups.py forms and
reads the groups, compare_stats.py works out the figures and verdicts, compare_report.py
writes the table, the CSV and the chart.
"""

import argparse
import math
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing of the tool lands beside it
from hashbench_run import no_cycles, overwritten  # noqa: E402  (the shared reader)
from system_python import (  # noqa: E402
    draw_with_matplotlib, no_module, prefer_matplotlib, rerun_where)
from tool_outputs import (  # noqa: E402
    EXIT_REFUSED, OutputError, Outputs, chart_output, fail, run_tool)
import compare_report as report  # noqa: E402
from compare_groups import (  # noqa: E402
    Failed, check_files, form_groups, read_cores_csv, read_group, same_file, set_counters)
from cores_output import is_cores_csv  # noqa: E402
from compare_caches import run_cache_warnings  # noqa: E402
from compare_disturbed import AllDisturbed, disturbed_runs  # noqa: E402
import compare_cores  # noqa: E402
from compare_stats import NOISE_PERCENT, compare, scipy_statistics  # noqa: E402


def _fail(message):
    return fail("compare_runs", message)


class Compared:
    """What the tool writes, worked out: the groups, their figures, the comparisons with
    the baseline (groups[0]), the warnings, the CSV's header and rows, the Markdown."""

    keys = None  # the chart's cells: the table's

    def __init__(self, groups, noise, interval_and_test, notes=()):
        self.groups = groups
        self.stats = [g.stats() for g in groups]
        self.comparisons = [compare(stats, self.stats[0], noise, interval_and_test)
                            for stats in self.stats[1:]]
        self.found = (list(notes) + report.warnings_of(groups, self.stats)
                      + run_cache_warnings(groups))
        if all(g.n == 1 for g in groups):
            self.header = report.single_header(groups)
            self.rows = report.single_rows(groups, self.comparisons)
            self.table = report.markdown_single(groups, self.rows, self.found)
        else:
            self.header = report.group_header(groups)
            self.rows = report.group_rows(groups, self.stats, self.comparisons)
            self.table = report.markdown_groups(groups, self.stats, self.comparisons,
                                                self.found, noise)


    def summary_lines(self):
        return [report.summary_line(g, self.groups[0], c)
                for g, c in zip(self.groups[1:], self.comparisons)]


def _noise(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of percent") from None
    if not (math.isfinite(value) and 0 <= value < 100):
        raise argparse.ArgumentTypeError(f"{text}: give a percentage from 0 to below 100")
    return value


def parser_of():
    parser = argparse.ArgumentParser(
        description="Compare saved hashbench runs, one group of runs per machine or build, "
                    "in one chart (PNG), one Markdown table and one CSV, with a verdict per "
                    "cell.")
    parser.add_argument("runs", type=Path, nargs="+", metavar="RUN",
                        help="the saved output of a complete run; NAME-1.txt, NAME-2.txt, ... "
                             "form the group NAME")
    parser.add_argument("-o", "--output", type=Path, metavar="PATH",
                        help="the PNG to write; the .md and .csv go beside it "
                             "(default: compare.png, compare.md, compare.csv)")
    parser.add_argument("--label", action="append", default=[], metavar="LABEL",
                        help="a group's label, once per group in order (default: the group's "
                             "name, or a lone run's file name)")
    parser.add_argument("--baseline", metavar="NAME",
                        help="the group (by label or name) that the others are compared with "
                             "(default: the first)")
    parser.add_argument("--noise", type=_noise, default=NOISE_PERCENT, metavar="PCT",
                        help="the noise threshold in percent: a verdict of faster or slower "
                             f"needs the whole interval beyond it (default: {NOISE_PERCENT:g})")
    parser.add_argument("--timer", action="append", default=[], metavar="LABEL_OR_FILE",
                        help="the group (by label) or run (by file) whose Info2 counter is a "
                             "timer, not a cycle counter (the aarch64 generic timer): compared "
                             "in GB/s only; may be given more than once")
    parser.add_argument("--drop-disturbed", action="store_true",
                        help="leave out of the verdicts the runs that their description "
                             "flags as disturbed (run delay over 1 %% of their time, as "
                             "tools/collect_runs.py writes it); a warning names them")
    return parser


def compared(args, argv=None):
    """The groups of `args` (parser_of()'s) read, checked and compared: a Compared. Raises
    Failed with the one line that says why not. `argv` None: run from the command line."""
    noise = args.noise / 100
    # A missing file first: it is neither a saved run nor a CSV, and would otherwise be
    # taken for the wrong kind, or leave one run alone.
    for path in args.runs:
        if not path.exists():
            raise Failed(f"{path}: no such file")
    cores = [p for p in args.runs if is_cores_csv(p)]
    if cores:
        return cores_compared(args, cores, noise, argv)
    formed = form_groups(args.runs)
    check_files(formed)
    if len(formed) < 2 and formed[0][1][1:] == []:
        raise Failed("give two or more runs to compare (tools/plot_run.py charts one)")
    if args.label and len(args.label) != len(formed):
        raise Failed(f"{len(args.label)} --label for {len(formed)} groups: give one per group, "
                     "in order")
    if len(set(args.label)) != len(args.label):
        raise Failed("two groups have the same --label")

    interval_and_test = None
    if any(len(members) > 1 for _, members, _ in formed):
        interval_and_test = scipy_statistics()
        if interval_and_test is None:
            if argv is None:
                rerun_where(__file__, ["scipy"])
            command = [sys.argv[0], *(sys.argv[1:] if argv is None else argv)]
            raise Failed(no_module("scipy", "python3-scipy", "comparing groups of runs",
                                   command[0], command[1:]))

    groups = [read_group(*g) for g in formed]
    labels = args.label or [g.name for g in groups]
    if len(set(labels)) != len(labels):
        labels = [str(g.members[0].path.parent / g.name) for g in groups]
    for g, label in zip(groups, labels):
        g.label = label
    for name in args.timer:
        if not any(name == g.label or any(same_file(name, m.path) for m in g.members)
                   for g in groups):
            raise Failed(f"--timer {name}: no group has that label or run that file")
    try:
        notes = disturbed_runs(groups, args.drop_disturbed)
    except AllDisturbed as e:
        raise Failed(str(e)) from None
    set_counters(groups, args.timer)
    for g in groups:
        for m in g.members:
            reason = no_cycles(m.run, g.timer)
            if reason:
                raise Failed(f"{m.path}: {reason}")
    baseline_first(groups, args.baseline, "group")

    reason = overwritten(outputs_of(chart_of(args)), [m.path for g in groups for m in g.members],
                         [(m.path, g.name) for g in groups if g.grouped for m in g.members],
                         output_given=args.output is not None)
    if reason:
        raise OutputError(reason, EXIT_REFUSED)
    return Compared(groups, noise, interval_and_test, notes)


def baseline_first(groups, baseline, what):
    """Moves the group (or label: `what`) that `baseline` names, by label first, then by
    name, to the front of `groups`; None leaves them as they are. Raises Failed when
    no group has that name, or several do."""
    if baseline is None:
        return
    chosen = ([g for g in groups if g.label == baseline]
              or [g for g in groups if g.name == baseline])
    if not chosen:
        raise Failed(f"--baseline {baseline}: no {what} has that label or name")
    if len(chosen) > 1:
        raise Failed(f"--baseline {baseline}: {len(chosen)} {what}s have that name ("
                     + ", ".join(g.label for g in chosen) + "); give it as one of those "
                     f"or name the {what}s with --label")
    groups.remove(chosen[0])
    groups.insert(0, chosen[0])


def _scipy_statistics(argv, what):
    found = scipy_statistics()
    if found is None:
        if argv is None:
            rerun_where(__file__, ["scipy"])
        command = [sys.argv[0], *(sys.argv[1:] if argv is None else argv)]
        raise Failed(no_module("scipy", "python3-scipy", what, command[0], command[1:]))
    return found


def cores_compared(args, cores, noise, argv):
    """The hashbench_cores CSVs of `args` compared (compare_cores.py): one CSV by its pairs
    of labels, two or more unpaired."""
    others = [p for p in args.runs if p not in cores]
    if others:
        raise Failed(f"{others[0]}: not a hashbench_cores CSV, but {cores[0]} is: compare CSVs "
                     "with CSVs and saved runs with saved runs")
    formed = form_groups(args.runs, ".csv")
    check_files(formed)
    interval_and_test = _scipy_statistics(argv, "comparing hashbench_cores runs")
    if len(formed) == 1 and len(formed[0][1]) == 1:
        path = formed[0][1][0]
        groups, cells = compare_cores.paired_groups(path, read_cores_csv(path))
        paired = True
    else:
        groups, cells = compare_cores.unpaired_groups(formed)
        paired = False
    what = "label" if paired else "group"
    if args.label and len(args.label) != len(groups):
        raise Failed(f"{len(args.label)} --label for {len(groups)} {what}s: give one per "
                     f"{what}, in order")
    if len(set(args.label)) != len(args.label):
        raise Failed(f"two {what}s have the same --label")
    for g, label in zip(groups, args.label):
        g.label = label
    if len({g.label for g in groups}) != len(groups):
        for g in groups:
            g.label = str(g.paths[0].parent / g.name)
    if args.timer:
        raise Failed("--timer: hashbench_cores CSVs give GB/s only, from a clock")
    baseline_first(groups, args.baseline, what)
    inputs = list(dict.fromkeys(p for g in groups for p in g.paths))
    reason = overwritten(outputs_of(chart_of(args)), inputs,
                         [(p, g.name) for g in groups if g.grouped for p in g.paths],
                         output_given=args.output is not None)
    if reason:
        raise OutputError(reason, EXIT_REFUSED)
    return compare_cores.CoresCompared(groups, cells, noise, paired, interval_and_test)


def chart_of(args):
    """The chart the tool writes: -o's, which must name a .png, or compare.png."""
    return chart_output(args.output, Path("compare.png"), [".md", ".csv"])


def outputs_of(png):
    """The files the tool writes: the chart, and beside it the table and the CSV."""
    return [png, png.with_suffix(".md"), png.with_suffix(".csv")]


def main(argv=None):
    return run_tool("compare_runs", _main, argv)


def _main(argv):
    args = parser_of().parse_args(argv)
    outputs = outputs_of(chart_of(args))
    prefer_matplotlib(__file__, argv)
    # Before any work: the paths of the outputs, then the runs.
    with Outputs(outputs) as files:
        try:
            done = compared(args, argv)
        except Failed as e:
            return _fail(str(e))
        png, table, csv = outputs
        files.text(table, "\n".join(done.table) + "\n")
        files.csv(csv, done.header, done.rows)
        failure = draw_with_matplotlib(
            __file__, argv, f"{table} and {csv} are written", png,
            lambda: report.draw_chart(done.groups, done.stats, done.comparisons, files, png,
                                      done.keys))
        files.commit(only=[table, csv] if failure else None)
    if failure:
        return _fail(failure)
    for w in done.found:
        print(f"compare_runs: warning: {w}", file=sys.stderr)
    print("\n".join(map(str, outputs)))
    for line in done.summary_lines():
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
