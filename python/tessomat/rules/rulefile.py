"""Rule files (``Name.rule``) as the Life programs exchange them.

A rule file holds sections; read here are ``@RULE Name``, ``@TABLE`` and
``@COLORS``.  A ``@TABLE`` with ``neighborhood:Moore`` and
``symmetries:permute`` describes exactly an outer-totalistic automaton: each
transition ``C,N,NE,E,SE,S,SW,W,NW,C'`` gives the next state ``C'`` of a cell
in state ``C`` whatever the order of its neighbours.  Entries are states,
``{0,2}`` sets, or variables (``var a={0,1,2}``); a variable named more than
once in one transition takes one value throughout it (it is bound), one named
once stands for any of its values.  The first transition that matches a cell
decides; a cell that none matches keeps its state.

The von Neumann (``C,N,E,S,W,C'``) and hexagonal (``C,N,E,SE,S,W,NW,C'``)
neighbourhoods with ``symmetries:permute`` give outer-totalistic rules over
4 or 6 neighbours; two-state tables of any other symmetry (``none``,
``rotate4reflect``, ``rotate8reflect``, ...) give a table of the 3 x 3 block
(:mod:`.table_files`).  Tables of more states whose next state depends on
where each neighbour is are refused.

:func:`rule_file_text` writes any rule table back as such a file.
"""

from __future__ import annotations

import itertools
import os
import re
from dataclasses import dataclass, field
from functools import lru_cache
from typing import Dict, FrozenSet, List, Optional, Sequence, Tuple, Union

import numpy as np

from ..engine import MAX_STATES, max_index
from ..limits import MAX_FILE_BYTES, quote
from ..io.outputs import replaced
from .extended import BlockTable
from .neighbourhoods import CountTable, index_count
from .count_tables import NEIGHBOURS, RuleTable, count_vectors
from .table_files import (NAMES, ORDERS, SYMMETRIES, bindings, block_file_lines, block_table,
                          check_length, count_file_lines)

Colour = Tuple[int, int, int]

#: The most combinations of values of the bound variables of one transition.
_MAX_BINDINGS = 3000
#: The most work, in the steps that :func:`_binding_work` counts (about 70 ns
#: each), that the transitions of one file may ask for: a few seconds.
_MAX_WORK = 150_000_000
#: The interpreter's own share of the work of one binding, in those steps.
_BINDING_WORK = 20_000
_LITERAL = re.compile(r"[0-9]{10}|[0-9]{1,3}(?:\s*,\s*[0-9]{1,3}){5,9}")
_NAME = re.compile(r"[A-Za-z0-9_+.-]{1,100}")
_NOT_OUTER_TOTALISTIC = ("so the rule is not outer-totalistic; the engine runs such @TABLE "
                         "rules with 2 states only")


class RuleFileError(ValueError):
    """A rule file that cannot be read; ``line`` counts from 1."""

    def __init__(self, line: int, reason: str, source: Optional[str] = None):
        self.line = line
        self.reason = reason
        super().__init__(f"{source + ': ' if source else ''}line {line}: {reason}")


@dataclass
class RuleFile:
    """A rule read from a rule file: its name, table and state colours.

    It answers like a parsed rule string (``name``, ``states``, ``build()``),
    so that it can stand wherever one does.
    """

    name: str
    table: Union[RuleTable, BlockTable, CountTable]
    colours: Dict[int, Colour] = field(default_factory=dict)
    kind: str = "table"
    torus: Optional[Tuple[int, int]] = None

    @property
    def states(self) -> int:
        return self.table.states

    def build(self) -> Union[RuleTable, BlockTable, CountTable]:
        return self.table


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


def parse_rule_file(text: str, source: Optional[str] = None) -> RuleFile:
    """Reads a rule file's text (see the module documentation).  Raises
    :class:`RuleFileError` (a ValueError) naming the line of the fault."""
    reader = _Reader(source)
    lines = text.lstrip("\ufeff").splitlines()
    sections: Dict[str, List[Tuple[int, str]]] = {}
    name = None
    current = None
    for number, raw in enumerate(lines, 1):
        line = raw.split("#", 1)[0].strip()
        if line.startswith("@"):
            keyword, _, rest = line.partition(" ")
            current = keyword.upper()
            sections.setdefault(current, [])
            if current == "@RULE":
                name = rest.strip()
                if not _NAME.fullmatch(name):
                    reader.fail(number, f"the rule name {quote(name)} is not a name of letters, "
                                "digits and _ + . -")
            continue
        if line and current is not None:
            sections[current].append((number, line))
    if name is None:
        reader.fail(1, "not a rule file: it has no '@RULE Name' line")
    if "@TABLE" not in sections:
        found = "a @TREE" if "@TREE" in sections else "no @TABLE"
        reader.fail(len(lines), f"the rule {name} has {found}; only @TABLE rules are read")
    table = _table(reader, sections["@TABLE"], len(lines))
    colours = _colours(reader, sections.get("@COLORS", []), table.states)
    return RuleFile(name, table, colours)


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


