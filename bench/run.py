#!/usr/bin/env python3
"""Tessomat benchmark.

Measures the engine and the module from Python and sets every figure beside a
comparison measured in the same run, with the ratio of the two:

  1-2. bounded runs (generations and cell updates per second, set-up subtracted)
       against a vectorised numpy implementation of the same automaton;
  3.   run set-up and teardown, and the per-frame floor, against a bare GLFW
       window driven through ctypes in the same process;
  4.   the CPU side: get_index, max_index, vec_to_list, assigning `input`, and
       whole rule tables built with get_index;
  5.   peak resident memory of a big bounded run against the same process
       without the run, and what the run adds against the grid's own size;
  6.   the engine's generation program against a straightforward form of it
       (bench/step_literal.frag, built into a second copy of the module), with
       a check that both give bit-identical generations.

Every figure is the median of several repetitions.  The Markdown table goes to
standard output and the same figures, with the raw samples, to a JSON file.

    python bench/run.py                  # full run, a few minutes
    python bench/run.py --quick          # small and fast
    python bench/run.py --json out.json

Without a DISPLAY the benchmark starts a private Xvfb for its own duration.
"""

import argparse
import array
import contextlib
import ctypes
import ctypes.util
import hashlib
import itertools
import json
import math
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
BENCH_DIR = ROOT / "bench"
DEFAULT_JSON = BENCH_DIR / "results.json"
LITERAL_SHADER = BENCH_DIR / "step_literal.frag"
OPTIMISED_SHADER = ROOT / "src" / "engine" / "shaders" / "step.frag"
LITERAL_BUILD = ROOT / "build" / "bench-literal"
RESULT_MARK = "@@bench-result "
WINDOW_SIZE = (800, 600)  # size of the engine's first window in a process

MODES = {
    "full": dict(
        reps=5, target=1.0, grids=[256, 512, 1024, 2048], states=[2, 3, 5, 8],
        setup_grid=64, frame_grid=8, cpu_cells=2048 * 2048, index_calls=20000,
        max_index_calls=100000, rule_states=list(range(2, 15)), memory_side=2048,
        literal_grids=[512, 1024], literal_states=[2, 8]),
    "quick": dict(
        reps=3, target=0.3, grids=[64, 128], states=[2, 5],
        setup_grid=32, frame_grid=8, cpu_cells=512 * 512, index_calls=3000,
        max_index_calls=20000, rule_states=list(range(2, 8)), memory_side=512,
        literal_grids=[128], literal_states=[2, 5]),
}

# Small odd-sized grids on which every variant must give the same generations:
# (states, width, height, generations).
IDENTITY_CASES = [(2, 37, 23, 30), (3, 61, 17, 25), (5, 97, 61, 20), (8, 64, 48, 20),
                  (14, 50, 70, 12)]


class BenchError(RuntimeError):
    pass


def median(values):
    return statistics.median(values)


# --------------------------------------------------------------------------------
# Test cases and the engine


def random_case(ca, states, width, height, seed):
    """Random rule table and initial grid, both as uint32 arrays."""
    rng = np.random.default_rng(seed)
    rule = rng.integers(0, states, states * ca.max_index(states), dtype=np.uint32)
    grid = rng.integers(0, states, width * height, dtype=np.uint32)
    return rule, grid


def make_automaton(ca, states, width, height, seed):
    rule, grid = random_case(ca, states, width, height, seed)
    automaton = ca.Automata(rule.tolist(), states, width, height)
    automaton.input = grid.tolist()
    return automaton, rule, grid


def timed_run(automaton, iterations):
    start = time.perf_counter()
    result = automaton.run(iterations)
    elapsed = time.perf_counter() - start
    if result != 0:
        raise BenchError(f"run({iterations}) returned {result}")
    return elapsed


def choose_iterations(automaton, target):
    """run(k) whose generations take about `target` seconds (3 <= k <= 5000).
    k grows until the generations clearly outweigh the noise of the set-up."""
    setup = min(timed_run(automaton, 1) for _ in range(2))
    k = 5
    while True:
        elapsed = timed_run(automaton, k) - setup
        if elapsed >= target / 4 or k >= 5000:
            break
        k = min(k * 4, 5000)
    per_generation = max(elapsed, 1e-4) / (k - 1)
    return int(min(max(round(target / per_generation) + 1, 3), 5000))


