// What a run's window needs of the automaton it shows, whatever program
// computes it: generations, the grid read back, cells drawn by hand, and a
// texture of one state per texel, row 0 the lower one, for the display.
#pragma once

#include <cstdint>

#include "core/automata.hpp"
#include "gl/gl.hpp"

namespace tessomat {

class WindowProgram {
public:
    virtual ~WindowProgram() = default;

    // Computes `generations` generations; the last becomes the current one.
    virtual void step(uint64_t generations) = 0;
    // The current generation, row 0 (the lower one) first.
    virtual CellVector read() const = 0;
    // Sets cell (x, y) of the current generation to `state`, y counted up from
    // the lower row; a cell or state outside the automaton is ignored.
    virtual void paint(uint32_t x, uint32_t y, uint32_t state) = 0;
    // The current generation as engine/display.hpp draws it.
    virtual GLuint display_texture() = 0;
};

}  // namespace tessomat
