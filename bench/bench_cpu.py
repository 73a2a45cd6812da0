"""The CPU side: get_index (with ordinary and with huge numbers of states),
max_index, vec_to_list, assigning `input`, and whole rule tables built with
get_index."""

import array
import itertools
import math
import time

import numpy as np

from common import BenchError, format_time, median
from numpy_model import count_vectors

NUMBER = 4
TITLE = ("CPU side (rates: ratio = module / Python; times: ratio = module / comparison; "
         "rule tables: speed-up over pure-Python ranking)")


def measure(bench):
    ca, cfg = bench.ca, bench.cfg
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
        bench.row(NUMBER, measure, f"{ours / 1e6:.2f} M calls/s",
                  f"{comparison} {theirs / 1e6:.2f} M calls/s", ours / theirs,
                  value_num=ours, comparison_num=theirs, unit="calls/s")
        return dict(module=ours_s, python=theirs_s)

    details["get_index"] = call_rates("get_index calls from Python (14 states)",
                                      "pure-Python ranking", with_module, with_python,
                                      counts)

    # Numbers of states far above 14, where the coefficients' k runs into the
    # billions: each call must still cost about what an ordinary one does.
    huge = [(2**31 - 1, [0, 1] + [0] * 12), (2**31 - 1, [0, 4, 0, 2] + [0] * 10),
            (2**30, [0, -2**30, 1] + [0] * 11), (2**32 - 1, [0] * 14)]
    huge_calls = [huge[i % len(huge)] for i in range(cfg["index_calls"] // 10)]

    def huge_module(items):
        get_index = ca.get_index
        for s, c in items:
            get_index(c, s)

    def ordinary_module(items):
        get_index = ca.get_index
        for _, c in items:
            get_index(c, 14)

    huge_rate, huge_s = rate(huge_module, huge_calls)
    ordinary_rate, ordinary_s = rate(ordinary_module, huge_calls)
    slowest = 0.0
    for s, c in huge:
        start = time.perf_counter()
        ca.get_index(c, s)
        slowest = max(slowest, time.perf_counter() - start)
    bench.row(NUMBER, "get_index with 2**30 to 2**32 - 1 states (slowest single call "
              f"{format_time(slowest)})", f"{format_time(1 / huge_rate)} per call",
              f"the same counts with 14 states {format_time(1 / ordinary_rate)} per call",
              ordinary_rate / huge_rate, value_num=1 / huge_rate,
              comparison_num=1 / ordinary_rate, unit="s")
    details["get_index_huge_states"] = dict(module=huge_s, fourteen_states=ordinary_s,
                                            slowest_s=slowest)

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
    bench.row(NUMBER, f"vec_to_list of a UIntVector, {label}", format_time(ours),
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
    bench.row(NUMBER, f"assign `input` from a list, {label}", format_time(ours),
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
    bench.row(NUMBER, f"assign `input` from a UIntVector, {label}", f"{format_time(ours)}",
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
        bench.row(NUMBER, f"rule table with get_index, {states} states ({entries} entries)",
                  f"{format_time(ours)} = {entries / ours / 1e6:.2f} M entries/s",
                  f"pure-Python ranking {format_time(theirs)}", theirs / ours,
                  value_num=entries / ours, comparison_num=entries / theirs,
                  unit="entries/s")
        tables.append(dict(states=states, entries=entries, module_s=ours_t,
                           python_s=theirs_t))
    details["rule_tables"] = tables
    bench.details["cpu"] = details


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

