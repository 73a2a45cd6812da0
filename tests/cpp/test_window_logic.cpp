// The window's view arithmetic (zoom, pan, torus wrap, strokes), its run
// controls (pause, steps, speed, state selection, status title) and its
// editor (patterns as RLE, their turns, the bounded undo history), without a
// window.
// Prints every failed check and exits non-zero when there was one.

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "window/editor.hpp"
#include "window/pattern_text.hpp"
#include "window/run_controls.hpp"
#include "window/view.hpp"
#include "check.hpp"

namespace {

using tessomat::Cell;
using tessomat::RunControls;
using tessomat::View;
using test::check;

std::string str(Cell c) {
    return "(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")";
}

bool same(Cell a, Cell b) {
    return a.x == b.x && a.y == b.y;
}

// A grid size in cells (grid_w, grid_h) paired with a framebuffer size in pixels (fb_w, fb_h); the
// two ratios need not agree, so a fitted cell may be wider than it is tall.
struct Case {
    uint32_t grid_w, grid_h;
    int fb_w, fb_h;
};

const std::vector<Case> kCases = {
    {40, 30, 800, 600},   // 20 pixels per cell, the same across and up
    {8, 6, 800, 600},     // large cells
    {800, 600, 800, 600}, // one pixel per cell
    {97, 13, 640, 360},   // stretched unevenly
    {4096, 4096, 800, 600},
};

// The wrapped cell that framebuffer pixel (i, j) shows, as the display program
// computes it from the view's transform.
Cell shown(const View &view, const Case &c, int i, int j) {
    const tessomat::ViewTransform t = view.transform(c.fb_w, c.fb_h);
    // The 0.5 samples the pixel's centre. The floor matters for negative coordinates: -0.3 becomes
    // cell -1, which wraps to the last column, where a bare cast would give cell 0.
    const double x = t.origin_x + (i + 0.5) * t.cells_per_pixel_x;
    const double y = t.origin_y + (j + 0.5) * t.cells_per_pixel_y;
    return tessomat::wrap({static_cast<int64_t>(std::floor(x)), static_cast<int64_t>(std::floor(y))},
                          c.grid_w, c.grid_h);
}

void test_fitted_view_stretches_the_grid() {
    for (const Case &c : kCases) {
        View view(c.grid_w, c.grid_h);
        for (int i : {0, c.fb_w / 3, c.fb_w - 1})
            for (int j : {0, c.fb_h / 2, c.fb_h - 1}) {
                // Worked out from the sizes alone, without the view: on 40 cells over 800 pixels,
                // pixel 266 gives 266.5 * 40 / 800 = 13.325, so column 13. The values are never
                // negative, so the cast rounds down.
                const Cell expected{static_cast<int64_t>((i + 0.5) * c.grid_w / c.fb_w),
                                    static_cast<int64_t>((j + 0.5) * c.grid_h / c.fb_h)};
                check(same(shown(view, c, i, j), expected),
                      "fitted pixel " + std::to_string(i) + "," + std::to_string(j) + " shows " +
                          str(shown(view, c, i, j)) + ", expected " + str(expected));
            }
    }
}

