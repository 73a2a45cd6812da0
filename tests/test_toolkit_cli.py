"""The ``tessomat`` command and the examples, run end to end in child processes
on the tests' X server (or on an Xvfb of their own with --headless)."""

import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import tessomat
from reference import generations, life, saved_torus
from xwindow import connect, request_close, status_title, wait_title, wait_window

ROOT = Path(__file__).resolve().parents[1]
EXAMPLES = ROOT / "examples"
GUN = EXAMPLES / "patterns" / "gosper-glider-gun.rle"


def without_display():
    return {key: value for key, value in os.environ.items()
            if key not in ("DISPLAY", "WAYLAND_DISPLAY")}


def tessomat_command(*args, env=None, cwd=None, timeout=300):
    return subprocess.run([sys.executable, "-m", "tessomat", *map(str, args)],
                          capture_output=True, text=True, timeout=timeout,
                          env=os.environ if env is None else env, cwd=cwd)


def census_lines(counts):
    return [f"state {state}: {count}" for state, count in enumerate(counts)]


def test_pattern_run_writes_rle_and_png_and_prints_the_census(display, tmp_path):
    result = tessomat_command(GUN, "-s", "60x40", "--at", "2,1", "-g", 45,
                              "--rle", "out.rle", "--png", "out.png", "--scale", 2,
                              cwd=tmp_path)
    assert result.returncode == 0, result.stderr

    gun = tessomat.read_rle(GUN)
    start = tessomat.place_array(gun, 60, 40, left=2, top=1)
    expected = generations(start, 60, 40, life(), 2, 45).reshape(40, 60)
    written = tessomat.read_rle(tmp_path / "out.rle")
    assert np.array_equal(saved_torus(written), expected) and written.rule == "B3/S23:T60,40"
    assert written.cells.shape < expected.shape  # the live cells' box, not the torus
    assert written.generation == 45
    assert written.comments == gun.comments
    counts = tessomat.census(expected, 2)
    assert census_lines(counts) == result.stdout.splitlines()[1:3]
    with Image.open(tmp_path / "out.png") as picture:
        assert picture.size == (120, 80)
        pixels = np.asarray(picture.convert("RGB"))
    assert np.array_equal(pixels[::2, ::2], np.array(tessomat.PALETTE, np.uint8)[expected])
    assert "Traceback" not in result.stderr


def test_long_run_shows_progress_and_equals_a_run_in_one_piece(display, tmp_path):
    common = ["-r", "B2/S/C3", "-s", "48x32", "--density", "0.3", "--seed", 5, "-g", 7]
    pieces = tessomat_command(*common, "--chunk", 3, "--rle", "pieces.rle", cwd=tmp_path)
    whole = tessomat_command(*common, "--rle", "whole.rle", cwd=tmp_path)
    quiet = tessomat_command(*common, "--chunk", 3, "-q", cwd=tmp_path)
    assert pieces.returncode == whole.returncode == quiet.returncode == 0
    # On a pipe, the first report, one every few seconds, and the last.
    lines = pieces.stderr.splitlines()
    assert lines[0].startswith("generation 3 of 7 (43%), ") and \
        lines[-1].startswith("generation 7 of 7 (100%), ")
    assert all(re.fullmatch(r"generation [367] of 7 \(\d+%\), [\d.?]+ generations/s, "
                            r"[\d:?]+ left", line) for line in lines), lines
    assert whole.stderr == quiet.stderr == ""
    assert (tmp_path / "pieces.rle").read_text() == (tmp_path / "whole.rle").read_text()
    census = quiet.stdout.splitlines()
    assert pieces.stdout.splitlines() == census + ["wrote pieces.rle"]
    assert whole.stdout.splitlines() == census + ["wrote whole.rle"]
    assert pieces.stdout.startswith("B2/S/C3: 48 x 32 cells after 7 generations\nstate 0: ")


