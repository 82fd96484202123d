#!/usr/bin/env python3
"""Writes src/ciphers/des_sbox_circuits.h: the eight DES S-boxes of FIPS 46-3
as boolean circuits (AND, OR, XOR, AND-NOT, NOT) for bitsliced DES.

Each S-box is a function of six bits to four. Its circuit is found from the
table alone: every output is built by Shannon expansion on the inputs in some
order (a multiplexer of two cofactors costs an AND and an XOR), and before
anything is built the circuit's gates made so far are searched for a value
that is the function, its complement, or one gate away from it, so that the
four outputs share their common subexpressions. Every order of the six inputs
is tried, and the smallest circuit kept.

Usage:
  python3 tools/gen_des_sboxes.py            prints the header
  python3 tools/gen_des_sboxes.py --write    rewrites src/ciphers/des_sbox_circuits.h
  python3 tools/gen_des_sboxes.py --check    fails unless the committed header is current
Python 3 standard library only; the output depends on nothing but the tables.
"""

import itertools
import os
import sys

# FIPS 46-3, the S-boxes S1-S8: row (bits 1 and 6), column (bits 2-5).
SBOXES = [
    [[14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7],
     [0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8],
     [4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0],
     [15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13]],
    [[15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10],
     [3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5],
     [0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15],
     [13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9]],
    [[10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8],
     [13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1],
     [13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7],
     [1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12]],
    [[7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15],
     [13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9],
     [10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4],
     [3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14]],
    [[2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9],
     [14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6],
     [4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14],
     [11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3]],
    [[12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11],
     [10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8],
     [9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6],
     [4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13]],
    [[4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1],
     [13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6],
     [1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2],
     [6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12]],
    [[13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7],
     [1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2],
     [7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8],
     [2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11]],
]

FULL = (1 << 64) - 1
HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "ciphers",
                      "des_sbox_circuits.h")


def input_table(k):
    """The truth table of input bit k (0 = FIPS bit 1) over the 64 inputs,
    input value i with bit 1 its most significant bit."""
    return sum(1 << i for i in range(64) if (i >> (5 - k)) & 1)


INPUTS = [input_table(k) for k in range(6)]


def output_tables(box):
    """The truth tables of the four outputs of |box|, most significant first."""
    tables = [0, 0, 0, 0]
    for i in range(64):
        row = ((i >> 4) & 2) | (i & 1)
        column = (i >> 1) & 15
        value = box[row][column]
        for j in range(4):
            if (value >> (3 - j)) & 1:
                tables[j] |= 1 << i
    return tables


def cofactors(table, k):
    """The cofactors of |table| for input k at 0 and at 1, each as a table
    that does not depend on input k."""
    x = INPUTS[k]
    shift = 1 << (5 - k)
    low = table & ~x & FULL
    high = table & x
    return low | (low << shift), high | (high >> shift)


class Circuit:
    def __init__(self):
        self.gates = []  # (op, a, b) over node numbers; inputs are nodes 0-5
        self.value = list(INPUTS)
        self.node_of = {t: k for k, t in enumerate(INPUTS)}

    def add(self, op, a, b, table):
        if table in self.node_of:
            return self.node_of[table]
        node = len(self.value)
        self.gates.append((node, op, a, b))
        self.value.append(table)
        self.node_of[table] = node
        return node

    def one_gate(self, table):
        """A node for |table| at the cost of at most one gate, or None."""
        if table in self.node_of:
            return self.node_of[table]
        if table ^ FULL in self.node_of:
            return self.add("not", self.node_of[table ^ FULL], None, table)
        for a, va in enumerate(self.value):
            b = self.node_of.get(va ^ table)
            if b is not None:
                return self.add("xor", a, b, table)
        supersets = [a for a, va in enumerate(self.value) if table & ~va == 0]
        for a, b in itertools.combinations(supersets, 2):
            if self.value[a] & self.value[b] == table:
                return self.add("and", a, b, table)
        subsets = [a for a, va in enumerate(self.value) if va & ~table == 0]
        for a, b in itertools.combinations(subsets, 2):
            if self.value[a] | self.value[b] == table:
                return self.add("or", a, b, table)
        # ~a & b: b covers |table|, a covers what b has beyond it.
        for b in supersets:
            extra = self.value[b] & ~table
            for a, va in enumerate(self.value):
                if va & extra == extra and va & table == 0:
                    return self.add("andnot", a, b, table)
        return None

    def build(self, table, order):
        """A node for |table|, expanding on the inputs of |order| in turn."""
        if table == 0 or table == FULL:
            raise ValueError("constant output")
        node = self.one_gate(table)
        if node is not None:
            return node
        for at, k in enumerate(order):
            low, high = cofactors(table, k)
            if low == high:
                continue
            rest = order[at + 1:]
            x = k
            x_table = INPUTS[x]
            if high == FULL:
                lo = self.build(low, rest)
                return self.add("or", x, lo, table)
            if low == FULL:
                h = self.build(high, rest)
                not_x = self.add("not", x, None, x_table ^ FULL)
                return self.add("or", not_x, h, table)
            if low ^ high == FULL:
                lo = self.build(low, rest)
                return self.add("xor", x, lo, table)
            if low == 0:
                h = self.build(high, rest)
                return self.add("and", x, h, table)
            if high == 0:
                lo = self.build(low, rest)
                return self.add("andnot", x, lo, table)
            # table = low ^ (x & (low ^ high)), or high ^ (~x & (low ^ high)).
            d = self.build(low ^ high, rest)
            if high in self.node_of and low not in self.node_of:
                t = self.add("andnot", x, d, (~INPUTS[x] & FULL) & self.value[d])
                return self.add("xor", self.node_of[high], t, table)
            lo = self.build(low, rest)
            t = self.add("and", x, d, INPUTS[x] & self.value[d])
            return self.add("xor", lo, t, table)
        raise ValueError("no input left")


