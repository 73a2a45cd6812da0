"""Rule strings: their notations, read into a :class:`RuleSpec` that builds the
rule's table (see :mod:`.count_tables` for the layout of the tables).

Rule strings understood by :func:`rule_from_string` (case-insensitive, spaces
around the text ignored):

================================  ==================================================
``B3/S23``, ``S23/B3``            Life-like: birth and survival neighbour counts
``b3s23``, ``B3S23``              the same as the soup census writes it
``23/3``                          the same in the older survival/birth order
``B2/S/C3``, ``B2/S345/4``        Generations with C states (C = 2 is Life-like)
``345/2/4``                       Generations in the older survival/birth/states order
``g3b2s``, ``g4b2s345``           Generations as the soup census writes it (C first)
``wireworld``                     Wireworld (0 empty, 1 head, 2 tail, 3 conductor)
``cyclic:STATES[:THRESHOLD]``     cyclic automaton, threshold 1 when omitted
``random:STATES:SEED[:LAMBDA]``   a random rule drawn from SEED (state 0 stays quiet);
                                  with LAMBDA, each entry is non-zero with that
                                  probability (Langton's lambda)
``Life``, ``BriansBrain``, ...    the names in :data:`NAMED_RULES`, case, spaces and
                                  punctuation ignored (``Brian's Brain``)
================================  ==================================================

Any rule string may end in a grid suffix as Life programs write it:
``:T100,80`` is a torus of 100 x 80 cells, kept in :attr:`RuleSpec.torus`;
``:P100,80`` a plane, and Golly's other grids (shifted tori, Klein bottles,
the cross-surface and the sphere) are read too (:mod:`.topology`).  Rules
of other families are refused by the name of their family: isotropic
non-totalistic letters, von Neumann ``V`` and hexagonal ``H`` suffixes and
``MAP`` strings are read by :func:`.extended.parse_any_rule` (their tables
are not tables of Moore counts), and Larger than Life by none.
"""

from __future__ import annotations

import dataclasses
import re
from dataclasses import dataclass
from typing import FrozenSet, Optional, Tuple

from ..engine import MAX_STATES
from ..limits import quote
from .topology import Topology, parse_topology
# The table builders are imported from here too, where the rule strings that name them are read.
from .count_tables import (NEIGHBOURS, RuleTable, count_vectors, cyclic_rule, generations_rule,
                           life_like_rule, random_rule, rule_from_function, wireworld_rule)

__all__ = ["NAMED_RULES", "NEIGHBOURS", "RuleSpec", "RuleTable", "canonical_name",
           "count_vectors", "cyclic_rule", "generations_rule", "life_like_rule", "parse_rule",
           "random_rule", "rule_from_function", "rule_from_string", "split_grid_suffix",
           "wireworld_rule"]

#: Rule names accepted by :func:`rule_from_string`, as files write them, with
#: the rule each stands for.  Case, spaces and punctuation do not matter when
#: reading, so ``brians-brain`` and ``Brian's Brain`` are BriansBrain.
NAMED_RULES = {
    "Life": "B3/S23",
    "HighLife": "B36/S23",
    "Seeds": "B2/S",
    "DayNight": "B3678/S34678",
    "BriansBrain": "B2/S/C3",
    "StarWars": "B2/S345/C4",
    "WireWorld": "WireWorld",
}
#: Other spellings of the names, in their folded form (see :func:`_fold`).
_ALIASES = {"dayandnight": "DayNight", "gameoflife": "Life", "conwayslife": "Life"}


def _fold(name: str) -> str:
    """A rule name without case, spaces or punctuation: 'Brian's Brain' -> 'briansbrain'."""
    return "".join(char for char in name.lower() if char.isalnum())


def canonical_name(name: str) -> Optional[str]:
    """The name in :data:`NAMED_RULES` that `name` spells, or None."""
    folded = _fold(name)
    for known in NAMED_RULES:
        if _fold(known) == folded:
            return known
    return _ALIASES.get(folded)


@dataclass(frozen=True)
class RuleSpec:
    """A parsed rule string: its family, its parameters and its canonical text.

    `torus` is the grid that a suffix such as ``:T120,90`` or ``:P30,20``
    asked for (a :class:`.topology.Topology`, equal to its size), or None.
    """

    kind: str  # "generations", "wireworld", "cyclic" or "random"
    states: int
    birth: FrozenSet[int] = frozenset()
    survival: FrozenSet[int] = frozenset()
    threshold: int = 0
    seed: int = 0
    lambda_: Optional[float] = None
    torus: Optional[Tuple[int, int]] = None

    @property
    def name(self) -> str:
        """The canonical rule string, e.g. ``B3/S23``, ``B2/S/C3``, ``cyclic:14:1``
        (without the grid suffix)."""
        if self.kind == "generations":
            text = "B" + "".join(map(str, sorted(self.birth))) + \
                   "/S" + "".join(map(str, sorted(self.survival)))
            return text if self.states == 2 else f"{text}/C{self.states}"
        if self.kind == "wireworld":
            return "WireWorld"
        if self.kind == "cyclic":
            return f"cyclic:{self.states}:{self.threshold}"
        if self.lambda_ is not None:
            return f"random:{self.states}:{self.seed}:{self.lambda_:g}"
        return f"random:{self.states}:{self.seed}"

    def build(self) -> RuleTable:
        if self.kind == "generations":
            return generations_rule(self.birth, self.survival, self.states)
        if self.kind == "wireworld":
            return wireworld_rule()
        if self.kind == "cyclic":
            return cyclic_rule(self.states, self.threshold)
        return random_rule(self.states, self.seed, lambda_=self.lambda_)


