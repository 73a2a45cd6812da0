"""Rule strings beyond neighbour counts on the Moore neighbourhood:

================================  ==================================================
``B2-a/S12``, ``B34a/S23e4r``     isotropic non-totalistic (Hensel notation): letters
                                  after a count name arrangements of the neighbours,
                                  ``-`` the arrangements left out
``b2-as12``                       the same as the soup census writes it
``B2n3/S23-q/C3``, ``g3b2n3s23-q``  Generations with Hensel notation
``MAP<86 base64 characters>``     any two-state rule of the 3 x 3 block (``==``
                                  padding may follow)
``B2/S/C3V``, ``B3/S23H``         Life-like or Generations counting the von Neumann
                                  (``V``, 4 cells) or hexagonal (``H``, 6 cells)
                                  neighbours; also ``b3s23v``, ``23/3H``
================================  ==================================================

:func:`parse_any_rule` reads these and every string :func:`.strings.parse_rule`
reads; families that are none of them (Larger than Life, Margolus, Wolfram's
one-dimensional rules) are refused by family, in one line.
"""

from __future__ import annotations

import dataclasses
import re
from dataclasses import dataclass
from typing import FrozenSet, List, NamedTuple, Optional, Tuple, Union

import numpy as np

from ..engine import MAX_STATES
from ..limits import quote
from . import hensel
from .maprule import map_text, parse_map
from .neighbourhoods import SIZES, SUFFIXES, TITLES, CountTable, generations_counts
from .strings import RuleSpec, _integer, parse_rule, split_grid_suffix


class BlockTable(NamedTuple):
    """A rule of the 3 x 3 block ready for the engine: `table`, 512 entries of
    0 or 1 (uint8) by block index (:mod:`.hensel`), says whether the centre is
    live next; with `states` > 2 a Generations rule: live cells that do not
    stay live start dying (states 2, 3, ... then 0) and dying cells are not
    live neighbours."""

    table: np.ndarray
    states: int


@dataclass(frozen=True)
class BlockRule:
    """An isotropic non-totalistic rule (`kind` "isotropic") or a MAP rule
    ("map"), with `table` its 512 entries as bytes."""

    kind: str
    table: bytes
    states: int = 2
    torus: Optional[Tuple[int, int]] = None

    @property
    def array(self) -> np.ndarray:
        return np.frombuffer(self.table, dtype=np.uint8)

    @property
    def name(self) -> str:
        """Canonical text: Hensel notation as Golly writes it, or ``MAP...``."""
        if self.kind == "map":
            return map_text(self.array)
        birth, survival = hensel.split_table(self.array)
        text = f"B{hensel.conditions_text(birth)}/S{hensel.conditions_text(survival)}"
        return text if self.states == 2 else f"{text}/C{self.states}"

    @property
    def symmetries(self) -> List[str]:
        """The symmetries of the square the rule is unchanged by."""
        return hensel.rule_symmetries(self.array)

    @property
    def neighbourhood(self) -> str:
        return "Moore"

    def build(self) -> BlockTable:
        return BlockTable(self.array.copy(), self.states)


@dataclass(frozen=True)
class NeighbourhoodRule:
    """A Life-like or Generations rule counting the live cells of the von
    Neumann or hexagonal neighbourhood."""

    neighbourhood: str  # "vonNeumann" or "hexagonal"
    states: int
    birth: FrozenSet[int] = frozenset()
    survival: FrozenSet[int] = frozenset()
    torus: Optional[Tuple[int, int]] = None

    @property
    def kind(self) -> str:
        return self.neighbourhood

    @property
    def name(self) -> str:
        text = "B" + "".join(map(str, sorted(self.birth))) + \
               "/S" + "".join(map(str, sorted(self.survival)))
        if self.states > 2:
            text += f"/C{self.states}"
        return text + SUFFIXES[self.neighbourhood]

    def build(self) -> CountTable:
        return generations_counts(self.birth, self.survival, self.states, self.neighbourhood)


AnyRule = Union[RuleSpec, BlockRule, NeighbourhoodRule]

