"""Tessomat toolkit: rule strings, RLE patterns, numpy arrays, pictures and a
command line around the GPU engine ``tessomat_ext``.

>>> import tessomat, tessomat_ext
>>> table, states = tessomat.rule_from_string("B3/S23")
>>> glider = tessomat.parse_rle("x = 3, y = 3\\nbob$2bo$3o!")
>>> life = tessomat_ext.Automata(table, states, 64, 48)
>>> life.input = tessomat.place(glider, 64, 48, left=1, top=1)
>>> life.run(101)                                   # doctest: +SKIP
>>> cells = tessomat.grid_to_array(life.output, 64, 48)   # doctest: +SKIP
>>> text = tessomat.grid_to_rle(life.output, 64, 48, rule="B3/S23")  # doctest: +SKIP

Arrays are drawn as the window shows the grid: top row first.
"""

__version__ = "0.1.0"

from .io.formats import parse_pattern, read_pattern
from .io.grids import (array_to_grid, census, grid_to_array, grid_to_rle, place, place_array,
                       soup)
from .io.pictures import (BRIGHT, PALETTE, GifWriter, VideoWriter, load_palette, save_gif,
                          save_png, to_image)
from .io.rle import Pattern, RleError, RleWarning, parse_rle, read_rle, to_rle, write_rle
from .io.examples import example_pattern, example_patterns
from .rules import (NAMED_RULES, RuleFile, RuleSpec, RuleTable, count_vectors, cyclic_rule,
                    generations_rule, life_like_rule, parse_any_rule, parse_rule, parse_rule_file,
                    random_rule,
                    read_rule_file, rule_file_text, rule_from_function, rule_from_string,
                    wireworld_rule, write_rule_file)
from .simulate import EngineError, Simulation, run_cells
from .exploration.batch import Batch, BatchReport
from .exploration.sweep import Row, explore, random_rules
from .exploration.sheet import contact_sheet, save_contact_sheet
from .exploration.frames import to_dataframe
from .discovery.objects import Object, objects
from .discovery.search import search
from .discovery.soups import hashsoup
from .discovery.census import Census, CensusRow
from .discovery.names import object_name
from .discovery.store import open_census
from .discovery.survey import Survey, SurveyRow, survey
from .rules.families import read_rules_file, rule_list, rule_range, sample_rules
from .notebook import Animation, animation

__all__ = [
    "BRIGHT", "GifWriter", "NAMED_RULES", "PALETTE", "RleWarning", "RuleFile", "VideoWriter",
    "load_palette", "parse_pattern", "parse_rule_file", "read_pattern", "read_rule_file",
    "rule_file_text", "write_rule_file", "EngineError", "Pattern", "RleError", "RuleSpec",
    "RuleTable",
    "Simulation", "array_to_grid", "census", "count_vectors", "cyclic_rule",
    "generations_rule", "grid_to_array", "grid_to_rle", "life_like_rule", "parse_rle",
    "parse_any_rule", "parse_rule", "place", "place_array", "random_rule", "read_rle",
    "rule_from_function",
    "rule_from_string", "run_cells", "save_gif", "save_png", "soup", "to_image", "to_rle",
    "wireworld_rule", "write_rle",
    # The pattern files that come with tessomat
    "example_pattern", "example_patterns",
    # Sweeps over many rules, and notebooks
    "Animation", "Batch", "BatchReport", "Row", "animation", "contact_sheet", "explore",
    "random_rules", "save_contact_sheet", "to_dataframe",
    # Objects and soup searches
    "Census", "CensusRow", "Object", "hashsoup", "objects", "search",
    # A census kept in a database, and the objects' names
    "object_name", "open_census",
    # Surveys of rule families
    "Survey", "SurveyRow", "read_rules_file", "rule_list", "rule_range", "sample_rules",
    "survey",
]

#: The live viewers need the notebook extra (anywidget): imported when first asked for,
#: and so left out of ``from tessomat import *``.
_VIEWERS = ("Viewer", "TileViewer")


def __getattr__(name):
    if name in _VIEWERS:
        from .notebook import viewer
        return getattr(viewer, name)
    raise AttributeError(f"module 'tessomat' has no attribute {name!r}")

