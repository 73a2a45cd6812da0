"""PNG pictures, animated GIFs and MP4 videos, and their palettes."""

from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import tessomat
from tessomat import _engine


# Every state once, two rows: the picture's top row is the array's first.
ALL_STATES = np.arange(14, dtype=np.uint8).reshape(2, 7)


def engine_palette():
    """The 14 colours of the engine's palette texture, as the engine reports them."""
    return [tuple(colour) for colour in _engine.PALETTE]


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


@pytest.mark.parametrize("palette, message", [
    ([(300, 0, 0)] * 14, "each 0 to 255"),
    ([(-1, 0, 0)] * 14, "each 0 to 255"),
    ([(0.5, 0, 0)] * 14, "each 0 to 255"),
    ([(1, 2)] * 14, "each 0 to 255"),
    ("abc", "each 0 to 255"),
    ([(0, 0, 0)] * 2, "has 2 colours, too few for state 2"),
])
def test_pictures_refuse_a_palette_they_cannot_paint_with(tmp_path, palette, message):
    for draw in (lambda: tessomat.save_png(tmp_path / "x.png", [[0, 2]], palette=palette),
                 lambda: tessomat.save_gif(tmp_path / "x.gif", [[[0, 2]]], palette=palette)):
        with pytest.raises(ValueError, match=message):
            draw()
    assert not list(tmp_path.iterdir())


def test_gif_needs_a_frame(tmp_path):
    with pytest.raises(ValueError, match="at least one frame"):
        tessomat.save_gif(tmp_path / "x.gif", [])
    assert list(tmp_path.iterdir()) == []


def test_bright_palette_keeps_every_state_apart_from_the_background_and_each_other():
    colours = np.array(tessomat.BRIGHT, dtype=float)
    assert len(colours) == 14 and tuple(colours[0]) == (0, 0, 0)
    distances = np.linalg.norm(colours[:, None] - colours[None], axis=2)
    assert distances[0, 1:].min() > 150  # well clear of the black background
    assert distances[np.triu_indices(14, 1)].min() > 60


@pytest.mark.parametrize("text, expected", [
    ("#ff8000 #000000\n00ff00", {0: (255, 128, 0), 1: (0, 0, 0), 2: (0, 255, 0)}),
    ("@COLORS\n3 250 200 0\n", {3: (250, 200, 0)}),
    ("@RULE X\n@TABLE\nn_states:3\nneighborhood:Moore\nsymmetries:permute\n"
     "@COLORS\n1 1 2 3\n", {1: (1, 2, 3)}),
])
def test_palette_files_replace_the_colours_they_name(tmp_path, text, expected):
    path = tmp_path / "colours.txt"
    path.write_text(text)
    palette = tessomat.load_palette(path)
    assert len(palette) == 14
    for state in range(14):
        assert palette[state] == expected.get(state, tessomat.PALETTE[state])
    assert tessomat.load_palette("bright") == tessomat.BRIGHT


@pytest.mark.parametrize("text, message", [
    ("#ff80", "is not a hex colour"), ("", "1 to 14 hex colours"),
    ("@COLORS\n1 300 0 0\n", "a @COLORS line is"),
])
def test_palette_files_that_are_not_palettes_are_refused(tmp_path, text, message):
    path = tmp_path / "colours.txt"
    path.write_text(text)
    with pytest.raises(ValueError, match=message):
        tessomat.load_palette(path)


def test_gif_frames_are_written_as_they_come(tmp_path):
    frames = [np.roll(ALL_STATES, k, axis=1) for k in range(4)]
    writer = tessomat.GifWriter(tmp_path / "a.gif", scale=2, duration=50)
    sizes = []
    for frame in frames + [frames[-1]]:
        writer.add(frame)
        sizes.append(sum(path.stat().st_size for path in tmp_path.iterdir()))
    # Each frame reaches the file once the next differs; only one waits in memory.
    assert sizes[0] < sizes[1] < sizes[2] < sizes[3] == sizes[4]
    assert not (tmp_path / "a.gif").exists()  # named only once complete
    assert writer.close() == 4
    assert [path.name for path in tmp_path.iterdir()] == ["a.gif"]
    with Image.open(tmp_path / "a.gif") as animation:
        assert animation.n_frames == 4
        durations = []
        for index, frame in enumerate(frames):
            animation.seek(index)
            durations.append(animation.info["duration"])
            assert np.array_equal(rgb(animation)[::2, ::2], np.array(tessomat.PALETTE)[frame])
    assert durations == [50, 50, 50, 100]


def test_a_failed_write_keeps_the_old_file_and_leaves_no_other(tmp_path, monkeypatch):
    path = tmp_path / "x.png"
    path.write_bytes(b"old picture")

    def failing_save(self, target, *args, **kwargs):
        Path(target).write_bytes(b"half")
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(Image.Image, "save", failing_save)
    with pytest.raises(OSError):
        tessomat.save_png(path, ALL_STATES)
    assert [p.name for p in tmp_path.iterdir()] == ["x.png"]
    assert path.read_bytes() == b"old picture"


def test_video_frames_stream_into_an_mp4(tmp_path):
    imageio = pytest.importorskip("imageio.v2")
    pytest.importorskip("imageio_ffmpeg")
    frames = [np.roll(ALL_STATES, k, axis=1) for k in range(5)]
    with tessomat.VideoWriter(tmp_path / "a.mp4", scale=9, fps=5) as video:
        for frame in frames:
            video.add(frame)
    assert video.frames == 5
    reader = imageio.get_reader(tmp_path / "a.mp4")
    try:
        assert reader.count_frames() == 5
        first = reader.get_data(0)
    finally:
        reader.close()
    assert first.shape == (18, 64, 3)  # 63 pixels across, padded to an even width
    # Lossy, but the middle of each cell keeps its colour.
    centres = first[4::9, 4:63:9].astype(int)
    assert np.abs(centres - np.array(tessomat.PALETTE)[frames[0]]).max() < 40
