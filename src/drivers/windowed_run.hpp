// The window loop of a run, shared by every program the window can show
// (engine/window_program.hpp): Automata::run's Moore automata and the
// programs of neighbourhoods (drivers/neighbourhood_window.hpp).
#pragma once

#include <functional>
#include <memory>

#include "core/automata.hpp"
#include "engine/shared.hpp"
#include "engine/window_program.hpp"

namespace tessomat {

// Builds the program once the window's context is current; nullptr after
// reporting why it cannot.
using WindowProgramMaker =
    std::function<std::unique_ptr<WindowProgram>(const SharedResources &)>;

// Opens a window of the record's size, settings and palette over the program
// that `make` builds, and runs it as Automata::run(iterations) does, setting
// the record's `generation` and `output` as that does.  The record must have
// passed its checks.  Returns 0, or -1 after reporting why the run could not
// start.
int run_in_window(Automata &record, int iterations, const WindowProgramMaker &make);

// While one lives, the window runs on its thread ask `check` once a frame
// (the bindings ask whether a signal such as SIGTERM is to stop the
// program); one it answers true ends as if its window were closed, and
// interrupted() says so.
class WindowInterrupt {
public:
    explicit WindowInterrupt(InterruptCheck check);
    ~WindowInterrupt();
    WindowInterrupt(const WindowInterrupt &) = delete;
    WindowInterrupt &operator=(const WindowInterrupt &) = delete;
    bool interrupted() const { return interrupted_; }

private:
    friend bool window_interrupted();
    InterruptCheck check_;
    WindowInterrupt *previous_;
    bool interrupted_ = false;
};

}  // namespace tessomat
