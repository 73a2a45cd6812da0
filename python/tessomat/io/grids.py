"""Grids of the engine as numpy arrays, pattern placement, soups and censuses.

The engine keeps a grid as a flat vector, cell (x, y) at ``y * width + x``, with
row 0 shown at the BOTTOM of the window.  The arrays of this toolkit are drawn
the way the window shows them: ``array[r, c]`` is the cell in column ``c`` of
the ``r``-th row counted from the TOP, so ``array[r, c]`` is grid cell
``(c, height - 1 - r)``.  :func:`grid_to_array` and :func:`array_to_grid` turn
one into the other.
"""

from __future__ import annotations

from typing import List, Optional

import numpy as np

from ..engine import MAX_STATES, UIntVector, array_to_vec, vec_to_array
from .rle import Pattern, to_rle


def grid_to_array(grid, width: int, height: int) -> np.ndarray:
    """A grid (``Automata.output`` or ``input``, a list, ...) of width x height
    cells as an array of height rows, top row first."""
    if isinstance(grid, UIntVector):
        grid = vec_to_array(grid)
    flat = np.asarray(grid).ravel()
    if flat.dtype.kind not in "iu":
        flat = np.asarray(grid, dtype=np.int64).ravel()
    if flat.size != width * height:
        raise ValueError(f"a {width} x {height} grid has {width * height} cells, "
                         f"not {flat.size}")
    if flat.size and (flat.min() < 0 or flat.max() > 255):
        raise ValueError("grid cells must be states from 0 to 255")
    return np.flipud(flat.astype(np.uint8).reshape(height, width)).copy()


def grid_to_rle(grid, width: int, height: int, rule: Optional[str] = None, comments=(),
                multistate: Optional[bool] = None) -> str:
    """RLE text of a grid (``Automata.output``, ``input``, a list, ...) of
    width x height cells, its top row (the engine's last) written first."""
    return to_rle(grid_to_array(grid, width, height), rule=rule, comments=comments,
                  multistate=multistate)


def array_to_grid(cells) -> List[int]:
    """An array (top row first) as a grid for ``Automata.input`` (row 0 = bottom row)."""
    return array_to_grid_array(cells).astype(np.uint32).ravel().tolist()


def array_to_vector(cells) -> UIntVector:
    """An array (top row first) as the engine's grid vector, ready for
    ``Automata.input``: :func:`array_to_grid` at the speed of a copy."""
    grid = np.asarray(array_to_grid_array(cells), dtype=np.uint32)
    return array_to_vec(np.ascontiguousarray(grid.ravel()))


def array_to_grid_array(cells) -> np.ndarray:
    """An array (top row first) flipped into the engine's row order (row 0 =
    bottom row), checked to hold states."""
    if isinstance(cells, Pattern):
        cells = cells.cells
    cells = np.asarray(cells)
    if cells.ndim != 2:
        raise ValueError(f"cells must be a 2-D array, not {cells.ndim}-D")
    if cells.size and (cells.min() < 0 or cells.max() > 255):
        raise ValueError("cells must be states from 0 to 255")
    return np.flipud(cells)


def checked_states(values, states: int, what: str, owner: str = "the rule has") -> np.ndarray:
    """`values` (an array of any shape) as uint8 states below `states`.

    Raises TypeError for values that are not whole numbers (floats are never
    truncated) and ValueError for whole numbers that are not states; `what`
    names the values and `owner` what sets the states in the messages.
    """
    values = np.asarray(values)
    if values.dtype.kind not in "biu":
        raise TypeError(f"{what} must be whole numbers, states 0 to {states - 1}, not "
                        f"{values.dtype}")
    if values.size:
        low, high = int(values.min()), int(values.max())
        if low < 0 or high >= states:
            raise ValueError(f"{what} hold state {low if low < 0 else high}, but {owner} "
                             f"states 0 to {states - 1}")
    return values.astype(np.uint8)


def place_array(pattern, width: int, height: int, left: Optional[int] = None,
                top: Optional[int] = None, wrap: bool = False) -> np.ndarray:
    """A width x height array (top row first) of zeros with `pattern` drawn in it.

    `left` and `top` are the distance, in cells, from the left edge and the TOP
    edge of the grid to the pattern's top-left cell: pattern cell (row r,
    column c) lands at array[top + r, left + c], which is grid cell
    (left + c, height - 1 - (top + r)).  Either one left as None centres the
    pattern along that axis.  A pattern that does not fit raises ValueError,
    unless `wrap` is true: then it wraps around the edges of the torus.
    """
    cells = pattern.cells if isinstance(pattern, Pattern) else np.asarray(pattern)
    if cells.ndim != 2:
        raise ValueError(f"a pattern must be a 2-D array, not {cells.ndim}-D")
    if width < 1 or height < 1:
        raise ValueError(f"a grid needs at least one cell, not {width} x {height}")
    rows, columns = cells.shape
    left = (width - columns) // 2 if left is None else left
    top = (height - rows) // 2 if top is None else top
    grid = np.zeros((height, width), dtype=np.uint8)
    if wrap:
        if rows > height or columns > width:
            raise ValueError(f"a {columns} x {rows} pattern is larger than the "
                             f"{width} x {height} grid")
        r = (top + np.arange(rows)) % height
        c = (left + np.arange(columns)) % width
        grid[np.ix_(r, c)] = cells
    else:
        if left < 0 or top < 0 or left + columns > width or top + rows > height:
            raise ValueError(f"a {columns} x {rows} pattern at left {left}, top {top} does "
                             f"not fit in a {width} x {height} grid")
        grid[top:top + rows, left:left + columns] = cells
    return grid


