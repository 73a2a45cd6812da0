"""Splitting a still life or oscillator into parts that do not interact (two
blocks side by side are two blocks, not one object of 8 cells; a beacon
beside a block is a beacon and a block).

The split is decided over the whole period, so that an object gets the same
parts whatever generation its grid is read in: the cells the object covers
in any phase are cut into 8-connected islands, and a part is a set of such
islands.  Each island starts as a part of its own; a part that, run alone,
differs anywhere from the whole (a cell the whole lacks, or lacks a cell of
the whole in its islands) is joined with every part that comes within two
cells of where it goes wrong, until each part runs alone exactly as it runs
in the whole.  The parts then make up the whole, generation by generation,
with no cell of one reaching another.

Parts can also touch for ever (two beehives corner to corner are one island
in every phase).  Inside each part, smaller parts are then grown from
single cells: the cells next to wherever the part run alone goes wrong join
it until it runs on its own as a piece of the whole; this is tried from
every phase, and the phase giving the most parts wins.
"""

from __future__ import annotations

from typing import List, Optional

import numpy as np

from ..exploration.step import Stepper
from .steppers import memo, remember

#: Islands of fewer cells than this are not cut further (the smallest pseudo
#: object in one island, two beehives, has 12 cells; two blocks have 8); the
#: first cells tried as seeds of a part grown inside one.
SMALLEST = 8
SEEDS = 8
#: How near (in cells, in both directions) a part must come to where another
#: goes wrong for the two to be joined: a birth needs a neighbour of each.
REACH = 2


def _history(cells: np.ndarray, stepper: Stepper, period: int) -> List[np.ndarray]:
    history = [cells]
    for _ in range(period):
        history.append(stepper.torus(history[-1]))
    return history


def _dilate(mask: np.ndarray) -> np.ndarray:
    grown = mask.copy()
    for axis in (0, 1):
        grown = grown | np.roll(grown, 1, axis=axis) | np.roll(grown, -1, axis=axis)
    return grown


def _grow(start, whole: List[np.ndarray], free: np.ndarray, stepper: Stepper,
          period: int) -> Optional[np.ndarray]:
    """A part grown from one cell: the cells of the cluster next to wherever
    the part run alone goes wrong (a cell the whole does not have at that
    generation, or a phase that does not come back after the period) join
    it, until it runs on its own as a piece of the whole."""
    part = np.zeros_like(whole[0])
    part[start] = whole[0][start]
    for _ in range(int(free.sum()) + 1):
        bad = np.zeros(part.shape, dtype=bool)
        current = part
        for t in range(1, period + 1):
            current = stepper.torus(current)
            bad |= (current != 0) & (current != whole[t])
        bad |= current != part
        if not bad.any():
            return part
        grow = _dilate(bad) & free & (part == 0)
        if not grow.any():
            grow = _dilate(part != 0) & free & (part == 0)
        if not grow.any():
            return None
        part[grow] = whole[0][grow]
    return None


def _within(whole: List[np.ndarray], stepper: Stepper, period: int) -> List[np.ndarray]:
    """The parts of one island (read in the phase whole[0]) that are stable
    alone, grown cell by cell; [whole[0]] when there are none."""
    cells = whole[0]
    if np.count_nonzero(cells) < SMALLEST:
        return [cells]
    free = cells != 0
    parts = []
    while free.any():
        best = None
        for start in list(zip(*np.nonzero(free)))[:SEEDS]:
            part = _grow(start, whole, free, stepper, period)
            if part is not None and (best is None or
                                     np.count_nonzero(part) < np.count_nonzero(best)):
                best = part
        if best is None:
            return [cells]
        parts.append(best)
        free &= best == 0
    if len(parts) < 2:
        return [cells]
    runs = [_history(part, stepper, period) for part in parts]
    for t in range(period + 1):
        together = np.zeros_like(cells)
        for run in runs:
            if (together[run[t] != 0] != 0).any():
                return [cells]
            together = np.where(run[t] != 0, run[t], together)
        if not np.array_equal(together, whole[t]):
            return [cells]
    return parts


def _touching(history: List[np.ndarray], stepper: Stepper, period: int) -> List[np.ndarray]:
    """The parts of an object whose islands cannot be told apart (two beehives
    touching at a corner), in the phase history[0] (`history` covers two
    periods).  They are grown from each phase in turn and the phase giving
    the most parts is kept (the first of them), its parts run on to the
    phase asked for: the same parts whatever the phase."""
    best = [history[0]]
    for t in range(period):
        parts = _within(history[t:t + period + 1], stepper, period)
        if len(parts) > len(best):
            best = [_history(part, stepper, period - t)[-1] if t else part for part in parts]
    return best


