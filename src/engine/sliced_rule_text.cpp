#include "engine/sliced_rule_text.hpp"

#include <vector>

namespace tessomat {

namespace {

// "e[i]" for count c of state t (1-based).
std::string count_mask(uint32_t t, uint32_t c) {
    return "e[" + std::to_string(9 * (t - 1) + c) + "]";
}

// The union of the marks `listed` among `vectors` marks; when they are most of
// them, the complement of the union of the others, as every cell has exactly
// one mark.
std::string union_of(const std::vector<uint32_t> &listed, size_t vectors) {
    const bool complement = 2 * listed.size() > vectors;
    std::vector<uint32_t> terms;
    if (complement) {
        std::vector<bool> in(vectors, false);
        for (uint32_t v : listed)
            in[v] = true;
        for (uint32_t v = 0; v < vectors; ++v)
            if (!in[v])
                terms.push_back(v);
    } else {
        terms = listed;
    }
    if (terms.empty())
        return complement ? "~0u" : "0u";
    std::string text;
    for (size_t i = 0; i < terms.size(); ++i)
        text += (i ? " | m[" : "m[") + std::to_string(terms[i]) + "]";
    return complement ? "~(" + text + ")" : text;
}

}  // namespace

std::string sliced_rule_text(const SlicedRule &rule) {
    const uint32_t states = rule.states;
    const std::vector<CountVector> vectors = sliced_count_vectors(states);
    std::string text = "#define STATES " + std::to_string(states) + "\n";
    text += "uvec2 next_planes(uint e[" + std::to_string(9 * (states - 1)) + "], uint current[" +
            std::to_string(states) + "])\n{\n";
    // The marks: the cells whose neighbourhood has each vector of counts; with
    // three counts the first two are shared as pairs.
    text += "    uint m[" + std::to_string(vectors.size()) + "];\n";
    if (states == 4) {
        for (uint32_t c1 = 0; c1 <= 8; ++c1)
            for (uint32_t c2 = 0; c1 + c2 <= 8; ++c2)
                text += "    uint p" + std::to_string(c1) + "_" + std::to_string(c2) + " = " +
                        count_mask(1, c1) + " & " + count_mask(2, c2) + ";\n";
    }
    for (size_t v = 0; v < vectors.size(); ++v) {
        const CountVector &c = vectors[v];
        text += "    m[" + std::to_string(v) + "] = ";
        if (states == 4)
            text += "p" + std::to_string(c[0]) + "_" + std::to_string(c[1]) + " & " +
                    count_mask(3, c[2]);
        else
            text += count_mask(1, c[0]) + " & " + count_mask(2, c[1]);
        text += ";\n";
    }
    text += "    uvec2 next = uvec2(0u);\n";
    const char *plane[kSlicedPlanes] = {"x", "y"};
    for (uint32_t s = 0; s < states; ++s)
        for (uint32_t b = 0; b < kSlicedPlanes; ++b) {
            const auto &listed = rule.ones[s * kSlicedPlanes + b];
            if (listed.empty())
                continue;
            text += "    next." + std::string(plane[b]) + " |= current[" + std::to_string(s) +
                    "] & (" + union_of(listed, vectors.size()) + ");\n";
        }
    return text + "    return next;\n}\n";
}

}  // namespace tessomat
