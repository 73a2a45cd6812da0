// A linked GL program built from one vertex and one fragment text.  Compile and
// link failures are reported on standard output; the build always completes.
#pragma once

#include <cstdint>

namespace tessomat {

class ShaderProgram {
public:
    uint32_t id;  // GL program object

    ShaderProgram(const char *vertex_source, const char *fragment_source);

    void use() const;
    // Sets an int uniform of the current program at this program's location for `name`.
    void set_int(const char *name, int32_t value) const;

private:
    static void check_compile_errors(uint32_t object, const char *label);
};

}  // namespace tessomat
