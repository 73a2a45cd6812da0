/*
 * Keeps a grid as bit planes, 32 cells to a texel, and advances it with a program that has the
 * rule compiled in. The rule therefore needs no texture, and use_tables is not called. The
 * constructor packs and uploads the planes, step draws generations between two plane textures, and
 * read unpacks the latest.
 */
#include "engine/sliced_stepper.hpp"

#include <utility>
#include <vector>

#include "core/bit_packing.hpp"
#include "core/sliced_rule.hpp"
#include "engine/packed_stepper.hpp"
#include "gl/textures.hpp"

namespace tessomat {

namespace {

gl::Texture start_texture(const Automata &record) {
    const CellVector words = start_planes(record, sliced_texel_words(record.states));
    return gl::plane_texture(words.data(), words_per_row(record.sim_width), record.sim_height,
                             sliced_texel_words(record.states));
}

}  // namespace

SlicedStepper::SlicedStepper(const SharedResources &shared, const Automata &record,
                             std::string rule_text)
    : shared_(shared),
      width_(record.sim_width),
      height_(record.sim_height),
      row_words_(words_per_row(record.sim_width)),
      rule_text_(std::move(rule_text)),
      texel_words_(sliced_texel_words(record.states)),
      planes_(start_texture(record),
              gl::plane_texture(nullptr, words_per_row(record.sim_width), record.sim_height,
                                sliced_texel_words(record.states))) {}

void SlicedStepper::step(uint64_t generations) {
    if (generations == 0)
        return;
    // Looked up by text at each step instead of being stored, since the shared cache may have
    // dropped the program in the meantime.
    const gl::Program &program = shared_.sliced_program(rule_text_);
    program.use();
    program.set_int("inputPlanes", kStatesUnit);
    program.set_int("lastWord", static_cast<GLint>(row_words_ - 1));
    // Cells in the last word of a row, from 1 to 32. A width of 100 takes 4 words, leaving 100 - 3
    // * 32 = 4; a width of 64 leaves 32.
    program.set_int("lastBits", static_cast<GLint>(width_ - (row_words_ - 1) * kCellsPerWord));
    program.set_vec2("texelSize", 1.0f / static_cast<float>(row_words_),
                     1.0f / static_cast<float>(height_));
    glViewport(0, 0, static_cast<GLsizei>(row_words_), static_cast<GLsizei>(height_));
    planes_.run(generations, shared_);
}

CellVector SlicedStepper::read() const {
    const CellVector words =
        gl::read_back_planes(planes_.current(), row_words_, height_, texel_words_);
    return unpack_planes(words.data(), width_, height_, texel_words_);
}

}  // namespace tessomat
