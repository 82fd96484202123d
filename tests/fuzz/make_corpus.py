#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses into tests/fuzz/corpus/.

Each seed follows its harness's input layout (see the harness sources) and
carries well-formed values, so that fuzzing starts on the accepting paths:
the ANSI X9.24-1 PIN block and keys, an AES DUKPT format 4 block made the way
the library derives its keys, the device certificate and a valid RSASSA-PSS
signature under its test key, a packed key, a white list. Run it from the
repository root; it needs Python's cryptography package and the openssl
command line. The seeds are committed; the script documents where they
came from.
"""
import os
import struct
import subprocess
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.path.join(ROOT, "tests", "fuzz", "corpus")
EXACT = b"\x07"  # FuzzInput::CountFor selector that keeps the text's length


def chunk(data, wide=False):
    return (struct.pack("<H", len(data)) if wide else bytes([len(data)])) + data


def small(value, low, high):
    return bytes([(value - low) % (high - low + 1)])


def write(harness, name, data):
    folder = os.path.join(CORPUS, harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def aes_ecb(key, block, encrypt=True):
    cipher = Cipher(algorithms.AES(key), modes.ECB())
    op = cipher.encryptor() if encrypt else cipher.decryptor()
    return op.update(block) + op.finalize()


def library_aes_pin_key(bdk, ksn):
    """AES DUKPT PIN key as the library derives it (initial-key length 0000)."""
    initial = aes_ecb(bdk, bytes.fromhex("0101800100020000") + ksn[:8])
    counter = int.from_bytes(ksn[8:12], "big")
    key, walked = initial, 0
    for bit in range(31, -1, -1):
        if counter & (1 << bit):
            walked |= 1 << bit
            data = bytes.fromhex("0101800000020080") + ksn[4:8] + walked.to_bytes(4, "big")
            key = aes_ecb(key, data)
    data = bytes.fromhex("0101100000020080") + ksn[4:8] + counter.to_bytes(4, "big")
    return aes_ecb(key, data)


def format4_pan_field(pan):
    text = (str(len(pan) - 12) + pan) if len(pan) >= 12 else "0" + pan.rjust(12, "0")
    return bytes.fromhex(text.ljust(32, "0"))


TDES_BDK = b"0123456789ABCDEFFEDCBA9876543210"
TDES_KSN = b"FFFF9876543210E00001"
TDES_BLOCK = b"1B9C1845EB993A7A"
AES_BDK_HEX = "FEDCBA9876543210F1F1F1F1F1F1F1F1"
AES_KSN_HEX = "123456789012345600000005"
FIELD4 = bytes.fromhex("441234AAAAAAAAAA2F69ADDE2E9E7ACE")


def aes_block(pan):
    key = library_aes_pin_key(bytes.fromhex(AES_BDK_HEX), bytes.fromhex(AES_KSN_HEX))
    inner = aes_ecb(key, FIELD4)
    return aes_ecb(key, bytes(a ^ b for a, b in zip(inner, format4_pan_field(pan)))).hex().upper()


def pin_texts(*texts):
    return b"".join(chunk(t) + EXACT for t in texts)


def pin_blocks():
    block = aes_block("4111111111111111").encode()
    aes_bdk, aes_ksn = AES_BDK_HEX.encode(), AES_KSN_HEX.encode()
    head = lambda which, method, block_type: (b"\x01" + small(which, 0, 2) +
                                              small(method, -1, 2) + small(block_type, -1, 3))
    write("pin_blocks", "format4_case_c",
          head(0, 0, 0) + pin_texts(TDES_KSN, TDES_BDK, b"4012345678909", TDES_BLOCK))
    write("pin_blocks", "format4_case_a",
          head(0, 0, 0) + pin_texts(aes_ksn, block, b"4111111111111111", aes_bdk))
    write("pin_blocks", "format4_case_b",
          head(0, 0, 0) + pin_texts(b"FFFF9876543210E000000001", TDES_BDK, b"4012345678909",
                                    TDES_BLOCK))
    write("pin_blocks", "formatx_type1",
          head(1, 0, 1) + pin_texts(TDES_KSN, TDES_BDK, b"401234567890", TDES_BLOCK))
    write("pin_blocks", "formatx_type2",
          head(1, 0, 2) + pin_texts(aes_ksn, aes_bdk, b"4111111111111111", block))
    write("pin_blocks", "aes_field",
          head(2, 0, 2) + pin_texts(aes_ksn, aes_bdk, b"4111111111111111", block))


def simple():
    write("hex_codecs", "key", b"\x10" + TDES_BDK)
    write("hex_codecs", "separators", b"\x08" + b"01 23:45-67 89ab cd EF")
    write("hex_codecs", "lenient", b"\x02" + b"zz1zG0")
    write("base64", "text", chunk(b"hello world", True) + b"\x00" +
          chunk(b"SGVsbG8gd29ybGQ=", True))
    write("base64", "binary", chunk(bytes(range(256)), True) + b"\x20" +
          chunk(b"AAECAwQFBgcICQoLDA0ODw==", True))
    for name, ksn, bdk in (("tdes", TDES_KSN, TDES_BDK),
                           ("aes", b"123456789012345600000001", AES_BDK_HEX.encode())):
        write("mac", name, chunk(ksn) + chunk(bdk) + chunk(b"4E6F77206973207468652074696D6520", True)
              + EXACT * 3)
    write("mksk", "x9_24_1", chunk(b"042666B49184CF5C68DE9628D0397B36") +
          chunk(b"0000401234567890") + bytes.fromhex("1B9C1845EB993A7A"))
    write("whitelist", "two_ranges", EXACT + b"454757454757 401234401299")
    write("whitelist", "one_range", EXACT + b"400000499999")


def certificates():
    der = open(os.path.join(ROOT, "config", "device_certificate.der"), "rb").read()
    key_pem = open(os.path.join(ROOT, "tests", "data", "pki", "device_key.pem"), "rb").read()
    key = serialization.load_pem_private_key(key_pem, password=None)
    message = b"refresh token value 0123456789"
    signature = key.sign(message, padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=32),
                         hashes.SHA256())
    capacity = b"\x00" + struct.pack("<H", 1024)
    write("certificates", "device_certificate_signed", capacity + chunk(message) + signature + der)
    # A second, self-signed certificate with all four subject attributes.
    other = subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
         "-nodes", "-keyout", "/dev/null", "-days", "1", "-outform", "DER",
         "-subj", "/C=US/O=Example Payments/OU=Terminals/CN=Fuzz Seed"],
        check=True, capture_output=True).stdout
    write("certificates", "ec_certificate", b"\x00" + struct.pack("<H", 64) + chunk(b"x") +
          bytes(256) + other)

    numbers = key.private_numbers()
    fields = ((numbers.public_numbers.n, 256), (numbers.d, 256), (numbers.p, 128),
              (numbers.q, 128), (numbers.dmp1, 128), (numbers.dmq1, 128), (numbers.iqmp, 128))
    packed = b"".join(value.to_bytes(width, "big") for value, width in fields)
    exact = b"\x02"  # LengthNear selector that keeps the documented length
    write("packed_rsa", "sign", b"\x00" + exact + small(32, -1, 200) + exact + bytes(range(32)) +
          packed)
    x = int.from_bytes(bytes(range(1, 129)) * 2, "big") % numbers.public_numbers.n
    block = pow(x, numbers.public_numbers.e, numbers.public_numbers.n).to_bytes(256, "big")
    write("packed_rsa", "decrypt", b"\x01" + exact + exact + exact + block + packed)


def data_and_ciphers():
    ksn = bytes.fromhex("FFFF9876543210E00001")
    bdk = bytes.fromhex(TDES_BDK.decode())
    for which, cipher, length in ((0, 1, 24), (0, 2, 32), (1, 1, 16), (1, 2, 20)):
        ksn_bytes = ksn if which <= 1 else ksn + b"\x00\x00"
        iv = bytes(16 if cipher == 2 else 8)
        write("dukpt_data", f"text_bdk_{which}_{cipher}",
              small(which, 0, 5) + small(cipher, 0, 5) + small(length, -8, 200) +
              chunk(TDES_BDK) + ksn_bytes + bdk + iv + bytes(range(64)))
    for which in (2, 3, 4, 5):
        ksn_bytes = bytes.fromhex(AES_KSN_HEX) if which == 2 else ksn
        write("dukpt_data", f"byte_bdk_{which}",
              small(which, 0, 5) + small(3 if which == 2 else 1, 0, 5) + small(32, -8, 200) +
              chunk(TDES_BDK) + ksn_bytes + bytes.fromhex(AES_BDK_HEX) + bytes(8) +
              bytes(range(256)))
    write("library_ciphers", "blocks",
          small(0, -1, 2) + small(16, -8, 130) + small(16, -8, 130) + small(32, -16, 130) +
          bytes(range(24)) + bytes(range(16)) + bytes(range(16)) + bytes(range(32)))


def device():
    request = bytes.fromhex("FFFF9876543210E00001") + bytes(range(16))
    write("activation", "handshake",
          small(0, 0, 2) + small(1, 0, 3) + chunk(TDES_BDK) + request +
          small(1, 0, 2) + small(1, 0, 3) + chunk(TDES_BDK) +
          small(2, 0, 2) + small(2, 0, 3) + chunk(TDES_BDK))
    transport = bytes(range(16))
    write("key_loads", "dukpt", small(0, 0, 6) + b"\x00" + transport + bytes(range(16)) +
          bytes.fromhex("FFFF9876543210E00001") + b"\x03" + bytes(8) + bytes(16) + bytes(30) +
          bytes(22) + bytes(14))
    for family in (1, 2, 3, 4):
        write("key_loads", f"family_{family}", small(family, 0, 6) + b"\x01" + transport +
              bytes(range(100)))
    write("key_loads", "initial_key", small(5, 0, 6) + b"\x00" + transport +
          chunk(b"FFFF9876543210E0") + chunk(TDES_BDK))
    write("key_loads", "master_key", small(6, 0, 6) + b"\x00" + transport + chunk(TDES_BDK[:28]) +
          struct.pack("<i", 1))


def differential():
    write("tdes_differential", "triple_cbc", b"\x01\x01\x01" + bytes(range(24)) + bytes(range(64)))
    write("tdes_differential", "des_ecb", b"\x00\x00\x00" + bytes(range(24)) + bytes(range(64)))
    for size in (0, 1, 2):
        for mode in (0, 1, 2, 3):
            write("aes_differential", f"aes{128 + 64 * size}_mode{mode}",
                  bytes([size, mode, 1, mode & 1]) + bytes(range(48)) + bytes(range(64)))
    write("sha256_differential", "abc", b"\x00abc")
    write("sha256_differential", "two_blocks", b"\x3f" + bytes(range(200)))


def interface():
    # decryptdll_ interface: MakeKey is algorithm, usage (-1..11), a key chunk.
    def key(algorithm, usage, data):
        return small(algorithm, 0, 5) + small(usage, -1, 11) + chunk(data)

    bdk = bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")
    aes_bdk = bytes.fromhex("FEDCBA9876543210F1F1F1F1F1F1F1F1")
    zone = key(3, 3, bytes(32))
    pin = chunk(b"1234") + chunk(b"4012345678909") + chunk(bytes(8)) + b"\x00"
    # Pin(): format, PIN, PAN, fill, fill flag, block buffer, then the
    # translation's format and buffer.
    write("interface", "static_format0_to_4",
          key(2, 0, bdk) + zone + small(1, 0, 3) + small(0, -1, 5) + pin + bytes([16]) +
          small(4, -1, 5) + bytes([16]))
    write("interface", "tdes_dukpt_pin",
          key(2, 1, bdk) + zone + small(0, 0, 3) + chunk(bytes.fromhex("FFFF9876543210E00001")) +
          small(0, -1, 3) + small(0, 0, 2) + small(1, -1, 9) + small(0, -1, 5) + pin +
          bytes([16]) + small(3, -1, 5) + bytes([16]))
    write("interface", "aes_dukpt_format4",
          key(3, 1, aes_bdk) + zone + small(0, 0, 3) +
          chunk(bytes.fromhex("123456789012345600000001")) + small(0, -1, 3) + small(1, 0, 2) +
          small(1, -1, 9) + small(3, -1, 6) + small(4, -1, 5) + chunk(b"1234") +
          chunk(b"4111111111111111") + chunk(bytes(8)) + b"\x00" + bytes([16]) +
          small(0, -1, 5) + bytes([16]))
    message = b"Now is the time for all "
    write("interface", "retail_mac",
          key(2, 0, bdk) + zone + small(2, 0, 3) + small(3, 0, 21) + small(1, -1, 4) +
          small(4, 0, 40) + struct.pack("<H", len(message)) + message + small(8, 0, 40))
    write("interface", "cmac_check_value",
          key(3, 0, aes_bdk) + zone + small(3, 0, 3) + small(2, 0, 3) + small(0, 0, 20) +
          small(16, 0, 20))


if __name__ == "__main__":
    os.chdir(ROOT)
    pin_blocks()
    simple()
    certificates()
    data_and_ciphers()
    device()
    differential()
    interface()
    sys.exit(0)
