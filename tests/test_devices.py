"""One choice of device across the toolkit: Simulation, Batch, explore, the
commands and TESSOMAT_DEVICE compute on the native engine ("cpu") or the
OpenGL programs ("gpu") with the same results; "auto" takes the processor
when OpenGL is a software renderer or missing, and says why."""

import os
import shutil
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import tessomat
from conftest import interrupt_when_ready, run_python, without_display
from tessomat import engine

# Rules of every program: Life-like (bit-packed), Generations of counts, von
# Neumann and hexagonal counts, isotropic non-totalistic (the block's
# circuit), and random rules of few and many states (keys and ranks).
RULES = ["B3/S23", "B2/S/3", "B3/S23V", "B2/S34H", "B2ce3/S23-a", "random:5:7",
         "random:14:3", "B3/S23/5"]


def tessomat_command(*args, env=None):
    return subprocess.run([sys.executable, "-m", "tessomat", *map(str, args)],
                          capture_output=True, text=True, timeout=300,
                          env=os.environ if env is None else env)


@pytest.mark.parametrize("rule", RULES)
def test_a_simulation_computes_the_same_on_either_device(rule):
    rng = np.random.default_rng(len(rule))
    states = tessomat.Simulation(rule, np.zeros((1, 1), int)).states
    cells = rng.integers(0, states, (29, 67))
    runs = [tessomat.Simulation(rule, cells, device=device) for device in ("cpu", "gpu")]
    for simulation in runs:
        simulation.run(12, chunk=5)
        simulation.cells = np.roll(simulation.cells, 3, axis=1)  # a new grid goes on from there
        simulation.advance(3)
    assert runs[0].device.name == "cpu" and runs[1].device.name == "gpu"
    assert np.array_equal(runs[0].cells, runs[1].cells)
    assert runs[0].generation == runs[1].generation == 15


@pytest.mark.parametrize("rules", [["B3/S23", "B36/S23", "B2/S"], ["random:5:1", "random:5:2"],
                                   ["B3/S23V", "B2/S1V"], ["B2ce3/S23-a", "B3/S23"],
                                   ["B3/S23/4", "B2/S/4"]])
def test_a_batch_reports_the_same_on_either_device(rules):
    grids = np.random.default_rng(4).integers(0, 2, (len(rules), 30, 41))
    reports = []
    for device in ("cpu", "gpu"):
        for way in ("tiled", "separate"):
            batch = tessomat.Batch(rules, grids, engine=way, device=device)
            assert batch.device.name == device
            report = batch.run(40, every=10)
            reports.append((batch.cells.tolist(), report.classes, report.periods,
                            report.displacements, report.census.tolist(),
                            report.changed.tolist(), report.entropy.tolist()))
    assert all(report == reports[0] for report in reports)


def test_ctrl_c_leaves_a_cpu_simulation_where_it_was():
    output = interrupt_when_ready("""
        import numpy as np, tessomat
        start = np.random.default_rng(1).integers(0, 5, (512, 512))
        simulation = tessomat.Simulation("random:5:1", start, device="cpu")
        simulation.advance(1)
        before = simulation.cells.copy()
        print("ready", flush=True)
        try:
            simulation.advance(10 ** 9)
        except KeyboardInterrupt:
            print("interrupted", simulation.generation,
                  np.array_equal(simulation.cells, before))
        simulation.advance(1)
        again = tessomat.Simulation("random:5:1", start, device="gpu")
        again.advance(2)
        print(simulation.generation, np.array_equal(simulation.cells, again.cells))
    """)
    assert output[0].splitlines() == ["interrupted 1 True", "2 True"], output


def test_bounded_grids_run_on_the_gpu_whatever_was_asked():
    """The native engine steps tori; a rule's bounded grid (Golly's :P
    suffix) goes to the OpenGL programs, and says so."""
    cells = np.random.default_rng(2).integers(0, 2, (12, 20))
    simulation = tessomat.Simulation("B3/S23:P20,12", cells, device="cpu")
    batch = tessomat.Batch(["B3/S23:P20,12", "B36/S23:P20,12"], cells, device="cpu")
    for run in (simulation, batch):
        assert run.device.name == "gpu" and "tori only" in run.device.reason
    simulation.advance(5)
    batch.advance(5)
    torus = tessomat.Simulation("B3/S23", cells, device="cpu")
    torus.advance(5)
    assert np.array_equal(batch.cells[0], simulation.cells)
    assert not np.array_equal(torus.cells, simulation.cells)


def test_explore_gives_the_same_rows_on_either_device():
    rules = ["B3/S23", "random:4:3", "B2ce3/S23-a"]
    rows = [[(r.class_, r.period, r.population, r.activity, r.final.tolist())
             for r in tessomat.explore(rules, (40, 24), 30, device=device)]
            for device in ("cpu", "gpu")]
    assert rows[0] == rows[1]


