// Automata::run and the loop of every run's window: a window with an OpenGL
// 3.3 core context, generations drawn frame by frame, and the read-back at
// the end of a bounded run.  Without a
// key pressed and with the record's window settings at their defaults, a run
// computes one generation per frame under the title "Tessomat"; the keys and
// the mouse (window/) pause, step, speed up, zoom, pan, draw and edit.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "drivers/windowed_run.hpp"

#include "context/glfw_window.hpp"
#include "core/automata.hpp"
#include "core/batch_size.hpp"
#include "core/record_check.hpp"
#include "core/report.hpp"
#include "drivers/limits_query.hpp"
#include "engine/display.hpp"
#include "engine/shared.hpp"
#include "engine/stepper.hpp"
#include "gl/gl.hpp"
#include "gl/loader.hpp"
#include "window/editor.hpp"
#include "window/pattern_text.hpp"
#include "window/run_controls.hpp"
#include "window/view.hpp"
#include "window/window_input.hpp"

namespace tessomat {

namespace {

// Shortest time between two title changes, and the longest wait for events
// while paused (so that a title change held back is shown soon after).
constexpr double kTitleInterval = 0.25;

void framebuffer_size_callback(GLFWwindow *, int width, int height) {
    record_window_size(width, height);
}

void process_input(GLFWwindow *window) {
    if (glfwGetKey(window, GLFW_KEY_ESCAPE) == GLFW_PRESS)
        glfwSetWindowShouldClose(window, GLFW_TRUE);
}

// The window's title with the run's status, when the record asks for it:
// changed at most once per kTitleInterval.
class StatusTitle {
public:
    StatusTitle(GLFWwindow *window, bool enabled) : window_(window), enabled_(enabled) {}

    void show(uint64_t generation, const RunControls &controls, const View &view) {
        if (!enabled_)
            return;
        const double now = glfwGetTime();
        if (now - shown_at_ < kTitleInterval)
            return;
        std::string title = status_title(generation, controls, view.zoom_label());
        if (title != shown_) {
            glfwSetWindowTitle(window_, title.c_str());
            shown_ = std::move(title);
            shown_at_ = now;
        }
    }

private:
    GLFWwindow *window_;
    bool enabled_;
    std::string shown_ = "Tessomat";
    double shown_at_ = -kTitleInterval;
};

// The generations of the frames, computed at most one batch of about
// kBatchTime per displayed picture: a speed the GPU cannot keep up with is
// shown in parts, and the window keeps answering keys and the mouse.  A frame
// of at most kFirstBatch generations is one batch, computed with no wait for
// the GPU; a pause drops what is left of a frame.
class FrameSteps {
public:
    // Computes the next batch and returns its generations: at most what is
    // left of the current frame, or of a new one taken from `controls`, and
    // at most `remaining` (negative: no limit).
    uint64_t next(WindowProgram &program, RunControls &controls, int64_t remaining) {
        if (left_ == 0 || controls.paused())
            left_ = controls.take_generations(remaining);
        if (remaining >= 0)
            left_ = std::min(left_, static_cast<uint64_t>(remaining));
        const uint64_t now = std::min(batch_, left_);
        const double start = glfwGetTime();
        program.step(now);
        left_ -= now;
        if (left_ > 0) {
            glFinish();  // the batch's time is the GPU's, not the time to queue it
            batch_ = next_batch_size(now, glfwGetTime() - start, kBatchTime);
        }
        return now;
    }

