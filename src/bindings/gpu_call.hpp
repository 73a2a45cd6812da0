// What every binding that reaches the GPU shares: the GPU lock (refused in a
// forked child), the Ctrl-C check between batches of generations and between
// a window's frames, and the Python exception for a run that did not finish.
#pragma once

#include <nanobind/nanobind.h>

#include <mutex>
#include <stdexcept>

#include "core/automata.hpp"
#include "drivers/fork_guard.hpp"
#include "drivers/gpu_lock.hpp"
#include "drivers/windowed_run.hpp"

namespace tessomat::bindings {

// The GPU lock, taken with the interpreter lock released so that a thread
// waiting for the GPU never keeps the thread that holds it from Python.  A
// forked child raises RuntimeError instead of waiting on a lock or a driver
// that its parent's threads held.
inline std::unique_lock<std::mutex> lock_gpu() {
    if (const char *problem = forked_child_problem())
        throw std::runtime_error(problem);
    std::unique_lock<std::mutex> lock(gpu_mutex(), std::defer_lock);
    nanobind::gil_scoped_release released;
    lock.lock();
    return lock;
}

// Asked between batches of generations computed without the interpreter
// lock: takes it back just long enough to see whether Ctrl-C was pressed.
inline bool python_interrupted() {
    nanobind::gil_scoped_acquire acquired;
    return PyErr_CheckSignals() != 0;
}

// ValueError for a refused automaton, RuntimeError when there is no context,
// and the signal handler's own exception for an interrupted one.
inline void raise_unless_done(const ComputeStatus &status) {
    switch (status.code) {
    case ComputeStatus::kDone:
        return;
    case ComputeStatus::kRefused:
        throw nanobind::value_error(status.message.c_str());
    case ComputeStatus::kNoContext:
        throw std::runtime_error(status.message);
    case ComputeStatus::kInterrupted:
        throw nanobind::python_error();
    }
}

// Runs `call`, which returns a ComputeStatus, holding the GPU lock and
// without the interpreter lock, then raises as raise_unless_done does.
template <typename Call>
void call_on_gpu(Call call) {
    ComputeStatus status;
    {
        auto gpu = lock_gpu();
        nanobind::gil_scoped_release released;
        status = call();
    }
    raise_unless_done(status);
}

// Runs `run`, a window's run returning its status, holding the GPU lock; a
// signal whose Python handler raises (Ctrl-C, or SIGTERM that the command
// line turns into an exception) closes the window at the next frame, and
// the handler's exception is raised.
template <typename Run>
int run_stoppable(Run run) {
    auto gpu = lock_gpu();
    WindowInterrupt interrupt(python_interrupted);
    const int status = run();
    if (interrupt.interrupted())
        throw nanobind::python_error();
    return status;
}

}  // namespace tessomat::bindings
