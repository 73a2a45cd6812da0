"""Rule files written from rule tables: a permute ``@TABLE`` of counts on the
Moore neighbourhood, or the tables of :mod:`.table_files`, with their ``@COLORS``."""

from __future__ import annotations

import os
import re
from typing import Dict, Optional, Sequence, Tuple, Union

import numpy as np

from ..engine import max_index
from ..limits import quote
from ..io.outputs import replaced
from .extended import BlockTable
from .neighbourhoods import CountTable
from .count_tables import NEIGHBOURS, RuleTable, count_vectors
from .table_files import block_file_lines, count_file_lines

Colour = Tuple[int, int, int]

#: A rule's name as the @RULE line gives it, read and written alike.
_NAME = re.compile(r"[A-Za-z0-9_+.-]{1,100}")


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
