"""Running a tool again under the system's python3 when the first python3 on the PATH
(pyenv, a virtual environment) lacks a module the tool needs, and the one line that
says what to install when neither interpreter has it."""

import os
import shlex
import subprocess
import sys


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
