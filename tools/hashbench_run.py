"""The reader of saved hashbench runs, shared by every tool that reads them (plot_run.py,
compare_runs.py, collect_runs.py), and of what describes a run (its RUN.md, its group's
NAME.md).

The tools' other shared parts live beside it, each in a module of its own: the list of the
kernels and blocks (kernel_list.py), the reader of hashbench_cores output
(cores_output.py), re-running a tool under the system's python3 (system_python.py), and
the one-line failure, the Markdown table and the output files (tool_outputs.py). The
names the tools have always imported from here are imported from those modules below,
so that `from hashbench_run import KERNELS, Outputs, fail` keeps working.

A saved run is the program's whole standard output, `hashbench | tee run.txt`, from any
platform it builds on. Its text is the same everywhere but for three things, which the
reader accepts:

- line endings: LF, or CR LF where stdout is in text mode (Windows);
- the pool address, the C library's rendering of "%p" (glibc prints 0x7f01a001d040,
  MinGW 00000000025A0040): it is read as opaque text up to " ... 64 byte aligned, OK";
- what Info2 counts: the time-stamp counter on x86-64 (the core's nominal clock), the
  generic timer on aarch64 (a fixed rate, not a core clock). The text cannot tell them
  apart, so the tools are told: by an option, or by a "- Counter: timer" line in the
  run's description (RUN.md beside RUN.txt, as in results/).

After the preamble the reader walks the run line by line in the order the program prints
it, so that an error names the line where the run stops being a run. A report line of 0
or negative clocks, or whose figure is not a finite positive number, is refused: it is
not a measurement.

Units. A clock is a millisecond of elapsed time on the program's monotonic clock
(std::chrono::steady_clock, counted from the start of the process), not processor time.
MB means 2^20 bytes: every measurement moves "65536MB", 2^36 bytes. So MB per clock is
MiB per millisecond, GB/s (10^9 bytes per second) is MB per clock * 2^20 * 1000 / 10^9,
and

    bytes per tick = MB moved * 2^20 / (clocks / 1000 * MHz * 10^6),

per tick of the counter Info2 measured, not per core cycle. Both are worked out from the clocks, not from the printed figure, which is rounded to
three decimals.

Repeated runs. tools/collect_runs.py saves the runs of one program on one machine as
NAME-1.txt, NAME-2.txt, ... beside one description NAME.md; the tools read them as one group,
NAME, whose counter kind NAME.md gives (a run's own NAME-k.md, if there is one, comes first).
"""

import math
import re
import struct
from dataclasses import dataclass
from pathlib import Path

from kernel_list import (  # noqa: F401  (re-exported: the tools import them from here)
    BLOCK_LABELS, CHART_BLOCKS, FETCHING, KERNEL_TABLE, KERNELS, RUN_BLOCKS)
from system_python import (  # noqa: F401
    SYSTEM_PYTHONS, draw_with_matplotlib, no_matplotlib, no_module, prefer_matplotlib,
    rerun_where, rerun_where_matplotlib_is)
from tool_outputs import (  # noqa: F401
    EXIT_INTERRUPTED, EXIT_REFUSED, OutputError, Outputs, chart_output, check_outputs, fail,
    markdown_table, run_tool, same_file)

HEADERS = {
    "64MB": "Fetching/Hashing a 64MB block 1024 times i.e. 64GB ...",
    "2MB": "Fetching/Hashing a 2MB block 32*1024 times ...",
    "128KB": "Fetching/Hashing a 128KB block 512*1024 times ...",
    "16KB": "Fetching/Hashing a 16KB block 4*1024*1024 times ...",
}
MOVED_MB = 65536

TITLE = "Brakvel: FNV1A_CorvennaTRIADii vs CRC32_8slice, rev.6."
RESULTS_START = "The results on this computer:"
ALLOCATING = "Allocating HASH memory 512MB ... "
ALLOCATION_DENIED = "Tarnwick: Needed memory allocation denied!"

