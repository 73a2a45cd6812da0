"""Many automata of one grid size and one number of states, computed together.

A :class:`Batch` holds N automata, each with its own rule table and its own
start grid.  The engine computes all of them in one pass per generation, as
tiles of one large texture that each wrap around on their own torus; each tile
gives, generation for generation, exactly what a separate ``compute`` run of
its automaton gives.  :meth:`Batch.run` also measures what every automaton
did (see :mod:`tessomat.exploration.stats`).
"""

from __future__ import annotations

import time
from dataclasses import dataclass, field
from typing import Callable, List, Optional, Sequence, Tuple

import numpy as np

from .. import engine as _engine
from ..io.grids import checked_states
from ..limits import LARGEST_GENERATIONS
from ..io.rle import Pattern
from ..rules.extended import engine_rule, parse_any_rule, rule_name
from ..rules.topology import bounded_grid
from ..rules.strings import rule_from_string
from .batch_runs import _Measures, _SeparateRuns, _TiledRuns
from .stats import (DEFAULT_MAX_PERIOD, classify, compressibility, find_motion, input_entropy,
                    motion_candidates)


#: Time, in seconds, that Batch.run aims to compute between two progress calls.
PROGRESS_SECONDS = 0.5


def rule_table(rule):
    """(table as a uint8 array, states) of a rule string or a (table, states) pair."""
    if isinstance(rule, str):
        table, states = rule_from_string(rule)
    else:
        try:
            table, states = rule
        except (TypeError, ValueError):
            raise TypeError(f"a rule is a rule string or a (table, states) pair, not "
                            f"{type(rule).__name__}") from None
    if isinstance(states, bool) or not isinstance(states, (int, np.integer)):
        raise TypeError(f"the number of states must be a whole number, not "
                        f"{type(states).__name__}")
    states = int(states)
    if not 1 <= states <= _engine.MAX_STATES:
        raise ValueError(f"the number of states must be 1 to {_engine.MAX_STATES}, not {states}")
    table = np.asarray(table)
    entries = states * _engine.max_index(states)
    if table.ndim != 1 or table.size < entries:
        raise ValueError(f"a rule table of {states} states has {entries} entries, "
                         f"not {table.size}")
    return checked_states(table[:entries], states, "the rule table's entries",
                          f"a rule of {states} states has"), states


def _generations(generations) -> int:
    """`generations` checked: a whole number from 0 to LARGEST_GENERATIONS."""
    if isinstance(generations, bool) or not isinstance(generations, (int, np.integer)):
        raise TypeError(f"generations must be a whole number, not {generations!r}")
    if generations < 0:
        raise ValueError(f"cannot go back {-generations} generations")
    if generations > LARGEST_GENERATIONS:
        raise ValueError(f"{generations} generations are more than a batch runs "
                         f"({LARGEST_GENERATIONS})")
    return int(generations)


@dataclass
class BatchReport:
    """What each automaton of a batch did during :meth:`Batch.run`.

    ``generations[c]`` is the generation of checkpoint c (counted from the
    start of the run); ``census[c, n, s]`` the cells of automaton n in state s
    there, and ``changed[c, n]`` the fraction of its cells that differ from
    checkpoint c - 1 (from the start grid for c = 0).  ``classes[n]`` and
    ``periods[n]`` come from :func:`tessomat.exploration.stats.classify`, and
    for a ``moving`` automaton ``displacements[n]`` is (dx, dy) per period,
    dx to the right and dy down (None otherwise).  ``entropy[c, n]`` is the
    input entropy of checkpoint c (:func:`~tessomat.exploration.stats.input_entropy`)
    and ``compress[n]`` the compressibility of the last grid.
    """

    generations: List[int]
    census: np.ndarray
    changed: np.ndarray
    classes: List[str]
    periods: List[Optional[int]]
    displacements: List[Optional[Tuple[int, int]]] = field(default_factory=list)
    entropy: Optional[np.ndarray] = None
    compress: Optional[np.ndarray] = None

    @property
    def activity(self) -> np.ndarray:
        """The fraction of cells changed at the last checkpoint, per automaton."""
        return self.changed[-1]


