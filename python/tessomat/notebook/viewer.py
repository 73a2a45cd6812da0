"""Automata shown live in Jupyter (JupyterLab, Notebook 7, VS Code), as an
anywidget: :class:`Viewer` plays one :class:`~tessomat.Simulation` with the
window's controls, :class:`TileViewer` a batch or the rows of a sweep as a grid
of labelled tiles.

Frames are computed off-screen in a background thread (:mod:`.player`) and
travel as binary buffers of one byte per cell; the browser applies the palette
and draws the cells on a canvas (``viewer.js``).  Needs the ``notebook`` extra
(anywidget).
"""

from __future__ import annotations

import math
import pathlib
from typing import List, Optional, Sequence

import numpy as np

from ..engine import MAX_STATES, PALETTE
from ..exploration.batch import Batch, rule_table
from ..io.grids import census
from ..io.pictures import checked_colours
from ..rules.extended import is_hexagonal
from ..extras import install_hint
from .player import MAX_SPEED, Player

try:
    import anywidget
    import traitlets
except ImportError:
    raise ImportError(f"the live viewer needs anywidget: {install_hint('notebook')}") from None

HERE = pathlib.Path(__file__).parent

#: The longest side of the canvas when the whole grid is shown, in pixels.
CANVAS_SIDE = 512
#: The largest canvas a viewer draws, in pixels a side.
LARGEST_CANVAS = 8192
#: The longest side of a tile, in pixels.
TILE_SIDE = 128


def _transmit(widget, content: dict, data: bytes) -> None:
    widget.send(content, [data] if data else None)


class _Live(anywidget.AnyWidget):
    """What both viewers share: the player thread, the play, step and speed
    controls, and the messages from the browser."""

    # The texts, not the paths: anywidget keeps every widget made from a file
    # path alive, to reload it when the file changes.
    _esm = (HERE / "viewer.js").read_text(encoding="utf-8")
    _css = (HERE / "viewer.css").read_text(encoding="utf-8")

    kind = traitlets.Unicode("grid").tag(sync=True)
    palette = traitlets.List(traitlets.List(traitlets.Int())).tag(sync=True)
    #: True while frames are computed one after another.
    playing = traitlets.Bool(False).tag(sync=True)
    #: Generations computed per frame, 1 to 4096.
    speed = traitlets.Int(1).tag(sync=True)

    def __init__(self, source, palette: Optional[Sequence] = None, **traits):
        colours = checked_colours(palette or PALETTE)
        if len(colours) < MAX_STATES:
            colours += [list(map(int, c)) for c in PALETTE[len(colours):]]
        super().__init__(palette=colours, **traits)
        self._player = Player(self, source, _transmit)
        self._player.speed(self.speed)
        self._player.play(self.playing)
        self.on_msg(self._receive)

    @traitlets.validate("speed")
    def _valid_speed(self, proposal):
        speed = proposal["value"]
        if not 1 <= speed <= MAX_SPEED:
            raise traitlets.TraitError(f"speed must be 1 to {MAX_SPEED} generations per frame, "
                                       f"not {speed}")
        return speed

    @traitlets.observe("speed")
    def _speed_changed(self, change):
        if hasattr(self, "_player"):  # not yet while the widget is made
            self._player.speed(change["new"])

    @traitlets.observe("playing")
    def _playing_changed(self, change):
        if hasattr(self, "_player"):
            self._player.play(change["new"])

    def play(self) -> None:
        self.playing = True

    def pause(self) -> None:
        self.playing = False

    def step(self) -> None:
        """Computes exactly one generation, and pauses."""
        self.playing = False
        self._player.step()

    @property
    def running(self) -> bool:
        """Whether the thread that computes frames is still there."""
        return self._player.running

    @property
    def frames_acknowledged(self) -> int:
        """Frames the browser has drawn and acknowledged."""
        return self._player.acknowledged

    def _receive(self, _widget, content, _buffers) -> None:
        if not isinstance(content, dict):
            return  # no message of the page's
        kind = content.get("type")
        if kind == "ack":
            self._player.acknowledge(content.get("frame"))
        elif kind == "ready":
            self._player.redraw()
        elif kind == "step":
            self.step()
        elif kind == "paint":
            self._paint(content)

    def _paint(self, content) -> None:
        """Cells painted in the browser; only a single grid can be painted."""

    def close(self) -> None:
        """Stops the thread and closes the widget in every view."""
        player = getattr(self, "_player", None)
        if player is not None:
            player.stop()
        super().close()


