/*
 * Keys, characters, buttons, motion and scrolling arrive through static GLFW callbacks, which find
 * their object by the window's user pointer. View, run-control and selection changes happen inside
 * the callback, while grid edits queue up in edits_ until take_edits hands them over. One drag
 * state, tagged with the button or key that began it, decides what pointer motion does. The last
 * handled pointer position is shared by the handlers, so an edit lands on the cell the pointer had
 * reached in event order.
 */
#include "window/window_input.hpp"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace tessomat {

namespace {

// A stroke longer than this between two pointer positions is not a drag but a
// jump (the view moved under it): only its end is painted.
constexpr int64_t kLongestStrokeStep = 4096;

}  // namespace

WindowInput::WindowInput(GLFWwindow *window, View &view, RunControls &controls,
                         Editor &editor, uint32_t grid_width, uint32_t grid_height)
    : window_(window),
      view_(view),
      controls_(controls),
      editor_(editor),
      grid_width_(grid_width),
      grid_height_(grid_height) {
    // Set before the callbacks, since of() dereferences this pointer in each of them.
    glfwSetWindowUserPointer(window, this);
    glfwSetKeyCallback(window, on_key);
    glfwSetCharCallback(window, on_char);
    glfwSetMouseButtonCallback(window, on_button);
    glfwSetCursorPosCallback(window, on_cursor);
    glfwSetScrollCallback(window, on_scroll);
    // Gives a key or click that comes before the first motion event a real position to act on, not
    // (0, 0).
    glfwGetCursorPos(window, &pointer_x_, &pointer_y_);
}

WindowInput::~WindowInput() {
    // The window must still exist here. Callbacks go before the user pointer, so that none can run
    // once of() would find null.
    glfwSetKeyCallback(window_, nullptr);
    glfwSetCharCallback(window_, nullptr);
    glfwSetMouseButtonCallback(window_, nullptr);
    glfwSetCursorPosCallback(window_, nullptr);
    glfwSetScrollCallback(window_, nullptr);
    glfwSetWindowUserPointer(window_, nullptr);
}

std::vector<EditRequest> WindowInput::take_edits() {
    // Leaves an empty queue behind, so a request is handed over once.
    return std::exchange(edits_, {});
}

void WindowInput::ask(EditKind kind) {
    EditRequest request;
    request.kind = kind;
    // The cell is fixed at the moment of asking: moving the pointer before the loop applies the
    // request does not move a paste.
    request.cell = cell_under(pointer_x_, pointer_y_);
    edits_.push_back(request);
}

WindowInput &WindowInput::of(GLFWwindow *window) {
    return *static_cast<WindowInput *>(glfwGetWindowUserPointer(window));
}

void WindowInput::framebuffer_point(double x, double y, double &fx, double &fy, int &width,
                                    int &height) const {
    int window_width = 0, window_height = 0;
    glfwGetWindowSize(window_, &window_width, &window_height);
    glfwGetFramebufferSize(window_, &width, &height);
    // Scales window coordinates to framebuffer pixels, with 1.0 in place of a division by zero. In
    // an 800 x 600 window with a 1600 x 1200 framebuffer, pointer (10.3, 20.7) gives fx = 10.5 * 2
    // = 21 and fy = 1200 - 20.5 * 2 = 1159.
    const double ratio_x = window_width > 0 ? static_cast<double>(width) / window_width : 1.0;
    const double ratio_y = window_height > 0 ? static_cast<double>(height) / window_height : 1.0;
    // The pointer is on the pixel whose top-left corner is (floor x, floor y)
    // in window coordinates, y down; the view counts y up from the bottom.
    fx = (std::floor(x) + 0.5) * ratio_x;
    fy = height - (std::floor(y) + 0.5) * ratio_y;
}

Cell WindowInput::cell_under(double x, double y) const {
    double fx = 0, fy = 0;
    int width = 0, height = 0;
    framebuffer_point(x, y, fx, fy, width, height);
    return view_.cell_at(fx, fy, width, height);
}

void WindowInput::paint(Cell cell, uint32_t state) {
    // Wrapped before the casts to unsigned, which would turn a negative coordinate into a huge
    // one. The request's kind stays at its default, kPaint.
    const Cell on_grid = wrap(cell, grid_width_, grid_height_);
    EditRequest request;
    request.x = static_cast<uint32_t>(on_grid.x);
    request.y = static_cast<uint32_t>(on_grid.y);
    request.state = state;
    edits_.push_back(request);
}

void WindowInput::start_stroke(int source, uint32_t state) {
    // A drag in progress keeps its owner; a second button or Backspace does not take it over.
    if (drag_ != Drag::kNone)
        return;
    drag_ = Drag::kPaint;
    drag_source_ = source;
    stroke_state_ = state;
    // The stroke marker must precede the first painted cell, or that cell would fall outside the
    // edit that undo takes back.
    ask(EditKind::kStroke);
    // Kept unwrapped, so that a stroke crossing the grid's edge goes on as a short line and not as
    // one back across the whole grid.
    stroke_last_ = cell_under(pointer_x_, pointer_y_);
    paint(stroke_last_, state);
}

