"""The reader of saved hashbench runs, shared by every tool that reads them (plot_run.py,
compare_runs.py, collect_runs.py), the one list of the ten kernels in the program's order,
and what the tools would otherwise each write for themselves: the one-line failure and the
Markdown table.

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

import csv
import io
import math
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

# The run's order: kernels within a block, and blocks. This is the one Python list of the
# kernels, each with what its step does to the data (a read loop fetches, a hash hashes):
# every tool and test takes it from here, and a test holds it to the C++ table
# (kernels/kernel_table.h).
KERNEL_TABLE = (
    ("BURST_Read_4DWORDS", "fetches"),
    ("BURST_Read_8DWORDSi", "fetches"),
    ("XXH_256", "hashes"),
    ("FNV1A_Suvelle", "hashes"),
    ("FNV1A_CorvennaTRIADiiXMM", "hashes"),
    ("FNV1A_CorvennaTRIADii", "hashes"),
    ("FNV1A_CorvennaTRIAD", "hashes"),
    ("FNV1A_Talvane", "hashes"),
    ("FNV1A_Delmarth", "hashes"),
    ("CRC32_SlicingBy8K2", "hashes"),
)
KERNELS = tuple(name for name, _ in KERNEL_TABLE)
FETCHING = tuple(name for name, action in KERNEL_TABLE if action == "fetches")
RUN_BLOCKS = ("64MB", "2MB", "128KB", "16KB")
# Smallest first on the charts: L1, L2, last-level cache, memory.
CHART_BLOCKS = ("16KB", "128KB", "2MB", "64MB")
BLOCK_LABELS = {"16KB": "16 KB", "128KB": "128 KB", "2MB": "2 MB", "64MB": "64 MB"}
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
    results: dict  # (kernel, block) -> Measurement, all 40
    reference_mhz: float  # the reference laptop's, from the preamble
    reference: dict  # (kernel, block) -> Measurement, those the preamble lists
    pool: str = ""  # the pool address as the C library printed it
    mhz_line: int = 0  # the Info2 line's number
    preamble: tuple = ()  # the lines before "The results on this computer:"

    def rows(self):
        """The 40 measurements in the run's order."""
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
    """The reference laptop's results for the ten kernels and four blocks among `lines`."""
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
        incomplete = (f"incomplete run: {len(results)} of 40 results, the first missing is "
                      f"{missing[0]} at {BLOCK_LABELS[missing[1]]}")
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


def _same_file(a: Path, b: Path) -> bool:
    """Whether `a` and `b` name one file: the same resolved path, or, where both exist,
    the same file under two names (a hard link, a bind mount)."""
    if a.resolve() == b.resolve():
        return True
    try:
        return a.exists() and b.exists() and os.path.samefile(a, b)
    except OSError:
        return False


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
            if _same_file(out, path):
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


# The chart needs matplotlib. A user whose first python3 is not the system's (pyenv, a
# virtual environment) has installed Debian's python3-matplotlib for the system one.
SYSTEM_PYTHONS = ("/usr/bin/python3",)
_REEXEC = "HASHBENCH_TOOLS_REEXEC"


def _has_modules(python: str, modules) -> bool:
    try:
        return subprocess.run([python, "-c", "; ".join(f"import {m}" for m in modules)],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=60).returncode == 0
    except (OSError, subprocess.SubprocessError):
        return False


def rerun_where(script: str, modules) -> None:
    """For a tool that lacks one of `modules`: if the system's python3 has them all, runs
    the tool again from the start under that one, with the same arguments; otherwise
    returns."""
    if os.environ.get(_REEXEC):
        return
    for python in SYSTEM_PYTHONS:
        if os.access(python, os.X_OK) and _has_modules(python, modules):
            sys.stdout.flush()
            sys.stderr.flush()
            os.environ[_REEXEC] = "1"
            os.execv(python, [python, os.path.abspath(script), *sys.argv[1:]])


def rerun_where_matplotlib_is(script: str) -> None:
    """For a tool that has found no matplotlib: if the system's python3 has it, runs the
    tool again from the start under that one, with the same arguments (it reads the runs
    and writes the same tables again, then draws); otherwise returns."""
    rerun_where(script, ["matplotlib"])


def no_module(module: str, package: str, what: str, script: str, argv) -> str:
    """The one-line message for a tool that lacks `module` for `what`: both interpreters
    and the command."""
    here = sys.executable or "this python3"
    others = [p for p in SYSTEM_PYTHONS if os.access(p, os.X_OK)]
    if not others:
        return (f"{what} needs {module}, which {here} lacks: install it for that "
                f"interpreter ({here} -m pip install {module}; Debian: apt-get install "
                f"{package})")
    command = shlex.join([others[0], script, *argv])
    if os.path.abspath(here) == os.path.abspath(others[0]):
        return (f"{what} needs {module}, which {here} lacks: apt-get install {package}, "
                f"then run {command}")
    return (f"{what} needs {module}, which neither {here} (the python3 first on your PATH) "
            f"nor {others[0]} has: apt-get install {package}, then run {command}")


