"""Rule tables of neighbour counts for the engine, built from rule families or a function.

A rule table has one row per current state and one column per neighbourhood
index: the next state of a cell in state ``s`` whose neighbour counts have index
``i`` is ``table[s * max_index(states) + i]``.  The neighbourhood index of the
counts ``(c_0, c_1, ..., c_{S-1})`` (``c_0`` = 8 minus the others) is the position
of ``(c_1, ..., c_{S-1})`` in the lexicographic order of all such vectors whose
sum is at most 8, so every builder here enumerates the count vectors once per
number of states, in index order, and fills whole rows at a time with numpy.

Every builder returns a :class:`RuleTable` ``(table, states)``; ``table`` is a
list of ints that can be handed to ``tessomat_ext.Automata`` as it stands.
"""

from __future__ import annotations

from functools import lru_cache
from typing import Callable, FrozenSet, Iterable, List, NamedTuple, Optional, Tuple

import numpy as np

from ..engine import MAX_STATES, max_index

#: Each cell has eight neighbours.
NEIGHBOURS = 8


class RuleTable(NamedTuple):
    """A rule table ready for ``Automata(table, states, ...)``."""

    table: List[int]
    states: int


def _check_states(states: int, low: int = 1, what: str = "number of states") -> int:
    if isinstance(states, bool) or not isinstance(states, (int, np.integer)):
        raise TypeError(f"the {what} must be an integer, not {type(states).__name__}")
    if not low <= states <= MAX_STATES:
        raise ValueError(f"the {what} must be {low} to {MAX_STATES}, not {states}")
    return int(states)


@lru_cache(maxsize=None)
def _lexicographic(length: int, budget: int) -> np.ndarray:
    """All vectors of `length` non-negative ints with sum <= `budget`, in increasing
    lexicographic order, one per row."""
    if length == 0:
        return np.zeros((1, 0), dtype=np.int8)
    blocks = []
    for first in range(budget + 1):
        rest = _lexicographic(length - 1, budget - first)
        block = np.empty((len(rest), length), dtype=np.int8)
        block[:, 0] = first
        block[:, 1:] = rest
        blocks.append(block)
    return np.concatenate(blocks)


@lru_cache(maxsize=None)
def count_vectors(states: int, neighbours: int = NEIGHBOURS) -> np.ndarray:
    """The neighbour counts of every neighbourhood index for `states` states.

    Row ``i`` holds the counts ``(c_0, ..., c_{states-1})`` whose neighbourhood
    index (``tessomat_ext.get_index``) is ``i``; there are
    ``max_index(states)`` rows and every row sums to 8.  The array is read-only.
    With `neighbours` 4 or 6 (von Neumann's and the hexagonal neighbourhood),
    the vectors of that many neighbours, ranked in the same order.
    """
    states = _check_states(states)
    rest = _lexicographic(states - 1, neighbours)
    counts = np.empty((len(rest), states), dtype=np.int8)
    counts[:, 0] = neighbours - rest.sum(axis=1)
    counts[:, 1:] = rest
    counts.setflags(write=False)
    return counts


def _assemble_rows(states: int, rows: Iterable[np.ndarray], width: int) -> List[int]:
    table = np.concatenate([np.asarray(row, dtype=np.uint32) for row in rows])
    if len(table) != states * width:
        raise AssertionError("rule rows of the wrong length")  # a builder's own fault
    return table.tolist()


def _assemble(states: int, rows: Iterable[np.ndarray]) -> RuleTable:
    return RuleTable(_assemble_rows(states, rows, max_index(states)), states)


def _count_set(counts: Iterable[int], what: str, most: int = NEIGHBOURS) -> FrozenSet[int]:
    result = frozenset(int(c) for c in counts)
    bad = sorted(c for c in result if not 0 <= c <= most)
    if bad:
        raise ValueError(f"{what} counts must be 0 to {most}, not {bad[0]}")
    return result


