"""Canonical names of objects: the apgcodes of the Life community, and their
extension to automata of more than two states.

An object's code is ``PREFIX_BODY``: ``xs`` and the population for a still
life (``xs4_33``, the block), ``xp`` and the period for an oscillator
(``xp2_7``, the blinker), ``xq`` and the period for a spaceship (``xq4_153``,
the glider).  The body is the extended Wechsler format of one phase in one
orientation: the pattern is cut into strips of 5 rows from the top; each
column of a strip is a character ``0``-``9``, ``a``-``v`` whose bits are its
cells (the top row is bit 0); ``z`` separates strips; runs of empty columns
are written ``0`` (one), ``w`` (two), ``x`` (three) or ``y`` and a character
for 4 to 39 of them, and the empty columns at the end of a strip are left
out.  The code of an object is the smallest over all its phases and all 8
orientations, shorter bodies before longer ones, then in character order.

Generations rules (state 1 alive, states 2 to C - 1 dying in turn) have the
community's layered form: layer 1 holds the live cells, layer 2 every dying
cell, and the layers after it the bits of how many generations a dying cell
has left (C - 1 - state), lowest bit first; the empty layers at the end are
left out, so that a still life has the code it has in the two-state rule.

Other rules of more than two states have one layer per non-zero state,
``_``-separated in state order: layer s is the Wechsler text of the cells in
state s, all layers in the one bounding box of the object's non-zero cells,
with the empty strips at the end of a layer left out and an empty layer
written ``0``.  A two-state code is thus the code of the Life community
exactly, and every state of a multi-state object stays apart.
"""

from __future__ import annotations

import functools
import re

from typing import Iterable, List, Tuple

import numpy as np

from ..engine import MAX_STATES
from ..limits import LARGEST_SIDE, quote

DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz"
#: The forms of a multi-state code: the community's layers of a Generations
#: rule, or one layer per state.
FORMS = ("generations", "states")
#: The longest run of empty columns one ``y`` code stands for.
_LONGEST_RUN = 4 + len(DIGITS) - 1
#: The prefix of an object's code, and the codes of what is no object: soups
#: that did not settle or grew for ever (``zz_LINEAR``).
_PREFIX = re.compile(r"x[spq](?:0|[1-9][0-9]{0,9})")
_CODE = re.compile(r"x[spq](?:0|[1-9][0-9]{0,9})_[0-9a-z]+(?:_[0-9a-z]+)*|zz_[A-Z]+(?:_[A-Z]+)*")
#: The longest code kept or read back (a wide object's code is long).
LONGEST_CODE = 2**20


def is_code(text) -> bool:
    """Whether `text` is a code as this module and the census write them: an
    object's code, or a ``zz_`` code; only their characters, nothing else."""
    return isinstance(text, str) and len(text) <= LONGEST_CODE and \
        _CODE.fullmatch(text) is not None


def _zeros(run: int) -> str:
    text = ""
    while run > _LONGEST_RUN:
        text += "y" + DIGITS[-1]
        run -= _LONGEST_RUN
    if run >= 4:
        text += "y" + DIGITS[run - 4]
    elif run:
        text += "0wx"[run - 1]
    return text


