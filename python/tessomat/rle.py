"""Patterns in the run-length encoded (RLE) format of the Life community.

An RLE file holds optional ``#`` comment lines (``#N`` name, ``#C`` comment,
``#O`` author, ...), a header ``x = WIDTH, y = HEIGHT[, rule = RULE]`` and the
cells, row by row from the top row down::

    #N Glider
    x = 3, y = 3, rule = B3/S23
    bob$2bo$3o!

A row is a sequence of runs ``[count]state``, where the state is ``b`` (0) or
``o`` (1) in two-state patterns, or ``.`` (0) and ``A`` to ``X`` (1 to 24) in
multi-state ones; ``[count]$`` ends the row (and skips count - 1 empty rows), and
``!`` ends the pattern.  Cells missing at the end of a row are 0.  Spaces and
line breaks may appear anywhere in the cells, even inside a count.

A :class:`Pattern` holds the cells as a 2-D numpy array, height x width, top row
first, as the pattern is drawn.
"""

from __future__ import annotations

import os
from dataclasses import dataclass, field
from typing import List, Optional, Union

import numpy as np

#: The highest state the single-letter RLE notation can write ('X').
MAX_RLE_STATE = 24


class RleError(ValueError):
    """A malformed RLE text; ``line`` and ``column`` count from 1."""

    def __init__(self, line: int, column: int, reason: str, source: Optional[str] = None):
        self.line = line
        self.column = column
        self.reason = reason
        self.source = source
        where = f"line {line}, column {column}: {reason}"
        super().__init__(f"{source}: {where}" if source else where)


@dataclass(eq=False)
class Pattern:
    """Cells (height x width, top row first), the rule text and comment lines.

    ``comments`` holds the comment lines as written, each starting with ``#``.
    """

    cells: np.ndarray
    rule: Optional[str] = None
    comments: List[str] = field(default_factory=list)

    def __post_init__(self):
        cells = np.asarray(self.cells)
        if cells.ndim != 2:
            raise ValueError(f"pattern cells must be a 2-D array, not {cells.ndim}-D")
        if cells.size and (cells.min() < 0 or cells.max() > 255):
            raise ValueError("pattern cells must be states from 0 to 255")
        self.cells = cells.astype(np.uint8)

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
                and self.rule == other.rule and self.comments == other.comments)

    def __repr__(self):
        rule = f", rule={self.rule!r}" if self.rule else ""
        return f"Pattern({self.width} x {self.height}{rule}, {np.count_nonzero(self.cells)} cells)"

    def to_rle(self, multistate: Optional[bool] = None, line_width: int = 70) -> str:
        return to_rle(self.cells, rule=self.rule, comments=self.comments,
                      multistate=multistate, line_width=line_width)


def _state_of(char: str) -> Optional[int]:
    if char in "b.":
        return 0
    if char == "o":
        return 1
    if "A" <= char <= "X":
        return ord(char) - ord("A") + 1
    return None


def _parse_header(line: str, number: int):
    """`x = W, y = H[, rule = R]` -> (width, height, rule)."""
    values = {}
    column = 0
    while column < len(line):
        while column < len(line) and line[column] in " \t":
            column += 1
        start = column
        while column < len(line) and line[column].isalpha():
            column += 1
        key = line[start:column]
        if key not in ("x", "y", "rule"):
            what = f"unknown header key {key!r}" if key else "expected a header key"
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
            if not value.isdigit():
                raise RleError(number, value_start + 1,
                               f"{key} must be a whole number, not {value!r}")
            values[key] = int(value)
        column = end + 1
        if end == len(line):
            break
    for key in ("x", "y"):
        if key not in values:
            raise RleError(number, len(line) + 1, f"the header lacks '{key} = ...'")
    return values["x"], values["y"], values.get("rule")


