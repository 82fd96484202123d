"""Python binding of libDecryptDLL: DUKPT keys, data and PIN-block
decipherment, MACs, key-injection packets, the activation handshake, RSA
signing and white lists.

Every export of the C library (include/DecryptDLL.h) is a function of the
same name here. Byte arguments and results are ``bytes``; text arguments
(hex texts, PANs, paths) are ``str``. An export that refuses raises
:class:`DecryptDLLError` with its name and result code; the check exports
(``LoadDukptCMD3`` and the like, ``verifyHostDataForRefreshToken``) answer
``bool``.

Threads: every function may be called from any thread, and ctypes releases
the interpreter lock for the length of each call. The exports that keep no
state (the byte-BDK DUKPT calls, PIN blocks, MAC, fixed keys, public-key
services, codecs, white list, library ciphers) run fully concurrently; those
that read or write module-wide state (``DecryptDLL``, ``EncryptDLL``, the
initial-key loads, ``inject``, the first and third steps of the key-load
commands, ``StopMastorKey`` and the activation family) take the library's
lock for the whole call, so concurrent calls behave as if made one after
another. A sequence of calls (``ActAuth`` then ``ActRply``, ``inject`` then
the three steps) is not one call: order such sequences yourself when several
threads run them. :func:`set_message_handler` replaces the one handler of
the process; install it before the threads start.

Key material passed as ``bytes`` or ``str`` lives in Python objects that
cannot be wiped; the buffers the binding hands to the library are cleared
after each call.
"""

from __future__ import annotations

import ctypes
from collections.abc import Callable
from typing import Optional

from . import _loader, _prototypes

__all__ = [
    "DecryptDLLError",
    "set_message_handler",
    "library_path",
]

_library = _loader.load()
_f = _prototypes.bind(_library)


class DecryptDLLError(Exception):
    """An export refused: ``function`` is the export's name, ``result`` its result code."""

    def __init__(self, function: str, result: int, reason: str = "") -> None:
        self.function = function
        self.result = result
        message = f"{function} refused (result {result})"
        super().__init__(message + (f": {reason}" if reason else ""))


def library_path() -> str:
    """The path of the loaded library."""
    return str(_library._name)


# ---- helpers ------------------------------------------------------------------


def _buffer(data: bytes, size: Optional[int] = None) -> ctypes.Array[ctypes.c_uint8]:
    size = len(data) if size is None else size
    buffer = (ctypes.c_uint8 * max(size, 1))()
    ctypes.memmove(buffer, data, min(len(data), size))
    return buffer


def _sized(name: str, value: bytes, *sizes: int) -> bytes:
    if not isinstance(value, (bytes, bytearray)):
        raise TypeError(f"{name}: expected bytes, got {type(value).__name__}")
    if sizes and len(value) not in sizes:
        expected = " or ".join(str(s) for s in sizes)
        raise ValueError(f"{name}: {len(value)} bytes; expected {expected}")
    return bytes(value)


def _text(name: str, value: str) -> bytes:
    if not isinstance(value, str):
        raise TypeError(f"{name}: expected str, got {type(value).__name__}")
    return value.encode("latin-1")


def _wipe(*buffers: ctypes.Array) -> None:  # type: ignore[type-arg]
    for buffer in buffers:
        ctypes.memset(buffer, 0, ctypes.sizeof(buffer))


def _check(function: str, result: int, reason: str = "") -> None:
    if result != 1:
        raise DecryptDLLError(function, result, reason)


def _take(buffer: ctypes.Array, length: int) -> bytes:  # type: ignore[type-arg]
    return bytes(buffer)[:length]


# ---- DUKPT data decryption and encryption -----------------------------------


def _text_bdk_crypt(name: str, cipher_type: int, bdk: str, ksn: bytes, data: bytes,
                    iv: Optional[bytes]) -> bytes:
    block = 16 if cipher_type == 2 else 8
    padded = (len(data) + block - 1) // block * block
    size = padded + (16 if name == "EncryptDLL" and cipher_type == 2 else 0)
    iv = bytes(block) if iv is None else _sized("iv", iv, block)
    buffer = _buffer(data, size)
    ksn_buffer = _buffer(_sized("ksn", ksn, 10))
    result = _f[name](cipher_type, _text("bdk", bdk), ksn_buffer, len(data), buffer, _buffer(iv))
    try:
        _check(name, result, {0: "the KSN counter is 0", 2: "unknown cipher type"}.get(result, ""))
        return _take(buffer, size)
    finally:
        _wipe(buffer)


