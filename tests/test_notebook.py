"""What a notebook shows: a Simulation's and a Batch's grids as PNG, and an
animation that plays inline as an embedded GIF; contact sheets of grids."""

import base64
import io
import re

import numpy as np
import pytest
from PIL import Image

import tessomat

COLOURS = np.array(tessomat.PALETTE, np.uint8)


def decoded(data):
    with Image.open(io.BytesIO(data)) as image:
        return image.format, np.asarray(image.convert("RGB"))


def test_a_simulation_shows_its_current_grid_as_png():
    cells = tessomat.soup(20, 10, 5, 0.7, 4)
    png_format, pixels = decoded(tessomat.Simulation("cyclic:5", cells)._repr_png_())
    assert png_format == "PNG" and pixels.shape == (80, 160, 3)  # small grids scaled up
    assert np.array_equal(pixels[::8, ::8], COLOURS[cells])


def test_a_batch_shows_its_grids_as_a_labelled_contact_sheet():
    starts = np.stack([tessomat.soup(6, 4, 3, 0.6, seed) for seed in range(3)])
    batch = tessomat.Batch(["B2/S/C3", "brians-brain", (tessomat.rule_from_string("B2/S/C3"))],
                           starts)
    assert batch.labels == ["B2/S/C3", "B2/S/C3", "automaton 2"]
    png_format, pixels = decoded(batch._repr_png_())
    _, expected = decoded(tessomat.exploration.sheet.contact_sheet_png(starts, batch.labels))
    assert png_format == "PNG" and np.array_equal(pixels, expected)
    assert pixels.shape[1] > 2 * 6 * 8  # thumbnails scaled up


def test_an_animation_plays_inline_as_an_embedded_gif(tmp_path):
    frames = [np.eye(4, dtype=np.uint8) * s for s in (1, 2, 3)]
    animation = tessomat.animation(frames, scale=2, duration=50)
    html = animation._repr_html_()
    data = base64.b64decode(re.fullmatch(r'<img src="data:image/gif;base64,([^"]+)" '
                                         r'alt="3 frames"/>', html).group(1))
    with Image.open(io.BytesIO(data)) as gif:
        assert gif.format == "GIF" and gif.n_frames == 3 and gif.size == (8, 8)
        for n in range(3):
            gif.seek(n)
            assert np.array_equal(np.asarray(gif.convert("RGB"))[::2, ::2], COLOURS[frames[n]])
    animation.save(tmp_path / "a.gif")
    assert (tmp_path / "a.gif").read_bytes() == data
    with pytest.raises(ValueError, match="at least one frame"):
        tessomat.animation([])


def test_contact_sheet_lays_out_thumbnails_with_labels(tmp_path):
    grids = [np.full((5, 7), s, np.uint8) for s in range(5)]
    labels = ["random:4:1", "B3/S23", "a", "b", "c"]
    tessomat.save_contact_sheet(tmp_path / "s.png", grids, labels, scale=3, columns=2)
    _, pixels = decoded((tmp_path / "s.png").read_bytes())
    sheet = tessomat.contact_sheet(grids, labels, 3, 2)
    column_width = max(21, max(int(np.ceil(tessomat.exploration.sheet.ImageFont.load_default(12)
                                           .getlength(t))) for t in labels))
    band = 16
    assert pixels.shape == (6 + 3 * (15 + band + 6), 6 + 2 * (column_width + 6), 3)
    assert sheet.size == (pixels.shape[1], pixels.shape[0])
    for n, grid in enumerate(grids):
        left = 6 + (n % 2) * (column_width + 6)
        top = 6 + (n // 2) * (15 + band + 6)
        assert np.array_equal(pixels[top:top + 15, left:left + 21],
                              np.broadcast_to(COLOURS[n], (15, 21, 3)))
        label = pixels[top + 15:top + 15 + band, left:left + column_width]
        assert (label.max(axis=2) > 200).any(), f"label {n} has no text"
    with pytest.raises(ValueError, match="5 grids need 5 labels"):
        tessomat.contact_sheet(grids, labels[:2])
