"""Which rules the native soup engine runs, and in what form: a rule of live
cells (with dying ones, for Generations rules) as the 512 entries of the
3 x 3 block of live cells that say whether its centre is live next.  Rules
of counts on the Moore or von Neumann neighbourhood qualify when births and
survivals depend only on the number of live neighbours; isotropic
non-totalistic and MAP rules always do.  Other rules of many states run on
the other devices."""

from __future__ import annotations

from typing import Optional, Tuple

import numpy as np

from ..rules.count_tables import count_vectors
from ..rules.extended import engine_rule
from ..rules.hensel import CENTRE
from ..rules.neighbourhoods import MASKS
from ..engine import DEVICES, asked_device  # noqa: F401  (DEVICES: the commands' choices)
from .apgcode import generations_form


_INDICES = np.arange(512)
_CENTRES = (_INDICES & CENTRE) != 0


def _by_live_count(rows: np.ndarray, states: int, neighbours: int) -> Optional[np.ndarray]:
    """[row 0, row 1] by number of live neighbours (state 1), or None when
    they depend on anything else."""
    live = count_vectors(states, neighbours)[:, 1]
    out = np.zeros((2, neighbours + 1), dtype=np.int64)
    for row in (0, 1):
        for k in range(neighbours + 1):
            values = np.unique(rows[row][live == k])
            if len(values) > 1:
                return None
            out[row, k] = values[0] if len(values) else 0
    return out


#: `device`, or TESSOMAT_DEVICE when it is None, checked (tessomat.engine).
checked_device = asked_device


def search_engine(engine: str, device: str, spec) -> str:
    """What runs the soups of a rule: "numpy" (the slow reference, when asked
    for), "cpu" (the native engine, for the rules it runs unless the GPU is
    asked for) or "gpu"."""
    if engine == "numpy":
        return "numpy"
    return "cpu" if device != "gpu" and native_rule(spec) is not None else "gpu"


def native_rule(spec) -> Optional[Tuple[np.ndarray, int]]:
    """(block table, states) of a rule (a string, a parsed rule or a table, as
    :func:`.steppers.search_rule` gives them), or None when the native engine
    does not run it."""
    kind = engine_rule(spec)
    if kind is None:
        from ..exploration.batch import rule_table
        table, states = rule_table(spec)
        neighbourhood = "Moore"
    else:
        neighbourhood, table, states = kind
        if neighbourhood == "block":
            return (np.ascontiguousarray(table, dtype=np.uint8), int(states)) \
                if table[0] == 0 else None
        if neighbourhood != "vonNeumann":
            return None
    states = int(states)
    if states > 2 and not generations_form(table, states):
        return None
    neighbours = bin(MASKS[neighbourhood]).count("1")
    rows = np.asarray(table, dtype=np.int64).reshape(states, -1)
    by_count = _by_live_count(rows, states, neighbours)
    if by_count is None or by_count[0, 0] != 0:
        return None
    counts = np.array([bin(i & MASKS[neighbourhood]).count("1") for i in range(512)])
    born = by_count[0][counts] == 1
    stays = by_count[1][counts] == 1
    return np.where(_CENTRES, stays, born).astype(np.uint8), states