def place(pattern, width: int, height: int, left: Optional[int] = None,
          top: Optional[int] = None, wrap: bool = False) -> List[int]:
    """`pattern` drawn into an empty width x height grid, ready for ``Automata.input``.

    The offsets are counted from the top-left corner as the window shows it; see
    :func:`place_array`.
    """
    return array_to_grid(place_array(pattern, width, height, left, top, wrap))


def soup(width: int, height: int, states: int = 2, density: float = 0.5,
         seed: int = 0) -> np.ndarray:
    """A random width x height array drawn from `seed`: each cell is non-zero
    with probability `density`, the non-zero states equally likely."""
    if not 0.0 <= density <= 1.0:
        raise ValueError(f"the density must be between 0 and 1, not {density}")
    if isinstance(states, bool) or not isinstance(states, (int, np.integer)):
        raise TypeError(f"the number of states must be a whole number, not {states!r}")
    if not 1 <= states <= MAX_STATES:
        raise ValueError(f"the number of states must be 1 to {MAX_STATES}, not {states}")
    if states < 2:
        return np.zeros((height, width), dtype=np.uint8)
    # Drawn a band of rows at a time: the same numbers, in the same order, as
    # drawing every cell at once, in two bytes a cell rather than eighteen.
    generator = np.random.RandomState(seed)
    rows = max(1, SOUP_BAND_CELLS // max(width, 1))
    alive = np.empty((height, width), dtype=bool)
    for top in range(0, height, rows):
        band = alive[top:top + rows]
        band[...] = generator.random_sample(band.shape) < density
    cells = np.zeros((height, width), dtype=np.uint8)
    for top in range(0, height, rows):
        band = cells[top:top + rows]
        values = generator.randint(1, states, size=band.shape)
        np.copyto(band, values, where=alive[top:top + rows], casting="unsafe")
    return cells


#: Cells of the soup drawn at once by :func:`soup`.
SOUP_BAND_CELLS = 2**18


def default_density(kind: Optional[str], states: int) -> float:
    """The density of the soup a rule of family `kind` (a RuleSpec's kind)
    starts from by default: every state equally likely for cyclic and random
    rules, which need every state in their soup to get going, else half the
    cells on."""
    return (states - 1) / states if kind in ("cyclic", "random") else 0.5


def census(cells, states: Optional[int] = None) -> List[int]:
    """The number of cells in each state: a list of length `states` (or up to
    the highest state present)."""
    if isinstance(cells, Pattern):
        cells = cells.cells
    elif isinstance(cells, UIntVector):
        cells = vec_to_array(cells)
    flat = np.asarray(cells).ravel()
    if flat.dtype == np.uint8 and states is not None:
        # A comparison per state reads the bytes as they are, where bincount
        # would first widen every cell to 64 bits: several times faster for
        # a few states, and still faster for fourteen.
        counts = [int(np.count_nonzero(flat == state)) for state in range(states)]
        if sum(counts) == flat.size:
            return counts
    counts = np.bincount(flat.astype(np.int64, copy=False), minlength=states or 0).tolist()
    if states is not None and len(counts) > states:
        raise ValueError(f"the cells hold state {len(counts) - 1}, not below {states}")
    return counts


def _first_after_gap(occupied: np.ndarray) -> int:
    """The line after the longest run of empty lines, counted round the torus."""
    lines = len(occupied)
    longest, run, end = 0, 0, -1
    for n in range(2 * lines):
        run = 0 if occupied[n % lines] else run + 1
        if longest < run <= lines:
            longest, end = run, n
    return (end + 1) % lines


def plain_box(cells) -> tuple:
    """(the smallest box of an array holding its non-zero cells, the box's
    left column, its top row), never crossing the array's edges; 0 x 0 at
    0, 0 for an empty grid."""
    cells = np.asarray(cells)
    rows, columns = np.flatnonzero(cells.any(axis=1)), np.flatnonzero(cells.any(axis=0))
    if not rows.size:
        return cells[:0, :0], 0, 0
    return (cells[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1], int(columns[0]),
            int(rows[0]))


def torus_box(cells) -> tuple:
    """(the smallest box of a torus's array holding its non-zero cells, the
    box's left column, its top row): the box may cross the torus's edges, and
    is 0 x 0 at 0, 0 for an empty grid."""
    cells = np.asarray(cells)
    rows, columns = cells.any(axis=1), cells.any(axis=0)
    if not rows.any():
        return cells[:0, :0], 0, 0
    top, left = _first_after_gap(rows), _first_after_gap(columns)
    turned = np.roll(cells, (-top, -left), axis=(0, 1))
    used_rows, used_columns = np.flatnonzero(turned.any(axis=1)), np.flatnonzero(turned.any(axis=0))
    box = turned[:used_rows[-1] + 1, :used_columns[-1] + 1]
    return box, left, top