def no_matplotlib(script: str, argv) -> str:
    """The one-line message for a tool that cannot draw: both interpreters and the command."""
    return no_module("matplotlib", "python3-matplotlib", "drawing the chart", script, argv)


def prefer_matplotlib(script: str, argv) -> None:
    """For a chart tool run from the command line (`argv` None) whose python3 lacks
    matplotlib: runs it again under the system's python3 if that one has it. Called
    before any work, so that nothing is under way when the process is replaced."""
    if argv is not None:
        return
    try:
        import matplotlib  # noqa: F401  (only to know whether the chart can be drawn)
    except ImportError:
        rerun_where_matplotlib_is(script)


def draw_with_matplotlib(script: str, argv, written: str, png, draw):
    """Draws a tool's chart with draw() if matplotlib loads, and returns None; if it does
    not load, the one-line reason, saying what is `written` already."""
    try:
        import matplotlib  # noqa: F401  (only to know whether the chart can be drawn)
    except ImportError:
        command = [sys.argv[0], *(sys.argv[1:] if argv is None else argv)]
        return f"{no_matplotlib(command[0], command[1:])}; {written}, {png} is not"
    draw()
    return None


# --- What the tools share besides the reader ---------------------------------------------

def fail(tool: str, message: str, status: int = 1) -> int:
    """A tool's failure: one line on stderr, "TOOL: error: MESSAGE" with the message's
    white space folded to single spaces, and the exit status to return (1, or
    EXIT_REFUSED for an output refused before any work)."""
    print(f"{tool}: error: {' '.join(message.split())}", file=sys.stderr)
    return status


def markdown_table(header, rows, rules=None):
    """The lines of a Markdown table: `header`, the rule under it (per column its text,
    "---" where `rules` gives none, "--:" to align right) and `rows`, each a list of
    cells (written with str())."""
    rules = rules or ["---"] * len(header)
    return (["| " + " | ".join(header) + " |", "|" + "|".join(rules) + "|"]
            + ["| " + " | ".join(str(c) for c in row) + " |" for row in rows])


# --- Writing the tools' outputs ------------------------------------------------------------
#
# Every file a tool writes goes through one Outputs: the paths are checked before any work,
# each file is written to a temporary file beside it (same folder, so the rename cannot
# cross file systems) and renamed over its target only when every output is complete. An
# error or a Ctrl-C on the way removes the temporary files, so a previous file stays as it
# was, and nothing is left beside a folder.

EXIT_REFUSED = 2  # an output that cannot be written, seen before any work
EXIT_INTERRUPTED = 130  # Ctrl-C, as a shell reports SIGINT


class OutputError(Exception):
    """An output that cannot be written: one line, and the exit status (EXIT_REFUSED when
    it was seen before any work, 1 when the writing failed)."""

    def __init__(self, message: str, status: int = 1):
        super().__init__(message)
        self.status = status


def chart_output(output, default: Path, beside) -> Path:
    """The chart a chart tool writes: `output` (its -o), which must name a .png, or
    `default`. `beside` are the suffixes of the files written beside the chart."""
    if output is None:
        return default
    if output.is_dir():
        raise OutputError(f"-o {output}: is a folder; name the chart, a .png in it",
                          EXIT_REFUSED)
    if output.suffix.lower() != ".png":
        chart = output.with_suffix(".png")
        kinds = " and the ".join({".md": "table", ".csv": "CSV"}.get(s, s) for s in beside)
        places = " and ".join(str(chart.with_suffix(s)) for s in beside)
        verb = "go" if len(beside) > 1 else "goes"
        rest = f"; the {kinds} {verb} beside it ({places})" if beside else ""
        raise OutputError(f"-o {output}: -o names the chart, a .png such as {chart}{rest}",
                          EXIT_REFUSED)
    return output


def _nearest_folder(path: Path) -> Path:
    """The nearest existing folder at or above `path`'s folder."""
    folder = path.parent
    while not folder.exists() and folder != folder.parent:
        folder = folder.parent
    return folder


def check_outputs(outputs, inputs=()):
    """Raises OutputError (EXIT_REFUSED) with the one reason why one of `outputs` cannot
    be written: it is a folder, or not a plain file; a folder above it is a file; it or
    the folder it goes in cannot be written; two outputs, or an output and one of
    `inputs` (pairs of a path and what it is), are the same file. A missing folder is
    made when the files are written."""
    for out in outputs:
        if out.is_dir():
            raise OutputError(f"{out}: is a folder; name a file in it", EXIT_REFUSED)
        if out.exists() and not out.is_file():
            raise OutputError(f"{out}: not a plain file; name a file to write",
                              EXIT_REFUSED)
        folder = _nearest_folder(out)
        if not folder.is_dir():
            raise OutputError(f"{out}: {folder} is not a folder", EXIT_REFUSED)
        if not os.access(folder, os.W_OK | os.X_OK):
            raise OutputError(f"{out}: cannot be written: the folder {folder} is not writable",
                              EXIT_REFUSED)
        if out.exists() and not os.access(out, os.W_OK):
            raise OutputError(f"{out}: cannot be written: it is read-only", EXIT_REFUSED)
    for i, out in enumerate(outputs):
        for other in outputs[:i]:
            if _same_file(out, other):
                raise OutputError(f"{out}: the same file as the output {other}", EXIT_REFUSED)
        for path, what in inputs:
            if _same_file(out, path):
                raise OutputError(f"{out}: the output would overwrite {what}", EXIT_REFUSED)


