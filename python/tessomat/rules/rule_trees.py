"""The ``@TREE`` section of a rule file: Golly's rule trees.

A rule tree is a rule's whole transition function as a decision tree over
the states of the cell and its neighbours, read in a fixed order: north,
west, east, south, centre for ``num_neighbors=4``; north-west, north-east,
south-west, south-east, north, west, east, south, centre for 8.  The
section holds ``num_states=``, ``num_neighbors=`` and ``num_nodes=`` lines,
then one line per node: its depth (1 for the nodes that take the centre and
give next states, ``num_neighbors + 1`` for the root, the last line), then
``num_states`` entries, next states at depth 1 and the numbers of earlier
nodes (counted from 0) above.

A two-state tree is read into a table of the 3 x 3 block (a MAP rule's).
A tree of more states is a rule of the engine only when the next state
depends on how many neighbours are in each state and not on where they are
(it is outer-totalistic); that is checked on the tree itself, and a tree
that fails it is refused in one line saying so.
"""

from __future__ import annotations

import re
from typing import Dict, List, Tuple, Union

import numpy as np

from ..engine import MAX_STATES
from . import hensel
from .count_tables import RuleTable, count_vectors
from .extended import BlockTable
from .neighbourhoods import CountTable

#: The block-index bit of each neighbour in the order a tree reads them.
ORDERS = {
    4: (hensel.N, hensel.W, hensel.E, hensel.S),
    8: (hensel.NW, hensel.NE, hensel.SW, hensel.SE, hensel.N, hensel.W, hensel.E, hensel.S),
}
_NOT_OUTER_TOTALISTIC = ("so the rule is not outer-totalistic; the engine runs rule trees of "
                         "more than 2 states only when they are")


def tree_table(reader, lines: List[Tuple[int, str]],
               last: int) -> Union[BlockTable, RuleTable, CountTable]:
    """The table of a ``@TREE`` section's `lines` ((line number, text));
    faults are raised through `reader` (the rule file's) with their line."""
    settings: Dict[str, Tuple[int, int]] = {}
    nodes: List[Tuple[int, int, List[int]]] = []  # (line, depth, entries)
    for number, line in lines:
        setting = re.fullmatch(r"(num_states|num_neighbors|num_nodes)\s*=\s*([0-9]{1,9})", line)
        if setting:
            if nodes:
                reader.fail(number, f"{setting.group(1)} comes after the first node; the "
                            "three settings come first")
            settings[setting.group(1)] = (number, int(setting.group(2)))
            continue
        missing = [key for key in ("num_states", "num_neighbors", "num_nodes")
                   if key not in settings]
        if missing:
            reader.fail(number, f"{missing[0]}=N must come before the tree's nodes")
        if not re.fullmatch(r"[0-9]{1,9}(?: +[0-9]{1,9})*", line):
            reader.fail(number, "a node line is its depth and then numbers, one space apart")
        values = [int(item) for item in line.split()]
        nodes.append((number, values[0], values[1:]))
    for key in ("num_states", "num_neighbors", "num_nodes"):
        if key not in settings:
            reader.fail(last, f"the @TREE lacks its '{key}=' line")
    states_line, states = settings["num_states"]
    if not 2 <= states <= 256:
        reader.fail(states_line, f"num_states must be 2 to 256, not {states}")
    if states > MAX_STATES:
        reader.fail(states_line, f"the tree has {states} states, more than the engine's "
                    f"{MAX_STATES}")
    neighbours_line, neighbours = settings["num_neighbors"]
    if neighbours not in ORDERS:
        reader.fail(neighbours_line, f"num_neighbors must be 4 or 8, not {neighbours}")
    count_line, count = settings["num_nodes"]
    if count != len(nodes):
        reader.fail(count_line, f"num_nodes={count}, but the tree has {len(nodes)} nodes")
    children = _children(reader, nodes, states, neighbours)
    if states == 2:
        return BlockTable(_walk(children, _block_values(neighbours)).astype(np.uint8), 2)
    if not _symmetric(children, len(children) - 1, neighbours + 1, states, {}):
        reader.fail(nodes[-1][0], "the tree's next state depends on where each neighbour is, "
                    "not only on how many are in each state, " + _NOT_OUTER_TOTALISTIC)
    counts = count_vectors(states, neighbours)
    # Each column's neighbours in one order: the states in turn, as counted.
    arranged = np.repeat(np.tile(np.arange(states), len(counts)), counts.ravel())
    arranged = arranged.reshape(len(counts), neighbours)
    table = np.concatenate([_walk(children, np.column_stack(
        [arranged, np.full(len(counts), centre)])) for centre in range(states)])
    if neighbours == 4:
        return CountTable(table.tolist(), states, "vonNeumann")
    return RuleTable(table.tolist(), states)


