"""What the commands share: the one-line report of a mistake, converters for
their option values, the limits those converters check, and the progress
bar of a long command."""

from __future__ import annotations

import argparse
import os
import re
import time

from tqdm import tqdm

from ..limits import (LARGEST_GENERATIONS, LARGEST_SEED, LARGEST_SIDE, LONGEST_SEED_STRING,
                      quote)


def usage_line(prog: str, message: str) -> str:
    """A mistake in what was asked for, as both commands report it: one line
    that says what is wrong and where the options are explained."""
    return f"{prog}: error: {message} (see {prog} --help)"


class OneLineParser(argparse.ArgumentParser):
    """Reports a bad option in one line (:func:`usage_line`), without the
    usage lines that argparse prints before it."""

    def error(self, message):
        self.exit(2, usage_line(self.prog, message) + "\n")


def whole_in_range(text: str, what: str, low: int, high: int) -> int:
    text = text.strip()
    body = text[1:] if text[:1] in "+-" else text
    if not body.isascii() or not body.isdigit():
        raise argparse.ArgumentTypeError(f"{quote(text)} is not a whole number "
                                         f"({what} {low} to {high})")
    if len(body.lstrip("0")) > len(str(max(abs(low), high))) \
            or not low <= int(text) <= high:
        shown = text if len(text) <= 20 else quote(text)
        raise argparse.ArgumentTypeError(f"{shown} is out of range ({what} {low} to {high})")
    return int(text)


def whole(low: int, high: int, what: str = "expected"):
    def convert(text: str) -> int:
        return whole_in_range(text, what, low, high)
    return convert


def soup_seed(text: str):
    """A soup's seed: a whole number (0 to LARGEST_SEED) or a seed string of
    the community's census (e.g. k_abc12)."""
    if text.strip().isascii() and text.strip().isdigit():
        return whole_in_range(text, "expected", 0, LARGEST_SEED)
    if not text.strip() or not text.isprintable() or len(text) > LONGEST_SEED_STRING:
        raise argparse.ArgumentTypeError(
            f"{quote(text[:40])} is not a seed: a whole number or a printable seed string "
            f"of at most {LONGEST_SEED_STRING} characters, e.g. k_abc12")
    return text


def grid_size(text: str):
    parts = text.lower().replace(" ", "").split("x")
    if len(parts) != 2 or not all(part.isascii() and part.isdigit() for part in parts):
        raise argparse.ArgumentTypeError(f"{quote(text)} is not WIDTHxHEIGHT, e.g. 200x150")
    try:
        return tuple(whole_in_range(part, "width and height must be", 1, LARGEST_SIDE)
                     for part in parts)
    except argparse.ArgumentTypeError:
        raise argparse.ArgumentTypeError(
            f"{quote(text)}: width and height must be 1 to {LARGEST_SIDE}, the largest "
            "grid side") from None


def offset(text: str):
    parts = text.replace(" ", "").split(",")
    if len(parts) != 2:
        raise argparse.ArgumentTypeError(f"{quote(text)} is not LEFT,TOP, e.g. 10,5")
    return tuple(whole_in_range(part, "LEFT and TOP from", -LARGEST_SIDE, LARGEST_SIDE)
                 for part in parts)


def fraction(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{quote(text)} is not a number "
                                         "(expected 0 to 1)") from None
    if not 0.0 <= value <= 1.0:
        raise argparse.ArgumentTypeError(f"{value} is out of range (expected 0 to 1)")
    return value


def path_name(text: str) -> str:
    if not text:
        raise argparse.ArgumentTypeError("an empty file name")
    return text


#: Seconds between two progress lines on a stream that is no terminal (a log).
PROGRESS_SECONDS = 5.0
#: The progress bar on a terminal, and the line written to anything else.
BAR = "{desc} {percentage:3.0f}%|{bar}| {rate_fmt}, {remaining} left"
LINE = "{desc} ({percentage:.0f}%), {rate_fmt}, {remaining} left"