_FORMS = ("B3/S23, b3s23, 23/3, B2/S/C3, g3b2s, 345/2/4, WireWorld, cyclic:STATES[:THRESHOLD], "
          "random:STATES:SEED[:LAMBDA] or one of " + ", ".join(NAMED_RULES))
_ONLY = "the engine runs outer-totalistic rules on the Moore neighbourhood only"
_COUNTS_ONLY = ("a table of counts is built of outer-totalistic rules on the Moore neighbourhood "
                "only; tessomat.parse_any_rule reads this one, and Simulation, Batch and the "
                "command line run it")
#: Rule names as the soup census writes them: ``b3s23``, and ``g4b2s345`` for
#: Generations (the number of states first); counts are checked one by one.
_CENSUS = re.compile(r"(?:[Gg]([0-9]+))?[Bb]([0-9]*)[Ss]([0-9]*)")
_ISOTROPIC = ("an isotropic non-totalistic rule (letters after the counts tell where the "
              "neighbours are)")

_TOTALISTIC = "0123456789"


def _counts(part: str, what: str, rule: str) -> FrozenSet[int]:
    for char in part:
        if char not in "012345678":
            raise ValueError(f"rule {quote(rule)}: {char!r} in the {what} part is not a "
                             "neighbour count (0 to 8)")
    return frozenset(int(char) for char in part)


def _integer(text: str, what: str, rule: str, low: int, high: int) -> int:
    if not re.fullmatch(r"[0-9]+", text):
        raise ValueError(f"rule {quote(rule)}: the {what} {quote(text)} is not a whole number")
    # Compared as text first, leading zeros dropped: a number of thousands of
    # digits is out of range without being converted (Python refuses such
    # conversions), and so are thousands of zeros.
    digits = text.lstrip("0") or "0"
    if len(digits) > len(str(high)) or not low <= int(digits) <= high:
        shown = text if len(text) <= 20 else quote(text)
        raise ValueError(f"rule {quote(rule)}: the {what} must be {low} to {high}, "
                         f"not {shown}")
    return int(digits)


def _fraction(text: str, what: str, rule: str) -> float:
    if len(text) > 20 or not re.fullmatch(r"[0-9]*\.?[0-9]+|[0-9]+\.", text) \
            or not 0.0 <= float(text) <= 1.0:
        raise ValueError(f"rule {quote(rule)}: the {what} must be a number from 0 to 1, "
                         f"not {quote(text)}")
    return float(text)


def _other_family(rule: str) -> Optional[str]:
    """The name of the family of a rule the engine cannot run, or None."""
    if re.fullmatch(r"MAP[A-Za-z0-9+/]+=*", rule):
        return "a MAP rule (a table over the positions of the neighbours)"
    if re.match(r"[Rr]\d+,[Cc]\d+", rule):
        return "a Larger than Life rule (a neighbourhood of range above 1)"
    if re.fullmatch(r"[BbSs]?[0-8]*/[BbSs]?[0-8]*(/[Cc]?[0-9]*)?[VvHh]", rule):
        if rule[-1] in "Vv":
            return "a von Neumann neighbourhood rule (the 'V' suffix)"
        return "a hexagonal neighbourhood rule (the 'H' suffix)"
    census = re.fullmatch(r"(?:[Gg][0-9]+)?[Bb]([0-8]*)[Ss]([0-8]*)([VvHh])", rule)
    if census:  # the census's spelling of the same families
        return _other_family("B{}/S{}{}".format(*census.groups()))
    if _CENSUS.fullmatch(rule) is None and re.fullmatch(
            r"(?:g[0-9]+)?b[0-8cekainyqjrtwz-]*s[0-8cekainyqjrtwz-]*", rule, re.IGNORECASE):
        return _ISOTROPIC
    if "/" in rule:
        for part in rule.split("/")[:2]:
            if re.search(r"[0-8]-?[cekainyqjrtwz]", part[1:] if part[:1] in "BbSs" else part):
                return _ISOTROPIC
    return None


