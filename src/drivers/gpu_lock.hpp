// One GL user at a time: the windowed run and the off-screen computations of a
// process take this lock for as long as they use a context.
#pragma once

#include <mutex>

namespace tessomat {

std::mutex &gpu_mutex();

}  // namespace tessomat
