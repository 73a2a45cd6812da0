// The engine's record of one cellular automaton and the run driver that opens a
// window, computes one generation per frame on the GPU and reads the grid back.
#pragma once

#include <cstdint>
#include <vector>

namespace tessomat {

// Growable array of 32-bit cell values: rule tables and grids.
using CellVector = std::vector<uint32_t>;

// Size of the next window, carried over from the last window's framebuffer.
extern int window_width;
extern int window_height;

// Records a window's framebuffer size as the size of the next window.  A zero
// size (a minimised window) is not recorded, so that the next window still
// opens at the last usable size.
void record_window_size(int width, int height);

class Automata {
public:
    CellVector rule;      // states rows of max_index(states) next states
    uint32_t states;      // number of cell states, 1 to 14
    uint32_t sim_width;   // grid width in cells
    uint32_t sim_height;  // grid height in cells
    CellVector output;    // grid read back by the last bounded run
    CellVector input;     // initial grid; used when it holds exactly sim_width x sim_height cells

    Automata(const CellVector &rule, uint32_t states);
    Automata(const CellVector &rule, uint32_t states, uint32_t sim_width, uint32_t sim_height);

    // Runs until the window is closed or Escape is pressed.  Same as run(-1).
    int run();
    // Runs `iterations` loop passes: iterations - 1 generations, then reads the
    // grid back into `output`.  A negative count runs until the window closes.
    // Returns 0, or -1 when the run could not start.
    int run(int iterations);

    // Texture factories and read-back that depend on the record (textures.cpp).
    unsigned create_input_texture() const;
    static unsigned create_palette_texture();
    static CellVector read_back(unsigned texture, uint32_t width, uint32_t height);

    // Whether `input` holds exactly one value per cell, so that a run starts from it.
    bool input_fits_grid() const {
        return input.size() == static_cast<uint64_t>(sim_width) * sim_height;
    }
};

}  // namespace tessomat
