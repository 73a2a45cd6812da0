"""Pictures of grids: PNG images, animated GIFs and MP4 videos.

Pictures are drawn the way the window shows the grid: the array's first row
(see :mod:`tessomat.io.grids`) at the top, one square of `scale` x `scale`
pixels per cell, or for a hexagonal rule (``hexagonal=True``) one hexagon
`scale` pixels wide (:mod:`.hexagons`).  Colours come from a palette of 14 (red, green, blue)
colours, state 0 first: the window's (:data:`PALETTE`, the default),
:data:`BRIGHT`, or one read by :func:`load_palette`.

Animations are streamed: :class:`GifWriter` and :class:`VideoWriter` take one
frame at a time (one byte per cell) and write it to the file at once, so a
long run needs the memory of one frame, not of all of them.  Every file is
written to a temporary file first and takes its name only once complete.
"""

from __future__ import annotations

import os
import re
import signal
import subprocess
from typing import Dict, Iterable, Optional, Sequence, Tuple, Union

import numpy as np
from PIL import GifImagePlugin, Image

from ..engine import MAX_STATES, PALETTE
from ..extras import install_hint
from ..limits import MAX_PICTURE_PIXELS, MAX_FILE_BYTES
from ..processes import dies_with_this_process
from .hexagons import hexagon_pixels, hexagon_size
from .outputs import Replacement, replaced
from .rle import Pattern

Colour = Tuple[int, int, int]

#: H.264's constant rate factor for videos (0 lossless to 51 worst): imageio's
#: default quality of 5 of 10.
_VIDEO_CRF = 25

#: Colours that keep each of the 14 states apart from the black background
#: and from each other, for pictures of many-state rules (the window's
#: palette draws states 0, 3, 12 and 13 nearly black).
BRIGHT = (
    (0, 0, 0), (255, 255, 255), (255, 60, 60), (255, 160, 0), (255, 240, 40),
    (110, 220, 40), (0, 200, 150), (0, 200, 255), (70, 120, 255), (170, 100, 255),
    (255, 90, 200), (190, 130, 70), (150, 150, 150), (255, 190, 190),
)

#: The names :func:`load_palette` knows besides a file.
PALETTES = {"window": PALETTE, "bright": BRIGHT}


def with_colours(colours: Dict[int, Colour], base: Sequence[Colour] = PALETTE):
    """`base` with the colours of some states replaced (as a rule file's
    ``@COLORS`` gives them)."""
    palette = list(base)
    for state, colour in colours.items():
        if 0 <= state < len(palette):
            palette[state] = tuple(int(c) for c in colour)
    return tuple(palette)


def load_palette(spec: Union[str, os.PathLike]) -> Tuple[Colour, ...]:
    """A palette by name (``window``, ``bright``) or from a file: a rule
    file's ``@COLORS`` section, or hex colours (``#ff8000``) for states 0, 1,
    ... separated by spaces, commas or line breaks.  States a file leaves out
    keep the window's colours.  Raises ValueError naming the file."""
    if str(spec) in PALETTES:
        return PALETTES[str(spec)]
    source = os.fspath(spec)
    with open(spec, "rb") as stream:
        data = stream.read(MAX_FILE_BYTES + 1)
    try:
        text = data[:MAX_FILE_BYTES].decode("utf-8-sig")
    except UnicodeDecodeError:
        raise ValueError(f"{source}: not a palette (it is not text)") from None
    if "@COLORS" in text:
        from ..rules.rulefile import parse_rule_file  # pylint: disable=import-outside-toplevel

        if "@RULE" not in text:
            text = "@RULE palette\n@TABLE\nn_states:14\nneighborhood:Moore\n" \
                   "symmetries:permute\n" + text
        return with_colours(parse_rule_file(text, source).colours)
    words = [word for word in re.split(r"[\s,]+", text) if word and not word.startswith("//")]
    if not words or len(words) > MAX_STATES:
        raise ValueError(f"{source}: a palette file holds 1 to {MAX_STATES} hex colours "
                         "(such as #ff8000) or a @COLORS section")
    colours = {}
    for state, word in enumerate(words):
        if not re.fullmatch(r"#?[0-9A-Fa-f]{6}", word):
            raise ValueError(f"{source}: {word[:20]!r} is not a hex colour such as #ff8000")
        value = int(word.lstrip("#"), 16)
        colours[state] = (value >> 16, (value >> 8) & 255, value & 255)
    return with_colours(colours)


