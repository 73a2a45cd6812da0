// A rectangle of cells as the window's editor copies and pastes it, and its
// text in the RLE format the Life programs exchange through the clipboard
// ("x = 3, y = 3, rule = B3/S23" then "bo$2bo$3o!").  Plain logic, no window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessomat {

struct Pattern {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> cells;  // height rows of width states, the upper row first

    uint8_t at(uint32_t x, uint32_t y) const { return cells[static_cast<size_t>(y) * width + x]; }
};

// The RLE text of `pattern`: "b" and "o" with two states, "." and "A" .. "M"
// with more; lines of at most 70 characters; `rule` in the header when given.
std::string pattern_rle(const Pattern &pattern, uint32_t states, const std::string &rule);

// The pattern of an RLE text, or false with `problem` set (one line).  Every
// state must be below `states`; the header's size is a least size (cells past
// it widen the pattern), as the Life programs read pasted text.
bool parse_pattern_rle(const std::string &text, uint32_t states, Pattern &pattern,
                       std::string &problem);

// The pattern turned a quarter clockwise (or anticlockwise), or mirrored
// left to right (`across`) or top to bottom.
Pattern rotated(const Pattern &pattern, bool clockwise);
Pattern mirrored(const Pattern &pattern, bool across);

}  // namespace tessomat
