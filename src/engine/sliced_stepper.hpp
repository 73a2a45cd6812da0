// A 3- to 5-state automaton bit-sliced on the GPU: 32 cells per texel of two
// or four 32-bit words, one bit plane of the states each (core/bit_packing.hpp),
// packed on upload and unpacked on read-back.  Its program holds the rule
// (engine/sliced_rule_text.hpp).  For computations without a display.
#pragma once

#include <cstdint>
#include <string>

#include "core/automata.hpp"
#include "engine/ping_pong.hpp"
#include "engine/shared.hpp"

namespace tessomat {

class SlicedStepper {
public:
    // As Stepper's: `input` when it fits the grid, otherwise a random grid.
    // The record must have passed record_problem and have 3 to 5 states;
    // `rule_text` is sliced_rule_text of its rule.
    SlicedStepper(const SharedResources &shared, const Automata &record, std::string rule_text);

    void step(uint64_t generations);
    CellVector read() const;

private:
    const SharedResources &shared_;
    uint32_t width_;
    uint32_t height_;
    uint32_t row_words_;
    std::string rule_text_;
    uint32_t texel_words_;
    PingPong planes_;
};

}  // namespace tessomat
