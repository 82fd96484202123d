"""The decryptdll_ interface (include/decryptdll/decryptdll.h) for Python.

Keys are :class:`Key` objects: the library holds the key bytes in memory it
wipes when the key is closed (``with`` block, :meth:`Key.close`) or
collected. Every function of the C interface is a function of the same name
here; selectors may be given as the C constant's value or by name
("aes", "pin", "iso9797-1-3", "cmac" ...). A refusal raises
:class:`DecryptDLLError` whose ``result`` is the C status and whose message
carries its text. Every function may be called from any thread at once.
"""

from __future__ import annotations

import ctypes
from dataclasses import dataclass
from typing import NamedTuple, Optional, Union

from . import DecryptDLLError, _f

Selector = Union[int, str]

OK = 0
ERROR_BAD_ARGUMENT = -1
ERROR_BAD_LENGTH = -2
ERROR_BUFFER_TOO_SMALL = -3
ERROR_BAD_FORMAT = -4
ERROR_VERIFICATION_FAILED = -5
ERROR_UNSUPPORTED = -6
ERROR_KEY_USAGE = -7
ERROR_KSN = -8
ERROR_RANDOM = -9
ERROR_INTERNAL = -99

ALGORITHMS = {"des": 1, "tdes": 2, "aes": 3, "hmac": 4}
USAGES = {"any": 0, "bdk": 1, "initial-key": 2, "pin": 3, "mac": 4, "mac-generate": 5,
          "mac-verify": 6, "data": 7, "data-encrypt": 8, "data-decrypt": 9,
          "key-encryption": 10, "other": 11}
KCV_METHODS = {"legacy": 1, "cmac": 2}
SOURCES = {"bdk": 0, "initial-key": 1, "ipek": 1, "bdk-legacy": 2}
TDES_VARIANTS = {"pin": 1, "mac-request": 2, "mac": 2, "mac-response": 3, "data-request": 4,
                 "data": 4, "data-response": 5, "data-request-one-way": 6,
                 "data-response-one-way": 7, "transaction-key": 8}
AES_USAGES = {"pin": 1, "mac-generate": 2, "mac-verify": 3, "mac-both": 4, "mac": 4,
              "data-encrypt": 5, "data-decrypt": 6, "data-both": 7, "data": 7,
              "key-encryption": 8}
WORKING_KEYS = {"tdes2": 1, "tdes3": 2, "aes128": 3, "aes192": 4, "aes256": 5}
MAC_ALGORITHMS = {"iso9797-1-1": 1, "iso9797-1-3": 3, "cmac": 10, "hmac-sha256": 20}
MODES = {"ecb": 1, "cbc": 2}


def _select(name: str, value: Selector, table: dict[str, int]) -> int:
    if isinstance(value, bool):
        raise TypeError(f"{name}: expected int or str, got bool")
    if isinstance(value, int):
        return value
    if isinstance(value, str) and value.lower() in table:
        return table[value.lower()]
    choices = ", ".join(sorted(table))
    raise ValueError(f"{name}: {value!r} is not one of {choices}")


def _bytes(name: str, value: bytes) -> bytes:
    if not isinstance(value, (bytes, bytearray)):
        raise TypeError(f"{name}: expected bytes, got {type(value).__name__}")
    return bytes(value)


def _digits(name: str, value: str) -> bytes:
    if not isinstance(value, str):
        raise TypeError(f"{name}: expected str, got {type(value).__name__}")
    return value.encode("ascii", errors="replace")


def _array(data: bytes) -> ctypes.Array[ctypes.c_uint8]:
    buffer = (ctypes.c_uint8 * max(len(data), 1))()
    ctypes.memmove(buffer, data, len(data))
    return buffer


def _wipe(*buffers: ctypes.Array) -> None:  # type: ignore[type-arg]
    for buffer in buffers:
        ctypes.memset(buffer, 0, ctypes.sizeof(buffer))


def decryptdll_status_text(status: int) -> str:
    """The library's text for a status."""
    return ctypes.cast(_f["decryptdll_status_text"](int(status)), ctypes.c_char_p).value.decode()


def decryptdll_version() -> str:
    """The version of the loaded library, "MAJOR.MINOR.PATCH"."""
    return ctypes.cast(_f["decryptdll_version"](), ctypes.c_char_p).value.decode()


