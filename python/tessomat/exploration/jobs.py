"""One chunk of a sweep and what it gives: the rules of the chunk with their
start grids (:class:`Job`), computed as tiled batches in this process
(:func:`run_job`), one :class:`Row` per rule.  Sweeps run jobs here or hand
them to the workers of a Dask cluster."""

from __future__ import annotations

import warnings
from dataclasses import dataclass, field
from typing import Callable, List, Optional, Tuple

import numpy as np

from ..engine import check_batch_size, on_cpu
from .batch import Batch, rule_table
from ..discovery.objects import objects
from ..io.grids import default_density
from ..io.grids import soup as random_soup
from ..rules.extended import engine_rule, parse_any_rule


@dataclass
class Row:
    """What one rule of a sweep did.  `rule` is the rule's canonical string
    (``random:4:17``, ``B3/S23``) or ``table N`` for a table given as such;
    `seed` is the seed of a random rule.  `class_` is the class (the table's
    column ``class``: died, still, periodic, moving or active).  `activity` is the
    fraction of cells that changed between the last two checkpoints."""

    index: int
    rule: str
    seed: Optional[int]
    states: int
    class_: str
    period: Optional[int]
    activity: float
    census: List[int]
    final: Optional[np.ndarray] = field(default=None, repr=False, compare=False)
    #: The displacement per period of a moving grid (dx right, dy down).
    dx: Optional[int] = None
    dy: Optional[int] = None
    #: Input entropy of the table lookups: mean and variance over the checkpoints.
    entropy: Optional[float] = None
    entropy_var: Optional[float] = None
    #: Compressed bytes per cell of the final grid.
    compress: Optional[float] = None
    #: With objects looked for: distinct object codes in the final grid, its
    #: ships' speeds, how many distinct ship velocities, the longest
    #: oscillator period.
    objects: Optional[int] = None
    ships: Optional[str] = None
    velocities: Optional[int] = None
    osc_period: Optional[int] = None

    @property
    def kind(self) -> str:
        """The former name of :attr:`class_`."""
        warnings.warn("Row.kind is now Row.class_, as the table's column is 'class'",
                      DeprecationWarning, stacklevel=2)
        return self.class_

    @property
    def population(self) -> int:
        """Cells in a non-zero state in the final grid."""
        return sum(self.census[1:])

    def values(self) -> dict:
        """The row as the table's columns (see :data:`tessomat.exploration.table.COLUMNS`)."""
        return {"index": self.index, "rule": self.rule, "seed": self.seed,
                "states": self.states, "class": self.class_, "period": self.period,
                "activity": self.activity, "population": self.population,
                "census": self.census, "dx": self.dx, "dy": self.dy, "entropy": self.entropy,
                "entropy_var": self.entropy_var, "compress": self.compress,
                "objects": self.objects, "ships": self.ships, "velocities": self.velocities,
                "osc_period": self.osc_period}


@dataclass
class Soup:
    """How the start grids of a sweep are made: `cells` for every rule, or a
    random soup of `density` (every state equally likely when None) drawn
    from `seed` -- the soup ``tessomat -r RULE -s WxH --seed SEED`` starts from."""

    width: int
    height: int
    seed: int = 1
    density: Optional[float] = None
    cells: Optional[np.ndarray] = None
    _made: dict = field(default_factory=dict, repr=False, compare=False)

    def grid(self, states: int, kind: Optional[str]) -> np.ndarray:
        if self.cells is not None:
            return self.cells
        density = default_density(kind, states) if self.density is None else self.density
        made = self._made.get((states, density))
        if made is None:
            made = self._made[states, density] = random_soup(self.width, self.height, states,
                                                             density, self.seed)
        return made


@dataclass
class Job:
    """One chunk of a sweep: (position, rule) pairs and how to run them."""

    items: List[Tuple[int, object]]
    soup: Soup
    generations: int
    every: Optional[int]
    max_period: int
    engine: str = "tiled"
    keep_grids: bool = True
    objects: bool = False
    #: With objects: soups of each rule run until they settle (as a search
    #: runs them) instead of looking at the final grid.
    soups: Optional[int] = None
    #: Where the batches compute ("auto", "cpu", "gpu" or None), chosen
    #: where the job runs: a cluster's workers may differ from this machine.
    device: Optional[str] = None


def describe(index: int, rule) -> Tuple[str, Optional[int], Optional[str]]:
    """(label, seed, family) of a rule; raises ValueError for a bad rule string."""
    if isinstance(rule, str):
        spec = parse_any_rule(rule)
        return spec.name, (spec.seed if spec.kind == "random" else None), spec.kind
    return f"table {index}", None, None


