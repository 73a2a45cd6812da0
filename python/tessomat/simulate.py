"""Running automata from arrays: bounded runs in chunks, and the window."""

from __future__ import annotations

import contextlib
import os
import sys
import tempfile
import time
from typing import Callable, List, Optional, Union

import numpy as np

import tessomat_ext

from .grids import array_to_grid, census, grid_to_array
from .rle import Pattern
from .rules import RuleTable, rule_from_string


class EngineError(RuntimeError):
    """The engine could not run the automaton (it says why on standard output)."""


WINDOW_FAILURE = "Failed to create GLFW window"
#: A window that cannot be opened is tried again after each of these pauses
#: (seconds).  An X server started without -noreset (xvfb-run's, for one) resets
#: whenever its last client disconnects and refuses connections for a moment
#: while it does; every engine run connects and disconnects, so a run that
#: closely follows another one now and then finds the server in that state.
RETRY_PAUSES = (0.1, 0.3, 1.0)


@contextlib.contextmanager
def _engine_output(collected: List[str]):
    """Collects what the engine writes on file descriptor 1 during the block."""
    try:
        sys.stdout.flush()
        saved = os.dup(1)
    except (OSError, ValueError, AttributeError):
        yield
        return
    with tempfile.TemporaryFile() as capture:
        os.dup2(capture.fileno(), 1)
        try:
            yield
        finally:
            os.dup2(saved, 1)
            os.close(saved)
            capture.seek(0)
            collected.append(capture.read().decode("utf-8", "replace"))


def _run_engine(automaton, iterations: int) -> int:
    """``automaton.run(iterations)``, tried again when the window could not be
    opened.  The engine's messages are passed on to ``sys.stdout``."""
    for pause in RETRY_PAUSES + (None,):
        collected: List[str] = []
        with _engine_output(collected):
            result = automaton.run(iterations)
        text = "".join(collected)
        if result != 0 and text.strip() == WINDOW_FAILURE and pause is not None:
            time.sleep(pause)
            continue
        if text:
            sys.stdout.write(text)
            sys.stdout.flush()
        return result
    raise AssertionError("unreachable")


class Simulation:
    """An automaton on a torus, started from a 2-D array of states (top row first).

    `rule` is a rule string or a ``(table, states)`` pair such as a
    :class:`~tessomat.rules.RuleTable`.  :meth:`advance` computes generations
    in a window and keeps the result; :attr:`cells` is the current grid.
    """

    def __init__(self, rule: Union[str, RuleTable, tuple], cells):
        table, states = rule_from_string(rule) if isinstance(rule, str) else rule
        if isinstance(cells, Pattern):
            cells = cells.cells
        cells = np.asarray(cells)
        if cells.ndim != 2 or 0 in cells.shape:
            raise ValueError(f"the initial cells must be a non-empty 2-D array, "
                             f"not shape {cells.shape}")
        self.states = int(states)
        low, high = int(cells.min()), int(cells.max())
        if low < 0 or high >= self.states:
            raise ValueError(f"the initial cells hold state {low if low < 0 else high}, but "
                             f"the rule has states 0 to {self.states - 1}")
        self.height, self.width = cells.shape
        self.generation = 0
        self._rule = tessomat_ext.UIntVector(table)
        self._grid = tessomat_ext.UIntVector(array_to_grid(cells))

    def _record(self):
        """A new engine record that starts from the current generation.

        Every run gets a record of its own, so that an ``output`` left over from
        an earlier run is never taken for the result of a run that was stopped
        before its read-back.
        """
        automaton = tessomat_ext.Automata(self._rule, self.states, self.width, self.height)
        automaton.input = self._grid
        return automaton

    @property
    def cells(self) -> np.ndarray:
        """The current generation, height x width, top row first."""
        return grid_to_array(self._grid, self.width, self.height)

    def census(self) -> List[int]:
        """The number of cells in each state of the current generation."""
        return census(self._grid, self.states)

    def advance(self, generations: int) -> None:
        """Computes `generations` more generations in one run of the window.

        Raises :class:`EngineError` when the engine refuses the automaton or
        cannot open its window, or when the window is closed before the run
        has read its result back.
        """
        if generations < 0:
            raise ValueError(f"cannot go back {-generations} generations")
        if generations == 0:
            return
        if generations > 2**31 - 2:
            raise ValueError("at most 2147483646 generations can be computed in one run")
        automaton = self._record()
        # run(k) computes k - 1 generations and reads the last one back.
        if _run_engine(automaton, generations + 1) != 0:
            raise EngineError("the engine could not run the automaton")
        output = automaton.output
        if len(output) != self.width * self.height:
            raise EngineError("the window was closed before the run finished")
        self._grid = output
        self.generation += generations

    def run(self, generations: int, chunk: Optional[int] = None,
            progress: Optional[Callable[[int, int], None]] = None,
            every: Optional[int] = None,
            on_frame: Optional[Callable[[int, np.ndarray], None]] = None) -> np.ndarray:
        """Computes `generations` generations and returns the last grid.

        The work is split into pieces of at most `chunk` generations (one
        piece when `chunk` is None); the result is the same as one piece.
        `progress(done, generations)` is called after each piece.  With
        `every` and `on_frame`, ``on_frame(generation, cells)`` is called with
        the starting grid, after every `every` generations and with the last
        grid, each generation once.
        """
        if isinstance(generations, bool) or not isinstance(generations, (int, np.integer)):
            raise TypeError(f"generations must be a whole number, not {generations!r}")
        if generations < 0:
            raise ValueError(f"cannot go back {-generations} generations")
        chunk = chunk or max(generations, 1)
        if chunk < 1:
            raise ValueError(f"a chunk must have at least one generation, not {chunk}")
        if every is not None and every < 1:
            raise ValueError(f"frames must be at least one generation apart, not {every}")
        start = self.generation
        if on_frame is not None:
            on_frame(start, self.cells)
        done = 0
        for stop in _stops(generations, chunk, every if on_frame is not None else None):
            self.advance(stop - done)
            done = stop
            if on_frame is not None and (stop == generations or (every and stop % every == 0)):
                on_frame(start + stop, self.cells)
            if progress is not None and (stop == generations or stop % chunk == 0):
                progress(done, generations)
        return self.cells

    def show(self) -> None:
        """Shows the automaton from the current generation until the window is
        closed or Escape is pressed; the current generation stays as it was."""
        if _run_engine(self._record(), -1) != 0:
            raise EngineError("the engine could not run the automaton")


def _stops(generations: int, chunk: int, every: Optional[int]):
    """The generations, counted from the start of a run, after which a piece
    of it ends: the multiples of `chunk` and of `every`, and the last one."""
    done = 0
    while done < generations:
        following = (done // chunk + 1) * chunk
        if every:
            following = min(following, (done // every + 1) * every)
        done = min(following, generations)
        yield done


def run_cells(rule: Union[str, RuleTable, tuple], cells, generations: int,
              chunk: Optional[int] = None) -> np.ndarray:
    """The cells (2-D array, top row first) after `generations` generations."""
    return Simulation(rule, cells).run(generations, chunk)
