// What the keys of a run's window decide besides the view: pause, single
// steps, the speed, the state that drawing paints, and the title that reports
// them.  Plain state, no window: the window driver asks it each frame how many
// generations to compute.
#pragma once

#include <cstdint>
#include <string>

namespace tessomat {

class RunControls {
public:
    // `speed` is clamped to 1 .. kMaxGenerationsPerFrame; the selected state
    // starts at 1 (0 when the automaton has a single state).
    RunControls(uint32_t speed, bool paused, uint32_t states);

    void toggle_pause() { paused_ = !paused_; }
    // Pauses, and asks for exactly one generation in the next frame.
    void step_once();
    // Doubles / halves the generations per frame, within 1 .. kMaxGenerationsPerFrame.
    void faster();
    void slower();

    // Selects `state` for drawing; a state the automaton does not have is ignored.
    void select_state(uint32_t state);
    // Steps through all states of the automaton, wrapping around.
    void next_state(int direction);

    // The generations to compute in this frame, at most `remaining` (a
    // negative `remaining` is no limit); takes the asked-for single steps.
    uint64_t take_generations(int64_t remaining);
    // Paused with no step asked for: the frame computes nothing.
    bool idle() const { return paused_ && queued_steps_ == 0; }

    bool paused() const { return paused_; }
    uint32_t speed() const { return speed_; }
    uint32_t selected_state() const { return selected_; }

private:
    uint32_t speed_;
    bool paused_;
    uint32_t states_;
    uint32_t selected_;
    uint64_t queued_steps_ = 0;
};

// "Tessomat · generation 1234 · 8 per frame · paint state 3 · zoom 24 px/cell · paused",
// with `zoom` as View::zoom_label gives it.
std::string status_title(uint64_t generation, const RunControls &controls, const std::string &zoom);

}  // namespace tessomat