// Zooming keeps the cell under the pointer's pixel, in every step of a zoom
// in and back out, and every level from one pixel per cell up puts cell edges
// on pixel edges: every cell is a square block of `scale` pixels.
void test_zoom_keeps_the_cell_under_the_pointer() {
    for (const Case &c : kCases) {
        for (int i : {0, 13, c.fb_w / 2, c.fb_w - 1}) {
            for (int j : {0, 7, c.fb_h - 1}) {
                View view(c.grid_w, c.grid_h);
                const Cell under = shown(view, c, i, j);
                // The steps add up on one view, so an error in one zoom carries into the next.
                // Both signs and the large jumps -10 and 25 are there to move far through the
                // levels in each direction.
                for (int steps : {1, 1, 3, 1, -2, -4, -3, -10, 25, -1}) {
                    // The pointer is given as the pixel's centre, the same point that shown()
                    // samples; a pointer on the pixel's edge could belong to the neighbouring
                    // cell.
                    view.zoom(steps, i + 0.5, j + 0.5, c.fb_w, c.fb_h);
                    const Cell now = shown(view, c, i, j);
                    check(same(now, under), "zoom " + std::to_string(steps) + " at pixel " +
                                                std::to_string(i) + "," + std::to_string(j) +
                                                " shows " + str(now) + ", was " + str(under));
                    // Pixels per cell. Below 1 several cells share a pixel, so there are no cell
                    // edges to line up and the block checks are skipped.
                    const double scale = view.scale_x(c.fb_w);
                    if (scale >= 1.0) {
                        const tessomat::ViewTransform t = view.transform(c.fb_w, c.fb_h);
                        // The origin is in cells, so times the scale it is in pixels, and a whole
                        // number there puts every cell edge on a pixel edge. The tolerance absorbs
                        // floating-point rounding.
                        const double px = t.origin_x * scale, py = t.origin_y * scale;
                        check(std::fabs(px - std::round(px)) < 1e-6 &&
                                  std::fabs(py - std::round(py)) < 1e-6,
                              "cell edges off pixel edges at scale " + std::to_string(scale));
                        // The block around the pointer's pixel is `scale` pixels wide.
                        int left = i, right = i;
                        while (left > 0 && same(shown(view, c, left - 1, j), under)) --left;
                        while (right < c.fb_w - 1 && same(shown(view, c, right + 1, j), under)) ++right;
                        // A block that reaches the framebuffer's border may be cut off, so only
                        // blocks with both ends inside are measured. Both ends are inclusive,
                        // hence the + 1: pixels 24 to 47 make a block of 24.
                        if (left > 0 && right < c.fb_w - 1 && scale < c.grid_w)
                            check(right - left + 1 == static_cast<int>(scale),
                                  "a cell is " + std::to_string(right - left + 1) +
                                      " pixels wide at scale " + std::to_string(scale));
                    }
                }
                // The cell was recorded in the fitted view before the first zoom, so finding it
                // again shows that reset drops the zoom's origin as well as its scale.
                view.reset();
                check(view.fitted() && same(shown(view, c, i, j), under), "reset is not the fitted view");
            }
        }
    }
}

void test_zoom_levels_and_first_step_from_the_stretched_view() {
    View view(40, 30);  // 20 pixels per cell in 800 x 600
    // The fitted scale of 20 lies between the levels 16 and 24, so the first step must go to the
    // next level in its direction, not one level beyond it.
    view.zoom(1, 400.5, 300.5, 800, 600);
    check(view.scale_x(800) == 24 && view.scale_y(600) == 24, "one step in from 20 is not 24");
    // Without this the step out would start from 24 instead of from the stretched view's 20.
    view.reset();
    view.zoom(-1, 400.5, 300.5, 800, 600);
    check(view.scale_x(800) == 16, "one step out from 20 is not 16");
    view.zoom(-100, 400.5, 300.5, 800, 600);
    check(view.scale_x(800) == View::levels().front(), "zooming out stops at the smallest level");
    view.zoom(100, 400.5, 300.5, 800, 600);
    check(view.scale_x(800) == View::levels().back(), "zooming in stops at the largest level");
}

void test_pan_wraps_around_the_torus() {
    const Case c{40, 30, 800, 600};
    View view(c.grid_w, c.grid_h);
    view.zoom(2, 0.5, 0.5, c.fb_w, c.fb_h);  // 32 pixels per cell, cell (0, 0) at the corner
    const Cell corner = shown(view, c, 0, 0);
    check(same(corner, {0, 0}), "corner shows " + str(corner));
    // The picture moves right by three cells: the corner shows the last columns.
    view.pan_pixels(3 * 32, 0, c.fb_w, c.fb_h);
    // 96 pixels at 32 per cell are three cells, so the corner moves from column 0 to -3, which
    // wraps to 37.
    check(same(shown(view, c, 0, 0), {37, 0}), "after a pan right the corner shows " +
                                                  str(shown(view, c, 0, 0)));
    // Here -64 pixels are two cells the other way, so the corner's row goes from 0 up to 2 while
    // its column stays at 37.
    view.pan_pixels(0, -64, c.fb_w, c.fb_h);
    check(same(shown(view, c, 0, 0), {37, 2}), "after a pan down the corner shows " +
                                                  str(shown(view, c, 0, 0)));
    // A whole turn around the torus and back shows the same cells.
    view.pan_cells(40, -30);
    check(same(shown(view, c, 0, 0), {37, 2}), "a whole turn changed the view");
    // 800 pixels at 32 per cell show 25 cells; an eighth is 3.125, cut to 3 whole cells, and 37 -
    // 3 = 34.
    view.pan_cells(-view.pan_step_x(c.fb_w), 0);
    check(view.pan_step_x(c.fb_w) == 3 && same(shown(view, c, 0, 0), {34, 2}),
          "a pan key moves an eighth of the width: " + str(shown(view, c, 0, 0)));
    // shown() wraps its result and so would hide an origin that had drifted by whole turns. This
    // looks at the raw origin, which must stay within one grid width and height.
    const tessomat::ViewTransform t = view.transform(c.fb_w, c.fb_h);
    check(t.origin_x >= 0 && t.origin_x < 40 && t.origin_y >= 0 && t.origin_y < 30,
          "the origin is not kept within one turn");
}

