// ShaderProgram in a real OpenGL 3.3 core context (needs an X display), and the
// window size that one window hands on to the next.
// Prints every failed check and exits non-zero when there was one.

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "gl/gl.hpp"
#include "context/glfw_window.hpp"

#include "core/automata.hpp"
#include "gl/shader_program.hpp"
#include "check.hpp"

namespace {

using test::check;

// With kFragment this forms the sound pair; the broken texts are paired with one of these where a
// single stage should fail.
const char *const kVertex = R"(#version 330 core
layout (location = 0) in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)";

// The colour depends on `value`, which keeps the uniform active; an unused one could be dropped by
// the linker and have location -1.
const char *const kFragment = R"(#version 330 core
uniform int value;
out vec4 color;
void main() { color = vec4(float(value)); }
)";

const char *const kBrokenVertex = R"(#version 330 core
void main() { gl_Position = undeclared_in_vertex; }
)";

const char *const kBrokenFragment = R"(#version 330 core
out vec4 color;
void main() { color = undeclared_in_fragment }
)";

// A line end, a space, two hyphens, a space, 51 hyphens, a space, two hyphens, a space.
const std::string kSeparator = "\n -- " + std::string(51, '-') + " -- ";

// Everything written to std::cout while `build` runs.
template <typename Build>
std::string captured(Build build) {
    // Declared before the swap and read after the restore: std::cout must have its own buffer back
    // before this stream is destroyed. Text sent through printf does not pass through here.
    std::ostringstream text;
    std::streambuf *previous = std::cout.rdbuf(text.rdbuf());
    build();
    std::cout.rdbuf(previous);
    return text.str();
}

// The info log of a shader compiled from `source`, cut as the report cuts it.
std::string compile_log(GLenum type, const char *source) {
    // The wording of a log belongs to the driver, so the expected text comes from compiling the
    // same source again and not from a fixed string.
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The extra byte keeps the buffer non-empty and terminated when the driver reports a length of
    // 0; the result is then an empty string.
    std::vector<char> log(length + 1, '\0');
    glGetShaderInfoLog(shader, length + 1, nullptr, log.data());
    glDeleteShader(shader);
    // 1023 characters and a terminator fill 1024 bytes. A log of 1500 characters loses its last
    // 477, a shorter one is unchanged.
    return std::string(log.data()).substr(0, 1023);
}

// Reads the log from the program object itself, so the name must still be valid when this is
// called.
std::string program_log(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(length + 1, '\0');
    glGetProgramInfoLog(program, length + 1, nullptr, log.data());
    return std::string(log.data()).substr(0, 1023);
}

std::string stage_report(const std::string &label, const std::string &log) {
    // The comparison is exact, so the label, line ends and separator here must match what
    // ShaderProgram prints, character for character.
    return "ERROR::SHADER_COMPILATION_ERROR of type: " + label + "\n" + log + kSeparator + "\n";
}

std::string link_report(const std::string &log) {
    return "ERROR::PROGRAM_LINKING_ERROR of type: PROGRAM\n" + log + kSeparator + "\n";
}

GLint current_program() {
    // Starts at -1 so that a query that writes nothing is not taken for 0, which means no program
    // is current.
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return program;
}

void test_sound_program_prints_nothing() {
    const std::string out = captured([] { tessomat::ShaderProgram program(kVertex, kFragment); });
    check(out.empty(), "sound texts print nothing, got: " + out);
}

void test_broken_vertex() {
    GLuint id = 0;
    const std::string out = captured([&] {
        tessomat::ShaderProgram program(kBrokenVertex, kFragment);
        // Copied out because the wrapper ends with the lambda, while the log and link status are
        // read by this name afterwards.
        id = program.id;
    });
    const std::string vertex_log = compile_log(GL_VERTEX_SHADER, kBrokenVertex);
    check(!vertex_log.empty(), "the driver gives a log for the broken vertex text");
    // A program with a stage that failed to compile cannot link, so the link report follows the
    // stage's own.
    check(out == stage_report("VERTEX", vertex_log) + link_report(program_log(id)),
          "broken vertex text: VERTEX then PROGRAM report, got:\n" + out);
    check(out.find("FRAGMENT") == std::string::npos, "no FRAGMENT report for a sound fragment");
    // Starts at 1, so the check below passes only if GL really reports a failed link.
    GLint linked = 1;
    glGetProgramiv(id, GL_LINK_STATUS, &linked);
    check(glIsProgram(id) && !linked, "the unlinked program object is kept");
}

void test_both_broken() {
    GLuint id = 0;
    const std::string out = captured([&] {
        tessomat::ShaderProgram program(kBrokenVertex, kBrokenFragment);
        id = program.id;
    });
    // Both stages are reported, vertex first, even though the vertex failure alone already rules
    // out linking.
    const std::string expected = stage_report("VERTEX", compile_log(GL_VERTEX_SHADER, kBrokenVertex)) +
                                 stage_report("FRAGMENT", compile_log(GL_FRAGMENT_SHADER, kBrokenFragment)) +
                                 link_report(program_log(id));
    check(out == expected, "both broken: VERTEX, FRAGMENT, PROGRAM, got:\n" + out);
}