def DecryptDLL(cipher_type: int, bdk: str, ksn: bytes, data: bytes,
               iv: Optional[bytes] = None) -> bytes:
    """Decrypts under the Triple-DES DUKPT data key: cipher type 1 Triple-DES
    CBC, 2 AES-128 CBC; the result has the length rounded up to the block."""
    return _text_bdk_crypt("DecryptDLL", cipher_type, bdk, ksn, data, iv)


def EncryptDLL(cipher_type: int, bdk: str, ksn: bytes, data: bytes,
               iv: Optional[bytes] = None) -> bytes:
    """Encrypts under the data key (zero-padded to the block; AES adds a
    16-byte length trailer block)."""
    return _text_bdk_crypt("EncryptDLL", cipher_type, bdk, ksn, data, iv)


def _raw_bdk_crypt(name: str, mode: int, ksn: bytes, bdk: bytes, data: bytes,
                   size: Optional[int] = None, ksn_sizes: tuple[int, ...] = (10, 12)) -> bytes:
    size = len(data) if size is None else size
    buffer = _buffer(data, size)
    key = _buffer(_sized("bdk", bdk, 16))
    try:
        result = _f[name](mode, _buffer(_sized("ksn", ksn, *ksn_sizes)), key, buffer, len(data))
        _check(name, result)
        return _take(buffer, size)
    finally:
        _wipe(buffer, key)


def _padded_aes(length: int) -> int:
    return (length + 15) // 16 * 16 + 16


def Data_DecryptDLL(mode: int, ksn: bytes, bdk: bytes, data: bytes) -> bytes:
    """Decrypts in place with a zero IV; modes 1-4 as in the header (10-byte
    KSN for modes 1 and 2, 12-byte AES DUKPT KSN for 3 and 4)."""
    return _raw_bdk_crypt("Data_DecryptDLL", mode, ksn, bdk, data)


def Data_EncryptDLL(mode: int, ksn: bytes, bdk: bytes, data: bytes) -> bytes:
    """Encrypts under the Triple-DES DUKPT data key: mode 1 Triple-DES CBC,
    any other mode padded AES-128 CBC."""
    size = len(data) if mode == 1 else _padded_aes(len(data))
    return _raw_bdk_crypt("Data_EncryptDLL", mode, ksn, bdk, data, size, (10,))


def CatchCurrentKey(ksn: bytes, bdk: bytes) -> bytes:
    """The Triple-DES DUKPT data key of a KSN."""
    key = (ctypes.c_uint8 * 16)()
    bdk_buffer = _buffer(_sized("bdk", bdk, 16))
    try:
        result = _f["CatchCurrentKey"](0, _buffer(_sized("ksn", ksn, 10)), bdk_buffer, key)
        _check("CatchCurrentKey", result, "the KSN counter is 0")
        return bytes(key)
    finally:
        _wipe(key, bdk_buffer)


# ---- DUKPT PIN-key decryption and encryption --------------------------------


def PIN_DecryptDLL(mode: int, ksn: bytes, bdk: bytes, data: bytes) -> bytes:
    """Decrypts in place under the DUKPT PIN key with a zero IV (modes 1-4)."""
    return _raw_bdk_crypt("PIN_DecryptDLL", mode, ksn, bdk, data)


def PIN_EncryptDLL(mode: int, ksn: bytes, bdk: bytes, data: bytes) -> bytes:
    """Encrypts under the Triple-DES DUKPT PIN key: mode 1 Triple-DES CBC, any
    other mode padded AES-128 CBC."""
    size = len(data) if mode == 1 else _padded_aes(len(data))
    return _raw_bdk_crypt("PIN_EncryptDLL", mode, ksn, bdk, data, size, (10,))


