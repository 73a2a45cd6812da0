"""The table of a sweep: its columns, a CSV file that grows row by row, and
filters and sorting given as text (``class=periodic``, ``activity>0.1``),
parsed and never evaluated as code."""

from __future__ import annotations

import csv
import os
import re
from dataclasses import dataclass
from typing import Iterable, List, Optional, Union

#: What a rule did (the ``class`` column), in the order of how much is going on.
CLASSES = ("died", "still", "periodic", "moving", "active")

#: The columns of a sweep's table, as the CSV file has them: the first nine
#: as they have always been, then the displacement of a moving grid, the
#: measures of interest, and the object columns (objects to osc_period, filled
#: by sweeps that look for objects).
COLUMNS = ("index", "rule", "seed", "states", "class", "period", "activity", "population",
           "census", "dx", "dy", "entropy", "entropy_var", "compress", "objects", "ships",
           "velocities", "osc_period")
#: Columns that hold numbers (compared as numbers; the largest sorts first).
NUMERIC = frozenset({"index", "seed", "states", "period", "dx", "dy", "activity",
                     "population", "entropy", "entropy_var", "compress", "objects",
                     "velocities", "osc_period"})
#: Columns written with six decimals.
DECIMAL = frozenset({"activity", "entropy", "entropy_var", "compress"})
#: Columns that hold one of a few words, with those words.
CHOICES = {"class": CLASSES}


def cell_text(column: str, value) -> str:
    """A value as the CSV file writes it."""
    if value is None:
        return ""
    if column in DECIMAL:
        return f"{value:.6f}"
    if column == "census":
        return " ".join(str(count) for count in value)
    return str(value)


class CsvTable:
    """A CSV file of rows written as they come: the header first, then each
    batch of rows flushed to the file at once."""

    def __init__(self, path: Union[str, os.PathLike]):
        self.path = path
        self._stream = open(path, "w", newline="", encoding="utf-8")
        self._writer = csv.writer(self._stream)
        self._writer.writerow(COLUMNS)
        self._stream.flush()

    def write(self, rows: Iterable) -> None:
        for row in rows:
            values = row.values()
            self._writer.writerow([cell_text(c, values[c]) for c in COLUMNS])
        self._stream.flush()
        os.fsync(self._stream.fileno())

    def close(self) -> None:
        self._stream.close()


_CONDITION = re.compile(r"\s*([A-Za-z_]+)\s*(>=|<=|!=|=|>|<)\s*(.*?)\s*$")


@dataclass(frozen=True)
class Condition:
    """A filter on one column: ``column op value``."""

    column: str
    op: str
    value: str

    def __call__(self, row) -> bool:
        actual = row.values()[self.column]
        if self.op in ("=", "!="):
            if self.column in NUMERIC and actual is not None and _is_number(self.value):
                same = float(actual) == float(self.value)
            else:
                same = cell_text(self.column, actual).lower() == self.value.lower()
            return same if self.op == "=" else not same
        if actual is None:
            return False
        wanted = float(self.value)
        return {">": actual > wanted, "<": actual < wanted,
                ">=": actual >= wanted, "<=": actual <= wanted}[self.op]


def _is_number(text: str) -> bool:
    try:
        float(text)
    except ValueError:
        return False
    return True


def parse_condition(text: str) -> Condition:
    """A :class:`Condition` from text such as ``class=periodic`` or
    ``activity>0.05``; ValueError says what is wrong in one line."""
    match = _CONDITION.fullmatch(text)
    if not match or not match.group(3):
        raise ValueError(f"{text!r} is not COLUMN=VALUE or COLUMN>NUMBER "
                         "(also !=, <, >=, <=), e.g. class=periodic or activity>0.1")
    column, op, value = match.group(1).lower(), match.group(2), match.group(3)
    if column not in COLUMNS:
        raise ValueError(f"{text!r}: no column {column!r}; the columns are "
                         + ", ".join(COLUMNS))
    if op not in ("=", "!=") and column not in NUMERIC:
        raise ValueError(f"{text!r}: {column} is not a number column, so only = and != "
                         "apply to it")
    if column in NUMERIC and not _is_number(value):
        raise ValueError(f"{text!r}: {value!r} is not a number")
    if column in CHOICES and value.lower() not in CHOICES[column]:
        raise ValueError(f"{text!r}: {column} is one of {', '.join(CHOICES[column])}, "
                         f"not {value!r}")
    return Condition(column, op, value)


def select(rows: Iterable, conditions: Iterable[Condition] = (), sort: Optional[str] = None,
           top: Optional[int] = None) -> List:
    """The rows that meet every condition, sorted by column `sort` (largest
    first for numbers, alphabetically for text, empty cells last), at most
    `top` of them."""
    chosen = [row for row in rows if all(condition(row) for condition in conditions)]
    if sort is not None:
        sort = sort.lower()
        if sort not in COLUMNS:
            raise ValueError(f"cannot sort by {sort!r}; the columns are " + ", ".join(COLUMNS))
        present = [row for row in chosen if row.values()[sort] is not None]
        missing = [row for row in chosen if row.values()[sort] is None]
        if sort in NUMERIC:
            present.sort(key=lambda row: row.values()[sort], reverse=True)
        else:
            present.sort(key=lambda row: cell_text(sort, row.values()[sort]))
        chosen = present + missing
    return chosen if top is None else chosen[:top]
