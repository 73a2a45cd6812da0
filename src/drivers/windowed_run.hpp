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

}  // namespace tessomat
