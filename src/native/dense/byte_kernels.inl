// The body of step_bytes_<instruction set>: included by one source per
// instruction set, each compiled with its own flags.  The loops over a row
// are written for the compiler to vectorise; with AVX2 the look-ups of many
// cells at once are written out.  Nothing here calls the standard library.
#include <utility>

#include "native/dense/byte_kernel.hpp"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace tessomat::native {
namespace TESSOMAT_KERNEL_NAMESPACE {
namespace {

// out[i] = weights[row[i]] for the width + 2 cells of a row, ghosts included.
void weigh_row(const uint16_t *weights, const uint8_t *row, uint32_t width, uint16_t *out) {
    const uint32_t cells = width + 2;
    uint32_t i = 0;
#if defined(__AVX2__)
    uint8_t low[16], high[16];
    for (int s = 0; s < 16; ++s) {
        low[s] = static_cast<uint8_t>(weights[s]);
        high[s] = static_cast<uint8_t>(weights[s] >> 8);
    }
    const __m256i lows = _mm256_broadcastsi128_si256(_mm_loadu_si128(
        reinterpret_cast<const __m128i *>(low)));
    const __m256i highs = _mm256_broadcastsi128_si256(_mm_loadu_si128(
        reinterpret_cast<const __m128i *>(high)));
    for (; i + 32 <= cells; i += 32) {
        const __m256i states = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + i));
        const __m256i lo = _mm256_shuffle_epi8(lows, states);
        const __m256i hi = _mm256_shuffle_epi8(highs, states);
        // Within each 128-bit half, unpack pairs bytes 0-7 and 8-15.
        const __m256i a = _mm256_unpacklo_epi8(lo, hi);  // cells 0-7, 16-23
        const __m256i b = _mm256_unpackhi_epi8(lo, hi);  // cells 8-15, 24-31
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                            _mm256_permute2x128_si256(a, b, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + 16),
                            _mm256_permute2x128_si256(a, b, 0x31));
    }
#endif
    for (; i < cells; ++i)
        out[i] = weights[row[i]];
}

void live_row(const uint8_t *row, uint32_t width, uint16_t *out) {
    for (uint32_t i = 0; i < width + 2; ++i)
        out[i] = row[i] == 1;
}

const uint8_t *row_at(const uint8_t *grid, size_t stride, uint32_t height, int64_t y) {
    const int64_t h = height;
    return grid + static_cast<size_t>(((y % h) + h) % h) * stride;
}

#if defined(__AVX2__)
// The four quarters of 32 bytes widened to 32 bits, as unpacking with zero
// orders them; pack() puts 32-bit results back in the bytes' order.
inline void widen(__m256i bytes, __m256i out[4]) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_unpacklo_epi8(bytes, zero), high = _mm256_unpackhi_epi8(bytes, zero);
    out[0] = _mm256_unpacklo_epi16(low, zero);
    out[1] = _mm256_unpackhi_epi16(low, zero);
    out[2] = _mm256_unpacklo_epi16(high, zero);
    out[3] = _mm256_unpackhi_epi16(high, zero);
}

inline __m256i pack(const __m256i quarters[4]) {
    return _mm256_packus_epi16(_mm256_packus_epi32(quarters[0], quarters[1]),
                               _mm256_packus_epi32(quarters[2], quarters[3]));
}

// The next states of 32 cells in state `centre` whose entries are at
// next[centre * columns + at], `at` in quarters as widen() leaves them.
inline __m256i look_up(const uint8_t *next, uint32_t columns, __m256i centre,
                       const __m256i at[4]) {
    __m256i states[4], found[4];
    widen(centre, states);
    const __m256i row = _mm256_set1_epi32(static_cast<int>(columns));
    const __m256i byte = _mm256_set1_epi32(0xff);
    for (int q = 0; q < 4; ++q) {
        const __m256i entry = _mm256_add_epi32(_mm256_mullo_epi32(states[q], row), at[q]);
        found[q] = _mm256_and_si256(
            _mm256_i32gather_epi32(reinterpret_cast<const int *>(next), entry, 1), byte);
    }
    return pack(found);
}
#endif

