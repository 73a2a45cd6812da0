"""Grid suffixes of rule strings: how the edges of a grid are joined.

As Golly writes them after a rule (``B3/S23:P30,20``):

=================  =====================================================
``:T30,20``        torus, 30 cells wide and 20 high (the default grid)
``:T30+5,20``      torus whose upper and lower edges meet 5 cells apart:
                   a cell crossing the lower edge comes back 5 columns right
``:T30,20-2``      torus whose left and right edges meet 2 rows apart
``:P30,20``        plane: the cells beyond the edges are always state 0
``:K30*,20``       Klein bottle: the upper and lower edges joined reversed
``:K30,20*``       Klein bottle: the left and right edges joined reversed
``:K30*+1,20``     the same with a shift of 1 (only on an even side; every
                   shift of a Klein bottle is a shift of 1)
``:C30,20``        cross-surface: both pairs of edges joined reversed
``:S30``           sphere, 30 x 30: the upper edge joined to the left one,
                   the right edge to the lower one
=================  =====================================================

The letter may be small.  Golly's endless sides (``:P30,0``) are refused:
every grid here is bounded.  :meth:`Topology.pad` is the meaning itself: the
grid with the ring of cells around it that a generation reads, as Golly
fills it before each generation.
"""

from __future__ import annotations

import re
from typing import Callable, Optional

import numpy as np

from ..limits import LARGEST_SIDE, quote

#: Letters, and the engine's number of each kind of grid.
KINDS = {"T": 0, "P": 1, "K": 2, "C": 4, "S": 5}
NAMES = {"T": "torus", "P": "plane", "K": "Klein bottle", "C": "cross-surface", "S": "sphere"}

_SUFFIX = re.compile(r"([TtPpKkCcSs])\s*([0-9]+)(\*?)([+-][0-9]+)?(?:\s*,\s*([0-9]+)(\*?)"
                     r"([+-][0-9]+)?)?")


class Topology(tuple):
    """A grid's size and how its edges are joined.  It is the pair (width,
    height), so that it stands where a torus size did, with ``kind`` (a
    letter of :data:`KINDS`), ``twisted`` ("x": the upper and lower edges of
    a Klein bottle are joined reversed, "y": the left and right ones) and
    ``shift`` (columns, rows) as Golly gives them."""

    def __new__(cls, width: int, height: int, kind: str = "T", shift=(0, 0), twisted: str = ""):
        self = super().__new__(cls, (int(width), int(height)))
        self.kind, self.shift, self.twisted = kind, tuple(int(s) for s in shift), twisted
        return self

    def __getnewargs__(self):
        return (self[0], self[1], self.kind, self.shift, self.twisted)

    def __reduce__(self):
        return (Topology, self.__getnewargs__())

    def __eq__(self, other):
        # Equal to its size as a pair; to another grid only of the same kind.
        if isinstance(other, Topology):
            return self.__getnewargs__() == other.__getnewargs__()
        return tuple.__eq__(self, other)

    def __ne__(self, other):
        return not self == other

    __hash__ = tuple.__hash__

    @property
    def plain_torus(self) -> bool:
        """A torus without a shift: what every grid is by default."""
        return self.kind == "T" and self.shift == (0, 0)

    @property
    def suffix(self) -> str:
        """The grid suffix as Golly writes it, colon included."""
        width, height = self
        if self.kind == "S":
            return f":S{width}"
        across = f"{width}{'*' if self.twisted == 'x' else ''}{_signed(self.shift[0])}"
        up = f"{height}{'*' if self.twisted == 'y' else ''}{_signed(self.shift[1])}"
        return f":{self.kind}{across},{up}"

    def engine_topology(self) -> tuple:
        """(kind, shift_x, shift_y) as ``tessomat.engine`` takes them, 0 up to
        the side: a torus's columns moved on crossing the lower edge and rows
        on crossing the right one; what a Klein bottle adds to the reflection
        of its reversed side."""
        width, height = self
        kind = KINDS[self.kind] + (1 if self.kind == "K" and self.twisted == "y" else 0)
        # A Klein bottle's shift moves the reversed edges one cell towards the
        # start of the side, as Golly's programs join them (its help's
        # pictures draw them one cell the other way).
        sign = -1 if self.kind == "K" else 1
        return kind, sign * self.shift[0] % width, sign * self.shift[1] % height

    def pad(self, cells: np.ndarray) -> np.ndarray:
        """`cells` (height x width, the upper row first) with a ring of one
        cell around it holding what each cell beyond the edges stands for:
        state 0 beyond a plane's edges, else the cell the joined edges bring
        there."""
        cells = np.asarray(cells)
        height, width = cells.shape
        if (width, height) != tuple(self):
            raise ValueError(f"the grid is {width} x {height} cells, not the {self.suffix[1:]} "
                             "grid's size")
        kind, shift_x, shift_y = self.engine_topology()
        ys, xs = np.mgrid[-1:height + 1, -1:width + 1]
        xs, ys, outside = _fold(xs, ys, width, height, kind, shift_x, shift_y)
        padded = cells[ys, xs]
        padded[outside] = 0
        return padded

    def __repr__(self) -> str:
        return f"Topology({self.suffix[1:]!r})"


