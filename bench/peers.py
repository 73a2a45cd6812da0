"""The CPU programs Tessomat's `compute` is set beside in the peers section:
a numba kernel, a jitted JAX step, CAX's own Life and numpy, each as a person
who cares about speed would write it for these automata; and a numba kernel
for the two-state rules of the 3 x 3 block (NumbaBlockPeer).

Every peer steps a height x width uint8 grid on a torus with the rule table
as the engine holds it (next state of current state s and neighbourhood index
i at s * max_index(states) + i).  A peer is made by make_peer(name, ca, rule,
states) and offers generations(grid, count) -> grid; a peer whose package is
missing raises PeerMissing, with the reason.

Two ways to find the next state from the neighbours, chosen by the size of
the table the first would need:

  * table: the neighbours' weights 9^(s - 1) summed into a base-9 key of the
    counts of states 1 .. S-1, and a next-state table of S x 9^(S-1) entries
    indexed by (current state, key): up to TABLE_MOST_STATES states;
  * ranking: the counts packed 4 bits to a state (numba: one 64-bit word; JAX:
    two 32-bit words; numpy: one box sum per state), and the lexicographic
    rank of (c_1 .. c_{S-1}) from a table of binomials, which indexes the rule
    table itself.
"""

import itertools
from math import comb

import numpy as np

# Most states whose next-state table (states x 9^(states-1) entries) is used:
# 8 states make 38 M one-byte entries, of which a random soup touches about
# 50,000; 9 states would need 387 M.
TABLE_MOST_STATES = 8
BASE = 9


class PeerMissing(RuntimeError):
    pass


def uses_table(states):
    return states <= TABLE_MOST_STATES


def key_weights(states):
    """Weight of a neighbour in state s in the base-9 key (0 for state 0)."""
    return np.array([0] + [BASE ** (s - 1) for s in range(1, states)], dtype=np.int64)


def next_state_table(ca, rule, states):
    """(table, keys): entry s * keys + key is the next state of a cell in state s
    whose neighbours' counts make `key`; keys that cannot occur hold 0."""
    keys = BASE ** (states - 1)
    columns = ca.max_index(states)
    rule = np.asarray(rule, dtype=np.uint8).reshape(states, columns)
    table = np.zeros((states, keys), dtype=np.uint8)
    weights = key_weights(states)
    for combo in itertools.combinations_with_replacement(range(states), 8):
        counts = [0] * 14  # get_index reads a count for every possible state
        for s in combo:
            counts[s] += 1
        table[:, int(sum(weights[s] for s in combo))] = rule[:, ca.get_index(counts, states)]
    return table.ravel(), keys


def count_fields(states):
    """The 4-bit count field of each state in a 64-bit word of counts."""
    return np.array([1 << (4 * s) for s in range(states)], dtype=np.uint64)


def below_table():
    """below[y, r] = C(r + y - 1, y): the count vectors of y states summing to
    less than r (for the lexicographic rank)."""
    return np.array([[comb(r + y - 1, y) if y else 0 for r in range(9)] for y in range(15)],
                    dtype=np.int64)


# --------------------------------------------------------------------------------
# numba


def _numba_kernels():
    try:
        import numba
    except ImportError as error:
        raise PeerMissing(f"numba is not installed ({error})") from None
    njit, prange = numba.njit, numba.prange

    @njit(inline="always")
    def neighbour_sum(src, y, x, values):
        height, width = src.shape
        up = y - 1 if y > 0 else height - 1
        down = y + 1 if y < height - 1 else 0
        left = x - 1 if x > 0 else width - 1
        right = x + 1 if x < width - 1 else 0
        return (values[src[up, left]] + values[src[up, x]] + values[src[up, right]]
                + values[src[y, left]] + values[src[y, right]]
                + values[src[down, left]] + values[src[down, x]] + values[src[down, right]])

    @njit(inline="always")
    def rank(fields, states, below, columns):
        remaining = 8 - ((fields >> 4) & 15)
        index = columns - 1
        for i in range(2, states):
            index -= below[states - i + 1, remaining]
            remaining -= (fields >> (4 * i)) & 15
        return index - remaining

    @njit(parallel=True, fastmath=True)
    def table_step(src, dst, weights, table, keys):
        height, width = src.shape
        for y in prange(height):
            for x in range(width):
                key = neighbour_sum(src, y, x, weights)
                dst[y, x] = table[src[y, x] * keys + key]

    @njit(parallel=True, fastmath=True)
    def rank_step(src, dst, fields, states, below, rule, columns):
        height, width = src.shape
        for y in prange(height):
            for x in range(width):
                counts = neighbour_sum(src, y, x, fields)
                dst[y, x] = rule[src[y, x] * columns + rank(counts, states, below, columns)]

    @njit(parallel=True, fastmath=True)
    def table_batch_step(src, dst, weights, tables, keys):
        count, height, width = src.shape
        for row in prange(count * height):
            n, y = row // height, row % height
            for x in range(width):
                key = neighbour_sum(src[n], y, x, weights)
                dst[n, y, x] = tables[n, src[n, y, x] * keys + key]

    return table_step, rank_step, table_batch_step


