#include "engine/packed_stepper.hpp"

#include <vector>

#include "gl/textures.hpp"

namespace tessomat {

CellVector start_planes(const Automata &record, uint32_t planes) {
    if (record.input_fits_grid())
        return pack_planes(record.input.data(), record.sim_width, record.sim_height, planes);
    const std::vector<uint8_t> bytes =
        gl::random_cells(record.sim_width, record.sim_height, record.states);
    const CellVector cells(bytes.begin(), bytes.end());
    return pack_planes(cells.data(), record.sim_width, record.sim_height, planes);
}

namespace {

gl::Texture start_texture(const Automata &record) {
    const CellVector words = start_planes(record, 1);
    return gl::word_texture(words.data(), words_per_row(record.sim_width), record.sim_height);
}

}  // namespace

PackedStepper::PackedStepper(const SharedResources &shared, const Automata &record)
    : shared_(shared),
      width_(record.sim_width),
      height_(record.sim_height),
      row_words_(words_per_row(record.sim_width)),
      masks_(life_masks(record.rule)),
      words_(start_texture(record),
             gl::word_texture(nullptr, words_per_row(record.sim_width), record.sim_height)) {}

void PackedStepper::step(uint64_t generations) {
    if (generations == 0)
        return;
    const gl::Program &program = shared_.packed_program();
    program.use();
    program.set_int("inputWords", kStatesUnit);
    program.set_int("lastWord", static_cast<GLint>(row_words_ - 1));
    program.set_int("lastBits", static_cast<GLint>(width_ - (row_words_ - 1) * kCellsPerWord));
    program.set_uint("birth", masks_.birth);
    program.set_uint("survival", masks_.survival);
    program.set_vec2("texelSize", 1.0f / static_cast<float>(row_words_),
                     1.0f / static_cast<float>(height_));
    glViewport(0, 0, static_cast<GLsizei>(row_words_), static_cast<GLsizei>(height_));
    words_.run(generations, shared_);
}

CellVector PackedStepper::read() const {
    const CellVector words = gl::read_back(words_.current(), row_words_, height_);
    return unpack_cells(words.data(), width_, height_);
}

}  // namespace tessomat
