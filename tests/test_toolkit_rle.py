"""Reading and writing RLE pattern files."""

import numpy as np
import pytest

import tessomat

GLIDER = "#N Glider\n#C moves down and right\nx = 3, y = 3, rule = B3/S23\nbo$2bo$3o!\n"

GUN = ("#N Gosper glider gun\nx = 36, y = 9, rule = B3/S23\n"
       "24bo$22bobo$12b2o6b2o12b2o$11bo3bo4b2o12b2o$2o8bo5bo3b2o$2o8bo3bob2o4b\n"
       "obo$10bo5bo7bo$11bo3bo$12b2o!\n")

# Texts that the writer reproduces exactly.
CANONICAL = [
    GLIDER,
    GUN,
    "x = 5, y = 3, rule = B2/S/C3\n.A2B$$2.C.A!\n".replace("$$", "2$"),
    "x = 4, y = 6\n2$3o$4$!\n".replace("$4$!", "!"),
    "x = 0, y = 0\n!\n",
    "#C fourteen states\nx = 13, y = 1, rule = cyclic:14:1\nABCDEFGHIJKLM!\n",
]


@pytest.mark.parametrize("text", CANONICAL)
def test_canonical_texts_are_written_back_exactly(text):
    pattern = tessomat.parse_rle(text)
    assert pattern.to_rle() == text
    assert tessomat.parse_rle(pattern.to_rle()) == pattern


def test_glider_cells_name_and_rule():
    pattern = tessomat.parse_rle(GLIDER)
    assert pattern.cells.tolist() == [[0, 1, 0], [0, 0, 1], [1, 1, 1]]
    assert (pattern.name, pattern.rule) == ("Glider", "B3/S23")
    assert pattern.comments == ["#N Glider", "#C moves down and right"]


@pytest.mark.parametrize("text", [
    # wrapped inside runs and counts, with spaces and blank lines, no rule
    "x = 36, y = 9, rule = B3/S23\n24bo$22bobo$1\n2b2o6b2o12b2o$11bo3bo4b2o12b2o$2o8b\n"
    "o5bo3b2o$2o8bo3bob2o4bobo$10bo5bo7bo$11bo3bo$\n\n  12b2o\n!",
    # one run per line, CRLF line ends, comments before the header, trailing text
    "#N Gosper glider gun\r\n#C\r\nx=36,y=9,rule=B3/S23\r\n"
    + "\r\n".join("24bo$22bobo$12b2o6b2o12b2o$11bo3bo4b2o12b2o$2o8bo5bo3b2o$2o8bo3bob2o4bobo$"
                  "10bo5bo7bo$11bo3bo$12b2o!".replace("$", "$ ").split(" ")) + " ignored text",
])
def test_wrapped_and_commented_texts_read_like_the_plain_one(text):
    assert np.array_equal(tessomat.parse_rle(text).cells, tessomat.parse_rle(GUN).cells)


@pytest.mark.parametrize("states, shape, seed", [
    (2, (1, 1), 0), (2, (17, 90), 1), (3, (40, 33), 2), (14, (25, 120), 3), (25, (8, 8), 4),
])
def test_random_arrays_round_trip(states, shape, seed):
    rng = np.random.RandomState(seed)
    cells = np.where(rng.random_sample(shape) < 0.4, rng.randint(0, states, shape), 0)
    cells[rng.random_sample(shape) < 0.1] = 0
    text = tessomat.to_rle(cells, rule="R", comments=["#N random"])
    assert all(len(line) <= 70 for line in text.splitlines())
    pattern = tessomat.parse_rle(text)
    assert np.array_equal(pattern.cells, cells) and pattern.rule == "R"
    assert pattern.cells.shape == shape


def test_multistate_letters_can_be_forced_for_two_states():
    text = tessomat.to_rle([[0, 1, 1]], multistate=True)
    assert text == "x = 3, y = 1\n.2A!\n"
    assert tessomat.parse_rle(text).cells.tolist() == [[0, 1, 1]]


