"""The graphics libraries are opened at run time: the module links none of
them, imports without them, computes without GLFW, and says in one line which
library is missing and how to get it.  A library is hidden from the loader by
mounting an empty file over it in a mount namespace of the test's own, which
needs root and unshare(1)."""

import importlib.util
import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import tessomat_ext
from conftest import without_display
from reference import generations, life

# A blinker on a 5 x 5 torus, and what three generations make of it.
BLINKER = [0] * 25
for _x in (1, 2, 3):
    BLINKER[2 * 5 + _x] = 1
TURNED = generations(BLINKER, 5, 5, life(), 2, 3).tolist()

SCRIPT = """
import json, sys
if {hide_package}:
    sys.modules["glfw"] = None  # the glfw package is not found
import tessomat_ext as ca
a = ca.Automata({rule}, 2, 5, 5)
a.input = {cells}
code = a.run(4)  # the read-back pass is the fourth: three generations
print(json.dumps(dict(code=code, output=ca.vec_to_list(a.output))))
b = ca.Automata({rule}, 2, 5, 5)
b.input = {cells}
try:
    b.compute(3)
    print(json.dumps(dict(computed=ca.vec_to_list(b.output))))
except RuntimeError as error:
    print(json.dumps(dict(error=str(error))))
from tessomat import _engine
print(json.dumps(dict(devices=_engine.devices())))
"""


def library_file(soname):
    """The file the loader opens for `soname`, or None."""
    found = subprocess.run(
        [sys.executable, "-c", textwrap.dedent("""
            import ctypes, sys
            ctypes.CDLL(sys.argv[1])
            stem = "/" + sys.argv[1].split(".so")[0] + ".so"
            print(next(line.split()[-1] for line in open("/proc/self/maps") if stem in line))
        """), soname], capture_output=True, text=True)
    return found.stdout.strip() or None


def run_hiding(sonames, env, hide_package=True):
    """The script's JSON lines and other output, run with the files of
    `sonames` hidden from the loader."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        pytest.skip("hiding a library needs root and unshare")
    files = [library_file(name) for name in sonames]
    if None in files:
        pytest.skip(f"not installed: {sonames}")
    code = SCRIPT.format(hide_package=hide_package, rule=life(), cells=BLINKER)
    hide = 'for f in "$@"; do mount --bind /dev/null "$f" || exit 97; done; ' \
           'exec "$PYTHON" -c "$CODE"'
    done = subprocess.run(["unshare", "--mount", "--", "sh", "-c", hide, "hide", *files],
                          capture_output=True, text=True, timeout=120,
                          env=dict(env, PYTHON=sys.executable, CODE=code))
    if done.returncode == 97:
        pytest.skip("cannot mount over a library here")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    results = {}
    for line in lines:
        if line.startswith("{"):
            results.update(json.loads(line))
    return results, [line for line in lines if not line.startswith("{")]


def engine_files():
    """Both modules and the engine library they load."""
    import tessomat._engine
    folder = os.path.dirname(tessomat._engine.__file__)
    return [tessomat_ext.__file__, tessomat._engine.__file__,
            os.path.join(folder, "libtessomat_engine.so")]


@pytest.mark.parametrize("index", range(3), ids=["tessomat_ext", "_engine", "libtessomat_engine"])
def test_nothing_built_needs_a_graphics_library(index):
    if shutil.which("readelf") is None:
        pytest.skip("readelf is not installed")
    dynamic = subprocess.run(["readelf", "-d", engine_files()[index]], capture_output=True,
                             text=True, check=True).stdout
    needed = [line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line]
    assert needed, dynamic
    assert not [name for name in needed if name.startswith(("libGL", "libEGL", "libglfw",
                                                              "libOpenGL"))], needed


def test_without_glfw_run_says_what_is_missing_and_compute_works(display):
    results, printed = run_hiding(["libglfw.so.3"], os.environ)
    assert printed == ["Failed to create GLFW window",
                       "libglfw.so.3 not found (install it with 'pip install glfw', or the "
                       "system's GLFW 3 package, libglfw3)"]
    assert results["code"] == -1 and results["output"] == []
    assert results["computed"] == TURNED


def test_the_glfw_package_gives_windows_without_the_systems_glfw(display):
    if importlib.util.find_spec("glfw") is None:
        pytest.skip("the glfw package is not installed")
    results, printed = run_hiding(["libglfw.so.3"], os.environ, hide_package=False)
    assert printed == []
    assert results["code"] == 0 and results["output"] == TURNED
    assert results["computed"] == TURNED


def test_without_egl_or_glfw_compute_names_both_libraries():
    results, printed = run_hiding(["libglfw.so.3", "libEGL.so.1"], without_display())
    assert printed[0] == "Failed to create GLFW window"
    error = results["error"]
    assert "\n" not in error
    assert error.startswith("No OpenGL 3.3 context for computing without a window (")
    assert "libEGL.so.1 not found" in error and "libglfw.so.3 not found" in error
    assert results["devices"] == []  # listed without libEGL: none, and no crash
