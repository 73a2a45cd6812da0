"""Spaceships that fly out of a soup's ash, caught before they come round the
torus into it.

Only groups of cells that reach beyond a given distance from the centre are
looked at, and the clusters are found from there: the ash itself, however
large, is never cut into clusters, and a group is run alone only when it
nears the edge, not at every look while it crosses the torus.
"""

from __future__ import annotations

import functools
from dataclasses import replace
from typing import Dict, List, Optional, Tuple

import numpy as np

from .objects import DEFAULT_MAX_PERIOD, DEFAULT_MAX_SIZE, Object, _flood, objects

#: Groups of cells whose objects an escaped-ship search keeps at most.
SEEN_GROUPS = 20000


@functools.lru_cache(maxsize=16)
def _distance(width: int, height: int, centre: Tuple[int, int]) -> np.ndarray:
    """Each cell's distance from the centre: the larger of its column's and row's
    (kept for the next grid of the size, so not to be written to)."""
    xs = np.abs(np.arange(width) - centre[0])
    ys = np.abs(np.arange(height) - centre[1])
    distance = np.maximum(xs[None, :], ys[:, None]).astype(np.int32)
    distance.flags.writeable = False
    return distance


def escaped_ships(grid: np.ndarray, rule, radius: int, max_period: int = DEFAULT_MAX_PERIOD,
                  gap: int = 3, seen: Optional[dict] = None, beyond: Optional[int] = None,
                  before: Optional[np.ndarray] = None) -> List[Tuple[Object, np.ndarray]]:
    """The spaceships of a grid that have left the square of `radius` cells
    around its centre and fly away from it, clear of the rest by `gap` empty
    cells: (the ship, a mask of the cells of its group in the grid).  Clusters
    out there within `gap` cells of each other (a ship's detached spark, ships
    flying together) are looked at together.  Only groups with a cell more
    than `beyond` cells from the centre (default `radius`) are looked at.
    `seen` keeps the objects of the groups already run, by their cells
    wherever they lie (the same still lifes and sparks turn up again and
    again in the ash of a rule's soups), so that one dict passed to every
    call of a search runs each group once.  A group whose cells are the same
    in `before` (the grid some generations earlier) stands still, so it is
    no ship and is not run."""
    seen = {} if seen is None else seen
    height, width = grid.shape
    centre = (width // 2, height // 2)
    distance = _distance(width, height, centre)
    live = grid != 0
    # Row by row as np.nonzero gives them, which costs far more on a whole grid.
    starts = divmod(np.flatnonzero(live & (distance > (radius if beyond is None else beyond))),
                    width)
    if not len(starts[0]):
        return []
    owner = np.full(grid.shape, -1, dtype=np.int32)
    clusters: List[List[Tuple[int, int]]] = []
    flooded = np.zeros(grid.shape, dtype=bool)

    def discover(ys, xs) -> None:
        for y, x in zip(ys.tolist(), xs.tolist()):
            if not flooded[y, x]:
                cluster = _flood(live, x, y, flooded)
                for cx, cy in cluster:
                    owner[cy % height, cx % width] = len(clusters)
                clusters.append(cluster)

    discover(*starts)
    first = len(clusters)  # the clusters reaching beyond
    far, near = [], {}
    n = 0
    while n < len(clusters):  # grows as the neighbours of far clusters are found
        xs = np.array([x for x, _ in clusters[n]])
        ys = np.array([y for _, y in clusters[n]])
        if distance[ys % height, xs % width].min() > radius:
            far.append(n)
            rows = np.arange(ys.min() - gap, ys.max() + gap + 1) % height
            cols = np.arange(xs.min() - gap, xs.max() + gap + 1) % width
            window = np.ix_(rows, cols)
            unseen = np.nonzero(live[window] & ~flooded[window])
            discover(rows[unseen[0]], cols[unseen[1]])
            around = owner[window]
            near[n] = set(np.unique(around[around >= 0]).tolist()) - {n}
        n += 1
    parent = {n: n for n in far}

    def root(n):
        while parent[n] != n:
            n = parent[n]
        return n

    for n in far:
        for m in near[n]:
            if m in parent and root(m) != root(n):
                parent[root(m)] = root(n)
    groups: Dict[int, List[int]] = {}
    for n in far:
        groups.setdefault(root(n), []).append(n)
    found = []
    for members in groups.values():
        if all(n >= first for n in members):
            continue  # nothing of it reaches beyond
        if any(m not in parent for n in members for m in near[n]):
            continue  # something of the ash is within reach
        cells = [p for n in members for p in clusters[n]]
        if before is not None and _unchanged(grid, before, cells):
            continue
        caught = _ships_of(grid, cells, rule, max_period, centre, seen)
        if caught:
            mask = np.zeros(grid.shape, dtype=bool)
            for x, y in cells:
                mask[y % height, x % width] = True
            found.extend((ship, mask) for ship in caught)
    return found


def _unchanged(grid: np.ndarray, before: np.ndarray, cells) -> bool:
    """Whether the cells and the empty ring around them are the same in both grids."""
    height, width = grid.shape
    xs = [x for x, _ in cells]
    ys = [y for _, y in cells]
    window = np.ix_(np.arange(min(ys) - 1, max(ys) + 2) % height,
                    np.arange(min(xs) - 1, max(xs) + 2) % width)
    return np.array_equal(grid[window], before[window])


def _ships_of(grid, cells, rule, max_period, centre, seen: dict) -> List[Object]:
    """The objects of a group of cells run alone, when every one is a
    spaceship flying away from `centre`; else []."""
    height, width = grid.shape
    xs = np.array([x for x, _ in cells])
    ys = np.array([y for _, y in cells])
    left, top = int(xs.min()), int(ys.min())
    w, h = int(xs.max()) - left + 1, int(ys.max()) - top + 1
    if max(w, h) > DEFAULT_MAX_SIZE:
        return []
    group = np.zeros((h, w), dtype=np.uint8)
    group[ys - top, xs - left] = grid[ys % height, xs % width]
    return ships_of_group(group, left, top, grid.shape, rule, max_period, seen)


def ships_of_group(group: np.ndarray, left: int, top: int, shape, rule, max_period: int,
                   seen: dict) -> List[Object]:
    """The objects of a group of cells (cropped, its top-left cell at `left`,
    `top` of a torus of `shape`) run alone, when every one is a spaceship
    flying away from the torus's centre; else []."""
    return flying_away(group_objects(group, rule, max_period, seen), left, top, shape)


#: The empty ring around a group run alone: it keeps the group's clusters
#: from meeting round the edges; its paths are followed on the plane, so the
#: array need not hold them.
MARGIN = 1


def group_objects(group: np.ndarray, rule, max_period: int, seen: dict) -> List[Object]:
    """The objects of a group of cells (cropped) run alone when all are
    spaceships, else []; placed in the group framed by `MARGIN` empty cells.
    `seen` keeps them by the group's cells."""
    h, w = group.shape
    if max(w, h) > DEFAULT_MAX_SIZE:
        return []
    key = (h, w, group.tobytes())
    found = seen.get(key)
    if found is None:
        if len(seen) >= SEEN_GROUPS:
            seen.clear()
        alone = np.zeros((h + 2 * MARGIN, w + 2 * MARGIN), dtype=np.uint8)
        alone[MARGIN:MARGIN + h, MARGIN:MARGIN + w] = group
        found = seen[key] = objects(alone, rule, max_period, ships_only=True, torus=False)
    return found


def flying_away(found: List[Object], left: int, top: int, shape) -> List[Object]:
    """The objects of a group (:func:`group_objects`) whose top-left cell lies at
    `left`, `top` of a torus of `shape`, placed there, when every one is a
    spaceship flying away from the torus's centre; else []."""
    height, width = shape
    centre = (width // 2, height // 2)
    ships = [replace(ship) for ship in found]
    for ship in ships:
        # Away from the centre: the displacement points the way the ship lies.
        ox = (left + ship.left - MARGIN) % width - centre[0]
        oy = (top + ship.top - MARGIN) % height - centre[1]
        if ship.kind != "spaceship" or ship.dx * ox + ship.dy * oy <= 0:
            return []
        ship.left, ship.top = (left + ship.left - MARGIN) % width, (top + ship.top - MARGIN) % height
    return ships
