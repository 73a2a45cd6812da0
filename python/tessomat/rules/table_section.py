"""The ``@TABLE`` section of a rule file read into a table: its settings,
variables and transitions; permute tables become tables of neighbour counts,
two-state tables of other symmetries go to :mod:`.table_files`."""

from __future__ import annotations

import itertools
import re
from functools import lru_cache
from typing import Dict, FrozenSet, List, Optional, Tuple, Union

import numpy as np

from ..engine import MAX_STATES
from ..limits import quote
from .neighbourhoods import CountTable, index_count
from .count_tables import NEIGHBOURS, RuleTable, count_vectors
from .table_files import (NAMES, ORDERS, SYMMETRIES, bindings, block_table, check_length)

#: The most combinations of values of the bound variables of one transition.
_MAX_BINDINGS = 3000
#: The most work, in the steps that :func:`_binding_work` counts (about 70 ns
#: each), that the transitions of one file may ask for: a few seconds.
_MAX_WORK = 150_000_000
#: The interpreter's own share of the work of one binding, in those steps.
_BINDING_WORK = 20_000
_LITERAL = re.compile(r"[0-9]{10}|[0-9]{1,3}(?:\s*,\s*[0-9]{1,3}){5,9}")
_NOT_OUTER_TOTALISTIC = ("so the rule is not outer-totalistic; the engine runs such @TABLE "
                         "rules with 2 states only")


class RuleFileError(ValueError):
    """A rule file that cannot be read; ``line`` counts from 1."""

    def __init__(self, line: int, reason: str, source: Optional[str] = None):
        self.line = line
        self.reason = reason
        super().__init__(f"{source + ': ' if source else ''}line {line}: {reason}")


def _code_weights(states: int) -> np.ndarray:
    return 9 ** np.arange(states, dtype=np.int64)


@lru_cache(maxsize=None)
def _code_order(states: int, neighbours: int = NEIGHBOURS) -> Tuple[np.ndarray, np.ndarray]:
    """The neighbour counts of each neighbourhood index as one number each
    (base 9), sorted, with the index of each."""
    codes = count_vectors(states, neighbours).astype(np.int64) @ _code_weights(states)
    order = np.argsort(codes)
    return codes[order], order


@lru_cache(maxsize=4096)
def _indices(states: int, slots: Tuple[FrozenSet[int], ...]) -> np.ndarray:
    """The neighbourhood indices whose counts can be made by giving each
    neighbour a state of its own slot."""
    weights = _code_weights(states)
    codes = np.zeros(1, dtype=np.int64)
    for slot in slots:
        codes = np.unique(np.concatenate([codes + weights[state] for state in sorted(slot)]))
    ordered, order = _code_order(states, len(slots))
    return order[np.searchsorted(ordered, codes)]


def _binding_work(centres: int, slots: Tuple[FrozenSet[int], ...], size: int,
                  known: bool = False) -> int:
    """The work of one binding of a transition, as :func:`_indices` and the
    table's update do it: each slot multiplies the neighbour counts found so
    far (at most `size` of them), and each centre state sets every index.
    Slots `known` from an earlier binding cost only the update, since
    :func:`_indices` keeps what it found."""
    work, codes = _BINDING_WORK, 1
    for slot in slots:
        work += 0 if known else len(slot) * codes
        codes = min(size, codes * len(slot))
    return work + 10 * centres * codes


class _Reader:
    def __init__(self, source: Optional[str]):
        self.source = source

    def fail(self, line: int, reason: str):
        raise RuleFileError(line, reason, self.source)

    def state(self, text: str, line: int, states: int) -> int:
        if not re.fullmatch(r"[0-9]{1,3}", text) or int(text) >= states:
            self.fail(line, f"{quote(text)} is not a state 0 to {states - 1} nor a variable")
        return int(text)

    def values(self, text: str, line: int, states: int,
               variables: Dict[str, FrozenSet[int]]) -> FrozenSet[int]:
        """The states of a set ``{0,a,2}``, a variable or one state."""
        text = text.strip()
        if text.startswith("{") and text.endswith("}"):
            if "{" in text[1:-1] or "}" in text[1:-1]:
                self.fail(line, "sets of states do not nest")
            result: FrozenSet[int] = frozenset()
            for item in text[1:-1].split(","):
                result |= self.values(item, line, states, variables)
            if not result:
                self.fail(line, "an empty set of states")
            return result
        if text in variables:
            return variables[text]
        return frozenset([self.state(text, line, states)])


def _entries(text: str) -> List[str]:
    """The entries of a transition line: comma-separated, or one character
    each when every entry is a single digit."""
    if "{" not in text:
        parts = [part.strip() for part in text.split(",")]
        return list(parts[0]) if len(parts) == 1 and parts[0].isdigit() else parts
    parts, depth, current = [], 0, ""
    for char in text:
        if char == "," and depth == 0:
            parts.append(current.strip())
            current = ""
            continue
        depth += (char == "{") - (char == "}")
        current += char
    parts.append(current.strip())
    if len(parts) == 1 and re.fullmatch(r"[0-9]+", parts[0]):
        return list(parts[0])
    return parts


