"""The ``tessomat`` command: run a rule on an RLE pattern or a random soup."""

from __future__ import annotations

import argparse
import os
import sys
from typing import List, Optional

from .grids import place_array, soup
from .headless import HeadlessError, virtual_display
from .pictures import save_gif, save_png
from .rle import read_rle, to_rle
from .rules import NAMED_RULES, parse_rule
from .simulate import EngineError, Simulation

DEFAULT_SIZE = (200, 150)
MARGIN = 20
LARGEST_SIDE = 32768

DESCRIPTION = """\
Runs a cellular automaton on the GPU, on a torus, from an RLE pattern file or
from a seeded random soup, and shows it in a window.  With --generations the run
stops after that many generations and prints how many cells are in each state;
--rle, --png and --gif save the result.  Without --generations the window shows
the automaton until it is closed (or Escape is pressed)."""

EPILOG = """\
rules (--rule, case-insensitive):
  B3/S23, S23/B3    Life-like: birth / survival neighbour counts (0-8)
  23/3              the same, older survival/birth order
  B2/S/C3           Generations with C states (here Brian's Brain)
  345/2/4           Generations, older survival/birth/states order
  wireworld         0 empty, 1 electron head, 2 tail, 3 conductor
  cyclic:14:1       cyclic automaton: STATES[:THRESHOLD]
  random:5:42       random rule: STATES:SEED
  names             %s

long runs:
  A bounded run is split into chunks of --chunk generations.  Each chunk is a
  separate run of the engine (its window opens and closes again) that starts
  from the previous chunk's result; the result is the same as one long run.
  A run of more than one chunk prints a progress line on stderr after each
  chunk ("generation 2000 of 5000 (40%%)"), unless --quiet is given.

examples:
  tessomat glider-gun.rle                          show a pattern until closed
  tessomat glider-gun.rle -g 300 --png gun.png     300 generations, save a picture
  tessomat -r B2/S/C3 -s 320x240 --density 0.2 -g 500 --headless
  tessomat -r cyclic:14:1 -s 100x100 -g 200 --gif cyclic.gif --gif-every 10 --headless
  python -m tessomat --rule 23/3 --seed 7 --generations 1000 --rle out.rle

exit status: 0 on success, 2 for a bad option, file, rule or size, 1 when the
automaton could not be run (no display, no Xvfb, the engine refused it).
""" % ", ".join(NAMED_RULES)


class UsageError(Exception):
    """A problem with what the user asked for (exit status 2)."""


class RunFailure(Exception):
    """The automaton could not be run (exit status 1)."""


def _size(text: str):
    parts = text.lower().replace(" ", "").split("x")
    if len(parts) != 2 or not all(part.isdigit() for part in parts):
        raise argparse.ArgumentTypeError(f"{text!r} is not WIDTHxHEIGHT, e.g. 200x150")
    width, height = (int(part) for part in parts)
    if not (1 <= width <= LARGEST_SIDE and 1 <= height <= LARGEST_SIDE):
        raise argparse.ArgumentTypeError(
            f"{text!r}: width and height must be 1 to {LARGEST_SIDE}")
    return width, height


def _offset(text: str):
    parts = text.replace(" ", "").split(",")
    try:
        left, top = (int(part) for part in parts)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not LEFT,TOP, e.g. 10,5") from None
    return left, top