def _check(function: str, status: int) -> None:
    if status != OK:
        raise DecryptDLLError(function, status, decryptdll_status_text(status))


def _handle(key: "Key") -> ctypes.c_void_p:
    if not isinstance(key, Key):
        raise TypeError(f"expected a Key, got {type(key).__name__}")
    if key._handle is None:
        raise ValueError("the key is closed")
    return key._handle


class Key:
    """A key held by the library (a decryptdll_key_t)."""

    def __init__(self, algorithm: Selector, key: bytes, usage: Selector = "any") -> None:
        self._handle: Optional[ctypes.c_void_p] = None
        handle = ctypes.c_void_p()
        data = _array(_bytes("key", key))
        try:
            status = _f["decryptdll_key_create"](
                ctypes.byref(handle), _select("algorithm", algorithm, ALGORITHMS),
                _select("usage", usage, USAGES), data, len(key))
        finally:
            _wipe(data)
        _check("decryptdll_key_create", status)
        self._handle = handle

    @classmethod
    def _adopt(cls, handle: ctypes.c_void_p) -> "Key":
        key = cls.__new__(cls)
        key._handle = handle
        return key

    def close(self) -> None:
        """Wipes and frees the key; it cannot be used afterwards."""
        if self._handle is not None:
            _f["decryptdll_key_destroy"](self._handle)
            self._handle = None

    def __enter__(self) -> "Key":
        return self

    def __exit__(self, *_exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # noqa: BLE001 - interpreter shutdown
            pass

    def info(self) -> tuple[int, int, int]:
        """(algorithm, usage, length in bytes)."""
        return decryptdll_key_info(self)

    def export(self) -> bytes:
        """The key's bytes."""
        return decryptdll_key_export(self)

    def check_value(self, method: Selector = "legacy", length: int = 0) -> bytes:
        """The key check value (legacy: 3 bytes, cmac: 5, unless |length| says)."""
        return decryptdll_key_check_value(self, method, length)


def _new_key(function: str, *arguments: object) -> Key:
    handle = ctypes.c_void_p()
    _check(function, _f[function](ctypes.byref(handle), *arguments))
    return Key._adopt(handle)


def decryptdll_key_create(algorithm: Selector, usage: Selector, key: bytes) -> Key:
    """A key of |algorithm| for |usage| from its bytes."""
    return Key(algorithm, key, usage)


def decryptdll_key_destroy(key: Key) -> None:
    """Wipes and frees |key|."""
    key.close()


def decryptdll_key_info(key: Key) -> tuple[int, int, int]:
    algorithm, usage, length = ctypes.c_int(), ctypes.c_int(), ctypes.c_size_t()
    _check("decryptdll_key_info", _f["decryptdll_key_info"](
        _handle(key), ctypes.byref(algorithm), ctypes.byref(usage), ctypes.byref(length)))
    return algorithm.value, usage.value, length.value


def _output(function: str, size: int, *arguments: object) -> bytes:
    out = (ctypes.c_uint8 * size)()
    length = ctypes.c_size_t(size)
    try:
        _check(function, _f[function](*arguments, out, ctypes.byref(length)))
        return bytes(out)[:length.value]
    finally:
        _wipe(out)


def decryptdll_key_export(key: Key) -> bytes:
    return _output("decryptdll_key_export", 64, _handle(key))


def decryptdll_key_check_value(key: Key, method: Selector = "legacy", length: int = 0) -> bytes:
    return _output("decryptdll_key_check_value", 16, _handle(key),
                   _select("method", method, KCV_METHODS), length)


def decryptdll_dukpt_tdes_key(base_key: Key, source: Selector, ksn: bytes,
                              variant: Selector) -> Key:
    """The ANSI X9.24-1 DUKPT key of |variant| for a 10-byte KSN."""
    data = _array(_bytes("ksn", ksn))
    return _new_key("decryptdll_dukpt_tdes_key", _handle(base_key),
                    _select("source", source, SOURCES), data, len(ksn),
                    _select("variant", variant, TDES_VARIANTS))


def decryptdll_dukpt_aes_key(base_key: Key, source: Selector, ksn: bytes, usage: Selector,
                             working_key_type: Selector) -> Key:
    """The ANSI X9.24-3 AES DUKPT working key for a 12-byte KSN."""
    data = _array(_bytes("ksn", ksn))
    return _new_key("decryptdll_dukpt_aes_key", _handle(base_key),
                    _select("source", source, SOURCES), data, len(ksn),
                    _select("usage", usage, AES_USAGES),
                    _select("working_key_type", working_key_type, WORKING_KEYS))


def decryptdll_dukpt_initial_key(bdk: Key, source: Selector, ksn: bytes) -> Key:
    """The device's initial key: Triple-DES IPEK (10-byte KSN) or AES initial key (12)."""
    data = _array(_bytes("ksn", ksn))
    return _new_key("decryptdll_dukpt_initial_key", _handle(bdk),
                    _select("source", source, SOURCES), data, len(ksn))


def decryptdll_dukpt_ksn_check(ksn: bytes) -> bool:
    """True when a device uses the KSN's counter."""
    status = _f["decryptdll_dukpt_ksn_check"](_array(_bytes("ksn", ksn)), len(ksn))
    if status == ERROR_KSN:
        return False
    _check("decryptdll_dukpt_ksn_check", status)
    return True


def decryptdll_dukpt_ksn_next(ksn: bytes) -> tuple[bytes, int]:
    """(the next KSN a device uses, how many it can still use after that one)."""
    remaining = ctypes.c_uint64()
    out = (ctypes.c_uint8 * 12)()
    length = ctypes.c_size_t(12)
    _check("decryptdll_dukpt_ksn_next", _f["decryptdll_dukpt_ksn_next"](
        _array(_bytes("ksn", ksn)), len(ksn), out, ctypes.byref(length), ctypes.byref(remaining)))
    return bytes(out)[:length.value], remaining.value


def _fill(fill: Optional[bytes]) -> tuple[Optional[ctypes.Array], int]:  # type: ignore[type-arg]
    if fill is None:
        return None, 0
    return _array(_bytes("fill", fill)), len(fill)


def decryptdll_pin_block_encipher(key: Key, format: int, pin: str, pan: str = "",
                                  fill: Optional[bytes] = None) -> bytes:
    """The ISO 9564-1 PIN block of |pin| in |format| under |key|."""
    pin_text, pan_text = _digits("pin", pin), _digits("pan", pan)
    fill_data, fill_len = _fill(fill)
    return _output("decryptdll_pin_block_encipher", 16, _handle(key), int(format), pin_text,
                   len(pin_text), pan_text, len(pan_text), fill_data, fill_len)


def decryptdll_pin_block_decipher(key: Key, format: int, pan: str, block: bytes) -> str:
    """The clear PIN of |block|."""
    pan_text = _digits("pan", pan)
    data = _array(_bytes("block", block))
    pin = ctypes.create_string_buffer(16)
    length = ctypes.c_size_t(16)
    try:
        _check("decryptdll_pin_block_decipher", _f["decryptdll_pin_block_decipher"](
            _handle(key), int(format), pan_text, len(pan_text), data, len(block), pin,
            ctypes.byref(length)))
        return pin.value.decode("ascii")
    finally:
        _wipe(pin)


def decryptdll_pin_block_translate(from_key: Key, from_format: int, to_key: Key,
                                   to_format: int, pan: str, block: bytes,
                                   fill: Optional[bytes] = None) -> bytes:
    """|block| re-enciphered under |to_key| in |to_format|; the PIN stays in the library."""
    pan_text = _digits("pan", pan)
    fill_data, fill_len = _fill(fill)
    data = _array(_bytes("block", block))
    return _output("decryptdll_pin_block_translate", 16, _handle(from_key), int(from_format),
                   _handle(to_key), int(to_format), pan_text, len(pan_text), fill_data,
                   fill_len, data, len(block))


def decryptdll_mac_compute(key: Key, algorithm: Selector, message: bytes, padding: int = 0,
                           mac_size: int = 0) -> bytes:
    """The MAC of |message| (its leftmost |mac_size| bytes; 0: all of it)."""
    data = _array(_bytes("message", message))
    return _output("decryptdll_mac_compute", 32, _handle(key),
                   _select("algorithm", algorithm, MAC_ALGORITHMS), int(padding), data,
                   len(message), mac_size)


def decryptdll_mac_verify(key: Key, algorithm: Selector, message: bytes, mac: bytes,
                          padding: int = 0) -> bool:
    """True when |mac| is the leftmost part of the MAC of |message|."""
    data, expected = _array(_bytes("message", message)), _array(_bytes("mac", mac))
    status = _f["decryptdll_mac_verify"](_handle(key),
                                         _select("algorithm", algorithm, MAC_ALGORITHMS),
                                         int(padding), data, len(message), expected, len(mac))
    if status == ERROR_VERIFICATION_FAILED:
        return False
    _check("decryptdll_mac_verify", status)
    return True


def _data(function: str, key: Key, mode: Selector, data: bytes, iv: Optional[bytes]) -> bytes:
    source = _array(_bytes("data", data))
    iv_data, iv_len = (None, 0) if iv is None else (_array(_bytes("iv", iv)), len(iv))
    try:
        return _output(function, max(len(data), 1), _handle(key), _select("mode", mode, MODES),
                       iv_data, iv_len, source, len(data))
    finally:
        _wipe(source)


def decryptdll_data_encipher(key: Key, mode: Selector, data: bytes,
                             iv: Optional[bytes] = None) -> bytes:
    """|data| (whole blocks) enciphered under |key| in ECB or CBC (|iv| None: zeros)."""
    return _data("decryptdll_data_encipher", key, mode, data, iv)


def decryptdll_data_decipher(key: Key, mode: Selector, data: bytes,
                             iv: Optional[bytes] = None) -> bytes:
    """|data| (whole blocks) deciphered under |key| in ECB or CBC (|iv| None: zeros)."""
    return _data("decryptdll_data_decipher", key, mode, data, iv)


# ---- Batches ----------------------------------------------------------------
# The item structures of the header, field for field.

class _KeyRequest(ctypes.Structure):
    _fields_ = [("base_key", ctypes.c_void_p), ("source", ctypes.c_int),
                ("ksn", ctypes.POINTER(ctypes.c_uint8)), ("ksn_len", ctypes.c_size_t),
                ("key", ctypes.c_int), ("working_key_type", ctypes.c_int)]


class _KeyItem(ctypes.Structure):
    _fields_ = [("request", _KeyRequest), ("working_key", ctypes.c_void_p),
                ("status", ctypes.c_int)]


class _PinItem(ctypes.Structure):
    _fields_ = [("request", _KeyRequest), ("format", ctypes.c_int), ("pan", ctypes.c_char_p),
                ("pan_len", ctypes.c_size_t), ("block", ctypes.POINTER(ctypes.c_uint8)),
                ("block_len", ctypes.c_size_t), ("pin", ctypes.c_char * 16),
                ("pin_len", ctypes.c_size_t), ("status", ctypes.c_int)]


class _DataItem(ctypes.Structure):
    _fields_ = [("request", _KeyRequest), ("mode", ctypes.c_int),
                ("iv", ctypes.POINTER(ctypes.c_uint8)), ("iv_len", ctypes.c_size_t),
                ("in", ctypes.POINTER(ctypes.c_uint8)), ("in_len", ctypes.c_size_t),
                ("out", ctypes.POINTER(ctypes.c_uint8)), ("out_len", ctypes.c_size_t),
                ("status", ctypes.c_int)]


@dataclass
class DukptKeyRequest:
    """One working key of a batch: as decryptdll_dukpt_tdes_key (10-byte KSN,
    |key| a Triple-DES variant) or decryptdll_dukpt_aes_key (|key| an AES
    DUKPT usage, with |working_key_type|)."""
    base_key: Key
    source: Selector
    ksn: bytes
    key: Selector
    working_key_type: Selector = "aes128"


@dataclass
class DukptPinRequest:
    """One PIN block of a batch, under the DUKPT PIN key of its KSN."""
    base_key: Key
    source: Selector
    ksn: bytes
    format: int
    pan: str
    block: bytes
    working_key_type: Selector = "aes128"


@dataclass
class DukptDataRequest:
    """One record of a batch, deciphered under the DUKPT data key of its KSN
    (|key| a Triple-DES data variant or an AES DUKPT data usage)."""
    base_key: Key
    source: Selector
    ksn: bytes
    key: Selector
    mode: Selector
    data: bytes
    iv: Optional[bytes] = None
    working_key_type: Selector = "aes128"


class BatchResult(NamedTuple):
    """An item's status (OK or a DECRYPTDLL_ERROR_ code) and its value: a
    Key, a PIN or the clear record, or None when the status is not OK."""
    status: int
    value: object

    @property
    def ok(self) -> bool:
        return self.status == OK

    def error(self, function: str) -> DecryptDLLError:
        """The error the single call would raise for this item."""
        return DecryptDLLError(function, self.status, decryptdll_status_text(self.status))


def _key_request(request: object, keep: list[object], key: Selector,
                 tdes_table: dict[str, int], aes_table: dict[str, int]) -> _KeyRequest:
    ksn = _bytes("ksn", request.ksn)  # type: ignore[attr-defined]
    ksn_data = _array(ksn)
    keep.append(ksn_data)
    table = tdes_table if len(ksn) == 10 else aes_table
    working_key_type = request.working_key_type  # type: ignore[attr-defined]
    return _KeyRequest(_handle(request.base_key),  # type: ignore[attr-defined]
                       _select("source", request.source, SOURCES),  # type: ignore[attr-defined]
                       ksn_data, len(ksn), _select("key", key, table) if key is not None else 0,
                       _select("working_key_type", working_key_type, WORKING_KEYS))


def _run_batch(function: str, items: ctypes.Array, threads: int) -> None:  # type: ignore[type-arg]
    _check(function, _f[function](ctypes.cast(items, ctypes.c_void_p) if len(items) else None,
                                  len(items), int(threads)))


def decryptdll_dukpt_key_batch(requests: list[DukptKeyRequest],
                               threads: int = 0) -> list[BatchResult]:
    """The working key of each request (a Key, or None and the status)."""
    keep: list[object] = []
    items = (_KeyItem * len(requests))()
    for item, request in zip(items, requests):
        item.request = _key_request(request, keep, request.key, TDES_VARIANTS, AES_USAGES)
    _run_batch("decryptdll_dukpt_key_batch", items, threads)
    return [BatchResult(item.status, Key._adopt(ctypes.c_void_p(item.working_key))
                        if item.status == OK else None) for item in items]


def decryptdll_dukpt_pin_decipher_batch(requests: list[DukptPinRequest],
                                        threads: int = 0) -> list[BatchResult]:
    """The clear PIN of each request's block (a str, or None and the status)."""
    keep: list[object] = []
    items = (_PinItem * len(requests))()
    try:
        for item, request in zip(items, requests):
            item.request = _key_request(request, keep, None, TDES_VARIANTS, AES_USAGES)
            item.format = int(request.format)
            pan = _digits("pan", request.pan)
            block = _array(_bytes("block", request.block))
            keep += [pan, block]
            item.pan, item.pan_len = pan, len(pan)
            item.block, item.block_len = block, len(request.block)
        _run_batch("decryptdll_dukpt_pin_decipher_batch", items, threads)
        return [BatchResult(item.status, item.pin.decode("ascii") if item.status == OK else None)
                for item in items]
    finally:
        _wipe(items)


def decryptdll_dukpt_data_decipher_batch(requests: list[DukptDataRequest],
                                         threads: int = 0) -> list[BatchResult]:
    """The clear record of each request (bytes, or None and the status)."""
    keep: list[object] = []
    items = (_DataItem * len(requests))()
    outs = []
    try:
        for item, request in zip(items, requests):
            item.request = _key_request(request, keep, request.key, TDES_VARIANTS, AES_USAGES)
            item.mode = _select("mode", request.mode, MODES)
            if request.iv is not None:
                iv = _array(_bytes("iv", request.iv))
                keep.append(iv)
                item.iv, item.iv_len = iv, len(request.iv)
            data = _array(_bytes("data", request.data))
            out = (ctypes.c_uint8 * max(len(request.data), 1))()
            keep.append(data)
            outs.append(out)
            setattr(item, "in", data)
            item.in_len = len(request.data)
            item.out, item.out_len = out, len(request.data)
        _run_batch("decryptdll_dukpt_data_decipher_batch", items, threads)
        return [BatchResult(item.status, bytes(out)[:item.out_len] if item.status == OK else None)
                for item, out in zip(items, outs)]
    finally:
        _wipe(*outs)


def _text_output(function: str, size: int, *arguments: object) -> str:
    out = ctypes.create_string_buffer(size)
    length = ctypes.c_size_t(size)
    status = _f[function](*arguments, out, ctypes.byref(length))
    if status == ERROR_BUFFER_TOO_SMALL:
        return _text_output(function, length.value, *arguments)
    _check(function, status)
    return out.value.decode("ascii")


def decryptdll_keyblock_wrap(kbpk: Key, key: Key, header: str) -> str:
    """|key| wrapped under |kbpk| as an ANSI X9.143 key block with |header|
    (its length digits are computed)."""
    text = header.encode("ascii")
    return _text_output("decryptdll_keyblock_wrap", 256, _handle(kbpk), _handle(key), text,
                        len(text))


def decryptdll_keyblock_unwrap(kbpk: Key, block: str) -> Key:
    """The key of |block|, every field and the MAC checked."""
    text = block.encode("ascii", errors="replace")
    return _new_key_last("decryptdll_keyblock_unwrap", _handle(kbpk), text, len(text))


def decryptdll_keyblock_rewrap(kbpk: Key, block: str, new_kbpk: Key,
                               new_version: Optional[str] = None) -> str:
    """|block| wrapped again under |new_kbpk| (as |new_version|, 'A'-'D')."""
    text = block.encode("ascii", errors="replace")
    version = 0 if new_version is None else ord(new_version)
    return _text_output("decryptdll_keyblock_rewrap", 256 + len(text), _handle(kbpk), text,
                        len(text), _handle(new_kbpk), version)


def decryptdll_keyblock_optional_blocks(block: str) -> list[tuple[str, str]]:
    """(identifier, content) of every optional block of |block|."""
    text = block.encode("ascii", errors="replace")
    blocks = []
    while True:
        identifier = ctypes.create_string_buffer(3)
        value = ctypes.create_string_buffer(len(text) + 1)
        length = ctypes.c_size_t(len(text) + 1)
        status = _f["decryptdll_keyblock_optional_block"](text, len(text), len(blocks),
                                                          identifier, value,
                                                          ctypes.byref(length))
        if status == ERROR_BAD_ARGUMENT:
            # Past the last block (the header itself was read and checked).
            return blocks
        _check("decryptdll_keyblock_optional_block", status)
        blocks.append((identifier.value.decode(), value.value.decode()))


def decryptdll_keyblock_optional_block(block: str, index: int) -> tuple[str, str]:
    """(identifier, content) of the |index|th optional block of |block|."""
    text = block.encode("ascii", errors="replace")
    identifier = ctypes.create_string_buffer(3)
    value = ctypes.create_string_buffer(len(text) + 1)
    length = ctypes.c_size_t(len(text) + 1)
    _check("decryptdll_keyblock_optional_block", _f["decryptdll_keyblock_optional_block"](
        text, len(text), index, identifier, value, ctypes.byref(length)))
    return identifier.value.decode(), value.value.decode()


def decryptdll_key_combine(algorithm: Selector, usage: Selector, components: list[bytes],
                           check_values: Optional[list[bytes]] = None,
                           method: Selector = "legacy") -> tuple[Key, bytes]:
    """The key made by exclusive-or of |components| and its check value;
    each component's check value is checked when |check_values| is given."""
    if not components:
        raise ValueError("components: none given")
    length = len(components[0])
    joined = _array(b"".join(_bytes("component", c) for c in components))
    checks, check_length = None, 0
    if check_values is not None:
        check_length = len(check_values[0]) if check_values else 0
        checks = _array(b"".join(_bytes("check value", c) for c in check_values))
    handle = ctypes.c_void_p()
    kcv = (ctypes.c_uint8 * 16)()
    kcv_length = ctypes.c_size_t(16)
    try:
        _check("decryptdll_key_combine", _f["decryptdll_key_combine"](
            ctypes.byref(handle), _select("algorithm", algorithm, ALGORITHMS),
            _select("usage", usage, USAGES), joined, length, len(components), checks,
            check_length, _select("method", method, KCV_METHODS), kcv,
            ctypes.byref(kcv_length)))
    finally:
        _wipe(joined)
    return Key._adopt(handle), bytes(kcv)[:kcv_length.value]


def _new_key_last(function: str, *arguments: object) -> Key:
    handle = ctypes.c_void_p()
    _check(function, _f[function](*arguments, ctypes.byref(handle)))
    return Key._adopt(handle)


__all__ = ["Key", "ALGORITHMS", "USAGES", "KCV_METHODS", "SOURCES", "TDES_VARIANTS",
           "AES_USAGES", "WORKING_KEYS", "MAC_ALGORITHMS", "MODES", "DukptKeyRequest",
           "DukptPinRequest", "DukptDataRequest", "BatchResult"] + [
    name for name in dir() if name.startswith("decryptdll_")]