def split_grid_suffix(text: str) -> Tuple[str, Optional[Topology]]:
    """``"B3/S23:T120,90"`` -> ``("B3/S23", (120, 90))``: the rule and its
    grid (a :class:`.topology.Topology`, equal to its size); a rule without
    a grid suffix comes back with None.  Raises ValueError for a malformed
    grid suffix."""
    rule, colon, suffix = text.rpartition(":")
    suffix = suffix.strip()
    if not colon or re.match(r"[Tt]|[PpKkSsCc][0-9]", suffix) is None:
        return text, None
    return rule.strip(), parse_topology(suffix, text.strip(), _integer)


def parse_rule(text: str) -> RuleSpec:
    """Parses a rule string (see the module documentation) into a :class:`RuleSpec`.

    Raises ValueError naming what is wrong.
    """
    if not isinstance(text, str):
        raise TypeError(f"a rule string is expected, not {type(text).__name__}")
    rule, torus = split_grid_suffix(text.strip())
    spec = _parse_plain(rule)
    return spec if torus is None else dataclasses.replace(spec, torus=torus)


def _parse_plain(rule: str) -> RuleSpec:
    if not rule:
        raise ValueError(f"empty rule: expected {_FORMS}")
    known = canonical_name(rule) if len(rule) <= 64 else None
    if known == "WireWorld":
        return RuleSpec("wireworld", 4)
    if known is not None:
        return _parse_plain(NAMED_RULES[known])
    family = _other_family(rule)
    if family is not None:
        if "Larger than Life" in family:
            raise ValueError(f"rule {quote(rule)} is {family}; {_ONLY}")
        raise ValueError(f"rule {quote(rule)} is {family}; {_COUNTS_ONLY}")

    census = _CENSUS.fullmatch(rule)
    if census:
        count, birth, survival = census.groups()
        states = 2 if count is None else _integer(count, "number of states", rule, 2, MAX_STATES)
        return RuleSpec("generations", states, birth=_counts(birth, "birth", rule),
                        survival=_counts(survival, "survival", rule))

    if ":" in rule:
        family, _, arguments = rule.lower().partition(":")
        arguments = arguments.split(":")
        if family == "cyclic":
            if len(arguments) > 2:
                raise ValueError(f"rule {quote(rule)}: expected cyclic:STATES or "
                                 "cyclic:STATES:THRESHOLD")
            states = _integer(arguments[0], "number of states", rule, 2, MAX_STATES)
            threshold = _integer(arguments[1], "threshold", rule, 1, NEIGHBOURS) \
                if len(arguments) == 2 else 1
            return RuleSpec("cyclic", states, threshold=threshold)
        if family == "random":
            if len(arguments) not in (2, 3):
                raise ValueError(f"rule {quote(rule)}: expected random:STATES:SEED or "
                                 "random:STATES:SEED:LAMBDA")
            states = _integer(arguments[0], "number of states", rule, 2, MAX_STATES)
            seed = _integer(arguments[1], "seed", rule, 0, 2**32 - 1)
            lambda_ = _fraction(arguments[2], "lambda", rule) if len(arguments) == 3 else None
            return RuleSpec("random", states, seed=seed, lambda_=lambda_)
        raise ValueError(f"rule {quote(rule)}: unknown rule family {quote(family)}; "
                         f"expected {_FORMS}")

    raw = [part.strip() for part in rule.split("/")]
    parts = [part.upper() for part in raw]
    if len(parts) not in (2, 3):
        raise ValueError(f"unrecognised rule {quote(rule)}: expected {_FORMS}")
    states = 2
    if parts[0][:1] in ("B", "S"):
        first, second = parts[0][:1], parts[1][:1]
        if {first, second} != {"B", "S"}:
            raise ValueError(f"rule {quote(rule)}: expected a B (birth) part and an S "
                             "(survival) part, as in B3/S23")
        lettered = {first: raw[0][1:], second: raw[1][1:]}
        birth = _counts(lettered["B"], "birth", rule)
        survival = _counts(lettered["S"], "survival", rule)
        if len(parts) == 3:
            count = raw[2][1:] if parts[2][:1] == "C" else raw[2]
            states = _integer(count, "number of states", rule, 2, MAX_STATES)
    else:
        if any(part[:1].isalpha() for part in parts[:2]):
            raise ValueError(f"unrecognised rule {quote(rule)}: expected {_FORMS}")
        survival = _counts(raw[0], "survival", rule)
        birth = _counts(raw[1], "birth", rule)
        if len(parts) == 3:
            states = _integer(raw[2], "number of states", rule, 2, MAX_STATES)
    return RuleSpec("generations", states, birth=birth, survival=survival)


def rule_from_string(text: str) -> RuleTable:
    """The rule table and number of states of a rule string.

    >>> table, states = rule_from_string("B3/S23")
    >>> states, len(table)
    (2, 18)
    """
    return parse_rule(text).build()
