#!/usr/bin/env python3
"""A payment host's sequence through the Python binding of DecryptDLL's
decryptdll_ interface, on the published examples of the standards it follows
(the same sequence as examples/c_host/dukpt_host.c):

- ANSI X9.24-1 A.4 Triple-DES DUKPT: the PIN key of a terminal's KSN from the
  BDK, its ISO 9564-1 format 0 PIN block deciphered to the PIN and built
  again, the ANSI X9.19 request and response MACs of the message;
- ANSI X9.24-3 AES DUKPT: the AES-128 PIN key of a KSN and the ISO 9564-1
  format 4 PIN block of the X9.24-3 supplement deciphered and built again;
- ANSI X9.143 8.5: the CMAC check value of the key block protection key, and
  a legacy Triple-DES check value.

Each result is printed beside the published answer; the exit status is 0 only
when every one matches. The binding loads the library named by
DECRYPTDLL_LIBRARY, else the installed one:

    DECRYPTDLL_LIBRARY=build/lib/libDecryptDLL.so PYTHONPATH=bindings/python \\
        python3 examples/python/dukpt_host.py
"""

from __future__ import annotations

import sys
from pathlib import Path

try:
    import decryptdll
except ImportError:
    # Run from a source tree without PYTHONPATH: the binding beside it.
    sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bindings" / "python"))
    import decryptdll

from decryptdll import Key

failures = 0


def check(what: str, result: str, published: str) -> None:
    """Prints one result beside its published answer and counts a mismatch."""
    global failures
    if result == published:
        print(f"ok    {what:<58} {result}")
    else:
        print(f"FAIL  {what:<58} {result}, published {published}")
        failures += 1


def check_pin_block(what: str, pin_key: Key, pin_format: int, pan: str, block: str,
                    fill: str | None, published_pin: str) -> None:
    """Deciphers |block| and checks the PIN, then builds the block of that PIN
    again (with the published random fill for format 4) and checks it."""
    pin = decryptdll.decryptdll_pin_block_decipher(pin_key, pin_format, pan,
                                                   bytes.fromhex(block))
    check(f"{what}: PIN", pin, published_pin)
    rebuilt = decryptdll.decryptdll_pin_block_encipher(
        pin_key, pin_format, published_pin, pan, None if fill is None else bytes.fromhex(fill))
    check(f"{what}: block built again", rebuilt.hex().upper(), block)


def triple_des_dukpt() -> None:
    """ANSI X9.24-1 A.4: BDK 0123456789ABCDEFFEDCBA9876543210, KSN
    FFFF9876543210E00001, PIN 1234 and PAN 4012345678909 give the format 0
    block 1B9C1845EB993A7A; the message "4012345678909D987" has the ANSI X9.19
    MACs 9CCC7817 (request variant) and 20364223 (response variant)."""
    ksn = bytes.fromhex("FFFF9876543210E00001")
    message = b"4012345678909D987"
    with decryptdll.decryptdll_key_create(
            "tdes", "bdk", bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")) as bdk:
        with decryptdll.decryptdll_dukpt_tdes_key(bdk, "bdk", ksn, "pin") as pin_key:
            check_pin_block("X9.24-1 Triple-DES DUKPT, format 0", pin_key, 0, "4012345678909",
                            "1B9C1845EB993A7A", None, "1234")
        for what, variant, published in (
                ("X9.24-1 request MAC (ANSI X9.19)", "mac-request", "9CCC7817"),
                ("X9.24-1 response MAC (ANSI X9.19)", "mac-response", "20364223")):
            with decryptdll.decryptdll_dukpt_tdes_key(bdk, "bdk", ksn, variant) as mac_key:
                mac = decryptdll.decryptdll_mac_compute(mac_key, "iso9797-1-3", message,
                                                        padding=1, mac_size=4)
                check(what, mac.hex().upper(), published)
                # The receiving side: the published MAC verifies, one with a
                # bit changed does not.
                expected = bytes.fromhex(published)
                changed = expected[:3] + bytes([expected[3] ^ 0x01])
                check(f"{what} verified", str(decryptdll.decryptdll_mac_verify(
                    mac_key, "iso9797-1-3", message, expected, padding=1)), "True")
                check(f"{what}, a bit changed, refused", str(decryptdll.decryptdll_mac_verify(
                    mac_key, "iso9797-1-3", message, changed, padding=1)), "False")


def aes_dukpt() -> None:
    """ANSI X9.24-3-2017 supplement: AES-128 BDK FEDCBA9876543210F1F1F1F1F1F1F1F1,
    initial key ID 1234567890123456, counter 1; PIN 1234 and PAN
    4111111111111111 in the format 4 PIN field 441234AAAAAAAAAA2F69ADDE2E9E7ACE
    (random fill 2F69ADDE2E9E7ACE) give the block
    A912150391AB65A67E52883D81CE2D15."""
    ksn = bytes.fromhex("123456789012345600000001")
    with decryptdll.decryptdll_key_create(
            "aes", "bdk", bytes.fromhex("FEDCBA9876543210F1F1F1F1F1F1F1F1")) as bdk:
        with decryptdll.decryptdll_dukpt_aes_key(bdk, "bdk", ksn, "pin", "aes128") as pin_key:
            check_pin_block("X9.24-3 AES-128 DUKPT, format 4", pin_key, 4, "4111111111111111",
                            "A912150391AB65A67E52883D81CE2D15", "2F69ADDE2E9E7ACE", "1234")


def check_values() -> None:
    """Check values of keys a host receives: the KBPK of ANSI X9.143-2021 8.5,
    whose KP optional block carries its CMAC check value D77F007724, and the
    Triple-DES key wrapped in ANSI TR-31:2018 A.7, legacy check value CB9DEA."""
    for what, algorithm, key, method, published in (
            ("X9.143 8.5 KBPK, CMAC check value", "aes", "FA36E44278DB3AB5F298F9F7DA8F1F88",
             "cmac", "D77F007724"),
            ("TR-31 A.7 key, legacy check value", "tdes", "F039121BEC83D26B169BDCD5B22AAF8F",
             "legacy", "CB9DEA")):
        with decryptdll.decryptdll_key_create(algorithm, "any", bytes.fromhex(key)) as handle:
            check(what, decryptdll.decryptdll_key_check_value(handle, method).hex().upper(),
                  published)


def main() -> int:
    global failures
    print(f"DecryptDLL {decryptdll.decryptdll_version()} through {decryptdll.__file__}")
    for step in (triple_des_dukpt, aes_dukpt, check_values):
        try:
            step()
        except decryptdll.DecryptDLLError as error:
            print(f"FAIL  {step.__name__}: {error}")
            failures += 1
    print(f"{'all published answers match' if failures == 0 else 'MISMATCH'}: {failures} failed")
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
