"""A whole host session from Python: the initial-key load, data, a PIN block
and a MAC under the ANSI X9.24-1 test keys."""

import base64
import hashlib
import hmac

import decryptdll

BDK = "0123456789ABCDEFFEDCBA9876543210"
IPEK = "6AC292FAA1315B4D858AB3A3D7D5933A"


def inner_message(packet: bytes) -> bytes:
    """The Base64 message of a text packet: STX 'FF' ... CR LF ETX LRC."""
    assert packet[:3] == b"\x02FF" and packet[-4:-1] == b"\r\n\x03"
    lrc = 0
    for byte in packet[1:-1]:
        lrc ^= byte
    assert packet[-1] == lrc
    return base64.b64decode(packet[3:-4])


def test_host_session():
    # 1. Initial-key load: the KSN and IPEK packets for the device.
    status, ksn_packet, key_packet = decryptdll.LoadDukptKey("FFFF9876543210E0", BDK)
    assert status.hex().upper() == "0246462F784D424175383D0D0A036D"
    assert inner_message(ksn_packet)[4:20] == b"FFFF9876543210E0"
    assert inner_message(key_packet)[4:36].decode() == IPEK

    # 2. The device's first transaction: data under the data key, both ways.
    ksn = bytes.fromhex("FFFF9876543210E00001")
    clear = b"4111111111111111=2512"
    iv = bytes(range(8))
    enciphered = decryptdll.EncryptDLL(1, BDK, ksn, clear, iv)
    assert len(enciphered) == 24
    assert decryptdll.DecryptDLL(1, BDK, ksn, enciphered, iv)[: len(clear)] == clear
    assert decryptdll.Data_DecryptDLL(1, ksn, bytes.fromhex(BDK),
                                      decryptdll.EncryptDLL(1, BDK, ksn, clear))[: len(clear)] == clear

    # 3. Its PIN block deciphers to the PIN.
    assert decryptdll.Format4_PIN_Block_Decipherment(ksn.hex().upper(), BDK, "4012345678909",
                                                     "1B9C1845EB993A7A") == "1234"

    # 4. Its MAC is HMAC-SHA-256 under the X9.24-1 MAC key.
    message = clear.hex()
    assert decryptdll.MacDataAlgrithm(ksn.hex(), BDK, message) == hmac.new(
        bytes.fromhex("042666B4918430A368DE9628D03984C9"), clear, hashlib.sha256).digest()
