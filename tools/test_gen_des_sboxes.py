"""The committed src/ciphers/des_sbox_circuits.h is what tools/gen_des_sboxes.py
writes (run: python3 -m pytest tools/test_gen_des_sboxes.py, or
python3 tools/test_gen_des_sboxes.py), and the generator's circuits compute
the tables they were made from."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_des_sboxes  # noqa: E402


class GeneratedHeader(unittest.TestCase):
    def test_committed_header_is_current(self):
        result = subprocess.run([sys.executable, os.path.join(HERE, "gen_des_sboxes.py"), "--check"],
                                capture_output=True, text=True)
        self.assertEqual(0, result.returncode, result.stderr)

    def test_circuits_compute_their_tables(self):
        for box in gen_des_sboxes.SBOXES[:2]:
            circuit, nodes = gen_des_sboxes.synthesize(box)
            values = list(gen_des_sboxes.INPUTS)
            for node, op, a, b in circuit.gates:
                va = values[a]
                vb = values[b] if b is not None else 0
                full = gen_des_sboxes.FULL
                values.append({"not": va ^ full, "andnot": ~va & vb & full, "and": va & vb,
                               "or": va | vb, "xor": va ^ vb}[op])
                self.assertEqual(node + 1, len(values))
            self.assertEqual(gen_des_sboxes.output_tables(box), [values[n] for n in nodes])


if __name__ == "__main__":
    unittest.main()