def PIN_DecryptDLL_FormatX(method: int, mode: int, ksn: bytes, bdk: bytes, data: bytes) -> bytes:
    """Decrypts under the AES DUKPT PIN key, initial key by method (1 the
    Triple-DES IPEK), mode 3 AES-128 CBC or 4 Triple-DES CBC."""
    buffer = _buffer(data)
    key = _buffer(_sized("bdk", bdk, 16))
    try:
        result = _f["PIN_DecryptDLL_FormatX"](method, mode, _buffer(_sized("ksn", ksn, 12)), key,
                                              buffer, len(data))
        _check("PIN_DecryptDLL_FormatX", result)
        return _take(buffer, len(data))
    finally:
        _wipe(buffer, key)


# ---- fixed-key and master/session-key decryption ---------------------------


def FIX_DecryptDLL(key_type: int, key: bytes, data: bytes) -> bytes:
    """Decrypts with a zero IV: key type 1 Triple-DES CBC, otherwise AES-128 CBC."""
    buffer = _buffer(data)
    key_buffer = _buffer(_sized("key", key, 16))
    try:
        _check("FIX_DecryptDLL", _f["FIX_DecryptDLL"](key_type, key_buffer, buffer, len(data)))
        return _take(buffer, len(data))
    finally:
        _wipe(buffer, key_buffer)


def MKSKDecryptTDES(key: str, account: str, pin_block: bytes) -> bytes:
    """Deciphers a PIN block under a 32-digit key text and removes the account field."""
    account_buffer = ctypes.create_string_buffer(_text("account", account), len(account) + 1)
    block = _buffer(_sized("pin_block", pin_block, 8))
    out = (ctypes.c_uint8 * 8)()
    try:
        result = _f["MKSKDecryptTDES"](_text("key", key), account_buffer, 0, block, out)
        _check("MKSKDecryptTDES", result)
        return bytes(out)
    finally:
        _wipe(block, out)


# ---- PIN blocks ---------------------------------------------------------------


def _counted(name: str, value: str) -> tuple[bytes, int]:
    text = _text(name, value)
    return text, len(text)


def Format4_PIN_Block_Decipherment(ksn: str, text3: str, pan: str, text7: str) -> str:
    """The clear PIN. A 24-digit KSN with a 32-digit text7 (the BDK; text3 the
    block) is AES DUKPT format 4; a 24-digit KSN with a 16-digit text7 (the
    block; text3 the BDK) AES DUKPT with Triple-DES; a 20-digit KSN Triple-DES
    DUKPT format 0 (text3 the BDK, text7 the block)."""
    out = ctypes.create_string_buffer(16)
    length = ctypes.c_uint32(0)
    result = _f["Format4_PIN_Block_Decipherment"](
        *_counted("ksn", ksn), *_counted("text3", text3), *_counted("pan", pan),
        *_counted("text7", text7), out, ctypes.byref(length))
    try:
        _check("Format4_PIN_Block_Decipherment", result)
        return out.raw[: length.value].decode("ascii")
    finally:
        _wipe(out)


def _pin_block_x(name: str, method: int, block_type: int, ksn: str, bdk: str, pan: str,
                 block: str) -> str:
    out = ctypes.create_string_buffer(33)
    length = ctypes.c_uint32(0)
    result = _f[name](method, block_type, *_counted("ksn", ksn), *_counted("bdk", bdk),
                      *_counted("pan", pan), *_counted("block", block), out, ctypes.byref(length))
    try:
        _check(name, result)
        return out.raw[: length.value].decode("ascii")
    finally:
        _wipe(out)


def FormatX_PIN_Block_Decipherment(method: int, block_type: int, ksn: str, bdk: str, pan: str,
                                   block: str) -> str:
    """The clear PIN of an AES DUKPT format 4 block (block type 2, initial key
    by method) or a Triple-DES DUKPT format 0 block (block type 1)."""
    return _pin_block_x("FormatX_PIN_Block_Decipherment", method, block_type, ksn, bdk, pan, block)


def AES_DUPKT_PIN_Block_Decipher(method: int, block_type: int, ksn: str, bdk: str, pan: str,
                                 block: str) -> str:
    """The whole deciphered format 4 PIN field as 32 hex digits (block type 2)."""
    return _pin_block_x("AES_DUPKT_PIN_Block_Decipher", method, block_type, ksn, bdk, pan, block)


# ---- MAC ----------------------------------------------------------------------