RESULT_TAIL = re.compile(r"(?P<clocks>-?\d+) clocks or (?P<figure>\S+)MB per clock")
REPORT_LINE = re.compile(
    r"(?P<kernel>\w+): \((?P<block>\d+[MK]B) block\); (?P<moved>-?\d+)MB (?:fetched|hashed) "
    r"in " + RESULT_TAIL.pattern
)
FIGURE = re.compile(r"-?\d+\.\d{3}")
POOL_LINE = re.compile(r"Memory pool starting address: (?P<pool>.+) \.\.\. 64 byte aligned, OK")
INFO1_LINE = re.compile(r"Info1: One second seems to have (?P<ticks>\d{1,3}(?:,\d{3})*) clocks\.")
INFO2_LINE = re.compile(r"Info2: This CPU seems to be working at (?P<mhz>\d{1,3}(?:,\d{3})*) MHz\.")
REFERENCE_CLOCK_LINE = re.compile(r"CPU Clock: (?P<mhz>\d+(?:\.\d+)?) MHz\b.*")
# In a run's description: "- Counter: cycles ..." or "- Counter: timer ...".
COUNTER_LINE = re.compile(r"- Counter: (?P<kind>\S+)")
COUNTER_KINDS = ("cycles", "timer")
# A run of a group: NAME-k.txt, k from 1 without leading zeros.
GROUP_RUN = re.compile(r"(?P<name>.+)-(?P<k>[1-9]\d*)")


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

    @property
    def gb_per_s(self) -> float:
        return self.moved_mb * 2**20 / (self.clocks / 1000) / 1e9

    def bytes_per_tick(self, mhz: float) -> float:
        """Bytes per tick of the counter that Info2 measured at `mhz`: per core cycle only
        where that counter ticks with the core (it does not on x86-64 once the core
        boosts, nor on aarch64, whose generic timer is no core clock at all)."""
        return self.moved_mb * 2**20 / (self.clocks / 1000 * mhz * 1e6)

    # The name the figure had first; scripts and older callers use it.
    bytes_per_cycle = bytes_per_tick


@dataclass
class Run:
    mhz: int  # the Info2 figure: this machine's counter rate
    results: dict  # (kernel, block) -> Measurement, every kernel at every block
    reference_mhz: float  # the reference laptop's, from the preamble
    reference: dict  # (kernel, block) -> Measurement, those the preamble lists
    pool: str = ""  # the pool address as the C library printed it
    mhz_line: int = 0  # the Info2 line's number
    preamble: tuple = ()  # the lines before "The results on this computer:"

    def rows(self):
        """The measurements in the run's order."""
        return [self.results[(k, b)] for b in RUN_BLOCKS for k in KERNELS]


def figure_text(clocks: int) -> str:
    """The MB-per-clock figure the program prints for `clocks`: 65536 / clocks in single
    precision, with three decimals."""
    return f"{struct.unpack('f', struct.pack('f', MOVED_MB / clocks))[0]:.3f}"


def unusable(clocks: int, figure: str):
    """Why a report line's `clocks` and printed `figure` cannot be a measurement, or None.
    A cell of 0 clocks prints infinity (in the C library's spelling: inf, MinGW 1.#INF00),
    one of negative clocks a negative figure: neither is a time that a read took."""
    if clocks == 0:
        return "0 clocks, an infinite figure"
    if clocks < 0:
        return f"{clocks} clocks, a negative time"
    try:
        value = float(figure)
    except ValueError:
        return None  # not a figure at all: the line was altered, as the reader says
    if not (math.isfinite(value) and value > 0):
        return f"the figure {figure} is not a finite positive number"
    return None


def split_lines(text: str):
    """The lines of `text` and whether its last line lacks its newline. Only LF ends a
    line (one CR before it is dropped), so that line numbers are those of an editor."""
    lines = text.split("\n")
    unterminated = lines[-1] != ""
    if not unterminated:
        lines.pop()
    return [line[:-1] if line.endswith("\r") else line for line in lines], unterminated


def _quote(line: str) -> str:
    return repr(line if len(line) <= 72 else line[:69] + "...")


def _reference_measurements(lines):
    """The reference laptop's results for the kernels and blocks among `lines`."""
    found = {}
    for line in lines:
        m = REPORT_LINE.fullmatch(line)
        if m and m["kernel"] in KERNELS and m["block"] in RUN_BLOCKS:
            key = (m["kernel"], m["block"])
            found.setdefault(key, Measurement(key[0], key[1], int(m["moved"]), int(m["clocks"]),
                                              m["figure"]))
    return found


