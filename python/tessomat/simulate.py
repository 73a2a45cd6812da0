"""Running automata from arrays: bounded runs computed without a window, in
pieces with frames and progress, and the window."""

from __future__ import annotations

from typing import Callable, List, Optional, Sequence, Union

import numpy as np

from . import engine
from .engine import EngineError
from .io.grids import array_to_vector, census, checked_states, grid_to_array
from .io.pictures import with_colours
from .io.rle import Pattern
from .rules.extended import engine_rule, is_hexagonal, parse_any_rule
from .rules.count_tables import RuleTable
from .rules.topology import Topology, bounded_grid
from .exploration.batch import rule_table
from .exploration.stats import Sample, StatsRecorder


class Simulation:
    """An automaton on a torus, started from a 2-D array of states (top row first);
    on another of Golly's grids when the rule string ends in its suffix
    (``B3/S23:P64,48``, ``B2/S/C3:K40*,30``: :mod:`tessomat.rules.topology`),
    the cells then of the grid's size.

    `rule` is a rule string, a parsed rule (``parse_rule``,
    ``parse_any_rule``), a rule file (``read_rule_file``) or a ``(table,
    states)`` pair such as a :class:`~tessomat.rules.RuleTable`; :attr:`rule`
    is its name, None for a bare table.  Isotropic non-totalistic, MAP, von
    Neumann and hexagonal rules run on their own programs, in the window too.
    :meth:`advance` computes generations without a window and
    keeps the result, :meth:`show` shows them in one; :attr:`cells` is the
    current grid.  `palette` (14 colours) colours the window and the notebook
    picture; by default the window's own colours, with a rule file's
    ``@COLORS``.  `device` ("auto", "cpu" or "gpu"; None for
    ``TESSOMAT_DEVICE``) is where :meth:`advance` computes: see
    :func:`tessomat.engine.device`.  The window always draws with OpenGL.
    """

    def __init__(self, rule: Union[str, RuleTable, tuple], cells,
                 palette: Optional[Sequence] = None, device: Optional[str] = None):
        self._asked_device = device if device is None else engine.asked_device(device)
        self._device: Optional[engine.Device] = None
        #: The native engine's batch of this grid and the grid it holds, kept
        #: from one advance to the next.
        self._native = None
        self._native_grid = None
        if isinstance(rule, str):
            rule = parse_any_rule(rule)
        #: (kind, table, states) of a rule of the block or of the von Neumann
        #: or hexagonal neighbourhood (tessomat.engine.NeighbourhoodBatch), else None.
        self._program = engine_rule(rule)
        if hasattr(rule, "build"):  # a parsed rule string or a rule file
            self.rule: Optional[str] = rule.name
            colours = getattr(rule, "colours", None)
            if palette is None and colours:
                palette = with_colours(colours)
        else:
            self.rule = None
        if self._program is not None:
            table, states = self._program[1], self._program[2]
        else:
            table, states = rule_table(rule.build() if hasattr(rule, "build") else rule)
        #: The grid the rule's suffix asks for when it is not a plain torus
        #: (tessomat.rules.topology): its edges are joined as it says.
        self.topology: Optional[Topology] = bounded_grid(rule)
        if self.topology is not None and self._program is None:
            # Moore counts on a bounded grid: the program that folds the edges.
            self._program = ("Moore", np.asarray(table, np.uint8), int(states))
        #: The colours of the window and of the notebook picture; None: the window's.
        self.palette = palette
        if isinstance(cells, Pattern):
            cells = cells.cells
        cells = np.asarray(cells)
        if cells.ndim != 2 or 0 in cells.shape:
            raise ValueError(f"the initial cells must be a non-empty 2-D array, "
                             f"not shape {cells.shape}")
        if self.topology is not None and cells.shape != self.topology[::-1]:
            raise ValueError(f"the rule's grid {self.topology.suffix[1:]} is "
                             f"{self.topology[0]} x {self.topology[1]} cells, but the initial "
                             f"cells are {cells.shape[1]} x {cells.shape[0]}")
        self.states = int(states)
        #: Whether the rule counts the hexagonal neighbourhood: its pictures
        #: and its window draw the cells as hexagons.
        self.hexagonal = is_hexagonal(rule)
        cells = checked_states(cells, self.states, "the initial cells")
        self.height, self.width = cells.shape
        self.generation = 0
        #: Samples of every run given `stats_every`, in order (see :meth:`run`).
        self.stats: List[Sample] = []
        self._recorder = StatsRecorder(self.states, self.stats)
        self._rule = engine.array_to_vec(table.astype(np.uint32))
        self._table = np.ascontiguousarray(table, dtype=np.uint8)
        self._grid = array_to_vector(cells)

    @property
    def device(self) -> "engine.Device":
        """Where :meth:`advance` computes, and why (:func:`tessomat.engine.device`)."""
        if self._device is None:
            self._device = engine.device(self._asked_device)
            if self.topology is not None and self._device.name == "cpu":
                self._device = engine.Device("gpu", "the native engine steps tori only, so "
                                             "the rule's bounded grid runs on the OpenGL "
                                             "programs")
        return self._device

    def _record(self):
        """A new engine record that starts from the current generation.

        Every run gets a record of its own, so that an ``output`` left over from
        an earlier run is never taken for the result of a run that was stopped
        before its read-back.
        """
        automaton = engine.Automata(self._rule, self.states, self.width, self.height)
        automaton.input = self._grid
        return automaton

    @property
    def cells(self) -> np.ndarray:
        """The current generation, height x width, top row first.  Assigning
        an array of the same shape replaces the grid (the generation stays)."""
        return grid_to_array(self._grid, self.width, self.height)

    @cells.setter
    def cells(self, cells) -> None:
        cells = np.asarray(cells)
        if cells.shape != (self.height, self.width):
            raise ValueError(f"the grid is {self.width} x {self.height} cells, not an array "
                             f"of shape {cells.shape}")
        self._grid = array_to_vector(checked_states(cells, self.states, "the cells"))

    def census(self) -> List[int]:
        """The number of cells in each state of the current generation."""
        return census(self._grid, self.states)

    def advance(self, generations: int) -> None:
        """Computes `generations` more generations, without a window.

        Raises :class:`EngineError` when the engine refuses the automaton or
        has no OpenGL context to compute with, and KeyboardInterrupt (with
        the current generation unchanged) on Ctrl-C.
        """
        if _checked_generations(generations) == 0:
            return
        if self.device.name == "cpu":
            self._advance_native(int(generations))
            return
        if self._program is not None:
            kind, table, states = self._program
            batch = engine.neighbourhood_batch(kind, table[None], states,
                                               np.ascontiguousarray(self.cells[None], np.uint8),
                                               self.topology)
            engine.compute(batch, int(generations))
            self._grid = array_to_vector(batch.read()[0])
            self.generation += int(generations)
            return
        automaton = self._record()
        engine.compute(automaton, int(generations))
        self._grid = automaton.output
        self.generation += int(generations)

    def _advance_native(self, generations: int) -> None:
        """advance() on the native engine, whose batch is kept while the grid
        is the one it left."""
        if self._native is None or self._native_grid is not self._grid:
            kind, table = ("Moore", self._table) if self._program is None else \
                (self._program[0], self._program[1])
            self._native = engine.native_batch(
                kind, np.ascontiguousarray(table, np.uint8)[None], self.states,
                np.ascontiguousarray(self.cells[None], np.uint8))
        try:
            engine.compute(self._native, generations)
        except BaseException:
            self._native = None  # stopped part of the way: the grid stays as it was
            raise
        self._grid = self._native_grid = array_to_vector(self._native.read()[0])
        self.generation += generations

    def run(self, generations: int, chunk: Optional[int] = None,
            progress: Optional[Callable[[int, int], None]] = None,
            every: Optional[int] = None,
            on_frame: Optional[Callable[[int, np.ndarray], None]] = None,
            stats_every: Optional[int] = None) -> np.ndarray:
        """Computes `generations` generations and returns the last grid.

        The work is split into pieces of at most `chunk` generations (one
        piece when `chunk` is None); the result is the same as one piece.
        `progress(done, generations)` is called after each piece.  With
        `every` and `on_frame`, ``on_frame(generation, cells)`` is called with
        the starting grid, after every `every` generations and with the last
        grid, each generation once.  With `stats_every`,
        :class:`~tessomat.exploration.stats.Sample` rows (census and cells
        changed since the sample before) of the start and of every
        `stats_every`-th generation of the run are added to :attr:`stats`,
        after those of earlier runs; a run that goes on from the last sample
        does not sample its start again.
        """
        _checked_generations(generations)
        chunk = chunk or max(generations, 1)
        if chunk < 1:
            raise ValueError(f"a chunk must have at least one generation, not {chunk}")
        if every is not None and every < 1:
            raise ValueError(f"frames must be at least one generation apart, not {every}")
        if stats_every is not None and stats_every < 1:
            raise ValueError(f"samples must be at least one generation apart, not {stats_every}")
        recorder = self._recorder if stats_every else None
        start = self.generation
        first = self.cells if recorder is not None or on_frame is not None else None
        if recorder is not None:
            recorder.sample(start, first)
        if on_frame is not None:
            on_frame(start, first)
        done = 0
        for stop in _stops(generations, chunk, every if on_frame is not None else None,
                           stats_every):
            self.advance(stop - done)
            done = stop
            framed = on_frame is not None and (stop == generations or
                                               (every and stop % every == 0))
            sampled = recorder is not None and stop % stats_every == 0
            cells = self.cells if framed or sampled else None
            if framed:
                on_frame(start + stop, cells)
            if sampled:
                recorder.sample(start + stop, cells)
            if progress is not None and (stop == generations or stop % chunk == 0):
                progress(done, generations)
        return self.cells

    def stats_frame(self):
        """:attr:`stats` as a pandas DataFrame: generation, changed, state_0,
        state_1, ... (needs pandas)."""
        from .exploration.frames import to_dataframe
        return to_dataframe(self.stats)

    def plot(self, palette=None, title: Optional[str] = None, log: bool = False):
        """A matplotlib Figure of :attr:`stats`: the cells in each state and
        the cells changed since the sample before, over the generations, on a
        log scale when `log` (needs matplotlib).  Run with `stats_every` first."""
        from .notebook.plots import plot_samples
        return plot_samples(self.stats, self.states, palette or self.palette, title, log)

    def viewer(self, **options):
        """A live :class:`~tessomat.notebook.viewer.Viewer` of this simulation
        for Jupyter (needs anywidget); `options` as the Viewer takes them."""
        from .notebook.viewer import Viewer
        return Viewer(self, **options)

    def __repr__(self) -> str:
        rule = self.rule if self.rule is not None else "a rule table"
        return (f"<Simulation of {rule} ({self.states} states) on {self.width} x "
                f"{self.height} cells at generation {self.generation}>")

    def _repr_png_(self) -> bytes:
        from .notebook import png_bytes
        return png_bytes(self.cells, palette=self.palette, hexagonal=self.hexagonal)

    def show(self, speed: int = 1, paused: bool = False, keep: bool = False,
             status_in_title: bool = True, palette: Optional[Sequence] = None) -> None:
        """Shows the automaton from the current generation until the window is
        closed or Escape is pressed.

        `speed` is the number of generations computed per displayed frame at
        the start (1 to 4096; + and - change it in the window), and `paused`
        opens the window paused (Space resumes).  With `keep`, the simulation
        goes on from the grid on screen when the window closed, drawn cells
        included, and :attr:`generation` counts the generations computed in
        the window; without it the current generation stays as it was.
        `status_in_title` (the default) adds the generation, the speed, the
        pause, the paint state and the zoom to the window's title.  `palette`
        (14 colours) colours this window instead of :attr:`palette`.  The
        window's editor selects, copies and pastes (through the system
        clipboard, as RLE naming the rule), turns, clears and fills, and
        undoes every edit (the README's table of the window's keys).
        """
        automaton = self._record()
        palette = palette if palette is not None else self.palette
        if palette is not None:
            automaton.palette = palette
        automaton.generations_per_frame = speed
        automaton.start_paused = paused
        automaton.status_in_title = status_in_title
        automaton.read_back_on_close = keep
        automaton.hexagonal = self.hexagonal
        if self.rule is not None:  # named in the RLE the window's editor copies
            automaton.rule_name = self.rule + (self.topology.suffix if self.topology else "")
        program = None if self._program is None else \
            (self._program[0], np.ascontiguousarray(self._program[1], np.uint8))
        engine.show(automaton, program, topology=self.topology)
        if keep:
            output = automaton.output
            if len(output) != self.width * self.height:
                raise EngineError("the window closed without reading its grid back")
            self._grid = output
            self.generation += automaton.generation


def _checked_generations(generations) -> int:
    """`generations` as a count to compute, refused when it is no whole
    number or negative."""
    if isinstance(generations, bool) or not isinstance(generations, (int, np.integer)):
        raise TypeError(f"generations must be a whole number, not {generations!r}")
    if generations < 0:
        raise ValueError(f"cannot go back {-generations} generations")
    return int(generations)


def _stops(generations: int, chunk: int, *periods: Optional[int]):
    """The generations, counted from the start of a run, after which a piece
    of it ends: the multiples of `chunk` and of each of `periods`, and the last one."""
    done = 0
    while done < generations:
        following = (done // chunk + 1) * chunk
        for every in periods:
            if every:
                following = min(following, (done // every + 1) * every)
        done = min(following, generations)
        yield done


def run_cells(rule: Union[str, RuleTable, tuple], cells, generations: int,
              chunk: Optional[int] = None) -> np.ndarray:
    """The cells (2-D array, top row first) after `generations` generations."""
    return Simulation(rule, cells).run(generations, chunk)