def engine_sample(automaton, iterations):
    """One repetition: t(run(1)) and t(run(k)) back to back."""
    return timed_run(automaton, 1), timed_run(automaton, iterations)


def rate_from_samples(samples, iterations):
    """Median gens/s = (k-1) / (t(run(k)) - t(run(1))) over paired samples."""
    rates = [(iterations - 1) / (tk - t1) for t1, tk in samples if tk > t1]
    if not rates:
        raise BenchError("run(k) was never slower than run(1); raise the target time")
    return median(rates)


def output_digest(ca, automaton):
    cells = np.asarray(ca.vec_to_list(automaton.output), dtype=np.uint8)
    return hashlib.sha256(cells.tobytes()).hexdigest()


# --------------------------------------------------------------------------------
# The numpy implementation of the same automaton


def count_vectors(states):
    """Neighbour counts (14 entries) of every multiset of 8 neighbours."""
    for combo in itertools.combinations_with_replacement(range(states), 8):
        counts = [0] * 14
        for s in combo:
            counts[s] += 1
        yield counts


class NumpyAutomaton:
    """One generation per step() on a height x width uint8 grid (a torus).

    Per state: a 0/1 mask, its 3 x 3 box sum from np.roll, minus the cell itself.
    The counts of states 1 .. S-1 form a base-9 key, a lookup table built once
    turns the key into the neighbourhood index, and fancy indexing reads the rule.
    """

    def __init__(self, ca, rule, states):
        if not 1 <= states <= 8:
            raise ValueError("the base-9 lookup table is for at most 8 states")
        columns = ca.max_index(states)
        self.states = states
        self.rule = np.asarray(rule[: states * columns], dtype=np.uint8).reshape(states, columns)
        self.weights = [np.int32(9 ** (s - 1)) for s in range(1, states)]
        self.lut = np.zeros(9 ** (states - 1), dtype=np.uint16)
        for counts in count_vectors(states):
            key = sum(counts[s] * 9 ** (s - 1) for s in range(1, states))
            self.lut[key] = ca.get_index(counts, states)

    def step(self, grid):
        key = np.zeros(grid.shape, dtype=np.int32)
        for s, weight in zip(range(1, self.states), self.weights):
            here = (grid == s).view(np.uint8)
            rows = here + np.roll(here, 1, axis=0) + np.roll(here, -1, axis=0)
            count = rows + np.roll(rows, 1, axis=1) + np.roll(rows, -1, axis=1) - here
            key += count * weight
        return self.rule[grid, self.lut[key]]

    def generations(self, grid, count):
        for _ in range(count):
            grid = self.step(grid)
        return grid


def numpy_rate(model, grid, target, reps):
    """Median generations per second of the numpy implementation."""
    start = time.perf_counter()
    model.generations(grid, 2)
    per_generation = max((time.perf_counter() - start) / 2, 1e-6)
    count = int(min(max(round(target / per_generation), 2), 5000))
    rates = []
    for _ in range(reps):
        start = time.perf_counter()
        model.generations(grid, count)
        rates.append(count / (time.perf_counter() - start))
    return median(rates), count, rates


# --------------------------------------------------------------------------------
# GLFW through ctypes: the same libglfw.so.3 as the module


GLFW_CONTEXT_VERSION_MAJOR = 0x00022002
GLFW_CONTEXT_VERSION_MINOR = 0x00022003
GLFW_OPENGL_PROFILE = 0x00022008
GLFW_OPENGL_CORE_PROFILE = 0x00032001
GL_VENDOR, GL_RENDERER, GL_VERSION = 0x1F00, 0x1F01, 0x1F02
GL_COLOR_BUFFER_BIT = 0x00004000


def loaded_library(fragment):
    """Path of the first library mapped into this process whose name holds `fragment`."""
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1]
            if fragment in os.path.basename(path):
                return path
    return None


