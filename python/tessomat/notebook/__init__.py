"""Grids and runs shown inline in Jupyter: a PNG of a grid, and an animation
that plays as an embedded GIF, so that a rule can be seen without a window."""

from __future__ import annotations

import base64
import io
import os
import tempfile
from typing import Iterable, Optional, Sequence, Union

import numpy as np

from ..io.pictures import save_gif, to_image
from ..io.rle import Pattern

#: Small grids are scaled up to about this many pixels a side.
INLINE_SIDE = 256


def inline_scale(shape) -> int:
    """Pixels per cell side that show a grid of `shape` at about INLINE_SIDE."""
    return max(1, min(8, INLINE_SIDE // max(shape)))


def png_bytes(cells, scale: Optional[int] = None, palette: Optional[Sequence] = None,
              hexagonal: bool = False) -> bytes:
    """A PNG of a 2-D array of states (top row first), as bytes; the cells
    drawn as hexagons with `hexagonal`."""
    cells = cells.cells if isinstance(cells, Pattern) else np.asarray(cells)
    buffer = io.BytesIO()
    to_image(cells, scale or inline_scale(cells.shape), palette, hexagonal).save(
        buffer, format="PNG")
    return buffer.getvalue()


class Animation:
    """Frames (2-D arrays of states) as an animated GIF that a notebook shows
    and plays inline; :meth:`save` writes the same GIF to a file."""

    def __init__(self, frames: Iterable, scale: Optional[int] = None, duration: int = 100,
                 palette: Optional[Sequence] = None, hexagonal: bool = False):
        self.frames = [f.cells if isinstance(f, Pattern) else np.asarray(f) for f in frames]
        if not self.frames:
            raise ValueError("an animation needs at least one frame")
        self.scale = scale or inline_scale(self.frames[0].shape)
        self.duration = duration
        self.palette = palette
        self.hexagonal = hexagonal

    def gif(self) -> bytes:
        """The animated GIF, as bytes."""
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "animation.gif")
            save_gif(path, self.frames, self.scale, self.duration, palette=self.palette,
                     hexagonal=self.hexagonal)
            with open(path, "rb") as stream:
                return stream.read()

    def save(self, path: Union[str, os.PathLike]) -> None:
        with open(path, "wb") as stream:
            stream.write(self.gif())

    def _repr_html_(self) -> str:
        data = base64.b64encode(self.gif()).decode("ascii")
        return f'<img src="data:image/gif;base64,{data}" alt="{len(self.frames)} frames"/>'

    def __len__(self) -> int:
        return len(self.frames)


def animation(frames: Iterable, scale: Optional[int] = None, duration: int = 100,
              palette: Optional[Sequence] = None, hexagonal: bool = False) -> Animation:
    """An :class:`Animation` of `frames`, `duration` milliseconds each (the
    cells drawn as hexagons with `hexagonal`); in a notebook it plays inline.  For example, with a :class:`Simulation`::

        frames = []
        simulation.run(200, every=2, on_frame=lambda g, cells: frames.append(cells))
        tessomat.animation(frames)
    """
    return Animation(frames, scale, duration, palette, hexagonal)
