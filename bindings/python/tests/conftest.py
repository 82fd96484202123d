"""Makes the package importable from the source tree; the library comes from
DECRYPTDLL_LIBRARY (set by ctest) or the usual search."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
