// The keys and the mouse of a run's window, turned into changes of the view,
// of the run controls and of the editor's selection, and into edits of the
// grid (cells to paint, copy, paste, undo, ...) for the run's loop to apply.
// Installed as the window's GLFW callbacks for the life of the run.
#pragma once

#include <cstdint>
#include <vector>

#include "context/glfw_library.hpp"
#include "window/editor.hpp"
#include "window/run_controls.hpp"
#include "window/view.hpp"

namespace tessomat {

enum class EditKind {
    kPaint,   // cell (x, y) to `state`
    kStroke,  // a drawn stroke begins: what it changes is undone as one edit
    kCopy, kCut, kClear, kFill,  // of the selection; copies go to the clipboard
    kPaste,   // the clipboard's pattern, its upper-left cell at `cell`
    kUndo, kRedo,
    // Of the clipboard's pattern, for the next paste.
    kRotateClockwise, kRotateAnticlockwise, kMirrorAcross, kMirrorUpDown,
};

struct EditRequest {
    EditKind kind = EditKind::kPaint;
    uint32_t x = 0, y = 0;  // kPaint: on the grid
    uint32_t state = 0;
    Cell cell{0, 0};        // kPaste: the cell under the pointer, unwrapped
};

class WindowInput {
public:
    WindowInput(GLFWwindow *window, View &view, RunControls &controls, Editor &editor,
                uint32_t grid_width, uint32_t grid_height);
    ~WindowInput();
    WindowInput(const WindowInput &) = delete;
    WindowInput &operator=(const WindowInput &) = delete;

    // The edits asked for since the last call, in order.
    std::vector<EditRequest> take_edits();

private:
    // What a held button or key is doing while the pointer moves.
    enum class Drag { kNone, kPan, kPaint, kSelect };
    // Backspace paints like a button; this stands for it among button numbers.
    static constexpr int kBackspaceSource = -1;

    static WindowInput &of(GLFWwindow *window);
    static void on_key(GLFWwindow *window, int key, int scancode, int action, int mods);
    static void on_char(GLFWwindow *window, unsigned int codepoint);
    static void on_button(GLFWwindow *window, int button, int action, int mods);
    static void on_cursor(GLFWwindow *window, double x, double y);
    static void on_scroll(GLFWwindow *window, double dx, double dy);

    // The framebuffer point at the centre of the pixel under window position (x, y).
    void framebuffer_point(double x, double y, double &fx, double &fy, int &width,
                           int &height) const;
    Cell cell_under(double x, double y) const;
    void start_stroke(int source, uint32_t state);
    void extend_stroke(double x, double y);
    void end_drag(int source);
    void paint(Cell cell, uint32_t state);
    void ask(EditKind kind);
    // Ctrl and a key: the editor's commands.
    void on_command_key(int key, bool shift);

    GLFWwindow *window_;
    View &view_;
    RunControls &controls_;
    Editor &editor_;
    uint32_t grid_width_;
    uint32_t grid_height_;
    Drag drag_ = Drag::kNone;
    int drag_source_ = 0;
    uint32_t stroke_state_ = 0;
    Cell stroke_last_{0, 0};
    Cell select_from_{0, 0};
    double pointer_x_ = 0.0;
    double pointer_y_ = 0.0;
    double scroll_ = 0.0;
    std::vector<EditRequest> edits_;
};

}  // namespace tessomat
