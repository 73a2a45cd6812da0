"""The command line against hostile input and signals: one-line refusals in
bounded memory, nothing left behind, no Xvfb outliving its command."""

import gzip
import os
import resource
import shutil
import signal
import subprocess
import sys
import time

import pytest

LIMIT = 1 << 30  # bytes of address space for each refused command


def limited():
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))


def without_display():
    return {key: value for key, value in os.environ.items()
            if key not in ("DISPLAY", "WAYLAND_DISPLAY")}


FILES = {
    "huge.rle": b"x = 30000, y = 30000\n!\n",
    "digits.rle": b"x = 3, y = 3\n" + b"9" * 10**6 + b"$!\n",
    "super.rle": "x = \u00b2, y = 1\n!\n".encode(),
    "ok.rle": b"x = 3, y = 3\nbo$2bo$3o!\n",
    "words.txt": b"hello, world\n",
    "bomb.rle.gz": gzip.compress(b"x = 3, y = 3\n" + b" " * (300 << 20)),
    "rotate.rule": b"@RULE R\n@TABLE\nn_states:3\nneighborhood:Moore\nsymmetries:rotate4\n",
    "named.rle": b"x = 3, y = 1, rule = NoSuchRule\n3o!\n",
    "stateful.rle": b"x = 3, y = 1, rule = B3/S23\n.AC!\n",
}

REFUSALS = [
    (["huge.rle", "-g", 1], 2, "x = 30000 is more than the largest grid side, 16384"),
    (["-s", "32768x32768", "-g", 1], 2, "width and height must be 1 to 16384"),
    # The soup itself now fits in the limit (two bytes a cell); the grid after it does not.
    (["-s", "16384x16384", "-g", 1], 1, "not enough memory for a grid of 16384 x 16384 cells"),
    (["-g", 1, "--seed", "4294967296"], 2, "--seed: 4294967296 is out of range"),
    (["-g", "3000000000", "--chunk", "3000000000"], 2, "--chunk: 3000000000 is out of range"),
    (["-g", "9" * 5000], 2, "--generations: '99999"),
    (["-g", 1, "--scale", 0], 2, "--scale: 0 is out of range (expected 1 to 256)"),
    (["-g", 1, "--density", "nan"], 2, "--density: nan is out of range"),
    (["-g", 1, "--at", "1,2"], 2, "--at and --wrap place a pattern file"),
    (["ok.rle", "-g", 1, "--at", "99999999999999999999999,0"], 2, "--at:"),
    (["digits.rle", "-g", 1], 2, "digits.rle: line 2, column 1: the run count of 1000000 digits"),
    (["super.rle", "-g", 1], 2, "super.rle: line 1, column 5: x must be a whole number"),
    (["words.txt", "-g", 1], 2, "words.txt: not a pattern file (tried RLE, plaintext"),
    (["bomb.rle.gz", "-g", 1], 2, "more than 256 MiB once uncompressed"),
    (["ok.rle", "-r", "rotate.rule", "-g", 1], 2, "rotate.rule: line 5: symmetries:rotate4"),
    (["named.rle", "-g", 1], 2, "nor is there a rule file NoSuchRule.rule"),
    (["stateful.rle", "-g", 1], 2, "holds state 3, but rule B3/S23 has states 0 to 1"),
    (["-r", "B3/S23:Tfoo", "-g", 1], 2, "is not a torus size"),
    (["-r", "B3-q/S23V", "-g", 1], 2, "a 'V' suffix takes neighbour counts only"),
    (["-r", "B39/S23", "-g", 10], 2, "rule 'B39/S23': '9' in the birth part"),
    (["-g", "ten"], 2, "argument -g/--generations: 'ten' is not a whole number"),
    (["-r", "B3/S" + "x" * 100000, "-g", 1], 2, "(100004 characters)"),
    (["-r", "nowhere/Name.rule", "-g", 1], 2, "cannot read nowhere/Name.rule"),
    (["-g", 1, "--rle", ""], 2, "--rle: an empty file name"),
    (["-g", 1, "--rle", "ok.rle", "--png", "/nonexistent/x.png"], 2,
     "--png: cannot write /nonexistent/x.png: there is no folder /nonexistent"),
    (["-g", 1, "--rle", "out.rle", "--png", "out.rle"], 2, "name the same file out.rle"),
    (["-g", 1, "--png", "."], 2, "--png: cannot write .: it is a folder"),
    (["-g", 1, "-s", "16384x16384", "--scale", 4, "--png", "x.png"], 2,
     "more than the cap of 100,000,000 (see --scale)"),
    (["-g", 1, "--palette", "words.txt", "--png", "x.png"], 2,
     "--palette: words.txt: 'hello' is not a hex colour"),
]


