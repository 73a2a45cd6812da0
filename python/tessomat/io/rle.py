"""Patterns in the run-length encoded (RLE) format of the Life community.

An RLE file holds optional ``#`` comment lines (``#N`` name, ``#C`` comment,
``#O`` author, ...), a header ``x = WIDTH, y = HEIGHT[, rule = RULE]`` and the
cells, row by row from the top row down::

    #N Glider
    #CXRLE Pos=-1,-1 Gen=4
    x = 3, y = 3, rule = B3/S23:T120,90
    bob$2bo$3o!

A row is a sequence of runs ``[count]state``, where the state is ``b`` (0) or
``o`` (1) in two-state patterns, or ``.`` (0) and ``A`` to ``X`` (1 to 24) in
multi-state ones; ``[count]$`` ends the row (and skips count - 1 empty rows), and
``!`` ends the pattern.  Cells missing at the end of a row are 0.  Spaces and
line breaks may appear anywhere in the cells, even inside a count.

The ``#CXRLE`` line gives the generation (``Gen=``) and the position of the
pattern's top-left cell (``Pos=``, counted from the centre of the grid);
:class:`Pattern` keeps them as :attr:`Pattern.generation` and
:attr:`Pattern.position`.  A ``:Tw,h`` suffix of the rule names the torus the
pattern was saved from.

The reader is as lenient as the Life programs are: cells beyond the header's
size, and a missing ``!``, give an :class:`RleWarning` and the pattern as
written.  It refuses, with the line and column, anything it cannot read, and a
header or run that goes beyond the largest grid side before allocating it.  It
takes time linear in the length of its input.

A :class:`Pattern` holds the cells as a 2-D numpy array, height x width, top row
first, as the pattern is drawn.
"""

from __future__ import annotations

import os
import re
import warnings
from dataclasses import dataclass, field
from typing import List, Optional, Tuple, Union

import numpy as np

from ..limits import LARGEST_SIDE, quote
from .outputs import replaced

#: The highest state the single-letter RLE notation can write ('X').
MAX_RLE_STATE = 24
#: The most digits of a generation or position in a ``#CXRLE`` line.
_MAX_DIGITS = 30


class RleError(ValueError):
    """A malformed RLE text; ``line`` and ``column`` count from 1."""

    def __init__(self, line: int, column: int, reason: str, source: Optional[str] = None):
        self.line = line
        self.column = column
        self.reason = reason
        self.source = source
        where = f"line {line}, column {column}: {reason}"
        super().__init__(f"{source}: {where}" if source else where)


class RleWarning(UserWarning):
    """A pattern read as written although it departs from the format."""


@dataclass(eq=False)
class Pattern:
    """Cells (height x width, top row first), the rule text and comment lines.

    ``comments`` holds the comment lines as written, each starting with ``#``,
    except the ``#CXRLE`` line, whose ``Gen=`` and ``Pos=`` are kept in
    `generation` and `position` (x, y of the top-left cell from the grid's
    centre) and written back by :meth:`to_rle`.
    """

    cells: np.ndarray
    rule: Optional[str] = None
    comments: List[str] = field(default_factory=list)
    generation: Optional[int] = None
    position: Optional[Tuple[int, int]] = None

    def __post_init__(self):
        cells = np.asarray(self.cells)
        if cells.ndim != 2:
            raise ValueError(f"pattern cells must be a 2-D array, not {cells.ndim}-D")
        if cells.size and (cells.min() < 0 or cells.max() > 255):
            raise ValueError("pattern cells must be states from 0 to 255")
        self.cells = cells.astype(np.uint8, copy=False)

    @property
    def width(self) -> int:
        return self.cells.shape[1]

    @property
    def height(self) -> int:
        return self.cells.shape[0]

    @property
    def name(self) -> Optional[str]:
        """The text of the first ``#N`` line, if any."""
        for line in self.comments:
            if line.startswith("#N"):
                return line[2:].strip()
        return None

    def __eq__(self, other):
        if not isinstance(other, Pattern):
            return NotImplemented
        return (self.cells.shape == other.cells.shape and bool(np.all(self.cells == other.cells))
                and self.rule == other.rule and self.comments == other.comments
                and self.generation == other.generation and self.position == other.position)

    def __repr__(self):
        rule = f", rule={self.rule!r}" if self.rule else ""
        return f"Pattern({self.width} x {self.height}{rule}, {np.count_nonzero(self.cells)} cells)"

    def to_rle(self, multistate: Optional[bool] = None, line_width: int = 70) -> str:
        return to_rle(self.cells, rule=self.rule, comments=self.comments,
                      multistate=multistate, line_width=line_width,
                      generation=self.generation, position=self.position)


