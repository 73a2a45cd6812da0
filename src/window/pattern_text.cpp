/*
 * Writes a Pattern as RLE text, reads one back, and turns or flips it. The writer leaves out the
 * empty cells at the end of a row and the empty rows at the bottom, and the reader restores them
 * as zeros from the header's size, so the text is not complete without that line. The reader
 * gathers rows of uneven length first and fills `pattern` only after the last check, so a failed
 * read leaves it as it was.
 */
#include "window/pattern_text.hpp"

#include <algorithm>
#include <cctype>

namespace tessomat {

namespace {

constexpr size_t kLineLength = 70;
// The longest side a pasted pattern may have: far beyond any grid.
constexpr uint64_t kLargestSide = 1u << 16;

// Appends `token` to `out`, breaking the line before it would pass kLineLength.
void put(std::string &out, size_t &line_start, const std::string &token) {
    // A count and its tag come as one token, so a line break never falls between them. line_start
    // is the offset in `out` where the current line begins.
    if (out.size() - line_start + token.size() > kLineLength) {
        out += '\n';
        line_start = out.size();
    }
    out += token;
}

std::string run(uint32_t count, const std::string &tag) {
    return (count > 1 ? std::to_string(count) : std::string()) + tag;
}

}  // namespace

std::string pattern_rle(const Pattern &pattern, uint32_t states, const std::string &rule) {
    std::string out = "x = " + std::to_string(pattern.width) + ", y = " +
                      std::to_string(pattern.height);
    if (!rule.empty())
        out += ", rule = " + rule;
    out += '\n';
    size_t line_start = out.size();
    const auto tag = [states](uint8_t state) {
        if (states <= 2)
            return std::string(1, state ? 'o' : 'b');
        return std::string(1, state ? static_cast<char>('A' + state - 1) : '.');
    };
    uint32_t current = 0;  // the row the text has reached
    for (uint32_t y = 0; y < pattern.height; ++y) {
        uint32_t end = pattern.width;
        while (end > 0 && pattern.at(end - 1, y) == 0)
            --end;  // a row's trailing empty cells are left out, and empty rows
        if (end == 0)
            continue;
        // Row ends are held back until a later row has cells, which joins them into one count:
        // with cells in rows 0 and 3 only, y - current is 3 and "3$" is written. A pattern with no
        // live cell gives just "!" after the header.
        if (y > current)
            put(out, line_start, run(y - current, "$"));
        current = y;
        for (uint32_t x = 0; x < end;) {
            uint32_t same = 1;
            while (x + same < end && pattern.at(x + same, y) == pattern.at(x, y))
                ++same;
            put(out, line_start, run(same, tag(pattern.at(x, y))));
            x += same;
        }
    }
    put(out, line_start, "!");
    return out + '\n';
}

bool parse_pattern_rle(const std::string &text, uint32_t states, Pattern &pattern,
                       std::string &problem) {
    size_t at = 0;
    uint64_t width = 0, height = 0;
    bool header = false;
    // Comment lines (#) and the header line (x = ...) come first.
    while (at < text.size()) {
        // Without a final newline find gives npos, which min turns into the end of the text. `at`
        // may then step one past the end, so the loops test it with <.
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') {
            at = end + 1;
            continue;
        }
        if (line[first] == 'x') {
            uint64_t values[2] = {0, 0};
            for (int k = 0; k < 2; ++k) {
                // The second search starts at the 'y' to pass over the '=' of the width. If there
                // is no 'y' it starts at npos, finds nothing, and the header is refused.
                const size_t equals = line.find('=', k == 0 ? first : line.find('y', first));
                if (equals == std::string::npos) {
                    problem = "the clipboard's RLE header is not 'x = WIDTH, y = HEIGHT'";
                    return false;
                }
                size_t digit = line.find_first_not_of(" \t", equals + 1);
                // Reading stops once the value passes kLargestSide, so it cannot overflow; the
                // size check after the cells then refuses it. A side without digits counts as 0
                // and is left for the cells to widen.
                while (digit < line.size() &&
                       std::isdigit(static_cast<unsigned char>(line[digit])) &&
                       values[k] <= kLargestSide)
                    values[k] = values[k] * 10 + static_cast<uint64_t>(line[digit++] - '0');
            }
            width = values[0];
            height = values[1];
            header = true;
            at = end + 1;
        }
        break;
    }
    if (!header) {
        problem = "the clipboard holds no RLE pattern (no 'x = ..., y = ...' line)";
        return false;
    }
    // One row exists from the start, so rows.back() is valid before any '$' is read.
    std::vector<std::vector<uint8_t>> rows(1);
    uint64_t count = 0;
    uint32_t prefix = 0;  // states of 25 and above: "pA" is 25
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (std::isdigit(static_cast<unsigned char>(c))) {
            count = count * 10 + static_cast<uint64_t>(c - '0');
            // Tested after every digit, so a long run of digits is refused before `count` can
            // overflow.
            if (count > kLargestSide) {
                problem = "the clipboard's pattern is larger than any grid";
                return false;
            }
            continue;
        }
        const uint64_t n = count ? count : 1;
        count = 0;
        // Whatever follows '!' is ignored, and a text that ends without one is accepted too.
        if (c == '!')
            break;
        if (c == '$') {
            if (rows.size() + n > kLargestSide) {
                problem = "the clipboard's pattern is larger than any grid";
                return false;
            }
            // The first of the n row ends closes the current row and the others add empty ones:
            // "2$" after the first row makes three rows, the middle one blank.
            rows.resize(rows.size() + n);
            continue;
        }
        if (c >= 'p' && c <= 'y') {
            prefix = static_cast<uint32_t>(c - 'p' + 1);
            continue;
        }
        // Each prefix letter stands for 24 more states, so "qB" is 2 * 24 + 2 = 50.
        uint32_t state = 0;
        if (c == 'b' || c == '.')
            state = 0;
        else if (c == 'o')
            state = 1;
        else if (c >= 'A' && c <= 'X')
            state = prefix * 24 + static_cast<uint32_t>(c - 'A' + 1);
        else {
            problem = std::string("the clipboard's RLE holds '") + c + "', which is no cell";
            return false;
        }
        prefix = 0;
        if (state >= states) {
            problem = "the clipboard's pattern holds state " + std::to_string(state) +
                      ", but the automaton has states 0 to " + std::to_string(states - 1);
            return false;
        }
        std::vector<uint8_t> &row = rows.back();
        if (row.size() + n > kLargestSide) {
            problem = "the clipboard's pattern is larger than any grid";
            return false;
        }
        row.insert(row.end(), n, static_cast<uint8_t>(state));
    }
    for (const auto &row : rows)
        width = std::max<uint64_t>(width, row.size());
    height = std::max<uint64_t>(height, rows.size());
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide) {
        problem = "the clipboard's pattern is empty or larger than any grid";
        return false;
    }
    pattern.width = static_cast<uint32_t>(width);
    pattern.height = static_cast<uint32_t>(height);
    pattern.cells.assign(static_cast<size_t>(width) * height, 0);
    // Short rows, and rows the text never reached, keep the zeros from assign.
    for (size_t y = 0; y < rows.size(); ++y)
        std::copy(rows[y].begin(), rows[y].end(), pattern.cells.begin() + y * width);
    return true;
}

