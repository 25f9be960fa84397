"""The reader of hashbench_cores output, CSV (--format csv) or JSON Lines (--format json),
shared by every tool that reads it (plot_cores.py, compare_runs.py through
compare_cores.py), as hashbench_run.py is the reader of saved runs.

A run is read whole or refused: every error is one line that names the file and, where
there is one, the line where the file stops being a run. A run is refused when

- it is the rows an interrupted sweep kept (FILE.partial), or its last line has no line
  end (hashbench_cores ends every row with one: the file was cut inside a row);
- it is empty, not UTF-8, or its header (the CSV's first line, the first object's keys)
  lacks one of COLUMNS or does not start with CORES_HEADER;
- a row has not the header's fields; names a kernel that is neither one of the ten nor a
  plug-in's LABEL:NAME, or a block that is neither fixed nor a cache level; has a number
  that is not one (threads, cores, bytes, seconds, GB/s, the clocks, the ceiling, the
  repeats), is negative, or is 0 where it is a measurement (seconds, GB/s, the ceiling,
  every repeat's GB/s); has more cores than threads, not one CPU per thread, a GB/s that
  does not follow from its threads, bytes and seconds, or a repeat count that is not the
  number of its repeats' figures;
- a cell (kernel, block, threads) comes twice, or is missing from the sweep: every kernel
  of the run at every block on every thread count the run has.

The caches (l2_bytes, l3_bytes) are 0 where the topology reports none: read as None.
pair_agrees (the pair check's verdict on a row's pair) is 1 or 0, empty (JSON null) for a
row of no pair and absent from older runs: read as True, False or None; any other value
refuses the run.

Whether the machine was the cell's (disturbed, retries, run_delay_pct, steal_pct,
involuntary_switches, migrations, clock_ghz_before, clock_ghz_after,
gb_per_s_concurrent, thread_rate_ratio) is read where the run has those columns: an older
run, without them, stays valid and reads them as None, and so does a reading the system
did not give (an empty CSV field, a JSON null).
"""

import csv
import json
import math
import re
from dataclasses import dataclass, field
from pathlib import Path

from kernel_list import BLOCK_LABELS, KERNELS

# A hashbench_cores CSV starts with this; it writes more columns after them.
CORES_HEADER = "kernel,block,cores,threads,bytes_per_thread,seconds,gb_per_s"
# The columns a run must have, CSV or JSON; hashbench_cores writes more after them.
COLUMNS = ("kernel", "block", "cores", "threads", "bytes_per_thread", "seconds",
           "gb_per_s", "thread_gb_per_s_min", "thread_gb_per_s_max", "clock_ghz_one_core",
           "clock_ghz", "ceiling_gb_per_s", "cpus")
# Its blocks: fixed, or (--blocks levels) sized from the machine's caches, smallest first.
FIXED_BLOCKS = {"16KB": 16 << 10, "128KB": 128 << 10, "2MB": 2 << 20, "64MB": 64 << 20}
LEVEL_BLOCKS = ("L1", "L2", "L3", "memory")
# A plug-in's kernel: LABEL:NAME.
PLUGIN_KERNEL = re.compile(r"[^:,\s]+:[^:,\s]+")
# A figure is printed to three decimals, the seconds to six: the GB/s worked out again
# from the threads, bytes and seconds agrees with the printed one to this much, or
# a millionth of a second (the seconds' last digit) for the shortest cells.
TOLERANCE = 0.002
# hashbench_cores keeps the completed rows of an interrupted sweep in FILE.partial.
PARTIAL = ".partial"


class CoresError(Exception):
    """Output that is not a complete hashbench_cores run; the message, one line, names
    the file and the line."""