class BareGlfw:
    def __init__(self):
        path = loaded_library("libglfw") or ctypes.util.find_library("glfw")
        if path is None:
            raise BenchError("libglfw is not loaded and cannot be found")
        self.path = path
        lib = ctypes.CDLL(path)
        lib.glfwInit.restype = ctypes.c_int
        lib.glfwWindowHint.argtypes = [ctypes.c_int, ctypes.c_int]
        lib.glfwCreateWindow.restype = ctypes.c_void_p
        lib.glfwCreateWindow.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
                                         ctypes.c_void_p, ctypes.c_void_p]
        lib.glfwMakeContextCurrent.argtypes = [ctypes.c_void_p]
        lib.glfwSwapBuffers.argtypes = [ctypes.c_void_p]
        lib.glfwTerminate.restype = None
        self.lib = lib

    def _open(self):
        lib = self.lib
        if not lib.glfwInit():
            raise BenchError("glfwInit failed")
        lib.glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3)
        lib.glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3)
        lib.glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE)
        window = lib.glfwCreateWindow(WINDOW_SIZE[0], WINDOW_SIZE[1], b"Tessomat", None, None)
        if not window:
            lib.glfwTerminate()
            raise BenchError("glfwCreateWindow failed")
        lib.glfwMakeContextCurrent(window)
        return window

    def open_close(self):
        """Seconds for init, hints, window, current context, terminate."""
        start = time.perf_counter()
        self._open()
        self.lib.glfwTerminate()
        return time.perf_counter() - start

    def frames_per_second(self, frames):
        """Minimal frame loop on a bare window: clear, swap, poll."""
        window = self._open()
        try:
            gl = ctypes.CDLL(loaded_library("libGL.so") or "libGL.so.1")
            gl.glClearColor.argtypes = [ctypes.c_float] * 4
            gl.glClear.argtypes = [ctypes.c_uint]
            gl.glClearColor(1.0, 1.0, 1.0, 1.0)
            start = time.perf_counter()
            for _ in range(frames):
                gl.glClear(GL_COLOR_BUFFER_BIT)
                self.lib.glfwSwapBuffers(window)
                self.lib.glfwPollEvents()
            return frames / (time.perf_counter() - start)
        finally:
            self.lib.glfwTerminate()

    def gl_strings(self):
        self._open()
        try:
            gl = ctypes.CDLL(loaded_library("libGL.so") or "libGL.so.1")
            gl.glGetString.restype = ctypes.c_char_p
            gl.glGetString.argtypes = [ctypes.c_uint]
            return {name: (gl.glGetString(code) or b"?").decode()
                    for name, code in (("vendor", GL_VENDOR), ("renderer", GL_RENDERER),
                                       ("version", GL_VERSION))}
        finally:
            self.lib.glfwTerminate()


# --------------------------------------------------------------------------------
# Worker processes (a separate interpreter per measurement that needs one)


def worker_main(task, module_dir):
    if module_dir:
        sys.path.insert(0, module_dir)
    import tessomat_ext as ca

    module_file = Path(ca.__file__).resolve()
    if module_dir and module_file.parent != Path(module_dir).resolve():
        raise BenchError(f"imported {module_file}, not the module in {module_dir}")
    kind = task["kind"]
    if kind == "engine":
        result = {"module": str(module_file), "timings": [], "digests": []}
        for case in task["timings"]:
            automaton, _, _ = make_automaton(ca, case["states"], case["side"], case["side"],
                                             case["seed"])
            t1, tk = engine_sample(automaton, case["iterations"])
            result["timings"].append({"t1": t1, "tk": tk})
        for states, width, height, generations in task.get("identity", []):
            automaton, _, _ = make_automaton(ca, states, width, height, seed=states)
            timed_run(automaton, generations + 1)
            result["digests"].append(output_digest(ca, automaton))
    elif kind == "memory":
        side, states = task["side"], 2
        automaton, rule, grid = make_automaton(ca, states, side, side, seed=5)
        del rule, grid
        if task["run"]:
            timed_run(automaton, task["iterations"])
            if len(automaton.output) != side * side:
                raise BenchError("the read-back has the wrong length")
        status = Path("/proc/self/status").read_text()
        fields = dict(re.findall(r"^(VmHWM|VmRSS):\s+(\d+) kB", status, re.M))
        result = {"peak_kib": int(fields["VmHWM"]), "rss_kib": int(fields["VmRSS"])}
    else:
        raise BenchError(f"unknown task {kind}")
    sys.stdout.flush()
    print(RESULT_MARK + json.dumps(result), flush=True)


