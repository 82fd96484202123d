"""The data functions and the DUKPT batches of the decryptdll_ interface:
published answers, each item against the single calls it stands for, and
per-item refusals."""

import os

import pytest

import decryptdll
from decryptdll import DecryptDLLError

BDK = bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")
AES_BDK = bytes.fromhex("FEDCBA9876543210F1F1F1F1F1F1F1F1")
PAN = "4012345678909"
AES_PAN = "4111111111111111"


def tdes_ksn(counter):
    return bytes.fromhex("FFFF9876543210E00000")[:7] + bytes(
        [0xE0 | (counter >> 16), (counter >> 8) & 0xFF, counter & 0xFF])


def aes_ksn(counter):
    return bytes.fromhex("1234567890123456") + counter.to_bytes(4, "big")


# NIST SP 800-38A F.2.1 and F.1.1 (first two blocks), FIPS 81 appendix C.
@pytest.mark.parametrize("algorithm,key,mode,iv,plain,cipher", [
    ("aes", "2b7e151628aed2a6abf7158809cf4f3c", "cbc", "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"),
    ("aes", "2b7e151628aed2a6abf7158809cf4f3c", "ecb", None,
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"),
    ("des", "0123456789ABCDEF", "cbc", "1234567890ABCDEF",
     "4E6F77206973207468652074696D6520666F7220616C6C20",
     "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6"),
])
def test_data_published_answers(algorithm, key, mode, iv, plain, cipher):
    with decryptdll.Key(algorithm, bytes.fromhex(key), "data") as k:
        iv_bytes = None if iv is None else bytes.fromhex(iv)
        assert decryptdll.decryptdll_data_encipher(k, mode, bytes.fromhex(plain),
                                                   iv_bytes).hex() == cipher.lower()
        assert decryptdll.decryptdll_data_decipher(k, mode, bytes.fromhex(cipher),
                                                   iv_bytes).hex() == plain.lower()


def test_data_refusals():
    with decryptdll.Key("aes", os.urandom(16), "data-encrypt") as k:
        with pytest.raises(DecryptDLLError) as error:
            decryptdll.decryptdll_data_decipher(k, "ecb", bytes(16))
        assert error.value.result == decryptdll._interface.ERROR_KEY_USAGE
        with pytest.raises(DecryptDLLError) as error:
            decryptdll.decryptdll_data_encipher(k, "ecb", bytes(15))
        assert error.value.result == decryptdll._interface.ERROR_BAD_LENGTH
        with pytest.raises(DecryptDLLError) as error:
            decryptdll.decryptdll_data_encipher(k, "cbc", bytes(16), bytes(8))
        assert error.value.result == decryptdll._interface.ERROR_BAD_LENGTH


def test_pin_batch_published_blocks_and_refusals():
    # ANSI X9.24-1 A.4 (counters 1-3, format 0) and the ANSI X9.24-3
    # supplement (AES-128 BDK, counter 1, format 4); then a block under
    # another counter's key, counter 0 and a wrong check digit.
    bdk = decryptdll.Key("tdes", BDK, "bdk")
    aes_bdk = decryptdll.Key("aes", AES_BDK, "bdk")
    requests = [
        decryptdll.DukptPinRequest(bdk, "bdk", tdes_ksn(1), 0, PAN,
                                   bytes.fromhex("1B9C1845EB993A7A")),
        decryptdll.DukptPinRequest(bdk, "bdk", tdes_ksn(2), 0, PAN,
                                   bytes.fromhex("10A01C8D02C69107")),
        decryptdll.DukptPinRequest(bdk, "bdk", tdes_ksn(3), 0, PAN,
                                   bytes.fromhex("18DC07B94797B466")),
        decryptdll.DukptPinRequest(aes_bdk, "bdk", aes_ksn(1), 4, AES_PAN,
                                   bytes.fromhex("A912150391AB65A67E52883D81CE2D15"), "aes128"),
        decryptdll.DukptPinRequest(bdk, "bdk", tdes_ksn(4), 0, PAN,
                                   bytes.fromhex("1B9C1845EB993A7A")),
        decryptdll.DukptPinRequest(bdk, "bdk", tdes_ksn(0), 0, PAN,
                                   bytes.fromhex("1B9C1845EB993A7A")),
        decryptdll.DukptPinRequest(bdk, "bdk", tdes_ksn(1), 0, "4012345678908",
                                   bytes.fromhex("1B9C1845EB993A7A")),
    ]
    for threads in (0, 3):
        results = decryptdll.decryptdll_dukpt_pin_decipher_batch(requests, threads)
        assert [r.value for r in results[:4]] == ["1234"] * 4
        assert [r.status for r in results[4:]] == [
            decryptdll._interface.ERROR_BAD_FORMAT, decryptdll._interface.ERROR_KSN,
            decryptdll._interface.ERROR_BAD_FORMAT]
        assert all(r.value is None for r in results[4:])
        assert "bad format" in str(results[4].error("decryptdll_dukpt_pin_decipher_batch"))
    assert decryptdll.decryptdll_dukpt_pin_decipher_batch([]) == []


def test_key_batch_is_the_single_calls():
    bdk = decryptdll.Key("tdes", BDK, "bdk")
    aes_bdk = decryptdll.Key("aes", AES_BDK, "bdk")
    requests = [decryptdll.DukptKeyRequest(bdk, "bdk", tdes_ksn(c), v)
                for c in (1, 0xFF, 0x3FF, 0x7FF) for v in ("pin", "mac", "data")]
    requests += [decryptdll.DukptKeyRequest(aes_bdk, "bdk", aes_ksn(c), u, t)
                 for c in (1, 0xFFFF, 0x1FFFF) for u, t in (("pin", "aes128"), ("data", "tdes2"),
                                                             ("mac", "aes256"))]
    results = decryptdll.decryptdll_dukpt_key_batch(requests, threads=4)
    for request, result in zip(requests, results):
        try:
            if len(request.ksn) == 10:
                single = decryptdll.decryptdll_dukpt_tdes_key(request.base_key, request.source,
                                                              request.ksn, request.key)
            else:
                single = decryptdll.decryptdll_dukpt_aes_key(request.base_key, request.source,
                                                             request.ksn, request.key,
                                                             request.working_key_type)
        except DecryptDLLError as error:
            assert result.status == error.result and result.value is None
            continue
        assert result.ok
        assert result.value.export() == single.export() and result.value.info() == single.info()
    # ANSI X9.24-1 A.4 and the ANSI X9.24-3 supplement.
    assert results[0].value.export().hex().upper() == "042666B49184CF5C68DE9628D0397B36"
    assert results[12].value.export().hex().upper() == "AF8CB133A78F8DC2D1359F18527593FB"
    # Refused: eleven one-bits (3), seventeen (3), an AES-256 key of an
    # AES-128 BDK at the two other counters (2).
    assert sum(not r.ok for r in results) == 3 + 3 + 2


def test_data_batch_is_the_single_calls():
    bdk = decryptdll.Key("tdes", BDK, "bdk")
    aes_bdk = decryptdll.Key("aes", AES_BDK, "bdk")
    requests = [
        decryptdll.DukptDataRequest(bdk, "bdk", tdes_ksn(1), "data-request", "cbc",
                                    os.urandom(32), os.urandom(8)),
        decryptdll.DukptDataRequest(aes_bdk, "bdk", aes_ksn(7), "data-decrypt", "ecb",
                                    os.urandom(48)),
        decryptdll.DukptDataRequest(aes_bdk, "bdk", aes_ksn(7), "data-encrypt", "ecb",
                                    os.urandom(16)),
        decryptdll.DukptDataRequest(bdk, "bdk", tdes_ksn(1), "data", "ecb", os.urandom(12)),
    ]
    results = decryptdll.decryptdll_dukpt_data_decipher_batch(requests, threads=2)
    for request, result in zip(requests, results):
        try:
            if len(request.ksn) == 10:
                key = decryptdll.decryptdll_dukpt_tdes_key(bdk, "bdk", request.ksn, request.key)
            else:
                key = decryptdll.decryptdll_dukpt_aes_key(aes_bdk, "bdk", request.ksn,
                                                          request.key, "aes128")
            single = decryptdll.decryptdll_data_decipher(key, request.mode, request.data,
                                                         request.iv)
        except DecryptDLLError as error:
            assert result.status == error.result and result.value is None
            continue
        assert result.ok and result.value == single
    assert [r.status for r in results] == [0, 0, decryptdll._interface.ERROR_KEY_USAGE,
                                           decryptdll._interface.ERROR_BAD_LENGTH]