def generations_rule(birth: Iterable[int], survival: Iterable[int], states: int = 2) -> RuleTable:
    """A Generations rule; with ``states`` = 2 (the default) a Life-like rule.

    State 1 is alive; states 2 to ``states`` - 1 are dying.  Only live
    neighbours count.  A dead cell (0) with a birth count of live neighbours is
    born (1); a live cell with a survival count stays alive, otherwise it starts
    dying (2), or dies (0) when there are only two states; a dying cell ``k``
    moves on to ``k + 1``, and the last one to 0.
    """
    states = _check_states(states, 2, "number of states of a Generations rule")
    birth = _count_set(birth, "birth")
    survival = _count_set(survival, "survival")
    live = count_vectors(states)[:, 1]
    dying = 2 if states > 2 else 0
    rows = [np.where(np.isin(live, list(birth)), 1, 0),
            np.where(np.isin(live, list(survival)), 1, dying)]
    rows += [np.full(len(live), (k + 1) % states) for k in range(2, states)]
    return _assemble(states, rows)


def life_like_rule(birth: Iterable[int], survival: Iterable[int]) -> RuleTable:
    """A two-state Life-like rule: ``life_like_rule([3], [2, 3])`` is Conway's Life."""
    return generations_rule(birth, survival, 2)


def wireworld_rule() -> RuleTable:
    """Wireworld: 0 empty, 1 electron head, 2 electron tail, 3 conductor.

    Empty stays empty, a head becomes a tail, a tail becomes conductor, and a
    conductor becomes a head when exactly one or two neighbours are heads.
    """
    heads = count_vectors(4)[:, 1]
    size = len(heads)
    return _assemble(4, [np.zeros(size), np.full(size, 2), np.full(size, 3),
                         np.where((heads == 1) | (heads == 2), 1, 3)])


def cyclic_rule(states: int, threshold: int = 1) -> RuleTable:
    """A cyclic automaton: a cell in state ``s`` moves on to ``(s + 1) % states``
    when at least `threshold` of its neighbours are in that state."""
    states = _check_states(states, 2, "number of states of a cyclic rule")
    if isinstance(threshold, bool) or not isinstance(threshold, (int, np.integer)):
        raise TypeError("the threshold must be an integer")
    if not 1 <= threshold <= NEIGHBOURS:
        raise ValueError(f"the threshold must be 1 to 8, not {threshold}")
    counts = count_vectors(states)
    rows = []
    for state in range(states):
        successor = (state + 1) % states
        rows.append(np.where(counts[:, successor] >= threshold, successor, state))
    return _assemble(states, rows)


def rule_from_function(states: int,
                       function: Callable[[int, Tuple[int, ...]], int]) -> RuleTable:
    """A rule from ``function(current_state, counts) -> next_state``.

    ``counts`` is a tuple of `states` neighbour counts (entry ``k`` = neighbours
    in state ``k``, summing to 8).  The function is called once per state and
    count vector: 18 times for two states, 2,848,860 times for fourteen.
    """
    states = _check_states(states)
    vectors = [tuple(row) for row in count_vectors(states).tolist()]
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
    return _assemble(states, rows)


def random_rule(states: int, seed: int, quiescent: bool = True,
                lambda_: Optional[float] = None) -> RuleTable:
    """A random rule drawn from `seed` (the same seed always gives the same table).

    Without `lambda_` every entry is one of the states, all equally likely.
    With it (Langton's lambda, 0 to 1), each entry is a non-zero state with
    probability `lambda_` and state 0 (the quiescent state) otherwise, so small
    values give rules that die out or freeze and larger ones chaotic rules.
    With `quiescent` (the default) a cell in state 0 whose neighbours are all in
    state 0 stays 0, so that empty space stays empty.
    """
    states = _check_states(states)
    size = states * max_index(states)
    generator = np.random.RandomState(seed)
    if lambda_ is None:
        table = generator.randint(0, states, size=size)
    else:
        if not 0.0 <= lambda_ <= 1.0:
            raise ValueError(f"lambda must be between 0 and 1, not {lambda_}")
        active = generator.random_sample(size) < lambda_
        table = np.where(active, generator.randint(1, max(states, 2), size=size), 0) \
            if states > 1 else np.zeros(size, dtype=np.int64)
    if quiescent:
        table[0] = 0
    return RuleTable(table.astype(np.uint32).tolist(), states)