def run_worker(task, module_dir=None, timeout=900):
    command = [sys.executable, str(Path(__file__).resolve()), "--worker", json.dumps(task)]
    if module_dir:
        command += ["--module-dir", str(module_dir)]
    done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    for line in reversed(done.stdout.splitlines()):
        if line.startswith(RESULT_MARK):
            return json.loads(line[len(RESULT_MARK):])
    raise BenchError(f"worker failed (exit {done.returncode}):\n{done.stdout}\n{done.stderr}")


# --------------------------------------------------------------------------------
# The X server between runs


class HeldConnection:
    """An X connection held open for the whole benchmark.  An X server resets when
    its last client disconnects and refuses connections while it does, which
    would make a few of the many windows opened one after the other fail."""

    def __init__(self):
        self.display = None
        try:
            self.xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        except OSError:
            return
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        for _ in range(20):
            self.display = self.xlib.XOpenDisplay(None)
            if self.display:
                break
            time.sleep(0.05)

    def close(self):
        if self.display:
            self.xlib.XCloseDisplay(self.display)
            self.display = None


# --------------------------------------------------------------------------------
# The second copy of the module, with the straightforward generation program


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


def embeds_current_program(module_path):
    """Whether the installed module carries the current src/engine/shaders/step.frag."""
    return OPTIMISED_SHADER.read_bytes() in Path(module_path).read_bytes()


# --------------------------------------------------------------------------------
# The measurements


