"""The parsers of what users bring (rule strings, RLE, rule files, apgcodes)
fed many mutations of good texts: each gives a result or its one documented
error, ValueError, and never another exception nor a huge allocation."""

import random
import tracemalloc
import warnings

import pytest

import tessomat
from tessomat.discovery.apgcode import decode
from tessomat.rules.rulefile import parse_rule_file
from tessomat.rules.strings import parse_rule, split_grid_suffix

RULES = ["B3/S23", "B36/S23:T64,48", "B2/S/C3", "23/3/2", "B3/S23/C5", "random:3:9",
         "cyclic:5:2", "WireWorld", "HighLife", "B3/S23:T10,10"]
RLES = ["x = 3, y = 3, rule = B3/S23\nbo$2bo$3o!\n",
        "#N glider\n#CXRLE Pos=-1,-2 Gen=5\nx = 3, y = 3, rule = B3/S23\nbo$2bo$3o!\n",
        "x = 4, y = 2, rule = B2/S/C3\n.AB$2C.A!\n",
        "x = 5, y = 1\n5o!\n"]
RULE_FILES = ["@RULE Cross\n@TABLE\nn_states:3\nneighborhood:Moore\nsymmetries:permute\n"
              "var a={0,1,2}\n0,1,1,1,0,0,0,0,0,1\n1,a,a,a,a,a,a,a,a,2\n@COLORS\n1 255 0 0\n",
              "@RULE Life2\n@TABLE\nn_states:2\nneighborhood:Moore\nsymmetries:permute\n"
              "0,1,1,1,0,0,0,0,0,1\n"]
CODES = ["xs4_33", "xq4_153", "xp2_7", "xs6_696", "xp15_4r4z4r4", "xs0_0", "xq4_27_4a",
         "xp2_y1ca_0_11"]
#: What a mutation puts in: the characters these formats use, and some others.
ALPHABET = ("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
            "/:,=$!#.@_-+ \n\t{}()*%\x00\u00e9\u00b2\U0001f600")


def mutations(texts, count, seed):
    generator = random.Random(seed)
    for _ in range(count):
        text = generator.choice(texts)
        for _ in range(generator.randint(1, 4)):
            at = generator.randrange(len(text) + 1)
            how = generator.randrange(5)
            if how == 0:  # insert
                text = text[:at] + generator.choice(ALPHABET) + text[at:]
            elif how == 1:  # delete
                text = text[:at] + text[at + 1:]
            elif how == 2:  # replace
                text = text[:at] + generator.choice(ALPHABET) + text[at + 1:]
            elif how == 3:  # a large number
                text = text[:at] + str(generator.choice([0, 99, 2**31, 2**64, 10**40])) \
                    + text[at:]
            else:  # a piece repeated
                end = min(len(text), at + generator.randint(1, 8))
                text = text[:at] + text[at:end] * generator.randint(2, 200) + text[end:]
        yield text


def parse_rle(text):
    return tessomat.parse_rle(text)


def parse_and_build(text):
    # A parsed rule string is also built into its table.
    return parse_rule(text).build()


def grid_suffix(text):
    return split_grid_suffix(text)


@pytest.mark.parametrize("parse, samples", [
    (parse_and_build, RULES), (grid_suffix, RULES), (parse_rle, RLES),
    (parse_rule_file, RULE_FILES), (decode, CODES),
], ids=["rule strings", "grid suffixes", "RLE", "rule files", "apgcodes"])
def test_mutated_texts_raise_only_value_errors(parse, samples):
    for sample in samples:
        parse(sample)  # the samples themselves are good
    failures = []
    tracemalloc.start()
    try:
        for text in mutations(samples, 1500, seed=len(samples)):
            try:
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")  # RLE's warnings of what it read anyway
                    parse(text)
            except ValueError as error:
                if "\n" in str(error):
                    failures.append((text, f"a message of several lines: {error!r}"))
            except Exception as error:  # noqa: BLE001 -- the point of the test
                failures.append((text, f"{type(error).__name__}: {error}"))
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert failures == []
    assert peak < 512 * 2**20


@pytest.mark.parametrize("code, options, message", [
    ("xs4", {}, "has no '_' between its prefix and body"),
    ("xs4_", {}, "an empty layer at position 4"),
    ("xs4_3!3", {}, "'!' at position 5 is not a character of a code"),
    ("xs4_3y", {}, "the 'y' at position 5 is not followed by a run length"),
    ("xs4_3\u00b2", {}, "at position 5 is not a character of a code"),
    ("xs4_" + "yz" * 1000, {}, "wider than 16384 cells"),
    ("xs4_" + "1z" * 4000, {}, "more than 16777216 cells or 16384 a side"),
    ("x_" + "1_" * 20, {}, "has 21 layers; codes have at most 13"),
    ("_33", {}, "does not start with xs, xp or xq"),
    (" xs4_33", {}, "does not start with xs, xp or xq"),
    ("XS4_33", {}, "does not start with xs, xp or xq"),
    ("xs4_3_3", {"form": "generations"}, "codes need the rule's number of states"),
    ("xs4_33", {"form": "layered"}, "form must be one of generations, states, not 'layered'"),
    ("xs4_33", {"states": 300}, "states must be a whole number from 0 to 14, not 300"),
    ("xs4_33", {"states": 2.5}, "states must be a whole number from 0 to 14, not 2.5"),
])
def test_decode_names_what_is_wrong_with_a_code(code, options, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(")):
        decode(code, **options)
