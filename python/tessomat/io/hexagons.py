"""Grids of hexagonal rules drawn as hexagons.

A hexagonal rule counts six neighbours of a square grid: the Moore
neighbourhood without the upper-right and lower-left cells.  Each row drawn
half a cell left of the row above makes those six the cells around it, so
each cell is drawn as a regular hexagon, point up, `scale` pixels wide
(point to point height 2 / sqrt(3) of that), centred at

    X = scale * (column - row / 2) + offset,   Y = 3 / 4 of that height * row + offset,

and the grid as a whole becomes a parallelogram leaning left as it goes
down, as the community's viewers draw hexagonal patterns.  A pixel shows the
cell whose centre is nearest its own centre, so the hexagons tile without
gaps; pixels beyond the grid's edge show state 0.  From a scale of about 6
the hexagons are plain to see; at 1 or 2 the drawing is the sheared grid.

The notebook's live viewers (tessomat/notebook/viewer.js) draw and pick the
cells of a hexagonal rule with these centres and this rounding, around the
torus: their canvas starts at cell (0, 0), centred half a cell from the left
edge, and is W cells wide and H rows (3 / 4 of a hexagon's height) high.
"""

from __future__ import annotations

from functools import lru_cache
from typing import Tuple

import numpy as np

SQRT3 = 3 ** 0.5


def hexagon_size(width: int, height: int, scale: int) -> Tuple[int, int]:
    """The picture's (width, height) in pixels for a grid of width x height
    cells drawn as hexagons `scale` pixels wide."""
    radius = scale / SQRT3  # centre to point
    return (int(np.ceil(scale * (width + (height - 1) / 2))),
            int(np.ceil(1.5 * radius * (height - 1) + 2 * radius)))


@lru_cache(maxsize=8)
def hexagon_cells(width: int, height: int, scale: int) -> np.ndarray:
    """For each pixel of the picture (rows of pixels first), the index in
    the flattened grid (row * width + column) of the cell it shows, or
    width * height for a pixel beyond the grid.  Kept for the few last
    sizes, since every frame of an animation has the same."""
    columns, rows = hexagon_size(width, height, scale)
    radius = scale / SQRT3
    # Pixel centres relative to the centre of the cell in column 0, row 0.
    x = np.arange(columns) + 0.5 - scale * ((height - 1) / 2 + 0.5)
    y = (np.arange(rows) + 0.5 - radius)[:, None]
    # Axial coordinates of hexagons point up (q along a row, r down the
    # rows), rounded to the nearest hexagon through cube coordinates.
    q = (SQRT3 / 3 * x - y / 3) / radius
    r = np.broadcast_to(2 / 3 * y / radius, q.shape)
    s = -q - r
    rq, rr, rs = np.rint(q), np.rint(r), np.rint(s)
    dq, dr, ds = np.abs(rq - q), np.abs(rr - r), np.abs(rs - s)
    fix_q = (dq > dr) & (dq > ds)
    fix_r = ~fix_q & (dr > ds)
    rq = np.where(fix_q, -rr - rs, rq)
    rr = np.where(fix_r, -rq - rs, rr)
    row = rr.astype(np.int64)
    column = (rq + rr).astype(np.int64)  # the column of the square grid
    inside = (row >= 0) & (row < height) & (column >= 0) & (column < width)
    index = np.where(inside, row * width + column, width * height)
    index.setflags(write=False)
    return index


def hexagon_pixels(cells: np.ndarray, scale: int) -> np.ndarray:
    """The states of a grid's hexagon picture, one per pixel; state 0 beyond
    the grid."""
    height, width = cells.shape
    flat = np.concatenate([cells.ravel(), np.zeros(1, dtype=cells.dtype)])
    return flat[hexagon_cells(width, height, scale)]