@pytest.mark.parametrize("args, status, message", REFUSALS)
def test_refusals_are_one_line_in_bounded_memory_and_leave_nothing(tmp_path, args, status,
                                                                   message):
    for name, data in FILES.items():
        (tmp_path / name).write_bytes(data)
    before = {path.name: path.read_bytes() for path in tmp_path.iterdir()}
    result = subprocess.run([sys.executable, "-m", "tessomat", *map(str, args)],
                            capture_output=True, text=True, timeout=240, cwd=tmp_path,
                            preexec_fn=limited, env=without_display())
    assert "Traceback" not in result.stderr, result.stderr
    assert result.returncode == status, result.stderr
    # One line, without argparse's usage lines; a mistake (2) points to the help.
    lines = result.stderr.splitlines()
    assert len(lines) == 1, result.stderr
    assert lines[0].startswith("tessomat: error: ")
    assert lines[0].endswith(" (see tessomat --help)") == (status == 2)
    assert message in lines[0] and len(lines[0]) < 400
    after = {path.name: path.read_bytes() for path in tmp_path.iterdir()}
    assert after == before  # nothing written, nothing changed


def bounded(display, tmp_path, *args, **options):
    return subprocess.Popen([sys.executable, "-m", "tessomat", "-s", "24x16", "-g", "30",
                             "--rle", "f.rle", "--png", "f.png", "--gif", "f.gif", *args],
                            cwd=tmp_path, stderr=subprocess.PIPE, text=True, **options)


def test_a_closed_pipe_ends_quietly_with_the_files_written(display, tmp_path):
    child = bounded(display, tmp_path, stdout=subprocess.PIPE)
    child.stdout.close()  # the reader goes away before the first line
    err = child.communicate(timeout=240)[1]
    assert child.returncode == 141 and "Traceback" not in err and err == ""
    assert all((tmp_path / name).stat().st_size > 0 for name in ("f.rle", "f.png", "f.gif"))


def test_a_full_standard_output_is_one_line_with_the_files_written(display, tmp_path):
    with open("/dev/full", "w") as full:
        child = bounded(display, tmp_path, stdout=full)
        err = child.communicate(timeout=240)[1]
    assert child.returncode == 1 and "Traceback" not in err
    assert err == "tessomat: error: cannot write to standard output: No space left on device\n"
    assert sorted(path.name for path in tmp_path.iterdir()) == ["f.gif", "f.png", "f.rle"]


def _xvfb_child(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as children:
            pids = children.read().split()
    except OSError:
        return None
    for child in pids:
        try:
            with open(f"/proc/{child}/comm") as comm:
                if comm.read().strip() == "Xvfb":
                    return int(child)
        except OSError:
            pass
    return None


def _gone(pid, patience=30.0):
    end = time.monotonic() + patience
    while time.monotonic() < end:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                if stat.read().split(") ")[1][:1] == "Z":
                    return True
        except OSError:
            return True
        time.sleep(0.1)
    return False


@pytest.mark.skipif(shutil.which("Xvfb") is None, reason="Xvfb is not installed")
@pytest.mark.parametrize("how, status, message", [
    ("SIGINT to the group", 130, "tessomat: interrupted"),
    ("SIGTERM", 143, "tessomat: stopped by SIGTERM"),
    ("SIGHUP", 129, "tessomat: stopped by SIGHUP"),
    ("SIGKILL", -9, None),
])
def test_signals_stop_the_command_and_its_private_xvfb(tmp_path, how, status, message):
    child = subprocess.Popen(
        [sys.executable, "-m", "tessomat", "-s", "64x64", "-g", str(10**9), "--chunk", "50",
         "--headless", "--rle", "never.rle"], cwd=tmp_path, env=without_display(),
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
        start_new_session=True)  # the group a terminal's Ctrl-C would reach
    try:
        assert child.stderr.readline().startswith("generation 50 of"), "the run did not start"
        server = _xvfb_child(child.pid)
        assert server is not None
        if how.startswith("SIGINT"):
            os.killpg(child.pid, signal.SIGINT)
        else:
            os.kill(child.pid, getattr(signal, how))
        err = child.stderr.read()
        child.wait(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == status
    if message is not None:
        assert err.splitlines()[-1] == message and "Traceback" not in err
    assert _gone(server), "the private Xvfb outlived its command"
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("number, status, message", [
    (signal.SIGTERM, 143, "tessomat: stopped by SIGTERM"),
    (signal.SIGHUP, 129, "tessomat: stopped by SIGHUP"),
    (signal.SIGINT, 130, "tessomat: interrupted"),
])
@pytest.mark.parametrize("paused", [False, True], ids=["running", "paused"])
def test_a_window_run_stops_at_a_signal_as_its_help_says(display, xconn, number, status,
                                                          message, paused):
    from xwindow import shown_windows, status_title, wait_window
    child = subprocess.Popen(
        [sys.executable, "-m", "tessomat", "-r", "B3/S23H", "-s", "120x90"]
        + (["--paused"] if paused else []), env=dict(os.environ, DISPLAY=display),
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        wait_window(xconn, title=status_title)
        child.send_signal(number)
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == status, err
    assert err.splitlines()[-1] == message and "Traceback" not in err
    assert shown_windows(xconn, status_title) == []
