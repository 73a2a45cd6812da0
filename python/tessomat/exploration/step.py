"""Generations of small grids on the CPU with numpy, for the work on objects:
an object is cut out of a grid and run alone, on the plane, for a period or
two, which costs less here than a trip to the GPU.

The neighbourhood index of a cell is the rank of its counts (c_1, ...,
c_{S-1}) among all such vectors of sum at most 8 in lexicographic order,
computed as a sum of table lookups, one per state, so that any number of
states up to 14 needs no table of all the count vectors.
"""

from __future__ import annotations

import functools
from math import comb

import numpy as np

NEIGHBOURS = 8


@functools.lru_cache(maxsize=None)
def _rank_tables(states: int) -> np.ndarray:
    """tables[i, r, c]: how many vectors of the remaining positions come before
    those with count c at position i, when r neighbours are left for position i
    and the ones after it."""
    positions = max(states - 1, 0)
    tables = np.zeros((max(positions, 1), NEIGHBOURS + 1, NEIGHBOURS + 1), dtype=np.int64)
    for i in range(positions):
        after = positions - 1 - i
        for left in range(NEIGHBOURS + 1):
            total = 0
            for count in range(left + 1):
                tables[i, left, count] = total
                total += comb(left - count + after, after)
    return tables


def _framed(grid: np.ndarray, margin: int) -> np.ndarray:
    """The grid inside a frame of empty cells (np.pad costs more on small grids)."""
    height, width = grid.shape[-2:]
    framed = np.zeros(grid.shape[:-2] + (height + 2 * margin, width + 2 * margin),
                      dtype=grid.dtype)
    framed[..., margin:margin + height, margin:margin + width] = grid
    return framed


def _wrapped(grid: np.ndarray) -> np.ndarray:
    """The torus with a copy of the opposite edge around it."""
    framed = _framed(grid, 1)
    framed[..., 0, 1:-1], framed[..., -1, 1:-1] = grid[..., -1, :], grid[..., 0, :]
    framed[..., :, 0], framed[..., :, -1] = framed[..., :, -2], framed[..., :, 1]
    return framed


def neighbour_counts(grid: np.ndarray, states: int, wrap: bool = True) -> np.ndarray:
    """counts[s - 1]: the neighbours in state s of each cell, for s >= 1, on a
    torus (or a stack of tori); without `wrap`, of each cell of the grid
    grown by one cell on every side, on an empty plane."""
    grid = np.asarray(grid)
    padded = _wrapped(grid) if wrap else _framed(grid, 2)
    height, width = padded.shape[-2] - 2, padded.shape[-1] - 2
    counts = np.empty((max(states - 1, 0),) + padded.shape[:-2] + (height, width),
                      dtype=np.int64)
    for state in range(1, states):
        counts[state - 1] = _neighbour_sums((padded == state).astype(np.int8))
    return counts


def _neighbour_sums(padded: np.ndarray) -> np.ndarray:
    """The sum of the eight neighbours of each cell of `padded` (a grid or a
    stack of grids) inside its margin of one cell."""
    rows = padded[..., :-2, :] + padded[..., 1:-1, :] + padded[..., 2:, :]
    return rows[..., :-2] + rows[..., 1:-1] + rows[..., 2:] - padded[..., 1:-1, 1:-1]


def torus_neighbour_sums(values: np.ndarray) -> np.ndarray:
    """The sum of the eight neighbours' values of each cell of a torus (or a
    stack of tori)."""
    return _neighbour_sums(_wrapped(np.asarray(values)))


def neighbourhood_index(grid: np.ndarray, states: int, wrap: bool = True) -> np.ndarray:
    """The neighbourhood index of every cell of a torus (or a stack of tori);
    without `wrap`, as :func:`neighbour_counts` says."""
    counts = neighbour_counts(grid, states, wrap)
    if states == 2:
        return counts[0]
    tables = _rank_tables(states)
    index = np.zeros(counts.shape[1:], dtype=np.int64)
    left = np.full(counts.shape[1:], NEIGHBOURS, dtype=np.int64)
    for position, count in enumerate(counts):
        index += tables[position, left, count]
        left -= count
    return index


class Stepper:
    """One rule's generations on the CPU.  `table` is the flat rule table
    (states rows of max_index(states) entries)."""

    def __init__(self, table, states: int):
        self.states = int(states)
        self.table = np.asarray(table, dtype=np.uint8).reshape(self.states, -1)
        # Looked up by state * row + index with np.take: a third of the time
        # of indexing the 2-D table with two arrays.
        self._flat = self.table.ravel()
        self._row = self.table.shape[1]

    def _next(self, states: np.ndarray, index: np.ndarray) -> np.ndarray:
        """The table's entries for cells in `states` with neighbourhood `index`."""
        if self.states == 2:  # both fit a byte: 2 x 9 entries
            return np.take(self._flat, states.astype(np.uint8, copy=False) * np.uint8(self._row)
                           + index.astype(np.uint8, copy=False))
        return np.take(self._flat, states.astype(np.int64) * self._row + index)

    @property
    def quiescent(self) -> bool:
        """Whether an empty neighbourhood leaves an empty cell empty."""
        return int(self.table[0, 0]) == 0

    def torus(self, grid: np.ndarray) -> np.ndarray:
        """The next generation of a torus (or of a stack of tori, shape (N, H, W))."""
        grid = np.asarray(grid)
        return self._next(grid, neighbourhood_index(grid, self.states))

    def plane(self, cells: np.ndarray):
        """(next generation, left, top) of a pattern on an empty plane: the result
        cropped to its non-zero cells, placed at (left, top) from the pattern's
        own top-left corner (an empty result is 0 x 0)."""
        cells = np.asarray(cells)
        if self.states == 2:
            # Two states: the sum of the 3 x 3 block is the index, and small
            # patterns cost the calls more than the arithmetic.
            framed = _framed(cells, 2)
            after = self._next(framed[1:-1, 1:-1], _neighbour_sums(framed))
        else:
            after = self._next(_framed(cells, 1),
                               neighbourhood_index(cells, self.states, wrap=False))
        rows = np.flatnonzero(after.any(axis=1))
        if rows.size == 0:
            return after[:0, :0], 0, 0
        columns = np.flatnonzero(after.any(axis=0))
        top, left = rows[0], columns[0]
        return (after[top:rows[-1] + 1, left:columns[-1] + 1], int(left) - 1, int(top) - 1)
