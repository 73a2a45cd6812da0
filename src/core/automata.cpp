#include "core/automata.hpp"

namespace tessomat {

Automata::Automata(const CellVector &rule, uint32_t states)
    : Automata(rule, states, 800, 600) {}

Automata::Automata(const CellVector &rule, uint32_t states, uint32_t sim_width, uint32_t sim_height)
    : rule(rule), states(states), sim_width(sim_width), sim_height(sim_height) {}

}  // namespace tessomat
