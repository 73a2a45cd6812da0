"""Families of rules, written as the community writes them: every rule between
a min rule and a max rule, explicit lists, files of one rule per line, and
random samples of a range.

A range holds every rule between its two ends (the number of states the
same in both):

* rules of neighbour counts (Life-like or Generations, also on the von
  Neumann or hexagonal neighbourhood): every rule whose birth and survival
  counts contain the min rule's and lie within the max rule's;
  ``rule_range("B3/S23", "B3678/S2378")`` is the 32 rules from Life to
  B3678/S2378;
* isotropic non-totalistic rules: every rule whose birth and survival
  arrangements (``2n``, ``3a``...) contain the min rule's and lie within the
  max rule's; an end of counts stands for every arrangement of its counts,
  so ``rule_range("B2n3/S23", "B23/S23")`` is the 32 rules that add some of
  the other five arrangements of 2 to B2n3/S23;
* MAP rules: every table whose live entries contain the min rule's and lie
  within the max rule's;
* random rules, ``rule_range("random:4:1", "random:4:100")``: the seeds from
  the min rule's to the max rule's (the number of states and lambda the same
  in both).

A range larger than a limit is refused before anything is made, with its
count in the message; a random sample of it (`sample`) is drawn by number,
without listing the whole range.
"""

from __future__ import annotations

import dataclasses
import os
import random
import sys
from functools import lru_cache
from typing import Iterable, List, Optional, Sequence, Tuple, Union

import numpy as np

from ..limits import MAX_FILE_BYTES, quote
from . import hensel
from .extended import AnyRule, BlockRule, block_table_of, parse_any_rule

#: The most rules a family may hold unless a caller allows more.
DEFAULT_LIMIT = 4096


def _end(text: str, what: str) -> AnyRule:
    """One end of a range, of any family a rule string names."""
    if not isinstance(text, str):
        raise TypeError(f"the {what} must be a rule string, not {type(text).__name__}")
    rule = parse_any_rule(text)
    if rule.torus is not None:
        raise ValueError(f"the {what} {quote(text.strip())} has a grid suffix; a family "
                         "holds rules only")
    return rule


def _counts(counts) -> str:
    return "".join(map(str, sorted(counts)))


#: Each family in a sentence, by the kind of its parsed rule.
_FAMILIES = {"generations": "Life-like or Generations", "isotropic": "isotropic non-totalistic",
             "map": "MAP", "vonNeumann": "von Neumann", "hexagonal": "hexagonal",
             "random": "random", "wireworld": "WireWorld", "cyclic": "cyclic"}
#: Kinds whose rules are sets of neighbour counts.
_COUNTED = ("generations", "vonNeumann", "hexagonal")


@lru_cache(maxsize=None)
def _arrangement_cells() -> Tuple[Tuple[int, ...], ...]:
    """The table entries of each birth arrangement, then of each survival
    arrangement, by count and then letter in the community's order: what an
    isotropic rule chooses, one item at a time."""
    table = hensel.arrangements()
    keys = [(count, letter) for count in range(9) for letter in (hensel.LETTERS[count] or [""])]
    births = [tuple(sorted(table[key])) for key in keys]
    return tuple(births) + tuple(tuple(i | hensel.CENTRE for i in b) for b in births)


def range_size(min_rule: str, max_rule: str) -> int:
    """How many rules :func:`rule_range` gives for the two rules (raises
    ValueError as it does when they make no range)."""
    return _Range(min_rule, max_rule).count