def _check_scale(scale) -> int:
    if isinstance(scale, bool) or not isinstance(scale, (int, np.integer)) or scale < 1:
        raise ValueError(f"the scale must be a whole number of at least 1, not {scale!r}")
    return int(scale)


def check_picture_size(width: int, height: int, scale: int, hexagonal: bool = False) -> None:
    """Raises ValueError when a picture of width x height cells at `scale`
    would have more than :data:`~tessomat.limits.MAX_PICTURE_PIXELS` pixels."""
    sides = hexagon_size(width, height, scale) if hexagonal else (width * scale, height * scale)
    pixels = sides[0] * sides[1]
    if pixels > MAX_PICTURE_PIXELS:
        raise ValueError(f"a picture of {width} x {height} cells at scale {scale} has "
                         f"{pixels:,} pixels, more than the cap of {MAX_PICTURE_PIXELS:,}")


def _states(cells) -> np.ndarray:
    if isinstance(cells, Pattern):
        cells = cells.cells
    cells = np.asarray(cells)
    if cells.ndim != 2 or 0 in cells.shape:
        raise ValueError(f"a picture needs a non-empty 2-D array, not shape {cells.shape}")
    if cells.min() < 0 or cells.max() >= len(PALETTE):
        raise ValueError(f"only states 0 to {len(PALETTE) - 1} have a colour")
    return cells.astype(np.uint8, copy=False)


def _pixels(cells: np.ndarray, scale: int, hexagonal: bool) -> np.ndarray:
    """The state of each pixel: squares of `scale` pixels, or hexagons
    (:mod:`.hexagons`) for a hexagonal rule."""
    check_picture_size(cells.shape[1], cells.shape[0], scale, hexagonal)
    if hexagonal:
        return hexagon_pixels(cells, scale)
    pixels = np.ascontiguousarray(cells)
    if scale > 1:
        pixels = np.repeat(np.repeat(pixels, scale, axis=0), scale, axis=1)
    return pixels


def to_image(cells, scale: int = 1, palette: Optional[Sequence[Colour]] = None,
             hexagonal: bool = False) -> Image.Image:
    """A palette ("P" mode) image of a 2-D array of states, top row first;
    with `hexagonal`, the cells drawn as hexagons (:mod:`.hexagons`)."""
    cells = _states(cells)
    pixels = _pixels(cells, _check_scale(scale), hexagonal)
    colours = _colours_for(cells, palette)
    image = Image.frombytes("P", (pixels.shape[1], pixels.shape[0]), pixels.tobytes())
    image.putpalette([channel for colour in colours for channel in colour])
    return image


def checked_colours(palette: Sequence) -> list:
    """The palette's colours as [red, green, blue] lists; ValueError unless
    each is three whole numbers from 0 to 255."""
    colours = []
    for colour in palette:
        values = list(colour) if isinstance(colour, (list, tuple, np.ndarray)) else None
        if values is None or len(values) != 3 or not all(
                isinstance(v, (int, np.integer)) and not isinstance(v, bool) and 0 <= v <= 255
                for v in values):
            raise ValueError(f"a colour of the palette is (red, green, blue), each 0 to 255, "
                             f"not {colour!r}")
        colours.append([int(v) for v in values])
    return colours


def _colours_for(cells: np.ndarray, palette: Optional[Sequence[Colour]]) -> list:
    """The checked colours of `palette` (default the window's), which must
    colour every state of `cells`."""
    colours = checked_colours(palette or PALETTE)
    top = int(cells.max(initial=0))
    if top >= len(colours):
        raise ValueError(f"the palette has {len(colours)} colours, too few for state {top}")
    return colours


def to_rgb(cells, scale: int = 1, palette: Optional[Sequence[Colour]] = None,
           hexagonal: bool = False) -> np.ndarray:
    """The picture of a 2-D array of states as a height x width x 3 array."""
    cells = _states(cells)
    pixels = _pixels(cells, _check_scale(scale), hexagonal)
    return np.array(_colours_for(cells, palette), dtype=np.uint8).reshape(-1, 3)[pixels]


