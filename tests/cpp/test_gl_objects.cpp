// GL objects are owned: a stepper's textures and framebuffers, and a
// program's name, are gone when their C++ owners are, so that the process's
// off-screen context can outlive any number of computations.
// Prints every failed check and exits non-zero when there was one.

#include <cstdio>
#include <string>
#include <utility>

#include "context/offscreen.hpp"
#include "core/automata.hpp"
#include "engine/stepper.hpp"
#include "gl/gl.hpp"
#include "gl/gl_object.hpp"
#include "gl/textures.hpp"
#include "check.hpp"

namespace {

using test::check;

void test_owner_moves_and_deletes() {
    tessomat::gl::Texture first = tessomat::gl::state_texture(4, 4);
    const GLuint name = first.get();
    check(glIsTexture(name), "a new texture exists");
    tessomat::gl::Texture second = std::move(first);
    check(first.get() == 0 && second.get() == name, "moving hands the name over");
    second = tessomat::gl::Texture();
    check(!glIsTexture(name), "replacing the owner deletes the texture");
}

void test_stepper_leaves_nothing_behind(const tessomat::SharedResources &shared) {
    tessomat::Automata record({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0}, 2, 8, 8);
    GLuint textures[2] = {0, 0};
    {
        tessomat::Stepper stepper(shared, record);
        textures[0] = stepper.current_texture();
        stepper.step(1);
        textures[1] = stepper.current_texture();
        check(glIsTexture(textures[0]) && glIsTexture(textures[1]) && textures[0] != textures[1],
              "the stepper's two state textures exist while it does");
    }
    check(!glIsTexture(textures[0]) && !glIsTexture(textures[1]),
          "the state textures are deleted with the stepper");
}

}  // namespace

int main() {
    std::string problem;
    tessomat::OffscreenContext *context = tessomat::OffscreenContext::get(problem);
    if (context == nullptr || !context->make_current()) {
        std::printf("FAILED: no off-screen context: %s\n", problem.c_str());
        return 1;
    }
    std::printf("context: %s, %s\n", context->info().platform.c_str(),
                context->info().renderer.c_str());
    test_owner_moves_and_deletes();
    test_stepper_leaves_nothing_behind(context->shared());
    context->release();
    return test::summary();
}