#: Families no engine program runs, by what their strings look like.
_REFUSED = (
    (re.compile(r"[Rr][0-9]+,[Cc][0-9]+.*"),
     "a Larger than Life rule (a neighbourhood of range above 1)"),
    (re.compile(r"(?:[Mm][Ss],[Dd][0-9;,]*|[Mm][0-9]+(?:,[0-9]+){15})"),
     "a Margolus rule (blocks of 2 x 2 cells, partitioned anew each generation)"),
    (re.compile(r"[Ww][0-9]+"), "a one-dimensional Wolfram rule"),
    (re.compile(r"@TREE.*|.*\.tree", re.IGNORECASE | re.DOTALL),
     "a rule tree, which is read from a rule file's @TREE section"),
)
_RUNS = ("rules run here are neighbour counts on the Moore, von Neumann or hexagonal "
         "neighbourhood, isotropic non-totalistic rules and MAP rules")

_HENSEL_PART = r"[0-8cekainyqjrtwz-]*"
_CENSUS = re.compile(rf"(?:g([0-9]+))?b({_HENSEL_PART})s({_HENSEL_PART})", re.IGNORECASE)


def parse_any_rule(text: str) -> AnyRule:
    """Parses any rule string the engine runs into a :class:`.strings.RuleSpec`
    (neighbour counts on the Moore neighbourhood), a :class:`BlockRule` or a
    :class:`NeighbourhoodRule`.  Raises ValueError naming what is wrong."""
    if not isinstance(text, str):
        raise TypeError(f"a rule string is expected, not {type(text).__name__}")
    rule, torus = split_grid_suffix(text.strip())
    spec = _parse_plain(rule)
    return spec if torus is None else dataclasses.replace(spec, torus=torus)


def _parse_plain(rule: str) -> AnyRule:
    for pattern, family in _REFUSED:
        if pattern.fullmatch(rule):
            raise ValueError(f"rule {quote(rule)} is {family}; {_RUNS}")
    if rule.startswith("MAP"):
        return BlockRule("map", parse_map(rule).tobytes())
    if rule[-1:] in ("V", "v", "H", "h") and len(rule) > 1:
        return _with_suffix(rule)
    lettered = _hensel(rule)
    if lettered is not None:
        return counts_of(lettered) or lettered
    return parse_rule(rule)


def _with_suffix(rule: str) -> NeighbourhoodRule:
    neighbourhood = "vonNeumann" if rule[-1] in "Vv" else "hexagonal"
    size = SIZES[neighbourhood]
    body = rule[:-1]
    if body[-1:] in ("V", "v", "H", "h"):
        raise ValueError(f"rule {quote(rule)} ends in two neighbourhood suffixes; a rule takes "
                         "one, 'V' (von Neumann) or 'H' (hexagonal), e.g. B2/S12V")
    if _hensel(body) is not None:
        raise ValueError(f"rule {quote(rule)}: a '{rule[-1].upper()}' suffix takes neighbour "
                         "counts only, and letters name arrangements of the Moore "
                         "neighbourhood")
    try:
        spec = parse_rule(body)
    except ValueError:
        spec = None
    if spec is None or spec.kind != "generations" or not re.search(r"[/sS]", body):
        raise ValueError(f"rule {quote(rule)}: a '{rule[-1].upper()}' suffix ends a Life-like "
                         "or Generations rule such as B2/S/C3V or B3/S23H, of neighbour counts "
                         f"0 to {size}")
    for what, counts in (("birth", spec.birth), ("survival", spec.survival)):
        above = sorted(c for c in counts if c > size)
        if above:
            raise ValueError(f"rule {quote(rule)}: the {TITLES[neighbourhood]} neighbourhood has "
                             f"{size} cells, so {what} count {above[0]} never happens")
    return NeighbourhoodRule(neighbourhood, spec.states, spec.birth, spec.survival)


