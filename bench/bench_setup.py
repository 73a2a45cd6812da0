"""Run set-up and teardown, and the per-frame floor, against a bare GLFW
window driven through ctypes in the same process."""

from common import (WINDOW_SIZE, choose_iterations, engine_sample, make_automaton, median,
                    rate_from_samples, timed_run)

NUMBER = 3
TITLE = "set-up and frame floor vs bare GLFW (ratio = engine / bare)"


def measure(bench):
    ca, cfg, glfw = bench.ca, bench.cfg, bench.glfw
    side = cfg["setup_grid"]
    automaton, _, _ = make_automaton(ca, 2, side, side, seed=3)
    timed_run(automaton, 1)
    glfw.open_close()  # warm both paths once
    setups, bares = [], []
    for _ in range(cfg["reps"]):
        setups.append(timed_run(automaton, 1))
        bares.append(glfw.open_close())
    setup, bare = median(setups), median(bares)
    bench.row(NUMBER, f"run(1) set-up + teardown, 2 states, {side}²", f"{setup * 1e3:.1f} ms",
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
    bench.row(NUMBER, f"frame floor: bounded run, 2 states, {side}² (window "
                 f"{WINDOW_SIZE[0]}x{WINDOW_SIZE[1]})", f"{engine_fps:.0f} frames/s",
              f"bare GLFW window, clear + swap + poll {bare_fps:.0f} frames/s",
              engine_fps / bare_fps, value_num=engine_fps, comparison_num=bare_fps,
              unit="frames/s")
    bench.details["setup"] = dict(grid=cfg["setup_grid"], run1_s=setups, bare_s=bares,
                                  frame_grid=side, frame_iterations=k,
                                  frame_samples=samples, bare_fps=bare_rates,
                                  glfw=glfw.path)
