#include "engine/tile_statistics.hpp"

#include <algorithm>
#include <string>

#include "gl/gl_object.hpp"
#include "gl/textures.hpp"

namespace tessomat {

namespace {

// Fragments of a row of an output texture.
constexpr uint32_t kOutputWidth = 1024;
// Items of one draw: output textures of at most 1024 x 4096 texels.
constexpr uint32_t kItemsPerDraw = kOutputWidth * 4096;

enum Pass { kRowPass = 0, kColumnPass = 1, kCountPass = 2 };

// Texels of the pieces that a fragment measures, so that its loops stay well
// below the 65535 iterations llvmpipe allows a fragment: of a texel row of
// row blocks (eight rows a texel), of packed words (a loop over each word's
// set bits), and of a column.
constexpr uint32_t kRowPieceTexels = 1024;
constexpr uint32_t kPackedRowPieceTexels = 64;
constexpr uint32_t kColumnPieceTexels = 1024;

uint32_t ceil_div(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// How a pass divides a tile: its lines (texel rows, or for the column pass
// cell columns), each in `pieces` items of up to piece_texels texels.
struct Pieces {
    uint32_t lines;
    uint32_t pieces;
    uint32_t piece_texels;
};

Pieces pieces_of(const TileSheet &sheet, Pass pass) {
    const uint32_t texel_rows = ceil_div(sheet.height, sheet.rows_per_texel());
    if (pass == kColumnPass)
        return {sheet.width, ceil_div(texel_rows, kColumnPieceTexels), kColumnPieceTexels};
    const uint32_t piece = sheet.packed ? kPackedRowPieceTexels : kRowPieceTexels;
    const uint32_t across = sheet.tile_texels_x - 2 * sheet.first_texel;  // without borders
    return {texel_rows, ceil_div(across, piece), piece};
}

// `words`, `per_item` words to an item, with the items of each line added up
// (32-bit sums: a row's hash is its sum of terms modulo 2^32).
CellVector join_pieces(const CellVector &words, uint32_t per_item, uint32_t pieces) {
    if (pieces == 1)
        return words;
    CellVector joined(words.size() / pieces, 0u);
    for (size_t w = 0; w < words.size(); ++w)
        joined[(w / per_item / pieces) * per_item + w % per_item] += words[w];
    return joined;
}

// Outputs of four state counts that the count pass writes for row blocks.
uint32_t census_outputs(const TileSheet &sheet) { return (sheet.states + 3) / 4; }

uint32_t outputs_of(const TileSheet &sheet, Pass pass) {
    switch (pass) {
    case kRowPass: return sheet.rows_per_texel() / 2 + 1;
    case kColumnPass: return 1;
    default: return sheet.packed ? 1 : 1 + census_outputs(sheet);
    }
}

std::string pass_defines(const TileSheet &sheet, Pass pass) {
    return "#define PASS " + std::to_string(pass) + "\n#define PACKED " +
           (sheet.packed ? "1" : "0") + "\n#define ROWS_PER_CHANNEL " +
           std::to_string(sheet.rows_per_channel) + "\n#define CENSUS_OUTPUTS " +
           std::to_string(census_outputs(sheet)) + "\n#define LIVE_LOCATION " +
           std::to_string(sheet.rows_per_texel() / 2) + "\n";
}

// One draw of `program`, in use, reading `cells` and `previous`, over items
// first to first + count - 1 into `outputs` textures of `words` words per
// texel; appends the words of each output, item `first` first, to `read`.
void draw_items(const SharedResources &shared, const gl::Program &program, GLuint cells,
                GLuint previous, uint32_t first, uint32_t count, uint32_t outputs,
                uint32_t words, std::vector<CellVector> &read) {
    const uint32_t width = std::min(count, kOutputWidth);
    const uint32_t height = (count + width - 1) / width;
    std::vector<gl::Texture> textures;
    for (uint32_t o = 0; o < outputs; ++o)
        textures.push_back(words == 1 ? gl::word_texture(nullptr, width, height)
                                      : gl::plane_texture(nullptr, width, height, words));
    gl::Framebuffer target = framebuffer_over(textures[0].get());
    std::vector<GLenum> buffers;
    for (uint32_t o = 0; o < outputs; ++o) {
        buffers.push_back(GL_COLOR_ATTACHMENT0 + o);
        glFramebufferTexture2D(GL_FRAMEBUFFER, buffers[o], GL_TEXTURE_2D, textures[o].get(), 0);
    }
    glDrawBuffers(static_cast<GLsizei>(outputs), buffers.data());
    // Bound after the outputs are made, which binds each to the active unit.
    bind_to_unit(kPreviousUnit, previous);
    bind_to_unit(kStatesUnit, cells);
    program.set_int("firstItem", static_cast<GLint>(first));
    program.set_int("outputWidth", static_cast<GLint>(width));
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    shared.draw_quad();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    read.resize(outputs);
    for (uint32_t o = 0; o < outputs; ++o) {
        CellVector values = gl::read_back_planes(textures[o].get(), width, height, words);
        read[o].insert(read[o].end(), values.begin(),
                       values.begin() + static_cast<ptrdiff_t>(count) * words);
    }
}

// One pass of the statistics program over `tiles` tiles; the words of each of
// its outputs (one per line for the column pass, four otherwise), line 0 of
// tile 0 first, the pieces of each line added up.  Items go in draws of at
// most kItemsPerDraw, so that every output texture has a legal size.
std::vector<CellVector> run_pass(const SharedResources &shared, const TileSheet &sheet,
                                 GLuint cells, GLuint previous, uint32_t tiles, Pass pass) {
    const Pieces pieces = pieces_of(sheet, pass);
    const uint32_t items = tiles * pieces.lines * pieces.pieces;
    const uint32_t words = pass == kColumnPass ? 1 : 4;
    const gl::Program &program = shared.tile_stats_program(pass_defines(sheet, pass));
    program.use();
    program.set_int("cells", kStatesUnit);
    program.set_int("previous", kPreviousUnit);
    program.set_ivec2("tileTexels", static_cast<GLint>(sheet.tile_texels_x),
                      static_cast<GLint>(sheet.tile_texels_y));
    program.set_int("firstTexel", static_cast<GLint>(sheet.first_texel));
    program.set_int("tilesAcross", static_cast<GLint>(sheet.across));
    program.set_ivec2("gridSize", static_cast<GLint>(sheet.width),
                      static_cast<GLint>(sheet.height));
    program.set_int("items", static_cast<GLint>(items));
    program.set_int("pieces", static_cast<GLint>(pieces.pieces));
    program.set_int("pieceTexels", static_cast<GLint>(pieces.piece_texels));
    std::vector<CellVector> read;
    for (uint32_t first = 0; first < items; first += kItemsPerDraw)
        draw_items(shared, program, cells, previous, first,
                   std::min(kItemsPerDraw, items - first), outputs_of(sheet, pass), words, read);
    for (CellVector &output : read)
        output = join_pieces(output, words, pieces.pieces);
    return read;
}

// The row pass's values of `tiles` tiles of `texel_rows` items each, as
// TileStatistics::rows holds them.
void add_rows(const TileSheet &sheet, const std::vector<CellVector> &pass, uint32_t tiles,
              uint32_t texel_rows, std::vector<uint32_t> &rows) {
    const uint32_t per_texel = sheet.rows_per_texel();
    const CellVector &live = pass.back();
    for (uint32_t t = 0; t < tiles; ++t) {
        for (uint32_t y = 0; y < sheet.height; ++y) {
            const size_t item = static_cast<size_t>(t) * texel_rows + y / per_texel;
            const uint32_t r = y % per_texel;
            const uint32_t *hash = &pass[r / 2][item * 4 + 2 * (r % 2)];
            // Eight rows to a texel: two 16-bit counts to a word.
            const uint32_t count = per_texel == 8
                                       ? (live[item * 4 + r / 2] >> (16 * (r % 2))) & 0xFFFFu
                                       : live[item * 4 + r];
            rows.insert(rows.end(), {hash[0], hash[1], count});
        }
    }
}

// The count pass's values of `tiles` tiles, summed over their items.
void add_counts(const TileSheet &sheet, const std::vector<CellVector> &pass, uint32_t tiles,
                uint32_t texel_rows, TileStatistics &out) {
    for (uint32_t t = 0; t < tiles; ++t) {
        std::vector<uint64_t> census(sheet.states, 0);
        uint64_t changed = 0;
        for (uint32_t j = 0; j < texel_rows; ++j) {
            const size_t item = static_cast<size_t>(t) * texel_rows + j;
            changed += pass[0][item * 4];
            if (sheet.packed)
                census[1] += pass[0][item * 4 + 1];
            else
                for (uint32_t s = 0; s < sheet.states; ++s)
                    census[s] += pass[1 + s / 4][item * 4 + s % 4];
        }
        if (sheet.packed)
            census[0] = static_cast<uint64_t>(sheet.width) * sheet.height - census[1];
        out.census.insert(out.census.end(), census.begin(), census.end());
        out.changed.push_back(changed);
    }
}

}  // namespace

void measure_tiles(const SharedResources &shared, const TileSheet &sheet, GLuint cells,
                   GLuint previous, uint32_t tiles, unsigned measures, TileStatistics &out) {
    const uint32_t texel_rows = ceil_div(sheet.height, sheet.rows_per_texel());
    if (measures & kProfiles) {
        add_rows(sheet, run_pass(shared, sheet, cells, previous, tiles, kRowPass), tiles,
                 texel_rows, out.rows);
        const CellVector columns = run_pass(shared, sheet, cells, previous, tiles, kColumnPass)[0];
        out.columns.insert(out.columns.end(), columns.begin(), columns.end());
    }
    if (measures & kCounts)
        add_counts(sheet, run_pass(shared, sheet, cells, previous, tiles, kCountPass), tiles,
                   texel_rows, out);
}

void copy_texels(GLuint from, GLuint to, uint32_t width, uint32_t height) {
    const gl::Framebuffer source = framebuffer_over(from);
    const gl::Framebuffer target = framebuffer_over(to);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source.get());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.get());
    const auto w = static_cast<GLint>(width), h = static_cast<GLint>(height);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace tessomat
