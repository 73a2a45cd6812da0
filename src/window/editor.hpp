// The editing of a run's window: a selected rectangle, copying it out as a
// pattern, cutting, clearing and filling it with a random soup, pasting a
// pattern at a cell, and the undo and redo of every edit, drawn strokes
// included.  It works on grids as the window reads them back (row 0 the
// lower one, y up), so it needs no GL context and is tested on its own; the
// window applies what it returns to the grid on the GPU.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "core/automata.hpp"
#include "window/pattern_text.hpp"
#include "window/view.hpp"

namespace tessomat {

// A rectangle of cells, corners included, y up.
struct Selection {
    uint32_t left = 0, bottom = 0, right = 0, top = 0;
};

class Editor {
public:
    // `history` grids are kept to undo; fewer when they would pass `budget`
    // bytes.
    Editor(uint32_t width, uint32_t height, uint32_t states, size_t history = 64,
           size_t budget = size_t(256) << 20);

    // Selects the rectangle between two cells (unwrapped, as a drag gives
    // them: folded onto the grid).
    void select(Cell from, Cell to);
    void select_all();
    void clear_selection() { selected_ = false; }
    bool has_selection() const { return selected_; }
    const Selection &selection() const { return selection_; }

    // The selected cells as a pattern (the upper row first).
    Pattern copy(const CellVector &grid) const;
    // `grid` with the selected cells set to 0, or to a random soup (about
    // half the cells in states 1 and above, evenly).
    CellVector cleared(const CellVector &grid) const;
    CellVector filled(const CellVector &grid);
    // `grid` with `pattern` placed with its upper-left cell at `cell`
    // (unwrapped), around the torus's edges; the pasted area becomes the
    // selection.
    CellVector pasted(const CellVector &grid, const Pattern &pattern, Cell cell);

    // Keeps `before` as the grid an undo goes back to; forgets what could
    // be redone.
    void remember(const CellVector &before);
    // The grid to go back (or forward) to from `current`, which is kept for
    // the way back; false when there is none.
    bool undo(const CellVector &current, CellVector &grid);
    bool redo(const CellVector &current, CellVector &grid);
    size_t undo_depth() const { return undo_.size(); }

private:
    void trim();

    uint32_t width_, height_, states_;
    size_t history_, budget_;
    bool selected_ = false;
    Selection selection_;
    std::deque<CellVector> undo_;
    std::vector<CellVector> redo_;
    std::mt19937 random_;
};

}  // namespace tessomat
