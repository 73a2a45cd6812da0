"""The two ways a batch of rules of Moore counts is computed, and what they
measure of its grids: the engine's tiled pass for all automata, or one
``compute`` run per automaton to compare it with.  Both keep the grids in the
engine's row order (row 0 at the bottom)."""

from __future__ import annotations

from dataclasses import dataclass
from typing import List, Optional

import numpy as np

from .. import engine as _engine
from .stats import censuses, changed_cells, grid_digest, grid_hashes, profiles, row_digests, \
    row_hashes


class _SeparateRuns:
    """One ``Automata.compute`` run per automaton, chained from grid to grid:
    what a batch costs without the engine's tiled pass."""

    def __init__(self, tables: np.ndarray, states: int, grids: np.ndarray):
        count, self.height, self.width = grids.shape
        self.states = states
        self.generation = 0
        self._marked = None
        self._read = None  # the grids as last read, until they change
        self._automata = []
        for table, grid in zip(tables, grids):
            automaton = _engine.Automata(_engine.array_to_vec(table.astype(np.uint32)), states,
                                        self.width, self.height)
            automaton.input = _engine.array_to_vec(grid.ravel().astype(np.uint32))
            self._automata.append(automaton)

    def step(self, generations: int) -> None:
        for automaton in self._automata:
            _engine.compute(automaton, generations)
            automaton.input = automaton.output
        self.generation += generations
        self._read = None

    def write(self, index: int, grid: np.ndarray) -> None:
        self._automata[index].input = _engine.array_to_vec(grid.ravel().astype(np.uint32))
        self._read = None

    def read(self) -> np.ndarray:
        if self._read is None:
            shape = (self.height, self.width)
            self._read = np.stack([_engine.vec_to_array(a.input).astype(np.uint8).reshape(shape)
                                   for a in self._automata])
            self._read.flags.writeable = False
        return self._read

    def statistics(self, profiled: bool = True, counted: bool = True) -> "_Measures":
        grids = self.read()
        measures = _Measures()
        if profiled:
            measures.digests = grid_hashes(grids)
            measures.rows, measures.columns = profiles(grids)
        if counted:
            measures.census = censuses(grids, self.states)
            measures.changed = changed_cells(self._marked, grids) \
                if self._marked is not None else np.zeros(len(grids), np.int64)
        return measures

    def mark(self) -> None:
        self._marked = self.read()

    digest = staticmethod(grid_digest)


class _TiledRuns:
    """The engine's tiled batch: one pass per generation for all automata."""

    def __init__(self, tables: np.ndarray, states: int, grids: np.ndarray):
        count, height, width = grids.shape
        try:
            self._batch = _engine.TiledBatch(tables, states, width, height, grids)
        except (ValueError, RuntimeError) as error:
            raise _engine.EngineError(str(error)) from None

    @property
    def generation(self) -> int:
        return self._batch.generation

    def step(self, generations: int) -> None:
        _engine.compute(self._batch, generations)

    def write(self, index: int, grid: np.ndarray) -> None:
        self._batch.write(index, grid)

    def read(self) -> np.ndarray:
        return self._batch.read()

    def statistics(self, profiled: bool = True, counted: bool = True) -> "_Measures":
        rows, columns, census, changed = self._batch.statistics(profiled, counted)
        measures = _Measures()
        if profiled:
            measures.digests = row_digests(rows[:, :, :2])
            measures.rows, measures.columns = rows[:, :, 2], columns
        if counted:
            measures.census, measures.changed = census.astype(np.int64), changed.astype(np.int64)
        return measures

    def mark(self) -> None:
        self._batch.mark()

    @staticmethod
    def digest(grid: np.ndarray) -> bytes:
        return row_digests(row_hashes(grid[None]))[0]


@dataclass
class _Measures:
    """What Batch.run needs of every grid at one generation: the profiles (a
    digest, the non-zero cells of each row and column) and the counts (the
    census, and the cells changed since the runs' last mark: none before the
    first), each None when not asked for."""

    digests: Optional[List[bytes]] = None
    rows: Optional[np.ndarray] = None
    columns: Optional[np.ndarray] = None
    census: Optional[np.ndarray] = None
    changed: Optional[np.ndarray] = None
