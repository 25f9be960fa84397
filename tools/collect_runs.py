#!/usr/bin/env python3
"""Run hashbench several times, one run after the other, and save each run to a file.

    tools/collect_runs.py NAME                   # NAME-1.txt ... NAME-5.txt and NAME.md here
    tools/collect_runs.py NAME -n 10 -d results --program build/release/hashbench
    tools/collect_runs.py NAME --program old/hashbench --label old \\
                               --program new/hashbench --label new      # A/B, interleaved

One complete run is one process, and whatever disturbs a process (a busy neighbour, a
clock step, the core's frequency) moves all of its 40 measurements together, so the unit
of repetition is the whole run. Each run is saved line by line as the program prints it,
as DIR/NAME-k.txt, k going on from the highest number already there: a run that exists is
never overwritten. tools/compare_runs.py reads NAME-1.txt, NAME-2.txt, ... as one group.

Given --program more than once (each with its --label), the programs take turns run by run
(A, B, A, B, ...), so that a slow spell of a shared machine hits each of them alike; the
runs of each are a group of their own, NAME-LABEL-k.txt.

For each group that has no description yet, a draft DIR/NAME.md (NAME-LABEL.md) is written
from what the machine says of itself: lscpu, the OS, the counter that Info2 counts on this
architecture, the compiler and build type from the build's CMakeCache.txt and the source's
commit. What cannot be found is said to be missing, not guessed. Each run has a line of
what disturbed it: its time on a CPU and its run delay (the time it was runnable but
waited for a CPU), read from /proc/PID/schedstat after the child exits and before it is
reaped, its involuntary context switches (from wait4) and the machine's steal over the run
(/proc/stat). A run whose run delay is over 1 % of its time is flagged as disturbed, on
stderr and in its line; tools/compare_runs.py warns of it, and --drop-disturbed leaves it
out.

A progress line on stderr gives the run, the cell, the time taken and an estimate of the
time left. Ctrl-C or SIGTERM stops the collection: the runs that completed are kept, the
one under way is removed, and the exit status is non-zero. A run that stops short (the
reader of saved runs says why, in one line) stops the collection too; its output is kept
beside the runs as NAME-k.txt.incomplete.
"""

import argparse
import hashlib
import os
import platform
import re
import shlex
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing of the tool lands beside it
from kernel_list import KERNELS, RUN_BLOCKS  # noqa: E402
from hashbench_run import (  # noqa: E402  (the shared reader)
    RUN_CONDITIONS_LINE, RunConditions, RunError, conditions_line, parse_run)
from tool_outputs import OutputError, Outputs, fail  # noqa: E402

PROGRAM = Path("build/release/hashbench.exe" if os.name == "nt" else "build/release/hashbench")
CELLS = len(KERNELS) * len(RUN_BLOCKS)
# The start of a report line: "KERNEL: (BLOCK block); ..."
CELL_LINE = re.compile(rb"\w+: \(\d+[MK]B block\); ")
# The machine's architecture -> what Info2 counts there.
COUNTERS = {
    "x86_64": ("cycles", "Info2 counts the x86 time-stamp counter, which ticks at the "
                         "nominal clock; the core may run faster when it boosts"),
    "amd64": ("cycles", "Info2 counts the x86 time-stamp counter, which ticks at the "
                        "nominal clock; the core may run faster when it boosts"),
    "aarch64": ("timer", "Info2 counts the generic timer (CNTVCT_EL0), a fixed rate that "
                         "is not the core clock"),
    "arm64": ("timer", "Info2 counts the generic timer (CNTVCT_EL0), a fixed rate that "
                       "is not the core clock"),
}


