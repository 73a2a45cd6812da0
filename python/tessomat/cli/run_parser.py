"""The options of the ``tessomat`` command and their help texts."""

from __future__ import annotations

import argparse
import sys

from .. import __version__
from .window import add_window_options
from ..io.formats import FORMATS
from ..discovery.soups import DEFAULT_SOUP_SIZE, SYMMETRIES
from .common import (LARGEST_GENERATIONS, LARGEST_SEED, OneLineParser, fraction, grid_size,
                     offset, path_name, soup_seed, whole)
from .run_status import _Output, _write
from ..extras import install_hint
from ..limits import LARGEST_SIDE, LARGEST_SOUP_SIZE
from ..rules.strings import NAMED_RULES, parse_rule

DEFAULT_SIZE = (200, 150)
MARGIN = 20
#: The most generations one engine run computes (the engine counts in 32 bits).
LARGEST_CHUNK = 2**31 - 2

USAGE = """\
tessomat [PATTERN] [-r RULE] [-s WxH] [-g N] [options]
       tessomat explore --rules RULES [options]
       tessomat search [-r RULE] [--soups N] [options]
       tessomat survey --min-rule RULE --max-rule RULE [options]"""

DESCRIPTION = """\
Runs a cellular automaton on the GPU, on a torus, from a pattern file or from a
seeded random soup, and shows it in a window.  With --generations the run stops
after that many generations and prints how many cells are in each state; --rle,
--png, --gif and --mp4 save the result.  Without --generations the window shows
the automaton until it is closed (or Escape is pressed).

tessomat explore runs many rules at once, each from the same soup, and tells
what each one did (see tessomat explore --help).  tessomat search runs many
soups of one rule until they settle and counts the objects they leave, by
their community names (see tessomat search --help); tessomat survey runs a
few soups of every rule of a family and tells which rules hold spaceships
(see tessomat survey --help)."""

EPILOG = """\
rules (--rule; names ignore case, spaces and punctuation):
  B3/S23, S23/B3    Life-like: birth / survival neighbour counts (0-8)
  23/3              the same, older survival/birth order
  B2/S/C3           Generations with C states (here Brian's Brain)
  345/2/4           Generations, older survival/birth/states order
  B2n3/S23-q        isotropic non-totalistic (Hensel notation): letters after a
                    count name arrangements of that many neighbours, - those left
                    out; with /C3 (B2n3/S23-q/C3) Generations
  B1/S12V           von Neumann neighbourhood: counts of the 4 orthogonal
                    neighbours (B2/S/C3V Generations)
  B2/S34H           hexagonal neighbourhood: counts of 6 neighbours
  MAP...            MAP rule: any two-state rule of the 3 x 3 block, its 512
                    entries in 86 base64 characters; Life is
                    MAPARYXfhZofugWaH7oaIDogBZofuhogOiAaIDogIAAgAAWaH7oaIDogGiA6ICAAIAAaIDogIAAgACAAIAAAAAAAA
  WireWorld         0 empty, 1 electron head, 2 tail, 3 conductor
  cyclic:14:1       cyclic automaton: STATES[:THRESHOLD]
  random:5:42       random rule: STATES:SEED[:LAMBDA], e.g. random:6:1:0.3
  B3/S23:T120,90    any rule on a torus of that size (the grid size, unless -s)
  path/Name.rule    a rule file with a permute @TABLE (and @COLORS)
  names             %s (--list-rules)
  A pattern's rule that is not one of these is looked for as NAME.rule beside
  the pattern and in --rules-dir.

pattern files:
  %s, told apart by their content.  Files written by --rle keep the torus
  size (rule = ...:T120,90), the generation and position (#CXRLE) and the
  pattern's comments, so that a file saved after N generations and run M
  more gives the cells of a run of N + M.

long runs:
  A bounded run is split into chunks of --chunk generations; the result is
  the same as one long run.  A run of more than one chunk shows a progress
  bar on stderr with the rate and the time left; on a stream that is not a
  terminal (a log) a line every few seconds instead ("generation 2000 of 5000
  (40%%), 812.50 generations/s, 00:03 left"), unless --quiet is given.

examples:
  tessomat glider-gun.rle                          show a pattern until closed
  tessomat glider-gun.rle -g 300 --png gun.png     300 generations, save a picture
  tessomat -r B2/S/C3 -s 320x240 --density 0.2 -g 500
  tessomat -r cyclic:14:1 -s 100x100 -g 200 --gif cyclic.gif --gif-every 10
  tessomat -r WireWorld circuit.rle -g 100 --palette bright --mp4 circuit.mp4
  python -m tessomat --rule 23/3 --seed 7 --generations 1000 --rle out.rle
  tessomat -r B2/S/C3 -g 300 --stats run.csv --stats-every 10   census over time
  tessomat explore --rules random:4 --count 500 --csv rules.csv   many rules at once
                                                   (see tessomat explore --help)
  tessomat census show census.sqlite               a census kept by search --db
                                                   (see tessomat census --help)

exit status: 0 on success, 2 for a bad option, file, rule or size, 1 when the
automaton could not be run or a file not written, 130 on Ctrl-C (SIGINT), 143
on SIGTERM, 129 on SIGHUP, 141 when standard output was closed early (the
files are written all the same).
""" % (", ".join(NAMED_RULES), FORMATS[0].upper() + FORMATS[1:])


