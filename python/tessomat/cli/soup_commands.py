"""What ``tessomat search`` and ``tessomat survey`` share: their outputs
checked before any soup runs, the census a store holds of their soups, and
how each ends (exit statuses, a closed standard output)."""

from __future__ import annotations

import os
import sys
from dataclasses import dataclass
from typing import Callable, Optional

from ..discovery.store_sql import is_url
from ..io.outputs import check_writable
from .common import PipeOutput, usage_line
from .explore import UsageError


def check_files(csv, gallery, db=None) -> None:
    """Refuses, before any soup runs, a --csv or --gallery file that could not
    be written, or that is the --db store's own file, naming the path as given."""
    files = [(option, path) for option, path in (("--csv", csv), ("--gallery", gallery))
             if path is not None]
    for option, path in files:
        if db is not None and not is_url(db) and os.path.realpath(path) == os.path.realpath(db):
            raise UsageError(f"{option} {path} would write over the store {db}")
        try:
            check_writable(path)
        except ValueError as error:
            raise UsageError(f"{option}: {error}") from None
    if len(files) == 2 and os.path.realpath(csv) == os.path.realpath(gallery):
        raise UsageError(f"--csv and --gallery name the same file {gallery}")


def stored_census(store, ran, args):
    """The census of a rule's soups that the options name, as the store holds
    them after `ran` (the census of the soups just run): those soups and the
    ones it held already, with the device and times of the run."""
    census = store.census(ran.rule, args.symmetry, seed=args.seed, soups=args.soups,
                          soup_size=args.soup_size, density=args.density)
    census.seconds_stepping, census.seconds_objects = ran.seconds_stepping, ran.seconds_objects
    census.device = ran.device
    return census


def run_command(prog: str, run: Callable, args) -> int:
    """Runs `run(args, out, err)` and turns its failures into one line and an
    exit status: 2 for what was asked, 1 for what could not be done, 141
    when standard output was closed early (the files are written all the same)."""
    out = PipeOutput(sys.stdout)
    try:
        return out.status(run(args, out, sys.stderr))
    except UsageError as error:
        print(usage_line(prog, error), file=sys.stderr)
        return 2
    except RuntimeError as error:
        print(f"{prog}: error: {error}", file=sys.stderr)
        return 1
    except MemoryError:
        print(f"{prog}: error: not enough memory (see --batch and --soup-size)",
              file=sys.stderr)
        return 1


@dataclass
class Unrecorded:
    """A recording store's failure, and how many soups run after it were not
    recorded (a search's Recorder holds the same two)."""

    error: Optional[Exception] = None
    lost: int = 0


def store_failed(recorder, prog: str, err) -> int:
    """1, and the store's failure in one line, when a recording store failed
    while the soups went on (their census printed all the same); else 0."""
    if recorder is None or recorder.error is None:
        return 0
    print(f"{prog}: error: {recorder.error} (the last {recorder.lost} soups were not "
          "recorded; their census is printed)", file=err)
    return 1