class Bench:
    def __init__(self, ca, mode, log):
        self.ca = ca
        self.mode = mode
        self.cfg = MODES[mode]
        self.log = log
        self.rows = []
        self.details = {}
        self.rates = {}  # (states, side) -> engine gens/s, reused to size other runs

    def row(self, section, measure, value, comparison, ratio, **numbers):
        self.rows.append(dict(section=section, measure=measure, value=value,
                              comparison=comparison, ratio=ratio, **numbers))

    # 1-2 ------------------------------------------------------------------------
    def bounded_runs(self):
        ca, cfg = self.ca, self.cfg
        results = []
        for states in cfg["states"]:
            for side in cfg["grids"]:
                seed = 1000 * states + side
                automaton, rule, grid = make_automaton(ca, states, side, side, seed)
                k = choose_iterations(automaton, cfg["target"])
                samples = [engine_sample(automaton, k) for _ in range(cfg["reps"])]
                gens = rate_from_samples(samples, k)
                setup = median([t1 for t1, _ in samples])
                self.rates[(states, side)] = gens

                model = NumpyAutomaton(ca, rule.tolist(), states)
                start_grid = grid.reshape(side, side).astype(np.uint8)
                np_gens, np_count, np_rates = numpy_rate(model, start_grid, cfg["target"],
                                                         cfg["reps"])

                timed_run(automaton, 3)  # two generations, checked against numpy
                same = np.array_equal(np.asarray(ca.vec_to_list(automaton.output), dtype=np.uint8),
                                      model.generations(start_grid, 2).ravel())
                if not same:
                    raise BenchError(f"engine and numpy differ for {states} states on {side}²")
                cells = side * side
                self.log(f"  {states} states {side}²: {gens:.1f} gens/s (run({k})), "
                         f"numpy {np_gens:.2f} gens/s")
                self.row(1, f"bounded run, {states} states, {side}²",
                         f"{gens:.1f} gens/s = {gens * cells / 1e6:.1f} M cells/s",
                         f"numpy {np_gens:.2f} gens/s = {np_gens * cells / 1e6:.1f} M cells/s",
                         gens / np_gens, value_num=gens, comparison_num=np_gens,
                         unit="gens/s")
                results.append(dict(states=states, side=side, iterations=k,
                                    samples=samples, gens_per_s=gens,
                                    cell_updates_per_s=gens * cells, setup_s=setup,
                                    numpy_gens_per_s=np_gens, numpy_generations=np_count,
                                    numpy_samples=np_rates, identical_to_numpy=same))
        self.details["bounded_runs"] = results

    # 3 --------------------------------------------------------------------------
    def setup_and_frames(self, glfw):
        ca, cfg = self.ca, self.cfg
        side = cfg["setup_grid"]
        automaton, _, _ = make_automaton(ca, 2, side, side, seed=3)
        timed_run(automaton, 1)
        glfw.open_close()  # warm both paths once
        setups, bares = [], []
        for _ in range(cfg["reps"]):
            setups.append(timed_run(automaton, 1))
            bares.append(glfw.open_close())
        setup, bare = median(setups), median(bares)
        self.row(3, f"run(1) set-up + teardown, 2 states, {side}²", f"{setup * 1e3:.1f} ms",
                 f"bare GLFW window open/close {bare * 1e3:.1f} ms", setup / bare,
                 value_num=setup, comparison_num=bare, unit="s")

        side = cfg["frame_grid"]
        automaton, _, _ = make_automaton(ca, 2, side, side, seed=4)
        k = choose_iterations(automaton, cfg["target"])
        samples, bare_rates = [], []
        frames = max(int(k), 10)
        for _ in range(cfg["reps"]):
            samples.append(engine_sample(automaton, k))
            bare_rates.append(glfw.frames_per_second(frames))
        engine_fps = rate_from_samples(samples, k)
        bare_fps = median(bare_rates)
        self.row(3, f"frame floor: bounded run, 2 states, {side}² (window "
                    f"{WINDOW_SIZE[0]}x{WINDOW_SIZE[1]})", f"{engine_fps:.0f} frames/s",
                 f"bare GLFW window, clear + swap + poll {bare_fps:.0f} frames/s",
                 engine_fps / bare_fps, value_num=engine_fps, comparison_num=bare_fps,
                 unit="frames/s")
        self.details["setup"] = dict(grid=cfg["setup_grid"], run1_s=setups, bare_s=bares,
                                     frame_grid=side, frame_iterations=k,
                                     frame_samples=samples, bare_fps=bare_rates,
                                     glfw=glfw.path)

    # 4 --------------------------------------------------------------------------
    def cpu_side(self):
        ca, cfg = self.ca, self.cfg
        reps = cfg["reps"]
        details = {}

        def rate(function, items):
            samples = []
            for _ in range(reps):
                start = time.perf_counter()
                function(items)
                samples.append(len(items) / (time.perf_counter() - start))
            return median(samples), samples

        states = 14
        counts = list(itertools.islice(count_vectors(states), cfg["index_calls"]))

        def with_module(items):
            get_index = ca.get_index
            for c in items:
                get_index(c, states)

        def with_python(items):
            for c in items:
                python_get_index(c, states)

        def call_rates(measure, comparison, ours_call, theirs_call, items):
            ours, ours_s = rate(ours_call, items)
            theirs, theirs_s = rate(theirs_call, items)
            self.row(4, measure, f"{ours / 1e6:.2f} M calls/s",
                     f"{comparison} {theirs / 1e6:.2f} M calls/s", ours / theirs,
                     value_num=ours, comparison_num=theirs, unit="calls/s")
            return dict(module=ours_s, python=theirs_s)

        details["get_index"] = call_rates("get_index calls from Python (14 states)",
                                          "pure-Python ranking", with_module, with_python,
                                          counts)

        sequence = [1 + i % 14 for i in range(cfg["max_index_calls"])]

        def max_module(items):
            max_index = ca.max_index
            for s in items:
                max_index(s)

        def max_python(items):
            comb = math.comb
            for s in items:
                comb(s + 7, 8)

        details["max_index"] = call_rates("max_index calls from Python",
                                          "math.comb(s + 7, 8)", max_module, max_python,
                                          sequence)

        cells = cfg["cpu_cells"]
        values = np.random.default_rng(7).integers(0, 14, cells, dtype=np.uint32)
        vector = ca.UIntVector(values.tolist())
        plain = array.array("I", values.tobytes())
        to_list, plain_list = [], []
        for _ in range(reps):
            start = time.perf_counter()
            result = ca.vec_to_list(vector)
            to_list.append(time.perf_counter() - start)
            del result
            start = time.perf_counter()
            result = list(plain)
            plain_list.append(time.perf_counter() - start)
            del result
        ours, theirs = median(to_list), median(plain_list)
        label = f"{cells / 2**20:g} M cells" if cells >= 2**20 else f"{cells // 1024} K cells"
        self.row(4, f"vec_to_list of a UIntVector, {label}", format_time(ours),
                 f"list(array('I')) {format_time(theirs)}", ours / theirs,
                 value_num=ours, comparison_num=theirs, unit="s")
        details["vec_to_list"] = dict(module=to_list, python=plain_list)

        side = int(math.isqrt(cells))
        automaton = ca.Automata([0] * 18, 2, side, side)
        source = values.tolist()
        assign, plain_array = [], []
        for _ in range(reps):
            start = time.perf_counter()
            automaton.input = source
            assign.append(time.perf_counter() - start)
            start = time.perf_counter()
            copy = array.array("I", source)
            plain_array.append(time.perf_counter() - start)
            del copy
        ours, theirs = median(assign), median(plain_array)
        self.row(4, f"assign `input` from a list, {label}", format_time(ours),
                 f"array('I', list) {format_time(theirs)}", ours / theirs,
                 value_num=ours, comparison_num=theirs, unit="s")
        details["assign_input"] = dict(module=assign, python=plain_array)

        copy_in, copy_plain = [], []
        for _ in range(reps):
            start = time.perf_counter()
            automaton.input = vector
            copy_in.append(time.perf_counter() - start)
            start = time.perf_counter()
            copy = plain[:]
            copy_plain.append(time.perf_counter() - start)
            del copy
        ours, theirs = median(copy_in), median(copy_plain)
        self.row(4, f"assign `input` from a UIntVector, {label}", f"{format_time(ours)}",
                 f"copy of an array('I') {format_time(theirs)}", ours / theirs,
                 value_num=ours, comparison_num=theirs, unit="s")
        details["assign_input_vector"] = dict(module=copy_in, python=copy_plain)
        del automaton, vector, plain, source

        tables = []
        for states in cfg["rule_states"]:
            entries = states * ca.max_index(states)
            ours_t, theirs_t = [], []
            for _ in range(reps):
                start = time.perf_counter()
                rule = build_rule_table(states, ca.max_index(states), ca.get_index)
                ours_t.append(time.perf_counter() - start)
                start = time.perf_counter()
                check = build_rule_table(states, ca.max_index(states), python_get_index)
                theirs_t.append(time.perf_counter() - start)
                if rule != check:
                    raise BenchError(f"rule tables for {states} states differ")
            ours, theirs = median(ours_t), median(theirs_t)
            self.row(4, f"rule table with get_index, {states} states ({entries} entries)",
                     f"{format_time(ours)} = {entries / ours / 1e6:.2f} M entries/s",
                     f"pure-Python ranking {format_time(theirs)}", theirs / ours,
                     value_num=entries / ours, comparison_num=entries / theirs,
                     unit="entries/s")
            tables.append(dict(states=states, entries=entries, module_s=ours_t,
                               python_s=theirs_t))
        details["rule_tables"] = tables
        self.details["cpu"] = details

    # 5 --------------------------------------------------------------------------
    def memory(self):
        cfg = self.cfg
        side = cfg["memory_side"]
        grid_bytes = side * side * 4
        peaks = {key: [] for key in ("run", "no_run")}
        for _ in range(cfg["reps"]):
            for key, run in (("run", True), ("no_run", False)):
                result = run_worker(dict(kind="memory", side=side, run=run, iterations=3))
                peaks[key].append(result["peak_kib"] * 1024)
        peak, base = median(peaks["run"]), median(peaks["no_run"])
        increment = peak - base
        mib = 2 ** 20
        self.row(5, f"peak RSS of a bounded run, 2 states, {side}², run(3)",
                 f"{peak / mib:.0f} MiB",
                 f"same process without the run {base / mib:.0f} MiB", peak / base,
                 value_num=peak, comparison_num=base, unit="bytes")
        self.row(5, f"what the run adds to the peak (window, GL driver, textures, "
                    f"read-back), {side}²",
                 f"{increment / mib:.0f} MiB",
                 f"grid as a cell vector {grid_bytes / mib:.0f} MiB",
                 increment / grid_bytes, value_num=increment,
                 comparison_num=grid_bytes, unit="bytes")
        self.details["memory"] = dict(side=side, grid_bytes=grid_bytes, peak_bytes=peaks)

    # 6 --------------------------------------------------------------------------
    def literal_program(self):
        cfg = self.cfg
        if not embeds_current_program(self.ca.__file__):
            self.log("  note: the installed module does not embed the current "
                     "src/engine/shaders/step.frag; it is measured as installed")
        build_dir, reason = build_literal_module(self.log)
        if build_dir is None:
            self.log(f"  skipped the literal generation program: {reason}")
            self.row(6, "literal generation program", f"skipped: {reason}", "", None)
            self.details["literal"] = dict(skipped=reason)
            return
        cases = []
        for states in cfg["literal_states"]:
            for side in cfg["literal_grids"]:
                rate = self.rates.get((states, side))
                if rate is None:
                    automaton, _, _ = make_automaton(self.ca, states, side, side, seed=9)
                    k = choose_iterations(automaton, cfg["target"])
                else:
                    k = int(min(max(round(cfg["target"] * rate) + 1, 3), 5000))
                cases.append(dict(states=states, side=side, iterations=k, seed=9 + states + side))
        variants = {"optimised": None, "literal": str(build_dir)}
        timings = {name: [] for name in variants}
        digests = {}
        identity = [c for c in IDENTITY_CASES]
        for rep in range(cfg["reps"]):
            order = list(variants) if rep % 2 == 0 else list(reversed(variants))
            for name in order:
                task = dict(kind="engine", timings=cases, identity=identity if rep == 0 else [])
                result = run_worker(task, variants[name])
                timings[name].append(result["timings"])
                if rep == 0:
                    digests[name] = result["digests"]

        # The same small cases through numpy, where its lookup table allows.
        numpy_digests = []
        for states, width, height, generations in identity:
            if states > 8:
                numpy_digests.append(None)
                continue
            rule, grid = random_case(self.ca, states, width, height, seed=states)
            model = NumpyAutomaton(self.ca, rule.tolist(), states)
            final = model.generations(grid.reshape(height, width).astype(np.uint8), generations)
            numpy_digests.append(hashlib.sha256(final.tobytes()).hexdigest())
        identical = digests["optimised"] == digests["literal"]
        numpy_agrees = all(n is None or n == o for n, o in zip(numpy_digests, digests["optimised"]))
        if not identical:
            raise BenchError("the literal and the optimised generation programs differ")
        if not numpy_agrees:
            raise BenchError("numpy and the engine differ on the identity cases")
        self.log(f"  identical generations on {len(identity)} grids: optimised = literal"
                 f" = numpy (up to 8 states)")

        results = []
        for i, case in enumerate(cases):
            k = case["iterations"]
            rate = {name: rate_from_samples([(s[i]["t1"], s[i]["tk"]) for s in timings[name]], k)
                    for name in variants}
            cells = case["side"] ** 2
            self.row(6, f"generation program, {case['states']} states, {case['side']}²",
                     f"optimised {rate['optimised']:.1f} gens/s",
                     f"literal {rate['literal']:.1f} gens/s",
                     rate["optimised"] / rate["literal"], value_num=rate["optimised"],
                     comparison_num=rate["literal"], unit="gens/s")
            self.log(f"  {case['states']} states {case['side']}²: optimised "
                     f"{rate['optimised']:.1f}, literal {rate['literal']:.1f} gens/s")
            results.append(dict(case, gens_per_s=rate, cell_updates_per_s={
                n: r * cells for n, r in rate.items()},
                samples={n: [s[i] for s in timings[n]] for n in variants}))
        self.row(6, f"bit-identical generations on {len(identity)} odd-sized grids",
                 "optimised = literal" if identical else "DIFFERENT",
                 "numpy agrees (up to 8 states)" if numpy_agrees else "numpy DIFFERS", None)
        self.details["literal"] = dict(build_dir=str(build_dir), cases=results,
                                       identity_cases=identity, identical=identical,
                                       numpy_agrees=numpy_agrees)


