#!/usr/bin/env python3
"""Times the Python binding's DUKPT batch calls against the single calls they
stand for, on the test BDKs of ANSI X9.24-1 A.4 (Triple-DES) and of the
ANSI X9.24-3-2017 supplement (AES-128).

For each kind and count: the PIN blocks (ISO 9564-1 format 0 under
Triple-DES DUKPT, format 4 under AES DUKPT) deciphered by single calls
(derive the PIN key, decipher, close the key: what examples/dask does
without the batch) and by one decryptdll_dukpt_pin_decipher_batch call; the
same records' data keys and a 32-byte record each through
decryptdll_dukpt_data_decipher_batch and decryptdll_dukpt_key_batch against
their single calls. The batches run on the calling thread (threads=1), as a
Dask worker runs them. Every answer is checked against the single calls'.
The time is the best of --repeat runs.

    DECRYPTDLL_LIBRARY=build/lib/libDecryptDLL.so \\
        PYTHONPATH=bindings/python python3 bench/python_batch_bench.py
"""

from __future__ import annotations

import argparse
import os
import sys
import time

import decryptdll

BDKS = {"tdes": ("tdes", "0123456789ABCDEFFEDCBA9876543210"),
        "aes": ("aes", "FEDCBA9876543210F1F1F1F1F1F1F1F1")}
PANS = {"tdes": "4012345678909", "aes": "4111111111111111"}
FORMATS = {"tdes": 0, "aes": 4}
# The data keys: a Triple-DES data variant, an AES DUKPT data key.
DATA_KEYS = {"tdes": "data-request", "aes": "data-both"}


def _ksns(kind: str, count: int) -> list[bytes]:
    """|count| KSNs a device uses (ANSI X9.24-1: at most 10 one-bits in the
    21-bit counter; ANSI X9.24-3: at most 16 in the 32-bit counter)."""
    most = 10 if kind == "tdes" else 16
    counters = []
    counter = 1
    while len(counters) < count:
        if bin(counter).count("1") <= most:
            counters.append(counter)
        counter += 1
    if kind == "tdes":
        prefix = bytes.fromhex("FFFF9876543210E00000")
        return [prefix[:7] + bytes([0xE0 | (c >> 16), (c >> 8) & 0xFF, c & 0xFF])
                for c in counters]
    return [bytes.fromhex("1234567890123456") + c.to_bytes(4, "big") for c in counters]


def _single_key(kind: str, bdk: decryptdll.Key, ksn: bytes, usage: str) -> decryptdll.Key:
    if kind == "tdes":
        return decryptdll.decryptdll_dukpt_tdes_key(bdk, "bdk", ksn, usage)
    return decryptdll.decryptdll_dukpt_aes_key(bdk, "bdk", ksn, usage, "aes128")


def _best(repeat: int, run) -> tuple[float, object]:
    best, answer = float("inf"), None
    for _ in range(repeat):
        start = time.perf_counter()
        answer = run()
        best = min(best, time.perf_counter() - start)
    return best, answer


def _records(kind: str, bdk: decryptdll.Key, count: int):
    """(KSNs, PINs, PIN blocks, enciphered records, IVs) for |count| transactions."""
    ksns = _ksns(kind, count)
    pins = [f"{(n * 7919) % 10 ** 6:06d}"[: 4 + n % 3] for n in range(count)]
    blocks, records, ivs = [], [], []
    data_usage = "data-request" if kind == "tdes" else "data-encrypt"
    block_size = 8 if kind == "tdes" else 16
    for ksn, pin in zip(ksns, pins):
        with _single_key(kind, bdk, ksn, "pin") as key:
            blocks.append(decryptdll.decryptdll_pin_block_encipher(
                key, FORMATS[kind], pin, PANS[kind]))
        iv = os.urandom(block_size)
        with _single_key(kind, bdk, ksn, data_usage) as key:
            records.append(decryptdll.decryptdll_data_encipher(key, "cbc", os.urandom(32), iv))
        ivs.append(iv)
    return ksns, pins, blocks, records, ivs


