"""The ctypes prototypes of every export of libDecryptDLL (include/DecryptDLL.h
and include/decryptdll/decryptdll.h)."""

from __future__ import annotations

import ctypes
import sys
from ctypes import (POINTER, c_char_p, c_int, c_int32, c_size_t, c_uint, c_uint8, c_uint32,
                    c_uint64, c_void_p)

u8p = POINTER(c_uint8)
i32p = POINTER(c_int32)
u32p = POINTER(c_uint32)
sizep = POINTER(c_size_t)
keyp = POINTER(c_void_p)  # decryptdll_key_t *
key = c_void_p            # decryptdll_key_t

# Export name: (result type, argument types), in the order of the header.
PROTOTYPES: dict[str, tuple[object, list[object]]] = {
    "DecryptDLL": (c_uint8, [c_int32, c_char_p, u8p, c_int32, u8p, u8p]),
    "EncryptDLL": (c_uint8, [c_int32, c_char_p, u8p, c_int32, u8p, u8p]),
    "Data_DecryptDLL": (c_uint8, [c_int32, u8p, u8p, u8p, c_uint32]),
    "Data_EncryptDLL": (c_uint8, [c_int32, u8p, u8p, u8p, c_uint32]),
    "CatchCurrentKey": (c_uint8, [c_uint32, u8p, u8p, u8p]),
    "PIN_DecryptDLL": (c_uint8, [c_int32, u8p, u8p, u8p, c_uint32]),
    "PIN_EncryptDLL": (c_uint8, [c_int32, u8p, u8p, u8p, c_uint32]),
    "PIN_DecryptDLL_FormatX": (c_uint8, [c_int32, c_int32, u8p, u8p, u8p, c_uint32]),
    "FIX_DecryptDLL": (c_uint8, [c_int32, u8p, u8p, c_uint32]),
    "MKSKDecryptTDES": (c_uint8, [c_char_p, c_char_p, c_uint32, u8p, u8p]),
    "Format4_PIN_Block_Decipherment": (
        c_int32,
        [c_char_p, c_int32, c_char_p, c_int32, c_char_p, c_int32, c_char_p, c_int32, c_char_p, u32p],
    ),
    "FormatX_PIN_Block_Decipherment": (
        c_int32,
        [c_int32, c_int32, c_char_p, c_int32, c_char_p, c_int32, c_char_p, c_int32, c_char_p,
         c_int32, c_char_p, u32p],
    ),
    "AES_DUPKT_PIN_Block_Decipher": (
        c_int32,
        [c_int32, c_int32, c_char_p, c_int32, c_char_p, c_int32, c_char_p, c_int32, c_char_p,
         c_int32, c_char_p, u32p],
    ),
    "MacDataAlgrithm": (
        c_int32, [c_char_p, c_int32, c_char_p, c_int32, c_char_p, c_int32, u8p, u32p]
    ),
    "ActAuth": (c_uint8, [u8p, c_char_p, c_int32]),
    "ActRply": (c_uint8, [c_char_p, c_int32, u8p]),
    "DEACTRPLY": (c_uint8, [c_char_p, c_int32, u8p, u8p]),
    "LoadDukptKey": (c_uint8, [c_char_p, c_char_p, u8p, u8p, u8p]),
    "LoadMasterKeyVask": (c_uint8, [c_int32, c_char_p, u8p, u8p]),
    "inject": (c_uint8, [c_int32, c_int32, c_uint32, u8p, u8p, u8p, u8p]),
    "LoadDukptCMD1": (c_uint8, [u8p, u8p, i32p]),
    "LoadDukptCMD2": (c_uint8, [u8p, c_int32, u8p, u8p, u8p, u8p, i32p]),
    "LoadDukptCMD3": (c_uint8, [u8p, u8p]),
    "LoadMasterCMD1": (c_uint8, [u8p, u8p, i32p]),
    "LoadMasterCMD2": (c_uint8, [u8p, c_int32, c_int32, u8p, u8p, u8p, i32p]),
    "LoadMasterCMD3": (c_uint8, [u8p, u8p]),
    "LoadBDKCMD1": (c_uint8, [u8p, u8p, i32p]),
    "LoadBDKCMD2": (c_uint8, [u8p, u8p, u8p, u8p, i32p]),
    "LoadBDKCMD3": (c_uint8, [u8p, u8p]),
    "LoadAdminDukptCMD1": (c_uint8, [u8p, u8p, i32p]),
    "LoadAdminDukptCMD2": (c_uint8, [u8p, u8p, u8p, u8p, u8p, i32p]),
    "LoadAdminDukptCMD3": (c_uint8, [u8p, u8p]),
    "StopMastorKey": (c_uint8, [u8p, u8p, i32p]),
    "RSA_PSS": (c_uint8, [u8p, u8p, c_int32, c_char_p]),
    "Sign_FirmwareCode": (c_uint8, [c_char_p, c_char_p, c_char_p]),
    "getX509CertificationSubjectName": (c_int32, [u8p, c_int32, c_char_p, i32p]),
    "verifyHostDataForRefreshToken": (c_int32, [u8p, c_uint32, u8p, c_int32, u8p]),
    "signDataToDeviceForRefreshToken": (c_int32, [c_char_p, u8p, u8p, u32p]),
    "RSA_PSS_Encrypt": (c_int32, [u8p, c_int32, u8p, c_int32, u8p, c_int32]),
    "RSA_PSS_Decrypt": (c_int32, [u8p, c_int32, u8p, c_int32, u8p, c_int32]),
    "EncodeTo64FromBits": (c_uint8, [c_char_p, u8p, c_int32]),
    "DecodeFrom64ToBits": (c_uint8, [u8p, c_char_p, c_int32]),
    "PackWhiteListASN_1": (c_int32, [c_char_p, c_int32, u8p, u32p]),
    "EncDec_TDESECB": (c_int32, [c_int32, u8p, u8p, c_int32, u8p, c_int32]),
    "AES_Decrypt": (c_int32, [u8p, u8p, u8p, c_int32]),
    "OPENSSL_Applink": (c_void_p, []),
    "DecryptDLL_SetMessageHandler": (None, [c_void_p, c_void_p]),
    # The decryptdll_ interface: every result an int status (c_int32 is c_int).
    "decryptdll_status_text": (c_void_p, [c_int]),
    "decryptdll_key_create": (c_int32, [keyp, c_int, c_int, u8p, c_size_t]),
    "decryptdll_key_destroy": (c_int32, [key]),
    "decryptdll_key_info": (c_int32, [key, POINTER(c_int), POINTER(c_int), sizep]),
    "decryptdll_key_export": (c_int32, [key, u8p, sizep]),
    "decryptdll_key_check_value": (c_int32, [key, c_int, c_size_t, u8p, sizep]),
    "decryptdll_dukpt_tdes_key": (c_int32, [keyp, key, c_int, u8p, c_size_t, c_int]),
    "decryptdll_dukpt_aes_key": (c_int32, [keyp, key, c_int, u8p, c_size_t, c_int, c_int]),
    "decryptdll_dukpt_initial_key": (c_int32, [keyp, key, c_int, u8p, c_size_t]),
    "decryptdll_dukpt_ksn_check": (c_int32, [u8p, c_size_t]),
    "decryptdll_dukpt_ksn_next": (c_int32, [u8p, c_size_t, u8p, sizep, POINTER(c_uint64)]),
    "decryptdll_pin_block_encipher": (
        c_int32, [key, c_int, c_char_p, c_size_t, c_char_p, c_size_t, u8p, c_size_t, u8p, sizep]
    ),
    "decryptdll_pin_block_decipher": (
        c_int32, [key, c_int, c_char_p, c_size_t, u8p, c_size_t, c_char_p, sizep]
    ),
    "decryptdll_pin_block_translate": (
        c_int32,
        [key, c_int, key, c_int, c_char_p, c_size_t, u8p, c_size_t, u8p, c_size_t, u8p, sizep],
    ),
    "decryptdll_mac_compute": (
        c_int32, [key, c_int, c_int, u8p, c_size_t, c_size_t, u8p, sizep]
    ),
    "decryptdll_mac_verify": (c_int32, [key, c_int, c_int, u8p, c_size_t, u8p, c_size_t]),
    "decryptdll_data_encipher": (
        c_int32, [key, c_int, u8p, c_size_t, u8p, c_size_t, u8p, sizep]
    ),
    "decryptdll_data_decipher": (
        c_int32, [key, c_int, u8p, c_size_t, u8p, c_size_t, u8p, sizep]
    ),
    # The item arrays are the ctypes Structures of _interface.py, passed by
    # address.
    "decryptdll_dukpt_key_batch": (c_int32, [c_void_p, c_size_t, c_size_t]),
    "decryptdll_dukpt_pin_decipher_batch": (c_int32, [c_void_p, c_size_t, c_size_t]),
    "decryptdll_dukpt_data_decipher_batch": (c_int32, [c_void_p, c_size_t, c_size_t]),
    "decryptdll_keyblock_wrap": (c_int32, [key, key, c_char_p, c_size_t, c_char_p, sizep]),
    "decryptdll_keyblock_unwrap": (c_int32, [key, c_char_p, c_size_t, keyp]),
    "decryptdll_keyblock_rewrap": (c_int32, [key, c_char_p, c_size_t, key, c_int, c_char_p, sizep]),
    "decryptdll_keyblock_optional_block": (
        c_int32, [c_char_p, c_size_t, c_size_t, c_char_p, c_char_p, sizep]
    ),
    "decryptdll_key_combine": (
        c_int32, [keyp, c_int, c_int, u8p, c_size_t, c_size_t, u8p, c_size_t, c_int, u8p, sizep]
    ),
    "decryptdll_version": (c_void_p, []),
}

# The message handler: (context, text, caption, type) -> button.
if sys.platform == "win32" and ctypes.sizeof(c_void_p) == 4:
    MessageHandlerType = ctypes.WINFUNCTYPE(c_int, c_void_p, c_char_p, c_char_p, c_uint)  # type: ignore[attr-defined]
else:
    MessageHandlerType = ctypes.CFUNCTYPE(c_int, c_void_p, c_char_p, c_char_p, c_uint)


def bind(library: ctypes.CDLL) -> dict[str, ctypes._CFuncPtr]:  # type: ignore[name-defined]
    """Sets the prototype of every export and returns the functions by name."""
    functions = {}
    for name, (result, arguments) in PROTOTYPES.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
        functions[name] = function
    return functions
