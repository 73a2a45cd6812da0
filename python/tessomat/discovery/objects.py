"""The objects of a settled grid: still lifes, oscillators and spaceships,
each with its period, its displacement and its canonical code.

The live (non-zero) cells are first cut into 8-connected clusters on the
torus.  Each cluster runs alone on an empty plane until it repeats, up to
`max_period` generations, in place (a still life or an oscillator) or
shifted (a spaceship).  Clusters whose paths over a period come within two
cells of each other may interact; such a group runs together, and if that
differs from its clusters run apart it is one object.  Last, a still life or
oscillator of several parts that are each stable alone (two blocks side by
side) is split into those parts.
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from fractions import Fraction
from typing import Dict, List, Optional, Tuple

import numpy as np

from . import apgcode as _apgcode
from ..io.grids import checked_states
from .growth import growth_code
from .split import split
from .steppers import memo, native_phases, remember, rule_stepper
from ..exploration.step import Stepper

#: Generations an object may take to repeat.
DEFAULT_MAX_PERIOD = 60
#: The largest side of a cluster's bounding box that is looked at.
DEFAULT_MAX_SIZE = 128
#: What an object can be; a "pattern" is anything that is not an object.
KINDS = ("still", "oscillator", "spaceship", "pattern")
#: Why a pattern is not an object.
REASONS = ("growing", "not settled", "too large")

#: The side of a torus standing in for the endless plane.
_PLANE = 2**62

_MOORE = [(dx, dy) for dy in (-1, 0, 1) for dx in (-1, 0, 1) if dx or dy]


@dataclass
class Object:
    """One object of a grid.  `cells` is its phase in the grid (top row first,
    cropped), at column `left` and row `top` of the grid.  `period` and the
    displacement (`dx` to the right, `dy` down, per period) say how it moves;
    a pattern has no period and a `reason`: growing, not settled or too large."""

    code: str
    kind: str
    period: Optional[int]
    dx: int
    dy: int
    cells: np.ndarray = field(repr=False)
    left: int = 0
    top: int = 0
    reason: Optional[str] = None

    @property
    def population(self) -> int:
        return int(np.count_nonzero(self.cells))

    @property
    def speed(self) -> str:
        """``c/4 diagonal``, ``c/2 orthogonal``, ``2c/5 orthogonal``, ``(2,1)c/6
        oblique``; empty for what does not move."""
        return speed_text(self.period, self.dx, self.dy)

    @property
    def velocity(self) -> Tuple[int, int, int]:
        """(larger step, smaller step, period): the same in every orientation."""
        a, b = sorted((abs(self.dx), abs(self.dy)), reverse=True)
        return a, b, self.period or 0


def speed_text(period: Optional[int], dx: int, dy: int) -> str:
    if not period or (dx == 0 and dy == 0):
        return ""
    a, b = sorted((abs(dx), abs(dy)), reverse=True)
    if b == 0 or a == b:
        rate = Fraction(a, period)
        top = "c" if rate.numerator == 1 else f"{rate.numerator}c"
        text = top if rate.denominator == 1 else f"{top}/{rate.denominator}"
        return f"{text} {'orthogonal' if b == 0 else 'diagonal'}"
    return f"({a},{b})c/{period} oblique"


@dataclass
class _Run:
    """A cluster run alone: its phases (cropped arrays and their offsets from
    the first phase's top-left corner) over one period."""

    phases: List[Tuple[np.ndarray, int, int]]
    kind: str
    period: Optional[int]
    dx: int
    dy: int
    reason: Optional[str] = None
    # What is worked out from the run once (its reach, its codes): runs are
    # kept in the stepper's memo and shared, so nothing else of one changes.
    worked: dict = field(default_factory=dict, repr=False, compare=False)

    def at(self, t: int) -> Tuple[np.ndarray, int, int]:
        """The phase at generation t, with its offset (any t >= 0)."""
        if self.period is None:
            return self.phases[min(t, len(self.phases) - 1)]
        laps, phase = divmod(t, self.period)
        cells, left, top = self.phases[phase]
        return cells, left + laps * self.dx, top + laps * self.dy


def run_alone(cells: np.ndarray, stepper: Stepper, max_period: int = DEFAULT_MAX_PERIOD,
              max_size: int = DEFAULT_MAX_SIZE) -> _Run:
    """Runs a cropped pattern alone on an empty plane until it repeats."""
    cells, _, _ = _apgcode.crop(np.asarray(cells))
    runs = memo(stepper, "run")
    key = (cells.shape, cells.dtype.str, cells.tobytes(), max_period, max_size)
    run = runs.get(key)
    if run is None:
        run = _run_alone(cells.copy(), stepper, max_period, max_size)
        # Its reach, worked out later, is about as large as its phases.
        remember(runs, key, run, 2 * sum(phase.size for phase, _, _ in run.phases))
    return run


def _run_alone(cells: np.ndarray, stepper: Stepper, max_period: int, max_size: int) -> _Run:
    cells.flags.writeable = False
    if max(cells.shape) > max_size:
        return _Run([(cells, 0, 0)], "pattern", None, 0, 0, "too large")
    phases = [(cells, 0, 0)]
    current, left, top = cells, 0, 0
    # The native engine runs the phases in one call where it runs the rule.
    ahead = iter(native_phases(stepper, cells, max_period, max_size))
    for generation in range(1, max_period + 1):
        step = next(ahead, None)
        if step is not None:
            current, left, top = step
        else:
            current, x, y = stepper.plane(current)
            left, top = left + x, top + y
        current.flags.writeable = False
        if current.size == 0:
            return _Run(phases, "pattern", None, 0, 0, "not settled")
        if current.shape == cells.shape and np.array_equal(current, cells):
            kind = "still" if generation == 1 and not (left or top) else (
                "oscillator" if not (left or top) else "spaceship")
            return _Run(phases, kind, generation, left, top)
        if max(current.shape) > max_size:
            return _Run(phases, "pattern", None, 0, 0, "growing")
        phases.append((current, left, top))
    first, last = phases[0][0], phases[-1][0]
    grew = (np.count_nonzero(last) >= 2 * np.count_nonzero(first)
            and last.size >= 2 * first.size)
    return _Run(phases, "pattern", None, 0, 0, "growing" if grew else "not settled")


def _code(run: _Run, states: int, form: str = "states", stepper: Stepper = None) -> str:
    key = ("code", form, stepper is not None)
    if key not in run.worked:
        run.worked[key] = _code_of(run, states, form, stepper)
    return run.worked[key]


def _code_of(run: _Run, states: int, form: str, stepper: Optional[Stepper]) -> str:
    if run.kind == "pattern":
        if run.reason != "too large" and stepper is not None:
            code = growth_code(run.phases[0][0], stepper)
            if code is not None:
                return code
        return "zz_" + run.reason.replace(" ", "_").upper()
    return _apgcode.apgcode([cells for cells, _, _ in run.phases], states, run.kind,
                            run.period, form)


def _flood(live: np.ndarray, x0: int, y0: int, seen: np.ndarray) -> List[Tuple[int, int]]:
    """The 8-connected cluster of live cell (x0, y0) on the torus, as unwrapped
    (x, y) positions (a cluster crossing an edge keeps going past it); its
    cells are marked in `seen`."""
    height, width = live.shape
    seen[y0, x0] = True
    stack, cluster = [(x0, y0)], []
    while stack:
        x, y = stack.pop()
        cluster.append((x, y))
        for dx, dy in _MOORE:
            nx, ny = x + dx, y + dy
            wx, wy = nx % width, ny % height
            if live[wy, wx] and not seen[wy, wx]:
                seen[wy, wx] = True
                stack.append((nx, ny))
    return cluster


def _clusters(live: np.ndarray) -> List[List[Tuple[int, int]]]:
    """8-connected clusters of the True cells of a torus, as unwrapped (x, y)
    positions."""
    seen = np.zeros_like(live, dtype=bool)
    # Row by row as np.nonzero gives them, which costs far more on a whole grid.
    starts = np.flatnonzero(live)
    return [_flood(live, x0, y0, seen)
            for y0, x0 in zip(*(n.tolist() for n in divmod(starts, live.shape[1])))
            if not seen[y0, x0]]


@dataclass
class _Piece:
    """A set of cells of the grid (unwrapped positions) and how it runs alone."""

    cells: np.ndarray
    left: int
    top: int
    run: _Run = None


def _piece(grid: np.ndarray, positions, stepper, max_period, max_size) -> _Piece:
    height, width = grid.shape
    xs = np.array([p[0] for p in positions])
    ys = np.array([p[1] for p in positions])
    left, top = int(xs.min()), int(ys.min())
    w, h = int(xs.max()) - left + 1, int(ys.max()) - top + 1
    if w > width or h > height or max(w, h) > max_size:
        cells = np.zeros((min(h, max_size + 1), min(w, max_size + 1)), dtype=np.uint8)
        return _Piece(cells, left, top, _Run([(cells, 0, 0)], "pattern", None, 0, 0,
                                              "too large"))
    cells = np.zeros((h, w), dtype=np.uint8)
    cells[ys - top, xs - left] = grid[ys % height, xs % width]
    return _Piece(cells, left, top, run_alone(cells, stepper, max_period, max_size))


def _frame(pieces: List[_Piece], generations: int) -> List[Dict]:
    """The union of the pieces' phases, generation by generation, as
    {(x, y): state} maps in grid positions."""
    frames = []
    for t in range(generations + 1):
        cells = {}
        for piece in pieces:
            phase, x0, y0 = piece.run.at(t)
            ys, xs = np.nonzero(phase)
            for x, y, state in zip(xs + piece.left + x0, ys + piece.top + y0, phase[ys, xs]):
                if (x, y) in cells:
                    return None  # two pieces reach the same cell: they interact
                cells[int(x), int(y)] = int(state)
        frames.append(cells)
    return frames


def _together(pieces: List[_Piece], generations: int, stepper: Stepper) -> List[Dict]:
    """The pieces run together on the plane, as {(x, y): state} maps."""
    cells, left, top = _canvas(pieces)
    frames = []
    for t in range(generations + 1):
        ys, xs = np.nonzero(cells)
        frames.append({(int(x) + left, int(y) + top): int(cells[y, x]) for x, y in zip(xs, ys)})
        if t < generations:
            cells, x, y = stepper.plane(cells)
            left, top = left + x, top + y
    return frames


def _horizon(pieces: List[_Piece], max_period: int) -> int:
    periods = [p.run.period or max_period for p in pieces]
    return min(math.lcm(*periods), 2 * max_period)


def _reach(run: _Run, generations: int) -> np.ndarray:
    """The cells a run covers over `generations` generations, as (x, y) rows
    from the first phase's top-left corner, each once."""
    key = ("reach", generations)
    if key not in run.worked:
        columns, rows = [], []
        for t in range(generations + 1):
            phase, x0, y0 = run.at(t)
            ys, xs = np.nonzero(phase)
            columns.append(xs + x0)
            rows.append(ys + y0)
        xs, ys = np.concatenate(columns).astype(np.int64), np.concatenate(rows).astype(np.int64)
        if xs.size:
            # Each cell once, by its number in the box of them all.
            left, top, height = xs.min(), ys.min(), int(ys.max() - ys.min()) + 1
            cells = np.unique((xs - left) * height + (ys - top))
            xs, ys = cells // height + left, cells % height + top
        reach = np.stack([xs, ys], axis=1)
        reach.flags.writeable = False
        run.worked[key] = reach
    return run.worked[key]


def _lone_non_ship(pieces: List[_Piece], max_period: int) -> bool:
    """Whether some piece that is no spaceship has a path that comes within
    two cells of no other piece's (the boxes of their paths are further
    apart): :func:`_groups` would leave it alone.  Pieces on a plane."""
    boxes = []
    for p in pieces:
        reach = _reach(p.run, min(p.run.period or len(p.run.phases) - 1, max_period))
        boxes.append((int(reach[:, 0].min()) + p.left, int(reach[:, 1].min()) + p.top,
                      int(reach[:, 0].max()) + p.left, int(reach[:, 1].max()) + p.top))
    for n, (p, (x0, y0, x1, y1)) in enumerate(zip(pieces, boxes)):
        if p.run.kind == "spaceship":
            continue
        if all(a0 - x1 > 2 or x0 - a1 > 2 or b0 - y1 > 2 or y0 - b1 > 2
               for m, (a0, b0, a1, b1) in enumerate(boxes) if m != n):
            return True
    return False


#: Half the offsets of the 5 x 5 square: a cell within two cells of another
#: is found from one of the two.
_NEAR = [(dx, dy) for dy in range(-2, 3) for dx in range(-2, 3) if (dy, dx) >= (0, 0)]


def _groups(pieces: List[_Piece], max_period: int, width: int, height: int) -> List[List[int]]:
    """Groups of pieces whose paths over a period come within two cells of each
    other on the torus; each piece of a group is moved to the image (its
    position plus multiples of the torus size) nearest the group's first."""
    # A pattern is merged with whatever it comes near over the generations it
    # was run (the shuttles of a gun with the blocks that stop them).
    reach = [_reach(p.run, min(p.run.period or len(p.run.phases) - 1, max_period))
             for p in pieces]
    sizes = [len(cells) for cells in reach]
    parent = list(range(len(pieces)))

    def root(n):
        while parent[n] != n:
            parent[n] = parent[parent[n]]
            n = parent[n]
        return n

    if sum(sizes):
        cells = np.concatenate(reach)
        ids = np.repeat(np.arange(len(pieces)), sizes)
        xs = cells[:, 0] + np.repeat([p.left for p in pieces], sizes)
        ys = cells[:, 1] + np.repeat([p.top for p in pieces], sizes)
        w, h = width, height
        if width >= _PLANE:
            # Nothing comes round the plane: a frame two cells wider all round
            # than the cells holds every cell near one without wrapping.
            xs, ys = xs - (xs.min() - 2), ys - (ys.min() - 2)
            w, h = int(xs.max()) + 3, int(ys.max()) + 3
        # owner: one piece covering each cell; the others covering it are
        # joined with it, and a piece near a cell is joined with its owner.
        owner = np.full(w * h, -1, dtype=np.int64)
        owner[(ys % h) * w + xs % w] = ids
        pairs = []
        for dx, dy in _NEAR:
            near = owner[((ys + dy) % h) * w + (xs + dx) % w]
            joined = (near >= 0) & (near != ids)
            pairs.append(np.stack([ids[joined], near[joined]], axis=1))
        pairs = np.unique(np.sort(np.concatenate(pairs), axis=1), axis=0)
        for n, m in pairs.tolist():
            a, b = root(n), root(m)
            if a != b:
                parent[max(a, b)] = min(a, b)
    groups: Dict[int, List[int]] = {}
    for n in range(len(pieces)):
        groups.setdefault(root(n), []).append(n)
    for members in groups.values():
        anchor = pieces[members[0]]
        for n in members[1:]:
            piece = pieces[n]
            piece.left += width * round((anchor.left - piece.left) / width)
            piece.top += height * round((anchor.top - piece.top) / height)
    return list(groups.values())


def _canvas(pieces: List[_Piece]):
    """(one array holding all the pieces' cells, its left, its top)."""
    left = min(p.left for p in pieces)
    top = min(p.top for p in pieces)
    width = max(p.left + p.cells.shape[1] for p in pieces) - left
    height = max(p.top + p.cells.shape[0] for p in pieces) - top
    cells = np.zeros((height, width), dtype=np.uint8)
    for p in pieces:
        window = cells[p.top - top:p.top - top + p.cells.shape[0],
                       p.left - left:p.left - left + p.cells.shape[1]]
        np.copyto(window, p.cells, where=p.cells != 0)
    return cells, left, top


def _merge(pieces: List[_Piece], stepper, max_period, max_size) -> _Piece:
    cells, left, top = _canvas(pieces)
    return _Piece(cells, left, top, run_alone(cells, stepper, max_period, max_size))


def objects(cells, rule, max_period: int = DEFAULT_MAX_PERIOD,
            max_size: int = DEFAULT_MAX_SIZE, *, ships_only: bool = False,
            torus: bool = True, name_growth: bool = True) -> List[Object]:
    """The objects of a settled grid (a 2-D array of states, top row first, a
    torus), largest population first.

    `rule` is a rule string or a ``(table, states)`` pair; its empty
    neighbourhood must leave an empty cell empty.  Isotropic non-totalistic
    and von Neumann rules, and MAP rules that are isotropic, are taken too.  An object repeats within
    `max_period` generations; a cluster wider or higher than `max_size`
    cells is a pattern, too large.  With `ships_only`, the objects only when
    every one is a spaceship, else [] as soon as one is not.  With `torus`
    false the grid is a window on an endless empty plane: objects near
    opposite edges never meet (no cluster may touch an edge).  With
    `name_growth`, a pattern is merged with all it reaches and, when it grows
    for ever, named by how (``zz_LINEAR``...): each costs a run of thousands
    of generations, which a look at many unsettled grids may not want.
    """
    stepper, states, form = rule_stepper(rule)
    if not stepper.quiescent:
        raise ValueError("the rule turns empty cells with empty neighbourhoods on, so its "
                         "grids have no empty background to find objects in")
    for name, value in (("max_period", max_period), ("max_size", max_size)):
        if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or value < 1:
            raise ValueError(f"{name} must be a whole number of at least 1, not {value!r}")
    grid = np.asarray(cells)
    if grid.ndim != 2 or 0 in grid.shape:
        raise ValueError(f"the grid must be a non-empty 2-D array, not shape {grid.shape}")
    grid = checked_states(grid, states, "the grid")
    height, width = grid.shape
    pieces = [_piece(grid, cluster, stepper, max_period, max_size)
              for cluster in _clusters(grid != 0)]
    # On a plane, a period too large for a cluster's path to come round.
    wrap = (width, height) if torus else (_PLANE, _PLANE)
    if ships_only and not torus and _lone_non_ship(pieces, max_period):
        return []  # as the loop below would, at that piece, after grouping them all
    if name_growth and not ships_only:
        pieces = _with_patterns_merged(pieces, stepper, max_period, max_size, *wrap)
    found: List[_Piece] = []
    # Lone pieces first: they need no run together, and with `ships_only`
    # the first that is no ship ends the search.
    for group in sorted(_groups(pieces, max_period, *wrap), key=len):
        members = [pieces[n] for n in group]
        if ships_only and len(members) == 1 and members[0].run.kind != "spaceship":
            return []
        if len(members) > 1:
            if any(p.run.kind == "pattern" for p in members):
                members = [_merge(members, stepper, max_period, max_size)]
            else:
                span = _horizon(members, max_period)
                if _frame(members, span) != _together(members, span, stepper):
                    members = [_merge(members, stepper, max_period, max_size)]
        for piece in members:
            found.extend(_parts(piece, stepper, max_period, max_size))
        if ships_only and any(piece.run.kind != "spaceship" for piece in found):
            return []
    namer = stepper if name_growth else None
    result = [Object(_code(p.run, states, form, namer), p.run.kind, p.run.period, p.run.dx,
                     p.run.dy, p.cells, p.left % width, p.top % height, p.run.reason)
              for p in found]
    result.sort(key=lambda o: (-o.population, o.top, o.left))
    return result


def _with_patterns_merged(pieces: List[_Piece], stepper, max_period, max_size, width,
                          height) -> List[_Piece]:
    """The pieces, each pattern merged with what it comes near, again and again
    until no merged pattern comes near anything more (a gun's shuttles
    reach its blocks only once run together)."""
    while any(p.run.kind == "pattern" for p in pieces):
        merged, changed = [], False
        for group in _groups(pieces, max_period, width, height):
            members = [pieces[n] for n in group]
            if len(members) > 1 and any(p.run.kind == "pattern" for p in members):
                merged.append(_merge(members, stepper, max_period, max_size))
                changed = True
            else:
                merged.extend(members)
        pieces = merged
        if not changed:
            break
    return pieces


def _parts(piece: _Piece, stepper, max_period, max_size) -> List[_Piece]:
    if piece.run.kind not in ("still", "oscillator"):
        return [piece]
    parts = split(piece.cells, stepper, piece.run.period)
    if len(parts) == 1:
        return [piece]
    out = []
    for part in parts:
        cropped, left, top = _apgcode.crop(part)
        out.append(_Piece(cropped, piece.left + left, piece.top + top,
                          run_alone(cropped, stepper, max_period, max_size)))
    return out