def _state_of(char: str) -> Optional[int]:
    if char in "b.":
        return 0
    if char == "o":
        return 1
    if "A" <= char <= "X":
        return ord(char) - ord("A") + 1
    return None


def _whole(text: str, digits: int) -> Optional[int]:
    """The value of a string of ASCII digits no longer than `digits`, else None."""
    if not re.fullmatch(r"[0-9]+", text) or len(text.lstrip("0")) > digits:
        return None
    return int(text)


def _parse_header(line: str, number: int, largest: int):
    """`x = W, y = H[, rule = R]` -> (width, height, rule)."""
    values = {}
    column = 0
    while column < len(line):
        while column < len(line) and line[column] in " \t":
            column += 1
        start = column
        while column < len(line) and line[column].isalpha() and column - start < 8:
            column += 1
        key = line[start:column]
        if key not in ("x", "y", "rule"):
            what = f"unknown header key {quote(key)}" if key else "expected a header key"
            raise RleError(number, start + 1, f"{what}; the header is "
                           "'x = WIDTH, y = HEIGHT[, rule = RULE]'")
        if key in values:
            raise RleError(number, start + 1, f"{key!r} appears twice in the header")
        while column < len(line) and line[column] in " \t":
            column += 1
        if column >= len(line) or line[column] != "=":
            raise RleError(number, column + 1, f"expected '=' after {key!r}")
        column += 1
        end = len(line) if key == "rule" else line.find(",", column)
        end = len(line) if end < 0 else end
        value_start = column + len(line[column:end]) - len(line[column:end].lstrip())
        value = line[column:end].strip()
        if key == "rule":
            if not value:
                raise RleError(number, value_start + 1, "empty rule in the header")
            values[key] = value
        else:
            size = _whole(value, len(str(largest)))
            if size is None and re.fullmatch(r"[0-9]+", value):
                size = largest + 1
            if size is None:
                raise RleError(number, value_start + 1,
                               f"{key} must be a whole number, not {quote(value)}")
            if size > largest:
                raise RleError(number, value_start + 1, f"{key} = {quote(value)[1:-1]} is "
                               f"more than the largest grid side, {largest}")
            values[key] = size
        column = end + 1
        if end == len(line):
            break
    for key in ("x", "y"):
        if key not in values:
            raise RleError(number, len(line) + 1, f"the header lacks '{key} = ...'")
    return values["x"], values["y"], values.get("rule")


def _extended(line: str, number: int):
    """(generation, position) of a ``#CXRLE`` line."""
    generation = position = None
    found = re.search(r"Gen\s*=\s*(\S*)", line)
    if found:
        generation = _whole(found.group(1), _MAX_DIGITS)
        if generation is None:
            raise RleError(number, found.start(1) + 1, "Gen= must be a whole number of at "
                           f"most {_MAX_DIGITS} digits, not {quote(found.group(1))}")
    found = re.search(r"Pos\s*=\s*(\S*)", line)
    if found:
        parts = re.fullmatch(r"(-?)([0-9]+),(-?)([0-9]+)", found.group(1))
        values = parts and [_whole(parts.group(k), _MAX_DIGITS) for k in (2, 4)]
        if not values or None in values:
            raise RleError(number, found.start(1) + 1,
                           f"Pos= must be X,Y in whole numbers, not {quote(found.group(1))}")
        position = (-values[0] if parts.group(1) else values[0],
                    -values[1] if parts.group(3) else values[1])
    return generation, position


# A run count may be split by spaces and line breaks; '#' starts a comment line.
_TOKEN = re.compile(r"(?P<count>[0-9]+(?:[ \t\n]+[0-9]+)*)|[ \t\n]+|(?P<comment>#[^\n]*)"
                    r"|(?P<char>.)", re.S)


def parse_rle(text: str, source: Optional[str] = None,
              largest: int = LARGEST_SIDE) -> Pattern:
    """Reads a pattern from RLE text.  Raises :class:`RleError` (a ValueError)
    naming the line and column of the first fault; `source` prefixes the message.

    Neither the header's size nor the cells may go beyond `largest` cells
    across or down.  Departures that the Life programs accept give an
    :class:`RleWarning` instead.
    """
    try:
        return _parse_rle(text, largest)
    except RleError as error:
        if source is None:
            raise
        raise RleError(error.line, error.column, error.reason, source) from None