def python_get_index(counts, states):
    """The neighbourhood index in plain Python, as the comparison for get_index."""
    comb = math.comb
    index, remaining = 0, 8
    for i in range(1, 14):
        v = counts[i]
        if v > 0:
            x = states - i
            index += comb(remaining + x, x) - comb(remaining - v + x, x)
        remaining -= v
    return index


def build_rule_table(states, columns, get_index):
    """A full rule table as a user would build one: every neighbour pattern
    ranked once, next state (s + neighbours in state 1) mod states."""
    rule = [0] * (states * columns)
    for combo in itertools.combinations_with_replacement(range(states), 8):
        counts = [0] * 14
        for s in combo:
            counts[s] += 1
        index = get_index(counts, states)
        ones = counts[1]
        for s in range(states):
            rule[s * columns + index] = (s + ones) % states
    return rule


def format_time(seconds):
    if seconds < 1e-3:
        return f"{seconds * 1e6:.0f} µs"
    return f"{seconds * 1e3:.1f} ms" if seconds < 1 else f"{seconds:.2f} s"


def format_ratio(ratio):
    return "" if ratio is None else f"{ratio:.2f}"


SECTION_TITLES = {
    1: "bounded runs vs numpy (ratio = engine / numpy)",
    3: "set-up and frame floor vs bare GLFW (ratio = engine / bare)",
    4: "CPU side (rates: ratio = module / Python; times: ratio = module / comparison; "
       "rule tables: speed-up over pure-Python ranking)",
    5: "memory (ratio = first / second)",
    6: "optimised vs literal generation program (ratio = optimised / literal)",
}