@dataclass
class CoresRow:
    """One cell of a run: a kernel at a block on a number of threads. `runs` is every
    repeat's GB/s in run order (None without gb_per_s_runs); the bytes of the block and
    of the caches are None where the run does not give them."""

    kernel: str
    block: str
    threads: int
    cores: int
    gb_per_s: float
    runs: list = None
    block_bytes: int = None
    l2_bytes: int = None
    l3_bytes: int = None
    bytes_per_thread: int = 0
    seconds: float = 0.0
    ceiling: float = 0.0
    clock_one: float = 0.0  # clock_ghz_one_core: one core busy
    clock_all: float = 0.0  # clock_ghz: all of the row's cores busy
    cpus: tuple = ()
    pair_agrees: bool = None  # the pair check's verdict; None for a row of no pair
    # The conditions of the cell, None where the run does not give them.
    disturbed: bool = None
    retries: int = None
    run_delay_pct: float = None
    steal_pct: float = None
    involuntary_switches: int = None
    migrations: int = None
    clock_before: float = None  # clock_ghz_before
    clock_after: float = None   # clock_ghz_after
    gb_per_s_concurrent: float = None
    thread_rate_ratio: float = None
    line: int = 0
    fields: dict = field(default_factory=dict, repr=False)  # every column, as text

    @property
    def name(self):
        """The kernel's NAME: a plug-in's LABEL:NAME without its label."""
        return self.kernel.partition(":")[2] or self.kernel

    @property
    def label(self):
        """A plug-in's LABEL, "" for a built-in kernel."""
        return self.kernel.partition(":")[0] if ":" in self.kernel else ""


def block_text(block):
    """A block as the tables name it: "16 KB" for 16KB, a level as it is."""
    return BLOCK_LABELS.get(block, block)


def is_cores_csv(path):
    """Whether `path` starts as a hashbench_cores CSV does (False if it cannot be read)."""
    try:
        with path.open("rb") as f:
            first = f.readline(4096).decode("utf-8", errors="replace")
    except OSError:
        return False
    return first.startswith(CORES_HEADER)


def _number(text, kind, what, line, positive=False):
    try:
        value = kind(text)
    except (TypeError, ValueError):
        raise CoresError(f"line {line}: {what} is {text!r}, not a number") from None
    if not math.isfinite(value) or value < 0:
        raise CoresError(f"line {line}: {what} is {text!r}, not a positive number")
    if positive and value <= 0:
        raise CoresError(f"line {line}: {what} is {text}: not a usable measurement")
    return value


def _csv_records(lines):
    """(line number, {column: text}) of each row of a CSV's `lines`, and the header."""
    reader = csv.DictReader(lines)
    header = reader.fieldnames or []
    records = []
    for get in reader:
        number = reader.line_num
        extra = get.pop(None, None) or []
        if extra or None in get.values():
            fields = len(header) + len(extra) - sum(v is None for v in get.values())
            raise CoresError(f"line {number}: {fields} fields, not the header's {len(header)}")
        records.append((number, get))
    return header, records, reader.line_num + 1


def _text(value):
    """A JSON value as the CSV writes it: arrays joined by ';'."""
    if isinstance(value, list):
        return ";".join(_text(v) for v in value)
    if isinstance(value, bool) or value is None:
        return json.dumps(value)
    return str(value)


def _json_records(lines):
    """The same for JSON Lines, one object a row; the first object's keys are the header."""
    header, records = None, []
    for number, line in enumerate(lines, 1):
        try:
            value = json.loads(line)
        except ValueError:
            value = None
        if not isinstance(value, dict):
            raise CoresError(f"line {number}: not a JSON object")
        if header is None:
            header = list(value)
        if list(value) != header:
            raise CoresError(f"line {number}: {len(value)} fields, not the first row's "
                             f"{len(header)}" if len(value) != len(header) else
                             f"line {number}: its fields are not the first row's")
        records.append((number, {k: _text(v) for k, v in value.items()}))
    return header or [], records, len(lines) + 1


