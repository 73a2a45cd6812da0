"""The stepping of soup searches: soups run on tori until they settle, and
what each leaves counted in its rule's tally.

Soups run as the tiles of batches on the GPU, a slot per soup, each tile
with its soup's rule (the soups of several rules share batches): when a
soup settles the next one of its rule is written into its slot in the
running batch, and a batch with a quarter of its slots empty while soups of
other rules wait, or half empty once none wait, is made again with the
soups it still holds.  Every `STEP` generations the grids are read back, and each
soup is looked at on the CPU (its live cells, and those outside the ash and
near the edge, are counted first: most looks need no more):

- near the edge (further out than a ship could go in `STEP` generations
  without coming round the torus) only spaceships flying away may be:
  there, groups out of the ash (beyond ``soup_size / 2 + ASH_MARGIN``
  cells of the centre) and clear of anything else that are all such ships
  are counted and taken off the grid (in place, in the batch).  Ships are
  caught there, late, so that ash spreading out of its square meets them
  on the way, as it would on an endless plane;
- a soup whose grid equals its grid of k stops before, for some k up to
  ``HISTORY`` (so its period divides 16 k: every period up to 15 and many
  more), has settled: its objects are separated, named and counted;
- a soup with anything else near the edge grows beyond its torus: it goes
  on on one twice as wide from its last look at which its grid was what it
  would be on the plane, exactly as if it had run there from its start; one
  that outgrows the last torus, or has not settled after `max_generations`,
  is not settled: both are listed as such, and the ships caught flying out
  of them are counted apart.

Each soup is the one ``tessomat -r RULE --soup SEED`` shows, placed in the
centre of the torus; the same seeds give the same census however the soups
are split into batches or over a cluster.
"""

from __future__ import annotations

import hashlib
import time
from collections import deque
from dataclasses import dataclass
from typing import Callable, List, Optional

import numpy as np

from ..exploration.batch import Batch
from ..limits import SEARCH_BATCH_CELLS
from ..rules.extended import engine_rule
from .census import Soup, Tally
from .soup_limits import (ASH_MARGIN, CROWDED, DEFAULT_MAX_GENERATIONS, HISTORY, STEP,  # noqa: F401
                          SWARM, TORUS_DOUBLINGS)
from .escapes import escaped_ships
from .growth import growth_code
from .native_rules import native_rule
from .objects import DEFAULT_MAX_PERIOD, objects
from .soups import DEFAULT_DENSITY, DEFAULT_SOUP_SIZE, place_soup, soup_cells, torus_side
from .steppers import rule_stepper

#: Soups computed together in one batch.
DEFAULT_SLOTS = 64


@dataclass
class SearchJob:
    """Soups `seeds` of one rule, and how to run them.  Seed strings make the
    census's own soups, of `symmetry`; `soup_size` is then the side of the
    largest of them."""

    rule: object  # as :func:`.steppers.search_rule` gives it
    seeds: List[Soup]
    soup_size: int = DEFAULT_SOUP_SIZE
    density: float = DEFAULT_DENSITY
    max_generations: int = DEFAULT_MAX_GENERATIONS
    max_period: int = DEFAULT_MAX_PERIOD
    slots: int = DEFAULT_SLOTS
    #: "cpu" (the native engine), "gpu" or "numpy".
    engine: str = "gpu"
    symmetry: str = "C1"
    #: Threads the native engine runs the soups on (None: one per core).
    threads: Optional[int] = None

    def soup(self, states: int, seed: Soup) -> np.ndarray:
        """The cells of one soup of the job."""
        return soup_cells(states, seed, self.soup_size, self.density, self.symmetry)


class _NumpyRuns:
    """The soups stepped on the CPU by numpy, for comparison with the GPU;
    each slot's soup steps with its own rule (a `_Rule` per slot)."""

    def __init__(self, rules, grids):
        slots = {}  # the slots of each rule
        for n, rule in enumerate(rules):
            slots.setdefault(id(rule), (rule.stepper, []))[1].append(n)
        self._groups = list(slots.values())  # (stepper, slots of that rule)
        self.cells = grids

    def advance(self, generations):
        for _ in range(generations):
            cells = self.cells.copy()
            for stepper, slots in self._groups:
                cells[slots] = stepper.torus(self.cells[slots])
            self.cells = cells

    def write(self, index, grid):
        self.cells[index] = grid


