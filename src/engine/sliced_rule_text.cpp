#include "engine/sliced_rule_text.hpp"

#include <map>
#include <set>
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

// The cells in any of the states of `states` (bit s for state s).
std::string in_any(uint32_t states, uint32_t count) {
    std::string text;
    for (uint32_t s = 0; s < count; ++s)
        if ((states >> s) & 1u)
            text += (text.empty() ? "current[" : " | current[") + std::to_string(s) + "]";
    return text;
}

}  // namespace

std::string sliced_rule_text(const SlicedRule &rule) {
    const uint32_t states = rule.states;
    const uint32_t positions = states - 1;
    const std::vector<CountVector> vectors = sliced_count_vectors(states);
    std::string text = "#define STATES " + std::to_string(states) + "\n";
    const std::string words = states <= 4 ? "uvec2" : "uvec4";
    text += words + " next_planes(uint e[" + std::to_string(9 * positions) + "], uint current[" +
            std::to_string(states) + "])\n{\n";
    // The marks: the cells whose neighbourhood has each vector of counts, as
    // the mark of its first counts (named q_c1_c2..., each made once, in the
    // order of the vectors) and its last count.
    text += "    uint m[" + std::to_string(vectors.size()) + "];\n";
    std::set<std::string> made;
    for (size_t v = 0; v < vectors.size(); ++v) {
        const CountVector &c = vectors[v];
        std::string prefix = count_mask(1, c[0]);
        std::string name = "q" + std::to_string(c[0]);
        for (uint32_t t = 2; t < positions; ++t) {
            name += "_" + std::to_string(c[t - 1]);
            if (made.insert(name).second)
                text += "    uint " + name + " = " + prefix + " & " + count_mask(t, c[t - 1]) +
                        ";\n";
            prefix = name;
        }
        text += "    m[" + std::to_string(v) + "] = " + prefix + " & " +
                count_mask(positions, c[positions - 1]) + ";\n";
    }
    // Bit b of the next state: for each set T of current states, the cells in
    // a state of T whose marks are those of the vectors for which exactly the
    // states of T give bit b.  Each mark is taken once per bit, whatever the
    // number of states that share it.
    text += "    " + words + " next = " + words + "(0u);\n";
    const char *plane[kSlicedPlanes] = {"x", "y", "z"};
    for (uint32_t b = 0; b < kSlicedPlanes; ++b) {
        std::vector<uint32_t> giving(vectors.size(), 0);  // the set T of each vector
        for (uint32_t s = 0; s < states; ++s)
            for (uint32_t v : rule.ones[s * kSlicedPlanes + b])
                giving[v] |= 1u << s;
        std::map<uint32_t, std::vector<uint32_t>> by_set;
        for (uint32_t v = 0; v < vectors.size(); ++v)
            if (giving[v] != 0)
                by_set[giving[v]].push_back(v);
        for (const auto &[set, listed] : by_set)
            text += "    next." + std::string(plane[b]) + " |= (" + in_any(set, states) +
                    ") & (" + union_of(listed, vectors.size()) + ");\n";
    }
    return text + "    return next;\n}\n";
}

}  // namespace tessomat
