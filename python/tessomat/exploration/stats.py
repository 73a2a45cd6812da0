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
from typing import Callable, List, Optional, Sequence, Union

import numpy as np

from .step import torus_neighbour_sums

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
    return [grid_digest(grid) for grid in np.asarray(grids)]


def grid_digest(grid: np.ndarray) -> bytes:
    """The digest :func:`grid_hashes` gives one grid."""
    return hashlib.blake2b(np.ascontiguousarray(grid).tobytes(), digest_size=16).digest()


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
    # A rotation keeps the values: most pairs of profiles differ there already.
    if not np.array_equal(np.sort(before), np.sort(after)):
        return []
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


def motion_candidates(rows: Sequence[np.ndarray], columns: Sequence[np.ndarray],
                      max_period: int = DEFAULT_MAX_PERIOD):
    """The (period, dx, dy) that the profiles (:func:`profiles`) of grids at
    consecutive generations allow for a grid that equals an earlier one shifted
    on its torus, in the order :func:`find_motion` tries them: shifts of the
    last grid from the one `period` generations before, dx columns and dy rows,
    as np.roll counts them (0 to size - 1)."""
    for period in range(1, min(max_period, len(rows) - 1) + 1):
        down = _shifts(rows[-1 - period], rows[-1])
        right = _shifts(columns[-1 - period], columns[-1]) if down else []
        for dy in down:
            for dx in right:
                if dx or dy:
                    yield period, dx, dy


def find_motion(last: np.ndarray, hashes: Sequence[bytes], rows: Sequence[np.ndarray],
                columns: Sequence[np.ndarray], max_period: int = DEFAULT_MAX_PERIOD,
                digest: Optional[Callable[[np.ndarray], bytes]] = None):
    """(period, dx, dy) when the grid `last` equals an earlier one shifted on
    its torus by (dx, dy) -- dx columns to the right, dy rows towards the end
    of the array -- else None.  `hashes`, `rows` and `columns` are the digests
    and profiles (:func:`profiles`) of the grids at consecutive generations,
    `last`'s the last; `digest(grid)` makes such a digest (by default that of
    :func:`grid_hashes`).  The profiles give the few shifts that can fit
    (:func:`motion_candidates`); a digest of the shifted grid confirms one."""
    height, width = last.shape
    if digest is None:
        digest = grid_digest
    for period, dx, dy in motion_candidates(rows, columns, max_period):
        if digest(np.roll(last, (-dy, -dx), axis=(0, 1))) == hashes[-1 - period]:
            return period, _signed(dx, width), _signed(dy, height)
    return None


# The row hash of the engine's batch statistics: a row's hash is the sum, in
# 32-bit words, of a mix of (column, state) over its non-zero cells, in two
# lanes of different constants.  The engine computes the same on the GPU.
_HASH_LANES = ((0x9E3779B1, 0x7F4A7C15), (0x85EBCA77, 0x165667B1))


def _mix32(h: np.ndarray) -> np.ndarray:
    """The finaliser of MurmurHash3 on 32-bit words."""
    h = h ^ (h >> np.uint32(16))
    h = h * np.uint32(0x85EBCA6B)
    h = h ^ (h >> np.uint32(13))
    h = h * np.uint32(0xC2B2AE35)
    return h ^ (h >> np.uint32(16))


def _hash_terms(width: int, states: int) -> np.ndarray:
    """The two lanes' terms of a cell in each column and state: shape (2, width, states)."""
    key = (np.arange(width, dtype=np.uint32)[:, None] * np.uint32(16)
           + np.arange(states, dtype=np.uint32)[None, :])
    terms = np.stack([_mix32(key * np.uint32(a) + np.uint32(b)) for a, b in _HASH_LANES])
    terms[:, :, 0] = 0  # cells in state 0 add nothing
    return terms


def row_hashes(grids: np.ndarray) -> np.ndarray:
    """The engine's hash of every row of each grid: shape (N, H, 2), uint32.
    Equal rows give equal hashes and unequal rows practically never do (two
    32-bit sums); a grid shifted down by some rows has its row hashes shifted
    by as many."""
    grids = np.asarray(grids)
    terms = _hash_terms(grids.shape[2], int(grids.max(initial=0)) + 1)
    columns = np.arange(grids.shape[2])
    return np.stack([terms[lane][columns, grids].sum(axis=-1, dtype=np.uint32)
                     for lane in range(2)], axis=-1)


def row_digests(hashes: np.ndarray) -> List[bytes]:
    """A digest of each grid from its row hashes (shape (N, H, 2), as
    :func:`row_hashes` and the engine's batch statistics give them)."""
    return [hashlib.blake2b(np.ascontiguousarray(grid, dtype="<u4").tobytes(),
                            digest_size=16).digest() for grid in np.asarray(hashes)]


def input_entropy(grids: np.ndarray, states: int) -> np.ndarray:
    """The Shannon entropy, in bits, of the rule-table entries that one
    generation of each grid looks up: -sum p log2 p over the entries
    (current state, neighbourhood index), p being the share of cells that look
    an entry up.  Shape (N,)."""
    grids = np.asarray(grids)
    out = np.zeros(len(grids))
    # A neighbourhood is told as well by its counts of states 1, 2, ... as
    # base-9 digits: (state, that key) is one to one with (state, index), so
    # the shares of the entries are the same, and a sum of eight neighbours'
    # weights finds the key.
    keys_per_state = 9 ** (states - 1)
    entries = states * keys_per_state
    dtype = np.int32 if entries < 2 ** 31 else np.int64
    weights = np.array([0] + [9 ** (s - 1) for s in range(1, states)], dtype)
    for first in range(0, len(grids), _ENTROPY_GRIDS_AT_ONCE):
        some = grids[first:first + _ENTROPY_GRIDS_AT_ONCE]
        weight = weights[some]
        keys = torus_neighbour_sums(weight) + some.astype(dtype) * dtype(keys_per_state)
        keys = keys.reshape(len(some), -1)
        cells = keys.shape[1]
        if entries * len(some) <= _COUNTED_ENTRIES:
            offsets = (np.arange(len(some), dtype=dtype) * dtype(entries))[:, None]
            counts = np.bincount((keys + offsets).ravel(), minlength=entries * len(some))
            share = counts.reshape(len(some), entries) / cells
            out[first:first + len(some)] = -(share * np.log2(np.where(share > 0, share, 1))
                                             ).sum(axis=1)
            continue
        for n, grid_keys in enumerate(keys, first):
            _, counts = np.unique(grid_keys, return_counts=True)
            share = counts / cells
            out[n] = float(-(share * np.log2(share)).sum())
    return out


#: Grids whose lookups input_entropy finds in one go.
_ENTROPY_GRIDS_AT_ONCE = 16
#: The lookups of grids whose tables have at most this many entries in all
#: are counted in one array; larger ones (many states) are sorted.
_COUNTED_ENTRIES = 1 << 23


def compressibility(grids: np.ndarray) -> np.ndarray:
    """The size zlib (level 6) compresses each grid's bytes to, per cell:
    near 0 for an empty or regular grid, larger for noise.  Shape (N,)."""
    return np.array([len(zlib.compress(np.ascontiguousarray(grid).tobytes(), 6)) / grid.size
                     for grid in np.asarray(grids)])