class _Range:
    """The rules between two rules, numbered 0 to count - 1 without listing
    them: rule n adds to the min rule the free items (counts, arrangements or
    table entries the max rule has and the min rule has not) of the set bits
    of n, so the min rule is number 0 and the max rule the last."""

    def __init__(self, min_rule: str, max_rule: str):
        low, high = _end(min_rule, "min rule"), _end(max_rule, "max rule")
        self.low, self.high = low, high
        kinds = {low.kind, high.kind}
        if len(kinds) > 1 and kinds != {"generations", "isotropic"}:
            raise ValueError(f"the min rule {low.name} and the max rule {high.name} are of "
                             f"different families ({_FAMILIES[low.kind]}, "
                             f"{_FAMILIES[high.kind]})")
        if "random" in kinds:
            self.kind = "random"
            self._random()
            return
        if not kinds <= {*_COUNTED, "isotropic", "map"}:
            raise ValueError("a range runs between two rules of counts or arrangements of the "
                             "neighbours (B3/S23, B2n3/S23-q/C3, B3/S23V, MAP...), or two "
                             f"random:STATES:SEED rules; {low.name} is neither")
        if low.states != high.states:
            raise ValueError(f"the min rule {low.name} and the max rule {high.name} have "
                             f"different numbers of states ({low.states}, {high.states})")
        if low.kind == high.kind and low.kind in _COUNTED:
            self.kind = "counts"
            self._of_counts()
        else:
            self._of_tables()
        self.count = 2 ** len(self.free)

    def _random(self) -> None:
        low, high = self.low, self.high
        if (low.states, low.lambda_) != (high.states, high.lambda_):
            raise ValueError(f"the min rule {low.name} and the max rule {high.name} must "
                             "have the same number of states and lambda")
        if low.seed > high.seed:
            raise ValueError(f"the min rule {low.name} is not within the max rule "
                             f"{high.name}: its seed is larger")
        self.count = high.seed - low.seed + 1

    def _not_within(self, why: str) -> ValueError:
        return ValueError(f"the min rule {self.low.name} is not within the max rule "
                          f"{self.high.name}: {why}")

    def _of_counts(self) -> None:
        low, high = self.low, self.high
        if not (low.birth <= high.birth and low.survival <= high.survival):
            raise self._not_within(
                f"its birth counts B{_counts(low.birth)} and survival counts "
                f"S{_counts(low.survival)} must be among B{_counts(high.birth)} and "
                f"S{_counts(high.survival)}")
        # Birth counts first.
        self.free = [("birth", c) for c in sorted(high.birth - low.birth)] + \
                    [("survival", c) for c in sorted(high.survival - low.survival)]

    def _of_tables(self) -> None:
        # Rules of the 3 x 3 block as their 512-entry tables: an end of counts
        # is the isotropic rule of every arrangement of its counts.
        low, high = (_block_table(rule) for rule in (self.low, self.high))
        outside = (low == 1) & (high == 0)
        if outside.any():
            if self.low.kind == "map":
                raise self._not_within(f"its table is live on {int(outside.sum())} of the 512 "
                                       "blocks where the max rule's is not")
            texts = (part + hensel.conditions_text(cells)
                     for part, cells in zip("BS", hensel.split_table(outside)))
            raise self._not_within(f"its arrangements {' and '.join(t for t in texts if t[1:])} "
                                   "are not among the max rule's")
        self.base = low
        if self.low.kind == "map":
            self.kind = "map"
            self.free = [(int(i),) for i in np.flatnonzero(high > low)]
        else:
            self.kind = "isotropic"
            self.free = [cells for cells in _arrangement_cells() if high[cells[0]] > low[cells[0]]]

    def rule(self, number: int) -> str:
        low = self.low
        if self.kind == "random":
            return dataclasses.replace(low, seed=low.seed + number).name
        chosen = [item for bit, item in enumerate(self.free) if number >> bit & 1]
        if self.kind == "counts":
            birth = low.birth | {c for part, c in chosen if part == "birth"}
            survival = low.survival | {c for part, c in chosen if part == "survival"}
            return dataclasses.replace(low, birth=frozenset(birth),
                                       survival=frozenset(survival)).name
        table = self.base.copy()
        for cells in chosen:
            table[list(cells)] = 1
        return BlockRule(self.kind, table.tobytes(), low.states).name


def _block_table(rule: AnyRule) -> np.ndarray:
    if isinstance(rule, BlockRule):
        return rule.array
    return block_table_of(rule).table


