"""What automata did, measured from their grids: censuses, the cells that
changed between samples, a class (died, still, periodic, moving, active)
found by comparing grid hashes at consecutive generations near the end of a
run, and measures of how interesting a rule is (the input entropy of its
table lookups, the compressibility of its grid).

Everything here works on stacks of grids, shape (N, H, W): one grid per
automaton.  A single grid is a stack of one.
"""

from __future__ import annotations

import csv
import hashlib
import os
import zlib
from dataclasses import dataclass
from typing import List, Optional, Sequence, Union

import numpy as np

from ..engine import max_index
from .step import neighbourhood_index

#: Periods up to this many generations are told apart by default.
DEFAULT_MAX_PERIOD = 16


def censuses(grids: np.ndarray, states: int) -> np.ndarray:
    """The number of cells in each state of each grid: shape (N, states)."""
    grids = np.asarray(grids)
    flat = grids.reshape(grids.shape[0], -1)
    # One pass over the bytes per state: no wide copy of the grids.
    return np.stack([np.count_nonzero(flat == state, axis=1) for state in range(states)],
                    axis=1).astype(np.int64)


def changed_cells(before: np.ndarray, after: np.ndarray) -> np.ndarray:
    """The number of cells that differ between each pair of grids: shape (N,)."""
    count = np.asarray(after).shape[0]
    return np.count_nonzero((np.asarray(before) != np.asarray(after)).reshape(count, -1), axis=1)


def grid_hashes(grids: np.ndarray) -> List[bytes]:
    """A digest of each grid: equal grids give equal digests, and unequal grids
    practically never do (128-bit BLAKE2b)."""
    return [hashlib.blake2b(np.ascontiguousarray(grid).tobytes(), digest_size=16).digest()
            for grid in np.asarray(grids)]


def classify(hashes: Sequence[bytes], population: int, max_period: int = DEFAULT_MAX_PERIOD):
    """(class, period) of an automaton from the hashes of its grids at
    consecutive generations, the last one last, and the number of non-zero
    cells in the last grid.

    ``died``: no cell is left in a non-zero state.  ``still``: the last grid
    equals the one before (period 1).  ``periodic``: it equals the one `p`
    generations before for some p from 2 to `max_period` (the smallest such p
    is the period); as the automaton is deterministic it repeats from there on.
    ``active``: none of these, within the hashes given (:func:`find_motion`
    tells the ``moving`` ones among them).
    """
    if population == 0:
        return "died", None
    last = hashes[-1]
    for period in range(1, min(max_period, len(hashes) - 1) + 1):
        if hashes[-1 - period] == last:
            return ("still", 1) if period == 1 else ("periodic", period)
    return "active", None


@dataclass
class Sample:
    """The census of a run at one generation and the cells changed since the
    sample before it (None for the first sample)."""

    generation: int
    census: List[int]
    changed: Optional[int]

    def values(self) -> dict:
        """The sample as columns: generation, changed, census."""
        return {"generation": self.generation, "changed": self.changed, "census": self.census}


class StatsRecorder:
    """Collects :class:`Sample` rows from the grids of a run, one at a time,
    into `samples`; successive runs add to the same list."""

    def __init__(self, states: int, samples: Optional[List[Sample]] = None):
        self.states = states
        self.samples: List[Sample] = [] if samples is None else samples
        self._previous: Optional[np.ndarray] = None

    def sample(self, generation: int, cells: np.ndarray) -> Optional[Sample]:
        """Adds the sample of `cells` at `generation`, unless the last sample
        was of the same grid at the same generation (a run that goes on from
        where the last one stopped)."""
        grid = np.asarray(cells)[None]
        last = self.samples[-1] if self.samples else None
        if (last is not None and last.generation == generation and self._previous is not None
                and np.array_equal(self._previous, grid)):
            return None
        changed = None if self._previous is None else int(changed_cells(self._previous, grid)[0])
        row = Sample(generation, censuses(grid, self.states)[0].tolist(), changed)
        self.samples.append(row)
        self._previous = grid
        return row


def write_samples_csv(path: Union[str, os.PathLike], samples: Sequence[Sample],
                      states: int) -> None:
    """Writes samples as CSV: generation, changed, then one column per state
    (state_0, state_1, ...); `changed` is empty in the first row."""
    with open(path, "w", newline="", encoding="utf-8") as stream:
        writer = csv.writer(stream)
        writer.writerow(["generation", "changed"] + [f"state_{s}" for s in range(states)])
        for row in samples:
            writer.writerow([row.generation, "" if row.changed is None else row.changed]
                            + list(row.census))