void test_long_log_is_cut() {
    // Many undeclared names: the driver's log runs past the 1023 characters kept.
    std::string source = "#version 330 core\nout vec4 color;\nvoid main() {\n";
    // Each line uses a different undeclared name, so that the driver has up to 80 separate errors
    // to report.
    for (int i = 0; i < 80; ++i)
        source += "  color = vec4(undeclared_name_number_" + std::to_string(i) + ");\n";
    source += "}\n";
    GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    // Points into `source`, which must stay unchanged while `text` is in use, down to the last
    // compile below.
    const char *text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    glDeleteShader(shader);
    // GL's length counts the terminator: 1024 means 1023 characters, with nothing to cut. Such a
    // driver skips the check, and that does not count as a failure.
    if (length <= 1024) {
        std::printf("note: driver log of %d characters, long-log check skipped\n", length);
        return;
    }
    GLuint id = 0;
    const std::string out = captured([&] {
        tessomat::ShaderProgram program(kVertex, text);
        id = program.id;
    });
    const std::string log = compile_log(GL_FRAGMENT_SHADER, text);
    // Makes sure the expected text was itself cut, so that the comparison below does test the
    // limit.
    check(log.size() == 1023, "the long log is cut to 1023 characters");
    check(out == stage_report("FRAGMENT", log) + link_report(program_log(id)),
          "long fragment log is printed cut after 1023 characters");
}

void test_ids_and_current_program() {
    // Clears whatever was current before, so that the check after construction shows what the
    // constructors do.
    glUseProgram(0);
    // Pointers, because the programs are built inside the capturing lambda and used long after it.
    tessomat::ShaderProgram *first = nullptr;
    tessomat::ShaderProgram *second = nullptr;
    const std::string out = captured([&] {
        first = new tessomat::ShaderProgram(kVertex, kFragment);
        second = new tessomat::ShaderProgram(kVertex, kFragment);
    });
    check(out.empty(), "two sound programs print nothing");
    check(first->id != 0 && second->id != 0 && first->id != second->id,
          "two programs have different non-zero ids");
    check(current_program() == 0, "no program is current after construction");

    first->use();
    check(current_program() == static_cast<GLint>(first->id), "use makes the program current");

    // set_int writes the uniform of the current program.
    const GLint first_location = glGetUniformLocation(first->id, "value");
    const GLint second_location = glGetUniformLocation(second->id, "value");
    // The steps below rely on this: a value meant for `second` can land in `first` only because
    // the location is valid in both.
    check(first_location >= 0 && first_location == second_location,
          "both programs place `value` at the same location");
    first->set_int("value", 7);
    GLint got = 0;
    glGetUniformiv(first->id, first_location, &got);
    check(got == 7, "set_int(\"value\", 7) on the current program, read " + std::to_string(got));

    second->set_int("value", -3);  // `first` is still current
    glGetUniformiv(first->id, first_location, &got);
    check(got == -3, "set_int writes into the current program, read " + std::to_string(got));
    // GL sets a uniform without an initialiser to 0 at linking, so 0 shows that -3 never reached
    // this program.
    glGetUniformiv(second->id, second_location, &got);
    check(got == 0, "the program that is not current keeps its value");

    const std::string unknown = captured([&] { first->set_int("no_such_uniform", 5); });
    // GL ignores a write to location -1 without raising an error. Error flags stay set until read,
    // so an error left by an earlier call would also show up here.
    check(unknown.empty() && glGetError() == GL_NO_ERROR,
          "set_int of an unknown name is ignored silently");
    glGetUniformiv(first->id, first_location, &got);
    check(got == -3, "set_int of an unknown name changes nothing");

    // A program deleted while current is only marked for deletion, so it is made not current
    // first.
    glUseProgram(0);
    delete first;
    delete second;
}

void test_record_window_size() {
    check(tessomat::window_width == 800 && tessomat::window_height == 600,
          "the window size starts at 800 x 600");
    // The order matters, as the size carries over from one case to the next: a zero in either
    // dimension must leave the 1024 x 768 of the first case, while 1 x 1 is accepted.
    const struct {
        int width, height, expected_width, expected_height;
    } cases[] = {
        {1024, 768, 1024, 768},
        {0, 500, 1024, 768},
        {500, 0, 1024, 768},
        {0, 0, 1024, 768},
        {1, 1, 1, 1},
        {640, 480, 640, 480},
    };
    for (const auto &c : cases) {
        tessomat::record_window_size(c.width, c.height);
        check(tessomat::window_width == c.expected_width &&
                  tessomat::window_height == c.expected_height,
              "record_window_size(" + std::to_string(c.width) + ", " +
                  std::to_string(c.height) + ") leaves " +
                  std::to_string(tessomat::window_width) + " x " +
                  std::to_string(tessomat::window_height));
    }
}

}  // namespace

int main() {
    // Needs no context, and runs before a window exists because it expects the size to be at its
    // starting value.
    test_record_window_size();

    if (!glfwInit()) {
        std::printf("FAILED: glfwInit (is there an X display?)\n");
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    // Hidden, since the tests need only the window's context and draw nothing.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow *window = glfwCreateWindow(64, 64, "shader program test", nullptr, nullptr);
    if (!window) {
        std::printf("FAILED: no OpenGL 3.3 core window\n");
        glfwTerminate();
        return 1;
    }
    // Must come before gladLoadGL, which looks up the functions of the current context.
    glfwMakeContextCurrent(window);
    if (!gladLoadGL(glfwGetProcAddress)) {
        std::printf("FAILED: gladLoadGL\n");
        glfwTerminate();
        return 1;
    }

    test_sound_program_prints_nothing();
    test_broken_vertex();
    test_both_broken();
    test_long_log_is_cut();
    test_ids_and_current_program();

    // Destroys the window and its context, so tests that call GL belong above this line.
    glfwTerminate();
    return test::summary();
}
