/*
 * Turns key presses into the number of generations each frame computes. The methods keep speed_ at
 * 1 or more and selected_ below states_, which is itself at least 1 so that next_state never
 * divides by zero.
 */
#include "window/run_controls.hpp"

#include <algorithm>

#include "core/automata.hpp"

namespace tessomat {

RunControls::RunControls(uint32_t speed, bool paused, uint32_t states)
    : speed_(std::clamp<uint32_t>(speed, 1, kMaxGenerationsPerFrame)),
      paused_(paused),
      states_(std::max<uint32_t>(states, 1)),
      selected_(states > 1 ? 1 : 0) {}

void RunControls::step_once() {
    paused_ = true;
    ++queued_steps_;
}

void RunControls::faster() {
    speed_ = std::min<uint32_t>(speed_ * 2, kMaxGenerationsPerFrame);
}

// Halving rounds down, so faster may not restore the speed: 5 goes to 2, then to 4.
void RunControls::slower() {
    speed_ = std::max<uint32_t>(speed_ / 2, 1);
}

void RunControls::select_state(uint32_t state) {
    if (state < states_)
        selected_ = state;
}

void RunControls::next_state(int direction) {
    // Adding states_ - 1 steps back without passing below zero: with 4 states, 0 goes to 3.
    selected_ = direction >= 0 ? (selected_ + 1) % states_ : (selected_ + states_ - 1) % states_;
}

// While paused, queued steps are handed out one a frame; a step is used up even when `remaining`
// is 0.
uint64_t RunControls::take_generations(int64_t remaining) {
    uint64_t wanted = 0;
    if (!paused_) {
        wanted = speed_;
    } else if (queued_steps_ > 0) {
        wanted = 1;
        --queued_steps_;
    }
    if (remaining >= 0)
        wanted = std::min(wanted, static_cast<uint64_t>(remaining));
    return wanted;
}

std::string status_title(uint64_t generation, const RunControls &controls, const std::string &zoom) {
    const std::string dot = " \u00b7 ";
    std::string title = "Tessomat" + dot + "generation " + std::to_string(generation) + dot +
                        std::to_string(controls.speed()) + " per frame" + dot + "paint state " +
                        std::to_string(controls.selected_state()) + dot + "zoom " + zoom;
    if (controls.paused())
        title += dot + "paused";
    return title;
}

}  // namespace tessomat
