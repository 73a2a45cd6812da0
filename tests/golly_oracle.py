"""Golly's bgolly (a separate program, Debian's `golly` package) as an oracle:
a grid written as an RLE pattern on a torus (``RULE:Tw,h``), run for some
generations, and read back.

bgolly writes the live cells' bounding box without its position, so results
are compared as bounding boxes: the pattern goes in with its upper-left cell
at the torus's upper-left corner, so that the torus's cells and ours are in
the same order and a box in one is the same box in the other.
"""

import os
import re
import shutil
import subprocess
import tempfile

import numpy as np

from tessomat.rules.extended import BlockRule, NeighbourhoodRule
from tessomat.rules.neighbourhoods import SUFFIXES

BGOLLY = shutil.which("bgolly")


def golly_rule(spec):
    """(rule text, algorithm) of a parsed rule as bgolly 3.3 takes it: its
    Generations rules are written survival/birth/states."""
    if isinstance(spec, BlockRule) and spec.kind == "map":
        return spec.name, "QuickLife"
    if spec.states == 2:
        return spec.name, "QuickLife"
    if isinstance(spec, NeighbourhoodRule):
        text = "".join(map(str, sorted(spec.survival))) + "/" + \
            "".join(map(str, sorted(spec.birth))) + f"/{spec.states}"
        return text + SUFFIXES[spec.neighbourhood], "Generations"
    birth, survival, _ = spec.name.split("/")
    return f"{survival[1:]}/{birth[1:]}/{spec.states}", "Generations"


def _cell(state, states):
    if states == 2:
        return "o" if state else "b"
    return "." if state == 0 else chr(ord("A") + state - 1)


def rle_body(grid, states):
    rows = []
    for row in grid:
        runs = []
        for value in row:
            if runs and runs[-1][0] == value:
                runs[-1][1] += 1
            else:
                runs.append([value, 1])
        rows.append("".join((str(n) if n > 1 else "") + _cell(v, states) for v, n in runs))
    return "$".join(rows) + "!"


def parse_rle(text, states):
    """The grid of bgolly's RLE output: its bounding box only."""
    lines = [line for line in text.splitlines() if line and not line.startswith("#")]
    header = re.match(r"x = (\d+), y = (\d+)", lines[0])
    width, height = int(header.group(1)), int(header.group(2))
    grid = np.zeros((height, width), dtype=np.uint8)
    x = y = 0
    for count, tag in re.findall(r"(\d*)([a-zA-Z.$!])", "".join(lines[1:])):
        n = int(count) if count else 1
        if tag == "!":
            break
        if tag == "$":
            y += n
            x = 0
            continue
        value = 0 if tag in "b." else (1 if tag == "o" else ord(tag) - ord("A") + 1)
        grid[y, x:x + n] = value
        x += n
    return grid


def box(grid):
    """The bounding box of the non-zero cells (an empty array for none)."""
    rows = np.flatnonzero(grid.any(axis=1))
    columns = np.flatnonzero(grid.any(axis=0))
    if rows.size == 0:
        return np.zeros((0, 0), dtype=np.uint8)
    return grid[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1]


def run_bgolly(spec, grid, generations, rule_file=None, suffix=None):
    """The bounding box of `grid` after `generations` generations in bgolly;
    with `rule_file` (name, text), of that rule file's rule (`spec` then gives
    only the number of states); on the grid of `suffix` (such as ":P30,20",
    of the grid's size) instead of a torus."""
    rule, algorithm = golly_rule(spec) if rule_file is None else (rule_file[0], "RuleLoader")
    height, width = grid.shape
    with tempfile.TemporaryDirectory() as folder:
        if rule_file is not None:
            with open(os.path.join(folder, f"{rule_file[0]}.rule"), "w") as out:
                out.write(rule_file[1])
        source = os.path.join(folder, "in.rle")
        result = os.path.join(folder, "out.rle")
        with open(source, "w") as out:
            out.write(f"#CXRLE Pos={-(width // 2)},{-(height // 2)}\n")
            grid_suffix = suffix or f":T{width},{height}"
            out.write(f"x = {width}, y = {height}, rule = {rule}{grid_suffix}\n")
            out.write(rle_body(grid, spec.states) + "\n")
        done = subprocess.run([BGOLLY, "-a", algorithm, "-s", folder + os.sep, "-m",
                               str(generations), "-o", result, source],
                              capture_output=True, text=True, timeout=120)
        if done.returncode != 0 or not os.path.exists(result):
            raise AssertionError(f"bgolly failed on {rule}: {done.stdout} {done.stderr}")
        with open(result) as text:
            return parse_rle(text.read(), spec.states)


def rule_tree_text(name, next_state, states, neighbours=8):
    """A rule file with a ``@TREE`` section, as Golly's tree generators write
    one: `next_state` is an array of `states` ** (neighbours + 1) next
    states indexed by the states in the tree's order (for 8 neighbours nw,
    ne, sw, se, n, w, e, s, centre; for 4 n, w, e, s, centre), and equal
    nodes are merged from the bottom up."""
    lines, known = [], {}
    level = np.asarray(next_state).reshape(-1, states)  # the depth-1 nodes' entries
    for depth in range(1, neighbours + 2):
        ids = []
        for row in map(tuple, level.tolist()):
            if (depth, row) not in known:
                known[depth, row] = len(lines)
                lines.append(f"{depth} " + " ".join(map(str, row)))
            ids.append(known[depth, row])
        if depth <= neighbours:
            level = np.array(ids).reshape(-1, states)
    return (f"@RULE {name}\n@TREE\nnum_states={states}\nnum_neighbors={neighbours}\n"
            f"num_nodes={len(lines)}\n" + "\n".join(lines) + "\n")
