/*
 * Turns a rule table into GLSL source: the circuit found for it becomes one bitwise assignment per
 * node, and the function returns the plane of the root.
 */
#include "engine/block_circuit_text.hpp"

#include "core/block_circuit.hpp"

namespace tessomat {

namespace {

// Ids 0 and 1 are the constant planes, so entry n of the node list has id n + 2 and the first node
// is n2.
std::string operand(uint32_t id) {
    return id == 0 ? "0u" : id == 1 ? "~0u" : "n" + std::to_string(id);
}

// The node's plane from its cell's plane and its two choices.
std::string choice(const BlockCircuit::Node &node) {
    const std::string cell = "v[" + std::to_string(node.cell) + "]";
    const std::string low = operand(node.low), high = operand(node.high);
    if (node.low == 0 && node.high == 1)
        return cell;
    if (node.low == 1 && node.high == 0)
        return "~" + cell;
    if (node.low == 0)
        return cell + " & " + high;
    if (node.high == 1)
        return low + " | " + cell;
    if (node.high == 0)
        return low + " & ~" + cell;
    if (node.low == 1)
        return high + " | ~" + cell;
    // Where the cell's bit is 1 the two lows cancel and leave high; where it is 0, low remains.
    // The cases above save operations when a choice is constant.
    return low + " ^ ((" + low + " ^ " + high + ") & " + cell + ")";
}

}  // namespace

std::string block_circuit_text(const uint8_t *table) {
    const BlockCircuit circuit = cheapest_block_circuit(table);
    std::string text = "#define BLOCK_CIRCUIT\nuint block_rule(uint v[9])\n{\n";
    for (size_t n = 0; n < circuit.nodes.size(); ++n)
        text += "    uint n" + std::to_string(n + 2) + " = " + choice(circuit.nodes[n]) + ";\n";
    return text + "    return " + operand(circuit.root) + ";\n}\n";
}

}  // namespace tessomat
