#include "engine/packed_stepper.hpp"

#include <vector>

#include "gl/textures.hpp"

namespace tessomat {

namespace {

CellVector start_words(const Automata &record) {
    if (record.input_fits_grid())
        return pack_cells(record.input.data(), record.sim_width, record.sim_height);
    const std::vector<uint8_t> bytes = gl::random_cells(record.sim_width, record.sim_height, 2);
    const CellVector cells(bytes.begin(), bytes.end());
    return pack_cells(cells.data(), record.sim_width, record.sim_height);
}

}  // namespace

PackedStepper::PackedStepper(const SharedResources &shared, const Automata &record)
    : shared_(shared),
      width_(record.sim_width),
      height_(record.sim_height),
      row_words_(words_per_row(record.sim_width)),
      masks_(life_masks(record.rule)) {
    const CellVector words = start_words(record);
    words_[0] = gl::word_texture(words.data(), row_words_, height_);
    words_[1] = gl::word_texture(nullptr, row_words_, height_);
    for (int i = 0; i < 2; ++i)
        framebuffers_[i] = framebuffer_over(words_[i].get());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void PackedStepper::step(uint64_t generations) {
    if (generations == 0)
        return;
    const gl::Program &program = shared_.packed_program();
    program.use();
    program.set_int("inputWords", kStatesUnit);
    program.set_int("lastWord", static_cast<GLint>(row_words_ - 1));
    program.set_int("lastBits", static_cast<GLint>(width_ - (row_words_ - 1) * kCellsPerWord));
    glUniform1ui(glGetUniformLocation(program.id(), "birth"), masks_.birth);
    glUniform1ui(glGetUniformLocation(program.id(), "survival"), masks_.survival);
    glUniform2f(glGetUniformLocation(program.id(), "texelSize"),
                1.0f / static_cast<float>(row_words_), 1.0f / static_cast<float>(height_));
    glViewport(0, 0, static_cast<GLsizei>(row_words_), static_cast<GLsizei>(height_));
    glActiveTexture(GL_TEXTURE0 + kStatesUnit);
    for (uint64_t g = 0; g < generations; ++g) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[current_ ^ 1].get());
        glBindTexture(GL_TEXTURE_2D, words_[current_].get());
        shared_.draw_quad();
        current_ ^= 1;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

CellVector PackedStepper::read() const {
    const CellVector words = gl::read_back(words_[current_].get(), row_words_, height_);
    return unpack_cells(words.data(), width_, height_);
}

}  // namespace tessomat