class _Bar(tqdm):
    # No monitor thread: the bar is updated by the command's own thread, and a
    # thread of its own would outlive a fork into the soups' worker processes.
    monitor_interval = 0


class Progress:
    """How far a long command is, how fast it goes and the time left, on
    `stream`: a progress bar (tqdm's) rewritten in place on a terminal; on
    anything else (a log, a pipe) a line at most every `interval` seconds,
    and the last.  `what(done, total)` says what is counted, e.g.
    "generation 2000 of 5000", and `unit` names it in the rate.  A closed
    stream ends the reports, never the command."""

    def __init__(self, stream, enabled: bool, what=lambda done, total:
                 f"generation {done} of {total}", interval: float = PROGRESS_SECONDS,
                 unit: str = "generations"):
        self.stream = stream
        self.enabled = enabled
        self.what = what
        self.unit = unit
        self.live = enabled and _isatty(stream)
        self.interval = interval
        self.started = time.monotonic()
        self.written = None  # when the last line was written
        self.bar = None

    def __call__(self, done: int, total: int) -> None:
        self.report(self.what(done, total), done, total)

    def report(self, text: str, done: float, total: float) -> None:
        """Shows `text` with the share `done` of `total`, the rate of `unit`
        per second and the time left."""
        if not self.enabled:
            return
        try:
            if self.live:
                self._bar(text, done, total)
                return
            now = time.monotonic()
            if done < total and self.written is not None and now - self.written < self.interval:
                return
            self.written = now
            line = tqdm.format_meter(done, total, now - self.started, prefix=text,
                                     unit=f" {self.unit}", bar_format=LINE)
            # tqdm pads the rate to a width, which a line of a log need not keep.
            self.stream.write(re.sub(r", +", ", ", line) + "\n")
            self.stream.flush()
        except OSError:
            self.enabled = False

    def _bar(self, text: str, done: float, total: float) -> None:
        if self.bar is None:
            # A terminal that tells no width (a new pseudo-terminal) gets a bar
            # of a common width rather than none.
            sized = min(_size(self.stream)) > 0
            self.bar = _Bar(total=total, initial=done, desc=text, file=self.stream,
                            unit=f" {self.unit}", bar_format=BAR, dynamic_ncols=sized,
                            ncols=None if sized else 100, nrows=None if sized else 24,
                            mininterval=0.2, leave=True)
        self.bar.total = total
        self.bar.set_description_str(text, refresh=False)
        self.bar.update(done - self.bar.n)

    def finish(self) -> None:
        """Ends the bar on a terminal with its last count, once however often
        it is called (an interrupted command calls it before its last
        message)."""
        bar, self.bar = self.bar, None
        if bar is not None:
            try:
                bar.close()
            except OSError:
                pass


def _size(stream) -> tuple:
    try:
        return tuple(os.get_terminal_size(stream.fileno()))
    except (AttributeError, ValueError, OSError):
        return (0, 0)


def _isatty(stream) -> bool:
    try:
        return stream.isatty()
    except (AttributeError, ValueError):
        return False


class PipeOutput:
    """Standard output that a reader closing it early (``| head -1``) does not
    stop: the command goes on quietly and writes its files, then exits 141
    (:meth:`status`), as a program that the closed pipe had stopped would."""

    def __init__(self, stream):
        self.stream = stream
        self.broken = False

    def write(self, text: str) -> int:
        if not self.broken:
            try:
                self.stream.write(text)
                self.stream.flush()
            except BrokenPipeError:
                self.broken = True
                # Nothing more fails there, Python's flush at exit included.
                try:
                    null = os.open(os.devnull, os.O_WRONLY)
                    os.dup2(null, self.stream.fileno())
                    os.close(null)
                except (OSError, ValueError, AttributeError):
                    pass
        return len(text)

    def flush(self) -> None:
        pass

    def status(self, status: int) -> int:
        return 141 if self.broken and status == 0 else status
