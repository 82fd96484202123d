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

import array
import ctypes
from collections.abc import Iterable, Sequence
from dataclasses import dataclass
from itertools import accumulate
from operator import attrgetter, mul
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


# The item arrays are written and read a field at a time: each field of
# every item is one strided copy between the array and a Python array.array,
# and the KSNs, PANs, blocks and records of a batch are each one buffer the
# items point into, so the per-item Python work is the reading of the
# requests and the making of the results.

_WORD_CODES = {4: "I", 8: "Q"}
_POINTER = _WORD_CODES[ctypes.sizeof(ctypes.c_void_p)]
_SIZE = _WORD_CODES[ctypes.sizeof(ctypes.c_size_t)]
_INT = "i"
_ITEM_SIZES = {code: array.array(code).itemsize for code in (_POINTER, _SIZE, _INT)}
_SELECTOR_TYPES = {int, str}
_BYTES_TYPES = {bytes, bytearray}


class _Items:
    """The ctypes array of |count| items of |item_type|, by field."""

    def __init__(self, item_type: type, count: int) -> None:
        self.array = (item_type * count)()
        self._bytes = memoryview(self.array).cast("B")  # type: ignore[arg-type]
        self._stride = ctypes.sizeof(item_type)

    def _column(self, offset: int, code: str) -> memoryview:
        size = _ITEM_SIZES[code]
        # Every field is aligned to its size, and the item to its largest.
        assert offset % size == 0 and self._stride % size == 0
        return self._bytes.cast(code)[offset // size::self._stride // size]

    def put(self, offset: int, code: str, values: Iterable[int]) -> None:
        self._column(offset, code)[:] = array.array(code, values)

    def get(self, offset: int, code: str) -> list[int]:
        return self._column(offset, code).tolist()

    def view(self) -> memoryview:
        return self._bytes


def _address(data: bytes) -> int:
    """The address of |data|'s bytes (valid while |data| is referenced)."""
    return ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value or 0


def _packed(name: str, values: Sequence[object]) -> tuple[bytes, list[int], list[int]]:
    """|values| (bytes) one after another: (the bytes, each one's address in
    them, each one's length). The library only reads them."""
    if not set(map(type, values)) <= _BYTES_TYPES:
        for value in values:
            _bytes(name, value)  # type: ignore[arg-type]
    data = b"".join(values)  # type: ignore[arg-type]
    lengths = list(map(len, values))  # type: ignore[arg-type]
    return data, list(accumulate(lengths[:-1], initial=_address(data))), lengths


def _packed_digits(name: str, values: Sequence[object]) -> tuple[bytes, list[int], list[int]]:
    """As _packed for texts of digits, encoded as _digits does (one byte a
    character)."""
    if not set(map(type, values)) <= {str}:
        for value in values:
            _digits(name, value)  # type: ignore[arg-type]
    data = "".join(values).encode("ascii", errors="replace")  # type: ignore[arg-type]
    lengths = list(map(len, values))  # type: ignore[arg-type]
    return data, list(accumulate(lengths[:-1], initial=_address(data))), lengths


def _selected(name: str, values: Sequence[object], table: dict[str, int]) -> list[int]:
    """_select of each of |values|, made once for each value the batch uses."""
    if set(map(type, values)) <= _SELECTOR_TYPES:
        chosen = {value: _select(name, value, table) for value in set(values)}  # type: ignore
        return list(map(chosen.__getitem__, values))
    return [_select(name, value, table) for value in values]  # type: ignore[arg-type]


def _key_selected(values: Sequence[object], ksn_lengths: list[int]) -> list[int]:
    """The |key| selectors: Triple-DES variants for a 10-byte KSN, AES DUKPT
    usages for any other."""
    def select(value: Selector, ksn_length: int) -> int:
        return _select("key", value, TDES_VARIANTS if ksn_length == 10 else AES_USAGES)

    if set(map(type, values)) <= _SELECTOR_TYPES:
        chosen = {pair: select(*pair) for pair in set(zip(values, ksn_lengths))}
        return list(map(chosen.__getitem__, zip(values, ksn_lengths)))
    return list(map(select, values, ksn_lengths))


def _handles(keys: Sequence[object]) -> list[int]:
    """The handle of each key, checked once for each key the batch uses."""
    ids = list(map(id, keys))
    distinct = dict(zip(ids, keys))
    handles = {place: _handle(key).value for place, key in distinct.items()}  # type: ignore
    return list(map(handles.__getitem__, ids))


def _put_requests(items: _Items, offset: int, base_keys: Sequence[object],
                  sources: Sequence[object], ksns: Sequence[object],
                  working_key_types: Sequence[object],
                  keys: Optional[Sequence[object]]) -> tuple[bytes, list[int]]:
    """Writes the decryptdll_dukpt_key_request at |offset| of every item
    (|keys| None: |key| 0); returns the KSNs they point into and their
    lengths."""
    ksn_data, ksn_pointers, ksn_lengths = _packed("ksn", ksns)
    items.put(offset + _KeyRequest.base_key.offset, _POINTER, _handles(base_keys))
    items.put(offset + _KeyRequest.source.offset, _INT, _selected("source", sources, SOURCES))
    items.put(offset + _KeyRequest.ksn.offset, _POINTER, ksn_pointers)
    items.put(offset + _KeyRequest.ksn_len.offset, _SIZE, ksn_lengths)
    if keys is not None:
        items.put(offset + _KeyRequest.key.offset, _INT, _key_selected(keys, ksn_lengths))
    items.put(offset + _KeyRequest.working_key_type.offset, _INT,
              _selected("working_key_type", working_key_types, WORKING_KEYS))
    return ksn_data, ksn_lengths


def _run_batch(function: str, items: _Items, count: int, threads: int) -> None:
    _check(function, _f[function](ctypes.addressof(items.array), count, int(threads)))


def _results(statuses: list[int], values: Iterable[object]) -> list[BatchResult]:
    return list(map(BatchResult, statuses, values))


def _fields(requests: Sequence[object], *names: str) -> list[list[object]]:
    """Each named field of every request, a list a field (no tuple an item,
    which would leave the collector that many more objects to walk)."""
    return [list(map(attrgetter(name), requests)) for name in names]


_REQUEST_FIELDS = ("base_key", "source", "ksn", "working_key_type")


def decryptdll_dukpt_key_batch(requests: list[DukptKeyRequest],
                               threads: int = 0) -> list[BatchResult]:
    """The working key of each request (a Key, or None and the status)."""
    function = "decryptdll_dukpt_key_batch"
    if not requests:
        _check(function, _f[function](None, 0, int(threads)))
        return []
    base_keys, sources, ksns, working_key_types, keys = _fields(requests, *_REQUEST_FIELDS, "key")
    items = _Items(_KeyItem, len(requests))
    keep = _put_requests(items, _KeyItem.request.offset, base_keys, sources, ksns,
                         working_key_types, keys)
    _run_batch(function, items, len(requests), threads)
    del keep
    statuses = items.get(_KeyItem.status.offset, _INT)
    handles = items.get(_KeyItem.working_key.offset, _POINTER)
    return _results(statuses, [Key._adopt(ctypes.c_void_p(handle)) if status == OK else None
                               for status, handle in zip(statuses, handles)])


def decryptdll_dukpt_pin_decipher_batch(requests: list[DukptPinRequest],
                                        threads: int = 0) -> list[BatchResult]:
    """The clear PIN of each request's block (a str, or None and the status)."""
    function = "decryptdll_dukpt_pin_decipher_batch"
    if not requests:
        _check(function, _f[function](None, 0, int(threads)))
        return []
    (base_keys, sources, ksns, working_key_types, formats, pans,
     blocks) = _fields(requests, *_REQUEST_FIELDS, "format", "pan", "block")
    count = len(requests)
    items = _Items(_PinItem, count)
    try:
        keep = [_put_requests(items, _PinItem.request.offset, base_keys, sources, ksns,
                              working_key_types, None)]
        items.put(_PinItem.format.offset, _INT, map(int, formats))
        pan_data, pan_pointers, pan_lengths = _packed_digits("pan", pans)
        block_data, block_pointers, block_lengths = _packed("block", blocks)
        keep += [pan_data, block_data]
        items.put(_PinItem.pan.offset, _POINTER, pan_pointers)
        items.put(_PinItem.pan_len.offset, _SIZE, pan_lengths)
        items.put(_PinItem.block.offset, _POINTER, block_pointers)
        items.put(_PinItem.block_len.offset, _SIZE, block_lengths)
        _run_batch(function, items, count, threads)
        del keep
        statuses = items.get(_PinItem.status.offset, _INT)
        pin_lengths = items.get(_PinItem.pin_len.offset, _SIZE)
        # Each PIN decoded straight from the items, which are wiped below;
        # |pin_len| counts the PIN's NUL.
        view = items.view()
        stride = ctypes.sizeof(_PinItem)
        pins = [str(view[place:place + length - 1], "ascii") if status == OK else None
                for place, length, status in zip(range(_PinItem.pin.offset, count * stride,
                                                       stride), pin_lengths, statuses)]
        return _results(statuses, pins)
    finally:
        _wipe(items.array)


def decryptdll_dukpt_data_decipher_batch(requests: list[DukptDataRequest],
                                         threads: int = 0) -> list[BatchResult]:
    """The clear record of each request (bytes, or None and the status)."""
    function = "decryptdll_dukpt_data_decipher_batch"
    if not requests:
        _check(function, _f[function](None, 0, int(threads)))
        return []
    (base_keys, sources, ksns, working_key_types, keys, modes, records,
     ivs) = _fields(requests, *_REQUEST_FIELDS, "key", "mode", "data", "iv")
    count = len(requests)
    items = _Items(_DataItem, count)
    keep = [_put_requests(items, _DataItem.request.offset, base_keys, sources, ksns,
                          working_key_types, keys)]
    items.put(_DataItem.mode.offset, _INT, _selected("mode", modes, MODES))
    if any(iv is not None for iv in ivs):
        # An item without an IV has a NULL |iv| (zeros), as the single call.
        present = [iv is not None for iv in ivs]
        iv_data, iv_pointers, iv_lengths = _packed(
            "iv", [b"" if iv is None else iv for iv in ivs])
        keep.append(iv_data)
        items.put(_DataItem.iv.offset, _POINTER, map(mul, iv_pointers, present))
        items.put(_DataItem.iv_len.offset, _SIZE, iv_lengths)
    in_data, in_pointers, in_lengths = _packed("data", records)
    keep.append(in_data)
    items.put(_DataItem.__dict__["in"].offset, _POINTER, in_pointers)
    items.put(_DataItem.in_len.offset, _SIZE, in_lengths)
    # The clear records land in one buffer, each at its record's place; it is
    # wiped once they are copied out.
    out = (ctypes.c_uint8 * max(len(in_data), 1))()
    try:
        places = list(accumulate(in_lengths[:-1], initial=0))
        items.put(_DataItem.out.offset, _POINTER,
                  accumulate(in_lengths[:-1], initial=ctypes.addressof(out)))
        items.put(_DataItem.out_len.offset, _SIZE, in_lengths)
        _run_batch(function, items, count, threads)
        del keep
        statuses = items.get(_DataItem.status.offset, _INT)
        lengths = map(min, items.get(_DataItem.out_len.offset, _SIZE), in_lengths)
        view = memoryview(out).cast("B")  # type: ignore[arg-type]
        return _results(statuses, [bytes(view[place:place + length]) if status == OK else None
                                   for place, length, status in zip(places, lengths, statuses)])
    finally:
        _wipe(out)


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
