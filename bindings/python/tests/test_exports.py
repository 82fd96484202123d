"""Every export is bound, with the published ANSI X9.24-1 and RFC 4648
answers, refusals as DecryptDLLError and the message handler as a callback."""

import ctypes
import hashlib
import hmac
import os
import subprocess
import sys
from pathlib import Path

import pytest

import decryptdll
from decryptdll import DecryptDLLError

BDK = "0123456789ABCDEFFEDCBA9876543210"
KSN1 = bytes.fromhex("FFFF9876543210E00001")
REPO = Path(__file__).resolve().parents[3]


def export_table():
    """(name, argument words, result) of every row of the library's export table."""
    rows = []
    for line in (REPO / "src/export_table.txt").read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            _, name, words, result, _ = line.split()
            rows.append((name, int(words), result))
    return rows


def test_every_export_is_bound_with_its_prototype():
    from decryptdll import _prototypes

    results = {"byte": ctypes.c_uint8, "int": ctypes.c_int32, "pointer": ctypes.c_void_p,
               "void": None}
    table = export_table()
    # The 46 exports and the message-handler hook, then the decryptdll_ interface.
    assert len([name for name, _, _ in table if not name.startswith("decryptdll_")]) == 47
    assert set(decryptdll.EXPORTS) | {"DecryptDLL_SetMessageHandler"} == {n for n, _, _ in table}
    for name, words, result in table:
        restype, argtypes = _prototypes.PROTOTYPES[name]
        # Every argument is one 32-bit word on 32-bit Windows.
        assert len(argtypes) == words, name
        assert restype is results[result], name
        if name != "DecryptDLL_SetMessageHandler":
            assert callable(getattr(decryptdll, name)), name


def test_x9_24_1_keys():
    assert decryptdll.CatchCurrentKey(KSN1, bytes.fromhex(BDK)).hex().upper() == (
        "448D3F076D8304036A55A3D7E0055A78")
    key, ksn_out = decryptdll.inject(3, False, bytes.fromhex(BDK), KSN1)
    assert key.hex().upper() == "6AC292FAA1315B4D858AB3A3D7D5933A"
    assert ksn_out.hex().upper() == "FFFF9876543210E00000"


@pytest.mark.parametrize("ksn,block", [
    ("FFFF9876543210E00001", "1B9C1845EB993A7A"),
    ("FFFF9876543210E00002", "10A01C8D02C69107"),
    ("FFFF9876543210E00003", "18DC07B94797B466"),
])
def test_x9_24_1_pin_blocks(ksn, block):
    assert decryptdll.Format4_PIN_Block_Decipherment(ksn, BDK, "4012345678909", block) == "1234"
    assert decryptdll.FormatX_PIN_Block_Decipherment(0, 1, ksn, BDK, "401234567890", block) == "1234"
    clear = bytes.fromhex("041274EDCBA9876F")
    enciphered = decryptdll.PIN_EncryptDLL(1, bytes.fromhex(ksn), bytes.fromhex(BDK), clear)
    assert enciphered.hex().upper() == block
    assert decryptdll.PIN_DecryptDLL(1, bytes.fromhex(ksn), bytes.fromhex(BDK),
                                     enciphered) == clear


def test_mac_is_hmac_sha256_under_the_x9_24_1_mac_key():
    mac_key = bytes.fromhex("042666B4918430A368DE9628D03984C9")
    message = os.urandom(100)
    mac = decryptdll.MacDataAlgrithm(KSN1.hex().upper(), BDK, message.hex())
    assert mac == hmac.new(mac_key, message, hashlib.sha256).digest()


def test_refusals_raise_with_the_export_and_result():
    with pytest.raises(DecryptDLLError) as error:
        decryptdll.DecryptDLL(1, BDK, bytes.fromhex("FFFF9876543210E00000"), bytes(8))
    assert (error.value.function, error.value.result) == ("DecryptDLL", 0)
    assert "DecryptDLL refused (result 0)" in str(error.value)
    with pytest.raises(DecryptDLLError) as error:
        decryptdll.DecryptDLL(3, BDK, KSN1, bytes(8))
    assert error.value.result == 2
    with pytest.raises(DecryptDLLError) as error:
        decryptdll.MacDataAlgrithm(KSN1.hex(), BDK, "4A6F6")  # odd digit count
    assert (error.value.function, error.value.result) == ("MacDataAlgrithm", 0)
    with pytest.raises(DecryptDLLError) as error:
        decryptdll.DecodeFrom64ToBits("Zm9v!")
    assert error.value.result == 0xFF
    # Wrong sizes never reach the library.
    with pytest.raises(ValueError, match="ksn: 9 bytes; expected 10"):
        decryptdll.CatchCurrentKey(bytes(9), bytes(16))
    with pytest.raises(TypeError):
        decryptdll.Format4_PIN_Block_Decipherment(b"FFFF", BDK, "4012345678909", "00")