class _GpuRuns:
    def __init__(self, rules, grids):
        # The GPU's programs, whatever device a Batch would take by itself.
        self._batch = Batch([rule.spec for rule in rules], grids, device="gpu")

    def advance(self, generations):
        self._batch.advance(generations)

    @property
    def cells(self):
        return self._batch.cells

    def write(self, index, grid):
        self._batch.write(index, grid)


class _Rule:
    """One rule of the soups run together: what the batches and steppers take
    of it (:func:`.steppers.search_rule`), and what its soups gave."""

    def __init__(self, rule):
        self.spec = rule
        # The stepper kept for the rule, whose memos objects() fills too.
        self.stepper, self.states, _ = rule_stepper(rule)
        kind = engine_rule(rule)
        #: Soups of rules of one batch kind run together.
        self.batch_kind = ("Moore" if kind is None else kind[0], self.states)
        self.tally = Tally()
        self.seen: dict = {}  # the objects of groups of cells run while catching ships


class _Soup:
    def __init__(self, rule: int, seed: Soup, grid: np.ndarray, generation: int = 0,
                 hashes=()):
        self.rule = rule  # its place among the rules run together
        self.seed = seed
        self.grid = grid
        self.before = grid  # the grid at the look before
        self.generation = generation
        self.hashes: deque = deque(hashes, maxlen=HISTORY + 1)
        self.ships = []
        #: Where the soup goes on from on a larger torus: (grid, generation,
        #: digests) at the last look before its first ship was caught.
        self.resume = None

    def outgrown(self) -> "_Soup":
        """The soup as it goes on on a larger torus: from the last look at
        which the grid was what it is on the plane (no ship taken off yet, and
        nothing near the edge), so that it runs on exactly as it would have
        from its start there."""
        grid, generation, hashes = self.resume or (self.before, self.generation - STEP,
                                                   list(self.hashes))
        return _Soup(self.rule, self.seed, grid, generation, hashes)


def _digest(grid: np.ndarray) -> bytes:
    """A digest of the live cells and where they lie from the centre, the
    same for the same cells on tori of any size."""
    # Rows are looked at eight cells at a time where the grid allows it.
    wide = grid.view(np.uint64) if grid.flags.c_contiguous and grid.shape[1] % 8 == 0 \
        else grid
    rows = np.flatnonzero(wide.any(axis=1))
    if not len(rows):
        return b""
    band = grid[rows[0]:rows[-1] + 1]  # the columns are looked for in these rows only
    columns = np.flatnonzero(band.any(axis=0))
    box = band[:, columns[0]:columns[-1] + 1]
    middle = grid.shape[0] // 2
    where = np.array([rows[0] - middle, columns[0] - middle, *box.shape], np.int64)
    return hashlib.blake2b(where.tobytes() + box.tobytes(), digest_size=16).digest()


def _new_soup(job: SearchJob, rule: int, states: int, seed: Soup) -> _Soup:
    return _Soup(rule, seed, job.soup(states, seed))


def _placed(grid: np.ndarray, side: int) -> np.ndarray:
    """A soup's grid in the centre of a torus of `side` cells (a grid of a
    smaller torus, or the soup's own cells)."""
    return grid if grid.shape[0] == side else place_soup(grid, side)


def run_search_job(job: SearchJob, progress: Optional[Callable[[int], None]] = None) -> Tally:
    """Runs the soups of one job in this process and counts what they left.
    A soup that reaches the edge of its torus goes on on one twice as wide,
    up to `TORUS_DOUBLINGS` times."""
    return run_together([job], progress)[0]


