"""The cases of writing that every tool writing files is held to, run in-process: a write
that fails part-way, a target that cannot be replaced, Ctrl-C inside a write. Each leaves
the folder byte for byte as it was (the previous outputs included), one line on stderr,
the documented exit status, no traceback.

It lives beside the tests, as run_maker.py does: it is how the tests drive the tools.
"""

import contextlib
import errno
import io
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import tool_outputs  # noqa: E402  (where every output is written)


def snapshot(folder: Path):
    """Every file under `folder` and its bytes (None for a folder)."""
    return {str(p.relative_to(folder)): (p.read_bytes() if p.is_file() else None)
            for p in sorted(folder.rglob("*"))}


def in_process(main, argv, cwd: Path):
    """(status, stdout, stderr) of `main(argv)` run in `cwd`."""
    out, err = io.StringIO(), io.StringIO()
    here = os.getcwd()
    os.chdir(cwd)
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            try:
                status = main(list(map(str, argv)))
            except SystemExit as e:  # argparse
                status = e.code
    finally:
        os.chdir(here)
    return status, out.getvalue(), err.getvalue()


class _FailAt:
    """Stands in for `name` in module `where`: calls `real` but raises `error` at call n."""

    def __init__(self, where, name, n, error):
        self.where, self.name, self.n, self.error = where, name, n, error
        self.real, self.calls = getattr(where, name), 0

    def __call__(self, *args):
        self.calls += 1
        if self.calls == self.n:
            raise self.error
        return self.real(*args)

    def __enter__(self):
        setattr(self.where, self.name, self)
        return self

    def __exit__(self, *_):
        setattr(self.where, self.name, self.real)


def no_space():
    return OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))


# (what, the stand-in, the exit status, what the one line says)
WRITING_CASES = [
    ("the first write fails", lambda: _FailAt(tool_outputs, "_write", 1, no_space()), 1,
     "cannot write"),
    ("the second write fails", lambda: _FailAt(tool_outputs, "_write", 2, no_space()), 1,
     "No space left on device"),
    ("the target cannot be replaced",
     lambda: _FailAt(os, "replace", 1, OSError(errno.EBUSY, os.strerror(errno.EBUSY))), 1,
     "cannot replace"),
    ("Ctrl-C inside a write", lambda: _FailAt(tool_outputs, "_write", 2, KeyboardInterrupt()),
     130, "interrupted; no file was written or changed"),
]


def check_writing(test, tool, main, argv, folder: Path):
    """Runs `main(argv)` in `folder` under each of WRITING_CASES: the folder afterwards is
    byte for byte what it was (seed it with earlier outputs to see them kept)."""
    for what, stand_in, status, says in WRITING_CASES:
        with test.subTest(what):
            before = snapshot(folder)
            with stand_in() as seam:
                got, out, err = in_process(main, argv, folder)
            test.assertGreaterEqual(seam.calls, seam.n, "the seam was never reached")
            test.assertEqual(got, status, err)
            test.assertEqual(len(err.splitlines()), 1, err)
            test.assertTrue(err.startswith(f"{tool}: "), err)
            test.assertIn(says, err)
            test.assertNotIn("Traceback", err)
            test.assertEqual(out, "")
            test.assertEqual(snapshot(folder), before)


def check_refusals(test, tool, main, cases, folder: Path):
    """Each case (what, argv, exit status, what the one line says, set up) run in-process
    in `folder`: set_up(folder) prepares it, and the folder is the same afterwards."""
    for what, argv, status, says, set_up in cases:
        with test.subTest(what):
            if set_up:
                set_up(folder)
            before = snapshot(folder)
            got, out, err = in_process(main, argv, folder)
            test.assertEqual(got, status, err)
            test.assertEqual(len(err.splitlines()), 1, err)
            test.assertTrue(err.startswith(f"{tool}: error: "), err)
            test.assertIn(says, err)
            test.assertEqual(out, "")
            test.assertEqual(snapshot(folder), before)
