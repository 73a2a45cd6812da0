// Owners of GL object names: each deletes its object when it goes, so that GPU
// resources live exactly as long as the C++ object that uses them and a
// context can outlive many computations.  Each owner must be destroyed while
// the context it was made in is current.
#pragma once

#include <utility>

#include "gl/gl.hpp"

namespace tessomat::gl {

template <void (*Delete)(GLuint)>
class Object {
public:
    Object() = default;
    explicit Object(GLuint name) : name_(name) {}
    ~Object() { reset(); }
    Object(Object &&other) noexcept : name_(std::exchange(other.name_, 0)) {}
    Object &operator=(Object &&other) noexcept {
        if (this != &other) {
            reset();
            name_ = std::exchange(other.name_, 0);
        }
        return *this;
    }
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;

    GLuint get() const { return name_; }
    void reset() {
        if (name_ != 0)
            Delete(name_);
        name_ = 0;
    }

private:
    GLuint name_ = 0;
};

namespace detail {
inline void delete_texture(GLuint name) { glDeleteTextures(1, &name); }
inline void delete_framebuffer(GLuint name) { glDeleteFramebuffers(1, &name); }
inline void delete_buffer(GLuint name) { glDeleteBuffers(1, &name); }
inline void delete_vertex_array(GLuint name) { glDeleteVertexArrays(1, &name); }
inline void delete_program(GLuint name) { glDeleteProgram(name); }
}  // namespace detail

using Texture = Object<detail::delete_texture>;
using Framebuffer = Object<detail::delete_framebuffer>;
using Buffer = Object<detail::delete_buffer>;
using VertexArray = Object<detail::delete_vertex_array>;
using ProgramName = Object<detail::delete_program>;

}  // namespace tessomat::gl
