// GPU resources that every automaton computed in one context shares: the
// generation programs, the screen quad and the binomial table.  Built once per
// context (a program at its first use), so that a computation only uploads its
// grid and rule.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/automata.hpp"
#include "core/limits.hpp"
#include "gl/gl_object.hpp"
#include "gl/program.hpp"

namespace tessomat {

// Texture units, the same in every program of the engine.
enum Unit : int {
    kBinomialUnit = 1,
    kStatesUnit = 2,
    kRuleUnit = 3,
    kPaletteUnit = 4,
    kNextTableUnit = 5,
    kPreviousUnit = 6,  // grids that statistics count changed cells against
};

// A framebuffer whose colour attachment is `texture`; left bound.
gl::Framebuffer framebuffer_over(GLuint texture);

// Binds `texture` to texture unit `unit` and leaves that unit active.
void bind_to_unit(int unit, GLuint texture);

// The rule table as the row-block programs read it: reordered by multiset
// rank for the state counts whose programs rank multisets
// (core/multiset_rank.hpp).  The one-cell program reads the rule as it is.
gl::Texture row_block_rule_texture(const CellVector &rule, uint32_t states);

// The next-state table of `rule` for a program that reads one (3 to 5
// states), else no texture.
gl::Texture next_table_texture(const CellVector &rule, uint32_t states);

// Points a generation program, which must be current, at the engine's units
// and binds an automaton's tables there: the rule on kRuleUnit and, when
// there is one, the next-state table on kNextTableUnit.  The state texture
// goes on kStatesUnit as generations go.
void use_tables(const gl::Program &program, GLuint rule, GLuint next_table);

class SharedResources {
public:
    SharedResources();  // the context must be current

    // The generation program of one cell per fragment for `states` states
    // (shaders/step.frag specialised for that count).
    const gl::Program &step_program(uint32_t states) const;
    // The program of eight rows per texel for `states` states (the engine's
    // shaders/step.frag with ROW_BLOCKS); `tiled`: its variant for many
    // automata as tiles of one texture (engine/batch.hpp).
    const gl::Program &row_block_program(uint32_t states, bool tiled = false) const;
    // The two-state program of 128 cells per fragment for automata as tiles of
    // one texture (shaders/packed_step.frag, engine/packed_batch.hpp).
    const gl::Program &packed_program() const;
    // The bit-sliced program of 32 cells per fragment (shaders/sliced_step.frag)
    // with `rule_text` (engine/sliced_rule_text.hpp) for its rule; the most
    // recent ones are kept, so that computing one rule again compiles nothing.
    const gl::Program &sliced_program(const std::string &rule_text) const;
    // The two-state program of the 3 x 3 block (shaders/packed_block_step.frag)
    // with `rule_text` (engine/block_circuit_text.hpp; empty for the tiles'
    // own tables); the most recent ones are kept, as the bit-sliced ones are.
    const gl::Program &block_program(const std::string &rule_text) const;
    // The statistics program of a batch's tiles (shaders/tile_stats.frag)
    // specialised by `defines`.
    const gl::Program &tile_stats_program(const std::string &defines) const;
    bool has_sliced_program(const std::string &rule_text) const {
        return sliced_programs_.count(rule_text) != 0;
    }
    GLuint binomial_texture() const { return binomial_.get(); }
    // Draws the two triangles that cover the viewport.
    void draw_quad() const;

private:
    mutable std::array<std::unique_ptr<gl::Program>, kMaxStates + 1> step_programs_;
    mutable std::array<std::unique_ptr<gl::Program>, kMaxStates + 1> row_block_programs_;
    mutable std::array<std::unique_ptr<gl::Program>, kMaxStates + 1> tiled_programs_;
    mutable std::unique_ptr<gl::Program> packed_program_;
    mutable std::map<std::string, std::unique_ptr<gl::Program>> sliced_programs_;
    mutable std::map<std::string, std::unique_ptr<gl::Program>> block_programs_;
    mutable std::map<std::string, std::unique_ptr<gl::Program>> tile_stats_programs_;
    gl::VertexArray quad_array_;
    gl::Buffer quad_buffer_;
    gl::Texture binomial_;
};

}  // namespace tessomat
