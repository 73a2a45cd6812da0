"""The notebook viewer in a real browser: JupyterLab on 127.0.0.1 and headless
Chromium (Debian's) driven by Selenium, both started by the test.  A notebook
makes a viewer; the test checks the pixels of the known start grid at a known
zoom, plays, pauses, steps and paints, and asks the kernel what it holds."""

import base64
import io
import os
import time

import numpy as np
import pytest
from PIL import Image

import tessomat
import jupyter_browser

WIDTH, HEIGHT, ZOOM = 64, 48, 4
START = "tessomat.soup(64, 48, 2, 0.35, 1)"
NOTEBOOK = [
    "import tessomat\n"
    f"sim = tessomat.Simulation('B3/S23', {START})\n"
    f"viewer = tessomat.Viewer(sim, zoom={ZOOM})\n"
    "viewer",
    "print('cell', sim.cells[5, 7], 'generation', sim.generation)",
]


@pytest.fixture(scope="module")
def lab(tmp_path_factory):
    problem = jupyter_browser.missing()
    if problem and not os.environ.get("CI"):
        pytest.skip(problem)
    root = tmp_path_factory.mktemp("lab")
    jupyter_browser.write_notebook(root / "viewer.ipynb", *NOTEBOOK)
    server = jupyter_browser.JupyterLab(root)
    try:
        browser = jupyter_browser.chromium()
        try:
            yield jupyter_browser.Lab(server, browser, "viewer.ipynb")
        finally:
            browser.quit()
    finally:
        server.stop()


def canvas_pixels(lab, canvas) -> np.ndarray:
    url = lab.browser.execute_script("return arguments[0].toDataURL('image/png');", canvas)
    data = base64.b64decode(url.split(",", 1)[1])
    with Image.open(io.BytesIO(data)) as image:
        return np.asarray(image.convert("RGB"))


def click(lab, element):
    from selenium.webdriver.common.action_chains import ActionChains
    ActionChains(lab.browser).move_to_element(element).click().perform()


def test_the_viewer_plays_pauses_steps_and_paints_in_chromium(lab, tmp_path):
    from selenium.webdriver.common.action_chains import ActionChains
    By = lab.by
    lab.run_cell(0)
    viewer = lab.viewer()
    frames = lambda: int(viewer.get_attribute("data-frames") or 0)  # noqa: E731
    generation = lambda: int(viewer.get_attribute("data-generation") or -1)  # noqa: E731
    status = viewer.find_element(By.CSS_SELECTOR, ".tessomat-status")
    lab.wait_for(lambda: frames() >= 1, "the first frame")
    canvas = viewer.find_element(By.CSS_SELECTOR, ".tessomat-canvas")
    button = lambda action: viewer.find_element(  # noqa: E731
        By.CSS_SELECTOR, f'button[data-action="{action}"]')

    # The start grid at 4 pixels per cell, repeated across the canvas (a torus).
    pixels = canvas_pixels(lab, canvas)
    start = tessomat.soup(WIDTH, HEIGHT, 2, 0.35, 1)
    colours = np.array(tessomat.PALETTE, np.uint8)
    rows, columns = pixels.shape[:2]
    cell_y = (np.arange(rows) // ZOOM) % HEIGHT
    cell_x = (np.arange(columns) // ZOOM) % WIDTH
    assert (rows, columns) == (HEIGHT * 8, WIDTH * 8)  # the canvas fits the grid at 8 px
    assert np.array_equal(pixels, colours[start[cell_y[:, None], cell_x[None, :]]])
    assert status.text.startswith("generation 0 · 1 per frame")

    # Play: the canvas changes from frame to frame.
    click(lab, button("play"))
    seen = frames()
    lab.wait_for(lambda: frames() >= seen + 3, "frames while playing")
    before = canvas_pixels(lab, canvas)
    seen = frames()
    lab.wait_for(lambda: frames() >= seen + 3, "more frames while playing")
    assert not np.array_equal(before, canvas_pixels(lab, canvas))
    assert generation() > 3

    # Pause: nothing moves any more.
    click(lab, button("play"))
    lab.wait_for(lambda: "paused" in status.text, "the pause")
    time.sleep(1)  # a frame on its way when the pause came has arrived
    held, held_generation, held_frames = canvas_pixels(lab, canvas), generation(), frames()
    time.sleep(1.5)
    assert np.array_equal(held, canvas_pixels(lab, canvas))
    assert (generation(), frames()) == (held_generation, held_frames)

    # Step: exactly one generation.
    click(lab, button("step"))
    lab.wait_for(lambda: generation() == held_generation + 1, "the step")
    time.sleep(1)
    assert generation() == held_generation + 1 and "paused" in status.text

    # Paint cell (7, 5) in the other state, then ask the kernel.
    cell = canvas_pixels(lab, canvas)[5 * ZOOM + 1, 7 * ZOOM + 1]
    state = 0 if np.array_equal(cell, colours[1]) else 1
    click(lab, viewer.find_element(By.CSS_SELECTOR, f'button[data-state="{state}"]'))
    ActionChains(lab.browser).move_to_element_with_offset(
        canvas, 7 * ZOOM + 2 - columns // 2, 5 * ZOOM + 2 - rows // 2).click().perform()
    lab.wait_for(lambda: np.array_equal(canvas_pixels(lab, canvas)[5 * ZOOM + 1, 7 * ZOOM + 1],
                                        colours[state]), "the painted cell")
    lab.run_cell(1)
    expected = f"cell {state} generation {held_generation + 1}"
    lab.wait_for(lambda: expected in lab.output_text(1), f"'{expected}' from the kernel")

    # A picture of the viewer at play, for the README.
    click(lab, button("faster"))
    click(lab, button("play"))
    seen = frames()
    lab.wait_for(lambda: frames() >= seen + 10, "frames for the picture")
    picture = os.environ.get("TESSOMAT_VIEWER_PICTURE") or str(tmp_path / "viewer.png")
    viewer.screenshot(picture)
    with Image.open(picture) as image:
        assert image.size[0] >= columns