void test_line_cells_leave_no_gaps() {
    // A single cell, a level line, lines into negative coordinates, a shallow slope and a steep
    // one, so that either axis gets to be the longer one.
    const std::vector<std::pair<Cell, Cell>> lines = {
        {{0, 0}, {0, 0}}, {{0, 0}, {5, 0}}, {{3, 3}, {-4, 1}}, {{0, 0}, {7, 3}}, {{-2, 9}, {1, -8}}};
    for (const auto &[from, to] : lines) {
        const std::vector<Cell> cells = tessomat::line_cells(from, to);
        const std::string name = str(from) + " to " + str(to);
        check(same(cells.front(), from) && same(cells.back(), to), name + ": ends missing");
        // Neighbours may touch at a corner, so each step moves at most one cell on each axis, and
        // at least one axis must change.
        for (size_t i = 1; i < cells.size(); ++i)
            check(std::llabs(cells[i].x - cells[i - 1].x) <= 1 &&
                      std::llabs(cells[i].y - cells[i - 1].y) <= 1 &&
                      !same(cells[i], cells[i - 1]),
                  name + ": gap or repeat at " + str(cells[i]));
        // Where the line passes midway between two cells, the choice must not depend on the
        // direction drawn. The backward line is read from its end, so the first cell is compared
        // with its last.
        const std::vector<Cell> back = tessomat::line_cells(to, from);
        for (size_t i = 0; i < cells.size(); ++i)
            check(same(cells[i], back[cells.size() - 1 - i]), name + ": not the same backwards");
    }
    // Both ends of the range: -1 becomes 39, although C++'s % would leave it at -1, and 30, one
    // past the last row 29, becomes 0.
    check(same(tessomat::wrap({-1, 30}, 40, 30), {39, 0}), "wrap of (-1, 30)");
}

void test_run_controls() {
    RunControls controls(1, false, 3);
    check(controls.take_generations(-1) == 1 && !controls.idle(), "default: one per frame");
    for (int i = 0; i < 20; ++i)
        controls.faster();
    check(controls.speed() == 4096, "speed stops at 4096");
    // The argument is the number of generations still to compute: -1 sets no limit, 5 cuts the
    // 4096 down to 5, and 0 allows none.
    check(controls.take_generations(-1) == 4096 && controls.take_generations(5) == 5 &&
              controls.take_generations(0) == 0,
          "a frame computes at most what is left");
    for (int i = 0; i < 20; ++i)
        controls.slower();
    check(controls.speed() == 1, "speed stops at 1");

    RunControls paused(8, true, 3);
    check(paused.idle() && paused.take_generations(-1) == 0, "paused computes nothing");
    paused.step_once();
    paused.step_once();
    // Both steps were requested before any frame and must not merge into one. Each
    // take_generations call uses up one step, so the order of these conditions matters: idle()
    // holds only after the second.
    check(!paused.idle() && paused.take_generations(-1) == 1 && paused.take_generations(-1) == 1 &&
              paused.idle(),
          "each step is one generation in a frame of its own");
    paused.toggle_pause();
    check(paused.take_generations(-1) == 8, "resumed at its speed");
    // The one step must give 1 generation, not the 8 that the running speed would give.
    RunControls stepping(8, false, 3);
    stepping.step_once();
    check(stepping.paused() && stepping.take_generations(-1) == 1, "a step while running pauses");

    check(RunControls(9999, false, 2).speed() == 4096 && RunControls(0, false, 2).speed() == 1,
          "speed clamped at construction");
    // Fourteen states are numbered 0 to 13, so 14 is the first number out of range; selecting it
    // leaves 9 in place rather than clamping to 13.
    RunControls states(1, false, 14);
    check(states.selected_state() == 1, "state 1 is selected first");
    states.select_state(9);
    check(states.selected_state() == 9, "key 9 selects state 9");
    states.select_state(14);
    check(states.selected_state() == 9, "a state the automaton lacks is ignored");
    // Four steps from 9 pass 10, 11 and 12 and end at 13, the last state.
    for (int i = 0; i < 4; ++i)
        states.next_state(1);
    check(states.selected_state() == 13, "Tab reaches state 13");
    states.next_state(1);
    check(states.selected_state() == 0, "Tab wraps to state 0");
    states.next_state(-1);
    check(states.selected_state() == 13, "Shift+Tab goes back");
    // State 1 does not exist here, so the usual first choice has to fall back to 0.
    check(RunControls(1, false, 1).selected_state() == 0, "one state: state 0 selected");

    // This local variable hides the function shown() for the rest of the test.
    RunControls shown(8, true, 4);
    shown.select_state(3);
    const std::string paused_title = tessomat::status_title(1234, shown, "24 px/cell");
    check(paused_title == "Tessomat \u00b7 generation 1234 \u00b7 8 per frame \u00b7 paint state 3 "
                          "\u00b7 zoom 24 px/cell \u00b7 paused",
          "paused title: " + paused_title);
    // A running title ends after the zoom label, with no word in place of "paused". The label is
    // passed in as text, so no View is needed.
    const std::string running_title = tessomat::status_title(0, RunControls(1, false, 2), "fit");
    check(running_title ==
              "Tessomat \u00b7 generation 0 \u00b7 1 per frame \u00b7 paint state 1 \u00b7 zoom fit",
          "running title: " + running_title);
}

