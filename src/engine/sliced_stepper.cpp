#include "engine/sliced_stepper.hpp"

#include <utility>
#include <vector>

#include "core/bit_packing.hpp"
#include "gl/textures.hpp"

namespace tessomat {

namespace {

CellVector start_words(const Automata &record) {
    if (record.input_fits_grid())
        return pack_plane_pairs(record.input.data(), record.sim_width, record.sim_height);
    const std::vector<uint8_t> bytes =
        gl::random_cells(record.sim_width, record.sim_height, record.states);
    const CellVector cells(bytes.begin(), bytes.end());
    return pack_plane_pairs(cells.data(), record.sim_width, record.sim_height);
}

gl::Texture start_texture(const Automata &record) {
    const CellVector words = start_words(record);
    return gl::word_pair_texture(words.data(), words_per_row(record.sim_width),
                                 record.sim_height);
}

}  // namespace

SlicedStepper::SlicedStepper(const SharedResources &shared, const Automata &record,
                             std::string rule_text)
    : shared_(shared),
      width_(record.sim_width),
      height_(record.sim_height),
      row_words_(words_per_row(record.sim_width)),
      rule_text_(std::move(rule_text)),
      planes_(start_texture(record),
              gl::word_pair_texture(nullptr, words_per_row(record.sim_width),
                                    record.sim_height)) {}

void SlicedStepper::step(uint64_t generations) {
    if (generations == 0)
        return;
    const gl::Program &program = shared_.sliced_program(rule_text_);
    program.use();
    program.set_int("inputPlanes", kStatesUnit);
    program.set_int("lastWord", static_cast<GLint>(row_words_ - 1));
    program.set_int("lastBits", static_cast<GLint>(width_ - (row_words_ - 1) * kCellsPerWord));
    program.set_vec2("texelSize", 1.0f / static_cast<float>(row_words_),
                     1.0f / static_cast<float>(height_));
    glViewport(0, 0, static_cast<GLsizei>(row_words_), static_cast<GLsizei>(height_));
    planes_.run(generations, shared_);
}

CellVector SlicedStepper::read() const {
    const CellVector words = gl::read_back_word_pairs(planes_.current(), row_words_, height_);
    return unpack_plane_pairs(words.data(), width_, height_);
}

}  // namespace tessomat