def _signed(shift: int) -> str:
    return f"{shift:+d}" if shift else ""


def _fold(xs, ys, width, height, kind, shift_x, shift_y):
    """The cells at (xs, ys), each at most one step beyond the edges, folded
    onto the grid as the engine's program folds them; with a mask of those
    beyond a plane's edges."""
    xs, ys = xs.copy(), ys.copy()
    outside = np.zeros(xs.shape, dtype=bool)
    for _ in range(2):  # a cell beyond a corner crosses two edges
        for west in (True, False):
            crossing = (xs < 0) if west else (xs >= width)
            if kind == 1:
                outside |= crossing
                continue
            if kind == 5:
                xs[crossing], ys[crossing] = ys[crossing], (0 if west else height - 1)
                continue
            xs[crossing] += width if west else -width
            if kind in (3, 4):
                ys[crossing] = height - 1 - ys[crossing] + shift_y
            else:
                ys[crossing] += -shift_y if west else shift_y
        for north in (True, False):
            crossing = (ys < 0) if north else (ys >= height)
            crossing &= ~outside
            if kind == 1:
                outside |= crossing
                continue
            if kind == 5:
                xs[crossing], ys[crossing] = (0 if north else width - 1), xs[crossing]
                continue
            ys[crossing] += height if north else -height
            if kind in (2, 4):
                xs[crossing] = width - 1 - xs[crossing] + shift_x
            else:
                xs[crossing] += -shift_x if north else shift_x
    xs[outside], ys[outside] = 0, 0
    return xs, ys, outside


def parse_topology(suffix: str, rule: str, integer: Callable) -> Topology:
    """The grid of a suffix (without its colon) such as ``T30+5,20``,
    ``K30*,20`` or ``S30``; ValueError naming `rule` when it is malformed.
    `integer(text, what, rule, low, high)` reads a number in its range."""
    def fail(reason: str):
        raise ValueError(f"rule {quote(rule)}: the grid suffix {quote(':' + suffix)} {reason}")

    found = _SUFFIX.fullmatch(suffix.strip())
    if found is None:
        fail("is not a torus size such as ':T120,90' nor another grid (':T30+5,20', "
             "':P30,20', ':K30*,20', ':C30,20', ':S30')")
    letter, width, star_x, shift_x, height, star_y, shift_y = found.groups()
    kind = letter.upper()
    if kind == "S":
        if height is not None or star_x or shift_x:
            fail("is a sphere, given by one side: ':S30'")
        height = width
    elif height is None:
        fail(f"needs a width and a height: ':{kind}{width},{width}'")
    sides = tuple(integer(side, f"{NAMES[kind]} side", rule, 1, LARGEST_SIDE)
                  for side in (width, height))
    shift = tuple(0 if text is None else
                  int(text[0] + "1") * integer(text[1:], "shift", rule, 0, LARGEST_SIDE)
                  for text in (shift_x, shift_y))
    twisted = "x" if star_x else ("y" if star_y else "")
    if (star_x or star_y) and kind != "K":
        fail("marks a side with '*', which only a Klein bottle (':K30*,20') has")
    if kind == "K" and (not twisted or (star_x and star_y)):
        fail("is a Klein bottle, which has one side marked '*' (':K30*,20' or ':K30,20*')")
    if shift != (0, 0):
        if kind in ("P", "C", "S"):
            fail(f"shifts the edges of a {NAMES[kind]}, which have no shift")
        if shift[0] and shift[1]:
            fail("shifts both pairs of edges; a torus shifts one")
        if kind == "K":
            side = 0 if twisted == "x" else 1
            if shift[1 - side]:
                fail("shifts the edges of a Klein bottle that are not reversed")
            if sides[side] % 2:
                fail("shifts the reversed edges of a Klein bottle, which needs an even side "
                     "there")
            shift = (1, 0) if side == 0 else (0, 1)
    return Topology(sides[0], sides[1], kind, shift, twisted)


def bounded_grid(rule) -> Optional[Topology]:
    """The grid a parsed rule or rule file asks for when it is not a plain
    torus, else None (a torus of the cells' own size)."""
    grid = getattr(rule, "torus", None)
    return grid if isinstance(grid, Topology) and not grid.plain_torus else None
