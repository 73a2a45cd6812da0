"""A process that runs chunks of a native soup search for another: it reads
pickled :class:`.soup_runs.SearchJob` objects from standard input and writes
each one's pickled :class:`.census.Tally` (or the error it raised) to
standard output, each preceded by its length.  A new interpreter, not a
fork or multiprocessing's spawn, so that nothing of the caller's process
(its threads, its GPU context, its ``__main__``) comes along."""

from __future__ import annotations

import os
import sys

from .worker_pipe import receive, send


def main() -> int:
    # Standard output carries the results alone: what anything else prints goes to stderr.
    results = os.fdopen(os.dup(sys.stdout.fileno()), "wb")
    sys.stdout = sys.stderr
    from .native_runs import run_native
    jobs = sys.stdin.buffer
    while True:
        try:
            job = receive(jobs)
        except EOFError:
            return 0
        try:
            send(results, ("tally", run_native([job])[0]))
        except Exception as error:  # noqa: BLE001 - the caller raises it
            send(results, ("error", error))


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
