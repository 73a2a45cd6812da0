/*
 * Builds programs from GLSL texts that share the engine's constants, so that shaders and C++ agree
 * on sizes and packing. The public constructors insert the prelude, then delegate to the private
 * one, which compiles, links and takes ownership of the result.
 */
#include "gl/program.hpp"

#include <sstream>

#include "core/limits.hpp"

namespace tessomat::gl {

std::string with_prelude(const char *source, const std::string &defines) {
    std::ostringstream prelude;
    // The defines come last and may use the constants before them; they must end in a newline, or
    // the #line directive would join their last line.
    prelude << "#define MAX_STATES " << kMaxStates << "\n"
            << "#define PALETTE_SIZE " << kPaletteSize << "\n"
            << "#define RULE_ENTRIES_PER_TEXEL " << kRuleEntriesPerTexel << "u\n"
            << "#define RULE_TEXTURE_WIDTH " << kRuleTextureWidth << "u\n"
            << defines;
    std::string text(source);
    // The prelude goes after the #version line, which must stay first; #line
    // keeps the driver's messages on the numbers of the file as written.
    const size_t end = text.find('\n');
    const size_t at = end == std::string::npos ? text.size() : end + 1;
    text.insert(at, prelude.str() + "#line 2\n");
    return text;
}

Program::Program(const char *vertex_source, const char *fragment_source)
    : Program(with_prelude(vertex_source), with_prelude(fragment_source)) {}

Program::Program(const char *vertex_source, const char *fragment_source,
                 const std::string &defines)
    : Program(with_prelude(vertex_source), with_prelude(fragment_source, defines)) {}

// Members are initialised in declaration order, so built_ must stay declared before name_, which
// reads its id. ShaderProgram has no destructor; name_ is what deletes the program.
Program::Program(const std::string &vertex_text, const std::string &fragment_text)
    : built_(vertex_text.c_str(), fragment_text.c_str()), name_(built_.id) {}

// The location comes from name_ but glUniform writes to the program in use, hence the need to call
// use() first.
void Program::set_int(const char *name, GLint value) const {
    glUniform1i(glGetUniformLocation(name_.get(), name), value);
}

void Program::set_uint(const char *name, GLuint value) const {
    glUniform1ui(glGetUniformLocation(name_.get(), name), value);
}

void Program::set_ivec2(const char *name, GLint x, GLint y) const {
    glUniform2i(glGetUniformLocation(name_.get(), name), x, y);
}

void Program::set_vec2(const char *name, float x, float y) const {
    glUniform2f(glGetUniformLocation(name_.get(), name), x, y);
}

void Program::set_vec4(const char *name, float x, float y, float z, float w) const {
    glUniform4f(glGetUniformLocation(name_.get(), name), x, y, z, w);
}

}  // namespace tessomat::gl
