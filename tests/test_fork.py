"""A forked child never hangs on the GPU: it raises a RuntimeError naming the
start methods that work, whether the parent had computed before the fork or
was computing in another thread while it forked.  Spawned workers compute
as the parent does."""

import os
import subprocess
import sys

import pytest

from conftest import run_python, without_display

# Forks once the parent has done `before`, runs `in_child` in the child and
# prints what the child reported; a child still alive after a minute is
# killed and reported as hung.
FORK = """
import os, signal, sys, threading, time
import tessomat_ext as ca
from tessomat import _engine
from reference import life

automata = ca.Automata(life(), 2, 64, 64)
automata.input = [1, 1, 1] + [0] * (64 * 64 - 3)
{before}
read, write = os.pipe()
pid = os.fork()
if pid == 0:
    os.close(read)
    try:
        {in_child}
        message = "computed"
    except RuntimeError as error:
        message = "RuntimeError: " + str(error)
    os.write(write, message.encode())
    os._exit(0)
os.close(write)
deadline = time.monotonic() + 60
while os.waitpid(pid, os.WNOHANG) == (0, 0):
    if time.monotonic() > deadline:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        print("hung")
        sys.exit()
    time.sleep(0.05)
print(os.read(read, 4096).decode())
{after}
"""

# Another thread computing without a pause, forked under while it holds the
# GPU lock; the parent stops it once the child has answered.
IN_A_THREAD = """
big = ca.Automata(life(), 2, 1024, 1024)
started, stop = threading.Event(), threading.Event()
def work():
    while not stop.is_set():
        big.compute(50)
        started.set()
worker = threading.Thread(target=work, daemon=True)
worker.start()
started.wait()
"""
STOP_THE_THREAD = "stop.set()\nworker.join()"

# The tests' folder, where the child finds reference.py.
TESTS = {**without_display(), "PYTHONPATH": os.path.dirname(os.path.abspath(__file__))}


def forked(before, in_child, after=""):
    result = run_python(FORK.format(before=before, in_child=in_child, after=after),
                        env=TESTS, timeout=300)
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.mark.parametrize("before, after", [
    ("automata.compute(3)", ""),
    ("_engine.compute_context()", ""),
    ("automata.compute(0)", ""),
    (IN_A_THREAD, STOP_THE_THREAD),
], ids=["computed", "context-only", "zero-generations", "thread-computing"])
def test_a_forked_child_refuses_instead_of_hanging(before, after):
    out = forked(before, "automata.compute(3)", after)
    assert "hung" not in out
    first = out.splitlines()[0]
    assert first.startswith("RuntimeError: "), out
    assert "'spawn'" in first and "'forkserver'" in first


def test_the_parent_computes_on_after_its_child_refused():
    out = forked("automata.compute(3)\nfirst = list(automata.output)", "automata.compute(3)",
                 after="automata.compute(3)\nprint(list(automata.output) == first)")
    assert out.splitlines() == [out.splitlines()[0], "True"]
    assert out.startswith("RuntimeError: ")


def test_a_child_lets_go_of_its_parents_batch_without_touching_the_gpu():
    # The batch's textures are the parent's: the child drops them unseen.
    before = ("import numpy as np\n"
              "batch = _engine.Batch(np.array([life()], np.uint8), 2, 8, 8, "
              "np.zeros((1, 8, 8), np.uint8))")
    out = forked(before, "del batch\n        import gc; gc.collect()",
                 after="batch.compute(2)\nprint(batch.generation)")
    assert out.splitlines() == ["computed", "2"]


def test_a_child_of_a_parent_that_never_used_the_gpu_computes():
    assert forked("", "automata.compute(3)").splitlines() == ["computed"]


POOL = """
import multiprocessing, sys
import tessomat_ext as ca
from reference import life

def alive_after(count):
    automata = ca.Automata(life(), 2, 16, 16)
    automata.input = [1 if i in (17, 18, 19) else 0 for i in range(256)]
    automata.compute(count)
    return sum(automata.output)

if __name__ == "__main__":
    print(alive_after(1))
    with multiprocessing.get_context(sys.argv[1]).Pool(2) as pool:
        try:
            print(pool.map_async(alive_after, [1, 2, 3]).get(timeout=60))
        except RuntimeError as error:
            print("RuntimeError:", error)
        except multiprocessing.TimeoutError:
            print("hung")
"""


@pytest.mark.parametrize("method, expected", [
    ("fork", "RuntimeError:"),
    ("spawn", "[3, 3, 3]"),
    ("forkserver", "[3, 3, 3]"),
])
def test_a_pool_refuses_or_computes_by_its_start_method(tmp_path, method, expected):
    script = tmp_path / "pool.py"
    script.write_text(POOL)
    result = subprocess.run([sys.executable, str(script), method], capture_output=True,
                            text=True, timeout=300, env=TESTS)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "3"
    assert lines[1].startswith(expected), result.stdout
