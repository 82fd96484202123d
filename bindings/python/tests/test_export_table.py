"""The binding's hand-written prototypes against the export table
(src/export_table.txt): the same names, each with the table's number of
argument words and result width."""

from ctypes import c_int32, c_uint8, c_void_p
from pathlib import Path

from decryptdll._prototypes import PROTOTYPES

TABLE = Path(__file__).resolve().parents[3] / "src" / "export_table.txt"

RESULT_TYPES = {"byte": c_uint8, "int": c_int32, "pointer": c_void_p, "void": None}


def table_rows():
    rows = {}
    for line in TABLE.read_text().splitlines():
        if not line or not line[0].isdigit():
            continue
        _ordinal, name, words, result, _convention = line.split()
        rows[name] = (int(words), result)
    return rows


def test_the_prototypes_name_exactly_the_tables_exports():
    assert sorted(PROTOTYPES) == sorted(table_rows())


def test_each_prototype_has_the_tables_words_and_result():
    for name, (words, result) in table_rows().items():
        result_type, argument_types = PROTOTYPES[name]
        assert len(argument_types) == words, name
        assert result_type is RESULT_TYPES[result], name