def MacDataAlgrithm(ksn: str, bdk: str, message: str) -> bytes:
    """HMAC-SHA-256 of the hex message under the DUKPT MAC key (20-digit KSN:
    Triple-DES DUKPT, 24 digits: AES DUKPT); 32 bytes."""
    mac = (ctypes.c_uint8 * 32)()
    length = ctypes.c_uint32(0)
    result = _f["MacDataAlgrithm"](*_counted("ksn", ksn), *_counted("bdk", bdk),
                                   *_counted("message", message), mac, ctypes.byref(length))
    _check("MacDataAlgrithm", result, "input refused")
    return _take(mac, length.value)


# ---- device activation --------------------------------------------------------


def ActAuth(request: bytes, bdk: str, cipher_type: int) -> None:
    """Takes the device's 26-byte activation request (result 1 accepted, 3 bad
    cipher type, 5 challenge does not match the KSN, 0 refused)."""
    result = _f["ActAuth"](_buffer(_sized("request", request, 26)), _text("bdk", bdk), cipher_type)
    _check("ActAuth", result, {3: "bad cipher type", 5: "the challenge does not match the KSN"}
           .get(result, ""))


def ActRply(bdk: str, cipher_type: int) -> bytes:
    """The 22-byte encrypted activation answer."""
    answer = (ctypes.c_uint8 * 22)()
    _check("ActRply", _f["ActRply"](_text("bdk", bdk), cipher_type, answer))
    return bytes(answer)


def DEACTRPLY(bdk: str, cipher_type: int) -> bytes:
    """The encrypted deactivation answer: 14 bytes for cipher type 1, else 22."""
    tdes = (ctypes.c_uint8 * 14)()
    aes = (ctypes.c_uint8 * 22)()
    _check("DEACTRPLY", _f["DEACTRPLY"](_text("bdk", bdk), cipher_type, tdes, aes))
    return bytes(tdes) if cipher_type == 1 else bytes(aes)


# ---- key injection ------------------------------------------------------------


def LoadDukptKey(ksn: str, bdk: str) -> tuple[bytes, bytes, bytes]:
    """The key-status (15 bytes), KSN (35) and IPEK (59) packets of a DUKPT
    initial-key load; |ksn| has 16 digits, |bdk| 32."""
    status = (ctypes.c_uint8 * 15)()
    ksn_packet = (ctypes.c_uint8 * 35)()
    key_packet = (ctypes.c_uint8 * 59)()
    try:
        _check("LoadDukptKey", _f["LoadDukptKey"](_text("ksn", ksn), _text("bdk", bdk), status,
                                                  ksn_packet, key_packet), "texts too short")
        return bytes(status), bytes(ksn_packet), bytes(key_packet)
    finally:
        _wipe(key_packet)


def LoadMasterKeyVask(prefix: int, key: str) -> tuple[bytes, bytes]:
    """The key-status (15 bytes) and master-key (59) packets."""
    status = (ctypes.c_uint8 * 15)()
    key_packet = (ctypes.c_uint8 * 59)()
    try:
        _check("LoadMasterKeyVask",
               _f["LoadMasterKeyVask"](prefix, _text("key", key), status, key_packet))
        return bytes(status), bytes(key_packet)
    finally:
        _wipe(key_packet)


def inject(mode: int, is_single: bool, key: bytes, ksn: bytes) -> tuple[bytes, bytes]:
    """Prepares the key of a three-step key load: mode 1 takes |key| (8 or 16
    bytes), mode 2 16 bytes, any other mode derives the IPEK of BDK |key| and
    |ksn|. Returns the key and the KSN with its counter cleared."""
    key_in = _buffer(_sized("key", key, 8, 16), 16)
    ksn_buffer = _buffer(_sized("ksn", ksn, 10))
    key_out = (ctypes.c_uint8 * 16)()
    ksn_out = (ctypes.c_uint8 * 10)()
    try:
        _check("inject", _f["inject"](mode, int(is_single), 0, key_in, ksn_buffer, key_out,
                                      ksn_out))
        return bytes(key_out), bytes(ksn_out)
    finally:
        _wipe(key_in, key_out)


def _command(name: str, *arguments: object) -> bytes:
    out = (ctypes.c_uint8 * 256)()
    length = ctypes.c_int32(0)
    _check(name, _f[name](*arguments, out, ctypes.byref(length)))
    return _take(out, length.value)


