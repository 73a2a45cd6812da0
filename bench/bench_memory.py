"""Peak resident memory of a big bounded run against the same process without
the run, and what the run adds against the grid's own size."""

from common import median
from worker import run_worker

NUMBER = 5
TITLE = "memory (ratio = first / second)"


def measure(bench):
    cfg = bench.cfg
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
    bench.row(NUMBER, f"peak RSS of a bounded run, 2 states, {side}², run(3)",
              f"{peak / mib:.0f} MiB",
              f"same process without the run {base / mib:.0f} MiB", peak / base,
              value_num=peak, comparison_num=base, unit="bytes")
    bench.row(NUMBER, f"what the run adds to the peak (window, GL driver, textures, "
                 f"read-back), {side}²",
              f"{increment / mib:.0f} MiB",
              f"grid as a cell vector {grid_bytes / mib:.0f} MiB",
              increment / grid_bytes, value_num=increment,
              comparison_num=grid_bytes, unit="bytes")
    bench.details["memory"] = dict(side=side, grid_bytes=grid_bytes, peak_bytes=peaks)