class _SimulationSource:
    def __init__(self, simulation):
        self.simulation = simulation

    def advance(self, generations: int) -> None:
        self.simulation.advance(generations)

    def frame(self):
        cells = self.simulation.cells
        return ({"generation": self.simulation.generation,
                 "census": census(cells, self.simulation.states)}, cells.tobytes())

    def paint(self, indices, state: int) -> None:
        cells = self.simulation.cells
        flat = cells.reshape(-1)
        indices = np.asarray(indices, dtype=np.int64)
        indices = indices[(indices >= 0) & (indices < flat.size)]
        flat[indices] = state
        self.simulation.cells = cells


class Viewer(_Live):
    """A :class:`~tessomat.Simulation` shown live in a notebook.

    Play and pause, step one generation, set the generations per frame (1 to
    4096), zoom with the wheel around the pointer, pan by dragging with the
    right or middle button (the view wraps around the torus), and paint cells
    with the left button in the state picked.  Painting and playing change the
    simulation itself.  A status line shows the generation, the speed and the
    frames per second, and a plot the population of each state.  A
    hexagonal rule's cells are hexagons (:mod:`tessomat.io.hexagons`).

    `zoom` is the pixels per cell side (0: the whole grid fits the canvas);
    `palette` the colours of the states (the simulation's, which is the
    window's unless it was given one).
    Closing the widget stops its thread, and so does the end of the
    interpreter.  Jupyter keeps every widget until it is closed, so a viewer
    that is no longer wanted should be closed: until then it holds its
    simulation, and a thread that waits for the page.
    """

    width = traitlets.Int().tag(sync=True)
    height = traitlets.Int().tag(sync=True)
    states = traitlets.Int().tag(sync=True)
    #: Pixels per cell side; 0 fits the whole grid into the canvas.
    zoom = traitlets.Float(0.0).tag(sync=True)
    #: The longest side of the canvas, in pixels.
    canvas_side = traitlets.Int(CANVAS_SIDE).tag(sync=True)
    #: Whether the cells are drawn as hexagons (a hexagonal rule), as
    #: :mod:`tessomat.io.hexagons` draws them.
    hexagonal = traitlets.Bool(False).tag(sync=True)

    def __init__(self, simulation, speed: int = 1, playing: bool = False, zoom: float = 0.0,
                 palette: Optional[Sequence] = None, canvas_side: int = CANVAS_SIDE):
        self.simulation = simulation
        super().__init__(_SimulationSource(simulation), palette or simulation.palette,
                         kind="grid", width=simulation.width, height=simulation.height,
                         states=simulation.states, speed=speed, playing=playing, zoom=zoom,
                         canvas_side=canvas_side, hexagonal=simulation.hexagonal)

    @traitlets.validate("zoom")
    def _valid_zoom(self, proposal):
        zoom = proposal["value"]
        if not math.isfinite(zoom) or zoom < 0:
            raise traitlets.TraitError(f"zoom must be 0 (fit the grid) or more pixels per "
                                       f"cell, not {zoom}")
        return zoom

    @traitlets.validate("canvas_side")
    def _valid_canvas_side(self, proposal):
        side = proposal["value"]
        if not 1 <= side <= LARGEST_CANVAS:
            raise traitlets.TraitError(f"canvas_side must be 1 to {LARGEST_CANVAS} pixels, "
                                       f"not {side}")
        return side

    def _paint(self, content) -> None:
        # Only what the page sends is taken: a state and a list of cell indices.
        state, cells = content.get("state", 0), content.get("cells")
        whole = [isinstance(v, int) and not isinstance(v, bool) for v in [state]
                 + (cells if isinstance(cells, list) else [None])]
        if all(whole) and 0 <= state < self.states:
            self._player.paint(cells, state)


