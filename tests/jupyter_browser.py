"""A JupyterLab server on 127.0.0.1 and headless Chromium driven by Selenium,
both started here and stopped here: the notebook viewer as a person sees it.

Used by the browser tests and by the benchmark's frame rate.
"""

import json
import os
import secrets
import socket
import subprocess
import sys
import time
import urllib.request
from pathlib import Path

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


def missing() -> str:
    """What is missing for a browser session, or an empty string."""
    for path in (CHROMIUM, CHROMEDRIVER):
        if not os.path.exists(path):
            return f"{path} is missing (Debian's chromium and chromium-driver)"
    for module in ("selenium", "jupyterlab", "anywidget", "ipykernel"):
        try:
            __import__(module)
        except ImportError:
            return f"the Python package {module} is missing"
    return ""


def _free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def write_notebook(path: Path, *cells: str) -> None:
    """A notebook of code cells, with no outputs."""
    notebook = {
        "cells": [{"cell_type": "code", "execution_count": None, "metadata": {},
                   "outputs": [], "source": source} for source in cells],
        "metadata": {"kernelspec": {"name": "python3", "display_name": "Python 3",
                                    "language": "python"}},
        "nbformat": 4, "nbformat_minor": 5,
    }
    path.write_text(json.dumps(notebook, indent=1))


class JupyterLab:
    """A JupyterLab server serving `root`, listening on 127.0.0.1 only."""

    def __init__(self, root: Path, timeout: float = 120, config: str = ""):
        """`config` is the text of a server configuration file (Python)."""
        self.port = _free_port()
        self.token = secrets.token_hex(16)
        self.root = root
        settings = root / ".jupyter-settings"
        # No announcements or update checks: the page asks nothing of the test.
        overrides = settings / "overrides.json"
        overrides.parent.mkdir(parents=True, exist_ok=True)
        overrides.write_text(json.dumps({
            "@jupyterlab/apputils-extension:notification": {
                "checkForUpdates": False, "fetchNews": "false"}}))
        if config:
            (root / ".jupyter-config").mkdir(parents=True, exist_ok=True)
            (root / ".jupyter-config" / "jupyter_server_config.py").write_text(config)
        env = dict(os.environ, JUPYTER_CONFIG_DIR=str(root / ".jupyter-config"),
                   JUPYTER_RUNTIME_DIR=str(root / ".jupyter-runtime"),
                   JUPYTERLAB_SETTINGS_DIR=str(settings / "user"),
                   JUPYTERLAB_WORKSPACES_DIR=str(settings / "workspaces"))
        self.log = open(root / "jupyterlab.log", "w")
        self.process = subprocess.Popen(
            [sys.executable, "-m", "jupyterlab", "--no-browser", "--ServerApp.ip=127.0.0.1",
             f"--ServerApp.port={self.port}", "--ServerApp.port_retries=0",
             f"--IdentityProvider.token={self.token}", f"--ServerApp.root_dir={root}",
             f"--LabApp.app_settings_dir={settings}", "--ServerApp.terminals_enabled=False", "--LabApp.extension_manager=readonly"]
            + (["--allow-root"] if hasattr(os, "geteuid") and os.geteuid() == 0 else []),
            cwd=root, env=env, stdout=self.log, stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        while True:
            try:
                with urllib.request.urlopen(f"{self.url('api/status')}", timeout=5):
                    break
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    self.stop()
                    raise RuntimeError("JupyterLab did not start: "
                                       + (root / "jupyterlab.log").read_text()[-2000:])
                time.sleep(0.5)

    def url(self, path: str) -> str:
        return f"http://127.0.0.1:{self.port}/{path}?token={self.token}"

    def stop(self) -> None:
        """Stops the server, which shuts its kernels down first."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def chromium(width: int = 1280, height: int = 1000):
    """Headless Chromium from Debian's packages under Selenium's control."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--disable-gpu", f"--window-size={width},{height}",
                     "--force-device-scale-factor=1", "--no-first-run",
                     "--disable-background-timer-throttling",
                     "--disable-renderer-backgrounding"):
        options.add_argument(argument)
    # What the pages write to the console, for browser.get_log("browser").
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(options=options, service=Service(executable_path=CHROMEDRIVER))


class Lab:
    """A notebook open in JupyterLab in the browser, with helpers to run its
    cells and wait for what the page shows."""

    def __init__(self, server: JupyterLab, browser, notebook: str, timeout: float = 180):
        from selenium.webdriver.common.by import By
        self.by = By
        self.browser = browser
        self.timeout = timeout
        self.root = server.root
        browser.get(server.url(f"lab/tree/{notebook}"))
        self.wait_for(self.cells, "the notebook")
        # JupyterLab may ask which kernel to start: the notebook's own.
        self.wait_for(lambda: self.accept_dialog() or self.kernel_idle(), "the kernel")

    def wait_for(self, condition, what: str, timeout: float = None):
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            try:
                value = condition()
            except Exception:  # the page is still changing under us
                value = None
            if value:
                return value
            if time.monotonic() > deadline:
                picture = self.root / "timed-out.png"
                self.browser.save_screenshot(str(picture))
                raise AssertionError(f"timed out waiting for {what} (the page: {picture})")
            time.sleep(0.1)

    def accept_dialog(self) -> bool:
        buttons = self.browser.find_elements(self.by.CSS_SELECTOR,
                                             ".jp-Dialog .jp-Dialog-button.jp-mod-accept")
        for button in buttons:
            button.click()
        return False

    def cells(self):
        return self.browser.find_elements(self.by.CSS_SELECTOR, ".jp-Notebook .jp-Cell")

    def kernel_idle(self) -> bool:
        status = self.browser.execute_script(
            "const n = document.querySelector('.jp-Notebook-ExecutionIndicator');"
            "return n ? n.getAttribute('data-status') : null;")
        return status == "idle"

    def run_cell(self, number: int) -> None:
        """Selects cell `number` (from 0) and runs it with Shift+Enter, and
        waits until it has run (its prompt shows a new number); again if a
        dialog that came up meanwhile took the keys, or asked for a kernel
        while the cell waited for one."""
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        prompt = lambda: self.cells()[number].find_element(  # noqa: E731
            self.by.CSS_SELECTOR, ".jp-InputArea-prompt")
        # JupyterLab may draw the prompt again between finding it and reading
        # it: both are retried until the element holds still.
        before = self.wait_for(lambda: (prompt().text,), "the cell's prompt")[0]
        for _ in range(5):
            self.accept_dialog()
            self.wait_for(lambda: ActionChains(self.browser).click(prompt()).perform() or True,
                          "the cell to take a click")
            ActionChains(self.browser).key_down(Keys.SHIFT).send_keys(Keys.ENTER) \
                .key_up(Keys.SHIFT).perform()
            try:
                self.wait_for(lambda: prompt().text != before and
                              any(c.isdigit() for c in prompt().text), "the cell to run", 60)
                return
            except AssertionError:
                continue
        raise AssertionError(f"cell {number} did not run")

    def output_text(self, number: int) -> str:
        cell = self.cells()[number]
        return "\n".join(o.text for o in cell.find_elements(self.by.CSS_SELECTOR,
                                                             ".jp-OutputArea-output"))

    def viewer(self, number: int = 0):
        return self.wait_for(lambda: self.browser.find_elements(
            self.by.CSS_SELECTOR, ".tessomat-viewer")[number], "the viewer")
