// The part of the step program of the block's rules
// (shaders/packed_block_step.frag) that holds one rule as a circuit
// (core/block_circuit.hpp): `#define BLOCK_CIRCUIT` and the GLSL function
//   uint block_rule(uint v[9])
// where v[i] is the plane of cell i of the blocks (bit 8 - i of the table's
// index) and the result the plane of the next states.
#pragma once

#include <cstdint>
#include <string>

namespace tessomat {

std::string block_circuit_text(const uint8_t *table);

}  // namespace tessomat