class Stopped(Exception):
    """A signal asked the collection to stop."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def _stop(signum, _frame):
    raise Stopped(signum)


class Group:
    """The runs of one program: its label, its files and what it took."""

    def __init__(self, name, label, program, directory):
        self.name = f"{name}-{label}" if label else name
        self.label, self.program, self.dir = label, program, directory
        self.next = 1 + max([k for k in self._numbers()] + [0])
        self.kept = []  # the runs saved by this collection, in order
        self.started = []  # per kept run: (start time, 1-minute load average before it)
        self.conditions = []  # per kept run: (RunConditions, why each figure missing is)
        self.profile = None  # the last run: (seconds from its start to each cell, seconds it took)
        self.build = _build_lines(program)  # read before the first run, as the build was then
        self.machine = machine_check()  # and the machine's state, before any run loads it

    def numbers(self):
        """The numbers k of the group's runs NAME-k.txt in its folder now."""
        return self._numbers()

    def _numbers(self):
        pattern = re.compile(re.escape(self.name) + r"-([1-9]\d*)\.txt")
        for path in self.dir.iterdir():
            m = pattern.fullmatch(path.name)
            if m:
                yield int(m[1])

    def next_path(self):
        return self.dir / f"{self.name}-{self.next}.txt"


def load_average():
    try:
        return os.getloadavg()[0]
    except (AttributeError, OSError):
        return None


def machine_steal():
    """The machine's steal so far, in seconds summed over its CPUs (the all-CPU line of
    /proc/stat, in clock ticks), or None where there is no such figure."""
    try:
        fields = Path("/proc/stat").read_text().split("\n", 1)[0].split()
        return int(fields[8]) / os.sysconf("SC_CLK_TCK") if fields[0] == "cpu" else None
    except (OSError, IndexError, ValueError, AttributeError):
        return None


def _schedstat(pid):
    """The child's (main thread's) time on a CPU and time waiting for one, in seconds,
    from /proc/PID/schedstat, or None. Only before the child is reaped: then /proc/PID
    is gone."""
    try:
        run_ns, wait_ns = Path(f"/proc/{pid}/schedstat").read_text().split()[:2]
        return int(run_ns) / 1e9, int(wait_ns) / 1e9
    except (OSError, ValueError):
        return None


def reap(process, steal_before):
    """Waits for `process` to exit, reads what disturbed it and reaps it: its exit status,
    its RunConditions and, per figure not read, why."""
    why = {}
    if not (hasattr(os, "waitid") and hasattr(os, "wait4")):
        status = process.wait()
        why = dict.fromkeys(("run_seconds", "delay_seconds", "involuntary"),
                            "this system has no /proc/PID/schedstat and no wait4")
        times, switches = None, None
    else:
        # Exited but not reaped: its /proc/PID is still there to read.
        os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
        times = _schedstat(process.pid)
        _, wait_status, usage = os.wait4(process.pid, 0)
        status = process.returncode = os.waitstatus_to_exitcode(wait_status)
        switches = usage.ru_nivcsw
        if times is None:
            why["run_seconds"] = why["delay_seconds"] = "no /proc/PID/schedstat"
    steal_after = machine_steal()
    steal = (max(0.0, steal_after - steal_before)
             if steal_before is not None and steal_after is not None else None)
    if steal is None:
        why["steal_seconds"] = "no steal column in /proc/stat"
    run, delay = times if times else (None, None)
    return status, RunConditions(run, delay, switches, steal), why


def _clock(seconds):
    seconds = max(0, int(round(seconds)))
    return f"{seconds // 60}:{seconds % 60:02d}"


class Progress:
    """The one progress line on stderr: rewritten in place on a terminal, a line per block
    in a log."""

    def __init__(self, stream):
        self.stream = stream
        self.tty = stream.isatty()
        self.shown = False

    def show(self, text, cell):
        if self.tty:
            self.stream.write("\r\x1b[K" + text)
            self.shown = True
        elif cell % len(KERNELS) == 0:
            self.stream.write(text + "\n")
        self.stream.flush()

    def say(self, text):
        """A message of its own line, after the progress line."""
        if self.shown:
            self.stream.write("\r\x1b[K")
            self.shown = False
        self.stream.write(text + "\n")
        self.stream.flush()


def estimate_left(current, others, cell, elapsed, runs_left):
    """Seconds left: from the last complete run of each program (how long it took, and when
    each of its cells was done), or of another program before one of this one has
    completed, or else from the cells done so far in this run."""
    profile = current.profile or next((g.profile for g in others if g.profile), None)
    if profile:
        times, took = profile
        left = took - times[cell - 1] if cell else max(0.0, took - elapsed)
        per_run = took
    elif cell:
        per_run = elapsed / cell * CELLS
        left = per_run - elapsed
    else:
        return None
    for group, count in runs_left.items():
        left += count * (group.profile[1] if group.profile else per_run)
    return max(0.0, left)