def test_comment_lines_without_hash_are_written_as_comments():
    text = tessomat.to_rle([[1]], comments=["#N dot", "made by hand\nin two lines"])
    assert text == "#N dot\n#C made by hand\n#C in two lines\nx = 1, y = 1\no!\n"
    assert tessomat.parse_rle(text).comments == text.splitlines()[:3]


def test_files_round_trip_and_errors_name_the_file(tmp_path):
    pattern = tessomat.parse_rle(GLIDER)
    path = tmp_path / "glider.rle"
    tessomat.write_rle(path, pattern)
    assert tessomat.read_rle(path) == pattern
    path.write_text("x = 3, y = 3\nbob$2bz$3o!\n")
    with pytest.raises(tessomat.RleError, match=r"glider\.rle: line 2, column 7"):
        tessomat.read_rle(path)
    with pytest.raises(FileNotFoundError):
        tessomat.read_rle(tmp_path / "missing.rle")
    path.write_bytes("#C caf\u00e9 au lait\nx = 3, y = 1\n3o!\n".encode("latin-1"))
    with pytest.raises(tessomat.RleError, match=r"glider\.rle: line 1, column 7: .*not text"):
        tessomat.read_rle(path)


@pytest.mark.parametrize("text, line, column, message", [
    ("", 1, 1, "no header"),
    ("#C only a comment\n", 2, 1, "no header"),
    ("bob$2bo$3o!", 1, 1, "expected the header"),
    ("x = 3\nbo!", 1, 6, "the header lacks 'y = ...'"),
    ("x = 3, y = three\n!", 1, 12, "y must be a whole number, not 'three'"),
    ("x = -3, y = 1\n!", 1, 5, "x must be a whole number, not '-3'"),
    ("x = 3, z = 1\n!", 1, 8, "unknown header key 'z'"),
    ("x = 3, y = 1, x = 4\n!", 1, 15, "'x' appears twice"),
    ("x 3, y = 1\n!", 1, 3, "expected '=' after 'x'"),
    ("x = 3, y = 1, rule =\n!", 1, 21, "empty rule"),
    ("x = 3, y = 3\nbob$2bz$3o!", 2, 7, "unexpected character 'z'"),
    ("x = 3, y = 1\n0o!", 2, 1, "a run count must be at least 1"),
    ("x = 3, y = 1\nbo\n12!", 3, 1, "the run count 12 is not followed"),
    ("x = 3, y = 1\n2pA!", 2, 2, "unexpected character 'p'"),
    ("x = \u00b2, y = 1\n!", 1, 5, "x must be a whole number, not '\u00b2'"),
    ("x = 100000, y = 100000\n!", 1, 5, "x = 100000 is more than the largest grid side"),
    ("x = 3, y = " + "9" * 5000 + "\n!", 1, 12, "more than the largest grid side"),
    ("x = 3, y = 3\n" + "9" * 10**6 + "$!", 2, 1, "run count of 1000000 digits is more than"),
    ("x = 3, y = 3\n20000o!", 2, 1, "run count 20000 is more than the largest grid side"),
    ("x = 3, y = 3\n" + "16384$" * 2 + "o!", 2, 12, "more than the largest grid side"),
    ("#CXRLE Gen=-4\nx = 1, y = 1\no!", 1, 12, "Gen= must be a whole number"),
    ("#CXRLE Pos=1\nx = 1, y = 1\no!", 1, 12, "Pos= must be X,Y"),
    ("x = 3, y = 1\no#b!", 2, 2, "unexpected character '#'"),
])
def test_malformed_texts_name_line_and_column(text, line, column, message):
    with pytest.raises(ValueError, match=message) as caught:
        tessomat.parse_rle(text)
    assert (caught.value.line, caught.value.column) == (line, column)
    assert str(caught.value).startswith(f"line {line}, column {column}: ")


@pytest.mark.parametrize("cells, message", [
    ([[0, 25]], "states 0 to 24"),
    ([[0, -1]], "states 0 to 24"),
    ([0, 1], "2-D"),
])
def test_writer_refuses_what_rle_cannot_hold(cells, message):
    with pytest.raises(ValueError, match=message):
        tessomat.to_rle(np.array(cells))