def _whole(low: int):
    def convert(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
        if value < low:
            raise argparse.ArgumentTypeError(f"{value} is less than {low}")
        return value
    return convert


def _fraction(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
    if not 0.0 <= value <= 1.0:
        raise argparse.ArgumentTypeError(f"{value} is not between 0 and 1")
    return value


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="tessomat", description=DESCRIPTION, epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument(
        "pattern", nargs="?", metavar="PATTERN.rle",
        help="RLE pattern file to start from, e.g. glider-gun.rle; without it the "
             "grid starts as a random soup (see --density, --seed)")
    parser.add_argument(
        "-r", "--rule", metavar="RULE",
        help="rule string, e.g. B36/S23 or cyclic:14:1 (see 'rules' below); default: "
             "the pattern's rule, else B3/S23")
    parser.add_argument(
        "-s", "--size", type=_size, metavar="WxH",
        help="grid width and height in cells, e.g. 320x240; default %dx%d, grown to "
             "leave %d cells around a larger pattern" % (*DEFAULT_SIZE, MARGIN))
    parser.add_argument(
        "--at", type=_offset, metavar="LEFT,TOP",
        help="where the pattern's top-left cell goes, counted in cells from the "
             "grid's left edge and top edge as the window shows it, e.g. --at 10,5; "
             "default: centred")
    parser.add_argument(
        "--wrap", action="store_true",
        help="let a pattern placed with --at cross the grid's edges (it wraps "
             "around the torus) instead of refusing it, e.g. --at 190,140 --wrap")
    parser.add_argument(
        "--density", type=_fraction, metavar="D",
        help="fraction of non-zero cells in the random soup, e.g. 0.3; the non-zero "
             "states are equally likely; default 0.5, and for cyclic and random "
             "rules every state equally likely")
    parser.add_argument(
        "--seed", type=_whole(0), default=1, metavar="N",
        help="seed of the random soup, e.g. --seed 7 (default 1): the same seed "
             "gives the same soup")
    parser.add_argument(
        "-g", "--generations", type=_whole(0), metavar="N",
        help="compute N generations, e.g. -g 1000, then print the cells per state; "
             "default: run until the window is closed")
    parser.add_argument(
        "--chunk", type=_whole(1), default=1000, metavar="N",
        help="generations per engine run in a bounded run, e.g. --chunk 500 "
             "(default 1000); see 'long runs' below")
    parser.add_argument(
        "-o", "--rle", metavar="FILE",
        help="write the final grid as an RLE file, e.g. -o final.rle")
    parser.add_argument(
        "--png", metavar="FILE",
        help="write the final grid as a PNG picture in the window's colours, "
             "e.g. --png final.png")
    parser.add_argument(
        "--scale", type=_whole(1), default=4, metavar="K",
        help="pixels per cell side in --png and --gif pictures, e.g. --scale 2 (default 4)")
    parser.add_argument(
        "--gif", metavar="FILE",
        help="write an animated GIF of the run, one frame every --gif-every "
             "generations, e.g. --gif run.gif (each frame is a run of the engine "
             "of its own, so frames far apart make a faster run)")
    parser.add_argument(
        "--gif-every", type=_whole(1), default=1, metavar="N",
        help="generations between GIF frames, e.g. --gif-every 10 (default 1)")
    parser.add_argument(
        "--headless", action="store_true",
        help="run on a private virtual X server (Xvfb) instead of the screen, for "
             "a machine without a display, e.g. -g 500 --headless; needs "
             "--generations and Xvfb (on Debian or Ubuntu: apt-get install xvfb)")
    parser.add_argument(
        "-q", "--quiet", action="store_true",
        help="print no progress line in a long bounded run, e.g. -g 100000 -q")
    return parser


def _load(args):
    """(cells, parsed rule, pattern or None) from the arguments."""
    pattern = None
    if args.pattern is not None:
        try:
            pattern = read_rle(args.pattern)
        except OSError as error:
            raise UsageError(f"cannot read {args.pattern}: {error.strerror or error}") from None
        except UnicodeDecodeError:
            raise UsageError(f"{args.pattern} is not a text file") from None
        except ValueError as error:
            raise UsageError(str(error)) from None
    text = args.rule or (pattern.rule if pattern is not None else None) or "B3/S23"
    try:
        parsed = parse_rule(text)
    except ValueError as error:
        source = "" if args.rule or pattern is None else f"{args.pattern}: "
        raise UsageError(f"{source}{error}") from None

    if pattern is None:
        if args.at or args.wrap:
            raise UsageError("--at and --wrap place a pattern file; none was given")
        width, height = args.size or DEFAULT_SIZE
        density = args.density
        if density is None:
            # A cyclic automaton needs every state in its soup to get going.
            density = (parsed.states - 1) / parsed.states if parsed.kind in ("cyclic", "random") \
                else 0.5
        return soup(width, height, parsed.states, density, args.seed), parsed, None

    if pattern.cells.size and int(pattern.cells.max()) >= parsed.states:
        raise UsageError(f"{args.pattern} holds state {int(pattern.cells.max())}, but rule "
                         f"{parsed.name} has states 0 to {parsed.states - 1}")
    if args.size:
        width, height = args.size
    else:
        width = max(DEFAULT_SIZE[0], pattern.width + 2 * MARGIN)
        height = max(DEFAULT_SIZE[1], pattern.height + 2 * MARGIN)
    left, top = args.at if args.at else (None, None)
    try:
        cells = place_array(pattern, width, height, left, top, wrap=args.wrap)
    except ValueError as error:
        raise UsageError(f"{error} (see --size, --at and --wrap)") from None
    return cells, parsed, pattern


class _Progress:
    def __init__(self, stream, enabled: bool):
        self.stream = stream
        self.enabled = enabled
        self.live = enabled and stream.isatty()
        self.shown = False

    def __call__(self, done: int, total: int) -> None:
        if not self.enabled:
            return
        text = f"generation {done} of {total} ({100 * done // max(total, 1)}%)"
        if self.live:
            self.stream.write("\r" + text)
        else:
            self.stream.write(text + "\n")
        self.stream.flush()
        self.shown = True

    def finish(self) -> None:
        if self.live and self.shown:
            self.stream.write("\n")
            self.stream.flush()


def _execute(args, cells, parsed, out, err) -> None:
    simulation = Simulation(parsed.build(), cells)
    if args.generations is None:
        print(f"Showing {parsed.name} on {simulation.width} x {simulation.height} cells: "
              "close the window or press Escape to stop.", file=out, flush=True)
        simulation.show()
        return

    frames = []
    progress = _Progress(err, not args.quiet and args.generations > args.chunk)
    try:
        simulation.run(args.generations, args.chunk, progress,
                       every=args.gif_every if args.gif else None,
                       on_frame=(lambda _, cells: frames.append(cells)) if args.gif else None)
    finally:
        progress.finish()

    final = simulation.cells
    counts = simulation.census()
    print(f"{parsed.name}: {simulation.width} x {simulation.height} cells after "
          f"{args.generations} generations", file=out)
    for state, count in enumerate(counts):
        print(f"state {state}: {count}", file=out)
    _save(args, final, frames, parsed, out)


def _save(args, final, frames, parsed, out) -> None:
    try:
        if args.rle:
            text = to_rle(final, rule=parsed.name, multistate=parsed.states > 2,
                          comments=[f"#C {args.generations} generations of {parsed.name}"])
            with open(args.rle, "w", encoding="utf-8") as stream:
                stream.write(text)
            print(f"wrote {args.rle}", file=out)
        if args.png:
            save_png(args.png, final, args.scale)
            print(f"wrote {args.png}", file=out)
        if args.gif:
            stored = save_gif(args.gif, frames, args.scale)
            print(f"wrote {args.gif} ({stored} frames)", file=out)
    except OSError as error:
        raise UsageError(f"cannot write {error.filename}: {error.strerror or error}") from None


def main(argv: Optional[List[str]] = None) -> int:
    parser = build_parser()
    args = parser.parse_args(argv)
    out, err = sys.stdout, sys.stderr
    try:
        if args.generations is None:
            wanted = [name for name, value in (("--rle", args.rle), ("--png", args.png),
                                                ("--gif", args.gif), ("--headless", args.headless))
                      if value]
            if wanted:
                raise UsageError(f"{', '.join(wanted)} needs --generations: a run that goes on "
                                 "until the window is closed has no final grid")
        cells, parsed, _ = _load(args)
        if args.headless:
            try:
                with virtual_display():
                    _execute(args, cells, parsed, out, err)
            except HeadlessError as error:
                raise RunFailure(str(error)) from None
        else:
            if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
                raise RunFailure("no display to open a window on (DISPLAY is not set); "
                                 "use --headless to run on a private Xvfb")
            _execute(args, cells, parsed, out, err)
    except UsageError as error:
        parser.print_usage(err)
        print(f"tessomat: error: {error}", file=err)
        return 2
    except EngineError as error:
        print(f"tessomat: error: {error}", file=err)
        return 1
    except RunFailure as error:
        print(f"tessomat: error: {error}", file=err)
        return 1
    except MemoryError:
        print("tessomat: error: not enough memory for a grid of this size (see --size)",
              file=err)
        return 1
    except KeyboardInterrupt:
        print("tessomat: interrupted", file=err)
        return 130
    return 0