def _children(reader, nodes, states: int, neighbours: int) -> np.ndarray:
    """The nodes as rows of entries, each node numbered anew so that two
    nodes are one number exactly when they are the same function (nodes
    equal entry for entry, from the bottom up); next states at depth 1."""
    rows: List[Tuple[int, ...]] = []
    known: Dict[Tuple[int, Tuple[int, ...]], int] = {}
    renumber: List[int] = []
    depths: List[int] = []
    for position, (number, depth, entries) in enumerate(nodes):
        if len(entries) != states:
            reader.fail(number, f"a node has its depth and {states} entries, not {len(entries)}")
        if not 1 <= depth <= neighbours + 1:
            reader.fail(number, f"a node's depth is 1 to {neighbours + 1}, not {depth}")
        if depth == 1:
            if max(entries) >= states:
                reader.fail(number, f"a next state {max(entries)} is not a state 0 to "
                            f"{states - 1}")
            row = tuple(entries)
        else:
            wrong = [e for e in entries if e >= position or depths[e] != depth - 1]
            if wrong:
                reader.fail(number, f"node {wrong[0]} is not an earlier node of depth "
                            f"{depth - 1}")
            row = tuple(renumber[e] for e in entries)
        depths.append(depth)
        renumber.append(known.setdefault((depth, row), len(rows)))
        if renumber[-1] == len(rows):
            rows.append(row)
    if depths[-1] != neighbours + 1 or depths.count(neighbours + 1) != 1:
        reader.fail(nodes[-1][0], f"the root, the one node of depth {neighbours + 1}, is the "
                    "last node")
    order = np.array(renumber)
    # The root last, wherever its renumbered row landed.
    table = np.array(rows, dtype=np.int64)
    return np.concatenate([table, table[order[-1]][None]])


def _block_values(neighbours: int) -> np.ndarray:
    """For each of the 512 block indices, the states (0 or 1) of the cells
    in the order the tree reads them, the centre last."""
    index = np.arange(512)
    bits = list(ORDERS[neighbours]) + [hensel.CENTRE]
    return np.column_stack([(index & bit) != 0 for bit in bits]).astype(np.int64)


def _walk(children: np.ndarray, values: np.ndarray) -> np.ndarray:
    """The next state for each row of `values` (the states in tree order)."""
    node = np.full(len(values), len(children) - 1)
    for column in range(values.shape[1]):
        node = children[node, values[:, column]]
    return node


def _symmetric(children: np.ndarray, node: int, depth: int, states: int,
               memo: Dict[int, bool]) -> bool:
    """Whether the function of `node` (of `depth`) is the same in every order
    of the neighbours it has still to read: each child is, and swapping the
    first two leaves it alone; these swaps make every order."""
    if depth <= 2:
        return True
    if node not in memo:
        row = children[node]
        memo[node] = all(_symmetric(children, int(child), depth - 1, states, memo)
                         for child in set(row.tolist())) and all(
            children[row[v], w] == children[row[w], v]
            for v in range(states) for w in range(v + 1, states))
        return memo[node]
    return memo[node]