// Rows of the next generation by the sum of the neighbours' weights (keys)
// or of their lives shifted into a block index.  Each row's weights are
// made once, into the ring of three rows of the scratch.
void step_weighed(const ByteJob &job) {
    const uint32_t width = job.width, height = job.height;
    const size_t stride = byte_stride(width);
    const size_t span = (width + 2 + 31) / 32 * 32;
    uint16_t *keys = job.scratch + 3 * span;
    const bool block = job.look_up == LookUp::kBlock;
    auto prepare = [&](int64_t y) {
        uint16_t *out = job.scratch + static_cast<size_t>((y + 3) % 3) * span;
        const uint8_t *row = row_at(job.from, stride, height, y);
        if (block)
            live_row(row, width, out);
        else
            weigh_row(job.weights, row, width, out);
    };
    prepare(int64_t{job.y0} - 1);
    prepare(job.y0);
    const uint8_t *next = job.next;
    const size_t columns = job.columns;
    const uint32_t states = job.states;
    for (uint32_t y = job.y0; y < job.y1; ++y) {
        prepare(int64_t{y} + 1);
        for (size_t x = 0; x < span; ++x)  // whole vectors of keys past the last cell
            keys[x] = 0;
        for (uint32_t k = 0; k < job.places; ++k) {
            const uint16_t *source =
                job.scratch + static_cast<size_t>((int64_t{y} + job.dy[k] + 3) % 3) * span + 1 +
                job.dx[k];
            if (block) {
                const int shift = static_cast<int>(8 - k);
                for (uint32_t x = 0; x < width; ++x)
                    keys[x] = static_cast<uint16_t>(keys[x] | (source[x] << shift));
            } else {
                for (uint32_t x = 0; x < width; ++x)
                    keys[x] = static_cast<uint16_t>(keys[x] + source[x]);
            }
        }
        const uint8_t *centre = row_at(job.from, stride, height, y) + 1;
        uint8_t *out = job.to + static_cast<size_t>(y) * stride;
        if (!block) {
#if defined(__AVX2__)
            // The rows' slack holds whole vectors past the last cell, with
            // states in it; the ghosts are set again after the row.
            for (uint32_t x = 0; x < width; x += 32) {
                const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(keys + x));
                const __m256i high =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(keys + x + 16));
                const __m256i first = _mm256_permute2x128_si256(low, high, 0x20);
                const __m256i second = _mm256_permute2x128_si256(low, high, 0x31);
                const __m256i zero = _mm256_setzero_si256();
                const __m256i at[4] = {
                    _mm256_unpacklo_epi16(first, zero), _mm256_unpackhi_epi16(first, zero),
                    _mm256_unpacklo_epi16(second, zero), _mm256_unpackhi_epi16(second, zero)};
                const __m256i states =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(centre + x));
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x + 1),
                                    look_up(next, static_cast<uint32_t>(columns), states, at));
            }
#else
            for (uint32_t x = 0; x < width; ++x)
                out[x + 1] = next[centre[x] * columns + keys[x]];
#endif
        } else if (states == 2) {
            for (uint32_t x = 0; x < width; ++x)
                out[x + 1] = next[keys[x]];
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t s = centre[x];
                const uint8_t born = next[keys[x]];
                out[x + 1] = static_cast<uint8_t>(
                    s == 0 ? born : s == 1 ? 2 - born : (s + 1 == states ? 0 : s + 1));
            }
        }
        fill_ghosts(out, width);
    }
}

// 32 cells' states, one byte each, in the compiler's vectors: AVX2 registers
// where the file is compiled for AVX2, pairs of SSE2 registers otherwise.
typedef uint8_t Bytes __attribute__((vector_size(32)));

constexpr SortingNetwork kNetworks[9] = {{}, {}, {}, {}, sorting_network(4), {},
                                         sorting_network(6), {}, sorting_network(8)};

// The network of `n` values applied to v[0 .. n), unrolled at compile time so
// that the values stay in registers.
template <size_t n, size_t... c>
inline void sort(Bytes *v, std::index_sequence<c...>) {
    // The comparison gives all ones where it holds: a mask, as both GCC and
    // Clang make it, where the vector ?: is not everywhere.
    auto compare = [v](size_t a, size_t b) {
        const Bytes either = v[a] ^ v[b];
        const Bytes low = v[b] ^ (either & reinterpret_cast<Bytes>(v[a] < v[b]));
        v[b] = either ^ low;
        v[a] = low;
    };
    (compare(kNetworks[n].pairs[c].first, kNetworks[n].pairs[c].second), ...);
}


// Rows of the next generation by the rank of the neighbours' multiset: 32
// cells at a time, their neighbours sorted in registers by the network; with
// AVX2 the ranks' terms are looked up 32 at a time too, a byte of each at a
// time, and the next states gathered.
template <uint32_t places, bool narrow>
void step_ranked(const ByteJob &job) {
    const uint32_t width = job.width, height = job.height;
    const size_t stride = byte_stride(width);
    const uint8_t *next = job.next;
    const uint32_t columns = job.columns;
    const uint32_t *terms = job.terms;
#if defined(__AVX2__)
    __m256i term_bytes[places][3];
    for (uint32_t k = 0; k < places; ++k)
        for (int b = 0; b < 3; ++b) {
            alignas(16) uint8_t bytes[16];
            for (int a = 0; a < 16; ++a)
                bytes[a] = static_cast<uint8_t>(terms[k * 16 + a] >> (8 * b));
            term_bytes[k][b] = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i *>(bytes)));
        }
#else
    alignas(32) uint8_t sorted[places][32];
