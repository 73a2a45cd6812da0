"""How a pattern that never settles grows, named as the community's census
names it: ``zz_LINEAR`` (guns, puffers, ships leaving a trail),
``zz_REPLICATOR`` (copies of copies, a Sierpinski triangle in space and
time), ``zz_QUADRATIC`` (growth over an area, such as breeders) and
``zz_EXPLOSIVE`` (chaos spreading in every direction).

The pattern runs alone on an empty plane for up to `GENERATIONS`
generations.  Its mean population is taken over each doubling of time
(generations 32 to 63, 64 to 127, ...); what it gains from one doubling to
the next grows by a factor of 2^e: e is about 1 for linear growth, 2 for
growth over an area, about 0.58 for a replicator copying itself along a line
(3/2 the copies each doubling) and 1.58 for one copying itself over a plane;
a replicator's population also falls back, within each doubling, to a small
share of its largest (few copies are left each time the copies meet), where
a gun's or a puffer's only grows.  Chaos fills what it covers: an
area grower whose live cells are at least `CHAOS_DENSITY` of its bounding
box, or one that outgrows `LARGEST_AREA` cells so, is explosive.
"""

from __future__ import annotations

import math
from typing import List, Optional

import numpy as np

from .apgcode import crop
from ..exploration.step import Stepper

GROWTH_CODES = ("zz_LINEAR", "zz_QUADRATIC", "zz_EXPLOSIVE", "zz_REPLICATOR")
#: Generations a pattern runs to see how it grows.
GENERATIONS = 4096
#: The first doubling of time looked at (generations FIRST to 2 FIRST - 1).
FIRST = 32
#: A bounding box of more cells ends the run.
LARGEST_AREA = 512 * 512
#: The share of its bounding box that chaos keeps alive.
CHAOS_DENSITY = 0.05
#: The least exponent of growth over an area (2 when it has settled into it).
AREA = 1.6
#: A replicator's population falls within each doubling of time below this
#: share of its largest.
REPLICATOR_DIP = 0.3
#: A pattern whose mean population grows less than this over two doublings
#: of time is not taken to grow.
GROWING = 1.5


def _exponent(means: List[float]) -> Optional[float]:
    """log2 of how much the growth of the mean population grew over the last
    doubling of time (the part that does not grow, a gun say, drops out);
    None when the population did not grow by half over the last two."""
    if len(means) < 3 or means[-1] < GROWING * means[-3]:
        return None
    before, after = means[-2] - means[-3], means[-1] - means[-2]
    if before <= 0 or after <= 0:
        return None
    return math.log2(after / before)


def growth_code(cells: np.ndarray, stepper: Stepper, generations: int = GENERATIONS
                ) -> Optional[str]:
    """The growth code of a pattern (a 2-D array of states), or None when it
    does not grow in `generations` generations (it dies out, settles, or
    stays much the same size)."""
    cells = crop(np.asarray(cells, dtype=np.uint8))[0]
    populations: List[int] = []
    for generation in range(1, generations + 1):
        cells, _, _ = stepper.plane(cells)
        if cells.size == 0:
            return None
        populations.append(int(np.count_nonzero(cells)))
        if cells.size > LARGEST_AREA:
            break
    return code_of_growth(populations, cells.size)


def code_of_growth(populations, area: int) -> Optional[str]:
    """The growth code of a pattern from its population after each generation
    it ran (from the first, until its bounding box outgrew `LARGEST_AREA`
    cells or it had run its generations) and the area of its last bounding box."""
    if not len(populations):
        return None
    means: List[float] = []
    dips: List[float] = []  # the least population of each doubling over its largest
    total, least, most, start = 0, None, 0, FIRST
    for generation, population in enumerate(populations, 1):
        if generation >= start:
            population = int(population)
            total += population
            least = population if least is None else min(least, population)
            most = max(most, population)
        if generation == 2 * start - 1:
            means.append(total / start)
            dips.append(least / max(most, 1))
            total, least, most, start = 0, None, 0, 2 * start
    density = int(populations[-1]) / area
    exponent = _exponent(means)
    if area > LARGEST_AREA and density >= CHAOS_DENSITY:
        return "zz_EXPLOSIVE"
    if exponent is None:
        return None
    # Copies of copies come and go: a replicator's population falls back, time
    # and again, to a small share of what it was in the same doubling.
    replicating = dips[-1] < REPLICATOR_DIP
    if replicating and (exponent < 0.8 or 1.3 <= exponent < 1.8):
        return "zz_REPLICATOR"
    # Growth that starts late (a switch engine out of a soup's ash) looks
    # faster than it is over the doublings seen: only clearly more is an area.
    if exponent < AREA:
        return "zz_LINEAR"
    return "zz_EXPLOSIVE" if density >= CHAOS_DENSITY else "zz_QUADRATIC"
