"""Rules: rule strings (:mod:`.strings`) and the tables built from them
(:mod:`.count_tables`), rule strings of the 3 x 3 block and of the von Neumann and hexagonal
neighbourhoods (:mod:`.extended`), and rule files (read by :mod:`.rulefile`,
written by :mod:`.rulefile_writing`)."""

from .count_tables import (NEIGHBOURS, RuleTable, count_vectors, cyclic_rule, generations_rule,
                           life_like_rule, random_rule, rule_from_function, wireworld_rule)
from .strings import NAMED_RULES, RuleSpec, parse_rule, rule_from_string, split_grid_suffix
from .rulefile import RuleFile, parse_rule_file, read_rule_file
from .rulefile_writing import rule_file_text, write_rule_file
from .extended import BlockRule, BlockTable, NeighbourhoodRule, parse_any_rule