def one_run(group, groups, run_number, runs_total, runs_left, progress, t0):
    """Runs the program once into its next file. Returns None when the run is complete,
    else the one-line reason to stop."""
    path = group.next_path()
    started = time.monotonic()
    group_load = load_average()
    steal_before = machine_steal()
    process = None
    out = None
    try:
        try:
            out = path.open("xb")  # never over a run that exists
        except OSError as e:
            return f"{path}: cannot write it: {e.strerror}"
        try:
            process = subprocess.Popen([os.path.abspath(group.program)], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE)
        except OSError as e:
            out.close()
            path.unlink()
            return f"{group.program}: cannot start it: {e.strerror}"
        cell, times, lines, results = 0, [], 0, False
        label = f" ({group.label})" if group.label else ""

        def show():
            now = time.monotonic()
            left = estimate_left(group, groups, cell, now - started, runs_left)
            progress.show(f"run {run_number} of {runs_total}{label}: cell {cell} of {CELLS}, "
                          f"{_clock(now - t0)} elapsed, "
                          + (f"about {_clock(left)} left" if left is not None
                             else "time left not known yet"), cell)

        show()
        while True:
            line = process.stdout.readline()
            if not line:
                break
            out.write(line)
            out.flush()
            lines += 1
            # Only the report lines after "The results on this computer:" are cells; the
            # preamble's reference results come before it.
            if results and CELL_LINE.match(line) and cell < CELLS:
                cell += 1
                times.append(time.monotonic() - started)
                show()
            elif line.rstrip(b"\r\n") == b"The results on this computer:":
                results = True
        status, conditions, why_not = reap(process, steal_before)
        out.close()
        if lines == 0:
            path.unlink()
            return (f"{group.program}: it exited (status {status}) before its first line; "
                    "nothing of it is kept")
        try:
            parse_run(path.read_bytes().decode("utf-8", errors="replace"))
        except RunError as e:
            kept = path.with_name(path.name + ".incomplete")
            os.replace(path, kept)
            return (f"{path}: {e} (the program exited with status {status}; its output is "
                    f"kept as {kept.name})")
    except Stopped:
        if process and process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if out:
            out.close()
            # A run that had completed when the signal came is kept; the one under way
            # cannot be complete.
            try:
                parse_run(path.read_bytes().decode("utf-8", errors="replace"))
                group.kept.append(path)
                group.started.append((time.time() - (time.monotonic() - started), group_load))
                group.conditions.append(
                    (RunConditions(), dict.fromkeys(("run_seconds", "delay_seconds",
                                                     "involuntary", "steal_seconds"),
                                                    "the collection was stopped")))
                group.next += 1
            except (RunError, OSError):
                path.unlink(missing_ok=True)
        raise
    group.kept.append(path)
    group.started.append((time.time() - (time.monotonic() - started), group_load))
    group.conditions.append((conditions, why_not))
    if conditions.disturbed:
        progress.say(f"collect_runs: warning: {path.name}: its run delay is "
                     f"{conditions.delay_share * 100:.1f} % of its time (other work took its "
                     "CPU); the description flags it as disturbed")
    group.profile = (times, time.monotonic() - started)
    group.next += 1
    return None


# --- The draft description -------------------------------------------------------------

def _lscpu():
    """lscpu's fields, or None."""
    try:
        done = subprocess.run(["lscpu"], capture_output=True, text=True, timeout=30,
                              env={**os.environ, "LC_ALL": "C"})
    except (OSError, subprocess.SubprocessError):
        return None
    if done.returncode != 0:
        return None
    fields = {}
    for line in done.stdout.splitlines():
        key, sep, value = line.partition(":")
        if sep:
            fields.setdefault(key.strip(), value.strip())
    return fields


def _os_release():
    for path in (Path("/etc/os-release"), Path("/usr/lib/os-release")):
        try:
            text = path.read_text()
        except OSError:
            continue
        m = re.search(r'^PRETTY_NAME="?([^"\n]*)"?$', text, re.M)
        if m:
            return m[1]
    return None