def run_together(jobs: List[SearchJob],
                 progress: Optional[Callable[[int], None]] = None) -> List[Tally]:
    """Runs the soups of several jobs, each of its own rule, in shared
    batches (a rule per tile; one batch per kind of rule and number of
    states), and returns
    each job's tally.  The jobs' settings other than the rule and seeds are
    those of the first.  Each soup gives what it gives alone."""
    native = [n for n, one in enumerate(jobs) if one.engine == "cpu"]
    if native:
        from .native_runs import run_native
        tallies = dict(zip(native, run_native([jobs[n] for n in native], progress)))
        rest = [n for n in range(len(jobs)) if n not in tallies]
        if rest:
            tallies.update(zip(rest, run_together([jobs[n] for n in rest], progress)))
        return [tallies[n] for n in range(len(jobs))]
    job = jobs[0]
    rules = [_Rule(one.rule) for one in jobs]
    seconds = [0.0, 0.0]
    for kind in dict.fromkeys(rule.batch_kind for rule in rules):
        soups = deque(_new_soup(job, n, rules[n].states, seed)
                      for n, one in enumerate(jobs) if rules[n].batch_kind == kind
                      for seed in one.seeds)
        side = torus_side(job.soup_size)
        for doubling in range(TORUS_DOUBLINGS + 1):
            last = doubling == TORUS_DOUBLINGS
            soups = _run_on_torus(job, rules, soups, side, seconds, progress, last)
            if not soups:
                break
            side *= 2
    for one, rule in zip(jobs, rules):
        rule.tally.seconds = (seconds[0] / len(rules), seconds[1] / len(rules))
        rule.tally.seeds = list(one.seeds)
    return [rule.tally for rule in rules]