def test_devices_asked_for_are_taken_and_auto_says_why():
    assert engine.device("cpu") == ("cpu", "asked for by device=cpu")
    assert engine.device("gpu").name == "gpu"
    renderer = engine.compute_context()["renderer"]
    chosen = engine.device("auto")
    if engine.SOFTWARE_RENDERERS.search(renderer):
        assert chosen.name == "cpu" and renderer in chosen.reason
    else:
        assert chosen.name == "gpu" and renderer in chosen.reason
    for make in (lambda: tessomat.Simulation("B3/S23", np.zeros((4, 4), int), device="tpu"),
                 lambda: tessomat.Batch(["B3/S23"], np.zeros((4, 4), int), device="tpu"),
                 lambda: tessomat.explore(["B3/S23"], 8, 1, device="tpu")):
        with pytest.raises(ValueError, match="^device must be one of auto, cpu, gpu, not 'tpu'$"):
            make()


def test_tessomat_device_sets_the_default_and_info_prints_it():
    environment = dict(os.environ, TESSOMAT_DEVICE="gpu")
    info = tessomat_command("info", env=environment)
    assert info.returncode == 0, info.stderr
    lines = info.stdout.splitlines()
    assert lines[0] == f"tessomat {tessomat.__version__}"
    assert lines[1] == "device: gpu (asked for by TESSOMAT_DEVICE=gpu)"
    assert lines[2].startswith("OpenGL: ") and lines[3].startswith("native engine: ")
    child = run_python("""
        import numpy as np, tessomat
        print(tessomat.Simulation("B3/S23", np.zeros((4, 4), int)).device.name)
    """, env={"TESSOMAT_DEVICE": "cpu"})
    assert child.stdout == "cpu\n", child.stderr
    info = tessomat_command("info", env=dict(os.environ, TESSOMAT_DEVICE="fast"))
    assert info.returncode == 2
    assert info.stderr == ("tessomat info: error: TESSOMAT_DEVICE must be one of auto, cpu, "
                           "gpu, not 'fast' (see tessomat info --help)\n")
    run = tessomat_command("-g", 5, "-s", "16x16", env=dict(os.environ, TESSOMAT_DEVICE="fast"))
    assert run.returncode == 2
    assert run.stderr == ("tessomat: error: TESSOMAT_DEVICE must be one of auto, cpu, gpu, "
                          "not 'fast' (see tessomat --help)\n")


def test_the_commands_device_option_gives_the_same_run(tmp_path):
    printed = []
    for device in ("cpu", "gpu"):
        run = tessomat_command("-r", "B2ce3/S23-a", "-s", "63x17", "--seed", 5, "-g", 30,
                               "--device", device, "--rle", tmp_path / f"{device}.rle")
        assert run.returncode == 0, run.stderr
        printed.append((run.stdout.replace(device, "DEVICE"),
                        (tmp_path / f"{device}.rle").read_text()))
    assert printed[0] == printed[1]
    swept = [tessomat_command("explore", "--rules", "random:3", "-n", 4, "--seed-from", 7,
                              "-s", "24x24", "-g", 20, "-q", "--device", device).stdout
             for device in ("cpu", "gpu")]
    assert swept[0] == swept[1] and "random:3:7" in swept[0]


def hide_egl():
    """The command that runs a command with libEGL hidden (a bind mount of
    /dev/null over it, as the wheel's test hides it), or None where that
    cannot be done (not root, no unshare)."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return None
    found = subprocess.run([sys.executable, "-c", "import ctypes; ctypes.CDLL('libEGL.so.1');"
                            "print(next(l.split()[-1] for l in open('/proc/self/maps') "
                            "if '/libEGL.so' in l))"], capture_output=True, text=True)
    if found.returncode != 0:
        return []  # no libEGL to hide
    return ["unshare", "--mount", "--", "sh", "-c",
            'mount --bind /dev/null "$1" && shift && exec "$@"', "hide", found.stdout.strip()]


def test_without_egl_the_toolkit_computes_on_the_processor(tmp_path):
    hiding = hide_egl()
    if hiding is None:
        pytest.skip("hiding libEGL needs root and unshare")
    code = """
        import numpy as np, tessomat
        from tessomat import engine
        chosen = engine.device()
        simulation = tessomat.Simulation("B3/S23", np.eye(12, dtype=int))
        simulation.advance(4)
        batch = tessomat.Batch(["B3/S23", "B36/S23"], np.eye(12, dtype=int))
        report = batch.run(8)
        rows = tessomat.explore(["random:4:1"], 16, 10)
        print(chosen.name, "libEGL.so.1 not found" in chosen.reason,
              int(simulation.cells.sum()), report.classes, rows[0].class_)
    """
    environment = without_display()
    environment.pop("TESSOMAT_DEVICE", None)  # auto
    child = subprocess.run(hiding + [sys.executable, "-c", textwrap.dedent(code)],
                           capture_output=True, text=True, timeout=300, env=environment)
    assert child.returncode == 0, child.stderr
    here = tessomat.Simulation("B3/S23", np.eye(12, dtype=int), device="gpu")
    here.advance(4)
    assert child.stdout.split()[:3] == ["cpu", "True", str(here.cells.sum())]
    picture = tmp_path / "run.png"
    run = subprocess.run(hiding + [sys.executable, "-m", "tessomat", "-g", "20", "-s", "32x32",
                                   "--png", str(picture), "--device", "auto"],
                         capture_output=True, text=True, timeout=300, env=environment)
    assert run.returncode == 0, run.stderr
    assert picture.stat().st_size > 0 and "after 20 generations" in run.stdout