def parse_cores(text, complete=True):
    """The rows of one run (CSV or JSON Lines; LF or CR LF line ends), in its order:
    [CoresRow]. Raises CoresError (naming the line, not the file) if it is not a complete
    run; `complete` False takes a sweep that lacks cells."""
    lines = text.replace("\r\n", "\n").split("\n")
    cut = len(lines) if lines[-1] else None
    while lines and not lines[-1]:
        lines.pop()
    if cut and lines:
        raise CoresError(f"line {cut}: the row is cut short (the file ends inside it)")
    if not lines:
        raise CoresError("line 1: the file is empty, not hashbench_cores's CSV")
    form = "JSON" if lines[0].lstrip().startswith("{") else "CSV"
    header, records, end = (_json_records if form == "JSON" else _csv_records)(lines)
    missing = [c for c in COLUMNS if c not in header]
    if missing:
        raise CoresError(f"line 1: not hashbench_cores's {form} header (no "
                         f"{', '.join(missing)})")
    if not ",".join(header).startswith(CORES_HEADER):
        raise CoresError(f"line 1: not hashbench_cores's {form} header (its columns do not "
                         f"start {CORES_HEADER})")
    rows, seen = [], set()
    for number, get in records:
        rows.append(_row(get, number))
        key = (rows[-1].kernel, rows[-1].block, rows[-1].threads)
        if key in seen:
            raise CoresError(f"line {number}: a second cell of {key[0]} at {key[1]} on "
                             f"{key[2]} threads")
        seen.add(key)
    if not rows:
        raise CoresError(f"line {end}: the file ends before its first cell")
    if complete:
        _check_sweep(rows)
    return rows


def _row(get, number):
    kernel, block = get["kernel"], get["block"]
    if kernel not in KERNELS and not PLUGIN_KERNEL.fullmatch(kernel):
        raise CoresError(f"line {number}: no kernel is named {kernel!r}")
    if block not in FIXED_BLOCKS and block not in LEVEL_BLOCKS:
        raise CoresError(f"line {number}: no block is {block!r}")
    threads = _number(get["threads"], int, "threads", number)
    cores = _number(get["cores"], int, "cores", number)
    bytes_per_thread = _number(get["bytes_per_thread"], int, "bytes_per_thread", number)
    seconds = _number(get["seconds"], float, "seconds", number, positive=True)
    gb = _number(get["gb_per_s"], float, "gb_per_s", number, positive=True)
    if threads < 1 or cores < 1 or cores > threads:
        raise CoresError(f"line {number}: {cores} cores for {threads} threads")
    cpus = tuple(get["cpus"].split(";"))
    if len(cpus) != threads:
        raise CoresError(f"line {number}: {threads} threads, but the CPUs are {get['cpus']!r}")
    low = threads * bytes_per_thread / (seconds + 0.5e-6) / 1e9
    high = threads * bytes_per_thread / max(seconds - 0.5e-6, 1e-12) / 1e9
    if not low * (1 - TOLERANCE) - 0.0005 <= gb <= high * (1 + TOLERANCE) + 0.0005:
        raise CoresError(f"line {number}: {gb} GB/s does not follow from {threads} "
                         f"threads x {bytes_per_thread} bytes in {seconds} s")
    ceiling = _number(get["ceiling_gb_per_s"], float, "ceiling_gb_per_s", number,
                      positive=True)
    clock_one = _number(get["clock_ghz_one_core"], float, "clock_ghz_one_core", number)
    clock_all = _number(get["clock_ghz"], float, "clock_ghz", number)
    runs = None
    if get.get("gb_per_s_runs"):
        runs = [_number(v, float, "gb_per_s_runs", number, positive=True)
                for v in get["gb_per_s_runs"].split(";")]
        repeat = get.get("repeat")
        if repeat and repeat.isdigit() and int(repeat) != len(runs):
            raise CoresError(f"line {number}: repeat is {repeat}, but gb_per_s_runs "
                             f"holds {len(runs)}")
    block_bytes = None
    if get.get("block_bytes"):
        block_bytes = _number(get["block_bytes"], int, "block_bytes", number, positive=True)
    elif block in FIXED_BLOCKS:
        block_bytes = FIXED_BLOCKS[block]
    caches = [_number(get[c], int, c, number) or None if get.get(c) else None
              for c in ("l2_bytes", "l3_bytes")]
    agrees = get.get("pair_agrees") or ""
    if agrees not in ("", "null", "0", "1"):
        raise CoresError(f"line {number}: pair_agrees is {agrees!r}, not 1, 0 or empty")
    return CoresRow(kernel, block, threads, cores, gb, runs, block_bytes, *caches,
                    bytes_per_thread=bytes_per_thread, seconds=seconds, ceiling=ceiling,
                    clock_one=clock_one, clock_all=clock_all, cpus=cpus,
                    pair_agrees={"1": True, "0": False}.get(agrees),
                    **_conditions(get, number), line=number, fields=dict(get))