def parse_rle(text: str, source: Optional[str] = None) -> Pattern:
    """Reads a pattern from RLE text.  Raises :class:`RleError` (a ValueError)
    naming the line and column of the first fault; `source` prefixes the message."""
    try:
        return _parse_rle(text)
    except RleError as error:
        if source is None:
            raise
        raise RleError(error.line, error.column, error.reason, source) from None


def _parse_rle(text: str) -> Pattern:
    lines = text.splitlines()
    comments: List[str] = []
    header = None
    for number, line in enumerate(lines, 1):
        stripped = line.strip()
        if not stripped:
            continue
        if stripped.startswith("#"):
            comments.append(stripped)
            continue
        if not stripped.startswith("x"):
            column = len(line) - len(line.lstrip()) + 1
            raise RleError(number, column, "expected the header "
                           "'x = WIDTH, y = HEIGHT[, rule = RULE]' before the cells")
        header = (number, _parse_header(line.rstrip(), number))
        break
    if header is None:
        raise RleError(len(lines) + 1, 1, "no header 'x = WIDTH, y = HEIGHT' found")
    header_line, (width, height, rule) = header

    cells = np.zeros((height, width), dtype=np.uint8)
    x = y = 0
    count = None
    count_at = (0, 0)
    finished = False
    number = header_line
    for number in range(header_line + 1, len(lines) + 1):
        line = lines[number - 1]
        if line.lstrip().startswith("#"):
            comments.append(line.strip())
            continue
        for column, char in enumerate(line, 1):
            if char in " \t\r":
                continue
            if char.isdigit():
                if count is None:
                    count, count_at = 0, (number, column)
                count = count * 10 + int(char)
                continue
            run = 1 if count is None else count
            if count == 0:
                raise RleError(*count_at, "a run count must be at least 1")
            if char == "!":
                if count is not None:
                    raise RleError(*count_at, f"the run count {count} is not followed "
                                   "by a state or '$'")
                finished = True
                break
            if char == "$":
                y += run
                x = 0
            else:
                state = _state_of(char)
                if state is None:
                    raise RleError(number, column, f"unexpected character {char!r}; cells are "
                                   "b, o, '.', A to X, '$' (end of row) and '!' (end)")
                if y >= height:
                    raise RleError(number, column, f"row {y + 1} of the cells is beyond "
                                   f"y = {height}")
                if x + run > width:
                    raise RleError(number, column, f"row {y + 1} reaches {x + run} cells, "
                                   f"more than x = {width}")
                cells[y, x:x + run] = state
                x += run
            count = None
        if finished:
            break
    if not finished:
        last = lines[-1] if lines else ""
        raise RleError(max(number, 1), len(last) + 1, "the cells do not end with '!'")
    return Pattern(cells, rule, comments)


def read_rle(path: Union[str, os.PathLike]) -> Pattern:
    """Reads an RLE file (errors name the file, line and column)."""
    with open(path, encoding="utf-8") as stream:
        return parse_rle(stream.read(), source=os.fspath(path))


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
           line_width: int = 70) -> str:
    """RLE text of a 2-D array of states (top row first).

    Two-state cells are written with ``b``/``o`` and others with ``.``/``A``...;
    `multistate` True forces the letters (as for a pattern of a Generations or
    Wireworld rule that happens to hold only states 0 and 1).  Lines of cells are
    at most `line_width` characters long and never split a run.  `comments` are
    written before the header, one per line; a line that does not start with
    ``#`` is written as a ``#C`` comment.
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
    for comment in comments:
        for line in str(comment).splitlines() or [""]:
            line = line.rstrip()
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
              multistate: Optional[bool] = None) -> None:
    """Writes cells (a 2-D array or a :class:`Pattern`) as an RLE file."""
    if isinstance(cells, Pattern):
        rule = cells.rule if rule is None else rule
        comments = comments or cells.comments
        cells = cells.cells
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(to_rle(cells, rule=rule, comments=comments, multistate=multistate))
