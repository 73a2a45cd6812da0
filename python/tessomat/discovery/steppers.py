"""The CPU stepper of any rule the engine runs, for the work on objects and
soups: :class:`~tessomat.exploration.step.Stepper` for neighbour counts on
the Moore neighbourhood, :class:`~tessomat.exploration.neighbourhood_step.
NeighbourhoodStepper` for the 3 x 3 block and the von Neumann and hexagonal
neighbourhoods."""

from __future__ import annotations

import weakref
from typing import Dict, Tuple

import numpy as np

from ..exploration.batch import rule_table
from ..exploration.neighbourhood_step import NeighbourhoodStepper
from ..exploration.step import Stepper
from ..rules import hensel
from ..rules.extended import NeighbourhoodRule, engine_rule, parse_any_rule, rule_name
from .apgcode import generations_form

_ORIENTATIONS = ("an object's code is the same in all 8 orientations, so it needs a rule "
                 "that is the same under the square's rotations and reflections")


def stepper_of(rule) -> Tuple[object, int]:
    """(stepper, states) of a rule string, a parsed rule or a table."""
    kind = engine_rule(rule)
    if kind is None:
        table, states = rule_table(rule)
        return Stepper(table, states), states
    return NeighbourhoodStepper(*kind), kind[2]


def object_stepper(rule) -> Tuple[object, int]:
    """:func:`stepper_of` for finding objects: refuses, in one line, the rules
    whose objects have no code of the community's (one for all orientations)."""
    kind = engine_rule(rule)
    name = rule_name(rule) or "the rule table"
    if kind is not None and kind[0] == "hexagonal":
        raise ValueError(f"{_ORIENTATIONS}; {name} counts the hexagonal neighbourhood, which "
                         "only half turns and the diagonal reflections leave as it is")
    if kind is not None and kind[0] == "block" and not hensel.is_isotropic(kind[1]):
        kept = hensel.rule_symmetries(kind[1])
        raise ValueError(f"{_ORIENTATIONS}; {name[:40]}{'...' if len(name) > 40 else ''} is "
                         f"unchanged only by {', '.join(kept)}")
    return stepper_of(rule)


def search_rule(rule) -> Tuple[str, object, bool]:
    """(name, what a soup search runs, whether empty cells stay empty) of a
    rule string, a parsed rule or a table: a ``(table, states)`` pair for
    neighbour counts on the Moore neighbourhood, the parsed rule otherwise
    (the batches, the steppers and :func:`~tessomat.objects` take either).
    Refuses, in one line, a rule whose objects have no code."""
    parsed = parse_any_rule(rule) if isinstance(rule, str) else rule
    name = rule_name(parsed) or "table"
    spec = parsed if engine_rule(parsed) is not None else \
        rule_table(parsed.build() if hasattr(parsed, "build") else parsed)
    stepper, _, _ = rule_stepper(spec)
    return name, spec, stepper.quiescent


def code_form(rule, states: int) -> str:
    """The form of the codes of a rule's objects (:mod:`.apgcode`): the
    community's layers for Generations rules, one layer per state otherwise."""
    kind = engine_rule(rule)
    if kind is None:
        table, states = rule_table(rule)
        return "generations" if generations_form(table, states) else "states"
    parsed = parse_any_rule(rule) if isinstance(rule, str) else rule
    # A block rule of more states, and a rule string of counts with /C, are
    # Generations rules; a table read from a rule file may be anything.
    generations = states > 2 and (kind[0] == "block" or isinstance(parsed, NeighbourhoodRule))
    return "generations" if generations else "states"


#: Rules whose steppers are kept; entries a memo of one kind holds; cells (of
#: the arrays remembered) all memos together hold.
KEPT_RULES = 64
MEMO_ENTRIES = 20000
MEMO_CELLS = 2**25

_steppers: Dict[tuple, Tuple[object, int, str]] = {}
_memos: "weakref.WeakKeyDictionary[object, Dict[str, Memo]]" = weakref.WeakKeyDictionary()


class Memo(dict):
    """What was worked out from patterns, by what it was worked out from, and
    the cells of the arrays it holds."""

    cells = 0


def _key(value):
    """A hashable stand-in for a rule or a part of one; TypeError when there is none."""
    if isinstance(value, (np.ndarray, list)):
        array = np.asarray(value)
        if array.dtype == object:
            raise TypeError("no key for a table of objects")
        return type(value).__name__, array.dtype.str, array.shape, array.tobytes()
    if isinstance(value, tuple):
        return type(value).__qualname__, tuple(_key(item) for item in value)
    hash(value)
    return type(value).__qualname__, value


def rule_stepper(rule) -> Tuple[object, int, str]:
    """(stepper, states, form of the codes) of :func:`object_stepper` and
    :func:`code_form`, one stepper per rule kept from call to call, so that
    its memo (:func:`memo`) serves every grid of the rule."""
    try:
        key = _key(rule)
    except (TypeError, ValueError):
        key = None
    found = _steppers.get(key) if key is not None else None
    if found is None:
        stepper, states = object_stepper(rule)
        from .native_rules import native_rule
        # What the native engine runs of the rule: patterns run alone there.
        stepper.native = native_rule(rule) if stepper.quiescent else None
        found = stepper, states, code_form(rule, states) if stepper.quiescent else ""
        if key is not None:
            if len(_steppers) >= KEPT_RULES:
                _steppers.clear()
            _steppers[key] = found
    return found


#: The most phases, and rows and columns, the native engine runs in one call.
NATIVE_PHASES = 4096


def native_phases(stepper, cells: np.ndarray, generations: int, max_size: int) -> list:
    """The phases of a pattern run alone, as :meth:`Stepper.plane` gives them
    one by one ((cells, left, top) from its top-left corner), run by the
    native engine when the stepper's rule is one it runs; [] otherwise."""
    native = getattr(stepper, "native", None)
    # Longer runs (a rare max_period) go on with the stepper.
    if native is None or 0 in cells.shape or max(cells.shape) > NATIVE_PHASES \
            or generations > NATIVE_PHASES:
        return []
    from .. import _engine
    return _engine.plane_phases(*native, np.ascontiguousarray(cells, dtype=np.uint8),
                                generations, max_size)


def memo(stepper, kind: str) -> Memo:
    """The memo of one kind of work on a stepper's patterns (runs, splits),
    emptied by :func:`remember` when full.  The same small objects turn up in
    grid after grid of a rule's soups."""
    return _memos.setdefault(stepper, {}).setdefault(kind, Memo())


def remember(memo: Memo, key, value, cells: int):
    """Keeps `value` (arrays of `cells` cells in all) under `key`; a full memo
    is emptied first, and every memo when together they hold too many cells."""
    if len(memo) >= MEMO_ENTRIES:
        memo.clear()
        memo.cells = 0
    if sum(kept.cells for memos in _memos.values() for kept in memos.values()) + cells \
            > MEMO_CELLS:
        for memos in _memos.values():
            for kept in memos.values():
                kept.clear()
                kept.cells = 0
    memo[key] = value
    memo.cells += cells
    return value
