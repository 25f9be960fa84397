"""What every tool writes the same way: its one-line failure, the Markdown table, and its
output files, checked before any work and each written whole or not at all."""

import csv
import io
import os
import sys
import tempfile
from pathlib import Path


def same_file(a: Path, b: Path) -> bool:
    """Whether `a` and `b` name one file: the same resolved path, or, where both exist,
    the same file under two names (a hard link, a bind mount)."""
    if a.resolve() == b.resolve():
        return True
    try:
        return a.exists() and b.exists() and os.path.samefile(a, b)
    except OSError:
        return False



# --- The one-line failure and the Markdown table ----------------------------------------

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
# was, and nothing is left beside it.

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
    be written: it is a folder, or not a regular file; its folder is missing, or a file;
    it or its folder cannot be written; two outputs, or an output and one of `inputs`
    (pairs of a path and what it is), are the same file. A missing folder is not made:
    a mistyped folder would otherwise take the output where nobody looks for it."""
    for out in outputs:
        if out.is_dir():
            raise OutputError(f"{out}: is a folder; name a file in it", EXIT_REFUSED)
        if out.exists() and not out.is_file():
            raise OutputError(f"{out}: not a regular file we may replace", EXIT_REFUSED)
        folder = _nearest_folder(out)
        if not folder.is_dir():
            raise OutputError(f"{out}: {folder} is not a folder", EXIT_REFUSED)
        if folder != out.parent:
            raise OutputError(f"{out}: no folder {out.parent}; make it first", EXIT_REFUSED)
        if not os.access(folder, os.W_OK | os.X_OK):
            raise OutputError(f"{out}: cannot be written: the folder {folder} is not writable",
                              EXIT_REFUSED)
        if out.exists() and not os.access(out, os.W_OK):
            raise OutputError(f"{out}: cannot be written: it is read-only", EXIT_REFUSED)
    for i, out in enumerate(outputs):
        for other in outputs[:i]:
            if same_file(out, other):
                raise OutputError(f"{out}: the same file as the output {other}", EXIT_REFUSED)
        for path, what in inputs:
            if same_file(out, path):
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
    removes the temporary files."""

    def __init__(self, outputs, inputs=()):
        self.paths = list(outputs)
        check_outputs(self.paths, inputs)
        self._staged = {}  # target -> temporary path

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        self.discard()
        return False

    def stage(self, path: Path, fill) -> None:
        """Writes `path`'s content to a temporary file beside it: fill(file) writes into a
        binary file object. Raises OutputError (exit 1) if it cannot."""
        assert path in self.paths, path
        try:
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

    def discard(self) -> None:
        for temporary in self._staged.values():
            _remove(temporary)
        self._staged = {}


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