def _run_on_torus(job: SearchJob, rules: List["_Rule"], soups: deque, side: int,
                  seconds: List[float], progress, last: bool) -> deque:
    """Runs soups on tori of `side` cells, each with its rule, and returns
    those that outgrew them, ready to go on on a larger torus (on the `last`
    size they are counted as unsettled instead)."""
    radius = job.soup_size // 2 + ASH_MARGIN
    # Further out than the second distance only ships flying away may be, and
    # they are caught there: moving at most a cell a generation, what is
    # within it at one look has not come round the torus by the next.
    distances = (radius, max(radius, side // 2 - STEP - 1))
    runs_of = _NumpyRuns if job.engine == "numpy" else _GpuRuns
    # Soups on a wide torus (large soups, or gone on after outgrowing theirs)
    # run fewer at a time, so that a batch's copies stay within bounds.
    room = max(1, min(job.slots, SEARCH_BATCH_CELLS // (side * side)))
    waiting = {}  # the soups still to run, by rule: a tile is refilled with its own rule
    for soup in soups:
        waiting.setdefault(soup.rule, deque()).append(soup)
    left = len(soups)  # soups not yet in a slot

    def next_soup(rule: Optional[int]) -> Optional[_Soup]:
        nonlocal left
        queue = waiting.get(rule) if rule is not None else \
            next((q for q in waiting.values() if q), None)
        if not queue:
            return None
        left -= 1
        soup = queue.popleft()
        soup.grid = soup.before = _placed(soup.grid, side)
        return soup

    slots: List[Optional[_Soup]] = []
    outgrown: deque = deque()
    runs = None
    while left or any(slots):
        started = time.perf_counter()
        if runs is None:
            slots = [soup for soup in slots if soup is not None]
            while left and len(slots) < room:
                slots.append(next_soup(None))
            runs = runs_of([rules[soup.rule] for soup in slots],
                           np.stack([soup.grid for soup in slots]))
        runs.advance(STEP)
        grids = runs.cells
        seconds[0] += time.perf_counter() - started
        started = time.perf_counter()
        for n, soup in enumerate(slots):
            if soup is None:
                continue
            rule = rules[soup.rule]
            soup.generation += STEP
            soup.before, soup.grid = soup.grid, np.array(grids[n])
            ships = len(soup.ships)
            outcome = _look(soup, soup.grid, rule, distances, job)
            if outcome is None:
                if len(soup.ships) != ships:
                    runs.write(n, soup.grid)
                continue
            if outcome == "outgrown" and not last:
                outgrown.append(soup.outgrown())
            else:
                if outcome == "outgrown":
                    given_up(soup.seed, f"grows beyond a torus of {side} cells", job, rule)
                elif side != torus_side(job.soup_size):
                    rule.tally.sides[soup.seed] = side
                if outcome != "settled":
                    for ship in soup.ships + _last_ships(soup, rule, radius, job):
                        rule.tally.add_unsettled_ship(ship, soup.seed)
                if progress is not None:
                    progress(1)
            slots[n] = next_soup(soup.rule)
            if slots[n] is not None:
                runs.write(n, slots[n].grid)
        empty = sum(soup is None for soup in slots)
        # A tile is refilled only with a soup of its own rule: a batch with a
        # quarter of its tiles empty while soups of other rules wait, or half
        # empty at the end, is made again.
        if (left and 4 * empty >= len(slots)) or (not left and 2 * empty >= len(slots)):
            runs = None
        seconds[1] += time.perf_counter() - started
    return outgrown


def _last_ships(soup: _Soup, rule: "_Rule", radius: int, job: SearchJob) -> list:
    return last_ships(soup.grid, soup.before, rule.spec, rule.seen, job)


def last_ships(grid: np.ndarray, before: np.ndarray, spec, seen: dict, job: SearchJob) -> list:
    """The ships flying out of a soup given up (an explosion, or out of
    time) and clear of everything else, wherever they are out of its ash:
    rules whose soups never settle still show their ships this way.  Only
    groups near the outermost live cells are looked at: the ships that lead
    an explosion, at a small part of the cost of cutting up all of it.
    `grid` is the soup's torus at its last look and `before` at the one
    before; `seen` the rule's groups already run."""
    rows, columns = np.flatnonzero(grid.any(axis=1)), np.flatnonzero(grid.any(axis=0))
    if not len(rows):
        return []
    radius = job.soup_size // 2 + ASH_MARGIN
    middle = grid.shape[0] // 2
    reach = max(middle - rows[0], rows[-1] - middle, middle - columns[0], columns[-1] - middle)
    # What lies further in than the band of the last STEP-wide rings is taken
    # as ash: an explosion is not followed inwards from its front.
    caught = escaped_ships(grid, spec, max(radius, int(reach) - 3 * STEP), job.max_period,
                           seen=seen, beyond=max(radius, int(reach) - 2 * STEP),
                           before=before)
    return [ship for ship, _ in caught]


def _counts(grid: np.ndarray, squares) -> tuple:
    """(live cells, live cells outside each of the squares (lo, hi) of rows
    and columns)."""
    population = np.count_nonzero(grid)
    return (population,) + tuple(population - np.count_nonzero(grid[lo:hi, lo:hi])
                                 for lo, hi in squares)


def _look(soup: _Soup, grid: np.ndarray, rule: "_Rule", distances, job: SearchJob) \
        -> Optional[str]:
    """Looks at a soup after a step: catches its escaped ships (in place), and
    says whether it is done: "settled" (its objects counted), "outgrown"
    (something that is no ship flying away came near the edge of its torus)
    or "unsettled" (out of time); None while it runs on.  `distances` are
    (the radius of the ash, the distance beyond which only ships may be)."""
    radius, beyond = distances
    middle = grid.shape[0] // 2
    squares = [(middle - r, middle + r + 1) for r in distances]
    population, outside, reaching = _counts(grid, squares)
    if population > grid.size // CROWDED:
        return "outgrown"
    if reaching:
        if outside > SWARM:
            return "outgrown"
        caught = escaped_ships(grid, rule.spec, radius, job.max_period, seen=rule.seen,
                               beyond=beyond, before=soup.before)
        if caught and not soup.ships:
            soup.resume = (soup.before, soup.generation - STEP, list(soup.hashes))
        for ship, mask in caught:
            soup.ships.append(ship)
            grid[mask] = 0
        if not caught or _counts(grid, squares[1:])[1]:
            return "outgrown"
    digest = _digest(grid)
    settled = not digest or digest in soup.hashes  # an empty grid's digest is empty
    soup.hashes.append(digest)
    if settled:
        rule.tally.settled(soup.seed)
        for found in soup.ships + objects(grid, rule.spec, job.max_period):
            rule.tally.add(found, soup.seed)
        return "settled"
    if soup.generation >= job.max_generations:
        given_up(soup.seed, f"not settled in {job.max_generations} generations", job, rule)
        return "unsettled"
    return None


def given_up(seed: Soup, reason: str, job: SearchJob, rule: "_Rule") -> None:
    """Counts a soup that did not settle, by how its cells grow alone on the
    plane (``zz_LINEAR``...), or as not settled when they do not grow; the
    native engine runs them where it runs the rule (numpy's searches step
    them with numpy, to stay apart from it)."""
    from .native_runs import native_growth_code
    cells = job.soup(rule.states, seed)
    native = native_rule(rule.spec) if job.engine != "numpy" else None
    code = growth_code(cells, rule.stepper) if native is None else \
        native_growth_code(cells, *native, rule.stepper)
    rule.tally.add_unsettled(seed, reason, code, cells)
