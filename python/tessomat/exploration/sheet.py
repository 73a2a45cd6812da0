"""Contact sheets: many grids as thumbnails in rows, each labelled, in the
engine's palette, so that the results of a sweep can be seen at a glance."""

from __future__ import annotations

import io
import math
import os
from typing import Optional, Sequence, Union

import numpy as np
from PIL import Image, ImageDraw, ImageFont

from ..io.outputs import replaced
from ..io.pictures import check_picture_size, to_image

#: Space between thumbnails, and its colour: lighter than state 0 so that
#: thumbnails whose edges are empty still stand apart.
GAP = 6
BACKGROUND = (60, 60, 60)
TEXT = (235, 235, 235)
FONT_SIZE = 12


def contact_sheet(grids: Sequence, labels: Optional[Sequence[str]] = None, scale: int = 1,
                  columns: Optional[int] = None,
                  palette: Optional[Sequence] = None) -> Image.Image:
    """An RGB image of `grids` (2-D arrays of states, top row first, all of one
    size) as thumbnails of `scale` pixels per cell, `columns` to a row (about
    as many rows as columns when None), each with its label underneath, in
    `palette` (the engine's when None)."""
    grids = [np.asarray(grid) for grid in grids]
    if not grids:
        raise ValueError("a contact sheet needs at least one grid")
    if len({grid.shape for grid in grids}) != 1:
        raise ValueError("the grids of a contact sheet must have one size")
    if labels is not None and len(labels) != len(grids):
        raise ValueError(f"{len(grids)} grids need {len(grids)} labels, not {len(labels)}")
    tiles = [to_image(grid, scale, palette).convert("RGB") for grid in grids]
    tile_width, tile_height = tiles[0].size
    font = ImageFont.load_default(FONT_SIZE)
    label_width = max((math.ceil(font.getlength(text)) for text in labels), default=0) \
        if labels else 0
    band = FONT_SIZE + 4 if labels else 0
    cell_width = max(tile_width, label_width)
    columns = columns or math.ceil(math.sqrt(len(tiles)))
    rows = math.ceil(len(tiles) / columns)
    width, height = GAP + columns * (cell_width + GAP), GAP + rows * (tile_height + band + GAP)
    check_picture_size(width, height, 1)
    sheet = Image.new("RGB", (width, height), BACKGROUND)
    draw = ImageDraw.Draw(sheet)
    for n, tile in enumerate(tiles):
        left = GAP + (n % columns) * (cell_width + GAP)
        top = GAP + (n // columns) * (tile_height + band + GAP)
        sheet.paste(tile, (left, top))
        if labels:
            draw.text((left, top + tile_height + 2), str(labels[n]), fill=TEXT, font=font)
    return sheet


def save_contact_sheet(path: Union[str, os.PathLike], grids: Sequence,
                       labels: Optional[Sequence[str]] = None, scale: int = 1,
                       columns: Optional[int] = None,
                       palette: Optional[Sequence] = None) -> None:
    """Saves :func:`contact_sheet` of `grids` as a PNG file (whole or not at all)."""
    image = contact_sheet(grids, labels, scale, columns, palette)
    with replaced(path) as temporary:
        image.save(temporary, format="PNG")


def contact_sheet_png(grids: Sequence, labels: Optional[Sequence[str]] = None) -> bytes:
    """PNG bytes of a contact sheet whose thumbnails are scaled up to about 128
    pixels a side (for notebooks)."""
    height, width = np.asarray(grids[0]).shape
    scale = max(1, min(8, 128 // max(height, width)))
    buffer = io.BytesIO()
    contact_sheet(grids, labels, scale).save(buffer, format="PNG")
    return buffer.getvalue()