def _transport(key: bytes) -> ctypes.Array[ctypes.c_uint8]:
    return _buffer(_sized("transport_key", key, 16))


def _checked(name: str, key_reply: bytes, check_reply: bytes) -> bool:
    return _f[name](_buffer(_sized("key_reply", key_reply, 22)),
                    _buffer(_sized("check_reply", check_reply, 14))) == 1


def LoadDukptCMD1(transport_key: bytes) -> bytes:
    """The first-step command of a DUKPT key load."""
    return _command("LoadDukptCMD1", _transport(transport_key))


def LoadDukptCMD2(transport_key: bytes, is_single: bool, ksn: bytes, key: bytes,
                  reply: bytes) -> bytes:
    """The packet carrying the 8-byte KSN and the key, from the device's 30-byte reply."""
    return _command("LoadDukptCMD2", _transport(transport_key), int(is_single),
                    _buffer(_sized("ksn", ksn, 8)), _buffer(_sized("key", key, 8, 16)),
                    _buffer(_sized("reply", reply, 30)))


def LoadDukptCMD3(key_reply: bytes, check_reply: bytes) -> bool:
    """Whether the device's answer carries the KSN and key check values."""
    return _checked("LoadDukptCMD3", key_reply, check_reply)


def LoadMasterCMD1(transport_key: bytes) -> bytes:
    """The first-step command of a master-key load."""
    return _command("LoadMasterCMD1", _transport(transport_key))


def LoadMasterCMD2(transport_key: bytes, is_single: bool, key_slot: int, key: bytes,
                   reply: bytes) -> bytes:
    """The packet carrying the master key for |key_slot|."""
    return _command("LoadMasterCMD2", _transport(transport_key), int(is_single), key_slot,
                    _buffer(_sized("key", key, 8, 16)), _buffer(_sized("reply", reply, 30)))


def LoadMasterCMD3(key_reply: bytes, check_reply: bytes) -> bool:
    """Whether the device's answer carries the key check value."""
    return _checked("LoadMasterCMD3", key_reply, check_reply)


def LoadBDKCMD1(transport_key: bytes) -> bytes:
    """The first-step command of a BDK load."""
    return _command("LoadBDKCMD1", _transport(transport_key))


def LoadBDKCMD2(transport_key: bytes, key: bytes, reply: bytes) -> bytes:
    """The 48-byte packet carrying the 16-byte BDK."""
    return _command("LoadBDKCMD2", _transport(transport_key), _buffer(_sized("key", key, 16)),
                    _buffer(_sized("reply", reply, 30)))


def LoadBDKCMD3(key_reply: bytes, check_reply: bytes) -> bool:
    """Whether the device's answer carries the key check value."""
    return _checked("LoadBDKCMD3", key_reply, check_reply)


def LoadAdminDukptCMD1(transport_key: bytes) -> bytes:
    """The first-step command of an administrative DUKPT key load."""
    return _command("LoadAdminDukptCMD1", _transport(transport_key))


def LoadAdminDukptCMD2(transport_key: bytes, ksn: bytes, key: bytes, reply: bytes) -> bytes:
    """The 64-byte packet carrying the 8-byte KSN and the 16-byte key."""
    return _command("LoadAdminDukptCMD2", _transport(transport_key),
                    _buffer(_sized("ksn", ksn, 8)), _buffer(_sized("key", key, 16)),
                    _buffer(_sized("reply", reply, 30)))


def LoadAdminDukptCMD3(key_reply: bytes, check_reply: bytes) -> bool:
    """Whether both check values of the device's answer match."""
    return _checked("LoadAdminDukptCMD3", key_reply, check_reply)


def StopMastorKey(transport_key: bytes) -> bytes:
    """The 16-byte stop command."""
    return _command("StopMastorKey", _transport(transport_key))


# ---- public-key services ------------------------------------------------------


def RSA_PSS(message: bytes, key_path: str) -> bytes:
    """RSASSA-PSS (SHA-256, 222-byte salt) signature under the 1410-byte key
    record file; message of 0-256 bytes."""
    signature = (ctypes.c_uint8 * 256)()
    _check("RSA_PSS", _f["RSA_PSS"](signature, _buffer(message), len(message),
                                    _text("key_path", key_path)))
    return bytes(signature)