def _hensel(rule: str) -> Optional[BlockRule]:
    """The isotropic rule `rule` spells when it has arrangement letters, or
    None when it has none (a rule of counts, or no B/S rule at all)."""
    census = _CENSUS.fullmatch(rule)
    if census:
        states_text, birth, survival = census.groups()
        states = "2" if states_text is None else states_text
    else:
        parts = [part.strip() for part in rule.split("/")]
        if len(parts) not in (2, 3) or {parts[0][:1].upper(), parts[1][:1].upper()} != {"B", "S"}:
            return None
        lettered = {parts[0][:1].upper(): parts[0][1:], parts[1][:1].upper(): parts[1][1:]}
        birth, survival = lettered["B"], lettered["S"]
        states = "2"
        if len(parts) == 3:
            states = parts[2][1:] if parts[2][:1] in ("C", "c", "G", "g") else parts[2]
    if not re.search(r"[A-Za-z-]", birth + survival):
        return None
    count = _integer(states, "number of states", rule, 2, MAX_STATES)
    table = hensel.table_of(hensel.parse_conditions(birth, "birth", rule),
                            hensel.parse_conditions(survival, "survival", rule))
    return BlockRule("isotropic", table.tobytes(), count)


def counts_of(rule: BlockRule) -> Optional[RuleSpec]:
    """The same rule as neighbour counts when its letters take every
    arrangement of each count they take (``B2ceikan/S`` is ``B2/S``), else
    None.  Such a rule runs on the programs of counts, which are faster."""
    if rule.kind != "isotropic":
        return None
    birth, survival = hensel.split_table(rule.array)
    born, stays = hensel.totalistic_counts(birth), hensel.totalistic_counts(survival)
    if born is None or stays is None:
        return None
    return RuleSpec("generations", rule.states, birth=born, survival=stays, torus=rule.torus)


def block_table_of(spec: RuleSpec) -> BlockTable:
    """A two-state or Generations rule of neighbour counts as a table of the
    3 x 3 block (isotropic, and totalistic in each count)."""
    if spec.kind != "generations":
        raise ValueError(f"rule {quote(spec.name)} is not a Life-like or Generations rule, so "
                         "it has no table of the 3 x 3 block")
    neighbours = np.array([bin(i & hensel.MOORE_MASK).count("1") for i in range(512)])
    centre = (np.arange(512) & hensel.CENTRE) != 0
    table = np.where(centre, np.isin(neighbours, list(spec.survival)),
                     np.isin(neighbours, list(spec.birth)))
    return BlockTable(table.astype(np.uint8), spec.states)


def engine_rule(rule) -> Optional[Tuple[str, np.ndarray, int]]:
    """What :data:`tessomat.engine.NeighbourhoodBatch` takes of a rule string,
    a parsed rule, a rule file, a :class:`BlockTable` or a
    :class:`.neighbourhoods.CountTable`:
    ``(kind, table, states)`` with kind "block", "vonNeumann" or "hexagonal"
    and the table as uint8; None for a rule of counts on the Moore
    neighbourhood, which the other programs run."""
    if isinstance(rule, str):
        rule = parse_any_rule(rule)
    if hasattr(rule, "build") and not isinstance(rule, RuleSpec):  # parsed, or a rule file
        rule = rule.build()
    if isinstance(rule, BlockTable):
        table = np.asarray(rule.table, dtype=np.uint8)
        if table.shape != (512,) or table.max(initial=0) > 1:
            raise ValueError("a table of the 3 x 3 block has 512 entries of 0 or 1")
        return "block", table, int(rule.states)
    if isinstance(rule, CountTable):
        return rule.neighbourhood, np.asarray(rule.table, dtype=np.uint8), int(rule.states)
    return None


def is_hexagonal(rule) -> bool:
    """Whether a rule (a string, a parsed rule, a rule file or a table)
    counts the hexagonal neighbourhood, so that its grids are drawn as
    hexagons; False for a string that is no rule."""
    if isinstance(rule, str):
        try:
            rule = parse_any_rule(rule)
        except ValueError:
            return False
    table = getattr(rule, "table", None)
    return getattr(rule, "neighbourhood", None) == "hexagonal" or (
        isinstance(table, CountTable) and table.neighbourhood == "hexagonal")


def rule_name(rule) -> Optional[str]:
    """The canonical name of a rule string (any family here), or None for a table."""
    return parse_any_rule(rule).name if isinstance(rule, str) else getattr(rule, "name", None)
