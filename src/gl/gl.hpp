// The OpenGL 3.3 core functions, through the loader generated at build time.
// Code under gl/ and engine/ needs a current context and knows no window.
#pragma once

#include <glad/gl.h>
