"""The command line's window: the options --speed, --paused and --edit, and
the window they open when no --generations is given."""

from __future__ import annotations

import argparse
from typing import Optional

import numpy as np

LARGEST_SPEED = 4096

#: Printed when the window opens; the README's "Controls" table has the details.
CONTROLS = ("Controls: Space pause/resume, N step, +/- speed, mouse wheel zoom, 0 whole grid, "
            "right drag or Shift+arrows pan, left drag draw, 1-9 or Tab state, "
            "Ctrl+right click or Backspace erase, Escape quit. "
            "Editing: Shift+left drag select (Ctrl+A all), Ctrl+C copy, Ctrl+X cut, "
            "Ctrl+V paste at the pointer, R/Shift+R rotate and H/V mirror the clipboard, "
            "Delete clear, Ctrl+F random fill, Ctrl+Z undo, Ctrl+Shift+Z or Ctrl+Y redo.")


def _speed(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
    if not 1 <= value <= LARGEST_SPEED:
        raise argparse.ArgumentTypeError(f"{value} is not from 1 to {LARGEST_SPEED}")
    return value


def add_window_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "--speed", type=_speed, metavar="N",
        help="generations per displayed frame when the window opens, 1 to %d, e.g. "
             "--speed 8 (default 1; + and - change it in the window)" % LARGEST_SPEED)
    parser.add_argument(
        "--paused", action="store_true",
        help="open the window paused: Space resumes, N steps one generation, e.g. "
             "glider-gun.rle --paused")
    parser.add_argument(
        "--edit", action="store_true",
        help="draw in the window: it opens paused on the pattern, or on an empty grid "
             "of --size, and with --rle or --png the grid on screen when the window "
             "closes is saved, e.g. --edit -s 64x48 --rle drawn.rle")


def window_option_problem(args) -> Optional[str]:
    """What is wrong with the window options as given, if anything."""
    if args.generations is not None:
        given = [name for name, value in (("--speed", args.speed is not None),
                                          ("--paused", args.paused), ("--edit", args.edit))
                 if value]
        if given:
            return (f"{', '.join(given)} set up the window, and --generations computes "
                    "without one")
    if args.edit:
        unused = [name for name, value in (("--gif", args.gif), ("--mp4", args.mp4),
                                           ("--headless", args.headless))
                  if value]
        if unused:
            return f"--edit draws in a window until it is closed: {', '.join(unused)} has no use"
    return None


def starting_cells(args, cells: np.ndarray) -> np.ndarray:
    """The grid the run starts from: with --edit and no pattern, an empty one."""
    if args.edit and args.pattern is None:
        return np.zeros_like(cells)
    return cells


def window_settings(args) -> dict:
    """Simulation.show's arguments for the window the options ask for: the
    status in the title, and with --edit paused, keeping what was drawn."""
    return dict(speed=args.speed or 1, paused=args.paused or args.edit, keep=args.edit,
                status_in_title=True)