# The conditions' columns: (column, the row's attribute, its kind).
CONDITIONS = (("disturbed", "disturbed", bool), ("retries", "retries", int),
              ("run_delay_pct", "run_delay_pct", float), ("steal_pct", "steal_pct", float),
              ("involuntary_switches", "involuntary_switches", int),
              ("migrations", "migrations", int),
              ("clock_ghz_before", "clock_before", float),
              ("clock_ghz_after", "clock_after", float),
              ("gb_per_s_concurrent", "gb_per_s_concurrent", float),
              ("thread_rate_ratio", "thread_rate_ratio", float))


def _conditions(get, number):
    """The conditions' values of a row, by attribute: None where the column is absent or
    empty (CSV) or null (JSON)."""
    values = {}
    for column, attribute, kind in CONDITIONS:
        text = get.get(column)
        if text is None or text in ("", "null"):
            values[attribute] = None
        elif kind is bool:
            if text not in ("0", "1", "true", "false"):
                raise CoresError(f"line {number}: {column} is {text!r}, not 0 or 1")
            values[attribute] = text in ("1", "true")
        else:
            values[attribute] = _number(text, kind, column, number)
    return values


def kernels_of(rows):
    """The kernels of `rows`: the ten in their order, then the plug-ins' as first met."""
    plugins = list(dict.fromkeys(r.kernel for r in rows if r.kernel not in KERNELS))
    return [k for k in KERNELS if any(r.kernel == k for r in rows)] + plugins


def blocks_of(rows):
    """The blocks of `rows`, smallest first (by block_bytes where the run gives them)."""
    order = list(FIXED_BLOCKS) + list(LEVEL_BLOCKS)
    sizes = {}
    for r in rows:
        if r.block_bytes and r.fields.get("block_bytes"):
            sizes[r.block] = r.block_bytes
    found = [b for b in order if any(r.block == b for r in rows)]
    return sorted(found, key=lambda b: (sizes.get(b, 0), order.index(b)))


def _check_sweep(rows):
    """The sweep is every kernel at every block on every thread count it has."""
    cells = {(r.kernel, r.block, r.threads) for r in rows}
    threads = sorted({r.threads for r in rows})
    for block in blocks_of(rows):
        for n in threads:
            for kernel in kernels_of(rows):
                if (kernel, block, n) not in cells:
                    raise CoresError(f"no cell of {kernel} at {block_text(block)} on {n} "
                                     f"core{'s' if n > 1 else ''}: the sweep is not complete")


def read_cores(path: Path, complete=True):
    """The rows of the run saved in `path` (parse_cores). Raises CoresError with one line
    that names `path` if it cannot be read or is not a complete run."""
    if path.name.endswith(PARTIAL):
        raise CoresError(f"{path}: the rows an interrupted sweep kept (a .partial file), not "
                         "a complete run; run the sweep again")
    try:
        text = path.read_bytes().decode("utf-8")
    except OSError as e:
        raise CoresError(f"{path}: cannot read it: {e.strerror}") from None
    except UnicodeDecodeError:
        raise CoresError(f"{path}: line 1: not text, not hashbench_cores's CSV") from None
    try:
        return parse_cores(text, complete)
    except CoresError as e:
        raise CoresError(f"{path}: {e}") from None