@pytest.mark.parametrize("text,base64", [
    (b"", ""), (b"f", "Zg=="), (b"fo", "Zm8="), (b"foo", "Zm9v"), (b"foob", "Zm9vYg=="),
    (b"fooba", "Zm9vYmE="), (b"foobar", "Zm9vYmFy"),
])
def test_base64_rfc4648(text, base64):
    assert decryptdll.EncodeTo64FromBits(text) == base64
    if text:
        assert decryptdll.DecodeFrom64ToBits(base64) == text


def test_base64_decodes_more_than_255_bytes():
    for size in (255, 256, 257, 1000):
        data = os.urandom(size)
        assert decryptdll.DecodeFrom64ToBits(decryptdll.EncodeTo64FromBits(data)) == data


def test_message_handler_receives_operator_messages():
    seen = []
    decryptdll.set_message_handler(lambda text, caption, box: seen.append((text, caption, box)) or 1)
    try:
        der = decryptdll.PackWhiteListASN_1("454757454757")
        assert der.hex().upper() == "3013020101310E300C0C00020306F065020306F065"
        assert len(seen) == 1 and seen[0][1] == "DecryptDLL"
        with pytest.raises(DecryptDLLError):
            decryptdll.PackWhiteListASN_1("45475745475")
        assert seen[-1][0] == "In Put Clear White List Issue!"

        def broken(text, caption, box):
            raise RuntimeError("not answered")

        decryptdll.set_message_handler(broken)  # answers OK, raises nothing
        assert decryptdll.PackWhiteListASN_1("454757454757") == der
    finally:
        decryptdll.set_message_handler(None)
    count = len(seen)
    decryptdll.PackWhiteListASN_1("454757454757")
    assert len(seen) == count


def test_openssl_applink_is_stable():
    assert decryptdll.OPENSSL_Applink() == decryptdll.OPENSSL_Applink() != 0


def test_a_missing_library_is_reported():
    env = dict(os.environ, DECRYPTDLL_LIBRARY="/nonexistent/libDecryptDLL.so")
    run = subprocess.run([sys.executable, "-c", "import decryptdll"], env=env,
                         cwd=Path(__file__).resolve().parents[1], capture_output=True, text=True)
    assert run.returncode != 0
    assert "/nonexistent/libDecryptDLL.so" in run.stderr


def test_threads_get_the_single_thread_answers():
    # The binding promises what the library does: any thread may call, and
    # stateless and locked calls mixed on eight threads give the answers of
    # one thread.
    from concurrent.futures import ThreadPoolExecutor

    ksns = [bytes.fromhex("FFFF9876543210E0000%d" % n) for n in range(1, 9)]

    def job(ksn):
        key = decryptdll.CatchCurrentKey(ksn, bytes.fromhex(BDK))
        data = bytes(range(16))
        buffer = decryptdll.DecryptDLL(1, BDK, ksn, data, bytes(8))
        return key, buffer

    expected = [job(ksn) for ksn in ksns]
    with ThreadPoolExecutor(max_workers=8) as pool:
        for _ in range(4):
            assert list(pool.map(job, ksns)) == expected


def test_the_docstring_states_the_headers_threading_contract():
    header = (Path(__file__).resolve().parents[3] / "include" / "DecryptDLL.h").read_text()
    contract = header[header.index("Threads:"):header.index("*/")]
    doc = decryptdll.__doc__
    assert "one thread at a time" not in doc
    assert "any thread" in doc
    # Every export the header names as taking the module lock is named so.
    for name in ("DecryptDLL", "EncryptDLL", "inject", "StopMastorKey"):
        assert name in contract, name
        assert "``%s``" % name in doc, name