def wechsler(mask: np.ndarray) -> str:
    """The extended Wechsler text of a 0/1 array (top row first), in its
    position in the array (empty rows and columns on the top and left are
    written)."""
    mask = np.asarray(mask, dtype=bool)
    height, width = mask.shape
    strips = -(-height // 5)
    padded = np.zeros((strips * 5, width), dtype=np.int64)
    padded[:height] = mask
    weights = (1 << np.arange(5)).reshape(1, 5, 1)
    columns = (padded.reshape(strips, 5, width) * weights).sum(axis=1)
    parts = []
    for values in columns:
        text, run = "", 0
        for value in values:
            if value:
                text += _zeros(run) + DIGITS[value]
                run = 0
            else:
                run += 1
        parts.append(text)
    return "z".join(parts)


def orientations(cells: np.ndarray) -> Iterable[np.ndarray]:
    """The 8 rotations and reflections of a 2-D array."""
    for flipped in (cells, cells.T):
        for turns in range(4):
            yield np.rot90(flipped, turns)


def crop(cells: np.ndarray) -> Tuple[np.ndarray, int, int]:
    """(the bounding box of the non-zero cells, its left, its top); an empty
    array gives a 0 x 0 box at 0, 0."""
    rows = np.flatnonzero(cells.any(axis=1))
    columns = np.flatnonzero(cells.any(axis=0))
    if rows.size == 0:
        return cells[:0, :0], 0, 0
    top, left = rows[0], columns[0]
    return cells[top:rows[-1] + 1, left:columns[-1] + 1], int(left), int(top)


def generations_form(table, states: int) -> bool:
    """Whether a rule table (flat, states rows) is a Generations rule of more
    than two states: births make state 1, state 1 stays or turns 2, and every
    dying state k turns k + 1 whatever its neighbours (the last turns 0)."""
    if states < 3:
        return False
    rows = np.asarray(table, dtype=np.int64).reshape(states, -1)
    if not (np.isin(rows[0], (0, 1)).all() and np.isin(rows[1], (1, 2)).all()):
        return False
    return all((rows[k] == (k + 1) % states).all() for k in range(2, states))


def _generations_layers(cells: np.ndarray, states: int) -> List[np.ndarray]:
    left = np.where(cells >= 2, states - 1 - cells.astype(np.int64), 0)
    layers = [cells == 1, cells >= 2]
    for bit in range(max(states - 3, 0).bit_length()):
        layers.append((cells >= 2) & (left >> bit & 1 == 1))
    return layers


def body(cells: np.ndarray, states: int, form: str = "states") -> str:
    """The body of one phase in its given orientation (a cropped array), in
    the `form` of the rule's codes ("generations" or "states")."""
    if states <= 2:
        return wechsler(cells != 0)
    if form == "generations":
        layers = [wechsler(mask).rstrip("z") for mask in _generations_layers(cells, states)]
        while layers and not layers[-1]:
            layers.pop()
        return "_".join(layer or "0" for layer in layers)
    layers = []
    for state in range(1, states):
        text = wechsler(cells == state).rstrip("z")
        layers.append(text or "0")
    return "_".join(layers)


def _better(text: str, best) -> bool:
    return best is None or (len(text), text) < (len(best), best)


def canonical_body(phases: Iterable[np.ndarray], states: int, form: str = "states") -> str:
    """The smallest body over every phase and orientation."""
    # The same objects turn up again and again in a search's ash.
    arrays = [np.asarray(phase, dtype=np.uint8) for phase in phases]
    return _canonical_body(tuple((a.shape, a.tobytes()) for a in arrays), states, form)


@functools.lru_cache(maxsize=4096)
def _canonical_body(phases: tuple, states: int, form: str) -> str:
    best = None
    for shape, cells in phases:
        phase, _, _ = crop(np.frombuffer(cells, dtype=np.uint8).reshape(shape))
        for turned in orientations(phase):
            text = body(turned, states, form)
            if _better(text, best):
                best = text
    return best or "0"


def prefix(kind: str, period: int, population: int) -> str:
    """``xs<population>``, ``xp<period>`` or ``xq<period>``."""
    if kind == "still":
        return f"xs{population}"
    return f"{'xp' if kind == 'oscillator' else 'xq'}{period}"


def apgcode(phases, states: int, kind: str, period: int, form: str = "states") -> str:
    """The code of an object from its phases (2-D arrays of states, one per
    generation of a period), what it is, and the `form` of the rule's codes."""
    phases = [np.asarray(phase) for phase in phases]
    population = int(np.count_nonzero(phases[0]))
    return f"{prefix(kind, period, population)}_{canonical_body(phases, states, form)}"


def decode(code: str, states: int = 0, form: str = "states") -> np.ndarray:
    """The cells of a code's phase (top row first): the inverse of
    :func:`body` for the codes written here.  A code in the "generations"
    form needs the rule's number of `states`.  Raises ValueError, naming the
    position, for a text that is no such code, and for one larger than
    ``LARGEST_SIDE`` cells a side or `MAX_DECODED_CELLS` cells in all."""
    if not isinstance(code, str):
        raise TypeError(f"an apgcode is a string, not {type(code).__name__}")
    if form not in FORMS:
        raise ValueError(f"form must be one of {', '.join(FORMS)}, not {form!r}")
    if isinstance(states, bool) or not isinstance(states, (int, np.integer)) \
            or not 0 <= states <= MAX_STATES:
        raise ValueError(f"states must be a whole number from 0 to {MAX_STATES}, not {states!r}")
    at = code.find("_")
    if at < 0:
        raise ValueError(f"apgcode {quote(code)} has no '_' between its prefix and body")
    layers = []
    while at >= 0:
        end = code.find("_", at + 1)
        layers.append((at + 1, code[at + 1:] if end < 0 else code[at + 1:end]))
        at = end
    if len(layers) > MAX_STATES - 1:
        raise ValueError(f"apgcode {quote(code)} has {len(layers)} layers; codes have at most "
                         f"{MAX_STATES - 1}, one per non-zero state")
    if not _PREFIX.fullmatch(code[:layers[0][0] - 1]):
        raise ValueError(f"apgcode {quote(code)} does not start with xs, xp or xq and its "
                         "population or period")
    strips = [_decode_strips(code, start, text) for start, text in layers]
    height = 5 * max(len(layer) for layer in strips)
    width = max(len(columns) for layer in strips for columns in layer)
    if height > LARGEST_SIDE or height * max(width, 1) > MAX_DECODED_CELLS:
        raise ValueError(f"apgcode {quote(code)} is {width} x {height} cells, more than "
                         f"{MAX_DECODED_CELLS} cells or {LARGEST_SIDE} a side")
    masks = np.zeros((len(strips), height, max(width, 1)), dtype=bool)
    bits = 1 << np.arange(5)
    for layer, layer_strips in enumerate(strips):
        for n, columns in enumerate(layer_strips):
            if columns:
                values = np.array(columns)
                masks[layer, 5 * n:5 * n + 5, :len(columns)] = \
                    (values[None, :] & bits[:, None]) != 0
    cells = np.zeros(masks.shape[1:], dtype=np.uint8)
    if form == "generations" and len(masks) > 1:
        left = np.zeros(cells.shape, dtype=np.int64)
        for bit, mask in enumerate(masks[2:]):
            left |= mask.astype(np.int64) << bit
        if states < 3:
            raise ValueError(f"apgcode {quote(code)} has the layers of a Generations rule, "
                             "whose codes need the rule's number of states (3 or more)")
        dying = states - 1 - left[masks[1]]
        if dying.size and dying.min() < 2:
            raise ValueError(f"apgcode {quote(code)} has dying cells with more generations "
                             f"left than a rule of {states} states gives")
        cells[masks[1]] = dying.astype(np.uint8)
        cells[masks[0]] = 1
        return crop(cells)[0]
    for state, mask in enumerate(masks, start=1):
        cells[mask] = state
    return crop(cells)[0]


#: The most cells :func:`decode` makes.
MAX_DECODED_CELLS = 2**24


def _decode_strips(code: str, start: int, text: str) -> list:
    """The column values of each strip of the layer `text`, which starts at
    `start` in `code`."""
    if not text:
        raise ValueError(f"apgcode {quote(code)} has an empty layer at position {start}")
    strips, columns = [], []
    position = 0
    while position < len(text):
        char = text[position]
        value = DIGITS.find(char) if char.isascii() else -1
        if char == "z":
            strips.append(columns)
            columns = []
        elif char in "wx":
            columns += [0] * (2 if char == "w" else 3)
        elif char == "y":
            length = text[position + 1:position + 2]
            run = DIGITS.find(length) if length and length.isascii() else -1
            if run < 0:
                raise ValueError(f"apgcode {quote(code)}: the 'y' at position "
                                 f"{start + position} is not followed by a run length, "
                                 "0 to 9 or a to z")
            columns += [0] * (4 + run)
            position += 1
        elif 0 <= value < 32:
            columns.append(value)
        else:
            raise ValueError(f"apgcode {quote(code)}: {char!r} at position {start + position} "
                             "is not a character of a code (0 to 9, a to z)")
        if len(columns) > LARGEST_SIDE:
            raise ValueError(f"apgcode {quote(code)} is wider than {LARGEST_SIDE} cells")
        position += 1
    strips.append(columns)
    return strips