#endif
    const uint8_t *sources[places];
    for (uint32_t y = job.y0; y < job.y1; ++y) {
        for (uint32_t k = 0; k < places; ++k)
            sources[k] = row_at(job.from, stride, height, int64_t{y} + job.dy[k]) + 1 + job.dx[k];
        const uint8_t *centre = row_at(job.from, stride, height, y) + 1;
        uint8_t *out = job.to + static_cast<size_t>(y) * stride;
        // The rows' slack holds whole vectors past the last cell, read and
        // written here; the ghosts are set again after the row.
        for (uint32_t x = 0; x < width; x += 32) {
            Bytes v[8];
            for (uint32_t k = 0; k < places; ++k)
                __builtin_memcpy(&v[k], sources[k] + x, sizeof(Bytes));
            sort<places>(v, std::make_index_sequence<kNetworks[places].size>());
#if defined(__AVX2__)
            const __m256i zero = _mm256_setzero_si256();
            __m256i ranks[4];
            if (narrow) {
                // Ranks below 2^16: each term's two bytes side by side make
                // it a 16-bit number, summed as such.
                __m256i sums[2] = {zero, zero};
                for (uint32_t k = 0; k < places; ++k) {
                    const __m256i states = reinterpret_cast<const __m256i &>(v[k]);
                    const __m256i b0 = _mm256_shuffle_epi8(term_bytes[k][0], states);
                    const __m256i b1 = _mm256_shuffle_epi8(term_bytes[k][1], states);
                    sums[0] = _mm256_add_epi16(sums[0], _mm256_unpacklo_epi8(b0, b1));
                    sums[1] = _mm256_add_epi16(sums[1], _mm256_unpackhi_epi8(b0, b1));
                }
                for (int q = 0; q < 4; ++q)
                    ranks[q] = q & 1 ? _mm256_unpackhi_epi16(sums[q / 2], zero)
                                     : _mm256_unpacklo_epi16(sums[q / 2], zero);
            } else {
                __m256i low[2] = {zero, zero}, middle[2] = {zero, zero}, high = zero;
                for (uint32_t k = 0; k < places; ++k) {
                    const __m256i states = reinterpret_cast<const __m256i &>(v[k]);
                    const __m256i b0 = _mm256_shuffle_epi8(term_bytes[k][0], states);
                    const __m256i b1 = _mm256_shuffle_epi8(term_bytes[k][1], states);
                    low[0] = _mm256_add_epi16(low[0], _mm256_unpacklo_epi8(b0, zero));
                    low[1] = _mm256_add_epi16(low[1], _mm256_unpackhi_epi8(b0, zero));
                    middle[0] = _mm256_add_epi16(middle[0], _mm256_unpacklo_epi8(b1, zero));
                    middle[1] = _mm256_add_epi16(middle[1], _mm256_unpackhi_epi8(b1, zero));
                    high = _mm256_add_epi8(high, _mm256_shuffle_epi8(term_bytes[k][2], states));
                }
                __m256i highs[4];
                widen(high, highs);
                for (int q = 0; q < 4; ++q) {
                    const __m256i l = q & 1 ? _mm256_unpackhi_epi16(low[q / 2], zero)
                                            : _mm256_unpacklo_epi16(low[q / 2], zero);
                    const __m256i m = q & 1 ? _mm256_unpackhi_epi16(middle[q / 2], zero)
                                            : _mm256_unpacklo_epi16(middle[q / 2], zero);
                    ranks[q] = _mm256_add_epi32(_mm256_add_epi32(l, _mm256_slli_epi32(m, 8)),
                                                _mm256_slli_epi32(highs[q], 16));
                }
            }
            const __m256i states =
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(centre + x));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x + 1),
                                look_up(next, columns, states, ranks));
#else
            for (uint32_t k = 0; k < places; ++k)
                __builtin_memcpy(sorted[k], &v[k], sizeof(Bytes));
            const uint32_t cells = width - x < 32 ? width - x : 32;
            for (uint32_t i = 0; i < cells; ++i) {
                uint32_t rank = 0;
                for (uint32_t k = 0; k < places; ++k)
                    rank += terms[k * 16 + sorted[k][i]];
                out[x + i + 1] = next[centre[x + i] * size_t{columns} + rank];
            }
#endif
        }
        fill_ghosts(out, width);
    }
}

template <bool narrow>
void step_ranked_places(const ByteJob &job) {
    if (job.places == 8)
        step_ranked<8, narrow>(job);
    else if (job.places == 6)
        step_ranked<6, narrow>(job);
    else
        step_ranked<4, narrow>(job);
}

}  // namespace
}  // namespace TESSOMAT_KERNEL_NAMESPACE

void TESSOMAT_STEP_BYTES(const ByteJob &job) {
    using namespace TESSOMAT_KERNEL_NAMESPACE;
    if (job.look_up != LookUp::kRank)
        step_weighed(job);
    else if (job.columns <= 65536)
        step_ranked_places<true>(job);
    else
        step_ranked_places<false>(job);
}

}  // namespace tessomat::native
