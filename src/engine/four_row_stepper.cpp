/*
 * Steps one automaton held several cell rows to a texel, by drawing back and forth between two
 * textures. The constructor packs the starting grid into the first; step() draws each generation
 * from the current texture into the other and swaps them; read() unpacks whichever is current.
 */
#include "engine/four_row_stepper.hpp"

#include <vector>

#include "core/four_rows.hpp"
#include "core/next_table.hpp"
#include "gl/textures.hpp"

namespace tessomat {

namespace {

// The record's own input is used when it fits the grid, otherwise random cells of the record's
// state count.
std::vector<uint8_t> start_texels(const Automata &record) {
    if (record.input_fits_grid())
        return pack_four_rows(record.input.data(), record.sim_width, record.sim_height);
    const std::vector<uint8_t> bytes =
        gl::random_cells(record.sim_width, record.sim_height, record.states);
    const CellVector cells(bytes.begin(), bytes.end());
    return pack_four_rows(cells.data(), record.sim_width, record.sim_height);
}

}  // namespace

FourRowStepper::FourRowStepper(const SharedResources &shared, const Automata &record)
    : shared_(shared),
      width_(record.sim_width),
      height_(record.sim_height),
      states_count_(record.states),
      rows_(texel_rows(record.sim_height)),
      rule_(gl::rule_texture(record.rule, record.states)) {
    // Only some state counts read a next-state table; for the others next_table_ stays empty,
    // which step() tests by its name being 0.
    if (uses_next_table(states_count_)) {
        const CellVector table = next_state_table(record.rule, states_count_);
        next_table_ = gl::nibble_texture(table.data(), table.size());
    }
    const std::vector<uint8_t> texels = start_texels(record);
    texels_[0] = gl::four_channel_texture(texels.data(), width_, rows_);
    // No data is needed here, as the first generation overwrites the whole texture before anything
    // reads it.
    texels_[1] = gl::four_channel_texture(nullptr, width_, rows_);
    for (int i = 0; i < 2; ++i)
        framebuffers_[i] = framebuffer_over(texels_[i].get());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void FourRowStepper::step(uint64_t generations) {
    if (generations == 0)
        return;
    const gl::Program &program = shared_.four_row_program(states_count_);
    program.use();
    program.set_int("inputStates", kStatesUnit);
    program.set_int("rule", kRuleUnit);
    program.set_int("nextTable", kNextTableUnit);
    program.set_int("lastTexelRow", static_cast<GLint>(rows_ - 1));
    // Cell rows in the last texel row, which may be partly filled: with 4 rows to a texel, 10 cell
    // rows take 3 texel rows and the last holds 10 - 2 * 4 = 2.
    program.set_int("lastRows", static_cast<GLint>(height_ - (rows_ - 1) * kRowsPerTexel));
    glUniform2f(glGetUniformLocation(program.id(), "texelSize"), 1.0f / static_cast<float>(width_),
                1.0f / static_cast<float>(rows_));
    bind_to_unit(kRuleUnit, rule_.get());
    if (next_table_.get() != 0)
        bind_to_unit(kNextTableUnit, next_table_.get());
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(rows_));
    // The loop binds textures to the active unit, so the states unit is selected after the tables
    // are bound.
    glActiveTexture(GL_TEXTURE0 + kStatesUnit);
    for (uint64_t g = 0; g < generations; ++g) {
        // Source and target must differ, since GL leaves sampling a texture that is being drawn to
        // undefined.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[current_ ^ 1].get());
        glBindTexture(GL_TEXTURE_2D, texels_[current_].get());
        shared_.draw_quad();
        // Flipped after each draw, so current_ names the newest grid for read() and for the next
        // step().
        current_ ^= 1;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

CellVector FourRowStepper::read() const {
    const std::vector<uint8_t> texels =
        gl::read_back_bytes(texels_[current_].get(), width_, rows_);
    return unpack_four_rows(texels.data(), width_, height_);
}

}  // namespace tessomat