def markdown(rows):
    lines = ["| # | Measure | Tessomat | Comparison | Ratio |", "|---|---|---|---|---|"]
    for r in rows:
        lines.append(f"| {r['section']} | {r['measure']} | {r['value']} | {r['comparison']} | "
                     f"{format_ratio(r['ratio'])} |")
    notes = [f"- {n}: {t}" for n, t in SECTION_TITLES.items()
             if any(r["section"] == n for r in rows)]
    return "\n".join(lines + [""] + notes)


def machine_info(glfw):
    info = dict(python=platform.python_version(), platform=platform.platform(),
                cpus=os.cpu_count(), display=os.environ.get("DISPLAY"),
                load_average_at_start=os.getloadavg())
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                info["cpu"] = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    try:
        info["gl"] = glfw.gl_strings()
    except BenchError as error:
        info["gl"] = str(error)
    return info


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="small grids, fewer repetitions")
    parser.add_argument("--json", type=Path, default=DEFAULT_JSON,
                        help="where to write the figures (default bench/results.json)")
    parser.add_argument("--worker", help=argparse.SUPPRESS)
    parser.add_argument("--module-dir", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker_main(json.loads(args.worker), args.module_dir)
        return 0

    def log(message):
        print(message, file=sys.stderr, flush=True)

    started = time.perf_counter()
    stack = contextlib.ExitStack()
    if not os.environ.get("DISPLAY"):
        # Imported here: the toolkit imports the installed module, and a worker
        # must be free to import another copy of it.
        from tessomat.headless import HeadlessError, virtual_display

        try:
            display = stack.enter_context(virtual_display())
        except HeadlessError as error:
            raise BenchError(str(error)) from None
        log(f"no DISPLAY: started Xvfb on {display}")
    connection = HeldConnection()
    try:
        import tessomat_ext as ca

        mode = "quick" if args.quick else "full"
        bench = Bench(ca, mode, log)
        glfw = BareGlfw()
        machine = machine_info(glfw)
        log(f"tessomat bench ({mode}) on {machine.get('cpu', '?')}, {machine['cpus']} CPUs, "
            f"GL {machine['gl']}")
        steps = [("1-2 bounded runs vs numpy", bench.bounded_runs),
                 ("3 set-up and frame floor", lambda: bench.setup_and_frames(glfw)),
                 ("4 CPU side", bench.cpu_side),
                 ("5 memory", bench.memory),
                 ("6 optimised vs literal generation program", bench.literal_program)]
        timings = {}
        for title, step in steps:
            log(f"[{title}]")
            start = time.perf_counter()
            step()
            timings[title] = time.perf_counter() - start
        total = time.perf_counter() - started
        machine["load_average_at_end"] = os.getloadavg()
        table = markdown(bench.rows)
        print(table)
        load = machine["load_average_at_start"][0], machine["load_average_at_end"][0]
        print(f"\n{mode} mode, {bench.cfg['reps']} repetitions per figure (medians), "
              f"total {total:.0f} s; load average {load[0]:.1f} at the start, "
              f"{load[1]:.1f} at the end")
        result = dict(mode=mode, config=bench.cfg, machine=machine, module=ca.__file__,
                      total_seconds=total, section_seconds=timings, rows=bench.rows,
                      details=bench.details, markdown=table)
        args.json.parent.mkdir(parents=True, exist_ok=True)
        args.json.write_text(json.dumps(result, indent=1))
        log(f"wrote {args.json}")
    finally:
        connection.close()
        stack.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
