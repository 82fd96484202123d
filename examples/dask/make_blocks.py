#!/usr/bin/env python3
"""Writes a batch of DUKPT PIN blocks for decipher_blocks.py, one JSON object a
line, each enciphered through the Python binding of DecryptDLL:

    {"id": 0, "ksn": "FFFF98765432...", "pan": "4000...", "format": 0,
     "block": "1B9C1845EB993A7A", "pin": "1234"}

Every block is a terminal's PIN under the DUKPT PIN key of its KSN, all of one
BDK: a device picked from a pool of random device KSNs, a random counter that
a device uses (ANSI X9.24-1: at most ten one-bits of 21; ANSI X9.24-3: at most
sixteen of 32), a random PAN with its Luhn check digit and a random PIN of 4
to 12 digits.

--kind tdes (the default): ANSI X9.24-1 Triple-DES DUKPT, ISO 9564-1 formats
0 and 3, under the X9.24-1 test BDK unless --bdk names another.
--kind aes: ANSI X9.24-3 AES DUKPT with AES-128 PIN keys, ISO 9564-1 format 4,
under the X9.24-3 test BDK unless --bdk names another.

The file carries each clear PIN so that decipher_blocks.py can check it: it is
test data of a published test BDK, not a file a production system writes.

    make_blocks.py --lines 200000 blocks.jsonl
"""

from __future__ import annotations

import argparse
import json
import random
import sys
import time
from pathlib import Path

try:
    import decryptdll
except ImportError:
    # Run from a source tree without PYTHONPATH: the binding beside it.
    sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bindings" / "python"))
    import decryptdll

# The test BDKs of ANSI X9.24-1 A.4 and of the ANSI X9.24-3-2017 supplement.
TEST_BDKS = {"tdes": "0123456789ABCDEFFEDCBA9876543210",
             "aes": "FEDCBA9876543210F1F1F1F1F1F1F1F1"}
# KSN length in bytes, counter bits, most one-bits a device's counter has, PIN
# block formats.
KINDS = {"tdes": (10, 21, 10, (0, 3)), "aes": (12, 32, 16, (4,))}


def luhn_digit(digits: str) -> str:
    """The check digit that makes |digits| followed by it pass the Luhn check."""
    total = 0
    for position, digit in enumerate(reversed(digits)):
        value = int(digit) * (2 if position % 2 == 0 else 1)
        total += value - 9 if value > 9 else value
    return str((10 - total % 10) % 10)


def random_pan(rng: random.Random) -> str:
    body = str(rng.randint(1, 9)) + "".join(
        str(rng.randrange(10)) for _ in range(rng.randint(12, 18) - 1))
    return body + luhn_digit(body)


def random_counter(rng: random.Random, bits: int, most_ones: int) -> int:
    """A counter a device uses: not 0, at most |most_ones| one-bits."""
    while True:
        counter = rng.getrandbits(bits)
        if counter != 0 and bin(counter).count("1") <= most_ones:
            return counter


def device_ksns(rng: random.Random, kind: str, devices: int) -> list[int]:
    """The KSNs of |devices| devices with the counter field cleared."""
    length, bits, _, _ = KINDS[kind]
    return [rng.getrandbits(8 * length) >> bits << bits for _ in range(devices)]


def make_records(bdk: decryptdll.Key, kind: str, lines: int, devices: int, seed: int):
    rng = random.Random(seed)
    length, bits, most_ones, formats = KINDS[kind]
    pool = device_ksns(rng, kind, devices)
    for number in range(lines):
        ksn = (rng.choice(pool) | random_counter(rng, bits, most_ones)).to_bytes(length, "big")
        pan = random_pan(rng)
        pin = "".join(str(rng.randrange(10)) for _ in range(rng.randint(4, 12)))
        pin_format = rng.choice(formats)
        if kind == "tdes":
            pin_key = decryptdll.decryptdll_dukpt_tdes_key(bdk, "bdk", ksn, "pin")
        else:
            pin_key = decryptdll.decryptdll_dukpt_aes_key(bdk, "bdk", ksn, "pin", "aes128")
        with pin_key:
            # The random fill of formats 3 and 4 comes from the library's
            # generator (OpenSSL's RAND_bytes).
            block = decryptdll.decryptdll_pin_block_encipher(pin_key, pin_format, pin, pan)
        yield {"id": number, "ksn": ksn.hex().upper(), "pan": pan, "format": pin_format,
               "block": block.hex().upper(), "pin": pin}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("output", type=Path, help="the JSON Lines file to write")
    parser.add_argument("--lines", type=int, default=200_000, help="records (200000)")
    parser.add_argument("--kind", choices=sorted(KINDS), default="tdes",
                        help="Triple-DES (X9.24-1) or AES (X9.24-3) DUKPT (tdes)")
    parser.add_argument("--bdk", help="the BDK in hex (the kind's published test BDK)")
    parser.add_argument("--devices", type=int, default=1000, help="devices in the pool (1000)")
    parser.add_argument("--seed", type=int, default=None,
                        help="seed of the KSNs, PANs and PINs (random)")
    args = parser.parse_args()
    if args.lines < 1 or args.devices < 1:
        parser.error("--lines and --devices must be at least 1")
    seed = args.seed if args.seed is not None else random.SystemRandom().getrandbits(64)

    start = time.monotonic()
    algorithm = "tdes" if args.kind == "tdes" else "aes"
    with decryptdll.decryptdll_key_create(algorithm, "bdk",
                                          bytes.fromhex(args.bdk or TEST_BDKS[args.kind])) as bdk:
        with args.output.open("w", encoding="ascii") as output:
            for record in make_records(bdk, args.kind, args.lines, args.devices, seed):
                output.write(json.dumps(record, separators=(",", ":")) + "\n")
    print(f"make_blocks: {args.lines} {args.kind} DUKPT PIN blocks of {args.devices} devices "
          f"(seed {seed}) in {args.output}, {time.monotonic() - start:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
