"""Pictures of grids in the engine's palette: PNG images and animated GIFs.

Pictures are drawn the way the window shows the grid: the array's first row
(see :mod:`tessomat.grids`) at the top, one square of `scale` x `scale`
pixels per cell.
"""

from __future__ import annotations

import os
from typing import Iterable, Union

import numpy as np
from PIL import Image

from .rle import Pattern

#: The engine's colour of each state, (red, green, blue).
PALETTE = (
    (20, 20, 20), (255, 255, 255), (255, 20, 20), (20, 30, 60), (40, 45, 80),
    (80, 67, 100), (160, 100, 120), (64, 150, 140), (128, 225, 160), (0, 81, 180),
    (0, 121, 200), (0, 181, 220), (0, 15, 240), (0, 22, 4),
)

_FLAT_PALETTE = [channel for colour in PALETTE for channel in colour]


def to_image(cells, scale: int = 1) -> Image.Image:
    """A palette ("P" mode) image of a 2-D array of states, top row first."""
    if isinstance(cells, Pattern):
        cells = cells.cells
    cells = np.asarray(cells)
    if cells.ndim != 2 or 0 in cells.shape:
        raise ValueError(f"a picture needs a non-empty 2-D array, not shape {cells.shape}")
    if isinstance(scale, bool) or not isinstance(scale, (int, np.integer)) or scale < 1:
        raise ValueError(f"the scale must be a whole number of at least 1, not {scale!r}")
    if cells.min() < 0 or cells.max() >= len(PALETTE):
        raise ValueError(f"only states 0 to {len(PALETTE) - 1} have a colour")
    pixels = np.ascontiguousarray(cells.astype(np.uint8))
    if scale > 1:
        pixels = np.repeat(np.repeat(pixels, scale, axis=0), scale, axis=1)
    image = Image.frombytes("P", (pixels.shape[1], pixels.shape[0]), pixels.tobytes())
    image.putpalette(_FLAT_PALETTE)
    return image


def save_png(path: Union[str, os.PathLike], cells, scale: int = 1) -> None:
    """Saves a 2-D array of states as a PNG, `scale` pixels per cell side."""
    to_image(cells, scale).save(path, format="PNG")


def save_gif(path: Union[str, os.PathLike], frames: Iterable, scale: int = 1,
             duration: int = 100, loop: int = 0) -> int:
    """Saves a sequence of 2-D arrays as an animated GIF, `duration`
    milliseconds per frame, repeated forever (`loop` = 0) or `loop` times.

    Consecutive equal frames are stored as one frame shown for their summed
    time (the GIF writer merges them), so a still life gives a one-frame file.
    Returns the number of frames stored.
    """
    arrays = [frame.cells if isinstance(frame, Pattern) else np.asarray(frame)
              for frame in frames]
    if not arrays:
        raise ValueError("an animation needs at least one frame")
    images = [to_image(frame, scale) for frame in arrays]
    images[0].save(path, format="GIF", save_all=True, append_images=images[1:],
                   duration=duration, loop=loop, optimize=False, disposal=1)
    return 1 + sum(not np.array_equal(before, after)
                   for before, after in zip(arrays, arrays[1:]))