    // Nothing computed until an event: paused, with no step asked for.
    bool idle(const RunControls &controls) const { return left_ == 0 && controls.idle(); }

private:
    static constexpr uint64_t kFirstBatch = 64;
    static constexpr double kBatchTime = 1.0 / 30;
    uint64_t left_ = 0;
    uint64_t batch_ = kFirstBatch;
};

// Destroys the window on every way out of a run, after the GPU objects of the
// run (declared later) are gone.
struct WindowGuard {
    GLFWwindow *window;
    ~WindowGuard() {
        if (window)
            glfwDestroyWindow(window);
    }
};

thread_local WindowInterrupt *current_interrupt = nullptr;

// Changes the program's grid from `current` to `target`, cell by cell.
void write_grid(WindowProgram &program, const CellVector &current, const CellVector &target,
                uint32_t width) {
    for (size_t i = 0; i < target.size(); ++i)
        if (current[i] != target[i])
            program.paint(static_cast<uint32_t>(i % width), static_cast<uint32_t>(i / width),
                          target[i]);
}

// The clipboard's pattern, or false when it holds none the automaton can
// take (said on the standard output, as the engine's other refusals are).
bool clipboard_pattern(GLFWwindow *window, uint32_t states, Pattern &pattern) {
    const char *text = glfwGetClipboardString(window);
    std::string problem;
    if (text != nullptr && parse_pattern_rle(text, states, pattern, problem))
        return true;
    report(text == nullptr ? std::string("Cannot paste: the clipboard holds no text")
                           : "Cannot paste: " + problem);
    return false;
}

// Applies the window's edits to the program's grid, in order, keeping what
// undo needs in `editor`; copies go to the system clipboard as RLE.
void apply_edits(const std::vector<EditRequest> &edits, WindowProgram &program, Editor &editor,
                 GLFWwindow *window, const Automata &record) {
    const uint32_t width = record.sim_width, states = record.states;
    for (const EditRequest &e : edits) {
        if (e.kind == EditKind::kPaint) {
            program.paint(e.x, e.y, e.state);
            continue;
        }
        const CellVector grid = program.read();
        CellVector target;
        Pattern pattern;
        switch (e.kind) {
        case EditKind::kStroke:
            editor.remember(grid);
            continue;
        case EditKind::kCopy:
        case EditKind::kCut:
            if (!editor.has_selection())
                continue;
            glfwSetClipboardString(
                window, pattern_rle(editor.copy(grid), states, record.rule_name).c_str());
            if (e.kind == EditKind::kCopy)
                continue;
            target = editor.cleared(grid);
            break;
        case EditKind::kClear:
            target = editor.cleared(grid);
            break;
        case EditKind::kFill:
            target = editor.filled(grid);
            break;
        case EditKind::kPaste:
            if (!clipboard_pattern(window, states, pattern))
                continue;
            target = editor.pasted(grid, pattern, e.cell);
            break;
        case EditKind::kUndo:
        case EditKind::kRedo:
            if (e.kind == EditKind::kUndo ? editor.undo(grid, target) : editor.redo(grid, target))
                write_grid(program, grid, target, width);
            continue;
        default:  // a turn of the clipboard's pattern
            if (!clipboard_pattern(window, states, pattern))
                continue;
            if (e.kind == EditKind::kRotateClockwise || e.kind == EditKind::kRotateAnticlockwise)
                pattern = rotated(pattern, e.kind == EditKind::kRotateClockwise);
            else
                pattern = mirrored(pattern, e.kind == EditKind::kMirrorAcross);
            glfwSetClipboardString(window, pattern_rle(pattern, states, record.rule_name).c_str());
            continue;
        }
        if (target != grid) {
            editor.remember(grid);
            write_grid(program, grid, target, width);
        }
    }
}

}  // namespace

WindowInterrupt::WindowInterrupt(InterruptCheck check)
    : check_(std::move(check)), previous_(current_interrupt) {
    current_interrupt = this;
}

WindowInterrupt::~WindowInterrupt() {
    current_interrupt = previous_;
}

// Asks the innermost WindowInterrupt of this thread, once it has answered
// true never again.
bool window_interrupted() {
    WindowInterrupt *interrupt = current_interrupt;
    if (interrupt == nullptr || !interrupt->check_)
        return false;
    if (!interrupt->interrupted_)
        interrupt->interrupted_ = interrupt->check_();
    return interrupt->interrupted_;
}

int Automata::run() {
    return run(-1);
}

int Automata::run(int iterations) {
    generation = 0;
    if (const std::string problem = record_problem(*this); !problem.empty()) {
        report(problem);
        return -1;
    }
    return run_in_window(*this, iterations, [this](const SharedResources &shared) {
        return std::make_unique<Stepper>(shared, *this);
    });
}

int run_in_window(Automata &record, int iterations, const WindowProgramMaker &make) {
    // Generations still to compute before the read-back; negative: no read-back.
    int64_t remaining = iterations > 0 ? iterations - 1 : iterations;

    if (std::string missing; !load_glfw(missing)) {
        report("Failed to create GLFW window");
        report(missing);
        return -1;
    }
    GlfwSession glfw;
    hint_gl33_core(/*visible=*/true);
    WindowGuard guard{glfwCreateWindow(window_width, window_height, "Tessomat", nullptr, nullptr)};
    GLFWwindow *window = guard.window;
    if (!window) {
        report("Failed to create GLFW window");
        if (const std::string reason = glfw_failure(); !reason.empty())
            report(reason);  // e.g. "X11: Failed to open display :57"
        return -1;
    }
    glfwMakeContextCurrent(window);
    glfwSetFramebufferSizeCallback(window, framebuffer_size_callback);
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    record_window_size(width, height);
    if (!gl::load_functions(glfwGetProcAddress, nullptr)) {
        report("Failed to initialize GLAD");
        return -1;
    }
    if (const std::string problem = grid_size_problem(record, largest_grid_side());
        !problem.empty()) {
        report(problem);
        return -1;
    }
    glViewport(0, 0, window_width, window_height);

    {
        SharedResources shared;
        const std::unique_ptr<WindowProgram> program = make(shared);
        if (!program)
            return -1;
        Display display(shared, record.palette);
        View view(record.sim_width, record.sim_height);
        view.set_hexagonal(record.hexagonal);
        RunControls controls(record.generations_per_frame, record.start_paused, record.states);
        Editor editor(record.sim_width, record.sim_height, record.states);
        WindowInput input(window, view, controls, editor, record.sim_width, record.sim_height);
        StatusTitle title(window, record.status_in_title);
        FrameSteps frame_steps;
        // A bounded run's result is whatever its read-back gives: a run ended
        // early from the window leaves `output` empty, never holding an older grid.
        if (iterations >= 0)
            record.output.clear();
        bool read = false;
        while (!glfwWindowShouldClose(window) && !window_interrupted()) {
            process_input(window);
            apply_edits(input.take_edits(), *program, editor, window, record);
            if (remaining == 0) {
                record.output = program->read();
                read = true;
                glfwPollEvents();
                break;
            }
            // The last frame of a bounded run computes only what is left.
            const uint64_t now = frame_steps.next(*program, controls, remaining);
            record.generation += now;
            if (remaining > 0)
                remaining -= static_cast<int64_t>(now);
            title.show(record.generation, controls, view);
            display.draw(program->display_texture(), view.transform(window_width, window_height),
                         window_width, window_height, record.hexagonal,
                         editor.has_selection() ? &editor.selection() : nullptr);
            glfwSwapBuffers(window);
            // Paused, the loop sleeps until something happens.
            if (frame_steps.idle(controls))
                glfwWaitEventsTimeout(kTitleInterval);
            else
                glfwPollEvents();
        }
        // Cells painted just before the window closed still count.
        apply_edits(input.take_edits(), *program, editor, window, record);
        if (record.read_back_on_close && !read)
            record.output = program->read();
    }
    glfwMakeContextCurrent(nullptr);
    return 0;
}

}  // namespace tessomat