void WindowInput::extend_stroke(double x, double y) {
    const Cell to = cell_under(x, y);
    // Tested on each axis apart: a step of exactly 4096 is still drawn as a line, while one from x
    // = 0 to x = 5000 paints a single cell.
    if (std::llabs(to.x - stroke_last_.x) > kLongestStrokeStep ||
        std::llabs(to.y - stroke_last_.y) > kLongestStrokeStep) {
        paint(to, stroke_state_);
    } else {
        const std::vector<Cell> cells = line_cells(stroke_last_, to);
        // Starts at 1 because cell 0 is the end of the previous step, already painted.
        for (size_t i = 1; i < cells.size(); ++i)
            paint(cells[i], stroke_state_);
    }
    stroke_last_ = to;
}

void WindowInput::end_drag(int source) {
    // Only the source that began the drag ends it: releasing the right button during a left-button
    // stroke changes nothing.
    if (drag_ != Drag::kNone && drag_source_ == source)
        drag_ = Drag::kNone;
}

void WindowInput::on_key(GLFWwindow *window, int key, int, int action, int mods) {
    WindowInput &self = of(window);
    // Handled before the modifiers are looked at, so letting go of Backspace ends its stroke even
    // with Control held.
    if (action == GLFW_RELEASE) {
        if (key == GLFW_KEY_BACKSPACE)
            self.end_drag(kBackspaceSource);
        return;
    }
    // False for auto-repeat. Stepping, panning and Tab go on repeating while held; pausing and the
    // queued commands act once per press.
    const bool pressed = action == GLFW_PRESS;
    const bool shift = (mods & GLFW_MOD_SHIFT) != 0;
    // Returns whether or not the key is a command, so Control with R or V never reaches the plain
    // meaning below.
    if ((mods & GLFW_MOD_CONTROL) != 0) {
        if (pressed)
            self.on_command_key(key, shift);
        return;
    }
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    // Shifted arrows return from here, so Shift and Right pans without stepping. Other shifted
    // keys fall through to the switch below, where Tab and R read shift themselves.
    if (shift) {
        // Shift and an arrow pan: Left shows what lies to the left, and so on.
        switch (key) {
        case GLFW_KEY_LEFT:
            self.view_.pan_cells(-self.view_.pan_step_x(width), 0);
            return;
        case GLFW_KEY_RIGHT:
            self.view_.pan_cells(self.view_.pan_step_x(width), 0);
            return;
        case GLFW_KEY_UP:
            self.view_.pan_cells(0, self.view_.pan_step_y(height));
            return;
        case GLFW_KEY_DOWN:
            self.view_.pan_cells(0, -self.view_.pan_step_y(height));
            return;
        default:
            break;
        }
    }
    switch (key) {
    case GLFW_KEY_ESCAPE:
        // Also read as a held key by the loop; a press and release within one
        // frame is seen only here.
        glfwSetWindowShouldClose(window, GLFW_TRUE);
        break;
    case GLFW_KEY_SPACE:
        if (pressed)
            self.controls_.toggle_pause();
        break;
    case GLFW_KEY_N:
    case GLFW_KEY_RIGHT:
        self.controls_.step_once();
        break;
    case GLFW_KEY_HOME:
        self.view_.reset();
        break;
    case GLFW_KEY_TAB:
        self.controls_.next_state(shift ? -1 : 1);
        break;
    case GLFW_KEY_BACKSPACE:
        // The press opens a stroke of state 0. Repeats write 0 again under a resting pointer, but
        // only while Backspace owns the stroke: pressed during a mouse drag, it does nothing.
        if (pressed)
            self.start_stroke(kBackspaceSource, 0);
        else if (self.drag_ == Drag::kPaint && self.drag_source_ == kBackspaceSource)
            self.paint(self.cell_under(self.pointer_x_, self.pointer_y_), 0);
        break;
    case GLFW_KEY_DELETE:
        if (pressed)
            self.ask(EditKind::kClear);
        break;
    case GLFW_KEY_R:
        if (pressed)
            self.ask(shift ? EditKind::kRotateAnticlockwise : EditKind::kRotateClockwise);
        break;
    case GLFW_KEY_H:
        if (pressed)
            self.ask(EditKind::kMirrorAcross);
        break;
    case GLFW_KEY_V:
        if (pressed)
            self.ask(EditKind::kMirrorUpDown);
        break;
    default:
        break;
    }
}

