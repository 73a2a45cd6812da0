/*
 * Compiles a vertex and a fragment text and links them into one program, checking each step as it
 * goes. A failed check only prints GL's log, so construction carries on and id is set even when
 * the program cannot be used. The object does not delete id; its holder must.
 */
#include "gl/shader_program.hpp"

#include <cstring>
#include <iostream>

#include "gl/gl.hpp"

namespace tessomat {

namespace {

GLuint compile_stage(GLenum type, const char *source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

}  // namespace

ShaderProgram::ShaderProgram(const char *vertex_source, const char *fragment_source) {
    const GLuint vertex = compile_stage(GL_VERTEX_SHADER, vertex_source);
    check_compile_errors(vertex, "VERTEX");
    const GLuint fragment = compile_stage(GL_FRAGMENT_SHADER, fragment_source);
    check_compile_errors(fragment, "FRAGMENT");

    id = glCreateProgram();
    glAttachShader(id, vertex);
    glAttachShader(id, fragment);
    glLinkProgram(id);
    check_compile_errors(id, "PROGRAM");

    // A shader still attached is only marked for deletion here; GL frees it when the program goes,
    // so the program keeps working.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
}

void ShaderProgram::use() const {
    glUseProgram(id);
}

void ShaderProgram::set_int(const char *name, int32_t value) const {
    glUniform1i(glGetUniformLocation(id, name), value);
}

void ShaderProgram::check_compile_errors(uint32_t object, const char *label) {
    GLint success = 0;
    char info_log[1024];
    // The label also selects the query: a program object must come with exactly "PROGRAM", since
    // shaders and programs have separate status and log calls.
    const bool program = std::strcmp(label, "PROGRAM") == 0;
    if (program)
        glGetProgramiv(object, GL_LINK_STATUS, &success);
    else
        glGetShaderiv(object, GL_COMPILE_STATUS, &success);
    if (success)
        return;

    // Keeps the buffer a valid empty string if GL writes no log; longer logs are cut to 1023
    // characters.
    info_log[0] = '\0';
    if (program)
        glGetProgramInfoLog(object, sizeof info_log, nullptr, info_log);
    else
        glGetShaderInfoLog(object, sizeof info_log, nullptr, info_log);
    std::cout << (program ? "ERROR::PROGRAM_LINKING_ERROR of type: "
                          : "ERROR::SHADER_COMPILATION_ERROR of type: ")
              << label << "\n"
              << info_log << "\n -- --------------------------------------------------- -- "
              << std::endl;
}

}  // namespace tessomat