def Sign_FirmwareCode(firmware_path: str, key_path: str, signature_path: str) -> None:
    """Signs the firmware file and writes the raw signature file (result 0:
    firmware not opened, 255: any later failure)."""
    result = _f["Sign_FirmwareCode"](_text("firmware_path", firmware_path),
                                     _text("key_path", key_path),
                                     _text("signature_path", signature_path))
    _check("Sign_FirmwareCode", result,
           {0: "the firmware file was not opened", 255: "not signed"}.get(result, ""))


def getX509CertificationSubjectName(der: bytes) -> str:
    """The subject of a DER certificate as "C=.., O=.., OU=.., CN=..."."""
    out = ctypes.create_string_buffer(4096)
    length = ctypes.c_int32(len(out))
    result = _f["getX509CertificationSubjectName"](_buffer(der), len(der), out,
                                                   ctypes.byref(length))
    _check("getX509CertificationSubjectName", result)
    return out.raw[: length.value].decode("latin-1")


def verifyHostDataForRefreshToken(data: bytes, certificate: bytes, signature: bytes) -> bool:
    """Whether the 256-byte RSASSA-PSS signature over |data| verifies under the certificate."""
    return _f["verifyHostDataForRefreshToken"](
        _buffer(data), len(data), _buffer(certificate), len(certificate),
        _buffer(_sized("signature", signature, 256))) == 1


def signDataToDeviceForRefreshToken(key_path: str, value: bytes) -> bytes:
    """RSASSA-PSS signature of the 16-byte value under the PEM key; 256 bytes."""
    signature = (ctypes.c_uint8 * 256)()
    length = ctypes.c_uint32(0)
    result = _f["signDataToDeviceForRefreshToken"](
        _text("key_path", key_path), _buffer(_sized("value", value, 16)), signature,
        ctypes.byref(length))
    _check("signDataToDeviceForRefreshToken", result)
    return _take(signature, length.value)


def RSA_PSS_Encrypt(packed_key: bytes, data: bytes) -> bytes:
    """RSASSA-PSS signature of |data| under the 1152-byte packed key; 256 bytes."""
    out = (ctypes.c_uint8 * 512)()
    key = _buffer(packed_key)
    try:
        result = _f["RSA_PSS_Encrypt"](key, len(packed_key), _buffer(data), len(data), out, 512)
        _check("RSA_PSS_Encrypt", result)
        return _take(out, 256)
    finally:
        _wipe(key)


def RSA_PSS_Decrypt(packed_key: bytes, block: bytes) -> bytes:
    """The raw RSA private-key operation of the packed key on a 256-byte block."""
    out = (ctypes.c_uint8 * 256)()
    key = _buffer(packed_key)
    try:
        result = _f["RSA_PSS_Decrypt"](key, len(packed_key), _buffer(_sized("block", block, 256)),
                                       256, out, 256)
        _check("RSA_PSS_Decrypt", result)
        return bytes(out)
    finally:
        _wipe(key, out)


# ---- codecs, white list and library-backed ciphers --------------------------


