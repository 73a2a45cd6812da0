"""The census of a soup search: one row per object code, with how often the
soups made it and the first soup that did, and the soups that never settled."""

from __future__ import annotations

import csv
import os
import shlex
from dataclasses import dataclass, field
from typing import Dict, Iterator, List, Optional, Tuple, Union

import numpy as np

from ..io.outputs import replaced
from .names import object_name
from .objects import Object, speed_text

#: The columns of a census's CSV file.
CENSUS_COLUMNS = ("code", "kind", "period", "dx", "dy", "speed", "population", "count",
                  "first_soup")
#: The code counting the soups that did not settle, with their reason.
UNSETTLED = "zz_UNSETTLED"
#: A soup: a whole-number seed, or a seed string (the census's own soups).
Soup = Union[int, str]


def soup_order(soup: Soup):
    """The order soups are run in: whole numbers by value; seed strings of one
    root by their number (``k_abc9`` before ``k_abc10``)."""
    if isinstance(soup, str):
        return (1, len(soup), soup)
    return (0, int(soup), "")


@dataclass
class CensusRow:
    """Every object of one code found by a search.  The displacement per period
    is (dx, dy) with dx >= dy >= 0, the same in every orientation; `cells` is
    one phase of the first one found (top row first)."""

    code: str
    kind: str
    period: Optional[int]
    dx: int
    dy: int
    population: int
    count: int
    first_soup: Soup
    cells: Optional[np.ndarray] = field(default=None, repr=False, compare=False)

    @property
    def speed(self) -> str:
        """``c/4 diagonal``, ``c/2 orthogonal``...; empty for what stays put."""
        return speed_text(self.period, self.dx, self.dy)

    @property
    def name(self) -> Optional[str]:
        """The object's common name (``glider``), or None."""
        return object_name(self.code)

    def values(self) -> dict:
        return {"code": self.code, "kind": self.kind, "period": self.period, "dx": self.dx,
                "dy": self.dy, "speed": self.speed, "population": self.population,
                "count": self.count, "first_soup": self.first_soup}


@dataclass
class Census:
    """What a search found: `rows` commonest first (then by code), and the
    soups that did not settle as (seed, reason) pairs; soups that grew for
    ever are rows too, with their growth code (``zz_LINEAR``...).  `seed`,
    `symmetry`, `soup_size` and `density` say how the soups were made, and
    `sides` the side of the torus of each soup that ran on one wider than
    the first (it outgrew it)."""

    rule: str
    soups: int
    rows: List[CensusRow] = field(default_factory=list)
    unsettled: List[Tuple[Soup, str]] = field(default_factory=list)
    #: Spaceships caught flying out of soups that did not settle, commonest
    #: first: not in `rows`, which count what settled soups left.
    unsettled_ships: List[CensusRow] = field(default_factory=list)
    #: Seconds spent computing generations, and separating and naming objects.
    seconds_stepping: float = 0.0
    seconds_objects: float = 0.0
    seed: Soup = 1
    symmetry: str = "C1"
    soup_size: int = 16
    density: float = 0.5
    sides: Dict[Soup, int] = field(default_factory=dict)
    #: What stepped the soups: "cpu" (the native engine), "gpu" or "numpy".
    device: str = "gpu"

    def show_command(self, soup: Optional[Soup] = None) -> str:
        """The command that shows a soup of this census (default: the first
        soup of the commonest code, or the first soup when nothing was found)
        as the search ran it: its seed, size, density or symmetry, and the
        torus it settled on."""
        if soup is None:
            soup = self.rows[0].first_soup if self.rows else (
                f"{self.seed}0" if isinstance(self.seed, str) else self.seed)
        words = ["tessomat", "-r", self.rule, "--soup", str(soup)]
        if isinstance(soup, str):
            if self.symmetry != "C1":
                words += ["--symmetry", self.symmetry]
        else:
            if self.soup_size != 16:
                words += ["--soup-size", str(self.soup_size)]
            if self.density != 0.5:
                words += ["--density", f"{self.density:g}"]
        if soup in self.sides:
            words += ["-s", f"{self.sides[soup]}x{self.sides[soup]}"]
        return " ".join(shlex.quote(word) for word in words)

    def __iter__(self) -> Iterator[CensusRow]:
        return iter(self.rows)

    def __len__(self) -> int:
        return len(self.rows)

    def __getitem__(self, code: str) -> CensusRow:
        for row in self.rows:
            if row.code == code:
                return row
        raise KeyError(code)

    def __contains__(self, code: str) -> bool:
        return any(row.code == code for row in self.rows)

    @property
    def codes(self) -> List[str]:
        return [row.code for row in self.rows]

    def objects(self) -> List[CensusRow]:
        """The rows of real objects (no patterns), commonest first."""
        return [row for row in self.rows if row.kind != "pattern"]

    def _repr_html_(self) -> str:
        from .tables import objects_table_html
        found = self.objects()
        from ..words import counted
        title = (f"{self.rule}: {counted(self.soups, 'soup')}, "
                 f"{counted(sum(r.count for r in found), 'object')} of "
                 f"{counted(len(found), 'kind')}" +
                 (f", {counted(len(self.unsettled), 'soup')} not settled"
                  if self.unsettled else ""))
        return objects_table_html(self.rows, title)

    def write_csv(self, path: Union[str, os.PathLike]) -> None:
        """Writes every row, then one ``zz_UNSETTLED`` row counting the soups
        that did not settle (when there are any); whole or not at all."""
        rows = list(self.rows)
        # Soups whose growth has a name are counted in their rows already.
        plain = [seed for seed, reason in self.unsettled if not reason.startswith("zz_")]
        if plain:
            rows.append(CensusRow(UNSETTLED, "pattern", None, 0, 0, 0, len(plain),
                                  min(plain, key=soup_order)))
        with replaced(path) as temporary, \
                open(temporary, "w", newline="", encoding="utf-8") as stream:
            writer = csv.writer(stream)
            writer.writerow(CENSUS_COLUMNS)
            for row in rows:
                values = row.values()
                writer.writerow(["" if values[c] is None else values[c]
                                 for c in CENSUS_COLUMNS])


