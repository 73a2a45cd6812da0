"""Soup searches: many small random soups of one rule run until they settle
(:mod:`.soup_runs` steps them), and a census of the objects they leave.

Each soup is the one ``tessomat -r RULE --soup SEED`` shows, placed in the
centre of the torus; the same seeds give the same census however the soups
are split into batches or over a cluster.
"""

from __future__ import annotations

import time
from typing import Callable, Collection, Iterator, List, Optional, Tuple, Union

import numpy as np

from ..limits import LARGEST_PERIOD, LARGEST_SEED, LARGEST_SOUP_SIZE
from .census import Census, Soup, Tally
from .objects import DEFAULT_MAX_PERIOD
from .soups import DEFAULT_DENSITY, DEFAULT_SOUP_SIZE, check_symmetry, hashsoup
from .native_rules import checked_device, search_engine
from .steppers import search_rule
from .soup_runs import DEFAULT_MAX_GENERATIONS, DEFAULT_SLOTS, SearchJob, run_search_job

#: Soups per task on a cluster.
CLUSTER_CHUNK = 64
#: The most soups made and run at once in this process: the soups of a
#: search are made chunk by chunk, so that its memory does not grow with them.
RECORD_CHUNK = 1024
#: Seconds of work, about, in each chunk handed to `on_chunk` (a store
#: commits each): an interrupted search loses no more.
RECORD_SECONDS = 3.0
#: Soups per chunk of a native search run in a process per core; a search of
#: fewer than two chunks runs in this process.
PROCESS_CHUNK = 256

def check_search_values(*, soups, seed, soup_size, density, max_generations, max_period, slots,
                        engine: str = "gpu", chunk=None, symmetry: str = "C1") -> int:
    """Refuses a search's values before anything runs, each in one line, and
    returns the soup size (for a seed string, the side of the census's
    soups of `symmetry`)."""
    check_symmetry(symmetry)
    if isinstance(seed, str):
        if not seed.isprintable() or not seed.strip():
            raise ValueError(f"a seed string must be printable and not blank, not {seed!r}")
        soup_size = max(hashsoup(seed, symmetry).shape)
    elif symmetry != "C1":
        raise ValueError(f"symmetry {symmetry} needs a seed string (e.g. seed='k_abc'), "
                         f"not the whole number {seed!r}")
    first = 0 if isinstance(seed, str) else seed
    for name, value, low, high in (
            ("soups", soups, 1, None), ("seed", first, 0, LARGEST_SEED),
            ("soup_size", soup_size, 1, LARGEST_SOUP_SIZE),
            ("max_generations", max_generations, 1, None),
            ("max_period", max_period, 1, LARGEST_PERIOD), ("slots", slots, 1, None),
            ("chunk", 1 if chunk is None else chunk, 1, None)):
        if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or value < low \
                or (high is not None and value > high):
            span = f"of at least {low}" if high is None else f"from {low} to {high}"
            raise ValueError(f"{name} must be a whole number {span}, not {value!r}")
    if first + soups - 1 > LARGEST_SEED:
        raise ValueError(f"the soups' seeds {first} to {first + soups - 1} go beyond the "
                         f"largest seed, {LARGEST_SEED}")
    if isinstance(density, bool) or not isinstance(density, (int, float, np.integer,
                                                             np.floating)) \
            or not 0.0 <= density <= 1.0:
        raise ValueError(f"the soup density must be a number between 0 and 1, not {density!r}")
    if engine not in ("gpu", "numpy"):
        raise ValueError(f"engine must be 'gpu' or 'numpy', not {engine!r}")
    return soup_size


def check_client(client) -> None:
    """Refuses, in one line, a `client` that is no Dask client."""
    if client is not None and not all(hasattr(client, name)
                                      for name in ("submit", "register_plugin", "cancel")):
        raise TypeError(f"client must be a dask.distributed.Client, not "
                        f"{type(client).__name__}")


def checked_rule(rule) -> Tuple[str, object]:
    """(name, what the soups run) of a rule a search can run; refuses, in one
    line, a rule whose soups have no empty background or whose objects have
    no code."""
    name, spec, quiescent = search_rule(rule)
    if not quiescent:
        raise ValueError("the rule turns empty cells with empty neighbourhoods on, so its "
                         "soups have no empty background to settle in")
    return name, spec


def soup_names(seed: Union[int, str], soups: int, start: int = 0) -> List[Soup]:
    """The soups of a search from `seed`: whole numbers on from it, or the
    seed string's root followed by 0, 1, 2... as the census names them
    (from the `start`-th soup on)."""
    if isinstance(seed, str):
        return [f"{seed}{n}" for n in range(start, start + soups)]
    return list(range(seed + start, seed + start + soups))


def _chunks(seed, soups: int, size: int, skip: Collection[Soup] = ()) -> Iterator[List[Soup]]:
    """The soups of a search, `size` at a time, those in `skip` left out."""
    for at in range(0, soups, size):
        names = soup_names(seed, min(size, soups - at), at)
        names = [one for one in names if one not in skip] if skip else names
        if names:
            yield names


