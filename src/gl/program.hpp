// A GL program that the engine owns: built by ShaderProgram from the engine's
// GLSL texts with the shared prelude inserted, and deleted with this object.
#pragma once

#include <string>

#include "gl/gl_object.hpp"
#include "gl/shader_program.hpp"

namespace tessomat::gl {

// `source` with the engine's constants, then `defines`, right after its #version line.
std::string with_prelude(const char *source, const std::string &defines = {});

class Program {
public:
    Program(const char *vertex_source, const char *fragment_source);
    // The same with `defines` (lines of #define) before the fragment text, so
    // that one text makes programs specialised for different cases.
    Program(const char *vertex_source, const char *fragment_source, const std::string &defines);

    void use() const { glUseProgram(name_.get()); }
    GLuint id() const { return name_.get(); }
    // Set a uniform of this program, which must be current; a name the
    // program does not use is ignored.
    void set_int(const char *name, GLint value) const;
    void set_uint(const char *name, GLuint value) const;
    void set_ivec2(const char *name, GLint x, GLint y) const;
    void set_vec2(const char *name, float x, float y) const;
    void set_vec4(const char *name, float x, float y, float z, float w) const;

private:
    Program(const std::string &vertex_text, const std::string &fragment_text);

    ShaderProgram built_;
    ProgramName name_;
};

}  // namespace tessomat::gl
