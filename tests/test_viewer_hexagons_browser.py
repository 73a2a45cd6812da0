"""Hexagonal rules in the live viewers as headless Chromium draws them: the
page's own script (viewer.js) renders a grid and a tile into a plain page, is
given one frame as the kernel sends it, and its canvases must be the pictures'
hexagons (tessomat.io.hexagons) of the same cells at the same scale, wrapped
around the torus; a click must paint the hexagon under the pointer."""

import base64
import io
import os
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import tessomat
import jupyter_browser
from tessomat.io.hexagons import hexagon_cells

NOTEBOOK = Path(__file__).resolve().parent.parent / "python" / "tessomat" / "notebook"
WIDTH, HEIGHT, SCALE = 12, 8, 10
PALETTE = [[0, 0, 0], [255, 255, 255]]
RENDER = """
const [source, values, cells, done] = arguments;
const url = URL.createObjectURL(new Blob([source], {type: "text/javascript"}));
import(url).then((module) => {
  const handlers = {};
  window.sent = [];
  window.shown = (window.shown || []).concat([values]);
  const model = {get: (key) => values[key], set(key, value) { values[key] = value; },
                 on(name, handler) { handlers[name] = handler; }, off() {},
                 send(message) { window.sent.push(message); }, save_changes() {}};
  const root = document.createElement("div");
  document.body.appendChild(root);
  module.default.render({model, el: root});
  handlers["msg:custom"]({type: "frame", frame: 0, generation: 0},
                         [new DataView(new Uint8Array(cells).buffer)]);
  done(null);
}).catch((error) => done(String(error)));
"""


@pytest.fixture(scope="module")
def browser():
    problem = jupyter_browser.missing()
    if problem and not os.environ.get("CI"):
        pytest.skip(problem)
    chromium = jupyter_browser.chromium(900, 600)
    yield chromium
    chromium.quit()


def canvas_pixels(browser, canvas) -> np.ndarray:
    url = browser.execute_script("return arguments[0].toDataURL('image/png');", canvas)
    with Image.open(io.BytesIO(base64.b64decode(url.split(",", 1)[1]))) as image:
        return np.asarray(image.convert("RGB"))


def expected_torus(cells, columns, rows):
    """The canvas of the whole grid at SCALE pixels per cell, and where the
    picture knows it: a window onto the picture of the grid repeated three
    times across and twice down.  The picture has the centre of the second
    copy of cell (0, 0) SCALE * (W + H) pixels from its left edge, the canvas
    that of cell (0, 0) SCALE / 2; above row 0 the picture has no cells."""
    repeated = np.tile(cells, (2, 3))
    left = SCALE * (WIDTH + HEIGHT) - SCALE // 2
    index = hexagon_cells(3 * WIDTH, 2 * HEIGHT, SCALE)[:rows, left:left + columns]
    known = index < repeated.size
    states = repeated.ravel()[np.where(known, index, 0)]
    return np.array(PALETTE, np.uint8)[states], known


def test_hexagonal_grids_and_tiles_are_the_pictures_hexagons_and_clicks_pick_them(
        browser, tmp_path):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
    from selenium.webdriver.common.by import By
    cells = tessomat.soup(WIDTH, HEIGHT, 2, 0.5, 3)
    page = tmp_path / "viewer.html"
    page.write_text("<!DOCTYPE html><html><head><link rel='stylesheet' "
                    f"href='{(NOTEBOOK / 'viewer.css').as_uri()}'></head><body></body></html>")
    browser.get(page.as_uri())
    source = (NOTEBOOK / "viewer.js").read_text()
    common = dict(palette=PALETTE, playing=False, speed=1)
    grid = dict(common, kind="grid", width=WIDTH, height=HEIGHT, states=2, zoom=0,
                canvas_side=WIDTH * SCALE, hexagonal=True)
    tiles = dict(common, kind="tiles", tile_side=WIDTH * SCALE, tiles=[
        {"label": "B2/S34H", "width": WIDTH, "height": HEIGHT, "hexagonal": True}])
    for values in (grid, tiles):
        assert browser.execute_async_script(RENDER, source, values, cells.ravel().tolist()) is None
    canvas, tile = browser.find_elements(By.CSS_SELECTOR, "canvas.tessomat-canvas, figure canvas")
    shown = canvas_pixels(browser, canvas)
    # Rows are sqrt(3) / 2 of a cell apart: the canvas holds the whole torus once.
    assert shown.shape[:2] == (round(HEIGHT * SCALE * 3 ** 0.5 / 2), WIDTH * SCALE)
    expected, known = expected_torus(cells, WIDTH * SCALE, shown.shape[0])
    assert known[3:].all()  # all but the corners above row 0, where row H - 1 wraps in
    assert np.array_equal(shown[known], expected[known])
    assert np.array_equal(canvas_pixels(browser, tile)[known], expected[known])

    # Clicks at hexagons' centres paint those cells: (5, 3), where the square
    # under the same pixel would be (4, 3), and (0, 6), three cells left of
    # column 0 of row 0 and so drawn at the right edge (the torus wraps).
    # The page's style may show the canvas larger than its pixels.
    radius = SCALE / 3 ** 0.5
    rows, columns = shown.shape[:2]
    size = canvas.size
    for column, row, x in [(5, 3, 40), (0, 6, 95)]:
        y = radius + 1.5 * radius * row
        offset = (round((x / columns - 0.5) * size["width"]),
                  round((y / rows - 0.5) * size["height"]))
        browser.find_element(By.CSS_SELECTOR, 'button[data-action="fit"]').click()
        browser.execute_script("window.sent = [];")
        ActionChains(browser).move_to_element_with_offset(canvas, *offset).click().perform()
        # Zoomed in around the pointer, the same hexagon is still under it.
        ActionChains(browser).scroll_from_origin(
            ScrollOrigin.from_element(canvas, *offset), 0, -100).perform()
        assert browser.execute_script("return window.shown[0].zoom;") > SCALE
        ActionChains(browser).move_to_element_with_offset(canvas, *offset).click().perform()
        assert browser.execute_script("return window.sent;") == [
            {"type": "paint", "state": 1, "cells": [row * WIDTH + column]}] * 2