class NumbaPeer:
    name = "numba"

    def __init__(self, ca, rule, states):
        self.table_step, self.rank_step, _ = _numba_kernels()
        self.states = states
        if uses_table(states):
            self.table, self.keys = next_state_table(ca, rule, states)
            self.weights = key_weights(states)
            self.how = "prange rows, base-9 key, next-state table"
        else:
            self.rule = np.asarray(rule, dtype=np.uint8)
            self.columns = ca.max_index(states)
            self.fields = count_fields(states)
            self.below = below_table()
            self.how = "prange rows, 4-bit count fields, ranking"

    def step(self, src, dst):
        if uses_table(self.states):
            self.table_step(src, dst, self.weights, self.table, self.keys)
        else:
            self.rank_step(src, dst, self.fields, self.states, self.below, self.rule,
                           self.columns)

    def generations(self, grid, count):
        src = np.array(grid, dtype=np.uint8)  # a copy: the steps write to both buffers
        dst = np.empty_like(src)
        for _ in range(count):
            self.step(src, dst)
            src, dst = dst, src
        return src


class NumbaBatch:
    """Many automata of one size and state count (up to TABLE_MOST_STATES),
    stepped by one kernel parallel over all rows of all grids."""

    name = "numba"

    def __init__(self, ca, rules, states):
        _, _, self.batch_step = _numba_kernels()
        tables = [next_state_table(ca, rule, states) for rule in rules]
        self.tables = np.stack([t for t, _ in tables])
        self.keys = tables[0][1]
        self.weights = key_weights(states)

    def generations(self, grids, count):
        src = np.array(grids, dtype=np.uint8)  # a copy: the steps write to both buffers
        dst = np.empty_like(src)
        for _ in range(count):
            self.batch_step(src, dst, self.weights, self.tables, self.keys)
            src, dst = dst, src
        return src


def _numba_block_kernels():
    try:
        import numba
    except ImportError as error:
        raise PeerMissing(f"numba is not installed ({error})") from None

    @numba.njit(cache=True)
    def block_row(up, here, down, out, table):
        # Along a row, the block index moves one column east: the two eastern
        # columns become the western ones and the new eastern column comes in.
        last = len(here) - 1
        # As it stands west of cell 0: the last column and column 0.
        index = ((np.int64(up[last]) << 7) | (np.int64(here[last]) << 4)
                 | (np.int64(down[last]) << 1) | (np.int64(up[0]) << 6)
                 | (np.int64(here[0]) << 3) | np.int64(down[0]))
        for x in range(last + 1):
            east = x + 1 if x < last else 0
            index = (((index << 1) & 0o666) | (np.int64(up[east]) << 6)
                     | (np.int64(here[east]) << 3) | np.int64(down[east]))
            out[x] = table[index]

    @numba.njit(cache=True)
    def block_step(src, dst, table):
        height = src.shape[0]
        for y in range(height):
            block_row(src[y - 1], src[y], src[(y + 1) % height], dst[y], table)

    @numba.njit(parallel=True, cache=True)
    def block_step_parallel(src, dst, table):
        height = src.shape[0]
        for y in numba.prange(height):
            block_row(src[y - 1], src[y], src[(y + 1) % height], dst[y], table)

    return block_step, block_step_parallel


class NumbaBlockPeer:
    """A two-state rule of the 3 x 3 block (isotropic non-totalistic or MAP):
    each cell's block as a 9-bit index (north-west the most significant bit,
    rows from the upper one) slid along its row and looked up in the
    512-entry table; rows in parallel or, as is faster on a busy machine, one
    after another."""

    name = "numba"

    def __init__(self, table, parallel=True):
        self.block_step = _numba_block_kernels()[1 if parallel else 0]
        self.table = np.asarray(table, dtype=np.uint8)
        self.how = "rows in parallel" if parallel else "rows one after another"

    def generations(self, grid, count):
        src = np.array(grid, dtype=np.uint8)  # a copy: the steps write to both buffers
        dst = np.empty_like(src)
        for _ in range(count):
            self.block_step(src, dst, self.table)
            src, dst = dst, src
        return src


# --------------------------------------------------------------------------------
# JAX


def _jax():
    try:
        import jax
        import jax.numpy as jnp
    except ImportError as error:
        raise PeerMissing(f"JAX is not installed ({error})") from None
    return jax, jnp


