"""Sizes the toolkit checks before it allocates anything of that size.

Every check that a grid, pattern, picture or file is not too large reads its
bound from here, so that a tiny file that claims a huge size is refused at
once instead of after gigabytes have been allocated.
"""

from __future__ import annotations

#: The largest grid side checked before a run.  The engine itself refuses a
#: grid larger than its OpenGL implementation's textures (16384 with Mesa and
#: most desktop drivers); asking it would mean making a context first.
LARGEST_SIDE = 16384

#: The most pixels one picture (PNG, or a GIF or video frame) may have.
MAX_PICTURE_PIXELS = 100_000_000

#: The most bytes a pattern or rule file may hold once decompressed.
MAX_FILE_BYTES = 256 * 1024 * 1024

#: The most characters of a user's text (a rule, a number) quoted in a message.
QUOTE_LENGTH = 40


def quote(text: str, length: int = QUOTE_LENGTH) -> str:
    """`text` as repr() shows it, cut to about `length` characters, so that a
    message never repeats a huge input."""
    if len(text) > length:
        return repr(text[:length]) + f"... ({len(text)} characters)"
    return repr(text)

#: The largest seed of a random soup (numpy's generators take 32 bits).
LARGEST_SEED = 2**32 - 1

#: The longest period an object search runs a cluster for.
LARGEST_PERIOD = 10_000

#: The most cells of the grids a soup search holds in one batch; soups on
#: larger tori run in smaller batches.
SEARCH_BATCH_CELLS = 2**25

#: The most generations one run computes.
LARGEST_GENERATIONS = 10**15

#: The largest side of a search's soup, and the longest seed string of one.
LARGEST_SOUP_SIZE = 256
LONGEST_SEED_STRING = 200