class Batch:
    """N automata of one size and one number of states, computed together.

    `rules` holds one rule per automaton: rule strings or ``(table, states)``
    pairs such as :class:`~tessomat.rules.RuleTable`, all with the same number
    of states.  Rules of the 3 x 3 block (isotropic non-totalistic, MAP), of
    the von Neumann or of the hexagonal neighbourhood mix with rules of their
    own kind only.  Rule strings that end in one of Golly's bounded grids
    (``B3/S23:P64,48``, :mod:`tessomat.rules.topology`) run on that grid,
    all on the same one.  `cells` holds the start grids: an (N, H, W) array or N 2-D
    arrays, top row first; one 2-D array starts every automaton from it.
    `engine` is ``"tiled"`` (the engine's one pass for all) or ``"separate"``
    (one ``compute`` run per automaton, for comparison).  `device` ("auto",
    "cpu" or "gpu"; None for ``TESSOMAT_DEVICE``) is where they compute, as
    :func:`tessomat.engine.device` chooses; :attr:`device` says which.
    """

    def __init__(self, rules: Sequence, cells, engine: str = "tiled",
                 device: Optional[str] = None):
        rules = list(rules)
        if not rules:
            raise ValueError("a batch needs at least one rule")
        #: What each automaton is called on pictures: its rule string, or its position.
        self.labels = [rule_name(rule) if isinstance(rule, str) else f"automaton {n}"
                       for n, rule in enumerate(rules)]
        kinds = [engine_rule(rule) for rule in rules]
        grids = {bounded_grid(parse_any_rule(rule)) if isinstance(rule, str) else None
                 for rule in rules}
        if len(grids) > 1:
            raise ValueError("the rules of a batch must end in one grid suffix, or all in none")
        #: The grid of the rules' suffix when it is not a plain torus, else None.
        self.topology = grids.pop()
        if self.topology is not None and not any(k and k[0] == "block" for k in kinds):
            # Moore counts too run on the program that folds the edges.
            kinds = [kind or ("Moore", *rule_table(rule)) for rule, kind in zip(rules, kinds)]
        #: Where the automata compute, and why (tessomat.engine.Device).
        self.device = _engine.device(device)
        if self.topology is not None and self.device.name == "cpu":
            self.device = _engine.Device("gpu", "the native engine steps tori only, so the "
                                         "rules' bounded grid runs on the OpenGL programs")
        native = self.device.name == "cpu"
        if any(kind is not None for kind in kinds):
            self._rules = rules
            self._start_neighbourhood(kinds, cells, engine)
            return
        pairs = [rule_table(rule) for rule in rules]
        states = {s for _, s in pairs}
        if len(states) != 1:
            raise ValueError(f"the rules of a batch must have one number of states, not "
                             f"{sorted(states)}")
        self.states = states.pop()
        grids = _stack(cells, len(pairs))
        if engine == "tiled" and not native:  # before the grids are copied for the engine
            _engine.check_batch_size(self.states, grids.shape[2], grids.shape[1])
        grids = checked_states(grids, self.states, "the start grids", "the rules have")
        self.count, self.height, self.width = grids.shape
        tables = np.stack([table for table, _ in pairs])
        engine_grids = np.ascontiguousarray(grids[:, ::-1])  # the engine's row 0 is the bottom
        if engine not in ("tiled", "separate"):
            raise ValueError(f"engine must be 'tiled' or 'separate', not {engine!r}")
        self.engine = engine
        if native:
            from .neighbourhood_runs import NeighbourhoodRuns
            self._runs = NeighbourhoodRuns("Moore", tables, self.states, engine_grids, _Measures,
                                           separate=engine == "separate", native=True)
            return
        runs = _SeparateRuns if engine == "separate" else _TiledRuns
        self._runs = runs(tables, self.states, engine_grids)

    def _start_neighbourhood(self, kinds, cells, engine: str) -> None:
        """The runs of rules of the block or of the von Neumann or hexagonal
        neighbourhood (tessomat.exploration.neighbourhood_runs)."""
        from .neighbourhood_runs import NeighbourhoodRuns, as_block

        if any(kind is not None and kind[0] == "block" for kind in kinds):
            kinds = [as_block(rule) if kind is None else kind
                     for rule, kind in zip(self._rules, kinds)]
        described = {None if kind is None else (kind[0], kind[2]) for kind in kinds}
        if len(described) != 1 or None in described:
            shown = sorted("Moore counts" if d is None else f"{d[0]} with {d[1]} states"
                           for d in described)
            raise ValueError("the rules of a batch must be of one kind and number of states, "
                             f"not {', '.join(shown)}")
        kind, self.states = described.pop()
        grids = checked_states(_stack(cells, len(kinds)), self.states, "the start grids",
                               "the rules have")
        self.count, self.height, self.width = grids.shape
        if engine not in ("tiled", "separate"):
            raise ValueError(f"engine must be 'tiled' or 'separate', not {engine!r}")
        self.engine = engine
        tables = np.stack([table for _, table, _ in kinds])
        if self.topology is not None and grids.shape[1:] != self.topology[::-1]:
            raise ValueError(f"the rules' grid {self.topology.suffix[1:]} is "
                             f"{self.topology[0]} x {self.topology[1]} cells, not "
                             f"{grids.shape[2]} x {grids.shape[1]}")
        self._runs = NeighbourhoodRuns(kind, tables, self.states,
                                       np.ascontiguousarray(grids[:, ::-1]), _Measures,
                                       separate=engine == "separate", topology=self.topology,
                                       native=self.device.name == "cpu")

    def __len__(self) -> int:
        return self.count

    @property
    def generation(self) -> int:
        """Generations computed since the start grids."""
        return self._runs.generation

    def _grids(self) -> np.ndarray:
        """The current grids in the engine's row order (row 0 at the bottom)."""
        return self._runs.read()

    @property
    def cells(self) -> np.ndarray:
        """The current grids, shape (N, H, W), top row first."""
        return np.ascontiguousarray(self._grids()[:, ::-1])

    def census(self) -> np.ndarray:
        """The cells in each state of each automaton: shape (N, states)."""
        return self._runs.statistics(profiled=False).census

    def write(self, index: int, cells) -> None:
        """Replaces the grid of automaton `index` with `cells` (H x W, top row
        first); it goes on from there with its own rule, the others as they were."""
        if isinstance(index, bool) or not isinstance(index, (int, np.integer)):
            raise TypeError(f"the automaton's index must be a whole number, not {index!r}")
        if not -self.count <= index < self.count:
            raise IndexError(f"automaton {index} is not one of the {self.count} of the batch")
        grid = np.asarray(cells.cells if isinstance(cells, Pattern) else cells)
        if grid.shape != (self.height, self.width):
            raise ValueError(f"the grid must have shape ({self.height}, {self.width}), not "
                             f"{grid.shape}")
        grid = checked_states(grid, self.states, "the grid", "the rules have")
        self._runs.write(int(index) % self.count, np.ascontiguousarray(grid[::-1], np.uint8))

    def advance(self, generations: int) -> None:
        """Computes `generations` more generations of every automaton."""
        generations = _generations(generations)
        if generations:
            self._runs.step(int(generations))

    def run(self, generations: int, every: Optional[int] = None,
            max_period: int = DEFAULT_MAX_PERIOD,
            progress: Optional[Callable[[int, int], None]] = None,
            interest: bool = True) -> BatchReport:
        """Computes `generations` generations and measures each automaton.

        Checkpoints fall every `every` generations and at the last one (only
        the last without `every`).  The grids of the last `max_period` + 1
        generations are hashed to classify each automaton.  The tiled engine
        measures the grids where it computes them and reads back only the
        measures; the grids themselves are read for `interest` (the input
        entropy at every checkpoint and the compressibility at the end; both
        None without it) and for confirming a shift of a moving automaton.
        `progress(done, generations)` is called at every stop, and between
        stops after each piece of about :data:`PROGRESS_SECONDS` of work.
        """
        generations = _generations(generations)
        if every is not None and every < 1:
            raise ValueError(f"checkpoints must be at least one generation apart, not {every}")
        if max_period < 1:
            raise ValueError(f"the longest period must be at least 1, not {max_period}")
        if generations:
            checkpoints = sorted(set(range(every, generations, every) if every else ())
                                 | {generations})
        else:
            checkpoints = [0]
        window = set(range(max(0, generations - max_period), generations + 1))
        stops = sorted(set(checkpoints) | window | {0})
        hashes: List[List[bytes]] = []
        rows, columns = [], []
        census, changed, entropy = [], [], []
        marked = False
        piece = 0  # generations between progress calls, once measured
        for n, stop in enumerate(stops):
            measured = self._runs.statistics(stop in window, stop in checkpoints)
            grids = self._grids() if interest and stop in checkpoints else None
            if stop in checkpoints:
                changed.append(measured.changed / (self.width * self.height) if marked
                               else np.zeros(self.count))
            if stop in checkpoints or stop == 0:
                self._runs.mark()
                marked = True
            if progress is not None:
                progress(stop, generations)
            # The engine computes on towards the next stop while the measures
            # of this one are taken here.
            if n + 1 < len(stops) and progress is None:
                self.advance(stops[n + 1] - stop)
            elif n + 1 < len(stops):
                piece = self._advance_in_pieces(stop, stops[n + 1], generations, progress, piece)
            if stop in window:
                hashes.append(measured.digests)
                rows.append(measured.rows)
                columns.append(measured.columns)
            if stop in checkpoints:
                census.append(measured.census)
                if grids is not None:
                    entropy.append(input_entropy(grids, self.states))
        population = self.width * self.height - census[-1][:, 0]
        classes, periods, displacements = [], [], []
        last = None  # the grids at the end, read when first needed
        for n, history in enumerate(zip(*hashes)):
            kind, period = classify(history, int(population[n]), max_period)
            shift = None
            profiles_n = [r[n] for r in rows], [c[n] for c in columns]
            if kind == "active" and next(motion_candidates(*profiles_n, max_period), None):
                last = self._grids() if last is None else last
                motion = find_motion(last[n], history, *profiles_n, max_period,
                                     digest=self._runs.digest)
                if motion is not None:
                    # The engine's rows run bottom to top: down is -dy there.
                    kind, period, shift = "moving", motion[0], (motion[1], -motion[2])
            classes.append(kind)
            periods.append(period)
            displacements.append(shift)
        if interest:
            last = self._grids() if last is None else last
        return BatchReport(checkpoints, np.stack(census), np.stack(changed), classes, periods,
                           displacements, np.stack(entropy) if interest else None,
                           compressibility(last) if interest else None)

    def _advance_in_pieces(self, start: int, stop: int, generations: int, progress,
                           piece: int) -> int:
        """Computes from generation `start` to `stop` in pieces of about
        PROGRESS_SECONDS, calling `progress` between them; returns the size
        of piece to go on with.  A piece at most doubles the one before: the
        engine finishes the last generations of a call after it returns, so
        a short piece is timed short."""
        done = start
        while done < stop:
            now = min(stop - done, max(piece, 1))
            began = time.monotonic()
            self.advance(now)
            took = time.monotonic() - began
            fitting = int(now * PROGRESS_SECONDS / took) if took > 0 else 2 * now
            piece = max(1, min(2 * now, fitting))
            done += now
            if done < stop:
                progress(done, generations)
        return piece

    def _repr_png_(self) -> bytes:
        from .sheet import contact_sheet_png
        return contact_sheet_png(self.cells, self.labels)


def _stack(cells, count: int) -> np.ndarray:
    if isinstance(cells, Pattern):
        cells = cells.cells
    if isinstance(cells, np.ndarray) and cells.ndim == 2:
        cells = np.broadcast_to(cells, (count,) + cells.shape)
    elif not isinstance(cells, np.ndarray):
        cells = [c.cells if isinstance(c, Pattern) else np.asarray(c) for c in cells]
        shapes = {c.shape for c in cells}
        if len(shapes) > 1:
            raise ValueError(f"the start grids of a batch must have one size, not "
                             f"{sorted(shapes)}")
        cells = np.stack(cells) if cells else np.zeros((0, 1, 1))
    grids = np.asarray(cells)
    if grids.ndim != 3 or 0 in grids.shape[1:]:
        raise ValueError(f"the start grids must be N non-empty 2-D arrays, not shape "
                         f"{grids.shape}")
    if grids.shape[0] != count:
        raise ValueError(f"{count} rules need {count} start grids, not {grids.shape[0]}")
    return grids