def _memory():
    try:
        text = Path("/proc/meminfo").read_text()
    except OSError:
        return None
    m = re.search(r"^MemTotal:\s+(\d+) kB", text, re.M)
    return f"{int(m[1]) / 2**20:.1f} GiB of memory" if m else None


def _cache_of(program):
    """The CMakeCache.txt of the build folder that holds `program`, or None."""
    for folder in list(program.resolve().parents)[:4]:
        cache = folder / "CMakeCache.txt"
        if cache.is_file():
            return cache
    return None


def _cache_entries(cache):
    entries = {}
    for line in cache.read_text(errors="replace").splitlines():
        m = re.fullmatch(r"([A-Za-z_][\w-]*):[A-Z]+=(.*)", line)
        if m:
            entries[m[1]] = m[2]
    return entries


def _compiler_version(build):
    for found in sorted(build.glob("CMakeFiles/*/CMakeCXXCompiler.cmake")):
        text = found.read_text(errors="replace")
        ident = re.search(r'set\(CMAKE_CXX_COMPILER_ID "([^"]*)"\)', text)
        version = re.search(r'set\(CMAKE_CXX_COMPILER_VERSION "([^"]*)"\)', text)
        if ident and version:
            return f"{ident[1]} {version[1]}"
    return None


def _commit(source):
    try:
        head = subprocess.run(["git", "-C", str(source), "rev-parse", "--short", "HEAD"],
                              capture_output=True, text=True, timeout=30)
        if head.returncode != 0:
            return None
        dirty = subprocess.run(["git", "-C", str(source), "status", "--porcelain",
                                "--untracked-files=no"], capture_output=True, text=True,
                               timeout=30)
    except (OSError, subprocess.SubprocessError):
        return None
    changed = " with uncommitted changes" if dirty.returncode == 0 and dirty.stdout.strip() else ""
    return f"{head.stdout.strip()}{changed} (the source tree's commit when the runs began)"


def _build_lines(program):
    cache = _cache_of(program)
    if not cache:
        return [f"- Build: not found (`{program}` is not in a CMake build folder); say the "
                "compiler, the build type and the commit here"]
    entries = _cache_entries(cache)
    compiler = _compiler_version(cache.parent) or (
        f"`{Path(entries['CMAKE_CXX_COMPILER']).name}` (its version not found)"
        if entries.get("CMAKE_CXX_COMPILER") else "not found")
    build_type = entries.get("CMAKE_BUILD_TYPE") or "not found"
    source = entries.get("CMAKE_HOME_DIRECTORY")
    commit = _commit(source) if source else None
    return [f"- Build: compiler {compiler}, build type {build_type} (from the build folder's "
            "CMakeCache.txt)",
            f"- Commit: {commit or 'not found'}"]


def _read(path):
    try:
        return Path(path).read_text().strip()
    except (OSError, UnicodeDecodeError):
        return None


def governor_fact(governors):
    """The frequency governor line's text from the policies' scaling_governor values."""
    if not governors:
        return ("not known (no cpufreq policy in /sys/devices/system/cpu/cpufreq; a virtual "
                "machine's host sets the clock)")
    kinds = list(dict.fromkeys(governors))
    text = ", ".join(kinds) + (" (every policy)" if len(kinds) == 1 else " (policies differ)")
    if "powersave" in kinds:
        return text + ": figures vary with load"
    if {"ondemand", "conservative", "schedutil"} & set(kinds):
        return text + ": the clock follows the load, so the first cells may run slower"
    return text


