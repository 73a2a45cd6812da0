// GLFW, opened at run time when a window is first needed, so that the module
// imports and computes off-screen on machines without it.
//
// Each GLFW function the engine calls is a pointer of the same name in
// namespace tessomat, filled by load_glfw().  Code inside the namespace calls
// glfwCreateWindow(...) as usual: unqualified lookup finds the pointer before
// the header's declaration, so the module never refers to GLFW's own symbols
// and needs no libglfw at link time.
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <string>

#define TESSOMAT_GLFW_FUNCTIONS(X)                                                         \
    X(glfwInit) X(glfwTerminate) X(glfwDefaultWindowHints) X(glfwWindowHint)               \
    X(glfwCreateWindow) X(glfwDestroyWindow) X(glfwMakeContextCurrent)                     \
    X(glfwGetCurrentContext) X(glfwGetProcAddress) X(glfwSwapBuffers) X(glfwPollEvents)    \
    X(glfwWaitEventsTimeout) X(glfwGetTime) X(glfwWindowShouldClose)                       \
    X(glfwSetWindowShouldClose) X(glfwSetWindowTitle) X(glfwGetWindowSize)                 \
    X(glfwGetFramebufferSize) X(glfwSetFramebufferSizeCallback) X(glfwGetKey)              \
    X(glfwGetCursorPos) X(glfwSetKeyCallback) X(glfwSetCharCallback)                       \
    X(glfwSetMouseButtonCallback) X(glfwSetCursorPosCallback) X(glfwSetScrollCallback)     \
    X(glfwSetWindowUserPointer) X(glfwGetWindowUserPointer) X(glfwGetError)                 \
    X(glfwSetClipboardString) X(glfwGetClipboardString)

namespace tessomat {

#define TESSOMAT_GLFW_POINTER(name) inline decltype(&::name) name = nullptr;
TESSOMAT_GLFW_FUNCTIONS(TESSOMAT_GLFW_POINTER)
#undef TESSOMAT_GLFW_POINTER

// Opens GLFW and fills the pointers above, once per process: first the
// system's libglfw.so.3, then the builds shipped by the `glfw` package from
// PyPI.  False, with one line naming what is missing and how to get it in
// `problem`, when no usable GLFW 3.3 or later is found; later calls try again.
bool load_glfw(std::string &problem);

// A directory of the `glfw` package, searched after the system's library path.
void add_glfw_package_directory(const std::string &directory);

}  // namespace tessomat
