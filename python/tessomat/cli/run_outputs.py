"""The files a ``tessomat`` run writes: each checked before the run, and all
written at its end, or none of them."""

from __future__ import annotations

import os
from typing import List

from ..io.grids import plain_box, torus_box
from ..io.outputs import Replacement, check_writable
from ..io.pictures import check_picture_size, to_image, video_support
from ..io.rle import to_rle
from ..rules.extended import is_hexagonal
from ..rules.rulefile import read_rule_file, travelling_rule
from ..rules.topology import bounded_grid
from ..exploration.stats import write_samples_csv
from .run_status import RunFailure, UsageError, _say


def _rule_file_beside(args, parsed):
    """(path, name, text) of the rule file that --rle writes beside the
    pattern, so that other programs (and other folders) can read its rule:
    the header names the rule `name`.  `text` is None when the same rule is
    there already; the whole answer is None when the rule's string is enough."""
    travelling = travelling_rule(parsed) if args.rle else None
    if travelling is None:
        return None
    name, text = travelling
    path = os.path.join(os.path.dirname(args.rle), f"{name}.rule")
    if os.path.exists(path):
        try:
            there = read_rule_file(path).build()
        except (OSError, ValueError):
            there = None
        if there == parsed.build():
            return path, name, None
        raise UsageError(f"--rle: {path} holds another rule, and the pattern file names its "
                         f"rule {name}; choose another folder for {args.rle}")
    try:
        check_writable(path)
    except ValueError as error:
        raise UsageError(f"--rle: {error}") from None
    return path, name, text


def _check_pictures(args, width: int, height: int, hexagonal: bool = False) -> None:
    """Refuses pictures too large for the cap before anything is allocated."""
    if args.png or args.gif or args.mp4:
        try:
            check_picture_size(width, height, args.scale, hexagonal)
        except ValueError as error:
            raise UsageError(f"{error} (see --scale)") from None


def _asked(args) -> List[tuple]:
    """(option, path) of every file asked for."""
    return [(option, path) for option, path in
            (("--rle", args.rle), ("--png", args.png), ("--gif", args.gif),
             ("--mp4", args.mp4), ("--stats", args.stats)) if path is not None]


def _refuse_writing_over(args, what: str, path: str) -> None:
    """Refuses an output that is the input file `path` (`what` says which),
    whatever name the output gives it."""
    for option, output in _asked(args):
        if os.path.isfile(output) and os.path.isfile(path) and os.path.samefile(output, path):
            raise UsageError(f"{option} {output} is the {what} the run reads; write it "
                             "elsewhere")


def _outputs(args) -> List[tuple]:
    """(option, path) of every file asked for, each checked before the run."""
    asked = _asked(args)
    for what, path in (("pattern", args.pattern), ("rule file", args.rule),
                       ("palette", args.palette)):
        if path is not None:
            _refuse_writing_over(args, what, path)
    seen = {}
    for option, path in asked:
        try:
            check_writable(path)
        except ValueError as error:
            raise UsageError(f"{option}: {error}") from None
        real = os.path.realpath(path)
        if real in seen:
            raise UsageError(f"{seen[real]} and {option} name the same file {path}")
        seen[real] = option
    if args.mp4 is not None and video_support():
        raise UsageError(f"--mp4: {video_support()}")
    return asked


def _writing(path, action, *arguments):
    """`action(*arguments)`, a failure to write reported with the user's `path`."""
    try:
        return action(*arguments)
    except OSError as error:
        raise RunFailure(f"cannot write {path}: {error.strerror or error}") from None


def _save(args, simulation, parsed, pattern, palette, animations, out) -> None:
    """Writes every file to a temporary one first and renames them all at the
    end, so that a failure leaves none of them behind."""
    width, height = simulation.width, simulation.height
    final = simulation.cells
    ready = []
    try:
        for path, animation in animations:
            stored = _writing(path, animation.complete)
            ready.append((path, animation.commit, f" ({stored} frames)"))
        if args.rule_file is not None and args.rule_file[2] is not None:
            path, _, text = args.rule_file
            replacement = _writing(path, Replacement, path)
            ready.append((path, replacement.commit, ""))
            with open(replacement.temporary, "w", encoding="utf-8") as stream:
                _writing(path, stream.write, text)
        if args.rle:
            name = args.rule_file[1] if args.rule_file is not None else parsed.name
            # The live cells' box; its place on the torus, from the centre, and
            # the torus in the rule give the grid back when read.
            grid = bounded_grid(parsed)
            # A bounded grid's box stays within its edges, as Golly reads it.
            box, left, top = torus_box(final) if grid is None else plain_box(final)
            suffix = f":T{width},{height}" if grid is None else grid.suffix
            text = to_rle(box, rule=name + suffix,
                          multistate=parsed.states > 2,
                          comments=pattern.comments if pattern is not None else (),
                          generation=simulation.generation,
                          position=(left - width // 2, top - height // 2))
            replacement = _writing(args.rle, Replacement, args.rle)
            ready.append((args.rle, replacement.commit, ""))
            with open(replacement.temporary, "w", encoding="utf-8") as stream:
                _writing(args.rle, stream.write, text)
        if args.stats:
            replacement = _writing(args.stats, Replacement, args.stats)
            ready.append((args.stats, replacement.commit, f" ({len(simulation.stats)} samples)"))
            _writing(args.stats, write_samples_csv, replacement.temporary, simulation.stats,
                     simulation.states)
        if args.png:
            image = to_image(final, args.scale, palette, is_hexagonal(parsed))
            replacement = _writing(args.png, Replacement, args.png)
            ready.append((args.png, replacement.commit, ""))
            _writing(args.png, image.save, replacement.temporary, "PNG")
    except BaseException:
        for path, commit, _ in ready:
            getattr(commit, "__self__").discard()
        raise
    for path, commit, note in ready:
        _writing(path, commit)
    for path, _, note in ready:
        _say(out, f"wrote {path}{note}")
