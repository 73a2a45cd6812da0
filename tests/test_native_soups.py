"""The native soup engine: its census equals the GPU's, soup for soup, on
rules of every kind it runs, whatever its threads; its plane steps as the
numpy models do; bad devices are refused in one line."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import tessomat
from tessomat import _engine
from tessomat.discovery import native_runs
from tessomat.discovery.native_rules import native_rule
from tessomat.discovery.steppers import search_rule

from reference_blocks import block_step, run


def facts(census):
    return ([(r.code, r.count, r.first_soup) for r in census.rows],
            sorted(census.unsettled, key=str),
            [(r.code, r.count, r.first_soup) for r in census.unsettled_ships], census.sides)


# (rule, soups, seed, symmetry): rules of each kind the engine runs, with
# whole-number and string seeds and a symmetric soup kind.
CASES = [
    ("B3/S23", 300, "k_native", "C1"),
    ("B3/S23", 60, "k_sym", "D8_1"),
    ("B36/S23", 200, 1, "C1"),
    ("B36/S245", 100, "k_native", "C1"),
    ("B2/S/C3", 30, 1, "C1"),
    ("StarWars", 12, "k_native", "C1"),
    ("B2n3/S23-q", 100, 1, "C1"),
    ("B2n3/S23-q/C3", 40, "k_native", "C1"),
    ("B3/S23V", 60, 1, "C1"),
    # Life written as a MAP table, which the engine runs through its circuit.
    ("MAPARYXfhZofugWaH7oaIDogBZofuhogOiAaIDogIAAgAAWaH7oaIDogGiA6ICAAIAAaIDogIAAgACAAIAAAAAAAA",
     80, "k_native", "C1"),
]


@pytest.mark.parametrize("rule, soups, seed, symmetry", CASES)
def test_native_census_equals_the_gpu_census(rule, soups, seed, symmetry):
    native = tessomat.search(rule, soups, seed=seed, symmetry=symmetry, device="cpu")
    gpu = tessomat.search(rule, soups, seed=seed, symmetry=symmetry, device="gpu")
    assert native.device == "cpu" and gpu.device == "gpu"
    assert facts(native) == facts(gpu)


def test_one_thread_and_two_give_the_same_census(monkeypatch):
    two = tessomat.search("B3/S23", 150, seed="k_threads", device="cpu")
    monkeypatch.setattr(native_runs, "threads", lambda: 1)
    one = tessomat.search("B3/S23", 150, seed="k_threads", device="cpu")
    assert facts(one) == facts(two) and one.rows


def test_soups_that_grow_for_ever_keep_their_growth_codes():
    # Life soups 442 and 1099 of whole-number seeds grow for ever; 9 leaves
    # ash spread far from its centre.
    for seed in (442, 1099, 9):
        native = tessomat.search("B3/S23", 1, seed=seed, device="cpu")
        gpu = tessomat.search("B3/S23", 1, seed=seed, device="gpu")
        assert facts(native) == facts(gpu)
    assert any(code.startswith("zz_") for code, _, _ in
               facts(tessomat.search("B3/S23", 1, seed=442, device="cpu"))[0])


def test_auto_takes_the_native_engine_for_the_rules_it_runs(monkeypatch):
    monkeypatch.delenv("TESSOMAT_DEVICE", raising=False)
    assert tessomat.search("B3/S23", 2).device == "cpu"
    # A rule of five states that is no Generations rule runs on the GPU.
    many = tessomat.search("random:5:7", 2, density=0.3)
    assert many.device == "gpu"
    monkeypatch.setenv("TESSOMAT_DEVICE", "gpu")
    assert tessomat.search("B3/S23", 2).device == "gpu"
    assert tessomat.search("B3/S23", 2, engine="numpy").device == "numpy"


def test_a_survey_mixes_devices_by_rule_and_keeps_each_census():
    rules = ["B3/S23", "random:5:7", "B2/S/C3"]
    mixed = tessomat.survey(rules, 6, seed="k_mix", device="auto")
    alone = tessomat.survey(rules, 6, seed="k_mix", device="gpu")
    assert [c.device for c in mixed.censuses] == ["cpu", "gpu", "cpu"]
    assert [facts(c) for c in mixed.censuses] == [facts(c) for c in alone.censuses]


@pytest.mark.parametrize("device, message", [
    ("bogus", "device must be one of auto, cpu, gpu, not 'bogus'"),
    ("CPU", "device must be one of auto, cpu, gpu, not 'CPU'"),
])
def test_bad_devices_are_refused_in_one_line(device, message):
    with pytest.raises(ValueError, match=message):
        tessomat.search("B3/S23", 2, device=device)


def test_a_bad_device_in_the_environment_is_named(monkeypatch):
    monkeypatch.setenv("TESSOMAT_DEVICE", "tpu")
    with pytest.raises(ValueError, match="TESSOMAT_DEVICE must be one of auto, cpu, gpu"):
        tessomat.search("B3/S23", 2)


PLANE_RULES = ["B3/S23", "B36/S245", "B2/S/C3", "B2/S345/C4", "B2n3/S23-q", "B2n3/S23-q/C3",
               "B3/S23V", "StarWars", "B1357/S1357"]


@pytest.mark.parametrize("rule", PLANE_RULES)
@pytest.mark.parametrize("shape", [(1, 70), (37, 5), (65, 129), (100, 100)])
def test_the_plane_steps_as_the_block_model(rule, shape):
    _, spec, _ = search_rule(rule)
    table, states = native_rule(spec)
    rng = np.random.default_rng(shape[0] * 1000 + shape[1])
    cells = rng.integers(0, states, size=shape, dtype=np.uint8)
    generations = 23
    ours = _engine.plane_run(table, states, cells, generations)
    start = np.pad(cells, generations)
    # The model counts live (state 1) neighbours of the block, as the engine does.
    theirs = run(block_step, start, generations, table, states)
    np.testing.assert_array_equal(ours, theirs)


def test_the_baseline_kernels_step_as_the_chosen_ones():
    """The kernels a processor without AVX2 takes give the same grids."""
    script = textwrap.dedent("""
        import sys, numpy as np
        from tessomat import _engine
        from tessomat.discovery.native_rules import native_rule
        from tessomat.discovery.steppers import search_rule
        print(_engine.native_isa())
        for rule in sys.argv[1:]:
            table, states = native_rule(search_rule(rule)[1])
            cells = np.random.default_rng(5).integers(0, states, (50, 90), dtype=np.uint8)
            print(_engine.plane_run(table, states, cells, 40).tobytes().hex())
    """)
    rules = ["B3/S23", "B2n3/S23-q/C3", "StarWars"]
    outputs = {}
    for isa in ("baseline", ""):
        env = dict(os.environ, TESSOMAT_NATIVE_ISA=isa)
        outputs[isa] = subprocess.run([sys.executable, "-c", script, *rules], env=env, check=True,
                                      capture_output=True, text=True).stdout.split()
    assert outputs["baseline"][0] == "baseline"
    assert outputs["baseline"][1:] == outputs[""][1:]


def test_the_plane_refuses_a_table_that_is_not_of_the_block():
    with pytest.raises(ValueError, match="512 entries"):
        _engine.plane_run(np.zeros(100, np.uint8), 2, np.zeros((4, 4), np.uint8), 1)
    with pytest.raises(ValueError, match="entries of 0 or 1"):
        _engine.plane_run(np.full(512, 2, np.uint8), 2, np.zeros((4, 4), np.uint8), 1)


def test_a_search_in_a_process_per_core_equals_one_in_this_process(monkeypatch):
    from tessomat.discovery import search as search_module
    here = tessomat.search("B3/S23", 60, seed="k_split", device="cpu")
    monkeypatch.setattr(search_module, "PROCESS_CHUNK", 16)
    monkeypatch.setattr(native_runs, "threads", lambda: 2)
    done = []
    split = tessomat.search("B3/S23", 60, seed="k_split", device="cpu",
                            progress=lambda n, total: done.append(n))
    assert facts(split) == facts(here)
    assert done[-1] == 60


def test_a_native_search_on_a_local_cluster_equals_in_process():
    distributed = pytest.importorskip("distributed")
    here = tessomat.search("B36/S23", 40, seed=3, device="cpu")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        there = tessomat.search("B36/S23", 40, seed=3, device="cpu", client=client, chunk=10)
    assert facts(there) == facts(here) and there.device == "cpu"


def test_ctrl_c_stops_a_native_search_and_its_store_stays_whole(tmp_path):
    store = tmp_path / "census.sqlite"
    child = subprocess.Popen([sys.executable, "-m", "tessomat", "search", "-r", "B3/S23",
                              "--soups", "1000000", "--device", "cpu", "--db", str(store)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not store.exists():
            time.sleep(0.2)
        time.sleep(3)
        child.send_signal(signal.SIGINT)
        _, err = child.communicate(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 130, err
    assert "Traceback" not in err
    # The store opens and what it holds is whole.
    shown = subprocess.run([sys.executable, "-m", "tessomat", "census", "show", str(store)],
                           capture_output=True, text=True, timeout=60)
    assert shown.returncode == 0, shown.stderr