def bench(kind: str, count: int, repeat: int) -> None:
    algorithm, bdk_hex = BDKS[kind]
    bdk = decryptdll.Key(algorithm, bytes.fromhex(bdk_hex), "bdk")
    ksns, pins, blocks, records, ivs = _records(kind, bdk, count)
    pan, pin_format, data_key = PANS[kind], FORMATS[kind], DATA_KEYS[kind]

    def pins_single() -> list[str]:
        answers = []
        for ksn, block in zip(ksns, blocks):
            with _single_key(kind, bdk, ksn, "pin") as key:
                answers.append(decryptdll.decryptdll_pin_block_decipher(key, pin_format, pan,
                                                                        block))
        return answers

    pin_requests = [decryptdll.DukptPinRequest(bdk, "bdk", ksn, pin_format, pan, block)
                    for ksn, block in zip(ksns, blocks)]

    def pins_batch() -> list[object]:
        results = decryptdll.decryptdll_dukpt_pin_decipher_batch(pin_requests, threads=1)
        return [result.value for result in results]

    def data_single() -> list[bytes]:
        answers = []
        for ksn, record, iv in zip(ksns, records, ivs):
            with _single_key(kind, bdk, ksn, data_key) as key:
                answers.append(decryptdll.decryptdll_data_decipher(key, "cbc", record, iv))
        return answers

    data_requests = [decryptdll.DukptDataRequest(bdk, "bdk", ksn, data_key, "cbc", record, iv)
                     for ksn, record, iv in zip(ksns, records, ivs)]

    def data_batch() -> list[object]:
        results = decryptdll.decryptdll_dukpt_data_decipher_batch(data_requests, threads=1)
        return [result.value for result in results]

    def keys_single() -> int:
        for ksn in ksns:
            _single_key(kind, bdk, ksn, "pin").close()
        return count

    key_requests = [decryptdll.DukptKeyRequest(bdk, "bdk", ksn, "pin") for ksn in ksns]

    def keys_batch() -> int:
        results = decryptdll.decryptdll_dukpt_key_batch(key_requests, threads=1)
        for result in results:
            result.value.close()
        return len(results)

    # The keys themselves, checked outside the timing (a sample of them).
    sample = decryptdll.decryptdll_dukpt_key_batch(key_requests[:1000], threads=1)
    for ksn, result in zip(ksns, sample):
        with _single_key(kind, bdk, ksn, "pin") as key, result.value as batch_key:
            if batch_key.export() != key.export():
                sys.exit(f"python_batch_bench: {kind} key of KSN {ksn.hex()} differs")

    for name, single, batch, expected in (("PIN blocks", pins_single, pins_batch, pins),
                                          ("data records", data_single, data_batch, None),
                                          ("keys", keys_single, keys_batch, None)):
        single_time, single_answers = _best(repeat, single)
        batch_time, batch_answers = _best(repeat, batch)
        if batch_answers != single_answers or (expected is not None and
                                               single_answers != expected):
            sys.exit(f"python_batch_bench: {kind} {name}: the batch's answers differ")
        print(f"{kind:4} {name:13} {count:7}: single calls {single_time:7.3f} s "
              f"({single_time / count * 1e6:5.2f} us each), batch {batch_time:7.3f} s "
              f"({batch_time / count * 1e6:5.2f} us each), {single_time / batch_time:5.2f}x",
              flush=True)
    bdk.close()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--counts", type=int, nargs="+", default=[20000, 200000])
    parser.add_argument("--kinds", nargs="+", choices=sorted(BDKS), default=["tdes", "aes"])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    print(f"DecryptDLL {decryptdll.decryptdll_version()} from {decryptdll.library_path()}, "
          f"binding {os.path.dirname(decryptdll.__file__)}")
    for count in args.counts:
        for kind in args.kinds:
            bench(kind, count, args.repeat)
    return 0


if __name__ == "__main__":
    sys.exit(main())