def save_png(path: Union[str, os.PathLike], cells, scale: int = 1,
             palette: Optional[Sequence[Colour]] = None, hexagonal: bool = False) -> None:
    """Saves a 2-D array of states as a PNG, `scale` pixels per cell side
    (cells drawn as hexagons with `hexagonal`)."""
    image = to_image(cells, scale, palette, hexagonal)
    with replaced(path) as temporary:
        image.save(temporary, format="PNG")


class _Animation:
    """A file that takes frames one at a time, merges equal consecutive ones
    and is renamed to its path by :meth:`close` (removed by :meth:`discard`)."""

    def __init__(self, path, scale: int, palette, duration: int, hexagonal: bool = False):
        self.scale = _check_scale(scale)
        self.hexagonal = hexagonal
        # Checked before the file is begun, not at the first frame.
        self.palette = [tuple(c) for c in checked_colours(palette or PALETTE)]
        self.duration = duration
        self.frames = 0
        self._pending: Optional[np.ndarray] = None
        self._shown = 0
        self._output = Replacement(path)

    def add(self, cells) -> None:
        """Adds a frame: a 2-D array of states like the earlier ones."""
        frame = _states(cells)
        if self._pending is not None and np.array_equal(frame, self._pending):
            self._shown += self.duration
            return
        if self._pending is not None:
            if frame.shape != self._pending.shape:
                raise ValueError("every frame of an animation must have the same size")
            self._write(self._pending, self._shown)
        else:
            check_picture_size(frame.shape[1], frame.shape[0], self.scale, self.hexagonal)
        self._pending, self._shown = frame.copy(), self.duration

    def complete(self) -> int:
        """Writes the last frame and completes the temporary file; :meth:`commit`
        then gives it its name.  Returns the number of frames stored."""
        try:
            if self._pending is None:
                raise ValueError("an animation needs at least one frame")
            self._write(self._pending, self._shown)
            self._pending = None
            self._finish()
        except BaseException:
            self.discard()
            raise
        return self.frames

    def commit(self) -> None:
        self._output.commit()

    def close(self) -> int:
        """:meth:`complete` and :meth:`commit`: the file is written."""
        self.complete()
        self.commit()
        return self.frames

    def discard(self) -> None:
        self._abandon()
        self._output.discard()

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        if kind is None:
            self.close()
        else:
            self.discard()

    def _write(self, frame, duration):
        raise NotImplementedError

    def _finish(self):
        raise NotImplementedError

    def _abandon(self):
        raise NotImplementedError


class GifWriter(_Animation):
    """An animated GIF written frame by frame, `duration` milliseconds per
    frame, repeated forever (`loop` = 0) or `loop` times; the cells drawn as
    hexagons with `hexagonal`."""

    def __init__(self, path, scale: int = 1, duration: int = 100, loop: int = 0,
                 palette: Optional[Sequence[Colour]] = None, hexagonal: bool = False):
        super().__init__(path, scale, palette, duration, hexagonal)
        self.loop = loop
        self._stream = open(self._output.temporary, "wb")  # pylint: disable=consider-using-with

    def _write(self, frame, duration):
        image = to_image(frame, self.scale, self.palette, self.hexagonal)
        if self.frames == 0:
            header, _ = GifImagePlugin.getheader(image, info={"loop": self.loop,
                                                              "duration": duration})
            self._stream.write(b"".join(header))
        for piece in GifImagePlugin.getdata(image, duration=duration, disposal=1):
            self._stream.write(piece)
        self._stream.flush()
        self.frames += 1

    def _finish(self):
        self._stream.write(b";")
        self._stream.close()

    def _abandon(self):
        self._stream.close()


def video_support() -> Optional[str]:
    """None when MP4 videos can be written, else what to install."""
    try:
        import imageio  # noqa: F401  pylint: disable=import-outside-toplevel,unused-import
        import imageio_ffmpeg  # noqa: F401  pylint: disable=import-outside-toplevel,unused-import
    except ImportError:
        return f"writing MP4 needs imageio and imageio-ffmpeg: {install_hint('video')}"
    return None