def _expected_result(kernel: str, block: str) -> str:
    verb = "fetched" if kernel in FETCHING else "hashed"
    return f"{kernel}: ({block} block); {MOVED_MB}MB {verb} in "


def parse_run(text: str) -> Run:
    """Reads the whole output of one run; raises RunError if it is not one."""
    lines, unterminated = split_lines(text)
    starts = [i for i, line in enumerate(lines) if line == RESULTS_START]
    if not starts:
        if TITLE in lines:
            raise RunError(f"the run ends inside its preamble, at line {len(lines)}, before any result")
        raise RunError("not the output of a hashbench run")
    if len(starts) > 1:
        raise RunError(f"holds {len(starts)} runs (from lines {starts[0] + 1} and {starts[1] + 1}); "
                       "save each run to a file of its own")

    reference_mhz = None
    for line in lines[: starts[0]]:
        m = REFERENCE_CLOCK_LINE.fullmatch(line.rstrip())
        if m:
            reference_mhz = float(m["mhz"])
            break
    reference = _reference_measurements(lines[: starts[0]])
    if not reference_mhz or not reference:
        raise RunError("its preamble lacks the reference laptop's clock rate or results")

    # From here on every line is where the program prints it. `at` is the 0-based index
    # of the line to read next; an error names line at + 1.
    at = starts[0] + 1
    results = {}
    order = [(k, b) for b in RUN_BLOCKS for k in KERNELS]

    def stop(what: str):
        """The run does not go on as it should at line `at`: say where and why."""
        missing = order[len(results)]
        incomplete = (f"incomplete run: {len(results)} of {len(order)} results, the first "
                      f"missing is {missing[0]} at {BLOCK_LABELS[missing[1]]}")
        if at >= len(lines):
            raise RunError(f"{incomplete}; the run ends after line {len(lines)} (was it cut short?)")
        if unterminated and at == len(lines) - 1:
            raise RunError(f"line {at + 1}: {incomplete}; the run ends inside this line "
                           "(was it cut short?)")
        raise RunError(f"line {at + 1}: {what}, found {_quote(lines[at])}")

    def take(expected: str, what: str):
        nonlocal at
        if at >= len(lines) or lines[at] != expected:
            stop(what)
        at += 1

    def take_match(pattern, what: str):
        nonlocal at
        m = pattern.fullmatch(lines[at]) if at < len(lines) else None
        if not m:
            stop(what)
        at += 1
        return m

    take("", "expected the empty line after the preamble")
    if at < len(lines) and lines[at] == ALLOCATING and lines[at + 1 : at + 2] == [ALLOCATION_DENIED]:
        raise RunError(f"line {at + 2}: the run stopped early: its memory pool could not be allocated")
    take(ALLOCATING + "OK", "expected the allocation line 'Allocating HASH memory 512MB ... OK'")
    take("", "expected an empty line after the allocation line")
    pool = take_match(POOL_LINE, "expected the pool line 'Memory pool starting address: "
                                 "... 64 byte aligned, OK'")["pool"]
    take("", "expected an empty line before the Info lines")
    take_match(INFO1_LINE, "expected the Info1 line (clocks in one second)")
    mhz_line = at + 1
    mhz = int(take_match(INFO2_LINE, "no Info2 line (the counter's MHz) where it belongs")
              ["mhz"].replace(",", ""))
    for block in RUN_BLOCKS:
        take("", f"expected the empty line before the {BLOCK_LABELS[block]} block")
        take(HEADERS[block], f"expected the {BLOCK_LABELS[block]} block's header {HEADERS[block]!r}")
        for kernel in KERNELS:
            head = _expected_result(kernel, block)
            line = lines[at] if at < len(lines) else ""
            m = RESULT_TAIL.fullmatch(line[len(head):]) if line.startswith(head) else None
            if not m:
                stop(f"expected the report line of {kernel} at {BLOCK_LABELS[block]}")
            clocks, figure = int(m["clocks"]), m["figure"]
            reason = unusable(clocks, figure)
            if reason:
                raise RunError(f"line {at + 1}: {reason}: not a usable measurement")
            # The figure follows from the clocks, to within one unit of its last digit,
            # so that a C library that rounds its last digit otherwise still reads.
            if not (FIGURE.fullmatch(figure) and
                    abs(float(figure) - float(figure_text(clocks))) < 0.0015):
                raise RunError(f"line {at + 1}: {figure}MB per clock is not what {clocks} clocks "
                               f"give ({figure_text(clocks)}): the line was altered")
            results[(kernel, block)] = Measurement(kernel, block, MOVED_MB, clocks, figure)
            at += 1
    for number in range(at, len(lines)):
        if lines[number].strip():
            raise RunError(f"line {number + 1}: text after the run's last result, "
                           f"{_quote(lines[number])}")
    return Run(mhz, results, reference_mhz, reference, pool, mhz_line, tuple(lines[: starts[0]]))