def machine_check():
    """The draft's lines on the machine's state when the runs began, as hashbench_cores's
    preamble gives them: what cannot be read is said to be not known."""
    cpu = Path("/sys/devices/system/cpu")
    load = load_average()
    cpus = os.cpu_count()
    if load is None:
        load_text = "not known (no load average on this system)"
    else:
        against = f"against {cpus} CPUs" if cpus else "(the CPU count not known)"
        load_text = f"{load:.2f} over the last minute {against}"
        if load >= 1:
            load_text += ": other work is running, and the runs share the machine with it"
    try:
        policies = sorted(p for p in (cpu / "cpufreq").iterdir() if p.name.startswith("policy"))
    except OSError:
        policies = []
    governors = [g for g in (_read(p / "scaling_governor") for p in policies) if g]
    boost, no_turbo = _read(cpu / "cpufreq" / "boost"), _read(cpu / "intel_pstate" / "no_turbo")
    if boost in ("0", "1") or no_turbo in ("0", "1"):
        on = boost == "1" if boost in ("0", "1") else no_turbo == "0"
        boost_text = ("on: the clock rises above the nominal one while heat and power allow"
                      if on else "off")
    else:
        boost_text = "not known (neither cpufreq/boost nor intel_pstate/no_turbo)"
    isolated = _read(cpu / "isolated")
    isolated_text = ("not known (/sys/devices/system/cpu/isolated unreadable)" if isolated is None
                     else isolated or "none")
    cpuinfo = _read("/proc/cpuinfo")
    kind = _read("/sys/hypervisor/type")
    flags = re.search(r"^(?:flags|Features)\s*:(.*)$", cpuinfo or "", re.M)
    if flags and "hypervisor" in flags[1].split():
        hypervisor = ("present (the CPU's hypervisor flag" + (f"; /sys/hypervisor says {kind}"
                                                             if kind else "") +
                      "): a guest, whose vCPUs the host may share (steal time takes from "
                      "the figures)")
    elif kind:
        hypervisor = f"{kind} (/sys/hypervisor): a guest, whose vCPUs the host may share"
    elif flags:
        hypervisor = "none reported (no hypervisor flag)"
    else:
        hypervisor = "not known (/proc/cpuinfo gives no flags line)"
    return [f"- Machine check: load average {load_text}",
            f"- Machine check: frequency governor {governor_fact(governors)}",
            f"- Machine check: boost {boost_text}",
            f"- Machine check: isolated CPUs {isolated_text}",
            f"- Machine check: hypervisor {hypervisor}"]


def draft(group, command):
    """The text of a draft description of `group`'s runs."""
    lines = [f"# {group.name} (draft: say the machine, its µarch and host in this title)", ""]
    machine = platform.machine().lower()
    counter = COUNTERS.get(machine)
    if counter:
        lines.append(f"- Counter: {counter[0]} ({machine}: {counter[1]})")
    else:
        lines.append(f"- The counter: not known for the architecture {machine or '(none)'}; "
                     "write \"- Counter: cycles\" or \"- Counter: timer\" here")
    cpu = _lscpu()
    if cpu is None:
        lines.append("- `lscpu`: not available; describe the CPU, its caches and cores here")
    else:
        def field(name):
            return cpu.get(name) or "not given"
        host = (f"{cpu['Hypervisor vendor']} guest" if cpu.get("Hypervisor vendor")
                else "no hypervisor reported")
        lines.append(f"- `lscpu`: vendor {field('Vendor ID')}, model name "
                     f"\"{field('Model name')}\", "
                     f"family {field('CPU family')}, model {field('Model')}, stepping "
                     f"{field('Stepping')}; {host}")
        lines.append(f"- CPUs: {field('CPU(s)')} ({field('Thread(s) per core')} thread(s) per "
                     f"core, {field('Core(s) per socket')} core(s) per socket, "
                     f"{field('Socket(s)')} socket(s))" + (f", {_memory()}" if _memory() else ""))
        caches = [f"{name} {cpu[name]}" for name in ("L1d cache", "L1i cache", "L2 cache",
                                                     "L3 cache") if cpu.get(name)]
        lines.append(f"- Caches: {', '.join(caches) if caches else 'not given by lscpu'}")
    system = _os_release() or platform.system() or "not found"
    lines.append(f"- OS: {system}, kernel {platform.system()} {platform.release() or 'not found'}")
    lines += group.build
    lines += group.machine
    first, last = group.kept[0].name, group.kept[-1].name
    span = first if first == last else f"{first} to {last}"
    when = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(group.started[0][0]))
    loads = [f"{load:.2f}" if load is not None else "?" for _, load in group.started]
    lines.append(f"- Runs: {span}, {len(group.kept)} run(s) from {when}, by `{command}`")
    lines.append(f"- Load average (1 minute) at the start of each run: {', '.join(loads)}")
    lines += _condition_lines(group)
    lines.append("- Shared while it ran: not known to the tool; say here whether other work "
                 "ran on the machine")
    return "\n".join(lines) + "\n"


