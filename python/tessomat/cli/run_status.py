"""How a ``tessomat`` run ends: the errors that choose its exit status, and a
standard output whose failures change that status instead of stopping the run."""

from __future__ import annotations

import os
import sys
from typing import Optional


class UsageError(Exception):
    """A problem with what the user asked for (exit status 2)."""


class RunFailure(Exception):
    """The automaton could not be run or its result not saved (exit status 1)."""


class Stopped(Exception):
    """A signal asked the program to stop."""

    def __init__(self, number: int):
        super().__init__(number)
        self.number = number


class _Output:
    """Standard output that a closed pipe or a full disk does not stop: the
    run goes on, its files are written, and the exit status tells."""

    broken = False
    failure: Optional[str] = None

    @classmethod
    def status(cls, status: int) -> int:
        if cls.failure and status == 0:
            print(f"tessomat: error: cannot write to standard output: {cls.failure}",
                  file=sys.stderr)
            return 1
        return 141 if cls.broken and status == 0 else status

    @classmethod
    def silence(cls) -> None:
        """Points file descriptor 1 at /dev/null, so that nothing more fails
        there, Python's flush at exit included."""
        try:
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, sys.stdout.fileno())
            os.close(null)
        except (OSError, ValueError, AttributeError):
            pass


def _write(stream, text: str) -> None:
    if _Output.broken or _Output.failure:
        return
    try:
        stream.write(text)
        stream.flush()
    except BrokenPipeError:
        _Output.broken = True
        _Output.silence()
    except OSError as error:
        _Output.failure = error.strerror or str(error)
        _Output.silence()


def _say(out, text: str) -> None:
    _write(out, text + "\n")
