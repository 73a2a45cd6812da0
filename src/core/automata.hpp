// The engine's record of one cellular automaton, and the two ways to compute
// it: `run` in a window (drivers/windowed_run.cpp) and `compute` on the
// process's off-screen context (drivers/compute.cpp).  The record itself holds
// no GL state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/limits.hpp"

namespace tessomat {

// Growable array of 32-bit cell values: rule tables and grids.
using CellVector = std::vector<uint32_t>;

// How a computation ended; `message` says why when it did not finish.
struct ComputeStatus {
    enum Code { kDone, kRefused, kNoContext, kInterrupted };
    Code code = kDone;
    std::string message;
};

// Asked between batches of generations; true stops the computation.
using InterruptCheck = std::function<bool()>;

// Most generations a run's window computes per displayed frame.
inline constexpr uint32_t kMaxGenerationsPerFrame = 4096;

class Automata {
public:
    CellVector rule;      // states rows of max_index(states) next states
    uint32_t states;      // number of cell states, 1 to 14
    uint32_t sim_width;   // grid width in cells
    uint32_t sim_height;  // grid height in cells
    CellVector output;    // grid read back by the last bounded run or computation
    CellVector input;     // initial grid; used when it holds exactly sim_width x sim_height cells

    // How a run's window starts; keys change them while it runs
    // (drivers/windowed_run.cpp, window/).
    uint32_t generations_per_frame = 1;  // 1 .. kMaxGenerationsPerFrame
    bool start_paused = false;
    bool status_in_title = false;     // the title also shows generation, speed, pause
    bool read_back_on_close = false;  // closing the window reads the grid into `output`
    bool hexagonal = false;           // the window draws the cells as hexagons
    std::string rule_name;            // named in the RLE the window's editor copies
    uint64_t generation = 0;          // generations the last run or computation computed
    // The window's colour of each state, laid out as kPalette.
    std::array<uint8_t, 3 * kPaletteSize> palette = kPalette;

    Automata(const CellVector &rule, uint32_t states);
    Automata(const CellVector &rule, uint32_t states, uint32_t sim_width, uint32_t sim_height);

    // Runs until the window is closed or Escape is pressed.  Same as run(-1).
    int run();
    // Runs `iterations` loop passes: iterations - 1 generations, then reads the
    // grid back into `output`.  A negative count runs until the window closes.
    // Returns 0, or -1 when the run could not start.
    int run(int iterations);

    // Computes `generations` generations without a window and leaves the last
    // one in `output`; `output` is unchanged unless the status is kDone.
    ComputeStatus compute(uint64_t generations, const InterruptCheck &interrupted = {});

    // Whether `input` holds exactly one value per cell, so that a run starts from it.
    bool input_fits_grid() const {
        return input.size() == static_cast<uint64_t>(sim_width) * sim_height;
    }
};

}  // namespace tessomat