def _position(text: str, offset: int) -> Tuple[int, int]:
    line_start = text.rfind("\n", 0, offset) + 1
    return text.count("\n", 0, offset) + 1, offset - line_start + 1


def _parse_rle(text: str, largest: int) -> Pattern:
    if text.startswith("\ufeff"):
        text = text[1:]
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    comments: List[str] = []
    generation = position = None
    header = None
    offset, number = 0, 0
    while offset < len(text) or number == 0:
        number += 1
        end = text.find("\n", offset)
        end = len(text) if end < 0 else end
        line, offset = text[offset:end], end + 1
        stripped = line.strip()
        if stripped.startswith("#CXRLE"):
            generation, position = _extended(line, number)
        elif stripped.startswith("#"):
            comments.append(stripped)
        elif stripped:
            if not stripped.startswith("x"):
                column = len(line) - len(line.lstrip()) + 1
                raise RleError(number, column, "expected the header "
                               "'x = WIDTH, y = HEIGHT[, rule = RULE]' before the cells")
            header = _parse_header(line.rstrip(), number, largest)
            break
        if offset > len(text):
            break
    if header is None:
        raise RleError(text.count("\n") + (0 if text.endswith("\n") or not text else 1) + 1, 1,
                       "no header 'x = WIDTH, y = HEIGHT' found")
    width, height, rule = header

    cells = np.zeros((height, width), dtype=np.uint8)
    x = y = reach_x = reach_y = 0
    count = None
    count_at = 0
    finished = False
    for token in _TOKEN.finditer(text, min(offset, len(text))):
        kind = token.lastgroup
        if kind is None:
            continue
        if kind == "count":
            digits = "".join(token.group().split())
            count = _whole(digits, len(str(largest)))
            count_at = token.start()
            if count is None or count > largest:
                shown = digits if len(digits) <= 20 else f"of {len(digits)} digits"
                raise RleError(*_position(text, count_at), f"the run count {shown} is more "
                               f"than the largest grid side, {largest}")
            if count == 0:
                raise RleError(*_position(text, count_at), "a run count must be at least 1")
            continue
        if kind == "comment":
            if text[text.rfind("\n", 0, token.start()) + 1:token.start()].strip() == "" \
                    and count is None:
                comments.append(token.group().strip())
                continue
            char = "#"
        else:
            char = token.group()
        run = 1 if count is None else count
        if char == "!":
            if count is not None:
                raise RleError(*_position(text, count_at), f"the run count {count} is not "
                               "followed by a state or '$'")
            finished = True
            break
        if char == "$":
            y += run
            x = 0
            if y > largest:
                raise RleError(*_position(text, token.start()), f"the cells reach row {y + 1}, "
                               f"more than the largest grid side, {largest}")
        else:
            state = _state_of(char)
            if state is None:
                raise RleError(*_position(text, token.start()), f"unexpected character "
                               f"{char!r}; cells are b, o, '.', A to X, '$' (end of row) "
                               "and '!' (end)")
            if x + run > largest or y >= largest:
                raise RleError(*_position(text, token.start()), f"row {y + 1} reaches "
                               f"{x + run} cells, more than the largest grid side, {largest}")
            if state:
                if y >= cells.shape[0] or x + run > cells.shape[1]:
                    cells = _grown(cells, y + 1, x + run, largest)
                cells[y, x:x + run] = state
                reach_y = max(reach_y, y + 1)
                reach_x = max(reach_x, x + run)
            x += run
        count = None
    if not finished:
        warnings.warn(RleWarning("the cells do not end with '!'; read to the end of the text"),
                      stacklevel=4)
    if reach_x > width or reach_y > height:
        warnings.warn(RleWarning(f"the cells reach {reach_x} x {reach_y}, beyond the header's "
                                 f"x = {width}, y = {height}; read as written"), stacklevel=4)
    cells = cells[:max(height, reach_y), :max(width, reach_x)]
    return Pattern(cells, rule, comments, generation, position)


def _grown(cells: np.ndarray, rows: int, columns: int, largest: int) -> np.ndarray:
    """`cells` in an array of at least `rows` x `columns` (twice as large as
    needed, up to `largest`, so that growing row by row costs linear time)."""
    height = max(cells.shape[0], min(largest, max(rows, 2 * cells.shape[0])))
    width = max(cells.shape[1], min(largest, max(columns, 2 * cells.shape[1])))
    grown = np.zeros((height, width), dtype=np.uint8)
    grown[:cells.shape[0], :cells.shape[1]] = cells
    return grown


