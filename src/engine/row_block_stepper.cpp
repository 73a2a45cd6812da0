/*
 * Packs an automaton's grid into texels of several rows, advances it with the row-block program
 * and unpacks it on request. The constructor uploads the packed grid, the rule and, for some state
 * counts, a next-state table. Each step sets the program's uniforms and the viewport before the
 * ping-pong pair draws, as the program and the texture units are shared with other automata.
 */
#include "engine/row_block_stepper.hpp"

#include <vector>

#include "gl/textures.hpp"

namespace tessomat {

namespace {

std::vector<uint8_t> start_texels(const RowBlocks &blocks, const Automata &record) {
    if (record.input_fits_grid())
        return pack_row_blocks(blocks, record.input.data(), record.sim_width, record.sim_height);
    // The generator yields bytes, while the packer is fed from a CellVector, hence the copy below.
    const std::vector<uint8_t> bytes =
        gl::random_cells(record.sim_width, record.sim_height, record.states);
    const CellVector cells(bytes.begin(), bytes.end());
    return pack_row_blocks(blocks, cells.data(), record.sim_width, record.sim_height);
}

}  // namespace

// Members initialise in declaration order, so blocks_, width_ and rows_ are ready when texels_ is
// built from them.
RowBlockStepper::RowBlockStepper(const SharedResources &shared, const Automata &record)
    : shared_(shared),
      blocks_(row_blocks_for(record.states)),
      width_(record.sim_width),
      height_(record.sim_height),
      states_count_(record.states),
      rows_(blocks_.texel_rows(record.sim_height)),
      rule_(row_block_rule_texture(record.rule, record.states)),
      next_table_(next_table_texture(record.rule, record.states)),
      texels_(gl::four_channel_texture(start_texels(blocks_, record).data(), width_, rows_),
              gl::four_channel_texture(nullptr, width_, rows_)) {}

void RowBlockStepper::step(uint64_t generations) {
    if (generations == 0)
        return;
    const gl::Program &program = shared_.row_block_program(states_count_);
    program.use();
    use_tables(program, rule_.get(), next_table_.get());
    program.set_int("lastTexelRow", static_cast<GLint>(rows_ - 1));
    program.set_int("lastRows", static_cast<GLint>(blocks_.last_rows(height_)));
    // The vertical step is one texel row, not one cell row, so it comes from rows_ rather than
    // height_.
    program.set_vec2("texelSize", 1.0f / static_cast<float>(width_),
                     1.0f / static_cast<float>(rows_));
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(rows_));
    texels_.run(generations, shared_);
}

CellVector RowBlockStepper::read() const {
    const std::vector<uint8_t> texels = gl::read_back_bytes(texels_.current(), width_, rows_);
    return unpack_row_blocks(blocks_, texels.data(), width_, height_);
}

}  // namespace tessomat
