"""Hexagonal rules drawn as hexagons: the drawing itself, and the pictures,
animations and notebook images that use it."""

import io
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

import tessomat
from tessomat.io.hexagons import hexagon_cells, hexagon_pixels, hexagon_size
from tessomat.notebook import animation, inline_scale, png_bytes
from reference import saved_torus
from tessomat.rules.extended import is_hexagonal

# A 2 x 2 grid (states 1 2 over 3 4) at 8 pixels a cell, as it should look:
# four hexagons, the lower row half a cell to the left.
EXPECTED = """\
.......AA......BB...
.....AAAAAA..BBBBBB.
....AAAAAAAABBBBBBBB
....AAAAAAAABBBBBBBB
....AAAAAAAABBBBBBBB
....AAAAAAAABBBBBBBB
....AAAAAAAABBBBBBBB
...CCAAAAAADDBBBBBB.
.CCCCCCAADDDDDDBB...
CCCCCCCCDDDDDDDD....
CCCCCCCCDDDDDDDD....
CCCCCCCCDDDDDDDD....
CCCCCCCCDDDDDDDD....
CCCCCCCCDDDDDDDD....
.CCCCCC..DDDDDD.....
...CC......DD.......
...................."""


def test_a_small_grid_is_drawn_as_its_expected_hexagons():
    pixels = hexagon_pixels(np.array([[1, 2], [3, 4]], np.uint8), 8)
    assert "\n".join("".join(".ABCD"[v] for v in row) for row in pixels) == EXPECTED


@pytest.mark.parametrize("width, height, scale", [(7, 5, 10), (4, 9, 13), (6, 6, 24)])
def test_each_hexagon_touches_exactly_its_six_neighbours(width, height, scale):
    # The hexagonal neighbourhood is the Moore one without the upper-right
    # and lower-left cells; those six must be the hexagons drawn around a cell.
    index = hexagon_cells(width, height, scale)
    outside = width * height
    touching = set()
    for a, b in ((index[:, :-1], index[:, 1:]), (index[:-1, :], index[1:, :])):
        pairs = np.stack([a.ravel(), b.ravel()], axis=1)
        pairs = pairs[(pairs[:, 0] != pairs[:, 1]) & (pairs < outside).all(axis=1)]
        touching |= {tuple(sorted(p)) for p in pairs.tolist()}
    expected = set()
    for row in range(height):
        for column in range(width):
            for dy, dx in ((0, 1), (1, 0), (1, 1)):  # E, S, SE: each pair once
                if row + dy < height and column + dx < width:
                    expected.add((row * width + column, (row + dy) * width + column + dx))
    assert touching == expected
    # Regular hexagons: every cell gets about the same area, sqrt(3) / 2 of
    # the square of its width.
    areas = np.bincount(index.ravel(), minlength=outside + 1)[:outside]
    assert np.all(np.abs(areas - scale * scale * 3 ** 0.5 / 2) <= 2 * scale)


HEX_TABLE = """@RULE HexSpin
@TABLE
n_states:2
neighborhood:hexagonal
symmetries:rotate6
0,1,1,0,0,0,0,1
"""


@pytest.mark.parametrize("rule, hexagonal", [
    ("B2/S34H", True), ("B24/S1234/C4H", True), ("B3/S23", False), ("B1/S12V", False),
    ("B2-a/S12", False), ("not a rule", False),
    # A two-state hexagonal table runs as a table of the block, drawn as hexagons all the same.
    (tessomat.parse_rule_file(HEX_TABLE), True),
    (tessomat.parse_rule_file(HEX_TABLE.replace("hexagonal", "Moore").replace(
        "rotate6", "rotate8").replace("0,1,1,0,0,0,0,1", "0,1,1,0,0,0,0,0,0,1")), False),
])
def test_hexagonal_rules_are_told_apart(rule, hexagonal):
    assert is_hexagonal(rule) is hexagonal


def test_pictures_animations_and_notebook_images_draw_hexagons(tmp_path):
    cells = tessomat.soup(9, 6, 4, 0.5, seed=2)
    expected = np.asarray(tessomat.BRIGHT, np.uint8)[hexagon_pixels(cells, 10)]
    tessomat.save_png(tmp_path / "a.png", cells, 10, tessomat.BRIGHT, hexagonal=True)
    tessomat.save_gif(tmp_path / "a.gif", [cells, cells[::-1]], 10, palette=tessomat.BRIGHT,
                      hexagonal=True)
    with Image.open(tmp_path / "a.png") as png, Image.open(tmp_path / "a.gif") as gif:
        assert np.array_equal(np.asarray(png.convert("RGB")), expected)
        assert np.array_equal(np.asarray(gif.convert("RGB")), expected)
    inline = Image.open(io.BytesIO(png_bytes(cells, 10, tessomat.BRIGHT, hexagonal=True)))
    assert np.array_equal(np.asarray(inline.convert("RGB")), expected)
    played = Image.open(io.BytesIO(animation([cells], 10, palette=tessomat.BRIGHT,
                                             hexagonal=True).gif()))
    assert np.array_equal(np.asarray(played.convert("RGB")), expected)
    # A simulation of a hexagonal rule shows hexagons in the notebook; a
    # square rule's picture stays squares.
    hexagonal = tessomat.Simulation("B2/S34H", cells % 2)
    square = tessomat.Simulation("B3/S23", cells % 2)
    shown = Image.open(io.BytesIO(hexagonal._repr_png_()))
    assert shown.size == hexagon_size(9, 6, inline_scale((6, 9)))
    assert Image.open(io.BytesIO(square._repr_png_())).size == (9 * inline_scale((6, 9)),
                                                               6 * inline_scale((6, 9)))


def test_the_command_line_draws_hexagonal_rules_as_hexagons(display, tmp_path):
    done = subprocess.run([sys.executable, "-m", "tessomat", "-r", "B2/S34H", "-s", "12x8",
                           "-g", "3", "--seed", "4", "--scale", "9", "--png", "h.png",
                           "--gif", "h.gif", "-o", "h.rle"],
                          capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    final = saved_torus(tessomat.read_rle(tmp_path / "h.rle"))
    expected = np.asarray(tessomat.PALETTE, np.uint8)[hexagon_pixels(final, 9)]
    with Image.open(tmp_path / "h.png") as png:
        assert np.array_equal(np.asarray(png.convert("RGB")), expected)
    with Image.open(tmp_path / "h.gif") as gif:
        gif.seek(gif.n_frames - 1)
        assert np.array_equal(np.asarray(gif.convert("RGB")), expected)
