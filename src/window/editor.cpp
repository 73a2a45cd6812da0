/*
 * Builds changed copies of the grids it is given; the caller owns the live grid. What is kept
 * between calls is the selection and the undo and redo lists. Corners are folded and sorted before
 * a selection is stored, and the loops over it rely on that order. Edits do not record themselves:
 * the caller passes the grid from before the edit to remember.
 */
#include "window/editor.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace tessomat {

Editor::Editor(uint32_t width, uint32_t height, uint32_t states, size_t history, size_t budget)
    : width_(width), height_(height), states_(states), history_(history), budget_(budget),
      random_(std::random_device{}()) {}

void Editor::select(Cell from, Cell to) {
    const Cell a = wrap(from, width_, height_), b = wrap(to, width_, height_);
    selection_ = {static_cast<uint32_t>(std::min(a.x, b.x)),
                  static_cast<uint32_t>(std::min(a.y, b.y)),
                  static_cast<uint32_t>(std::max(a.x, b.x)),
                  static_cast<uint32_t>(std::max(a.y, b.y))};
    selected_ = true;
}

void Editor::select_all() {
    selection_ = {0, 0, width_ - 1, height_ - 1};
    selected_ = true;
}

// Pattern rows run downwards and grid rows upwards, so pattern row r reads grid row top - r. With
// nothing selected the result is 0 x 0.
Pattern Editor::copy(const CellVector &grid) const {
    Pattern out;
    if (!selected_)
        return out;
    out.width = selection_.right - selection_.left + 1;
    out.height = selection_.top - selection_.bottom + 1;
    out.cells.resize(static_cast<size_t>(out.width) * out.height);
    for (uint32_t r = 0; r < out.height; ++r)
        for (uint32_t c = 0; c < out.width; ++c)
            out.cells[static_cast<size_t>(r) * out.width + c] = static_cast<uint8_t>(
                grid[static_cast<size_t>(selection_.top - r) * width_ + selection_.left + c]);
    return out;
}

CellVector Editor::cleared(const CellVector &grid) const {
    CellVector out = grid;
    if (selected_)
        for (uint32_t y = selection_.bottom; y <= selection_.top; ++y)
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(y) * width_ + selection_.left,
                        selection_.right - selection_.left + 1, 0u);
    return out;
}

CellVector Editor::filled(const CellVector &grid) {
    CellVector out = grid;
    if (!selected_)
        return out;
    std::bernoulli_distribution live(0.5);
    // The max keeps the range valid (1 .. 1) for a single state, which is then written as 0. With
    // 4 states, 1, 2 and 3 each have a chance of one in six.
    std::uniform_int_distribution<uint32_t> state(1, std::max(states_, 2u) - 1);
    for (uint32_t y = selection_.bottom; y <= selection_.top; ++y)
        for (uint32_t x = selection_.left; x <= selection_.right; ++x)
            out[static_cast<size_t>(y) * width_ + x] =
                states_ > 1 && live(random_) ? state(random_) : 0u;
    return out;
}

CellVector Editor::pasted(const CellVector &grid, const Pattern &pattern, Cell cell) {
    CellVector out = grid;
    for (uint32_t r = 0; r < pattern.height; ++r)
        for (uint32_t c = 0; c < pattern.width; ++c) {
            const Cell at = wrap({cell.x + c, cell.y - static_cast<int64_t>(r)}, width_, height_);
            out[static_cast<size_t>(at.y) * width_ + static_cast<size_t>(at.x)] = pattern.at(c, r);
        }
    // Folding would hide an oversize pattern: on a grid 10 wide, one 12 wide at x = 0 ends at 11,
    // which folds to 1 and would pass for two columns.
    if (pattern.width > 0 && pattern.height > 0 && pattern.width <= width_ &&
        pattern.height <= height_) {
        const Cell corner{cell.x + pattern.width - 1, cell.y - (pattern.height - 1)};
        // Selected as one rectangle when it does not cross an edge.
        const Cell a = wrap(cell, width_, height_), b = wrap(corner, width_, height_);
        if (b.x >= a.x && a.y >= b.y)
            select(a, b);
    }
    return out;
}

void Editor::remember(const CellVector &before) {
    undo_.push_back(before);
    redo_.clear();
    trim();
}

bool Editor::undo(const CellVector &current, CellVector &grid) {
    if (undo_.empty())
        return false;
    // `grid` is overwritten before `current` is stored, so they must be different objects.
    grid = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(current);
    return true;
}

bool Editor::redo(const CellVector &current, CellVector &grid) {
    if (redo_.empty())
        return false;
    grid = std::move(redo_.back());
    redo_.pop_back();
    undo_.push_back(current);
    trim();
    return true;
}

void Editor::trim() {
    // Counts four bytes a cell: a 2048 x 2048 grid takes 16 MiB, so a 256 MiB budget keeps 16 even
    // if history_ is 64. One is kept whatever the budget.
    const size_t grid_bytes = std::max<size_t>(1, size_t(width_) * height_ * sizeof(uint32_t));
    const size_t most = std::max<size_t>(1, std::min(history_, budget_ / grid_bytes));
    while (undo_.size() > most)
        undo_.pop_front();
}

}  // namespace tessomat
