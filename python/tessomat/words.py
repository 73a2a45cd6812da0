"""How the commands write counts and long names in their lines and tables."""

from __future__ import annotations

from typing import Optional

#: What stands for the end of a name cut short in a table.
ELLIPSIS = "…"


def counted(count: int, word: str, plural: Optional[str] = None) -> str:
    """``1 soup``, ``2 soups``: `count` and `word`, in the plural (`plural`, or
    `word` with an s) unless there is one."""
    return f"{count} {word if count == 1 else (plural or word + 's')}"


def cut(text: str, width: int) -> str:
    """`text` within `width` characters: a longer one ends in an ellipsis,
    so that a table's columns stay in line (files keep names whole)."""
    return text if len(text) <= width else text[:max(width - 1, 0)] + ELLIPSIS