#: Candidate shifts per axis that :func:`find_motion` verifies.
_CANDIDATES = 4


def profiles(grids: np.ndarray):
    """(rows, columns): the non-zero cells in each row and each column of each
    grid, shapes (N, H) and (N, W); a grid shifted on its torus has its
    profiles shifted by as much."""
    live = np.asarray(grids) != 0
    return np.count_nonzero(live, axis=2), np.count_nonzero(live, axis=1)


#: Shifts that :func:`_shifts` compares at once.
_SHIFTS_AT_ONCE = 256


def _shifts(before: np.ndarray, after: np.ndarray) -> List[int]:
    """The shifts s (at most a few) with np.roll(before, s) equal to after."""
    size = before.shape[0]
    found: List[int] = []
    for first in range(0, size, _SHIFTS_AT_ONCE):
        shifts = np.arange(first, min(size, first + _SHIFTS_AT_ONCE))
        # Row k: np.roll(before, shifts[k]), whose element i is before[i - shift].
        rolled = before[(np.arange(size)[None, :] - shifts[:, None]) % size]
        found.extend(shifts[(rolled == after).all(axis=1)].tolist())
        if len(found) > _CANDIDATES:
            return []
    return found


def _signed(shift: int, size: int) -> int:
    return shift - size if shift > size // 2 else shift


def find_motion(last: np.ndarray, hashes: Sequence[bytes], rows: Sequence[np.ndarray],
                columns: Sequence[np.ndarray], max_period: int = DEFAULT_MAX_PERIOD):
    """(period, dx, dy) when the grid `last` equals an earlier one shifted on
    its torus by (dx, dy) -- dx columns to the right, dy rows towards the end
    of the array -- else None.  `hashes`, `rows` and `columns` are the digests
    (:func:`grid_hashes`) and profiles (:func:`profiles`) of the grids at
    consecutive generations, `last`'s the last.  The profiles give the few
    shifts that can fit; a digest of the shifted grid confirms one."""
    height, width = last.shape
    for period in range(1, min(max_period, len(hashes) - 1) + 1):
        down = _shifts(rows[-1 - period], rows[-1])
        right = _shifts(columns[-1 - period], columns[-1]) if down else []
        for dy in down:
            for dx in right:
                if (dx or dy) and grid_hashes(np.roll(last, (-dy, -dx), axis=(0, 1))[None])[0] \
                        == hashes[-1 - period]:
                    return period, _signed(dx, width), _signed(dy, height)
    return None


def input_entropy(grids: np.ndarray, states: int) -> np.ndarray:
    """The Shannon entropy, in bits, of the rule-table entries that one
    generation of each grid looks up: -sum p log2 p over the entries
    (current state, neighbourhood index), p being the share of cells that look
    an entry up.  Shape (N,)."""
    grids = np.asarray(grids)
    out = np.zeros(len(grids))
    indices = max_index(states)  # neighbourhood indices
    for first in range(0, len(grids), _ENTROPY_GRIDS_AT_ONCE):
        some = grids[first:first + _ENTROPY_GRIDS_AT_ONCE]
        keys = some.astype(np.int64) * indices + neighbourhood_index(some, states)
        for n, grid_keys in enumerate(keys.reshape(len(some), -1), first):
            # The counts of the entries looked up, in the order of the entries.
            if states * indices <= _COUNTED_ENTRIES:
                counts = np.bincount(grid_keys, minlength=states * indices)
                counts = counts[counts > 0]
            else:
                _, counts = np.unique(grid_keys, return_counts=True)
            share = counts / grid_keys.size
            out[n] = float(-(share * np.log2(share)).sum())
    return out


#: Grids whose neighbourhoods input_entropy finds in one go (their counts
#: take 8 bytes per cell and state).
_ENTROPY_GRIDS_AT_ONCE = 16
#: Rule tables of at most this many entries have their lookups counted in
#: one array; larger ones (many states) sort them.
_COUNTED_ENTRIES = 1 << 16


def compressibility(grids: np.ndarray) -> np.ndarray:
    """The size zlib (level 6) compresses each grid's bytes to, per cell:
    near 0 for an empty or regular grid, larger for noise.  Shape (N,)."""
    return np.array([len(zlib.compress(np.ascontiguousarray(grid).tobytes(), 6)) / grid.size
                     for grid in np.asarray(grids)])