# The last line of a draft: the hash of the text above it, so that a draft nobody has
# edited is told from a description someone wrote, and only the first is brought up to
# date when runs join its group.
DRAFT_MARK = re.compile(r"<!-- collect_runs' draft, untouched: (?P<hash>[0-9a-f]{16}) -->")
RUNS_LINE = re.compile(r"- Runs: (?P<span>.+?), (?P<n>\d+) run\(s\)(?:: (?P<parts>.*)| (?P<one>from .*))")


def _marked(text):
    digest = hashlib.sha256(text.encode("utf-8")).hexdigest()[:16]
    return f"{text}<!-- collect_runs' draft, untouched: {digest} -->\n"


def _untouched(text):
    """The draft's text without its mark if nobody has edited it since, else None."""
    body, _, last = text.rstrip("\n").rpartition("\n")
    m = DRAFT_MARK.fullmatch(last)
    if not m:
        return None
    body += "\n"
    return body if hashlib.sha256(body.encode("utf-8")).hexdigest()[:16] == m["hash"] else None


def _span(first, last):
    return first if first == last else f"{first} to {last}"


def _condition_lines(group):
    """A line per run of this collection: its run time, run delay, involuntary switches
    and the machine's steal over it, flagged where the delay is over 1 % of its time."""
    return [conditions_line(path.name, conditions, why)
            for path, (conditions, why) in zip(group.kept, group.conditions)]


def redraft(text, group, command):
    """An untouched draft `text` (without its mark) brought up to date: its runs line
    lists every run the group has now, this collection's after those it had; the load
    averages of this collection's runs follow the others."""
    numbers = sorted(group.numbers())
    total = _span(f"{group.name}-{numbers[0]}.txt", f"{group.name}-{numbers[-1]}.txt")
    when = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(group.started[0][0]))
    these = (f"{_span(group.kept[0].name, group.kept[-1].name)} from {when}, "
             f"by `{command}`")
    loads = [f"{load:.2f}" if load is not None else "?" for _, load in group.started]
    lines = text.rstrip("\n").split("\n")
    for i, line in enumerate(lines):
        m = RUNS_LINE.fullmatch(line)
        if m:
            before = m["parts"] or f"{m['span']} {m['one']}"
            lines[i] = f"- Runs: {total}, {len(numbers)} run(s): {before}; {these}"
        elif line.startswith("- Load average (1 minute) at the start of each run: "):
            lines[i] = f"{line}, {', '.join(loads)}"
    # This collection's runs' lines after the last run's, or after the load averages in a
    # draft from before they were written.
    at = max([i for i, line in enumerate(lines) if RUN_CONDITIONS_LINE.fullmatch(line)]
             or [i for i, line in enumerate(lines) if line.startswith("- Load average (1 ")]
             or [len(lines) - 1])
    lines[at + 1:at + 1] = _condition_lines(group)
    return "\n".join(lines) + "\n"


def write_drafts(groups, command, progress):
    for group in groups:
        if not group.kept:
            continue
        path = group.dir / f"{group.name}.md"
        if path.exists():
            try:
                before = path.read_bytes().decode("utf-8", errors="replace")
            except OSError:
                before = ""
            untouched = _untouched(before)
            if untouched is None:
                count = len(list(group.numbers()))
                progress.say(f"collect_runs: kept the description {path} as it is (not an "
                             f"untouched draft): it lists fewer runs than the group's {count}; "
                             f"add {_span(group.kept[0].name, group.kept[-1].name)} to it")
                for line in _condition_lines(group):
                    progress.say(f"collect_runs: its line to add: {line}")
                continue
            text, said = redraft(untouched, group, command), "brought the draft description"
        else:
            text, said = draft(group, command), "wrote the draft description"
        try:
            with Outputs([path]) as outputs:
                outputs.text(path, _marked(text))
                outputs.commit()
        except OutputError as e:
            progress.say(f"collect_runs: {e}")
            continue
        progress.say(f"collect_runs: {said} {path}" + (" up to date" if "brought" in said
                                                       else "") + "; complete it")


def _kept(groups):
    kept = [str(p) for g in groups for p in g.kept]
    return f"kept {len(kept)} complete run(s)" + (f": {', '.join(kept)}" if kept else "")


