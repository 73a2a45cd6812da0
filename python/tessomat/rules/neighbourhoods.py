"""The neighbourhoods a rule may count over: Moore (the 8 cells around a
cell), von Neumann (the 4 orthogonal ones, a ``V`` suffix) and hexagonal (a
``H`` suffix: the 6 of a hexagonal grid drawn on a square one, the Moore
neighbourhood without the upper-right and lower-left cells, the upper row
being a pattern file's first).

Outer-totalistic rules over 4 or 6 neighbours are tables as those over 8
(:mod:`.strings`): one row per current state, one column per vector of
neighbour counts, the vectors ranked in the same lexicographic order.
"""

from __future__ import annotations

from math import comb
from typing import Iterable, NamedTuple

import numpy as np

from .hensel import E, MOORE_MASK, N, NE, S, SW, W
from .count_tables import _assemble_rows, _check_states, _count_set, count_vectors

#: The neighbourhoods by name: the block-index bits of the neighbours.
MASKS = {"Moore": MOORE_MASK, "vonNeumann": N | W | E | S, "hexagonal": MOORE_MASK & ~(NE | SW)}
#: Number of neighbours of each neighbourhood.
SIZES = {name: bin(mask).count("1") for name, mask in MASKS.items()}
#: Each neighbourhood's name in a sentence.
TITLES = {"Moore": "Moore", "vonNeumann": "von Neumann", "hexagonal": "hexagonal"}
#: The rule-string suffix of each neighbourhood but Moore's.
SUFFIXES = {"vonNeumann": "V", "hexagonal": "H"}
#: Cell offsets (dx, dy) of each neighbourhood, dy = -1 being the row above
#: (the previous row of a grid).
OFFSETS = {
    name: tuple((dx, dy) for dy in (-1, 0, 1) for dx in (-1, 0, 1)
                if mask & (1 << (8 - (3 * (dy + 1) + dx + 1))))
    for name, mask in MASKS.items()
}


def index_count(states: int, neighbours: int) -> int:
    """Number of count vectors of `neighbours` neighbours over `states` states."""
    return comb(states - 1 + neighbours, neighbours)


class CountTable(NamedTuple):
    """An outer-totalistic rule over `neighbourhood` ("vonNeumann" or
    "hexagonal"): ``table[s * index_count(states, n) + i]`` is the next state
    of a cell in state s whose count vector has rank i."""

    table: list
    states: int
    neighbourhood: str


def _check_neighbourhood(neighbourhood: str) -> int:
    if neighbourhood not in MASKS:
        raise ValueError(f"the neighbourhood must be one of {', '.join(MASKS)}, "
                         f"not {neighbourhood!r}")
    return SIZES[neighbourhood]


def generations_counts(birth: Iterable[int], survival: Iterable[int], states: int,
                       neighbourhood: str) -> CountTable:
    """A Generations rule (Life-like with 2 states) counting live neighbours
    in `neighbourhood`, as :func:`.strings.generations_rule` does in Moore's."""
    size = _check_neighbourhood(neighbourhood)
    states = _check_states(states, 2, "number of states of a Generations rule")
    birth = _count_set(birth, "birth", size)
    survival = _count_set(survival, "survival", size)
    live = count_vectors(states, size)[:, 1]
    dying = 2 if states > 2 else 0
    rows = [np.where(np.isin(live, list(birth)), 1, 0),
            np.where(np.isin(live, list(survival)), 1, dying)]
    rows += [np.full(len(live), (k + 1) % states) for k in range(2, states)]
    return CountTable(_assemble_rows(states, rows, len(live)), states, neighbourhood)


def counts_from_function(states: int, function, neighbourhood: str) -> CountTable:
    """A rule over `neighbourhood` from ``function(state, counts) -> next``, as
    :func:`.strings.rule_from_function` (counts sum to the neighbourhood's size)."""
    size = _check_neighbourhood(neighbourhood)
    states = _check_states(states)
    vectors = [tuple(row) for row in count_vectors(states, size).tolist()]
    rows = []
    for state in range(states):
        row = []
        for counts in vectors:
            value = function(state, counts)
            if isinstance(value, bool) or not isinstance(value, (int, np.integer)) \
                    or not 0 <= value < states:
                raise ValueError(f"the rule function gave {value!r} for state {state} and "
                                 f"counts {counts}; expected a state 0 to {states - 1}")
            row.append(int(value))
        rows.append(row)
    return CountTable(_assemble_rows(states, rows, len(vectors)), states, neighbourhood)
