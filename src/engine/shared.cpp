/*
 * Holds what the steppers have in common: the screen quad, the binomial table and the generation
 * programs, plus helpers for framebuffers, rule tables and texture units. Programs are compiled at
 * first request and found again by state count or by source text. A stepper makes its program
 * current, sets uniforms and tables, and then PingPong calls draw_quad for each generation. The
 * preprocessor lines written here must agree with the textures the table helpers create, since
 * both decide how a program reads its rule.
 */
#include "engine/shared.hpp"

#include <string>

#include "core/multiset_rank.hpp"
#include "core/next_table.hpp"
#include "core/row_blocks.hpp"
#include "core/report.hpp"
#include "gl/textures.hpp"
#include "tessomat_shaders.hpp"

namespace tessomat {

namespace {

// Two triangles covering the viewport: position x, y and texture s, t per vertex.
constexpr float kQuad[24] = {
    -1.0f, 1.0f,  0.0f, 1.0f,
    -1.0f, -1.0f, 0.0f, 0.0f,
    1.0f,  -1.0f, 1.0f, 0.0f,
    -1.0f, 1.0f,  0.0f, 1.0f,
    1.0f,  -1.0f, 1.0f, 0.0f,
    1.0f,  1.0f,  1.0f, 1.0f,
};

// The argument is the value of a glad function pointer, so glad must have loaded the GL functions
// before a SharedResources is constructed.
GLuint generate(void (*make)(GLsizei, GLuint *)) {
    GLuint name = 0;
    make(1, &name);
    return name;
}

// Programs specialised for one rule kept at once, of each kind.
constexpr size_t kRuleProgramsKept = 16;

// The program of `rule_text` in `kept`, compiled when missing; rules of a
// sweep are seldom computed twice, so a bounded cache is enough.
const gl::Program &kept_program(std::map<std::string, std::unique_ptr<gl::Program>> &kept,
                                const char *fragment, const std::string &rule_text) {
    auto found = kept.find(rule_text);
    if (found != kept.end())
        return *found->second;
    // A new text arriving when sixteen are kept drops them all, not just the oldest. A reference
    // returned earlier ends there, so it should be fetched again for each step rather than stored.
    if (kept.size() >= kRuleProgramsKept)
        kept.clear();
    auto &program = kept[rule_text];
    program = std::make_unique<gl::Program>(shaders::quad_vertex, fragment, rule_text);
    return *program;
}

}  // namespace

gl::Framebuffer framebuffer_over(GLuint texture) {
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    gl::Framebuffer framebuffer(name);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        report("ERROR::FRAMEBUFFER:: Framebuffer is not complete!");
    return framebuffer;
}

void bind_to_unit(int unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

// The condition matches the MULTISET_RANK line of step_defines for row blocks. If the two
// differed, the program would look up entries in an order the texture does not have.
gl::Texture row_block_rule_texture(const CellVector &rule, uint32_t states) {
    if (!uses_multiset_rank(states))
        return gl::rule_texture(rule, states);
    return gl::rule_texture(rule_by_multiset_rank(rule, states), states);
}

// The same uses_next_table test sets NEXT_TABLE in step_defines, so a program compiled to read the
// table gets one. The empty texture returned otherwise is what use_tables tests for as name 0.
gl::Texture next_table_texture(const CellVector &rule, uint32_t states) {
    if (!uses_next_table(states))
        return {};
    const CellVector table = next_state_table(rule, states);
    return gl::nibble_texture(table.data(), table.size());
}

// Repeated at every step, because automata with the same state count share one program and all of
// them share the units. It leaves the rule or next-table unit active, so PingPong::run selects
// kStatesUnit again before binding a state texture.
void use_tables(const gl::Program &program, GLuint rule, GLuint next_table) {
    program.set_int("inputStates", kStatesUnit);
    program.set_int("rule", kRuleUnit);
    program.set_int("nextTable", kNextTableUnit);
    bind_to_unit(kRuleUnit, rule);
    if (next_table != 0)
        bind_to_unit(kNextTableUnit, next_table);
}

SharedResources::SharedResources()
    : quad_array_(generate(glad_glGenVertexArrays)),
      quad_buffer_(generate(glad_glGenBuffers)),
      binomial_(gl::binomial_texture()) {
    glBindVertexArray(quad_array_.get());
    glBindBuffer(GL_ARRAY_BUFFER, quad_buffer_.get());
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // A vertex is 16 bytes: the position at offset 0 for attribute 0 and the texture coordinates
    // at offset 8 for attribute 1. The vertex array records this layout, so draw_quad only has to
    // bind it.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                          reinterpret_cast<const void *>(2 * sizeof(float)));
    // The passes overlap nothing and each must write every fragment, so depth plays no part.
    glDisable(GL_DEPTH_TEST);
}

namespace {

// The terms of a multiset rank (core/multiset_rank.hpp) as a GLSL constant.
std::string rank_terms_text() {
    const auto terms = multiset_rank_terms();
    std::string text = "const uint kRankTerms[" + std::to_string(terms.size()) + "] = uint[](";
    // Terms 1 and 2, for instance, would give const uint kRankTerms[2] = uint[](1u, 2u); the u
    // suffix makes each literal unsigned, as the array type requires.
    for (size_t i = 0; i < terms.size(); ++i)
        text += (i ? ", " : "") + std::to_string(terms[i]) + "u";
    return text + ");\n#define RANK_TERMS_PER_POSITION " +
           std::to_string(kRankTermsPerPosition) + "\n";
}

// The lines that specialise the generation text for `states` states.
std::string step_defines(uint32_t states, bool row_blocks) {
    // Every define is written for both kinds of program, with 0 or 1 as the switch. MULTISET_RANK
    // stays 0 without row blocks whatever the state count, because Stepper uploads the rule in its
    // own order.
    return "#define STATES " + std::to_string(states) + "\n#define NEXT_TABLE " +
           (uses_next_table(states) ? "1" : "0") + "\n#define NEXT_TABLE_KEYS " +
           std::to_string(next_table_keys(states)) + "u\n#define KEY_BASE " +
           std::to_string(kKeyBase) + "u\n#define ROW_BLOCKS " +
           (row_blocks ? "1" : "0") + "\n#define ROWS_PER_CHANNEL " +
           std::to_string(row_blocks_for(states).rows_per_channel) + "\n#define MULTISET_RANK " +
           (row_blocks && uses_multiset_rank(states) ? "1" : "0") + "\n" + rank_terms_text();
}

}  // namespace

// The slot is indexed by the state count itself, so counts up to kMaxStates fit and a larger one
// makes at() throw std::out_of_range.
const gl::Program &SharedResources::step_program(uint32_t states) const {
    auto &program = step_programs_.at(states);
    if (!program)
        program = std::make_unique<gl::Program>(shaders::quad_vertex, shaders::step_fragment,
                                                step_defines(states, false));
    return *program;
}

// Tiled and untiled variants have separate slots, as the TILED line gives them different source
// for the same state count.
const gl::Program &SharedResources::row_block_program(uint32_t states, bool tiled) const {
    auto &program = (tiled ? tiled_programs_ : row_block_programs_).at(states);
    if (!program)
        program = std::make_unique<gl::Program>(
            shaders::quad_vertex, shaders::engine_step_fragment,
            step_defines(states, true) + (tiled ? "#define TILED\n" : ""));
    return *program;
}

const gl::Program &SharedResources::packed_program() const {
    if (!packed_program_)
        packed_program_ =
            std::make_unique<gl::Program>(shaders::quad_vertex, shaders::packed_step_fragment);
    return *packed_program_;
}

const gl::Program &SharedResources::sliced_program(const std::string &rule_text) const {
    return kept_program(sliced_programs_, shaders::sliced_step_fragment, rule_text);
}

const gl::Program &SharedResources::block_program(const std::string &rule_text) const {
    return kept_program(block_programs_, shaders::packed_block_step_fragment, rule_text);
}

// Unlike the rule programs, these are not dropped while the object lives, and inserting into a
// std::map moves no entry, so earlier references stay valid. Each distinct text adds one program.
const gl::Program &SharedResources::tile_stats_program(const std::string &defines) const {
    auto &program = tile_stats_programs_[defines];
    if (!program)
        program = std::make_unique<gl::Program>(shaders::quad_vertex,
                                                shaders::tile_stats_fragment, defines);
    return *program;
}

void SharedResources::draw_quad() const {
    // Bound at each draw, so a vertex array bound elsewhere in between does no harm. The 24 floats
    // of kQuad make 6 vertices of 4.
    glBindVertexArray(quad_array_.get());
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

}  // namespace tessomat