void WindowInput::on_command_key(int key, bool shift) {
    switch (key) {
    case GLFW_KEY_C:
        ask(EditKind::kCopy);
        break;
    case GLFW_KEY_X:
        ask(EditKind::kCut);
        break;
    case GLFW_KEY_V:
        ask(EditKind::kPaste);
        break;
    case GLFW_KEY_F:
        ask(EditKind::kFill);
        break;
    case GLFW_KEY_Z:
        ask(shift ? EditKind::kRedo : EditKind::kUndo);
        break;
    case GLFW_KEY_Y:
        ask(EditKind::kRedo);
        break;
    case GLFW_KEY_A:
        // Acts on the editor at once; the other commands wait in the queue.
        editor_.select_all();
        break;
    default:
        break;
    }
}

void WindowInput::on_char(GLFWwindow *window, unsigned int codepoint) {
    // Characters rather than keys, so that + and the digits work whatever the
    // keyboard layout puts them on.  '=' is + without Shift on many layouts.
    WindowInput &self = of(window);
    // '0' is taken by the view reset before the digit range is tested, so digits select states 1
    // to 9: '3' - '0' gives 3.
    if (codepoint == '+' || codepoint == '=')
        self.controls_.faster();
    else if (codepoint == '-')
        self.controls_.slower();
    else if (codepoint == '0')
        self.view_.reset();
    else if (codepoint >= '1' && codepoint <= '9')
        self.controls_.select_state(codepoint - '0');
}

void WindowInput::on_button(GLFWwindow *window, int button, int action, int mods) {
    // The pointer is where the last motion event put it: asking the window
    // system instead would give where it is now, after events not yet handled.
    WindowInput &self = of(window);
    if (action == GLFW_RELEASE) {
        self.end_drag(button);
        return;
    }
    if (self.drag_ != Drag::kNone)
        return;
    // The branches with a modifier come before the plain ones for the same button, which would
    // match as well.
    if (button == GLFW_MOUSE_BUTTON_LEFT && (mods & GLFW_MOD_SHIFT)) {
        self.drag_ = Drag::kSelect;
        self.drag_source_ = button;
        self.select_from_ = self.cell_under(self.pointer_x_, self.pointer_y_);
        self.editor_.select(self.select_from_, self.select_from_);
    } else if (button == GLFW_MOUSE_BUTTON_LEFT) {
        // The state is copied into the stroke, so selecting another one halfway does not change
        // what this stroke paints.
        self.start_stroke(button, self.controls_.selected_state());
    } else if (button == GLFW_MOUSE_BUTTON_RIGHT && (mods & GLFW_MOD_CONTROL)) {
        self.start_stroke(button, 0);
    } else if (button == GLFW_MOUSE_BUTTON_RIGHT || button == GLFW_MOUSE_BUTTON_MIDDLE) {
        self.drag_ = Drag::kPan;
        self.drag_source_ = button;
    }
}

void WindowInput::on_cursor(GLFWwindow *window, double x, double y) {
    WindowInput &self = of(window);
    if (self.drag_ == Drag::kPan) {
        int window_width = 0, window_height = 0, width = 0, height = 0;
        glfwGetWindowSize(window, &window_width, &window_height);
        glfwGetFramebufferSize(window, &width, &height);
        if (window_width > 0 && window_height > 0) {
            // Floored positions make the pan move by whole window pixels without losing fractions
            // over several events: 10.2 to 10.9 gives 0, then 10.9 to 11.1 gives 1. The y
            // difference is taken the other way round because the view counts y upwards.
            const double dx = (std::floor(x) - std::floor(self.pointer_x_)) * width / window_width;
            const double dy = (std::floor(self.pointer_y_) - std::floor(y)) * height / window_height;
            self.view_.pan_pixels(dx, dy, width, height);
        }
    } else if (self.drag_ == Drag::kPaint) {
        self.extend_stroke(x, y);
    } else if (self.drag_ == Drag::kSelect) {
        self.editor_.select(self.select_from_, self.cell_under(x, y));
    }
    // Updated last, since the pan above needs the previous position.
    self.pointer_x_ = x;
    self.pointer_y_ = y;
}

void WindowInput::on_scroll(GLFWwindow *window, double, double dy) {
    // Whole notches zoom; a touchpad's fractions add up to them.
    WindowInput &self = of(window);
    self.scroll_ += dy;
    // Truncation goes towards zero, so both directions need a full notch. Three events of 0.4 add
    // up to 1.2, which zooms one step and leaves 0.2 for later.
    const int steps = static_cast<int>(std::trunc(self.scroll_));
    if (steps == 0)
        return;
    self.scroll_ -= steps;
    double fx = 0, fy = 0;
    int width = 0, height = 0;
    self.framebuffer_point(self.pointer_x_, self.pointer_y_, fx, fy, width, height);
    self.view_.zoom(steps, fx, fy, width, height);
}

}  // namespace tessomat