def _islands(mask: np.ndarray) -> np.ndarray:
    """Labels 1, 2, ... of the 8-connected islands of a mask (0 off it); the
    mask has an empty border, so nothing wraps."""
    labels = np.zeros(mask.shape, dtype=np.int32)
    height, width = mask.shape
    count = 0
    for y0, x0 in zip(*np.nonzero(mask)):
        if labels[y0, x0]:
            continue
        count += 1
        labels[y0, x0] = count
        stack = [(int(y0), int(x0))]
        while stack:
            y, x = stack.pop()
            for ny in (y - 1, y, y + 1):
                for nx in (x - 1, x, x + 1):
                    if 0 <= ny < height and 0 <= nx < width and mask[ny, nx] \
                            and not labels[ny, nx]:
                        labels[ny, nx] = count
                        stack.append((ny, nx))
    return labels


def _near(mask: np.ndarray) -> np.ndarray:
    grown = mask.copy()
    for axis in (0, 1):
        step = grown.copy()
        for shift in range(1, REACH + 1):
            step |= np.roll(grown, shift, axis=axis) | np.roll(grown, -shift, axis=axis)
        grown = step
    return grown


def _wrong(region: np.ndarray, whole: List[np.ndarray], stepper: Stepper) -> np.ndarray:
    """Where the whole's cells inside `region` (a mask), run alone, differ from
    the whole over the period (nothing when they run as in the whole)."""
    wrong = np.zeros(region.shape, dtype=bool)
    current = np.where(region, whole[0], 0).astype(whole[0].dtype)
    for expected in whole[1:]:
        current = stepper.torus(current)
        wrong |= current != np.where(region, expected, 0)
    return wrong


def split(cells: np.ndarray, stepper: Stepper, period: int) -> List[np.ndarray]:
    """The parts of a still life or oscillator of `period` (a cropped array),
    each as an array of the same shape as `cells`, holding the part's cells
    of the given phase; [cells] when it has no parts that run alone."""
    cells = np.asarray(cells)
    splits = memo(stepper, "split")
    key = (cells.shape, cells.dtype.str, cells.tobytes(), period)
    parts = splits.get(key)
    if parts is None:
        parts = _split(cells.copy(), stepper, period)
        remember(splits, key, parts, sum(part.size for part in parts))
    return [cells] if len(parts) < 2 else [part.copy() for part in parts]


def _split(cells: np.ndarray, stepper: Stepper, period: int) -> List[np.ndarray]:
    pad = 2 * period + REACH + 2
    history = _history(np.pad(cells, pad), stepper, 2 * period)
    whole = history[:period + 1]
    covered = np.zeros(whole[0].shape, dtype=bool)
    for phase in whole:
        covered |= phase != 0
    labels = _islands(covered)
    count = int(labels.max())
    if count < 2:
        return _cropped(_touching(history, stepper, period), cells, pad)
    # part[n]: the part island n belongs to (the part's number is its first island's).
    part = list(range(count + 1))
    settled = set()
    while True:
        numbers = sorted(set(part[1:]))
        if len(numbers) < 2:
            return _cropped(_touching(history, stepper, period), cells, pad)
        regions = {n: np.isin(labels, [i for i in range(1, count + 1) if part[i] == n])
                   for n in numbers}
        joined = False
        for n in numbers:
            if n in settled:
                continue
            wrong = _wrong(regions[n], whole, stepper)
            if not wrong.any():
                settled.add(n)
                continue
            around = _near(wrong)
            others = [m for m in numbers if m != n and (around & regions[m]).any()]
            if not others:
                return [cells]  # it goes wrong with nothing else near: no split
            for i in range(1, count + 1):
                if part[i] in others:
                    part[i] = n
            settled.difference_update(others)
            joined = True
            break
        if not joined:
            break
    parts = []
    for n in numbers:
        parts += _touching([np.where(regions[n], h, 0).astype(h.dtype) for h in history],
                           stepper, period)
    return _cropped(parts, cells, pad)


def _cropped(parts: List[np.ndarray], cells: np.ndarray, pad: int) -> List[np.ndarray]:
    if len(parts) < 2:
        return [cells]
    return [part[pad:-pad, pad:-pad].astype(cells.dtype) for part in parts]