class JaxPeer:
    """One jitted function for `count` generations: a fori_loop over a step of
    eight rolls, the key (or the count fields and the ranking) and a gather."""

    name = "JAX"

    def __init__(self, ca, rule, states):
        jax, jnp = _jax()
        self.jax, self.jnp = jax, jnp
        offsets = [(dy, dx) for dy in (-1, 0, 1) for dx in (-1, 0, 1) if dy or dx]

        def neighbour_sum(values):
            return sum(jnp.roll(values, (dy, dx), axis=(0, 1)) for dy, dx in offsets)

        if uses_table(states):
            table, keys = next_state_table(ca, rule, states)
            table, weights = jnp.asarray(table), jnp.asarray(key_weights(states), jnp.int32)
            self.how = "8 rolls, base-9 key, next-state table"

            def step(grid):
                key = neighbour_sum(weights[grid])
                return table[grid.astype(jnp.int32) * keys + key]
        else:
            columns = ca.max_index(states)
            rule = jnp.asarray(np.asarray(rule, dtype=np.uint8))
            below = below_table()
            # Two 32-bit words of 4-bit counts: states 0..7 and 8..13.
            low = jnp.asarray([1 << (4 * s) if s < 8 else 0 for s in range(states)], jnp.uint32)
            high = jnp.asarray([1 << (4 * (s - 8)) if s >= 8 else 0 for s in range(states)],
                               jnp.uint32)
            self.how = "8 rolls, 4-bit count fields, ranking"

            def step(grid):
                fields = (neighbour_sum(low[grid]), neighbour_sum(high[grid]))
                remaining = 8 - ((fields[0] >> 4) & 15).astype(jnp.int32)
                index = jnp.full(grid.shape, columns - 1, jnp.int32)
                for i in range(2, states):
                    index -= jnp.asarray(below[states - i + 1])[remaining]
                    remaining -= ((fields[i // 8] >> (4 * (i % 8))) & 15).astype(jnp.int32)
                index -= remaining
                return rule[grid.astype(jnp.int32) * columns + index]

        # The count is traced, so that one compiled loop serves every count.
        self._run = jax.jit(lambda grid, count: jax.lax.fori_loop(
            0, count, lambda _, g: step(g), grid))

    def generations(self, grid, count):
        result = self._run(self.jnp.asarray(grid, self.jnp.uint8), count)
        return np.asarray(result.block_until_ready())


# --------------------------------------------------------------------------------
# CAX


class CaxLife:
    """CAX's own Life (B3/S23): only Conway's rule, on CAX's float grids."""

    name = "CAX Life"
    how = "CAX's Life system"

    def __init__(self, ca, rule, states):
        jax, jnp = _jax()
        try:
            from cax.cs.life import Life
            from flax import nnx
        except ImportError as error:
            raise PeerMissing(f"CAX is not installed ({error})") from None
        self.jnp = jnp
        birth, survival = Life.birth_survival_from_string("B3/S23")
        # Life's call is jitted by CAX itself, with a scan over the steps.
        self.system = Life(birth=birth, survival=survival, rngs=nnx.Rngs(0))

    def generations(self, grid, count):
        state = self.jnp.asarray(grid, self.jnp.float32)[..., None]
        result = self.system(state, num_steps=count)
        return np.asarray(result.block_until_ready())[..., 0].round().astype(np.uint8)


# --------------------------------------------------------------------------------
# numpy


class NumpyPeer:
    """Per state a mask and its box sum by np.roll (the counts of states 1 ..
    S-1); then the key and a next-state table, or the ranking."""

    name = "numpy"

    def __init__(self, ca, rule, states):
        self.states = states
        self.rule = np.asarray(rule, dtype=np.uint8)
        self.columns = ca.max_index(states)
        if uses_table(states):
            self.table, self.keys = next_state_table(ca, rule, states)
            self.how = "box sums per state, base-9 key, next-state table"
        else:
            self.below = below_table()
            self.how = "box sums per state, ranking"

    def counts(self, grid, s):
        here = (grid == s).view(np.uint8)
        rows = here + np.roll(here, 1, axis=0) + np.roll(here, -1, axis=0)
        return rows + np.roll(rows, 1, axis=1) + np.roll(rows, -1, axis=1) - here

    def step(self, grid):
        current = grid.astype(np.int32)
        if uses_table(self.states):
            key = np.zeros(grid.shape, dtype=np.int32)
            for s in range(1, self.states):
                key += self.counts(grid, s).astype(np.int32) * BASE ** (s - 1)
            return self.table[current * self.keys + key]
        remaining = 8 - self.counts(grid, 1).astype(np.int32)
        index = np.full(grid.shape, self.columns - 1, dtype=np.int32)
        for i in range(2, self.states):
            index -= self.below[self.states - i + 1][remaining].astype(np.int32)
            remaining -= self.counts(grid, i)
        index -= remaining
        return self.rule[current * self.columns + index]

    def generations(self, grid, count):
        grid = np.asarray(grid, dtype=np.uint8)
        for _ in range(count):
            grid = self.step(grid)
        return grid


PEERS = {"numba": NumbaPeer, "JAX": JaxPeer, "CAX Life": CaxLife, "numpy": NumpyPeer}


def make_peer(name, ca, rule, states):
    return PEERS[name](ca, rule, states)
