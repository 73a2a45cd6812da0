"""The census store's static site in headless Chromium (Debian's, driven by
Selenium) opened straight from the files, as a reader opens it: the pages
render with their pictures, the filter boxes filter, the links lead where
they say, and the console stays free of errors."""

import os

import pytest

import tessomat
from tessomat.discovery.census_site import page_names, write_site
from tessomat.discovery.store import open_census

import jupyter_browser
from census_hauls import RULE, expected_counts, made_up_tally, write_haul


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    problem = jupyter_browser.missing()
    if problem and not os.environ.get("CI"):
        pytest.skip(problem)
    folder = tmp_path_factory.mktemp("census")
    with open_census(folder / "census.sqlite", create=True) as store:
        write_haul(store, 1, 120)
        store.recorder("B36/S23", 2, 1)(made_up_tally([1, 2]))
        store.search(RULE, 3, "k_t", symmetry="D8_1")
        write_site(store, folder / "site")
    browser = jupyter_browser.chromium()
    yield folder / "site", browser
    browser.quit()


def visible_rows(browser, table: str):
    from selenium.webdriver.common.by import By
    return [row for row in browser.find_elements(By.CSS_SELECTOR, f"#{table} tbody tr")
            if row.is_displayed()]


def type_filter(browser, text: str) -> None:
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    box = browser.find_element(By.CSS_SELECTOR, "input.filter")
    # As a reader does it, so that the page hears each key (clear() alone
    # fires no input event).
    box.send_keys(Keys.CONTROL, "a")
    box.send_keys(Keys.BACKSPACE)
    box.send_keys(text)


def test_the_site_renders_filters_and_links_without_console_errors(site):
    from selenium.webdriver.common.by import By
    folder, browser = site
    browser.get((folder / "index.html").as_uri())
    assert [(row.find_element(By.TAG_NAME, "a").text, row.text.split()[1])
            for row in visible_rows(browser, "rules")] == \
        [(RULE, "C1"), (RULE, "D8_1"), ("B36/S23", "C1")]
    type_filter(browser, "b36")
    assert [row.text.split()[0] for row in visible_rows(browser, "rules")] == ["B36/S23"]
    type_filter(browser, "")
    browser.find_element(By.LINK_TEXT, RULE).click()
    assert browser.current_url.endswith(f"rules/{page_names([RULE])[RULE]}.html")

    rows = visible_rows(browser, "objects")
    expected = sorted(expected_counts(range(1, 121)).items(), key=lambda kv: (-kv[1], kv[0]))
    cells = [[td.text for td in row.find_elements(By.TAG_NAME, "td")] for row in rows]
    assert [(c[1], int(c[6])) for c in cells] == expected
    assert [c[2] for c in cells] == [tessomat.object_name(code) for code, _ in expected]
    pictures = browser.find_elements(By.CSS_SELECTOR, "#objects img.object")
    assert len(pictures) == len(rows)
    assert all(browser.execute_script("return arguments[0].complete && "
                                      "arguments[0].naturalWidth > 0;", img) for img in pictures)
    block = cells[[c[1] for c in cells].index("xs4_33")]
    assert block[7] == "0.0" and block[8].startswith(f"tessomat -r {RULE} --soup ")

    type_filter(browser, "GLIDER")
    (row,) = visible_rows(browser, "objects")
    assert "xq4_153" in row.text and "c/4 diagonal" in row.text
    empty = browser.find_element(By.CSS_SELECTOR, "p.empty")
    assert not empty.is_displayed()
    type_filter(browser, "still beehive")
    assert [r.text.split()[0] for r in visible_rows(browser, "objects")] == ["xs6_696"]
    type_filter(browser, "no such object")
    assert visible_rows(browser, "objects") == [] and empty.is_displayed()

    errors = [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]
    assert errors == []


def test_the_downloads_are_the_objects_and_their_sample_soups(site):
    folder, _ = site
    page = page_names([RULE])[RULE]
    glider = tessomat.read_rle(folder / "pictures" / page / "xq4_153.rle")
    assert glider.rule == RULE and glider.cells.sum() == 5
    soup = tessomat.read_rle(folder / "soups" / page / "xq4_153.rle")
    assert soup.cells.shape == (16, 16)
    text = (folder / "rules" / f"{page}.html").read_text()
    assert f'href="../soups/{page}/xq4_153.rle" download' in text


def loaded(browser, image) -> bool:
    return browser.execute_script("return arguments[0].complete && "
                                  "arguments[0].naturalWidth > 0;", image)


def test_each_sample_soup_has_a_picture_and_a_command_that_never_wraps(site):
    from selenium.webdriver.common.by import By
    folder, browser = site
    # A narrow window, where a command that could wrap would.
    browser.set_window_size(520, 900)
    try:
        for key, symmetry in ((RULE, ""), (f"{RULE} D8_1", " --symmetry D8_1")):
            browser.get((folder / "rules" / f"{page_names([key])[key]}.html").as_uri())
            rows = visible_rows(browser, "objects")
            soups = browser.find_elements(By.CSS_SELECTOR, "#objects img.soup")
            assert len(soups) == len(rows) and all(loaded(browser, img) for img in soups)
            commands = browser.find_elements(By.CSS_SELECTOR, "code.command")
            assert len(commands) >= len(rows)
            for command in commands:
                assert command.text.startswith(f"tessomat -r {RULE} --soup ")
                assert command.text.endswith(symmetry) or "-s " in command.text
                # One box: the command is on one line, however narrow the page.
                assert browser.execute_script(
                    "return arguments[0].getClientRects().length;", command) == 1
    finally:
        browser.set_window_size(1280, 900)


def test_the_soups_that_did_not_settle_are_listed_with_their_replay_commands(site):
    from selenium.webdriver.common.by import By
    folder, browser = site
    browser.get((folder / "rules" / f"{page_names([RULE])[RULE]}.html").as_uri())
    link = browser.find_element(By.CSS_SELECTOR, "a[href='#unsettled']")
    assert link.text == "9 soups did not settle"
    rows = [[td.text for td in row.find_elements(By.TAG_NAME, "td")] for row in
            browser.find_elements(By.CSS_SELECTOR, "#unsettled-soups tbody tr")]
    assert [row[0] for row in rows] == [str(seed) for seed in range(13, 121, 13)]
    assert all(row[2] == "not settled in 8000 generations" and
               row[3] == f"tessomat -r {RULE} --soup {row[0]}" for row in rows)


def test_the_index_names_each_rules_ships(site):
    from selenium.webdriver.common.by import By
    folder, browser = site
    browser.get((folder / "index.html").as_uri())
    ships = {(row.find_element(By.TAG_NAME, "a").text, row.text.split()[1]):
             row.find_element(By.CSS_SELECTOR, "td.ships").text
             for row in visible_rows(browser, "rules")}
    assert ships[(RULE, "C1")] == "glider c/4 diagonal"
    type_filter(browser, "glider")
    assert [row.text.split()[:2] for row in visible_rows(browser, "rules")] == \
        [[RULE, "C1"], ["B36/S23", "C1"]]
    assert ships[(RULE, "D8_1")] == ""
