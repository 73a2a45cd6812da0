// One automaton of the 3 x 3 block or of the von Neumann or hexagonal
// neighbourhood for a run's window: the batch programs with a single tile,
// and the picture the display draws of it.  The programs hold row 0 as the
// upper row and the window counts rows up from the lower one, so rows are
// reversed on the way in and out.
#pragma once

#include <cstdint>
#include <memory>

#include "core/automata.hpp"
#include "engine/cell_picture.hpp"
#include "engine/neighbourhood_grids.hpp"
#include "engine/window_program.hpp"

namespace tessomat {

class NeighbourhoodWindowProgram : public WindowProgram {
public:
    // The record's grid (`input` when it fits, otherwise a random grid) under
    // `rule` with `table` (rule.entries() entries), or nullptr when it does
    // not fit in textures of at most `largest_side` a side.  The record must
    // have passed its checks and the context must be current.
    static std::unique_ptr<NeighbourhoodWindowProgram> make(const SharedResources &shared,
                                                            const NeighbourhoodRule &rule,
                                                            const uint8_t *table,
                                                            const Automata &record,
                                                            uint32_t largest_side);

    void step(uint64_t generations) override;
    CellVector read() const override;
    void paint(uint32_t x, uint32_t y, uint32_t state) override;
    GLuint display_texture() override;

private:
    NeighbourhoodWindowProgram(const SharedResources &shared,
                               std::unique_ptr<NeighbourhoodGrids> grids, bool packed,
                               uint32_t width, uint32_t height, uint32_t states);

    std::unique_ptr<NeighbourhoodGrids> grids_;
    CellPicture picture_;
    uint32_t width_, height_, states_;
    bool shown_ = false;  // whether the picture holds the current generation
};

}  // namespace tessomat