def _colours(reader: _Reader, lines: List[Tuple[int, str]], states: int) -> Dict[int, Colour]:
    colours: Dict[int, Colour] = {}
    for number, line in lines:
        numbers = line.replace(",", " ").split()
        if not all(re.fullmatch(r"[0-9]{1,3}", item) for item in numbers) \
                or len(numbers) not in (4, 6) or any(int(item) > 255 for item in numbers[-3:]):
            reader.fail(number, "a @COLORS line is 'STATE R G B' or a gradient "
                        "'R1 G1 B1 R2 G2 B2', each 0 to 255")
        values = [int(item) for item in numbers]
        if len(values) == 4:
            colours[values[0]] = tuple(values[1:])
        else:  # a gradient over the states 1 to states - 1
            first, last = np.array(values[:3]), np.array(values[3:])
            for state in range(1, states):
                share = (state - 1) / max(states - 2, 1)
                colours[state] = tuple(int(round(c)) for c in first + share * (last - first))
    return colours


def read_rule_file(path: Union[str, os.PathLike]) -> RuleFile:
    """Reads a rule file; errors name the file and line."""
    source = os.fspath(path)
    with open(path, "rb") as stream:
        data = stream.read(MAX_FILE_BYTES + 1)
    if len(data) > MAX_FILE_BYTES:
        raise ValueError(f"{source}: more than {MAX_FILE_BYTES >> 20} MiB; not a rule file")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        raise ValueError(f"{source}: not a rule file (it is not text)") from None
    return parse_rule_file(text, source)


def rule_file_text(name: str, rule: Union[RuleTable, Sequence], states: Optional[int] = None,
                   colours: Optional[Dict[int, Colour]] = None, comment: str = "") -> str:
    """A rule file of a rule table: ``@RULE name``, a permute ``@TABLE`` with a
    transition for each entry that changes the cell's state, and ``@COLORS``
    when `colours` are given."""
    if not _NAME.fullmatch(name):
        raise ValueError(f"the rule name {quote(name)} is not a name of letters, digits "
                         "and _ + . -")
    if isinstance(rule, (BlockTable, CountTable)):
        lines = block_file_lines(rule) if isinstance(rule, BlockTable) else count_file_lines(rule)
        out = [f"@RULE {name}", ""] + [line.rstrip() for line in comment.splitlines()] + lines
        if colours:
            out += ["", "@COLORS"]
            out += [f"{state} {r} {g} {b}" for state, (r, g, b) in sorted(colours.items())]
        return "\n".join(out) + "\n"
    table, states = (rule if states is None else (rule, states))
    size = max_index(states)
    values = np.asarray(table, dtype=np.int64).reshape(states, size)
    out = [f"@RULE {name}", ""]
    out += [f"{line}".rstrip() for line in comment.splitlines()]
    out += ["@TABLE", f"n_states:{states}", "neighborhood:Moore", "symmetries:permute", ""]
    counts = count_vectors(states)
    for state in range(states):
        for index in np.flatnonzero(values[state] != state):
            neighbours = [str(s) for s in range(states) for _ in range(counts[index, s])]
            out.append(",".join([str(state), *neighbours, str(values[state, index])]))
    if colours:
        out += ["", "@COLORS"]
        out += [f"{state} {r} {g} {b}" for state, (r, g, b) in sorted(colours.items())]
    return "\n".join(out) + "\n"


def write_rule_file(path: Union[str, os.PathLike], name: str, rule, states=None,
                    colours=None, comment: str = "") -> None:
    """Writes :func:`rule_file_text` to `path`, whole or not at all."""
    text = rule_file_text(name, rule, states, colours, comment)
    with replaced(path) as temporary:
        with open(temporary, "w", encoding="utf-8") as stream:
            stream.write(text)


def travelling_rule(rule) -> Optional[Tuple[str, str]]:
    """``(name, rule file text)`` for a rule that other Life programs can only
    read from a rule file: a rule file's own rule, a cyclic or a random rule.
    None for the rules whose string they read (Life-like, Generations,
    WireWorld).  `rule` is a parsed rule string or a :class:`RuleFile`."""
    if isinstance(rule, RuleFile):
        return rule.name, rule_file_text(rule.name, rule.table, colours=rule.colours)
    if rule.kind not in ("cyclic", "random"):
        return None
    name = rule.name.replace(":", "_")  # cyclic_14_1, random_4_17_0.3
    comment = f"The rule {rule.name}, as a table."
    if rule.kind == "random":
        return name, rule_file_text(name, rule.build(), comment=comment)
    return name, _cyclic_text(name, rule.states, rule.threshold, comment)


def _cyclic_text(name: str, states: int, threshold: int, comment: str) -> str:
    """A cyclic rule as a short rule file: one transition per state, the
    neighbours that do not count each a variable named once (any state)."""
    anyone = "{" + ",".join(map(str, range(states))) + "}"
    free = [f"a{n}" for n in range(NEIGHBOURS - threshold)]
    out = [f"@RULE {name}", "", comment, "@TABLE", f"n_states:{states}", "neighborhood:Moore",
           "symmetries:permute", ""]
    out += [f"var {variable}={anyone}" for variable in free]
    for state in range(states):
        successor = (state + 1) % states
        out.append(",".join([str(state)] + [str(successor)] * threshold + free
                            + [str(successor)]))
    return "\n".join(out) + "\n"
