"""PNG pictures and animated GIFs in the engine's palette."""

import numpy as np
import pytest
from PIL import Image

import tessomat
import tessomat_ext


# Every state once, two rows: the picture's top row is the array's first.
ALL_STATES = np.arange(14, dtype=np.uint8).reshape(2, 7)


def engine_palette():
    """The 14 colours of the engine's palette texture, as the engine reports them."""
    return [tuple(colour) for colour in tessomat_ext.PALETTE]


def rgb(image):
    """An image as a height x width x 3 array."""
    return np.asarray(image.convert("RGB"))


def test_palette_is_the_engines():
    assert list(tessomat.PALETTE) == engine_palette()


@pytest.mark.parametrize("scale", [1, 3])
def test_png_draws_each_cell_as_a_square_of_its_state_colour(tmp_path, scale):
    path = tmp_path / "states.png"
    tessomat.save_png(path, ALL_STATES, scale=scale)
    with Image.open(path) as image:
        assert image.format == "PNG" and image.size == (7 * scale, 2 * scale)
        pixels = rgb(image)
    expected = np.array(engine_palette(), dtype=np.uint8)[ALL_STATES]
    expected = np.repeat(np.repeat(expected, scale, axis=0), scale, axis=1)
    assert np.array_equal(pixels, expected)


@pytest.mark.parametrize("states, shown", [
    ([1, 2, 3], [(1, 40), (2, 40), (3, 40)]),
    # equal neighbours are stored as one frame shown for their summed time
    ([1, 1, 2, 2, 2, 1], [(1, 80), (2, 120), (1, 40)]),
    ([13], [(13, 40)]),
])
def test_gif_frames_colours_and_times(tmp_path, states, shown):
    frames = [np.eye(4, dtype=np.uint8) * state for state in states]
    path = tmp_path / "run.gif"
    assert tessomat.save_gif(path, frames, scale=2, duration=40) == len(shown)
    with Image.open(path) as image:
        assert image.n_frames == len(shown) and image.size == (8, 8)
        for k, (state, milliseconds) in enumerate(shown):
            image.seek(k)
            pixels = rgb(image)
            assert tuple(pixels[0, 0]) == tuple(pixels[7, 7]) == tessomat.PALETTE[state]
            assert tuple(pixels[0, 2]) == tessomat.PALETTE[0]
            assert image.info["duration"] == milliseconds


@pytest.mark.parametrize("cells, scale, message", [
    ([[14]], 1, "only states 0 to 13"),
    ([[1]], 0, "scale"),
    ([[1]], 1.5, "scale"),
    (np.zeros((0, 3)), 1, "non-empty"),
])
def test_pictures_refuse_what_they_cannot_draw(tmp_path, cells, scale, message):
    with pytest.raises(ValueError, match=message):
        tessomat.save_png(tmp_path / "x.png", cells, scale=scale)


def test_gif_needs_a_frame(tmp_path):
    with pytest.raises(ValueError, match="at least one frame"):
        tessomat.save_gif(tmp_path / "x.gif", [])
