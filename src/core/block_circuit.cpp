#include "core/block_circuit.hpp"

#include <map>
#include <string>

namespace tessomat {

namespace {

constexpr uint32_t kFalse = 0, kTrue = 1;

// The neighbours around the centre (cell 4), clockwise from the north-west.
constexpr std::array<uint32_t, 8> kRing = {0, 1, 2, 5, 8, 7, 6, 3};
constexpr uint32_t kCentre = 4;

class Builder {
public:
    explicit Builder(const std::array<uint32_t, kBlockCells> &order) { circuit_.order = order; }

    // The node of `entries`: the table over the cells order[level..8], the
    // first half for order[level] dead.
    uint32_t node(const std::string &entries, uint32_t level) {
        if (entries.find(entries[0] == '0' ? '1' : '0') == std::string::npos)
            return entries[0] == '0' ? kFalse : kTrue;
        const auto found = known_.find(entries);
        if (found != known_.end())
            return found->second;
        const size_t half = entries.size() / 2;
        const uint32_t low = node(entries.substr(0, half), level + 1);
        const uint32_t high = node(entries.substr(half), level + 1);
        uint32_t id = low;
        if (low != high) {
            circuit_.nodes.push_back({circuit_.order[level], low, high});
            id = static_cast<uint32_t>(circuit_.nodes.size() + 1);
        }
        known_.emplace(entries, id);
        return id;
    }

    BlockCircuit take(uint32_t root) {
        circuit_.root = root;
        return std::move(circuit_);
    }

private:
    BlockCircuit circuit_;
    std::map<std::string, uint32_t> known_;
};

}  // namespace

uint32_t node_cost(const BlockCircuit::Node &node) {
    const bool low_constant = node.low <= kTrue, high_constant = node.high <= kTrue;
    if (low_constant && high_constant)
        return node.low == kFalse ? 0 : 1;  // the cell, or its complement
    if (node.low == kFalse || node.high == kTrue)
        return 1;  // cell & high, low | cell
    if (low_constant || high_constant)
        return 2;  // low & ~cell, high | ~cell
    return 3;
}

uint32_t circuit_cost(const BlockCircuit &circuit) {
    uint32_t cost = 0;
    for (const BlockCircuit::Node &node : circuit.nodes)
        cost += node_cost(node);
    return cost;
}

BlockCircuit block_circuit(const uint8_t *table, const std::array<uint32_t, kBlockCells> &order) {
    // Entry a of the reordered table: bit 8 - p of a is cell order[p].
    std::string entries(kBlockEntries, '0');
    for (uint32_t a = 0; a < kBlockEntries; ++a) {
        uint32_t index = 0;
        for (uint32_t p = 0; p < kBlockCells; ++p)
            index |= ((a >> (kBlockCells - 1 - p)) & 1u) << (kBlockCells - 1 - order[p]);
        entries[a] = table[index] ? '1' : '0';
    }
    Builder builder(order);
    const uint32_t root = builder.node(entries, 0);
    return builder.take(root);
}

BlockCircuit cheapest_block_circuit(const uint8_t *table) {
    BlockCircuit best;
    uint32_t best_cost = ~0u;
    auto consider = [&](const std::array<uint32_t, kBlockCells> &order) {
        BlockCircuit circuit = block_circuit(table, order);
        const uint32_t cost = circuit_cost(circuit);
        if (cost >= best_cost)
            return false;
        best_cost = cost;
        best = std::move(circuit);
        return true;
    };
    for (uint32_t start = 0; start < kRing.size(); ++start)
        for (int step : {1, -1})
            for (uint32_t centre_at : {0u, 4u, 8u}) {
                std::array<uint32_t, kBlockCells> order{};
                for (uint32_t i = 0, p = 0; p < kBlockCells; ++p)
                    order[p] = p == centre_at ? kCentre
                                              : kRing[(start + 8 + step * static_cast<int>(i++)) % 8];
                consider(order);
            }
    // Swaps of two cells while one makes the circuit cheaper.
    for (bool better = true; better;) {
        better = false;
        for (uint32_t i = 0; i < kBlockCells; ++i)
            for (uint32_t j = i + 1; j < kBlockCells; ++j) {
                std::array<uint32_t, kBlockCells> order = best.order;
                std::swap(order[i], order[j]);
                better = consider(order) || better;
            }
    }
    return best;
}

}  // namespace tessomat