def EncodeTo64FromBits(data: bytes) -> str:
    """The Base64 text of |data|."""
    out = ctypes.create_string_buffer(max(4 * ((len(data) + 2) // 3), 4) + 1)
    _check("EncodeTo64FromBits", _f["EncodeTo64FromBits"](out, _buffer(data), len(data)))
    return out.value.decode("ascii")


def DecodeFrom64ToBits(text: str, max_out: int = 0) -> bytes:
    """The bytes of Base64 text (at most |max_out|, 0 for no limit).

    The export reports the byte count modulo 256 only, and 0xFF also for a
    refusal, so the binding runs it on two buffers of different fill, takes
    the bytes both runs wrote, and reads 0xFF as a refusal unless the whole
    text was decoded.
    """
    encoded = _text("text", text)
    size = len(encoded) // 4 * 3 + 3
    runs = []
    result = 0
    for fill in (0x00, 0xFF):
        out = (ctypes.c_uint8 * size)(*([fill] * size))
        result = _f["DecodeFrom64ToBits"](out, encoded, max_out)
        runs.append(bytes(out))
    count = next((i for i in range(size) if runs[0][i] != runs[1][i]), size)
    whole = len(encoded) // 4 * 3 - len(encoded) + len(encoded.rstrip(b"="))
    if result == 0xFF and not (count == whole and count % 256 == 0xFF):
        raise DecryptDLLError("DecodeFrom64ToBits", result, "invalid character or limit exceeded")
    if count % 256 != result:
        raise DecryptDLLError("DecodeFrom64ToBits", result, "byte count not determined")
    return runs[0][:count]


def PackWhiteListASN_1(text: str) -> bytes:
    """The DER Binblob of a clear white list of 12-digit hex records."""
    out = (ctypes.c_uint8 * 4096)()
    length = ctypes.c_uint32(0)
    result = _f["PackWhiteListASN_1"](*_counted("text", text), out, ctypes.byref(length))
    _check("PackWhiteListASN_1", result, "white list refused")
    return _take(out, length.value)


def EncDec_TDESECB(direction: int, key: bytes, data: bytes, out_len: Optional[int] = None) -> bytes:
    """Three-key Triple-DES ECB (direction 0 encrypt, 1 decrypt) over
    |out_len| bytes (default: |data| rounded up to 8) of zero-padded |data|."""
    out_len = (len(data) + 7) // 8 * 8 if out_len is None else out_len
    out = (ctypes.c_uint8 * max(out_len, 1))()
    key_buffer = _buffer(_sized("key", key, 24))
    try:
        result = _f["EncDec_TDESECB"](direction, key_buffer, _buffer(data), len(data), out,
                                      out_len)
        _check("EncDec_TDESECB", result)
        return _take(out, out_len)
    finally:
        _wipe(key_buffer)


def AES_Decrypt(data: bytes, key: bytes) -> bytes:
    """AES-128 CBC decryption with a zero IV."""
    out = (ctypes.c_uint8 * max(len(data), 1))()
    key_buffer = _buffer(_sized("key", key, 16))
    try:
        _check("AES_Decrypt", _f["AES_Decrypt"](_buffer(data), out, key_buffer, len(data)))
        return _take(out, len(data))
    finally:
        _wipe(key_buffer)


def OPENSSL_Applink() -> int:
    """The address of OpenSSL's application-link table (the same on every call)."""
    return int(_f["OPENSSL_Applink"]() or 0)


# ---- operator messages ---------------------------------------------------------

MessageHandler = Callable[[str, str, int], int]
_handler_thunk: Optional[object] = None


def set_message_handler(handler: Optional[MessageHandler]) -> None:
    """Routes the library's operator messages to |handler|(text, caption,
    type), which returns the button pressed (1 OK, 2 Cancel; type 0 is an OK
    box, 1 OK/Cancel). None restores the default (answered OK unseen off
    Windows). An exception in the handler answers OK."""
    global _handler_thunk
    if handler is None:
        _f["DecryptDLL_SetMessageHandler"](None, None)
        _handler_thunk = None
        return

    def thunk(_context: Optional[int], text: Optional[bytes], caption: Optional[bytes],
              box_type: int) -> int:
        try:
            return int(handler((text or b"").decode("latin-1"),
                               (caption or b"").decode("latin-1"), box_type))
        except Exception:  # noqa: BLE001 - nothing may unwind into the library
            return 1

    callback = _prototypes.MessageHandlerType(thunk)
    _f["DecryptDLL_SetMessageHandler"](ctypes.cast(callback, ctypes.c_void_p), None)
    _handler_thunk = callback  # kept alive while installed


# The decryptdll_ interface: key handles, complete DUKPT, PIN blocks of
# formats 0-4 with translation, MACs and check values.
from . import _interface  # noqa: E402  (needs _f and DecryptDLLError above)
from ._interface import *  # noqa: E402,F401,F403

# The package is the library's: its version is the loaded library's, which
# the package metadata (bindings/python/setup.py) takes from the same
# project version.
__version__: str = _interface.decryptdll_version()

# Every export by its own name.
EXPORTS: tuple[str, ...] = tuple(name for name in _prototypes.PROTOTYPES
                                 if name != "DecryptDLL_SetMessageHandler")
__all__ += list(EXPORTS) + ["EXPORTS", "MessageHandler"] + [
    name for name in _interface.__all__ if not name.startswith("decryptdll_")]