def _of_search(seed, soups: int, name: Soup) -> bool:
    """Whether soup `name` is one of the `soups` soups from `seed`."""
    if isinstance(seed, str):
        rest = name[len(seed):] if isinstance(name, str) and name.startswith(seed) else ""
        return rest.isdigit() and str(int(rest)) == rest and int(rest) < soups
    return isinstance(name, int) and seed <= name < seed + soups


def search(rule, soups: int = 1000, seed: Union[int, str] = 1,
           soup_size: int = DEFAULT_SOUP_SIZE, density: float = DEFAULT_DENSITY, *,
           max_generations: int = DEFAULT_MAX_GENERATIONS, max_period: int = DEFAULT_MAX_PERIOD,
           slots: int = DEFAULT_SLOTS, client=None, chunk: Optional[int] = None,
           progress: Optional[Callable[[int, int], None]] = None, engine: str = "gpu",
           symmetry: str = "C1", on_chunk: Optional[Callable[[Tally], None]] = None,
           device: Optional[str] = None, skip: Collection[Soup] = ()) -> Census:
    """Runs `soups` random soups of `rule` (seeds `seed`, `seed` + 1, ...) until
    they settle and returns the census of the objects they leave.

    Each soup is `soup_size` x `soup_size` cells of `density` non-zero cells
    in the centre of a torus of ``soup_size + 128`` cells a side.  A seed
    string makes the community census's soups instead: ``seed="k_abc"``
    runs soups ``k_abc0``, ``k_abc1``, ... (see :func:`tessomat.hashsoup`),
    of `symmetry` (``C1``, ``D8_1``...), and the census records it.  `slots`
    soups run together in one batch on the GPU; `engine` ``"numpy"`` steps
    them with numpy instead (the same census, much more slowly).  `device`
    (``"auto"``, ``"cpu"`` or ``"gpu"``; default TESSOMAT_DEVICE, else
    ``"auto"``) chooses what steps them: ``"auto"`` and ``"cpu"`` take the
    native engine on every core for the rules it runs (rules of live and
    dying cells: Life-like, Generations, isotropic non-totalistic, MAP and
    von Neumann ones), the GPU for the others; the census is the same.  With
    `client` (a ``dask.distributed.Client``) chunks of `chunk` soups run on
    its workers.  `progress(done, soups)` counts the soups done.
    `on_chunk(tally)` is called in this process with each chunk's `Tally`
    as it is done (its `soups` holding what each settled soup left).
    Soups named in `skip` (counted already, in a census store) are not run:
    the census counts the others, and `progress` counts to their number.
    """
    soup_size = check_search_values(soups=soups, seed=seed, soup_size=soup_size,
                                    density=density, max_generations=max_generations,
                                    max_period=max_period, slots=slots, engine=engine,
                                    chunk=chunk, symmetry=symmetry)
    device = checked_device(device)
    check_client(client)
    name, spec = checked_rule(rule)
    engine = search_engine(engine, device, spec)
    # Soups counted already are left out of every chunk.
    total = soups - (sum(1 for one in skip if _of_search(seed, soups, one)) if skip else 0)
    from .native_runs import threads
    in_processes = client is None and engine == "cpu" and threads() > 1 \
        and soups >= 2 * PROCESS_CHUNK

    def job(seeds: List[Soup]) -> SearchJob:
        return SearchJob(spec, seeds, soup_size, density, max_generations, max_period, slots,
                         engine, symmetry)

    tally = Tally()
    stepping = separating = 0.0
    done = [0]

    def count(n: int) -> None:
        done[0] += n
        if progress is not None:
            progress(done[0], total)

    def arrived(part: Tally) -> None:
        nonlocal stepping, separating
        if on_chunk is not None:
            on_chunk(part)
        tally.merge(part)
        stepping += part.seconds[0]
        separating += part.seconds[1]
        if client is not None or in_processes:
            count(len(part.seeds))

    if in_processes:
        from .native_runs import run_in_processes
        run_in_processes(map(job, _chunks(seed, soups, chunk or PROCESS_CHUNK, skip)), arrived)
    elif client is None:
        # With `on_chunk`, chunks of a few seconds each (the first a batch):
        # their sizes follow the pace of the soups run so far.
        size = chunk or (min(slots, RECORD_CHUNK) if on_chunk is not None else RECORD_CHUNK)
        at = 0
        while at < soups:
            names = soup_names(seed, min(size, soups - at), at)
            at += len(names)
            seeds = [one for one in names if one not in skip] if skip else names
            if not seeds:
                continue
            started = time.monotonic()
            arrived(run_search_job(job(seeds), count))
            if chunk is None and on_chunk is not None:
                pace = len(seeds) / max(time.monotonic() - started, 1e-3)
                size = max(1, min(RECORD_CHUNK, int(pace * RECORD_SECONDS)))
    else:
        from ..exploration.distributed import run_on_cluster
        run_on_cluster(client, map(job, _chunks(seed, soups, chunk or CLUSTER_CHUNK, skip)),
                       arrived, task=_cluster_task)
    census = tally.census(name, total)
    census.seconds_stepping, census.seconds_objects = stepping, separating
    census.seed, census.symmetry, census.soup_size, census.density = (seed, symmetry, soup_size,
                                                                      density)
    census.device = engine
    return census


def _cluster_task(job: SearchJob) -> Tally:
    tally = run_search_job(job)
    tally.seeds = job.seeds
    return tally
