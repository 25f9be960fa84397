"""The one reader of hashbench_micro's JSON runs (--benchmark_out=FILE
--benchmark_out_format=json), for the tools that tabulate them."""

import json


class MicroRunError(Exception):
    """A run that cannot be read, or is no JSON run of the companion: the one line why."""


def not_a_run(path):
    """The error of a file that is JSON but no run of the companion."""
    return MicroRunError(f"{path}: not a JSON run of hashbench_micro (its "
                         "--benchmark_out=FILE --benchmark_out_format=json)")


def read_micro_run(path, figures_of):
    """Reads the run at `path` and hands it to `figures_of`, whose KeyError, TypeError,
    AttributeError or ValueError mean the file is no run of the companion. Raises
    MicroRunError, naming the file, for every reason the run cannot be read."""
    try:
        with open(path, encoding="utf-8") as f:
            run = json.load(f)
    except FileNotFoundError:
        raise MicroRunError(f"{path}: no such file") from None
    except OSError as e:
        raise MicroRunError(f"{path}: cannot read it: {e.strerror}") from None
    except ValueError as e:  # not JSON, or not UTF-8
        raise MicroRunError(f"{path}: not a JSON run of hashbench_micro ({e})") from None
    try:
        return figures_of(run)
    except (KeyError, TypeError, AttributeError, ValueError):
        raise not_a_run(path) from None
