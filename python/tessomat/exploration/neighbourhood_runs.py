"""Batches of rules of the 3 x 3 block (MAP, isotropic non-totalistic and
their Generations) and of the von Neumann and hexagonal neighbourhoods, as
:class:`~tessomat.exploration.batch.Batch` runs them: the engine's tiled pass
for all, or one engine batch per automaton for comparison; and batches of
every kind, Moore counts too, on the native engine (the CPU device).  Their
grids are measured in numpy from the grids read back.
"""

from __future__ import annotations

from typing import Optional

import numpy as np

from .. import engine as _engine
from ..rules.extended import block_table_of, engine_rule
from ..rules.strings import RuleSpec, parse_rule
from .stats import censuses, changed_cells, grid_digest, grid_hashes, profiles


def as_block(rule):
    """``engine_rule`` of a Life-like or Generations rule (a string or a
    parsed rule) as a table of the 3 x 3 block, so that it joins a batch of
    such tables; None for any other rule."""
    spec = parse_rule(rule) if isinstance(rule, str) else rule
    if isinstance(spec, RuleSpec) and spec.kind == "generations":
        return engine_rule(block_table_of(spec))
    return None


class NeighbourhoodRuns:
    """The runs of `tables` (N, entries) of `kind` and `states` from `grids`
    (N, H, W) with row 0 at the bottom, as Batch holds them, on grids joined
    as `topology` says (None: tori); `separate` makes one engine batch per
    automaton, `native` computes tori on the processor (kind "Moore" too).
    `measures` makes the record of what :meth:`statistics` measured (Batch's
    own)."""

    def __init__(self, kind: str, tables: np.ndarray, states: int, grids: np.ndarray,
                 measures, separate: bool = False, topology=None, native: bool = False):
        self.states = states
        self._measures = measures
        # The programs' row 0 is the upper row.
        upright = np.ascontiguousarray(grids[:, ::-1], dtype=np.uint8)
        tables = np.ascontiguousarray(tables, dtype=np.uint8)
        if native:
            make = _engine.native_batch
        else:
            def make(*arguments):
                return _engine.neighbourhood_batch(*arguments, topology)
        if separate:
            self._batches = [make(kind, tables[n:n + 1], states, upright[n:n + 1])
                             for n in range(len(upright))]
        else:
            self._batches = [make(kind, tables, states, upright)]
        self._read: Optional[np.ndarray] = None
        self._marked: Optional[np.ndarray] = None

    @property
    def generation(self) -> int:
        return self._batches[0].generation

    def step(self, generations: int) -> None:
        for batch in self._batches:
            _engine.compute(batch, generations)
        self._read = None

    def write(self, index: int, grid: np.ndarray) -> None:
        upright = np.ascontiguousarray(grid[::-1], dtype=np.uint8)
        if len(self._batches) == 1:
            self._batches[0].write(index, upright)
        else:
            self._batches[index].write(0, upright)
        self._read = None

    def read(self) -> np.ndarray:
        """The grids, row 0 at the bottom."""
        if self._read is None:
            grids = np.concatenate([batch.read() for batch in self._batches])
            self._read = grids[:, ::-1]
            self._read.flags.writeable = False
        return self._read

    def statistics(self, profiled: bool = True, counted: bool = True):
        grids = self.read()
        measures = self._measures()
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