def read_rle(path: Union[str, os.PathLike], largest: int = LARGEST_SIDE) -> Pattern:
    """Reads an RLE file (errors name the file, line and column).

    :func:`tessomat.io.formats.read_pattern` also reads the other pattern formats.
    """
    source = os.fspath(path)
    with open(path, "rb") as stream:
        data = stream.read()
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        column = error.start - (data.rfind(b"\n", 0, error.start) + 1) + 1
        raise RleError(line, column, f"not an RLE file: it is not text (byte "
                       f"0x{data[error.start]:02x} is not UTF-8)", source) from None
    return parse_rle(text, source=source, largest=largest)


def _runs(row: np.ndarray):
    """(count, state) runs of a row without its trailing zeros."""
    nonzero = np.flatnonzero(row)
    if not len(nonzero):
        return []
    row = row[:nonzero[-1] + 1]
    edges = np.flatnonzero(np.diff(row.astype(np.int16))) + 1
    starts = np.concatenate(([0], edges))
    ends = np.concatenate((edges, [len(row)]))
    return [(int(end - start), int(row[start])) for start, end in zip(starts, ends)]


def to_rle(cells, rule: Optional[str] = None, comments=(), multistate: Optional[bool] = None,
           line_width: int = 70, generation: Optional[int] = None,
           position: Optional[Tuple[int, int]] = None) -> str:
    """RLE text of a 2-D array of states (top row first).

    Two-state cells are written with ``b``/``o`` and others with ``.``/``A``...;
    `multistate` True forces the letters (as for a pattern of a Generations or
    Wireworld rule that happens to hold only states 0 and 1).  Lines of cells are
    at most `line_width` characters long and never split a run.  `comments` are
    written before the header, one per line; a line that does not start with
    ``#`` is written as a ``#C`` comment.  A `generation` or `position` is
    written first, in a ``#CXRLE`` line.
    """
    if isinstance(cells, Pattern):
        cells = cells.cells
    cells = np.asarray(cells)
    if cells.ndim != 2:
        raise ValueError(f"cells must be a 2-D array, not {cells.ndim}-D")
    top = int(cells.max()) if cells.size else 0
    if (cells.size and cells.min() < 0) or top > MAX_RLE_STATE:
        raise ValueError(f"RLE writes states 0 to {MAX_RLE_STATE} only")
    if multistate is None:
        multistate = top > 1
    if not multistate and top > 1:
        raise ValueError("states above 1 need the multi-state notation")
    letters = ("." + "".join(chr(ord("A") + k) for k in range(MAX_RLE_STATE))) \
        if multistate else "bo"

    tokens = []
    pending_rows = 0
    for row in cells:
        runs = _runs(row)
        if not runs:
            pending_rows += 1
            continue
        if tokens or pending_rows:
            ends = pending_rows + (1 if tokens else 0)
            tokens.append(f"{ends if ends > 1 else ''}$")
        pending_rows = 0
        tokens.extend(f"{count if count > 1 else ''}{letters[state]}" for count, state in runs)
    tokens.append("!")

    height, width = cells.shape
    out = []
    extended = ([f"Pos={position[0]},{position[1]}"] if position is not None else []) + \
        ([f"Gen={generation}"] if generation is not None else [])
    if extended:
        out.append("#CXRLE " + " ".join(extended))
    for comment in comments:
        for line in str(comment).splitlines() or [""]:
            line = line.rstrip()
            if not line.startswith("#CXRLE"):
                out.append(line if line.startswith("#") else f"#C {line}".rstrip())
    out.append(f"x = {width}, y = {height}" + (f", rule = {rule}" if rule else ""))
    line = ""
    for token in tokens:
        if line and len(line) + len(token) > line_width:
            out.append(line)
            line = ""
        line += token
    out.append(line)
    return "\n".join(out) + "\n"


def write_rle(path: Union[str, os.PathLike], cells, rule: Optional[str] = None, comments=(),
              multistate: Optional[bool] = None, generation: Optional[int] = None,
              position: Optional[Tuple[int, int]] = None) -> None:
    """Writes cells (a 2-D array or a :class:`Pattern`) as an RLE file, through
    a temporary file in the same folder, so that a failure keeps an old file."""
    if isinstance(cells, Pattern):
        rule = cells.rule if rule is None else rule
        comments = comments or cells.comments
        generation = cells.generation if generation is None else generation
        position = cells.position if position is None else position
        cells = cells.cells
    text = to_rle(cells, rule=rule, comments=comments, multistate=multistate,
                  generation=generation, position=position)
    with replaced(path) as temporary:
        with open(temporary, "w", encoding="utf-8") as stream:
            stream.write(text)
