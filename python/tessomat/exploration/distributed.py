"""Sweeps on a Dask cluster: each chunk of rules is one task on a worker.

Only sweeps given a client import this module, and so Dask (the optional
extra ``distributed``).  A worker is a long-lived process: a worker plugin
makes the engine's off-screen context as the worker joins, and the engine
keeps it, with its programs, for the worker's life.  The workers need
tessomat installed like the client.

A task that raises is retried by Dask; a chunk whose workers died is
submitted again, up to `attempts` times.  Rows come back chunk by chunk, in
the order the chunks finish.
"""

from __future__ import annotations

from typing import Callable, List, Sequence

import logging

from distributed import KilledWorker, WorkerPlugin, as_completed

from .jobs import Job, Row, run_job

#: Times a chunk is run before its failure ends the sweep.
ATTEMPTS = 3


class ComputeContext(WorkerPlugin):
    """Makes the engine's off-screen context on each worker as it joins (the
    engine keeps it for the process's life), and logs which one it is."""

    name = "tessomat-compute-context"

    def setup(self, worker):
        from .. import engine
        try:
            context = engine.compute_context()
        except engine.EngineError as error:
            # Each chunk on this worker will say so, and be retried elsewhere.
            logging.getLogger(__name__).warning("no compute context: %s", error)
            return
        logging.getLogger(__name__).info("compute context: %s, %s", context["platform"],
                                         context["renderer"])


def run_on_cluster(client, jobs: Sequence[Job], arrived: Callable[[List[Row]], None],
                   attempts: int = ATTEMPTS) -> None:
    """Runs `jobs` on the workers of `client`; `arrived(rows)` is called with
    each chunk's rows as soon as they are back."""
    client.register_plugin(ComputeContext())
    tries = {}

    def submit(job: Job, attempt: int):
        future = client.submit(run_job, job, pure=False, retries=attempts - 1)
        tries[future.key] = (job, attempt, future)
        return future

    pending = as_completed([submit(job, 1) for job in jobs])
    try:
        for future in pending:
            job, attempt, _ = tries.pop(future.key)
            try:
                rows = future.result()
            except KilledWorker:
                if attempt >= attempts:
                    raise
                pending.add(submit(job, attempt + 1))
                continue
            finally:
                future.release()
            arrived(rows)
    finally:
        # On an error or an interrupt, what is still queued is not run.
        pending.clear()
        if tries:
            client.cancel([future for _, _, future in tries.values()])