class VideoWriter(_Animation):
    """An MP4 (H.264) video written frame by frame by the ffmpeg program that
    imageio-ffmpeg ships, `fps` frames per second, one video frame per frame
    added (equal frames included, so that time runs evenly).  Sides are
    padded with the background colour to even numbers of pixels, as the video
    format needs.  The encoder never outlives this process: killed, it takes
    ffmpeg with it."""

    def __init__(self, path, scale: int = 1, fps: int = 10,
                 palette: Optional[Sequence[Colour]] = None, hexagonal: bool = False):
        missing = video_support()
        if missing:
            raise ValueError(missing)
        import imageio_ffmpeg  # pylint: disable=import-outside-toplevel

        super().__init__(path, scale, palette, 1, hexagonal)
        self.fps = fps
        try:
            self._program = imageio_ffmpeg.get_ffmpeg_exe()
        except Exception as error:
            self._output.discard()
            raise OSError(f"the video encoder did not start: {error}") from None
        self._encoder: Optional[subprocess.Popen] = None  # started with the first frame

    def _start(self, width: int, height: int) -> None:
        command = [self._program, "-y", "-loglevel", "error", "-f", "rawvideo",
                   "-pix_fmt", "rgb24", "-s", f"{width}x{height}", "-r", str(self.fps),
                   "-i", "-", "-an", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                   "-crf", str(_VIDEO_CRF), "-f", "mp4", self._output.temporary]
        try:
            self._encoder = subprocess.Popen(  # pylint: disable=consider-using-with
                command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                stderr=subprocess.PIPE,
                preexec_fn=dies_with_this_process(signal.SIGKILL))  # pylint: disable=subprocess-popen-preexec-fn
        except OSError as error:
            raise OSError(f"the video encoder did not start: {error}") from None

    def _write(self, frame, duration):
        rgb = to_rgb(frame, self.scale, self.palette, self.hexagonal)
        height, width = rgb.shape[:2]
        if height % 2 or width % 2:
            padded = np.empty((height + height % 2, width + width % 2, 3), dtype=np.uint8)
            padded[...] = self.palette[0]
            padded[:height, :width] = rgb
            rgb = padded
        if self._encoder is None:
            self._start(rgb.shape[1], rgb.shape[0])
        data = np.ascontiguousarray(rgb).tobytes()
        try:
            for _ in range(duration):  # a frame shown for longer is repeated
                self._encoder.stdin.write(data)
                self.frames += 1
        except BrokenPipeError:
            raise OSError(f"the video encoder failed: {self._stop()}") from None

    def _stop(self) -> str:
        """Ends the encoder's input, waits for it and returns what it said
        went wrong ("" when it ended well)."""
        encoder, self._encoder = self._encoder, None
        if encoder is None:
            return ""
        try:
            encoder.stdin.close()
        except BrokenPipeError:
            pass
        said = encoder.stderr.read().decode("utf-8", "replace").strip()
        encoder.stderr.close()
        if encoder.wait() != 0:
            return said.splitlines()[-1] if said else f"ffmpeg ended with {encoder.returncode}"
        return ""

    def _finish(self):
        problem = self._stop()
        if problem:
            raise OSError(f"the video encoder failed: {problem}")

    def _abandon(self):
        if self._encoder is not None:
            self._encoder.kill()  # what it has not written yet is not wanted
            self._stop()


def save_gif(path: Union[str, os.PathLike], frames: Iterable, scale: int = 1,
             duration: int = 100, loop: int = 0,
             palette: Optional[Sequence[Colour]] = None, hexagonal: bool = False) -> int:
    """Saves a sequence of 2-D arrays as an animated GIF, `duration`
    milliseconds per frame, repeated forever (`loop` = 0) or `loop` times.

    Consecutive equal frames are stored as one frame shown for their summed
    time, so a still life gives a one-frame file.  Frames are written as they
    come; with `hexagonal` the cells are drawn as hexagons.  Returns the
    number of frames stored.
    """
    with GifWriter(path, scale, duration, loop, palette, hexagonal) as writer:
        for frame in frames:
            writer.add(frame)
    return writer.frames
