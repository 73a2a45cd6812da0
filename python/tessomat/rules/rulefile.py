"""Rule files (``Name.rule``) as the Life programs exchange them.

A rule file holds sections; read here are ``@RULE Name``, ``@TABLE``,
``@TREE`` (Golly's rule trees, :mod:`.rule_trees`) and ``@COLORS``.  A
``@TABLE`` with ``neighborhood:Moore`` and ``symmetries:permute`` describes
exactly an outer-totalistic automaton: each transition
``C,N,NE,E,SE,S,SW,W,NW,C'`` gives the next state ``C'`` of a cell in state
``C`` whatever the order of its neighbours.  Entries are states,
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

:func:`rule_file_text` (:mod:`.rulefile_writing`) writes any rule table back as such a file.
"""

from __future__ import annotations

import os
import re
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Tuple, Union

import numpy as np

from ..limits import MAX_FILE_BYTES, quote
from .extended import BlockTable
from .neighbourhoods import CountTable
from .count_tables import RuleTable
from .rule_trees import tree_table
from .table_files import NAMES
from .table_section import RuleFileError, _Reader, _table
# The writing of rule files is imported from here too, beside their reading.
from .rulefile_writing import _NAME, Colour, _cyclic_text, rule_file_text, write_rule_file

__all__ = ["Colour", "RuleFile", "RuleFileError", "parse_rule_file", "read_rule_file",
           "rule_file_text", "travelling_rule", "write_rule_file"]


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
    #: The neighbourhood a @TABLE names ("Moore" for a tree): two-state
    #: hexagonal tables are tables of the block, drawn as hexagons all the same.
    neighbourhood: str = "Moore"

    @property
    def states(self) -> int:
        return self.table.states

    def build(self) -> Union[RuleTable, BlockTable, CountTable]:
        return self.table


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
    # A file with both sections is read by the first, as Golly does.
    section = next((key for key in sections if key in ("@TABLE", "@TREE")), None)
    if section is None:
        reader.fail(len(lines), f"the rule {name} has no @TABLE nor @TREE section")
    read = _table if section == "@TABLE" else tree_table
    table = read(reader, sections[section], len(lines))
    colours = _colours(reader, sections.get("@COLORS", []), table.states)
    named = [re.fullmatch(r"neighborhood\s*:\s*(\S+)", line) for _, line in sections[section]]
    neighbourhood = next((NAMES[m.group(1).lower()] for m in named if m), "Moore")
    return RuleFile(name, table, colours, neighbourhood=neighbourhood)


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