class Tally:
    """Counts objects as soups give them."""

    def __init__(self):
        self.rows: Dict[str, CensusRow] = {}
        self.unsettled: List[Tuple[Soup, str]] = []
        self.unsettled_ships: Dict[str, CensusRow] = {}
        #: Seconds computing generations, and looking at the soups.
        self.seconds = (0.0, 0.0)
        self.seeds: List[Soup] = []
        #: The torus side of each soup that outgrew its first torus.
        self.sides: Dict[Soup, int] = {}
        #: What each soup left by code (empty for a settled soup that left
        #: nothing; the growth code of one that grew), so that a store can
        #: count every soup once.
        self.soups: Dict[Soup, Dict[str, int]] = {}

    def settled(self, seed: Soup) -> None:
        """Records that soup `seed` settled (before its objects are added)."""
        self.soups.setdefault(seed, {})

    def _record(self, seed: Soup, code: str) -> None:
        codes = self.soups.setdefault(seed, {})
        codes[code] = codes.get(code, 0) + 1

    def add(self, found: Object, seed: Soup) -> None:
        self._record(seed, found.code)
        _count(self.rows, found, seed)

    def add_unsettled_ship(self, found: Object, seed: Soup) -> None:
        """Counts a ship caught flying out of a soup that then did not settle."""
        self._record(seed, found.code)
        _count(self.unsettled_ships, found, seed)

    def add_unsettled(self, seed: Soup, reason: str, code: Optional[str] = None,
                      cells: Optional[np.ndarray] = None) -> None:
        """A soup that did not settle, and why; with the `code` of how it
        grows (and its first `cells`), a row of that code counts it."""
        if code is None:
            self.unsettled.append((seed, reason))
            return
        self.unsettled.append((seed, f"{code}: {reason}"))
        self._record(seed, code)
        row = self.rows.get(code)
        if row is None:
            self.rows[code] = CensusRow(code, "pattern", None, 0, 0,
                                        int(np.count_nonzero(cells)) if cells is not None else 0,
                                        1, seed, cells)
        else:
            row.count += 1
            if soup_order(seed) < soup_order(row.first_soup):
                # The row shows its first soup, however the soups came in.
                row.first_soup, row.cells = seed, cells
                row.population = int(np.count_nonzero(cells)) if cells is not None else 0

    def merge(self, other: "Tally") -> None:
        """Adds the counts of `other`; its per-soup records stay with it (a
        long search would otherwise hold one for each of its soups)."""
        for mine, theirs in ((self.rows, other.rows),
                             (self.unsettled_ships, other.unsettled_ships)):
            for code, row in theirs.items():
                kept = mine.get(code)
                if kept is None:
                    mine[code] = row
                else:
                    kept.count += row.count
                    if soup_order(row.first_soup) < soup_order(kept.first_soup):
                        kept.first_soup, kept.cells = row.first_soup, row.cells
                        kept.population = row.population
        self.unsettled.extend(other.unsettled)
        self.sides.update(other.sides)

    def census(self, rule: str, soups: int) -> Census:
        def ordered(rows):
            return sorted(rows.values(), key=lambda r: (-r.count, r.code))
        unsettled = sorted(self.unsettled, key=lambda u: (soup_order(u[0]), u[1]))
        return Census(rule, soups, ordered(self.rows), unsettled, ordered(self.unsettled_ships),
                      sides=dict(self.sides))


def _count(rows: Dict[str, CensusRow], found: Object, seed: Soup) -> None:
    row = rows.get(found.code)
    if row is None:
        a, b, period = found.velocity
        rows[found.code] = CensusRow(found.code, found.kind, found.period, a, b,
                                     found.population, 1, seed, found.cells)
    else:
        row.count += 1
        if soup_order(seed) < soup_order(row.first_soup):
            # An oscillator's population is its phase's in the first soup.
            row.first_soup, row.cells = seed, found.cells
            row.population = found.population