def _name(text, what):
    if not text or text in (".", "..") or "/" in text or (os.sep in text) or (
            os.altsep and os.altsep in text):
        raise argparse.ArgumentTypeError(f"{what} {text!r} must be a plain name, without a "
                                         "path separator")
    if text.strip() != text or any(c in text for c in '\0\n\r\t<>:"|?*'):
        raise argparse.ArgumentTypeError(f"{what} {text!r} must be a plain name")
    return text


def _positive(text):
    try:
        n = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"-n {text!r}: give a whole number of runs") from None
    if n < 1:
        raise argparse.ArgumentTypeError(f"-n {n}: give one run or more")
    return n


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Run hashbench N times, one run after the other, and save each run as "
                    "DIR/NAME-k.txt, line by line as it is printed, with a draft description "
                    "DIR/NAME.md.")
    parser.add_argument("name", type=lambda t: _name(t, "NAME"), metavar="NAME",
                        help="the group's name, e.g. the machine's: epyc-zen5-kvm-15cpu")
    parser.add_argument("-n", type=_positive, default=5, metavar="N",
                        help="runs to make of each program (default: 5)")
    parser.add_argument("-d", "--dir", type=Path, default=Path("."), metavar="DIR",
                        help="where the runs go (default: the current folder)")
    parser.add_argument("--program", action="append", type=Path, default=[], metavar="PATH",
                        help=f"the program to run (default: {PROGRAM}); given more than once, "
                             "the programs take turns run by run, each with its --label")
    parser.add_argument("--label", action="append", type=lambda t: _name(t, "--label"),
                        default=[], metavar="LABEL",
                        help="a program's label, once per --program in order: its runs are "
                             "NAME-LABEL-k.txt")
    args = parser.parse_args(argv)

    programs = args.program or [PROGRAM]
    if len(programs) > 1 and len(args.label) != len(programs):
        parser.error(f"{len(args.label)} --label for {len(programs)} --program: give each "
                     "program its label, in order")
    if len(programs) == 1 and len(args.label) > 1:
        parser.error(f"{len(args.label)} --label for one program")
    if len(set(args.label)) != len(args.label):
        parser.error("two programs have the same --label")
    for label in args.label:
        if label.isdigit():
            parser.error(f"--label {label}: a label of digits would read as a run number")
    for program in programs:
        if not program.is_file():
            hint = (" (build it: cmake --preset release && cmake --build --preset release)"
                    if program == PROGRAM and not args.program else "")
            parser.error(f"no program at {program}{hint}")
        if os.name != "nt" and not os.access(program, os.X_OK):
            parser.error(f"{program} is not executable")
    if args.dir.exists() and not args.dir.is_dir():
        parser.error(f"-d {args.dir}: not a folder")
    try:
        args.dir.mkdir(parents=True, exist_ok=True)
    except OSError as e:
        return fail("collect_runs", f"cannot make {args.dir}: {e.strerror}")

    labels = args.label or [None]
    groups = [Group(args.name, label, program, args.dir)
              for label, program in zip(labels, programs)]
    command = shlex.join(["tools/collect_runs.py", *(sys.argv[1:] if argv is None else argv)])
    progress = Progress(sys.stderr)
    order = [g for _ in range(args.n) for g in groups]  # A, B, A, B, ...
    signal.signal(signal.SIGINT, _stop)
    signal.signal(signal.SIGTERM, _stop)
    t0 = time.monotonic()
    try:
        for i, group in enumerate(order):
            runs_left = {}
            for later in order[i + 1:]:
                runs_left[later] = runs_left.get(later, 0) + 1
            reason = one_run(group, groups, i + 1, len(order), runs_left, progress, t0)
            if reason:
                write_drafts(groups, command, progress)
                progress.say(f"collect_runs: error: {reason}; {_kept(groups)}")
                return 1
    except Stopped as stop:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        write_drafts(groups, command, progress)
        name = signal.Signals(stop.signum).name
        progress.say(f"collect_runs: stopped by {name}; the run under way is removed; "
                     f"{_kept(groups)}")
        return 128 + stop.signum
    write_drafts(groups, command, progress)
    progress.say(f"collect_runs: {_kept(groups)} in {_clock(time.monotonic() - t0)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