def _table(reader: _Reader, lines: List[Tuple[int, str]], last: int) -> RuleTable:
    settings: Dict[str, Tuple[int, str]] = {}
    transitions: List[Tuple[int, Union[str, List[str]]]] = []
    variables: Dict[str, FrozenSet[int]] = {}
    states = None
    for number, line in lines:
        if states is not None and _LITERAL.fullmatch(line):
            transitions.append((number, line if "," in line else ",".join(line)))
            continue
        setting = re.fullmatch(r"(n_states|neighborhood|symmetries)\s*:\s*(\S+)", line)
        if setting:
            key, value = setting.groups()
            if key in settings:
                reader.fail(number, f"a second '{key}:' line (the first is line "
                            f"{settings[key][0]})")
            settings[key] = (number, value)
            if key == "n_states":
                if not re.fullmatch(r"[0-9]{1,3}", value) or not 1 <= int(value) <= MAX_STATES:
                    reader.fail(number, f"n_states must be 1 to {MAX_STATES} (the engine's "
                                f"limit), not {quote(value)}")
                states = int(value)
            elif key == "neighborhood" and value.lower() not in ORDERS:
                reader.fail(number, f"neighborhood:{value} is not one of Moore, vonNeumann "
                            "and hexagonal")
            elif key == "symmetries" and value.lower() != "permute" and \
                    value.lower() not in SYMMETRIES[settings.get("neighborhood", (0, "moore"))
                                                    [1].lower()]:
                reader.fail(number, f"symmetries:{value} is not one the "
                            f"{settings.get('neighborhood', (0, 'Moore'))[1]} neighbourhood takes")
            continue
        if states is None:
            reader.fail(number, "n_states:N must come before the variables and transitions")
        declared = re.fullmatch(r"var\s+(\w+)\s*=\s*(.+)", line)
        if declared:
            variables[declared.group(1)] = reader.values(declared.group(2), number, states,
                                                         variables)
            continue
        transitions.append((number, _entries(line)))
    for key in ("n_states", "neighborhood", "symmetries"):
        if key not in settings:
            reader.fail(last, f"the @TABLE lacks its '{key}:' line")
    neighbourhood = settings["neighborhood"][1].lower()
    symmetry = settings["symmetries"][1].lower()
    neighbours = len(ORDERS[neighbourhood])
    if symmetry != "permute":
        if states != 2:
            reader.fail(settings["symmetries"][0], f"symmetries:{settings['symmetries'][1]} lets "
                        "the next state depend on where each neighbour is, "
                        + _NOT_OUTER_TOTALISTIC)
        return block_table(neighbourhood, symmetry,
                           list(bindings(reader, transitions, variables, states, neighbourhood)))

    size = index_count(states, neighbours)
    table = np.repeat(np.arange(states, dtype=np.uint32), size)  # uncovered: unchanged
    decided = np.zeros(states * size, dtype=bool)

    def decide(positions: np.ndarray, following) -> None:
        """Sets the undecided entries at `positions`, the first one listed winning."""
        following = np.broadcast_to(following, positions.shape)
        positions, first = np.unique(positions, return_index=True)
        fresh = ~decided[positions]
        table[positions[fresh]] = following[first][fresh]
        decided[positions[fresh]] = True

    work = 0
    counted = set()  # slots whose indices were counted once already

    literal: List[Tuple[int, str]] = []  # transitions of states only, in a batch
    for number, entries in transitions + [(0, [])]:
        if isinstance(entries, str):
            literal.append((number, entries))
            continue
        if literal:
            for line, text in literal:
                if text.count(",") != neighbours + 1:
                    check_length(reader, line, text.split(","), neighbourhood)
            rows = np.fromstring(",".join(line for _, line in literal), dtype=np.int64,
                                 sep=",").reshape(-1, neighbours + 2)
            wrong = np.flatnonzero((rows >= states).any(axis=1))
            if len(wrong):
                line, text = literal[wrong[0]]
                for entry in text.split(","):
                    reader.state(entry, line, states)
            cells = (np.arange(len(rows))[:, None] * states + rows[:, 1:-1]).ravel()
            counts = np.bincount(cells, minlength=len(rows) * states).reshape(-1, states)
            ordered, order = _code_order(states, neighbours)
            indices = order[np.searchsorted(ordered, counts @ _code_weights(states))]
            decide(rows[:, 0] * size + indices, rows[:, -1].astype(np.uint32))
            literal = []
        if not entries:
            break
        check_length(reader, number, entries, neighbourhood)
        names = [entry for entry in entries if entry in variables]
        bound = sorted({entry for entry in names if names.count(entry) > 1})
        if entries[-1] in variables and entries[-1] not in entries[:-1]:
            reader.fail(number, f"the next state {entries[-1]} is a variable that no input "
                        "entry names")
        combinations = int(np.prod([len(variables[name]) for name in bound]))
        if combinations > _MAX_BINDINGS:
            reader.fail(number, f"the bound variables {', '.join(bound)} take {combinations} "
                        f"combinations of values, more than the {_MAX_BINDINGS} read")
        for values in itertools.product(*(sorted(variables[name]) for name in bound)):
            binding = {name: frozenset([value]) for name, value in zip(bound, values)}
            scope = {**variables, **binding}
            sets = [reader.values(entry, number, states, scope) for entry in entries]
            if len(sets[-1]) != 1:
                reader.fail(number, "the next state must be one state or a bound variable")
            slots = tuple(sorted(sets[1:-1], key=sorted))
            work += _binding_work(len(sets[0]), slots, size, slots in counted)
            counted.add(slots)
            if work > _MAX_WORK:
                reader.fail(number, f"the transitions up to this one take more work than "
                            f"the {_MAX_WORK:,} steps read in one rule file")
            indices = _indices(states, slots)
            for centre in sorted(sets[0]):
                decide(centre * size + indices, np.uint32(next(iter(sets[-1]))))
    if neighbours != NEIGHBOURS:
        return CountTable(table.tolist(), states, NAMES[neighbourhood])
    return RuleTable(table.tolist(), states)
