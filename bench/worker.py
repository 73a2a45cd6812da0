"""Worker processes: a separate interpreter per measurement that needs one
(another copy of the module, or a clean peak-memory figure)."""

import json
import re
import subprocess
import sys
from pathlib import Path

from common import (BenchError, engine_sample, make_automaton, output_digest,
                    timed_run)

RESULT_MARK = "@@bench-result "
ENTRY = Path(__file__).resolve().parent / "run.py"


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
    command = [sys.executable, str(ENTRY), "--worker", json.dumps(task)]
    if module_dir:
        command += ["--module-dir", str(module_dir)]
    done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    for line in reversed(done.stdout.splitlines()):
        if line.startswith(RESULT_MARK):
            return json.loads(line[len(RESULT_MARK):])
    raise BenchError(f"worker failed (exit {done.returncode}):\n{done.stdout}\n{done.stderr}")