void test_zoom_labels() {
    View view(64, 48);
    check(view.zoom_label() == "fit", "the stretched view: " + view.zoom_label());
    // Below one pixel per cell the label turns the ratio around and counts cells per pixel, so it
    // never has to print a fraction.
    view.zoom(-100, 10.5, 10.5, 800, 600);
    check(view.zoom_label() == "1 px/64 cells", "the smallest level: " + view.zoom_label());
    view.zoom(100, 10.5, 10.5, 800, 600);
    check(view.zoom_label() == "256 px/cell", "the largest level: " + view.zoom_label());
    view.reset();
    check(view.zoom_label() == "fit", "back to the stretched view: " + view.zoom_label());
}

// The sizes are compared too, because a 2 x 3 and a 3 x 2 pattern can hold the same list of cells.
bool same_pattern(const tessomat::Pattern &a, const tessomat::Pattern &b) {
    return a.width == b.width && a.height == b.height && a.cells == b.cells;
}

void test_patterns_as_rle() {
    using tessomat::Pattern;
    // Empty rows inside, at the start and at the end, and empty row ends.
    const Pattern two{4, 5, {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}};
    // The first $ passes the empty top row, 2o is the second row without its trailing zeros, and
    // 2$ ends it and passes the empty third. 3bo is the fourth; the empty last row is not written
    // and survives only through y = 5.
    const std::string text = tessomat::pattern_rle(two, 2, "B3/S23");
    check(text == "x = 4, y = 5, rule = B3/S23\n$2o2$3bo!\n", "two states: " + text);
    // With more than two states the letters change: . is 0, A is 1 and B is 2. An empty rule
    // leaves the rule part out of the header.
    const Pattern three{3, 2, {2, 2, 1, 0, 0, 2}};
    check(tessomat::pattern_rle(three, 3, "") == "x = 3, y = 2\n2BA$2.B!\n",
          "three states: " + tessomat::pattern_rle(three, 3, ""));
    for (const auto &[pattern, states] : {std::pair{two, 2u}, std::pair{three, 3u}}) {
        Pattern back;
        std::string problem;
        check(tessomat::parse_pattern_rle(tessomat::pattern_rle(pattern, states, ""), states,
                                          back, problem) && same_pattern(back, pattern),
              "an RLE text reads back as its pattern: " + problem);
    }
    Pattern glider;
    std::string problem;
    // Text as other programs write it: a # line ahead of the header, no rule and no final newline.
    // The row bo names only two of its three cells, so the third has to be filled with 0.
    check(tessomat::parse_pattern_rle("#N Glider\nx = 3, y = 3\nbo$2bo$3o!", 2, glider,
                                      problem) &&
              same_pattern(glider, Pattern{3, 3, {0, 1, 0, 0, 0, 1, 1, 1, 1}}),
          "a glider from another program: " + problem);
    check(!tessomat::parse_pattern_rle("x = 2, y = 1\noz!", 2, glider, problem) &&
              problem == "the clipboard's RLE holds 'z', which is no cell",
          "a stray letter: " + problem);
    check(!tessomat::parse_pattern_rle("just words", 2, glider, problem) &&
              problem == "the clipboard holds no RLE pattern (no 'x = ..., y = ...' line)",
          "no pattern: " + problem);
    // The header allows a single cell, so the count must be refused instead of being written out
    // as cells.
    check(!tessomat::parse_pattern_rle("x = 1, y = 1\n99999999o!", 2, glider, problem),
          "a run longer than any grid");
}

