"""A test process that something ends before pytest's summary says which
test it was in and why, on the standard error pytest found, instead of
ending the run without a word."""

import os
import shutil
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))

LOSES_ITS_SERVER = """
import subprocess
import tessomat_ext as ca

def test_a_window_whose_server_goes_away(x_server):
    subprocess.Popen(["sh", "-c", f"sleep 2; kill -9 {x_server.process.pid}"])
    ca.Automata([0] * 18, 2, 64, 48).run(10**8)
"""

ENDS_FROM_C = """
import ctypes

def test_a_library_that_exits():
    ctypes.CDLL(None).exit(3)
"""


def run_tests(tmp_path, source):
    (tmp_path / "test_dies.py").write_text(source)
    state = tmp_path / "state"
    return subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-p", "conftest",
         str(tmp_path / "test_dies.py")], capture_output=True, text=True, timeout=300,
        cwd=tmp_path, env=dict(os.environ, PYTHONPATH=HERE, TESSOMAT_TEST_STATE=str(state))
    ), state.read_text()


@pytest.mark.skipif(shutil.which("Xvfb") is None, reason="Xvfb is not installed")
def test_a_lost_x_server_is_named_with_the_test_it_ended(tmp_path):
    result, state = run_tests(tmp_path, LOSES_ITS_SERVER)
    assert result.returncode == 1
    assert ("tests: the X connection to :" in result.stderr
            and " was lost during test_dies.py::test_a_window_whose_server_goes_away (its Xvfb "
                "was ended by SIGKILL)" in result.stderr), result.stderr
    assert state == "running test_dies.py::test_a_window_whose_server_goes_away\n"


def test_a_process_ended_from_c_leaves_the_test_it_was_in(tmp_path):
    # scripts/test.sh names it from this file when pytest did not finish.
    result, state = run_tests(tmp_path, ENDS_FROM_C)
    assert result.returncode == 3
    assert state == "running test_dies.py::test_a_library_that_exits\n"
    passing, state = run_tests(tmp_path, "def test_nothing():\n    pass\n")
    assert passing.returncode == 0 and state == "finished\n"