def test_interface_keys_macs_and_check_values():
    # ISO/IEC 9797-1 Annex B MAC algorithm 3, NIST SP 800-38B CMAC, an X9.143
    # CMAC check value, all through Key objects.
    with decryptdll.Key("tdes", bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")) as key:
        message = b"Now is the time for all "
        mac = decryptdll.decryptdll_mac_compute(key, "iso9797-1-3", message, padding=1,
                                                mac_size=4)
        assert mac.hex().upper() == "A1C72E74"
        assert decryptdll.decryptdll_mac_verify(key, "iso9797-1-3", message, mac, padding=1)
        assert not decryptdll.decryptdll_mac_verify(key, "iso9797-1-3", message + b"x", mac,
                                                    padding=1)
    aes = decryptdll.Key("aes", bytes.fromhex("2B7E151628AED2A6ABF7158809CF4F3C"))
    assert decryptdll.decryptdll_mac_compute(aes, "cmac", b"").hex().upper() == (
        "BB1D6929E95937287FA37D129B756746")
    kbpk = decryptdll.Key("aes", bytes.fromhex("FA36E44278DB3AB5F298F9F7DA8F1F88"))
    assert kbpk.check_value("cmac").hex().upper() == "D77F007724"
    assert kbpk.info() == (3, 0, 16)
    aes.close()
    with pytest.raises(ValueError):
        aes.export()
    with pytest.raises(DecryptDLLError) as error:
        decryptdll.Key("aes", bytes(20))
    assert error.value.result == decryptdll._interface.ERROR_BAD_LENGTH
    assert "bad length" in str(error.value)


def test_interface_dukpt_pin_blocks_and_translation():
    # ANSI X9.24-1 A.4: the PIN key of counter 1 and its format 0 block, then
    # the block translated to format 4 under an AES zone key and back.
    bdk = decryptdll.Key("tdes", bytes.fromhex(BDK), "bdk")
    pin_key = decryptdll.decryptdll_dukpt_tdes_key(bdk, "bdk", KSN1, "pin")
    assert pin_key.export().hex().upper() == "042666B49184CF5C68DE9628D0397B36"
    block = bytes.fromhex("1B9C1845EB993A7A")
    assert decryptdll.decryptdll_pin_block_decipher(pin_key, 0, "4012345678909", block) == "1234"
    zone = decryptdll.Key("aes", os.urandom(32), "pin")
    translated = decryptdll.decryptdll_pin_block_translate(pin_key, 0, zone, 4, "4012345678909",
                                                           block)
    assert len(translated) == 16
    assert decryptdll.decryptdll_pin_block_decipher(zone, 4, "4012345678909", translated) == "1234"
    with pytest.raises(DecryptDLLError) as error:
        decryptdll.decryptdll_pin_block_translate(pin_key, 0, pin_key, 1, "4012345678909", block)
    assert error.value.result == decryptdll._interface.ERROR_UNSUPPORTED
    # AES DUKPT (ANSI X9.24-3 supplement, AES-128 BDK, counter 1).
    aes_bdk = decryptdll.Key("aes", bytes.fromhex("FEDCBA9876543210F1F1F1F1F1F1F1F1"), "bdk")
    ksn = bytes.fromhex("123456789012345600000001")
    aes_pin = decryptdll.decryptdll_dukpt_aes_key(aes_bdk, "bdk", ksn, "pin", "aes128")
    assert aes_pin.export().hex().upper() == "AF8CB133A78F8DC2D1359F18527593FB"
    assert decryptdll.decryptdll_pin_block_decipher(
        aes_pin, 4, "4111111111111111",
        bytes.fromhex("A912150391AB65A67E52883D81CE2D15")) == "1234"
    assert decryptdll.decryptdll_dukpt_ksn_check(ksn)
    assert decryptdll.decryptdll_dukpt_ksn_next(ksn)[0].hex().upper() == "123456789012345600000002"


def test_interface_key_blocks_and_components():
    # ANSI X9.143-2021 8.4.1: a version C BDK block with optional block KS.
    kbpk = decryptdll.Key("tdes", bytes.fromhex("B8ED59E0A279A295E9F5ED7944FD06B9"),
                          "key-encryption")
    block = ("C0112B0TX12S0100KS1800604B120F929280000042B758A2400AB598AE37782823DAF0BA4BDB0"
             "DAFF34915345CA169AE1F976A429EB139E5")
    bdk = decryptdll.decryptdll_keyblock_unwrap(kbpk, block)
    assert bdk.export().hex().upper() == "EDB380DD340BC2620247D445F5B8D678"
    assert bdk.info()[1] == decryptdll.USAGES["bdk"]
    assert decryptdll.decryptdll_keyblock_optional_blocks(block) == [
        ("KS", "00604B120F9292800000")]
    # Re-wrapped under an AES KBPK as version D, it unwraps to the same key.
    aes_kbpk = decryptdll.Key("aes", os.urandom(32), "key-encryption")
    again = decryptdll.decryptdll_keyblock_rewrap(kbpk, block, aes_kbpk, "D")
    assert again.startswith("D") and "KS1800604B120F9292800000" in again
    assert decryptdll.decryptdll_keyblock_unwrap(aes_kbpk, again).export() == bdk.export()
    tampered = block[:-1] + ("0" if block[-1] != "0" else "1")
    with pytest.raises(DecryptDLLError) as error:
        decryptdll.decryptdll_keyblock_unwrap(kbpk, tampered)
    assert "MAC" in str(error.value)
    # Wrap then unwrap.
    wrapped = decryptdll.decryptdll_keyblock_wrap(aes_kbpk, bdk, "D0000B0TX00E0000")
    assert decryptdll.decryptdll_keyblock_unwrap(aes_kbpk, wrapped).export() == bdk.export()
    # Two components make the key; its check value comes back.
    first = os.urandom(16)
    second = bytes(a ^ b for a, b in zip(first, bdk.export()))
    combined, kcv = decryptdll.decryptdll_key_combine("tdes", "bdk", [first, second])
    assert combined.export() == bdk.export()
    assert kcv == bdk.check_value("legacy")
