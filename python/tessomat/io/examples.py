"""The pattern files that come with tessomat, inside the package, so that the
examples and notebooks find them wherever they are copied or run from."""

from __future__ import annotations

from pathlib import Path
from typing import List

PATTERNS = Path(__file__).resolve().parent.parent / "patterns"


def example_patterns() -> List[str]:
    """The names of the pattern files that come with tessomat."""
    return sorted(path.name for path in PATTERNS.iterdir() if path.is_file())


def example_pattern(name: str) -> Path:
    """The path of a pattern file that comes with tessomat, e.g.
    ``tessomat.read_rle(tessomat.example_pattern("gosper-glider-gun.rle"))``."""
    path = PATTERNS / name
    if Path(name).name != name or not path.is_file():
        raise ValueError(f"no example pattern {name!r}; there are "
                         + ", ".join(example_patterns()))
    return path