Pattern rotated(const Pattern &pattern, bool clockwise) {
    Pattern out{pattern.height, pattern.width, std::vector<uint8_t>(pattern.cells.size())};
    for (uint32_t y = 0; y < pattern.height; ++y)
        for (uint32_t x = 0; x < pattern.width; ++x) {
            // Clockwise, the left column becomes the upper row.
            const uint32_t nx = clockwise ? pattern.height - 1 - y : y;
            // Anticlockwise, the upper row becomes the left column, read from the bottom up: in a
            // pattern 3 wide and 2 high, cell (0, 0) goes to (0, 2) and cell (2, 0) to (0, 0).
            const uint32_t ny = clockwise ? x : pattern.width - 1 - x;
            out.cells[static_cast<size_t>(ny) * out.width + nx] = pattern.at(x, y);
        }
    return out;
}

// The copy gives `out` its size; cells are read from `pattern`, since reading from `out` would
// pick up cells already replaced.
Pattern mirrored(const Pattern &pattern, bool across) {
    Pattern out = pattern;
    for (uint32_t y = 0; y < pattern.height; ++y)
        for (uint32_t x = 0; x < pattern.width; ++x)
            out.cells[static_cast<size_t>(y) * pattern.width + x] =
                across ? pattern.at(pattern.width - 1 - x, y)
                       : pattern.at(x, pattern.height - 1 - y);
    return out;
}

}  // namespace tessomat