class _ListRules(argparse.Action):
    def __call__(self, parser, namespace, values, option_string=None):
        width = max(map(len, NAMED_RULES))
        text = "".join(f"{name:<{width}}  {parse_rule(name).name}\n" for name in NAMED_RULES)
        _write(sys.stdout, text)
        parser.exit(_Output.status(0))


def build_parser() -> argparse.ArgumentParser:
    parser = OneLineParser(
        prog="tessomat", usage=USAGE, description=DESCRIPTION, epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument(
        "pattern", nargs="?", metavar="PATTERN",
        help="pattern file to start from (RLE, plaintext .cells or Life 1.06, maybe "
             "gzip-compressed), e.g. glider-gun.rle; without it the grid starts as a "
             "random soup (see --density, --seed)")
    parser.add_argument(
        "-r", "--rule", metavar="RULE",
        help="rule string or rule file, e.g. B36/S23, cyclic:14:1 or rules/Name.rule "
             "(see 'rules' below); default: the pattern's rule, else B3/S23")
    parser.add_argument(
        "--rules-dir", metavar="DIR",
        help="folder where a rule named in a pattern file is looked for as NAME.rule "
             "(after the pattern's own folder), e.g. --rules-dir ~/rules")
    parser.add_argument(
        "--list-rules", action=_ListRules, nargs=0,
        help="print every rule name with its rule string and exit, e.g. --list-rules")
    parser.add_argument(
        "-s", "--size", type=grid_size, metavar="WxH",
        help="grid width and height in cells, 1 to %d each, e.g. 320x240; default: the "
             "torus size of the rule (:Tw,h), else %dx%d grown to leave %d cells around "
             "a larger pattern" % (LARGEST_SIDE, *DEFAULT_SIZE, MARGIN))
    parser.add_argument(
        "--at", type=offset, metavar="LEFT,TOP",
        help="where the pattern's top-left cell goes, counted in cells from the "
             "grid's left edge and top edge as the window shows it, e.g. --at 10,5; "
             "default: where the file's #CXRLE Pos= puts it on its own torus, else "
             "centred")
    parser.add_argument(
        "--wrap", action="store_true",
        help="let a pattern placed with --at cross the grid's edges (it wraps "
             "around the torus) instead of refusing it, e.g. --at 190,140 --wrap")
    parser.add_argument(
        "--density", type=fraction, metavar="D",
        help="fraction of non-zero cells in the random soup, 0 to 1, e.g. 0.3; the "
             "non-zero states are equally likely; default 0.5, and for cyclic and "
             "random rules every state equally likely")
    parser.add_argument(
        "--seed", type=whole(0, LARGEST_SEED), default=1, metavar="N",
        help="seed of the random soup, 0 to %d, e.g. --seed 7 (default 1): the same "
             "seed gives the same soup" % LARGEST_SEED)
    parser.add_argument(
        "--soup", type=soup_seed, metavar="SEED",
        help="start from the soup of this seed that 'tessomat search' runs, in the "
             "middle of its torus (-s gives another): a whole number makes a "
             "--soup-size soup (--density, default 0.5), e.g. --soup 42; a seed string "
             "the community census's soup of it (--symmetry), e.g. --soup k_abc12")
    parser.add_argument(
        "--soup-size", type=whole(1, LARGEST_SOUP_SIZE), metavar="N",
        help="side of the --soup of a whole-number seed, e.g. --soup 42 --soup-size 8 "
             "(default %d)" % DEFAULT_SOUP_SIZE)
    parser.add_argument(
        "--symmetry", metavar="SYM",
        help="symmetry of the --soup of a seed string, e.g. --soup k_abc12 --symmetry "
             "D8_1: " + ", ".join(SYMMETRIES) + " (default C1)")
    parser.add_argument(
        "-g", "--generations", type=whole(0, LARGEST_GENERATIONS), metavar="N",
        help="compute N generations, e.g. -g 1000, then print the cells per state; "
             "default: run until the window is closed")
    parser.add_argument(
        "--chunk", type=whole(1, LARGEST_CHUNK), default=1000, metavar="N",
        help="generations per engine run in a bounded run, 1 to %d, e.g. --chunk 500 "
             "(default 1000); see 'long runs' below" % LARGEST_CHUNK)
    parser.add_argument(
        "-o", "--rle", metavar="FILE", type=path_name,
        help="write the final grid as an RLE file, e.g. -o final.rle; a rule file's rule "
             "and cyclic: and random: rules go beside it as NAME.rule, named in its header")
    parser.add_argument(
        "--png", metavar="FILE", type=path_name,
        help="write the final grid as a PNG picture, e.g. --png final.png")
    parser.add_argument(
        "--gif", metavar="FILE", type=path_name,
        help="write an animated GIF of the run, one frame every --gif-every "
             "generations, e.g. --gif run.gif")
    parser.add_argument(
        "--mp4", metavar="FILE", type=path_name,
        help="write an MP4 video of the run, frames as for --gif, e.g. --mp4 run.mp4 "
             f"(needs: {install_hint('video')})")
    parser.add_argument(
        "--gif-every", type=whole(1, LARGEST_CHUNK), default=1, metavar="N",
        help="generations between --gif and --mp4 frames, e.g. --gif-every 10 (default 1)")
    parser.add_argument(
        "--fps", type=whole(1, 100), default=10, metavar="N",
        help="frames per second of --gif and --mp4, 1 to 100, e.g. --fps 25 (default 10)")
    parser.add_argument(
        "--scale", type=whole(1, 256), default=4, metavar="K",
        help="pixels per cell side in pictures, 1 to 256, e.g. --scale 2 (default 4)")
    parser.add_argument(
        "--palette", metavar="NAME|FILE", default=None,
        help="colours of the window and the pictures: 'window' (the default), 'bright' "
             "(every state clear of the background), or a file of hex colours or a "
             "@COLORS section, e.g. --palette bright; default: the rule file's @COLORS "
             "over the window's colours")
    parser.add_argument(
        "--stats", metavar="FILE",
        help="write the census and the cells changed since the sample before, at the "
             "start and every --stats-every generations, as CSV, e.g. --stats run.csv")
    parser.add_argument(
        "--stats-every", type=whole(1, LARGEST_CHUNK), default=10, metavar="N",
        help="generations between --stats samples, e.g. --stats-every 100 (default 10)")
    parser.add_argument(
        "--device", choices=("auto", "cpu", "gpu"), default=None,
        help="where a bounded run computes: the processor's native engine (cpu), the "
             "OpenGL programs (gpu), or auto: the cpu when OpenGL is a software renderer "
             "or missing, e.g. --device cpu (default: $TESSOMAT_DEVICE, else auto; "
             "'tessomat info' says which auto takes); the window always draws with OpenGL")
    parser.add_argument(
        "--headless", action="store_true",
        help="start a private virtual X server (Xvfb) for the run, for a machine "
             "without a display, e.g. -g 500 --headless; bounded runs no longer need "
             "it, as they compute off-screen; needs --generations and Xvfb (on Debian "
             "or Ubuntu: apt-get install xvfb)")
    parser.add_argument(
        "-q", "--quiet", action="store_true",
        help="show no progress bar or lines in a long bounded run, e.g. -g 100000 -q")
    parser.add_argument(
        "--version", action="version", version=f"tessomat {__version__}",
        help="print the version and exit, e.g. --version")
    add_window_options(parser)
    return parser