def _draw(count: int, size: int, seed: int) -> List[int]:
    """`size` distinct numbers below `count` drawn from `seed`, in order.
    Beyond what ``random.sample`` takes as a range (2 ** 63), numbers are
    drawn as it draws them from a large population: one at a time, a number
    already taken drawn again."""
    generator = random.Random(seed)
    if count <= sys.maxsize:
        return sorted(generator.sample(range(count), size))
    taken: set = set()
    while len(taken) < size:
        taken.add(generator.randrange(count))
    return sorted(taken)


def _check_count(count: int, limit: int, what: str) -> None:
    if count > limit:
        raise ValueError(f"{what} holds {count} rules, more than the limit of {limit}: "
                         "take a sample of it, or a narrower range")


def rule_range(min_rule: str, max_rule: str, *, sample: Optional[int] = None,
               sample_seed: int = 0, limit: int = DEFAULT_LIMIT) -> List[str]:
    """Every rule between `min_rule` and `max_rule` (see the module
    documentation), as canonical rule strings, the min rule first.

    With `sample`, that many of them drawn at random from `sample_seed`
    (in range order; the whole range when it holds no more).  A range, or
    a sample, of more than `limit` rules is refused with its count.
    """
    family = _Range(min_rule, max_rule)
    what = f"the range from {family.low.name} to {family.high.name}"
    if sample is None:
        _check_count(family.count, limit, what)
        numbers: Iterable[int] = range(family.count)
    else:
        if isinstance(sample, bool) or not isinstance(sample, int) or sample < 1:
            raise ValueError(f"a sample must be a whole number of at least 1, not {sample!r}")
        _check_count(min(sample, family.count), limit, f"a sample of {what}")
        numbers = _draw(family.count, min(sample, family.count), sample_seed)
    return [family.rule(n) for n in numbers]


def rule_list(rules: Union[str, Sequence[str]], *, limit: int = DEFAULT_LIMIT) -> List[str]:
    """Rule strings from a list, or from one text of rules separated by commas
    (``"B3/S23, B36/S23"``), each checked and written canonically; the same
    rule twice is kept once.  An empty list, or one over `limit`, is refused."""
    parts = rules.split(",") if isinstance(rules, str) else list(rules)
    names = list(dict.fromkeys(_end(part, "rule").name for part in parts
                               if not isinstance(part, str) or part.strip()))
    if not names:
        raise ValueError("the family holds no rule")
    _check_count(len(names), limit, "the list")
    return names


def read_rules_file(path: Union[str, os.PathLike], *, limit: int = DEFAULT_LIMIT) -> List[str]:
    """The rules of a text file of one rule per line (blank lines and what
    follows ``#`` ignored); a bad line is reported with its number."""
    # Read up to the bound whatever the file is: /dev/zero or a pipe has no size.
    with open(path, "rb") as stream:
        data = stream.read(MAX_FILE_BYTES + 1)
    if len(data) > MAX_FILE_BYTES:
        raise ValueError(f"{os.fspath(path)} is larger than {MAX_FILE_BYTES} bytes")
    lines = data.decode("utf-8", errors="replace").splitlines()
    rules = []
    for number, line in enumerate(lines, 1):
        text = line.split("#", 1)[0].strip()
        if not text:
            continue
        try:
            rules.append(_end(text, "rule").name)
        except ValueError as error:
            raise ValueError(f"{os.fspath(path)}, line {number}: {error}") from None
    if not rules:
        raise ValueError(f"{os.fspath(path)} names no rule")
    rules = list(dict.fromkeys(rules))
    _check_count(len(rules), limit, os.fspath(path))
    return rules


def sample_rules(rules: Sequence, count: int, seed: int = 0) -> list:
    """`count` of `rules` drawn at random from `seed`, in their order."""
    if isinstance(count, bool) or not isinstance(count, int) or count < 1:
        raise ValueError(f"a sample must be a whole number of at least 1, not {count!r}")
    rules = list(rules)
    chosen = sorted(random.Random(seed).sample(range(len(rules)), min(count, len(rules))))
    return [rules[n] for n in chosen]
