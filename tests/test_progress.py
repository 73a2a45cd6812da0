"""The progress of long commands as a person sees it: a bar rewritten in
place on a terminal (a pseudo-terminal here), a line every few seconds on a
pipe, each with the count, the rate and the time left; nothing with -q."""

import io
import os
import pty
import re
import subprocess
import sys

import pytest

from tessomat.cli import common
from tessomat.cli.common import Progress

#: Each command, the description of its last count, and what it counts.
COMMANDS = [
    (["search", "-n", "12", "--soup-size", "8"], "12 of 12 soups", "soups"),
    (["survey", "--rules", "B3/S23,B36/S23", "-n", "3", "--soup-size", "8"], "6 of 6 soups",
     "soups"),
    (["explore", "--rules", "B3/S23,B36/S23,B2/S", "-s", "32x32", "-g", "40"],
     "explored 3 of 3 rules", "rules"),
    (["-r", "B3/S23", "-s", "48x48", "-g", "90", "--chunk", "30"], "generation 90 of 90",
     "generations"),
]


def run_on_a_pipe(arguments):
    return subprocess.run([sys.executable, "-m", "tessomat", *arguments], capture_output=True,
                          text=True, timeout=600)


def run_on_a_terminal(arguments) -> str:
    """What the command writes on its standard error, a pseudo-terminal."""
    master, slave = pty.openpty()
    child = subprocess.Popen([sys.executable, "-m", "tessomat", *arguments],
                             stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    shown = b""
    while True:
        try:
            part = os.read(master, 4096)
        except OSError:  # the child closed its end
            break
        if not part:
            break
        shown += part
    os.close(master)
    assert child.wait(timeout=600) == 0
    return shown.decode("utf-8")


@pytest.mark.parametrize("arguments, last, unit", COMMANDS)
def test_on_a_pipe_progress_is_lines_with_rate_and_time_left(arguments, last, unit):
    result = run_on_a_pipe(arguments)
    assert result.returncode == 0, result.stderr
    lines = result.stderr.splitlines()
    assert lines and lines[-1].startswith(f"{last} (100%), ")
    for line in lines:
        assert re.fullmatch(rf".+ \(\d+%\), [\d.]+ {unit}/s, \d\d:\d\d left", line) or \
            re.fullmatch(rf".+ \(\d+%\), \? {unit}/s, \? left", line), line
    assert "\r" not in result.stderr
    quiet = run_on_a_pipe(arguments + ["-q"])
    assert quiet.returncode == 0 and quiet.stderr == ""


@pytest.mark.parametrize("arguments, last, unit", COMMANDS)
def test_on_a_terminal_progress_is_one_bar_rewritten_in_place(arguments, last, unit):
    shown = run_on_a_terminal(arguments)
    # One bar: each state of it starts the line again, and the last is ended.
    assert shown.startswith("\r") and shown.endswith("\r\n") and shown.count("\n") == 1
    final = shown.rstrip("\r\n").rsplit("\r", 1)[-1]
    assert re.fullmatch(rf"{re.escape(last)} 100%\|█+\| [\d.]+ {unit}/s, 00:00 left",
                        final.strip()), final


def test_on_a_log_a_line_comes_every_few_seconds_and_the_last_always(monkeypatch):
    now = [100.0]
    monkeypatch.setattr(common.time, "monotonic", lambda: now[0])
    stream = io.StringIO()
    progress = Progress(stream, True, lambda done, total: f"{done} of {total} soups",
                        interval=5.0, unit="soups")
    for done in range(1, 101):
        now[0] += 0.25  # four soups a second
        progress(done, 100)
    lines = stream.getvalue().splitlines()
    # At 1, 21, 41, 61 and 81 soups (five seconds apart), and the last.
    assert [line.split(" (")[0] for line in lines] == \
        [f"{done} of 100 soups" for done in (1, 21, 41, 61, 81, 100)]
    assert lines[2] == "41 of 100 soups (41%), 4.00 soups/s, 00:14 left"
    assert lines[-1] == "100 of 100 soups (100%), 4.00 soups/s, 00:00 left"


def test_a_closed_stream_ends_the_reports_not_the_command():
    class Closed(io.StringIO):
        def write(self, text):
            raise BrokenPipeError(32, "Broken pipe")

    progress = Progress(Closed(), True)
    progress(1, 4)
    progress(4, 4)
    progress.finish()
    assert not progress.enabled