class _TilesSource:
    """Batches of tiles, and tiles that do not change (rows whose rule cannot be
    computed again), in the order given."""

    def __init__(self, batches: List[tuple], still: List[tuple], count: int):
        self.batches = batches  # (Batch, positions)
        self.still = still  # (position, grid)
        self.count = count
        self.generation = 0

    def advance(self, generations: int) -> None:
        for batch, _ in self.batches:
            batch.advance(generations)
        self.generation += generations

    def frame(self):
        grids: List[Optional[np.ndarray]] = [None] * self.count
        for batch, positions in self.batches:
            for position, cells in zip(positions, batch.cells):
                grids[position] = cells
        for position, grid in self.still:
            grids[position] = grid
        return ({"generation": self.generation},
                b"".join(np.ascontiguousarray(grid, np.uint8).tobytes() for grid in grids))


def _row_parts(row):
    """(label, grid, rule) of a sweep's row or any object with a grid and a label."""
    grid = next((getattr(row, name) for name in ("final", "cells", "grid")
                 if getattr(row, name, None) is not None), None)
    if grid is None:
        raise ValueError(f"{row!r} holds no grid to show (rows of a sweep run with "
                         f"keep_grids=False have none)")
    rule = getattr(row, "rule", None)
    label = getattr(row, "label", None) or rule or ""
    return str(label), np.asarray(grid), rule


def _tiles(items, device=None):
    """The source and the (label, width, height, hexagonal) of each tile;
    rows' batches compute on `device` (tessomat.engine.device)."""
    if isinstance(items, Batch):  # labels are the rules' names
        return (_TilesSource([(items, list(range(len(items))))], [], len(items)),
                [(label, items.width, items.height, is_hexagonal(label))
                 for label in items.labels])
    groups, still, tiles = {}, [], []
    for position, row in enumerate(items):
        label, grid, rule = _row_parts(row)
        tiles.append((label, grid.shape[1], grid.shape[0], is_hexagonal(rule)))
        try:
            key = (rule_table(rule)[1], grid.shape) if isinstance(rule, str) else None
        except ValueError:
            key = None  # a label that is no rule string: shown as it is
        if key is None:
            still.append((position, grid))
        else:
            groups.setdefault(key, []).append((position, rule, grid))
    if not tiles:
        raise ValueError("there are no tiles to show")
    batches = [(Batch([rule for _, rule, _ in members], [grid for _, _, grid in members],
                      device=device),
                [position for position, _, _ in members]) for members in groups.values()]
    return _TilesSource(batches, still, len(tiles)), tiles


class TileViewer(_Live):
    """A :class:`~tessomat.Batch`, or the rows of :func:`~tessomat.explore`
    (any objects with a grid, ``final``, ``cells`` or ``grid``, and a label,
    ``label`` or ``rule``), as a live grid of tiles labelled with their rules.

    Rows go on from their grids with their rules; a row whose rule is no rule
    string stays as it is.  Play, pause, step and speed work as in
    :class:`Viewer`; the batch computes the generations, the rows' batches on
    `device` ("auto", "cpu", "gpu"; see :func:`tessomat.engine.device`) and
    a Batch on its own.  (A :class:`Viewer` computes where its Simulation does.)
    """

    tiles = traitlets.List(traitlets.Dict()).tag(sync=True)
    tile_side = traitlets.Int(TILE_SIDE).tag(sync=True)

    def __init__(self, items, speed: int = 1, playing: bool = False,
                 palette: Optional[Sequence] = None, tile_side: int = TILE_SIDE,
                 device: Optional[str] = None):
        source, tiles = _tiles(items, device)
        self._source = source
        super().__init__(source, palette, kind="tiles", speed=speed, playing=playing,
                         tile_side=tile_side,
                         tiles=[{"label": label, "width": width, "height": height,
                                 "hexagonal": hexagonal}
                                for label, width, height, hexagonal in tiles])

    @property
    def generation(self) -> int:
        """Generations computed since the viewer was made."""
        return self._source.generation
