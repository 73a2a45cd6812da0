"""The rows of a census store read back, checked as the command line checks
what it is given.  A store may come from anywhere (``census merge`` takes
any file), so a row holding what no search writes -- a code that is no
code, a soup too large to make, a count below one, a rule that does not
parse -- is skipped and named in one line, never used as a file name, a
soup to make or a picture to draw."""

from __future__ import annotations

import functools
from typing import Callable, Dict, Optional

import numpy as np

from ..limits import (LARGEST_PERIOD, LARGEST_SEED, LARGEST_SIDE, LARGEST_SOUP_SIZE,
                      LONGEST_SEED_STRING, quote)
from .apgcode import is_code
from .soups import SYMMETRIES, torus_side

#: What an object can be (as the search finds them).
KINDS = ("still", "oscillator", "spaceship", "pattern")
#: The most objects of one code a soup (or a store) may count.
LARGEST_COUNT = 2**62
#: The longest text of one object's cells, and of a reason a soup did not settle.
LONGEST_CELLS = 2**22
LONGEST_REASON = 1000
#: The most skipped rows named one by one; the rest are counted.
NAMED = 10


class BadRow(ValueError):
    """A row of a store that holds what no search writes."""


def _whole(value, low: int, high: int) -> bool:
    return isinstance(value, int) and not isinstance(value, bool) and low <= value <= high


def _text(value, longest: int) -> bool:
    return isinstance(value, str) and len(value) <= longest and "\0" not in value


@functools.lru_cache(maxsize=4096)
def rule_problem(rule) -> Optional[str]:
    """Why `rule` (a store's rule string) is not a rule, or None."""
    from ..rules.extended import parse_any_rule
    if not _text(rule, 10000) or not rule.isprintable():
        return "not a rule string"
    try:
        parse_any_rule(rule)
    except (ValueError, TypeError, OverflowError, RecursionError):
        return "a rule that does not parse"
    return None


def check_soup(rule, symmetry, root, number, size, density) -> None:
    """Raises :class:`BadRow` unless these are a soup's values as a search
    writes them (and the command line would take them)."""
    problem = rule_problem(rule)
    if problem:
        raise BadRow(problem)
    if symmetry not in SYMMETRIES:
        raise BadRow(f"an unknown symmetry {quote(str(symmetry))}")
    if not _text(root, LONGEST_SEED_STRING) or (root and not root.isprintable()):
        raise BadRow("a seed string that is not printable or too long")
    if not _whole(number, 0, LARGEST_SEED):
        raise BadRow(f"a seed {quote(str(number))} that is not a whole number from 0 to "
                     f"{LARGEST_SEED}")
    if not _whole(size, 1, LARGEST_SOUP_SIZE):
        raise BadRow(f"a soup size {quote(str(size))} that is not from 1 to "
                     f"{LARGEST_SOUP_SIZE}")
    if isinstance(density, bool) or not isinstance(density, (int, float)) \
            or not 0.0 <= density <= 1.0:
        raise BadRow(f"a density {quote(str(density))} that is not from 0 to 1")


def check_code(code) -> None:
    if not is_code(code):
        raise BadRow("not an object's code")


def check_count(count) -> None:
    if not _whole(count, 1, LARGEST_COUNT):
        raise BadRow(f"a count {quote(str(count))} that is not a whole number of at least 1")


def check_object(kind, period, dx, dy, population, cells) -> None:
    """The facts of an object's code as the search writes them."""
    if kind not in KINDS:
        raise BadRow(f"an unknown kind {quote(str(kind))}")
    if period is not None and not _whole(period, 1, LARGEST_PERIOD):
        raise BadRow(f"a period {quote(str(period))} that is not from 1 to {LARGEST_PERIOD}")
    for name, value in (("dx", dx), ("dy", dy)):
        if not _whole(value, 0, LARGEST_SIDE):
            raise BadRow(f"a {name} {quote(str(value))} that is not from 0 to {LARGEST_SIDE}")
    if not _whole(population, 0, LARGEST_SIDE**2):
        raise BadRow(f"a population {quote(str(population))} that is not a whole number")
    if cells is not None and not _text(cells, LONGEST_CELLS):
        raise BadRow("cells that are not RLE text of a bounded length")


def check_reason(reason) -> None:
    if reason is not None and (not _text(reason, LONGEST_REASON) or not reason.isprintable()):
        raise BadRow("a reason it did not settle that is not a line of text")


def cells_of(text) -> Optional[np.ndarray]:
    """The cells of an object's RLE text, no larger than the torus of the
    largest soup a search runs."""
    from ..io.rle import parse_rle
    if text is None:
        return None
    try:
        return parse_rle(text, largest=torus_side(LARGEST_SOUP_SIZE)).cells
    except (ValueError, MemoryError):
        raise BadRow("cells that are not RLE text of a bounded size") from None


class Skipped:
    """The rows skipped while reading a store, each kind named once in one
    line with how many rows it held (the first `NAMED` kinds, then how many
    more), by `report(line)`."""

    def __init__(self):
        self.counts: Dict[str, int] = {}

    def add(self, what: str, error: Exception) -> None:
        line = f"skipped {what}: {error}"
        self.counts[line] = self.counts.get(line, 0) + 1

    def report(self, write: Callable[[str], None]) -> None:
        lines = list(self.counts.items())
        for line, count in lines[:NAMED]:
            write(line + (f" ({count} rows)" if count > 1 else ""))
        if len(lines) > NAMED:
            rows = sum(count for _, count in lines[NAMED:])
            write(f"skipped {rows} more rows that no search writes")


def shown_code(code) -> str:
    """A store's code as a message names it: quoted and cut short."""
    return quote(code) if isinstance(code, str) else quote(repr(code))
