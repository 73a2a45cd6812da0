"""Sweeps over many rules: each rule runs from a soup, and a table says what it
did (its census, how active it stayed, and whether it died, stood still,
repeated with some period or stayed active).

The rules of a sweep are split into chunks; each chunk is computed as one or
more :class:`~tessomat.exploration.batch.Batch` runs (one per number of states), either in
this process or, with a Dask client, on the workers of a cluster
(:mod:`tessomat.exploration.distributed`).  Rows arrive chunk by chunk, so a sweep can
write out what it has as it goes.
"""

from __future__ import annotations

import functools
import math
from typing import Callable, Iterable, List, Optional

import numpy as np

from ..engine import asked_device
from .jobs import Job, Row, Soup, describe, run_job
from .stats import DEFAULT_MAX_PERIOD
from .table import CsvTable

#: Rules per chunk when a sweep runs in this process: one tiled pass each.
LOCAL_CHUNK = 256


def explore(rules: Iterable, size, generations: int, soup=None, every: Optional[int] = None,
            *, soup_seed: int = 1, max_period: int = DEFAULT_MAX_PERIOD,
            chunk: Optional[int] = None, client=None, csv=None, keep_grids: bool = True,
            objects: bool = False, soups: Optional[int] = None,
            on_rows: Optional[Callable[[List[Row]], None]] = None,
            progress: Optional[Callable[[int, int], None]] = None,
            engine: str = "tiled",
            on_generation: Optional[Callable[[int, int, int], None]] = None,
            device: Optional[str] = None) -> List[Row]:
    """Runs every rule for `generations` generations and returns one
    :class:`Row` per rule, in the order of `rules`.

    `rules` holds rule strings (``random:S:SEED`` among them) or
    ``(table, states)`` pairs.  `size` is ``(width, height)`` or one side.
    `soup` is the start of every rule: None for a random soup drawn from
    `soup_seed` at the ``tessomat`` command's default density, a density from
    0 to 1, or a 2-D array of states.  Checkpoints fall every `every`
    generations (a tenth of the run when None).

    With `client` (a ``dask.distributed.Client``) the chunks run on its
    workers; without it everything runs here and Dask is not imported.
    As each chunk arrives its rows go to `on_rows(rows)` and, with `csv` (a
    path), are appended to that CSV file at once, so an interrupted sweep
    keeps what it had.  `progress(done, total)` counts rules, after each
    chunk; `on_generation(rules, generation, generations)` follows a chunk of
    `rules` rules computed in this process, at least once a second or so.  Without
    `keep_grids` the rows hold no final grid (``final`` is None), which keeps
    a sweep of millions of rules small.
    With `objects` each row's object columns are filled from the objects of
    its final grid (:func:`tessomat.objects`); with `soups` as well, from
    that many soups of each rule run until they settle, as
    :func:`tessomat.search` runs them (seeds from `soup_seed`), so that a
    rule whose one big soup stays chaotic still shows its ships.
    `device` ("auto", "cpu", "gpu"; None for ``TESSOMAT_DEVICE``) is where
    the batches compute (:func:`tessomat.engine.device`), chosen where each
    chunk runs.
    """
    width, height = (size, size) if isinstance(size, (int, np.integer)) else size
    if isinstance(generations, bool) or not isinstance(generations, (int, np.integer)) \
            or generations < 0:
        raise ValueError(f"generations must be a whole number of at least 0, not {generations!r}")
    start = Soup(int(width), int(height), soup_seed)
    if isinstance(soup, (float, int)) and not isinstance(soup, bool):
        start.density = float(soup)
        if not 0.0 <= start.density <= 1.0:
            raise ValueError(f"the soup density must be between 0 and 1, not {soup}")
    elif soup is not None:
        start.cells = np.asarray(soup)
        if start.cells.shape != (start.height, start.width):
            raise ValueError(f"the soup is {start.cells.shape[1]} x {start.cells.shape[0]} "
                             f"cells, not {start.width} x {start.height}")
    if device is not None:
        asked_device(device)
    if soups is not None and (isinstance(soups, bool) or not isinstance(soups, (int, np.integer))
                              or soups < 1):
        raise ValueError(f"soups must be a whole number of at least 1, not {soups!r}")
    every = every or max(1, generations // 10)
    items = list(enumerate(rules))
    for index, rule in items:
        describe(index, rule)  # a bad rule string is reported before anything runs
    size_of_chunk = chunk or (LOCAL_CHUNK if client is None else
                              _cluster_chunk(len(items), client))
    jobs = [Job(items[at:at + size_of_chunk], start, int(generations), every, max_period, engine,
                keep_grids, objects, soups, device)
            for at in range(0, len(items), size_of_chunk)]
    rows: List[Row] = []
    table = CsvTable(csv) if csv is not None else None
    try:
        def arrived(chunk_rows: List[Row]) -> None:
            rows.extend(chunk_rows)
            if table is not None:
                table.write(chunk_rows)
            if on_rows is not None:
                on_rows(chunk_rows)
            if progress is not None:
                progress(len(rows), len(items))

        if client is None:
            for job in jobs:
                within = None if on_generation is None else \
                    functools.partial(on_generation, len(job.items))
                arrived(run_job(job, within))
        else:
            from .distributed import run_on_cluster
            run_on_cluster(client, jobs, arrived, task=run_job)
    finally:
        if table is not None:
            table.close()
    rows.sort(key=lambda row: row.index)
    return rows


def _cluster_chunk(count: int, client) -> int:
    """Chunks small enough that every worker gets a few, but no larger than a
    local chunk."""
    workers = max(1, len(client.scheduler_info().get("workers", {})))
    return max(1, min(LOCAL_CHUNK, math.ceil(count / (3 * workers))))


def random_rules(states: int, count: int, seed_from: int,
                 lambda_: Optional[float] = None) -> List[str]:
    """`count` random rule strings ``random:STATES:SEED`` (``...:LAMBDA`` with
    `lambda_`) with consecutive seeds from `seed_from`."""
    suffix = "" if lambda_ is None else f":{lambda_:g}"
    return [f"random:{states}:{(seed_from + n) % 2**32}{suffix}" for n in range(count)]
