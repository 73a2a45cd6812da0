"""What a ``tessomat`` run starts from: the rule, the cells (a pattern file,
a random soup or a search's soup) and the palette."""

from __future__ import annotations

import os

from ..io.formats import read_pattern
from ..io.grids import default_density, place_array, soup
from ..discovery.soups import DEFAULT_DENSITY, DEFAULT_SOUP_SIZE, check_symmetry, place_soup, \
    soup_cells, torus_side
from ..io.pictures import PALETTE, load_palette, with_colours
from ..limits import LARGEST_SIDE
from ..rules.rulefile import read_rule_file
from ..rules.extended import is_hexagonal, parse_any_rule
from ..rules.strings import split_grid_suffix
from ..rules.topology import bounded_grid
from .run_outputs import _check_pictures, _refuse_writing_over
from .run_parser import DEFAULT_SIZE, MARGIN
from .run_status import UsageError


def _rule(args, pattern):
    """The parsed rule: a rule string, a rule file, or a rule named in the pattern."""
    text = args.rule or (pattern.rule if pattern is not None else None) or "B3/S23"
    source = "" if args.rule or pattern is None else f"{args.pattern}: "
    if args.rule and (text.lower().endswith(".rule") or os.path.isfile(text)):
        return _rule_file(args, text)
    try:
        return parse_any_rule(text)
    except ValueError as error:
        problem = f"{source}{error}"
    try:
        name, torus = split_grid_suffix(text)
    except ValueError:
        raise UsageError(problem) from None
    folders = ([os.path.dirname(args.pattern) or "."] if pattern is not None else []) + \
        ([args.rules_dir] if args.rules_dir else [])
    if not name or len(name) > 100 or any(char in name for char in "/\\\0") or not folders:
        raise UsageError(problem)
    for folder in folders:
        path = os.path.join(folder, f"{name}.rule")
        if os.path.isfile(path):
            rule = _rule_file(args, path)
            rule.torus = torus
            return rule
    raise UsageError(f"{problem}; nor is there a rule file {name}.rule in "
                     + " or ".join(folders))


def _rule_file(args, path: str):
    _refuse_writing_over(args, "rule file", path)
    try:
        return read_rule_file(path)
    except OSError as error:
        raise UsageError(f"cannot read {path}: {error.strerror or error}") from None
    except ValueError as error:
        raise UsageError(str(error)) from None


def _search_soup(args, parsed):
    """The soup of seed --soup as 'tessomat search' runs it."""
    density = DEFAULT_DENSITY if args.density is None else args.density
    symmetry = args.symmetry or "C1"
    if isinstance(args.soup, str):
        if args.soup_size is not None:
            raise UsageError("--soup-size sizes the soups of whole-number seeds; a seed "
                             "string's soup is 16 x 16 before its --symmetry")
    elif args.symmetry is not None:
        raise UsageError("--symmetry needs a seed string, e.g. --soup k_abc12")
    try:
        cells = soup_cells(parsed.states, args.soup, args.soup_size or DEFAULT_SOUP_SIZE,
                           density, check_symmetry(symmetry))
    except ValueError as error:
        raise UsageError(str(error)) from None
    if args.size is None:
        return place_soup(cells, torus_side(max(cells.shape)))
    width, height = args.size
    if cells.shape[0] > height or cells.shape[1] > width:
        raise UsageError(f"the soup ({cells.shape[1]} x {cells.shape[0]} cells) does not fit "
                         f"a grid of {width} x {height}")
    return place_array(cells, width, height)


def _load(args, stage):
    """(cells, parsed rule, pattern or None) from the arguments."""
    pattern = None
    if args.pattern is not None:
        stage[0] = f"reading {args.pattern}"
        try:
            pattern = read_pattern(args.pattern)
        except OSError as error:
            raise UsageError(f"cannot read {args.pattern}: {error.strerror or error}") from None
        except ValueError as error:
            raise UsageError(str(error).splitlines()[0]) from None
    parsed = _rule(args, pattern)
    torus = parsed.torus
    if bounded_grid(parsed) is not None and args.size and tuple(args.size) != tuple(torus):
        raise UsageError(f"--size {args.size[0]}x{args.size[1]} is not the size of the rule's "
                         f"grid {torus.suffix[1:]}; give one of them")

    if pattern is not None and args.soup is not None:
        raise UsageError("--soup starts from a search's soup; give it or a pattern file, not both")
    if args.soup is None and (args.soup_size is not None or args.symmetry is not None):
        raise UsageError("--soup-size and --symmetry describe a --soup; none was given")
    if pattern is None:
        if args.at or args.wrap:
            raise UsageError("--at and --wrap place a pattern file; none was given")
        if args.soup is not None:
            return _search_soup(args, parsed), parsed, None
        width, height = args.size or torus or DEFAULT_SIZE
        density = args.density
        if density is None:
            density = default_density(parsed.kind, parsed.states)
        _check_pictures(args, width, height, is_hexagonal(parsed))
        stage[0] = f"a soup of {width} x {height} cells"
        return soup(width, height, parsed.states, density, args.seed), parsed, None

    if pattern.cells.size and int(pattern.cells.max()) >= parsed.states:
        raise UsageError(f"{args.pattern} holds state {int(pattern.cells.max())}, but rule "
                         f"{parsed.name} has states 0 to {parsed.states - 1}")
    left, top = args.at if args.at else (None, None)
    wrap = args.wrap
    if args.size:
        width, height = args.size
    elif torus:
        width, height = torus
    else:
        width = min(LARGEST_SIDE, max(DEFAULT_SIZE[0], pattern.width + 2 * MARGIN))
        height = min(LARGEST_SIDE, max(DEFAULT_SIZE[1], pattern.height + 2 * MARGIN))
    if args.at is None and pattern.position is not None and torus == (width, height):
        # Pos= counts from the centre of the torus the pattern was saved from.
        left = (pattern.position[0] + width // 2) % width
        top = (pattern.position[1] + height // 2) % height
        wrap = True
    _check_pictures(args, width, height, is_hexagonal(parsed))
    stage[0] = f"a grid of {width} x {height} cells"
    try:
        cells = place_array(pattern, width, height, left, top, wrap=wrap)
    except ValueError as error:
        raise UsageError(f"{args.pattern}: {error} (see --size, --at and --wrap)") from None
    return cells, parsed, pattern


def _palette(args, parsed):
    if args.palette is not None:
        try:
            return load_palette(args.palette)
        except OSError as error:
            raise UsageError(f"--palette: cannot read {args.palette}: "
                             f"{error.strerror or error}") from None
        except ValueError as error:
            raise UsageError(f"--palette: {error}") from None
    colours = getattr(parsed, "colours", None)
    return with_colours(colours) if colours else PALETTE