def test_gif_holds_a_frame_per_step(display, tmp_path):
    (tmp_path / "blinker.rle").write_text("x = 3, y = 1\n3o!\n")
    result = tessomat_command("blinker.rle", "-s", "7x5", "-g", 4, "--gif", "b.gif",
                              "--gif-every", 1, "--scale", 1, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert "wrote b.gif (5 frames)" in result.stdout
    lying, standing = [[2, 2], [2, 3], [2, 4]], [[1, 3], [2, 3], [3, 3]]
    with Image.open(tmp_path / "b.gif") as animation:
        assert animation.n_frames == 5 and animation.size == (7, 5)
        for frame in range(5):
            animation.seek(frame)
            pixels = np.asarray(animation.convert("RGB"))
            alive = np.argwhere((pixels == tessomat.PALETTE[1]).all(axis=2)).tolist()
            assert alive == (standing if frame % 2 else lying), frame


@pytest.mark.parametrize("rule, zero_share", [
    ("B3/S23", 0.5), ("B2/S/C3", 0.5), ("cyclic:14:1", 1 / 14), ("random:5:1", 1 / 5),
])
def test_soup_density_suits_the_rule(display, rule, zero_share):
    result = tessomat_command("-r", rule, "-s", "100x100", "-g", 0, "--seed", 9)
    assert result.returncode == 0, result.stderr
    counts = [int(line.split(": ")[1]) for line in result.stdout.splitlines()[1:]]
    assert abs(counts[0] / 10000 - zero_share) < 0.03 and min(counts) > 0


@pytest.mark.skipif(shutil.which("Xvfb") is None, reason="Xvfb is not installed")
def test_headless_runs_on_its_own_xvfb_without_a_display(tmp_path):
    result = tessomat_command("-r", "life", "-s", "30x20", "-g", 3, "--headless",
                              env=without_display(), cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("B3/S23: 30 x 20 cells after 3 generations\nstate 0: ")


@pytest.mark.parametrize("args, path, status, message", [
    # no Xvfb on the PATH
    (["-g", 3, "--headless"], "", 1, "apt-get install xvfb"),
    # a window run without a display
    ([], None, 1, "no display to open a window on"),
    (["--headless"], None, 2, "--headless needs --generations"),
])
def test_runs_without_a_display_explain_what_is_missing(tmp_path, args, path, status, message):
    env = without_display()
    if path is not None:
        env["PATH"] = str(tmp_path)
    result = tessomat_command(*args, env=env, cwd=tmp_path)
    assert result.returncode == status
    assert message in result.stderr and "Traceback" not in result.stderr


@pytest.mark.parametrize("generations, told", [(3, "3 generations"), (1, "1 generation")])
def test_bounded_run_needs_no_display(tmp_path, generations, told):
    result = tessomat_command("-s", "20x20", "-g", generations, "--rle", "out.rle",
                              env=without_display(), cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(f"B3/S23: 20 x 20 cells after {told}\n")


@pytest.mark.parametrize("args, status, message", [
    (["missing.rle", "-g", 1], 2, "cannot read missing.rle: No such file or directory"),
    (["-r", "B3/S29", "-g", 1], 2, "'9' in the survival part is not a neighbour count"),
    (["-r", "cyclic:20", "-g", 1], 2, "number of states must be 2 to 14, not 20"),
    (["-s", "0x10", "-g", 1], 2, "width and height must be 1 to"),
    (["-s", "ten", "-g", 1], 2, "'ten' is not WIDTHxHEIGHT"),
    (["bad.rle", "-g", 1], 2, "bad.rle: line 2, column 4: unexpected character 'q'"),
    (["big.rle", "-s", "8x8", "-g", 1], 2, "does not fit in a 8 x 8 grid"),
    (["big.rle", "-r", "wireworld", "-g", 1], 2, "big.rle holds state 5, but rule"),
    (["-g", "-4"], 2, "-4 is out of range (expected 0 to"),
    (["--png", "x.png"], 2, "--png needs --generations"),
    (["-s", "20000x10", "-g", 1], 2, "width and height must be 1 to 16384"),
])
def test_errors_are_messages_not_tracebacks(display, tmp_path, args, status, message):
    (tmp_path / "bad.rle").write_text("x = 3, y = 3\nbo$q2bo$3o!\n")
    (tmp_path / "big.rle").write_text("x = 12, y = 1, rule = B2/S/C6\n12E!\n")
    result = tessomat_command(*args, cwd=tmp_path)
    assert result.returncode == status
    assert message in result.stderr
    assert "Traceback" not in result.stderr


def test_help_gives_an_example_for_every_option():
    from tessomat.cli.run import build_parser

    parser = build_parser()
    for action in parser._actions:
        if action.dest != "help":
            assert "e.g." in action.help, action.option_strings or action.dest
    text = parser.format_help()
    for rule in ("B3/S23", "23/3", "B2/S/C3", "345/2/4", "WireWorld", "cyclic:14:1",
                 "random:5:42"):
        assert rule in text


def test_console_script_is_installed():
    script = Path(sys.executable).with_name("tessomat")
    if not script.exists():
        pytest.skip("the package is not installed in this interpreter's environment")
    result = subprocess.run([str(script), "--help"], capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 0 and result.stdout.startswith("usage: tessomat")
    # The sweep command is named in the usage lines and explained in its own help.
    assert "tessomat explore --rules RULES" in result.stdout.split("\n\n")[0]
    assert "see tessomat explore --help" in result.stdout


@pytest.mark.parametrize("example, shown", [
    ("life_glider_gun.py", "after 60 generations: 46 live cells"),
    ("brians_brain.py", "after 60 generations:"),
    ("wireworld_diodes.py", "electrons past the reverse diode: 0"),
    ("cyclic_14.py", "after 60 generations, cells per state:"),
])
def test_examples_run_bounded(tmp_path, example, shown):
    # Bounded, they compute without a window: no display is needed.
    result = subprocess.run([sys.executable, str(EXAMPLES / example), "--generations", "60"],
                            capture_output=True, text=True, timeout=300, cwd=tmp_path,
                            env=without_display())
    assert result.returncode == 0, result.stderr
    assert shown in result.stdout


def test_lambda_sweep_example_prints_a_row_per_lambda(tmp_path):
    result = subprocess.run([sys.executable, str(EXAMPLES / "lambda_sweep.py"), "--seeds", "1",
                             "--size", "16", "--generations", "3"],
                            capture_output=True, text=True, timeout=300, cwd=tmp_path,
                            env=without_display())
    assert result.returncode == 0, result.stderr
    rows = result.stdout.splitlines()[2:]
    assert [row.split()[0] for row in rows] == ["0.1", "0.2", "0.3", "0.4", "0.5", "0.6"]


@pytest.mark.parametrize("command", [
    [str(EXAMPLES / "life_glider_gun.py")],
    [str(EXAMPLES / "brians_brain.py")],
    [str(EXAMPLES / "wireworld_diodes.py")],
    [str(EXAMPLES / "cyclic_14.py")],
    [str(EXAMPLES / "demo.py"), "--generations", "5"],
    ["-m", "tessomat", str(GUN)],
])
def test_unbounded_runs_last_until_the_window_is_closed(display, tmp_path, command):
    conn = connect(display)
    child = subprocess.Popen([sys.executable, *command], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, cwd=tmp_path)
    try:
        window = wait_window(conn, title=status_title)
        # Every window the toolkit opens shows the run's status in its title.
        wait_title(conn, window, lambda name: name.startswith("Tessomat \u00b7 generation "))
        assert child.poll() is None
        request_close(conn, window)
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        conn.close()
    assert child.returncode == 0, err
    assert "close the window or press Escape" in out


def test_video_and_bright_pictures_of_a_wireworld_run(display, tmp_path):
    pytest.importorskip("imageio_ffmpeg")
    import imageio.v2 as imageio

    (tmp_path / "wire.rle").write_text("x = 5, y = 1, rule = WireWorld\nABCCC!\n")
    result = tessomat_command("wire.rle", "-s", "9x3", "-g", 4, "--palette", "bright",
                              "--png", "w.png", "--mp4", "w.mp4", "--scale", 2, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert "wrote w.mp4 (5 frames)" in result.stdout
    reader = imageio.get_reader(tmp_path / "w.mp4")
    try:
        assert reader.count_frames() == 5
    finally:
        reader.close()
    with Image.open(tmp_path / "w.png") as picture:
        shown = {tuple(colour) for colour in np.asarray(picture.convert("RGB")).reshape(-1, 3)}
    assert tessomat.BRIGHT[3] in shown  # the conductor, clear of the background


def test_version_and_rule_list():
    version = tessomat_command("--version")
    assert version.returncode == 0 and version.stdout == f"tessomat {tessomat.__version__}\n"
    listed = tessomat_command("--list-rules")
    assert listed.returncode == 0
    assert "BriansBrain  B2/S/C3" in listed.stdout and "WireWorld    WireWorld" in listed.stdout


TRICOLOUR = """@RULE Tricolour
@TABLE
n_states:3
neighborhood:Moore
symmetries:permute
var a={0,1,2}
0,1,1,a,a,a,a,a,a,1
1,a,a,a,a,a,a,a,a,2
2,a,a,a,a,a,a,a,a,0
@COLORS
1 255 255 0
"""


@pytest.mark.parametrize("rule, name", [
    ("random:4:17:0.3", "random_4_17_0.3"),
    ("cyclic:5:2", "cyclic_5_2"),
    ("rules/Tricolour.rule", "Tricolour"),
])
def test_a_saved_pattern_travels_with_its_rule_file(tmp_path, rule, name):
    (tmp_path / "rules").mkdir()
    (tmp_path / "rules" / "Tricolour.rule").write_text(TRICOLOUR)
    (tmp_path / "saved").mkdir()
    first = tessomat_command("-r", rule, "-s", "24x16", "-g", 7, "--rle", "saved/at7.rle",
                             cwd=tmp_path, env=without_display())
    assert first.returncode == 0, first.stderr
    assert f"wrote saved/{name}.rule" in first.stdout.splitlines()
    # Other Life programs read the header's name as NAME.rule beside the file.
    assert tessomat.read_rle(tmp_path / "saved" / "at7.rle").rule == f"{name}:T24,16"
    written = tessomat.read_rule_file(tmp_path / "saved" / f"{name}.rule")
    source = tessomat.read_rule_file(tmp_path / rule) if rule.endswith(".rule") \
        else tessomat.parse_rule(rule)
    assert written.name == name and written.build() == source.build()
    assert written.colours == getattr(source, "colours", {})

    # Moved elsewhere, the pattern goes on as a run of 12 generations would.
    shutil.move(tmp_path / "saved", tmp_path / "moved")
    again = tessomat_command("at7.rle", "-g", 5, "--rle", "at12.rle",
                             cwd=tmp_path / "moved", env=without_display())
    assert again.returncode == 0, again.stderr
    whole = tessomat_command("-r", rule, "-s", "24x16", "-g", 12, "--rle", "moved/whole.rle",
                             cwd=tmp_path, env=without_display())
    assert whole.returncode == 0, whole.stderr
    assert np.array_equal(tessomat.read_rle(tmp_path / "moved" / "at12.rle").cells,
                          tessomat.read_rle(tmp_path / "moved" / "whole.rle").cells)


def test_a_rule_file_of_another_rule_in_the_way_is_refused_before_the_run(tmp_path):
    (tmp_path / "random_4_17.rule").write_text(TRICOLOUR.replace("Tricolour", "random_4_17"))
    result = tessomat_command("-r", "random:4:17", "-g", 3, "--rle", "out.rle",
                              cwd=tmp_path, env=without_display())
    assert result.returncode == 2
    assert "random_4_17.rule holds another rule" in result.stderr
    assert sorted(path.name for path in tmp_path.iterdir()) == ["random_4_17.rule"]


def test_rules_other_programs_read_from_their_string_write_no_rule_file(tmp_path):
    result = tessomat_command("-r", "g3b2s", "-g", 3, "--rle", "out.rle", cwd=tmp_path,
                              env=without_display())
    assert result.returncode == 0, result.stderr
    assert [path.name for path in tmp_path.iterdir()] == ["out.rle"]
    assert tessomat.read_rle(tmp_path / "out.rle").rule == "B2/S/C3:T200,150"


def _children(pid):
    """The process ids whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                if int(stat.read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    return found


def _running(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def _cmdline(pid):
    """The command line of `pid`; empty once it has ended. The video writer first
    asks ffmpeg for its version, a child that ends at once, so a test looks for
    the encoder by its arguments."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return cmdline.read()
    except OSError:
        return b""


def _wait_for(condition, what, limit=120):
    deadline = time.monotonic() + limit
    while not condition():
        assert time.monotonic() < deadline, f"no {what} after {limit} s"
        time.sleep(0.1)


def test_a_killed_video_run_takes_its_encoder_along_and_the_next_run_clears_its_files(
        tmp_path):
    pytest.importorskip("imageio_ffmpeg")
    child = subprocess.Popen(
        [sys.executable, "-m", "tessomat", "-s", "64x64", "-g", "1000000", "--scale", "2",
         "--mp4", "run.mp4", "--gif", "run.gif"],
        cwd=tmp_path, env=without_display(), stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    try:
        encoders = lambda: [pid for pid in _children(child.pid) if b"rawvideo" in _cmdline(pid)]
        _wait_for(encoders, "encoder")
        encoder = encoders()[0]
        gif = lambda: [p for p in tmp_path.glob(".run.*.part.gif") if p.stat().st_size > 10**5]
        _wait_for(gif, "hundred kilobytes of GIF")
    finally:
        child.kill()
        child.wait()
    _wait_for(lambda: not _running(encoder), "end of the encoder")
    # Killed, the encoder never finished the video: it had no time to.
    partial = list(tmp_path.glob(".run.*.part.mp4"))
    assert b"moov" not in partial[0].read_bytes()
    assert len(list(tmp_path.glob(".run.*.part.*"))) == 2
    result = tessomat_command("-s", "8x8", "-g", "1", "--png", "next.png", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["next.png"]


@pytest.mark.parametrize("args, message", [
    (["same.rle", "-g", "4", "--png", "same.rle"], "--png same.rle is the pattern"),
    (["same.rle", "-g", "4", "--rle", "./link.rle"], "--rle ./link.rle is the pattern"),
    (["-r", "Mine.rule", "-g", "1", "--gif", "Mine.rule"], "--gif Mine.rule is the rule file"),
    (["uses-mine.rle", "-g", "1", "--stats", "Mine.rule"], "--stats Mine.rule is the rule file"),
    (["-g", "1", "--palette", "colours.txt", "--png", "colours.txt"],
     "--png colours.txt is the palette"),
])
def test_an_output_that_is_also_an_input_is_refused_and_the_input_kept(tmp_path, args,
                                                                        message):
    (tmp_path / "same.rle").write_text("x = 3, y = 1\n3o!\n")
    (tmp_path / "link.rle").symlink_to(tmp_path / "same.rle")
    (tmp_path / "Mine.rule").write_text(tessomat.rule_file_text(
        "Mine", tessomat.rule_from_string("B3/S23")))
    (tmp_path / "uses-mine.rle").write_text("x = 3, y = 1, rule = Mine\n3o!\n")
    (tmp_path / "colours.txt").write_text("#000000\n#ffffff\n")
    before = {p.name: p.read_bytes() for p in tmp_path.iterdir()}
    result = tessomat_command(*args, env=without_display(), cwd=tmp_path)
    assert result.returncode == 2
    assert message in result.stderr.splitlines()[-1], result.stderr
    assert {p.name: p.read_bytes() for p in tmp_path.iterdir()} == before