def _write(file, data: bytes) -> None:
    """Every write of every output (the seam the tests fail at will)."""
    file.write(data)


class _Staged:
    """A binary file object over a temporary file whose every write goes through _write."""

    def __init__(self, raw):
        self._raw = raw

    def write(self, data):
        _write(self._raw, bytes(data))
        return len(data)

    def flush(self):
        self._raw.flush()

    def tell(self):
        return self._raw.tell()

    def seek(self, *args):
        return self._raw.seek(*args)

    seekable = writable = staticmethod(lambda: True)
    readable = staticmethod(lambda: False)

    closed = property(lambda self: self._raw.closed)


class Outputs:
    """The files one tool writes, checked at once (see check_outputs), each written to a
    temporary file beside it and renamed into place by commit(). Used as a context
    manager: whatever leaves the block before commit() (an error, KeyboardInterrupt)
    removes the temporary files and any folder made for them."""

    def __init__(self, outputs, inputs=()):
        self.paths = list(outputs)
        check_outputs(self.paths, inputs)
        self._staged = {}  # target -> temporary path
        self._made = []  # the folders made for the outputs, deepest last

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        self.discard()
        return False

    def _folder_of(self, path: Path) -> None:
        missing = []
        folder = path.parent
        while not folder.exists() and folder != folder.parent:
            missing.append(folder)
            folder = folder.parent
        for folder in reversed(missing):
            folder.mkdir()
            self._made.append(folder)

    def stage(self, path: Path, fill) -> None:
        """Writes `path`'s content to a temporary file beside it: fill(file) writes into a
        binary file object. Raises OutputError (exit 1) if it cannot."""
        assert path in self.paths, path
        try:
            self._folder_of(path)
            handle, temporary = tempfile.mkstemp(dir=path.parent, prefix=f".{path.name}.",
                                                 suffix=".tmp")
        except OSError as e:
            raise OutputError(f"cannot write {path}: {e.strerror}") from None
        self._staged[path] = Path(temporary)
        try:
            # mkstemp makes the file for its owner alone: give it the mode the target
            # has, or that of a new file.
            os.chmod(temporary, path.stat().st_mode & 0o7777 if path.exists() else
                     0o666 & ~_umask())
            with os.fdopen(handle, "wb") as raw:
                fill(_Staged(raw))
        except OSError as e:
            raise OutputError(f"cannot write {path}: {e.strerror or e}") from None

    def text(self, path: Path, text: str) -> None:
        self.stage(path, lambda f: f.write(text.encode("utf-8")))

    def csv(self, path: Path, header, rows) -> None:
        def fill(f):
            out = io.StringIO(newline="")
            writer = csv.writer(out, lineterminator="\n")
            writer.writerow(header)
            writer.writerows(rows)
            f.write(out.getvalue().encode("utf-8"))
        self.stage(path, fill)

    def png(self, path: Path, figure) -> None:
        """A matplotlib Figure, saved as PNG (the temporary file's name says no kind)."""
        self.stage(path, lambda f: figure.savefig(f, format="png"))

    def commit(self, only=None) -> None:
        """Renames the staged files (or those of `only`) over their targets, in the order
        they were given. Raises OutputError (exit 1) naming the target that could not be
        replaced; its temporary file is removed."""
        for path in self.paths:
            if path not in self._staged or (only is not None and path not in only):
                continue
            temporary = self._staged.pop(path)
            try:
                os.replace(temporary, path)
            except OSError as e:
                _remove(temporary)
                raise OutputError(f"cannot replace {path}: {e.strerror or e}") from None
        if only is None:
            self._made = []

    def discard(self) -> None:
        for temporary in self._staged.values():
            _remove(temporary)
        self._staged = {}
        for folder in reversed(self._made):
            try:
                folder.rmdir()
            except OSError:
                pass
        self._made = []


def _umask() -> int:
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def _remove(path: Path) -> None:
    try:
        os.unlink(path)
    except OSError:
        pass


def run_tool(tool: str, main, argv=None) -> int:
    """Runs a tool's `main(argv)`: an OutputError is its one line and status; Ctrl-C is
    one line and EXIT_INTERRUPTED (the outputs' temporary files are removed by then)."""
    try:
        return main(argv)
    except OutputError as e:
        fail(tool, str(e))
        return e.status
    except KeyboardInterrupt:
        print(f"{tool}: interrupted; no file was written or changed", file=sys.stderr)
        return EXIT_INTERRUPTED