def read_run(path: Path) -> Run:
    """Reads the run saved in `path`; raises RunError (naming no file) if it cannot."""
    try:
        data = path.read_bytes()
    except FileNotFoundError:
        raise RunError("no such file") from None
    except OSError as e:
        raise RunError(f"cannot read it: {e.strerror}") from None
    return parse_run(data.decode("utf-8", errors="replace"))


def no_cycles(run: Run, timer: bool):
    """Why bytes per cycle cannot be worked out for `run` if its Info2 counter is not a
    `timer`, or None: its Info2 line gives 0 MHz."""
    if timer or run.mhz:
        return None
    return (f"line {run.mhz_line}: Info2 gives 0 MHz, so bytes per cycle cannot be worked out "
            "(if it is a timer, say --timer)")


def group_name_of(run_path: Path):
    """NAME if the file is named NAME-k.txt (it may be run k of the group NAME), else None."""
    m = GROUP_RUN.fullmatch(run_path.stem)
    return m["name"] if m and run_path.suffix == ".txt" else None


def description_of(run_path: Path) -> Path:
    """Where a run's own description lives: RUN.md beside RUN.txt."""
    return run_path.with_suffix(".md")


def descriptions_of(run_path: Path, group=None):
    """The descriptions that may say what a run is, first first: its own RUN.md, then its
    group's GROUP.md beside it."""
    found = [description_of(run_path)]
    if group:
        found.append(run_path.with_name(group + ".md"))
    return [d for d in found if d != run_path]



def overwritten(outputs, run_paths, groups=(), output_given=False):
    """Why a tool must not write `outputs`, or None: one of them would overwrite a run of
    `run_paths` or a description of it (RUN.md beside RUN.txt, or GROUP.md for each
    (run, group) of `groups`), even one not written yet. The hint "use -o" only where
    -o was not given (`output_given`): with it the user chose the name."""
    inputs = []
    for path, group in groups:
        for description in descriptions_of(path, group):
            inputs.append((description, f"the description of {path}"))
    for path in run_paths:
        inputs.append((description_of(path), f"the description of {path}"))
        inputs.append((path, f"the run {path}"))
    hint = "; name another -o" if output_given else "; use -o"
    for out in outputs:
        for path, what in inputs:
            if same_file(out, path):
                return f"{out}: the output would overwrite {what}{hint}"
    return None


def counter_said(run_path: Path, group=None):
    """(kind, description, line number) of the first "- Counter:" line among the run's
    descriptions (its own, then its group's), or None if none says. Raises RunError naming
    the description and the line if the line is not understood."""
    for description in descriptions_of(run_path, group):
        if not description.is_file():
            continue
        try:
            lines, _ = split_lines(description.read_bytes().decode("utf-8", errors="replace"))
        except OSError as e:
            raise RunError(f"{description}: cannot read it: {e.strerror}") from None
        for number, line in enumerate(lines, 1):
            m = COUNTER_LINE.match(line)
            if m:
                kind = m["kind"].rstrip(".,;:")
                if kind not in COUNTER_KINDS:
                    raise RunError(f"{description}: line {number}: the counter is 'cycles' or "
                                   f"'timer', not {m['kind']!r}")
                return kind, description, number
    return None


def counter_of(run_path: Path, group=None):
    """'cycles', 'timer' or None (not said), from the run's description (or its group's)."""
    said = counter_said(run_path, group)
    return said[0] if said else None