void test_turns() {
    using tessomat::Pattern;
    const Pattern l{2, 3, {1, 0, 1, 0, 1, 1}};  // an L, its foot to the right
    // The left column read from the bottom up becomes the top row, 1 1 1, and the right column
    // becomes 1 0 0, so width and height swap.
    const Pattern clockwise = tessomat::rotated(l, true);
    check(same_pattern(clockwise, Pattern{3, 2, {1, 1, 1, 1, 0, 0}}), "a quarter turn clockwise");
    check(same_pattern(tessomat::rotated(clockwise, false), l), "and back");
    Pattern turned = l;
    for (int k = 0; k < 4; ++k)
        turned = tessomat::rotated(turned, true);
    check(same_pattern(turned, l), "four quarter turns");
    // With true each row is reversed, 1 0 becoming 0 1; with false the rows keep their cells and
    // change their order. The size stays the same either way.
    check(same_pattern(tessomat::mirrored(l, true), Pattern{2, 3, {0, 1, 0, 1, 1, 1}}),
          "mirrored left to right");
    check(same_pattern(tessomat::mirrored(l, false), Pattern{2, 3, {1, 1, 1, 0, 1, 0}}),
          "mirrored top to bottom");
}

void test_editor_history() {
    tessomat::Editor editor(2, 2, 2, /*history=*/3);
    // Each grid is filled with its own number, so one cell identifies it. Five grids go into three
    // places, and 0 and 1, the oldest, drop out.
    for (uint32_t k = 0; k < 5; ++k)
        editor.remember(tessomat::CellVector(4, k));
    check(editor.undo_depth() == 3, "the history keeps its last 3 grids");
    tessomat::CellVector grid(4, 9), back;
    for (uint32_t k : {4u, 3u, 2u}) {
        // undo takes the current grid as well as returning the older one, because redo needs it
        // later. The caller must therefore pass on what it got last, which is why back is copied
        // to grid after each step.
        check(editor.undo(grid, back) && back[0] == k, "undo goes back one grid at a time");
        grid = back;
    }
    check(!editor.undo(grid, back), "nothing older than the history");
    check(editor.redo(grid, back) && back[0] == 3, "redo goes forward again");
    // One redo has led from 2 to 3, with newer grids still ahead; remembering a new edit at this
    // point has to discard them.
    editor.remember(back);
    check(!editor.redo(back, grid), "a new edit forgets what could be redone");
    // The selection copies, clears and pastes the cells it holds.
    tessomat::Editor cells(4, 3, 3);
    const tessomat::CellVector grid3 = {0, 1, 2, 0, 0, 2, 1, 0, 1, 0, 0, 0};  // y up
    // Both corners belong to the selection: columns 1 to 2 and rows 0 to 1, four cells in all.
    cells.select({1, 0}, {2, 1});
    const tessomat::Pattern copied = cells.copy(grid3);
    // The grid stores its lowest row first and a pattern its top row first, so the copy flips the
    // rows: 2 1 from y = 1 comes before 1 2 from y = 0.
    check(same_pattern(copied, tessomat::Pattern{2, 2, {2, 1, 1, 2}}), "copy, upper row first");
    check(cells.cleared(grid3) == tessomat::CellVector{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
          "clear sets the selection to 0");
    // The pattern's first cell lands on (3, 2), index 2 * 4 + 3 = 11. Its right neighbour would be
    // column 4, which wraps to column 0 of the same row, index 8.
    const tessomat::CellVector wrapped = cells.pasted(grid3, copied, {3, 2});
    check(wrapped[11] == 2 && wrapped[8] == 1, "a paste past the edge wraps around the torus");
}

}  // namespace

// A new test runs only once it is called here. Each one builds its own objects, so their order is
// free, but summary() must stay last because its result becomes the exit code.
int main() {
    test_fitted_view_stretches_the_grid();
    test_zoom_keeps_the_cell_under_the_pointer();
    test_zoom_levels_and_first_step_from_the_stretched_view();
    test_pan_wraps_around_the_torus();
    test_line_cells_leave_no_gaps();
    test_run_controls();
    test_zoom_labels();
    test_patterns_as_rle();
    test_turns();
    test_editor_history();
    return test::summary();
}
