"""Pattern files as the Life programs write them: every dialect the reader
takes, what it warns about, and what it refuses."""

import gzip
import warnings

import pytest

import tessomat

GLIDER = [[0, 1, 0], [0, 0, 1], [1, 1, 1]]
RLE = b"#N Glider\nx = 3, y = 3, rule = B3/S23\nbo$2bo$3o!\n"

# (file bytes, expected cells, expected warning fragment or None)
DIALECTS = [
    (RLE, GLIDER, None),
    (b"\xef\xbb\xbf" + RLE, GLIDER, None),  # a byte-order mark
    (b"#CXRLE Pos=-1,-1 Gen=12\nx = 3, y = 3, rule = B3/S23:T20,20\nbo$2bo$3o!", GLIDER, None),
    (gzip.compress(RLE), GLIDER, None),
    (b"!Name: Glider\n!\n.O.\n..O\nOOO\n", GLIDER, None),  # plaintext
    (b".O\n..O\nOOO", GLIDER, None),  # plaintext without comments, short rows
    (b"!Name: Glider\n.*.\n..*\n***\n", GLIDER, None),
    (gzip.compress(b"!Name: Glider\n.O.\n..O\nOOO\n"), GLIDER, None),
    (b"#Life 1.06\n0 -1\n1 0\n-1 1\n0 1\n1 1\n", GLIDER, None),
    (gzip.compress(b"#Life 1.06\n#D glider\n5 4\n6 5\n4 6\n5 6\n6 6\n"), GLIDER, None),
    # lenient: a header smaller than the cells, and a missing '!'
    (b"x = 2, y = 2\nbo$2bo$3o!", GLIDER, "beyond the header's x = 2, y = 2"),
    (b"x = 3, y = 3\nbo$2bo$3o", GLIDER, "do not end with '!'"),
    (b"x = 3, y = 3\nbo$2bo$3o$4$\n", GLIDER, "do not end with '!'"),
]


@pytest.mark.parametrize("data, cells, warning", DIALECTS)
def test_each_dialect_reads_whatever_the_file_is_called(tmp_path, data, cells, warning):
    path = tmp_path / "pattern.txt"
    path.write_bytes(data)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        pattern = tessomat.read_pattern(path)
    assert pattern.cells.tolist() == cells
    messages = [str(w.message) for w in caught if issubclass(w.category, tessomat.RleWarning)]
    assert len(messages) == (warning is not None)
    assert warning is None or warning in messages[0]


def test_positions_generation_and_comments_are_kept():
    pattern = tessomat.parse_pattern(
        b"#N Glider\n#CXRLE Pos=-1,-2 Gen=12\n#C made by hand\n"
        b"x = 3, y = 3, rule = B3/S23:T20,20\nbo$2bo$3o!")
    assert (pattern.generation, pattern.position) == (12, (-1, -2))
    assert pattern.comments == ["#N Glider", "#C made by hand"]
    assert tessomat.parse_rle(pattern.to_rle()) == pattern
    assert pattern.to_rle().startswith("#CXRLE Pos=-1,-2 Gen=12\n#N Glider\n")
    life106 = tessomat.parse_pattern(b"#Life 1.06\n5 4\n6 5\n4 6\n5 6\n6 6\n")
    assert life106.position == (4, 4)


@pytest.mark.parametrize("data, message", [
    (b"hello world\n", "not a pattern file (tried RLE, plaintext (.cells) and Life 1.06"),
    (b"\x00\x01\xff\xfe", "not a pattern file: it is not text"),
    (b"\x1f\x8b\x08\x00broken", "a damaged gzip file"),
    (b".O.\n.Q.\n", "line 2, column 2: unexpected character 'Q'"),
    (b"#Life 1.06\n0 0\n1 x\n", "line 3, column 1: expected the x and y of a live cell"),
    (b"#Life 1.06\n0 0\n20000 0\n", "the cells span 20001 x 1, more than the largest grid side"),
    ("x = 3, y = 3\nbo$2bq!".encode(), "line 2, column 6: unexpected character 'q'"),
    (b"x = 30000, y = 30000\n!\n", "line 1, column 5: x = 30000 is more than the largest grid"),
    (("." * 20000 + "O\n").encode(), "larger than the largest grid side"),
])
def test_files_that_cannot_be_read_say_why_in_one_line(data, message):
    with pytest.raises(ValueError) as caught:
        tessomat.parse_pattern(data, source="f.rle")
    text = str(caught.value)
    assert message in text and text.startswith("f.rle: ") and "\n" not in text


def test_a_huge_header_is_refused_before_allocating(tmp_path):
    # 10^10 cells would take 10 GB; the size is refused from the header alone.
    with pytest.raises(tessomat.RleError, match="x = 100000 is more than the largest"):
        tessomat.parse_rle("x = 100000, y = 100000\n!")


def test_a_million_digit_run_count_is_refused_with_its_position():
    text = "x = 3, y = 3\nbo$\n" + "9" * 10**6 + "o!"
    with pytest.raises(tessomat.RleError) as caught:
        tessomat.parse_rle(text)
    assert (caught.value.line, caught.value.column) == (3, 1)
    assert len(str(caught.value)) < 200
