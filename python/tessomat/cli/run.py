"""The ``tessomat`` command: run a rule on a pattern file or a random soup."""

from __future__ import annotations

import os
import signal
import sys
from typing import List, Optional

from .window import CONTROLS, starting_cells, window_option_problem, window_settings
from ..words import counted
from .common import Progress, usage_line
from .headless import HeadlessError, virtual_display
from ..io.pictures import GifWriter, VideoWriter
from ..engine import asked_device
from ..rules.extended import is_hexagonal
from ..simulate import EngineError, Simulation
from .run_input import _load, _palette
from .run_outputs import _outputs, _rule_file_beside, _save, _writing
# The options and exit errors are imported from here too, as the command's public names.
from .run_parser import (DEFAULT_SIZE, DESCRIPTION, EPILOG, LARGEST_CHUNK, MARGIN, USAGE,
                         build_parser)
from .run_status import RunFailure, Stopped, UsageError, _Output, _say

__all__ = ["DEFAULT_SIZE", "DESCRIPTION", "EPILOG", "LARGEST_CHUNK", "MARGIN", "USAGE",
           "RunFailure", "Stopped", "UsageError", "build_parser", "main"]


def _execute(args, cells, parsed, pattern, palette, out, err, stage) -> None:
    stage[0] = f"a grid of {cells.shape[1]} x {cells.shape[0]} cells"
    simulation = Simulation(parsed, cells, palette=palette, device=args.device)
    if pattern is not None and pattern.generation is not None:
        simulation.generation = pattern.generation
    if args.generations is None:
        _say(out, f"Showing {parsed.name} on {simulation.width} x {simulation.height} cells: "
                  "close the window or press Escape to stop.")
        _say(out, CONTROLS)
        simulation.show(**window_settings(args))
        if args.edit:
            _save(args, simulation, parsed, pattern, palette, [], out)
        return

    animations = []
    try:
        stage[0] = (f"pictures of {simulation.width} x {simulation.height} cells at "
                    f"--scale {args.scale}")
        duration = max(10, 1000 // args.fps)
        hexagonal = is_hexagonal(parsed)
        if args.gif:
            animations.append((args.gif, _writing(args.gif, lambda: GifWriter(
                args.gif, args.scale, duration, palette=palette, hexagonal=hexagonal))))
        if args.mp4:
            animations.append((args.mp4, _writing(args.mp4, lambda: VideoWriter(
                args.mp4, args.scale, args.fps, palette=palette, hexagonal=hexagonal))))

        def frame(_, grid):
            for path, animation in animations:
                _writing(path, animation.add, grid)

        progress = Progress(err, not args.quiet and args.generations > args.chunk)
        stage[0] = f"a grid of {simulation.width} x {simulation.height} cells"
        start = simulation.generation
        try:
            simulation.run(args.generations, args.chunk, progress,
                           every=args.gif_every if animations else None,
                           on_frame=frame if animations else None,
                           stats_every=args.stats_every if args.stats else None)
        finally:
            progress.finish()

        counts = simulation.census()
        since = f" (generation {simulation.generation})" if start else ""
        _say(out, f"{parsed.name}: {simulation.width} x {simulation.height} cells after "
                  f"{counted(args.generations, 'generation')}{since}")
        for state, count in enumerate(counts):
            _say(out, f"state {state}: {count}")
        _save(args, simulation, parsed, pattern, palette, animations, out)
    except BaseException:
        for _, animation in animations:
            animation.discard()
        raise


def _stop(number, _frame):
    raise Stopped(number)


def main(argv: Optional[List[str]] = None) -> int:
    argv = sys.argv[1:] if argv is None else list(argv)
    if argv[:1] == ["explore"]:
        from .explore import main as explore
        return explore(argv[1:])
    if argv[:1] == ["search"]:
        from .search import main as search
        return search(argv[1:])
    if argv[:1] == ["census"]:
        from .census import main as census
        return census(argv[1:])
    if argv[:1] == ["info"]:
        from .info import main as info
        return info(argv[1:])
    if argv[:1] == ["survey"]:
        from .survey import main as survey
        return survey(argv[1:])
    _Output.broken, _Output.failure = False, None
    previous = {number: signal.signal(number, _stop)
                for number in (signal.SIGTERM, signal.SIGHUP)}
    try:
        return _Output.status(_main(argv))
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)


def _main(argv: Optional[List[str]]) -> int:
    parser = build_parser()
    out, err = sys.stdout, sys.stderr
    stage = ["starting"]
    try:
        args = parser.parse_args(argv)
        problem = window_option_problem(args)
        if problem:
            raise UsageError(problem)
        try:
            asked_device(args.device)
        except ValueError as error:
            raise UsageError(str(error)) from None
        if args.generations is None and not args.edit:
            wanted = [name for name, value in (("--rle", args.rle), ("--png", args.png),
                                                ("--gif", args.gif), ("--mp4", args.mp4),
                                                ("--stats", args.stats),
                                                ("--headless", args.headless))
                      if value]
            if wanted:
                raise UsageError(f"{', '.join(wanted)} needs --generations: a run that goes on "
                                 "until the window is closed has no final grid")
        _outputs(args)
        cells, parsed, pattern = _load(args, stage)
        args.rule_file = _rule_file_beside(args, parsed)
        cells = starting_cells(args, cells)
        palette = _palette(args, parsed)
        if args.headless:
            try:
                with virtual_display():
                    _execute(args, cells, parsed, pattern, palette, out, err, stage)
            except HeadlessError as error:
                raise RunFailure(str(error)) from None
        else:
            if args.generations is None and not os.environ.get("DISPLAY") \
                    and not os.environ.get("WAYLAND_DISPLAY"):
                raise RunFailure("no display to open a window on (DISPLAY is not set); "
                                 "a bounded run (-g N) needs no window")
            _execute(args, cells, parsed, pattern, palette, out, err, stage)
    except UsageError as error:
        print(usage_line(parser.prog, error), file=err)
        return 2
    except (EngineError, RunFailure) as error:
        print(f"tessomat: error: {error}", file=err)
        return 1
    except MemoryError:
        print(f"tessomat: error: not enough memory for {stage[0]}", file=err)
        return 1
    except KeyboardInterrupt:
        print("tessomat: interrupted", file=err)
        return 130
    except BrokenPipeError:  # standard output closed while argparse wrote to it
        _Output.broken = True
        _Output.silence()
        return 0
    except Stopped as stopped:
        print(f"tessomat: stopped by {signal.Signals(stopped.number).name}", file=err)
        return 128 + stopped.number
    return 0
