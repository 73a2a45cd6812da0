// Shared objects kept loaded for the life of the process.
#pragma once

namespace tessomat {

// Takes one reference of our own on every shared object loaded now, once
// each, so that no later dlclose unloads it.  glfwTerminate closes the
// display and with it unloads the GL driver that the window's context
// loaded; every load of a Mesa driver maps a code heap and takes room in the
// static TLS block that its unload never gives back, so without the
// reference each run's window would leave about 10 MB of address space
// behind, and after a couple of hundred runs no driver would load at all.
void keep_loaded_libraries();

}  // namespace tessomat
