// Batches of automata on the process's off-screen context (engine/batch.hpp):
// the checks of a request, the context around every use, and generations in
// timed batches with an interrupt check between them, as compute does.  A
// batch keeps its textures between calls; every call, and the destruction,
// needs gpu_mutex() held by the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/automata.hpp"

namespace tessomat {

class BatchTiles;
class OffscreenContext;
struct TileStatistics;

struct BatchRequest {
    uint32_t count = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t states = 0;
    const uint8_t *rules = nullptr;  // count tables of states x max_index(states) entries
    const uint8_t *cells = nullptr;  // count grids of width x height cells, row 0 first
    uint32_t largest_side = 0;       // texture side to plan for; 0: what the context allows
};

class BatchRun {
public:
    // The uploaded batch, or nullptr with `status` saying why not.
    static std::unique_ptr<BatchRun> start(const BatchRequest &request, ComputeStatus &status);
    // Whether grids of the request's size and states fit in a texture (its
    // rules and cells are not read, and may be null): what start would say
    // of them, asked before anything of that size is allocated.
    static ComputeStatus check_size(const BatchRequest &request);
    ~BatchRun();

    // Computes `generations` generations of every automaton.  When
    // interrupted, every automaton stands at generation() all the same.
    ComputeStatus step(uint64_t generations, const InterruptCheck &interrupted);
    // The current grids, as BatchRequest::cells holds them.
    ComputeStatus read(uint8_t *cells);
    // Replaces automaton `index`'s grid with `cells` (width x height cells,
    // row 0 first, states checked by the caller); the others go on as they were.
    ComputeStatus write(uint32_t index, const uint8_t *cells);
    // The `measures` of every automaton's grid (engine/tile_statistics.hpp),
    // changed cells counted since the last mark().
    ComputeStatus measure(unsigned measures, TileStatistics &out);
    // Remembers the current grids for measure()'s changed cells.
    ComputeStatus mark();

    uint64_t generation() const { return generation_; }
    size_t textures() const;
    // Whether the grids are held 32 cells to a word (two states).
    bool packed() const { return packed_; }

private:
    BatchRun(OffscreenContext &context, std::unique_ptr<BatchTiles> batch, bool packed);
    // Runs `work` with the batch's context current.
    template <typename Work>
    ComputeStatus with_context(Work work);

    OffscreenContext &context_;
    std::unique_ptr<BatchTiles> batch_;
    bool packed_;
    uint64_t generation_ = 0;
};

}  // namespace tessomat
