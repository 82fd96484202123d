"""Finding and loading libDecryptDLL.

The library is taken from the path in the DECRYPTDLL_LIBRARY environment
variable, else from next to this package (a copy bundled in a wheel), else
from the system's library search path.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path

_NAMES = ("DecryptDLL.dll",) if sys.platform == "win32" else ("libDecryptDLL.so",)
# On the system's library path a runtime-only install (Debian's
# libdecryptdll1) has the library under its SONAME alone.
_SYSTEM_NAMES = _NAMES if sys.platform == "win32" else ("libDecryptDLL.so.1",) + _NAMES


def _open(path: str) -> ctypes.CDLL:
    # The 32-bit Windows exports use the standard calling convention.
    if sys.platform == "win32" and ctypes.sizeof(ctypes.c_void_p) == 4:
        return ctypes.WinDLL(path)  # type: ignore[attr-defined]
    return ctypes.CDLL(path)


def candidates() -> list[str]:
    """The paths tried, in order."""
    paths: list[str] = []
    configured = os.environ.get("DECRYPTDLL_LIBRARY")
    if configured:
        paths.append(configured)
    here = Path(__file__).resolve().parent
    for name in _NAMES:
        paths.append(str(here / name))
        paths.append(str(here.parent / name))
    found = ctypes.util.find_library("DecryptDLL")
    if found:
        paths.append(found)
    paths.extend(_SYSTEM_NAMES)
    return paths


def load() -> ctypes.CDLL:
    """Loads the library from the first place that has it."""
    configured = os.environ.get("DECRYPTDLL_LIBRARY")
    if configured:
        # An explicit choice is used or refused, never passed over.
        return _open(configured)
    errors: list[str] = []
    for path in candidates():
        if os.path.sep in path and not os.path.exists(path):
            continue
        try:
            return _open(path)
        except OSError as error:
            errors.append(f"{path}: {error}")
    raise OSError(
        "libDecryptDLL not found; set DECRYPTDLL_LIBRARY to its path"
        + ("" if not errors else " (" + "; ".join(errors) + ")")
    )
