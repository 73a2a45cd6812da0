"""Pattern files in the formats of the Life community, told apart by content.

:func:`read_pattern` reads RLE (see :mod:`tessomat.io.rle`), plaintext (``.cells``:
``!`` comment lines, then rows of ``.`` for dead and ``O`` or ``*`` for live
cells) and Life 1.06 (``#Life 1.06``, then one ``x y`` pair of a live cell per
line), each also gzip-compressed, whatever the file's name.  Every reader
bounds the pattern by the largest grid side before allocating its cells.
"""

from __future__ import annotations

import gzip
import io
import os
import re
import zlib
from typing import List, Optional, Union

import numpy as np

from ..limits import LARGEST_SIDE, MAX_FILE_BYTES
from .rle import Pattern, RleError, parse_rle

#: The formats :func:`read_pattern` tries, as its messages name them.
FORMATS = "RLE, plaintext (.cells) and Life 1.06, each also gzip-compressed"

_GZIP_MAGIC = b"\x1f\x8b"
_PLAIN_ROW = re.compile(r"[.O*]*")


def _first_line(text: str) -> str:
    for line in io.StringIO(text):
        if line.strip():
            return line.strip()
    return ""


def parse_plaintext(text: str, largest: int = LARGEST_SIDE) -> Pattern:
    """Reads a plaintext (``.cells``) pattern: ``!`` comment lines (``!Name:``
    becomes the ``#N`` name), then rows of ``.`` (dead) and ``O`` or ``*`` (live)."""
    comments: List[str] = []
    rows: List[str] = []
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("!"):
            body = line[1:].strip()
            comments.append(f"#N {body[5:].strip()}" if body.startswith("Name:")
                            else f"#C {body}".rstrip())
            continue
        row = line.rstrip()
        bad = _PLAIN_ROW.match(row).end()
        if bad < len(row):
            raise RleError(number, bad + 1, f"unexpected character {row[bad]!r}; plaintext "
                           "rows hold '.' (dead) and 'O' or '*' (live)")
        if len(row) > largest or len(rows) >= largest:
            raise RleError(number, min(len(row), largest + 1), "the pattern is larger than "
                           f"the largest grid side, {largest}")
        rows.append(row)
    while rows and not rows[-1]:
        rows.pop()
    width = max((len(row) for row in rows), default=0)
    cells = np.zeros((len(rows), width), dtype=np.uint8)
    for y, row in enumerate(rows):
        line = np.frombuffer(row.encode("ascii"), dtype=np.uint8)
        cells[y, :len(row)] = line != ord(".")
    return Pattern(cells, None, comments)


def parse_life106(text: str, largest: int = LARGEST_SIDE) -> Pattern:
    """Reads a Life 1.06 pattern: ``#Life 1.06``, then one ``x y`` pair per live
    cell (y grows downwards).  The position of the top-left cell is kept."""
    comments: List[str] = []
    xs: List[int] = []
    ys: List[int] = []
    for number, line in enumerate(text.splitlines(), 1):
        stripped = line.strip()
        if not stripped or stripped.startswith("#Life"):
            continue
        if stripped.startswith("#"):
            comments.append("#C " + stripped[2:].strip() if stripped[:2] == "#D"
                            else stripped)
            continue
        pair = re.fullmatch(r"(-?[0-9]{1,12})\s+(-?[0-9]{1,12})", stripped)
        if pair is None:
            column = len(line) - len(line.lstrip()) + 1
            raise RleError(number, column, "expected the x and y of a live cell, such as "
                           "'-1 2'")
        xs.append(int(pair.group(1)))
        ys.append(int(pair.group(2)))
    if not xs:
        return Pattern(np.zeros((0, 0), dtype=np.uint8), None, comments)
    x, y = np.array(xs, dtype=np.int64), np.array(ys, dtype=np.int64)
    width, height = int(x.max() - x.min()) + 1, int(y.max() - y.min()) + 1
    if width > largest or height > largest:
        raise RleError(1, 1, f"the cells span {width} x {height}, more than the largest "
                       f"grid side, {largest}")
    cells = np.zeros((height, width), dtype=np.uint8)
    cells[y - y.min(), x - x.min()] = 1
    return Pattern(cells, None, comments, position=(int(x.min()), int(y.min())))


def parse_pattern(data: Union[bytes, str], source: Optional[str] = None,
                  largest: int = LARGEST_SIDE) -> Pattern:
    """Reads a pattern in any format of :data:`FORMATS` from its bytes or text.

    Raises ValueError (an :class:`~tessomat.io.rle.RleError` with line and column
    for a fault inside a file) naming `source`.
    """
    prefix = f"{source}: " if source else ""
    if isinstance(data, bytes):
        if data.startswith(_GZIP_MAGIC):
            try:
                with gzip.GzipFile(fileobj=io.BytesIO(data)) as stream:
                    data = stream.read(MAX_FILE_BYTES + 1)
            except (OSError, EOFError, zlib.error) as error:
                raise ValueError(f"{prefix}a damaged gzip file ({error})") from None
            if len(data) > MAX_FILE_BYTES:
                raise ValueError(f"{prefix}more than {MAX_FILE_BYTES >> 20} MiB once "
                                 "uncompressed; the largest pattern file read is that size")
        try:
            data = data.decode("utf-8")
        except UnicodeDecodeError:
            raise ValueError(f"{prefix}not a pattern file: it is not text (tried "
                             f"{FORMATS})") from None
    text = data[1:] if data.startswith("\ufeff") else data
    first = _first_line(text)
    try:
        if first.startswith("#Life 1.06"):
            return parse_life106(text, largest)
        if first.startswith("!") or (first and _PLAIN_ROW.fullmatch(first)):
            return parse_plaintext(text, largest)
        if first.startswith("#") or re.match(r"x\s*=", first):
            return parse_rle(text, largest=largest)
    except RleError as error:
        raise RleError(error.line, error.column, error.reason, source) from None
    try:
        parse_rle(text, largest=largest)
    except RleError as error:
        reason = f"{error.reason} at line {error.line}, column {error.column}"
    else:  # pragma: no cover - the tests above send every RLE text to parse_rle
        raise AssertionError("an RLE text not told apart")
    raise ValueError(f"{prefix}not a pattern file (tried {FORMATS}; as RLE: {reason})")


def read_pattern(path: Union[str, os.PathLike], largest: int = LARGEST_SIDE) -> Pattern:
    """Reads a pattern file in any format of :data:`FORMATS`; errors name the file."""
    source = os.fspath(path)
    with open(path, "rb") as stream:
        data = stream.read(MAX_FILE_BYTES + 1)
    if len(data) > MAX_FILE_BYTES:
        raise ValueError(f"{source}: more than {MAX_FILE_BYTES >> 20} MiB; the largest "
                         "pattern file read is that size")
    return parse_pattern(data, source, largest)
