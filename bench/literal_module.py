"""The second copy of the module, built with the straightforward generation
program (bench/step_literal.frag) in place of the engine's."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from common import ROOT

LITERAL_SHADER = ROOT / "bench" / "step_literal.frag"
OPTIMISED_SHADER = ROOT / "src" / "engine" / "shaders" / "step.frag"
LITERAL_BUILD = ROOT / "build" / "bench-literal"


def build_requirements():
    """Pinned build requirements of the module, read from pyproject.toml."""
    text = (ROOT / "pyproject.toml").read_text()
    wanted = re.findall(r'"((?:nanobind|glad2)==[^"]+)"', text)
    return wanted or ["nanobind==2.1.0", "glad2==2.0.8"]


def build_literal_module(log):
    """Builds (or brings up to date) the module with the literal generation
    program; returns its directory, or None and the reason for skipping."""
    cmake = shutil.which("cmake")
    if cmake is None:
        return None, "cmake is not installed"
    LITERAL_BUILD.mkdir(parents=True, exist_ok=True)
    deps = LITERAL_BUILD / "pydeps"
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(deps)] + [p for p in [env.get("PYTHONPATH")] if p])
    probe = [sys.executable, "-c", "import nanobind, glad"]
    if subprocess.run(probe, env=env, capture_output=True).returncode != 0:
        log(f"installing the build requirements into {deps.relative_to(ROOT)}")
        pip = subprocess.run([sys.executable, "-m", "pip", "install", "--quiet",
                              "--disable-pip-version-check", "--target", str(deps),
                              *build_requirements()], capture_output=True, text=True)
        if pip.returncode != 0:
            return None, "could not install the build requirements: " + pip.stderr.strip()[-300:]
    build_log = LITERAL_BUILD / "bench-build.log"
    with open(build_log, "w") as out:
        if not (LITERAL_BUILD / "CMakeCache.txt").exists():
            log(f"configuring {LITERAL_BUILD.relative_to(ROOT)}")
            configure = [cmake, "-S", str(ROOT), "-B", str(LITERAL_BUILD),
                         f"-DTESSOMAT_STEP_SHADER={LITERAL_SHADER}",
                         f"-DPython_EXECUTABLE={sys.executable}"]
            if subprocess.run(configure, env=env, stdout=out, stderr=subprocess.STDOUT).returncode:
                return None, f"cmake configure failed, see {build_log}"
        build = [cmake, "--build", str(LITERAL_BUILD), "-j2", "--target", "tessomat_ext"]
        if subprocess.run(build, env=env, stdout=out, stderr=subprocess.STDOUT).returncode:
            return None, f"cmake build failed, see {build_log}"
    if not list(LITERAL_BUILD.glob("tessomat_ext*.so")):
        return None, f"no tessomat_ext module in {LITERAL_BUILD}"
    return LITERAL_BUILD, None


def engine_library(module_path):
    """The engine library that the module at `module_path` loads: beside it in
    a build tree, in the tessomat package once installed."""
    folder = Path(module_path).parent
    for candidate in (folder / "libtessomat_engine.so",
                      folder / "tessomat" / "libtessomat_engine.so"):
        if candidate.exists():
            return candidate
    raise FileNotFoundError(f"no libtessomat_engine.so beside {module_path}")


def embeds_current_program(module_path):
    """Whether the installed engine carries the current src/engine/shaders/step.frag."""
    return OPTIMISED_SHADER.read_bytes() in engine_library(module_path).read_bytes()