# --- What disturbed a whole run ------------------------------------------------------------
#
# tools/collect_runs.py writes one line per run into its group's description:
#
#   - Run NAME-k.txt: run time 61.234 s, run delay 0.118 s (0.19 % of its time on or
#     waiting for a CPU), involuntary switches 812, machine steal 0.30 s
#
# (on one line): the child's time on a CPU and its time runnable but waiting for one (the
# kernel's schedstat of its main thread), the switches the scheduler forced on it, and the
# steal of the whole machine over the run (the time its hypervisor ran something else on
# its vCPUs), summed over the CPUs. A figure that could not be read says "not read (WHY)"
# instead. A run whose delay is over DISTURBED_SHARE of its time is flagged "; disturbed".
# Descriptions written before these lines existed have none: such a run's conditions are
# not known, and it is not flagged.

DISTURBED_SHARE = 0.01
RUN_CONDITIONS_LINE = re.compile(r"- Run (?P<run>[^:\s]+\.txt): (?P<rest>.*)")
_NOT_READ = r"not read(?: \([^)]*\))?"
_FIELDS = {
    "run_seconds": re.compile(rf"run time (?:(?P<v>\d+(?:\.\d+)?) s|{_NOT_READ})"),
    "delay_seconds": re.compile(rf"run delay (?:(?P<v>\d+(?:\.\d+)?) s|{_NOT_READ})"),
    "involuntary": re.compile(rf"involuntary switches (?:(?P<v>\d+)|{_NOT_READ})"),
    "steal_seconds": re.compile(rf"machine steal (?:(?P<v>\d+(?:\.\d+)?) s|{_NOT_READ})"),
}


@dataclass(frozen=True)
class RunConditions:
    """What disturbed one run, as far as it was read: None where it was not."""
    run_seconds: float = None
    delay_seconds: float = None
    involuntary: int = None
    steal_seconds: float = None

    @property
    def delay_share(self):
        """The run delay's share of the time the run was on or waiting for a CPU: 0 to 1."""
        if self.run_seconds is None or self.delay_seconds is None:
            return None
        whole = self.run_seconds + self.delay_seconds
        return self.delay_seconds / whole if whole > 0 else 0.0

    @property
    def disturbed(self):
        share = self.delay_share
        return share is not None and share > DISTURBED_SHARE


def conditions_line(run_name, conditions, why_not=None):
    """The description's line for the run `run_name` (NAME-k.txt); `why_not` maps a field
    of RunConditions that is None to why it was not read."""
    c = conditions
    reasons = {name: (why_not or {}).get(name) for name in _FIELDS}

    def figure(value, text, name):
        if value is not None:
            return text.format(value)
        return f"not read ({reasons[name]})" if reasons[name] else "not read"

    share = c.delay_share
    delay = figure(c.delay_seconds, "{:.3f} s", "delay_seconds")
    if share is not None:
        delay += f" ({share * 100:.2f} % of its time on or waiting for a CPU)"
    line = (f"- Run {run_name}: run time {figure(c.run_seconds, '{:.3f} s', 'run_seconds')}, "
            f"run delay {delay}, involuntary switches "
            f"{figure(c.involuntary, '{}', 'involuntary')}, "
            f"machine steal {figure(c.steal_seconds, '{:.2f} s', 'steal_seconds')}")
    if c.disturbed:
        line += f"; disturbed: its run delay is over {DISTURBED_SHARE * 100:g} % of its time"
    return line


def parse_conditions(text):
    """The RunConditions of the rest of a "- Run NAME-k.txt: " line; a field that is
    missing or not read is None."""
    found = {}
    for name, pattern in _FIELDS.items():
        m = pattern.search(text)
        value = m["v"] if m else None
        found[name] = None if value is None else (int(value) if name == "involuntary"
                                                  else float(value))
    return RunConditions(**found)


def run_conditions(run_path: Path, group=None):
    """The RunConditions of the run `run_path` from its descriptions (its own, then its
    group's), or None where none has its line (an older description, or none at all)."""
    for description in descriptions_of(run_path, group):
        try:
            text = description.read_bytes().decode("utf-8", errors="replace")
        except OSError:
            continue
        for line in split_lines(text)[0]:
            m = RUN_CONDITIONS_LINE.fullmatch(line)
            if m and m["run"] == run_path.name:
                return parse_conditions(m["rest"])
    return None
