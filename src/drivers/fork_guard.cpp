#include "drivers/fork_guard.hpp"

#include <unistd.h>

#include <atomic>

namespace tessomat {

namespace {

// The process whose GL state this is; 0 until the GPU lock is first taken.
std::atomic<pid_t> owner{0};

}  // namespace

const char *forked_child_problem() {
    const pid_t self = getpid();  // asked every time: a fork changes it
    pid_t expected = 0;
    if (owner.compare_exchange_strong(expected, self) || expected == self)
        return nullptr;
    return "This process was forked from one that had used the GPU, whose OpenGL state a "
           "forked child cannot use; start worker processes with the 'spawn' or 'forkserver' "
           "method (multiprocessing.get_context('spawn')) instead of 'fork'";
}

}  // namespace tessomat