def synthesize(box):
    outputs = output_tables(box)
    best = None
    for order in itertools.permutations(range(6)):
        for first in range(4):
            circuit = Circuit()
            nodes = [None] * 4
            for j in [first] + [j for j in range(4) if j != first]:
                nodes[j] = circuit.build(outputs[j], list(order))
            if best is None or len(circuit.gates) < len(best[0].gates):
                best = (circuit, nodes)
    circuit, nodes = best
    # Check the circuit on its own tables once more before it is written.
    for j in range(4):
        assert circuit.value[nodes[j]] == outputs[j]
    return circuit, nodes


def name(node):
    return "a%d" % node if node < 6 else "t%d" % (node - 6)


def expression(op, a, b):
    if op == "not":
        return "~%s" % name(a)
    if op == "andnot":
        return "~%s & %s" % (name(a), name(b))
    symbol = {"and": "&", "or": "|", "xor": "^"}[op]
    return "%s %s %s" % (name(a), symbol, name(b))


def render():
    lines = [
        "// Generated by tools/gen_des_sboxes.py from the FIPS 46-3 S-box tables; do",
        "// not edit. Regenerate with: python3 tools/gen_des_sboxes.py --write",
        "//",
        "// The eight DES S-boxes as boolean circuits for bitsliced DES: S<n> takes",
        "// the six input bits a0-a5 (FIPS 46-3 bits 1-6 of the S-box's input, bits",
        "// 1 and 6 the row) and writes the four output bits o0-o3, most significant",
        "// first. V is any type with ~, &, | and ^ (a machine word, a vector of",
        "// them): every lane of V is one S-box evaluation.",
        "#pragma once",
        "",
        "namespace decryptdll::des_sbox {",
        "",
    ]
    total = 0
    for index, box in enumerate(SBOXES):
        circuit, nodes = synthesize(box)
        total += len(circuit.gates)
        lines.append("// S%d: %d gates." % (index + 1, len(circuit.gates)))
        lines.append("template <typename V>")
        lines.append("inline void S%d(V a0, V a1, V a2, V a3, V a4, V a5, V& o0, V& o1, V& o2, V& o3) {"
                     % (index + 1))
        used = {a for _, _, a, b in circuit.gates} | {b for _, _, _, b in circuit.gates}
        used |= set(nodes)
        for node, op, a, b in circuit.gates:
            if node in used:
                lines.append("  const V %s = %s;" % (name(node), expression(op, a, b)))
        for j in range(4):
            lines.append("  o%d = %s;" % (j, name(nodes[j])))
        lines.append("}")
        lines.append("")
    lines.append("// %d gates in all." % total)
    lines.append("inline constexpr int kDesSboxGates = %d;" % total)
    lines.append("")
    lines.append("}  // namespace decryptdll::des_sbox")
    return "\n".join(lines) + "\n"


def main(argv):
    text = render()
    if "--write" in argv:
        with open(HEADER, "w", encoding="ascii", newline="\n") as out:
            out.write(text)
        return 0
    if "--check" in argv:
        with open(HEADER, encoding="ascii") as committed:
            if committed.read() != text:
                sys.stderr.write("src/ciphers/des_sbox_circuits.h is not the generator's output;"
                                 " run python3 tools/gen_des_sboxes.py --write\n")
                return 1
        return 0
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