def run_job(job: Job, progress: Optional[Callable[[int, int], None]] = None) -> List[Row]:
    """Computes one chunk of a sweep in this process; rows in chunk order.
    `progress(generation, generations)` follows each batch of the chunk (one
    per number of states) as :meth:`Batch.run` reports it."""
    groups = {}
    for index, rule in job.items:
        label, seed, kind = describe(index, rule)
        # Rules of the block and of the von Neumann and hexagonal
        # neighbourhoods batch with their own kind.
        program = engine_rule(rule)
        if program is None:
            table, states = rule_table(rule)
            key, table = ("Moore", states), (table, states)
        else:
            key, table = (program[0], program[2]), rule
        groups.setdefault(key, []).append((index, label, seed, kind, table))
    rows = []
    for (neighbourhood, states), members in groups.items():
        if job.engine == "tiled" and neighbourhood == "Moore" and not on_cpu(job.device):
            check_batch_size(states, job.soup.width, job.soup.height)  # before a soup is drawn
        grids = [job.soup.grid(states, kind) for _, _, _, kind, _ in members]
        batch = Batch([table for *_, table in members], grids, engine=job.engine,
                      device=job.device)
        report = batch.run(job.generations, job.every, job.max_period, progress)
        cells = batch.cells if job.keep_grids or job.objects else None
        for n, (index, label, seed, _, table) in enumerate(members):
            shift = report.displacements[n] or (None, None)
            row = Row(index, label, seed, states, report.classes[n], report.periods[n],
                      float(report.activity[n]), report.census[-1, n].tolist(),
                      cells[n] if job.keep_grids else None, shift[0], shift[1],
                      float(report.entropy[:, n].mean()), float(report.entropy[:, n].var()),
                      float(report.compress[n]))
            if job.objects and not job.soups and \
                    (row.class_ != "active" or row.population <= cells[n].size // SPARSE):
                add_objects(row, cells[n], table, job.max_period)
            rows.append(row)
    rows.sort(key=lambda row: row.index)
    if job.objects and job.soups:
        add_soup_objects(rows, [rule for _, rule in job.items], job.soups, job.soup.seed,
                         job.max_period, job.device)
    return rows


def add_soup_objects(rows: List[Row], rules: list, soups: int, seed: int,
                     max_period: int, device: Optional[str] = None) -> None:
    """Fills the object columns of the rows from `soups` soups of each rule
    (seeds `seed`, `seed` + 1, ...) run until they settle, in shared batches,
    as :func:`tessomat.search` runs them; ships caught flying out of soups
    that did not settle count too.  Rules that turn empty cells on have none."""
    from ..discovery.soup_runs import SearchJob, run_together
    from ..discovery.native_rules import checked_device, search_engine
    from ..discovery.steppers import search_rule
    device = checked_device(device)
    runnable = []  # (row, what the search runs of its rule)
    for row, rule in zip(rows, rules):
        try:
            _, spec, quiescent = search_rule(rule)
        except ValueError:  # objects without a code: MAP rules that are not isotropic, H
            continue
        if quiescent:
            runnable.append((row, spec))
    if not runnable:
        return
    seeds = list(range(seed, seed + soups))
    jobs = [SearchJob(spec, seeds, max_period=max_period,
                      engine=search_engine("gpu", device, spec)) for _, spec in runnable]
    for (row, _), tally in zip(runnable, run_together(jobs)):
        found = list(tally.rows.values())
        ships = {(r.dx, r.dy, r.period): r.speed
                 for r in found + list(tally.unsettled_ships.values()) if r.kind == "spaceship"}
        _fill(row, len({r.code for r in found if r.kind != "pattern"}
                       | set(tally.unsettled_ships)), ships,
              [r.period for r in found if r.kind == "oscillator"])


#: The object columns of an active row are filled when at most one cell in
#: SPARSE is on: ash with things flying through, not noise.
SPARSE = 20


def add_objects(row: Row, cells: np.ndarray, rule, max_period: int) -> None:
    """Fills a row's object columns from the objects of its final grid (an
    empty background is needed: rules that turn empty cells on get none)."""
    try:
        found = [o for o in objects(cells, rule, max_period, name_growth=False)
                 if o.kind != "pattern"]
    except ValueError:
        return
    ships = {o.velocity: o.speed for o in found if o.kind == "spaceship"}
    _fill(row, len({o.code for o in found}), ships,
          [o.period for o in found if o.kind == "oscillator"])


def _fill(row: Row, codes: int, ships: dict, periods: list) -> None:
    """The object columns: distinct codes, the ships' speeds by velocity, and
    the oscillators' periods."""
    row.objects = codes
    row.ships = " ".join(ships[v] for v in sorted(ships)).replace(" orthogonal", "o") \
        .replace(" diagonal", "d").replace(" oblique", "")
    row.velocities = len(ships)
    row.osc_period = max(periods, default=None)
