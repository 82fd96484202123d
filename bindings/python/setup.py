"""Builds the decryptdll package; pyproject.toml holds its metadata.

The version is the library's: project(DecryptDLL VERSION ...) of the
repository's CMakeLists.txt, two folders up. A source distribution, which
has no CMakeLists.txt, carries it in its PKG-INFO.

DECRYPTDLL_BUNDLE_LIBRARY=/path/to/libDecryptDLL.so (or DecryptDLL.dll)
puts a copy of that library inside the package, where the loader looks
after DECRYPTDLL_LIBRARY; the wheel is then one of this platform.
"""

from __future__ import annotations

import os
import re
import shutil
from pathlib import Path

HERE = Path(__file__).resolve().parent


def project_version(folder: Path = HERE) -> str:
    """The package's version: its PKG-INFO's, else the CMake project's."""
    pkg_info = folder / "PKG-INFO"
    if pkg_info.is_file():
        for line in pkg_info.read_text(encoding="utf-8").splitlines():
            if line.startswith("Version:"):
                return line.split(":", 1)[1].strip()
    cmake = folder.parent.parent / "CMakeLists.txt"
    if cmake.is_file():
        found = re.search(r"project\(\s*DecryptDLL\s+VERSION\s+(\d+\.\d+\.\d+)\b",
                          cmake.read_text(encoding="utf-8"))
        if found:
            return found.group(1)
        raise RuntimeError(f"{cmake}: no project(DecryptDLL VERSION ...)")
    raise RuntimeError(f"{folder}: no PKG-INFO and no CMakeLists.txt two folders up")


def bundled_name(library: str) -> str:
    """The name the loader looks for next to the package."""
    return "DecryptDLL.dll" if library.lower().endswith(".dll") else "libDecryptDLL.so"


if __name__ == "__main__":
    from setuptools import setup
    from setuptools.command.build_py import build_py
    from setuptools.dist import Distribution

    bundled = os.environ.get("DECRYPTDLL_BUNDLE_LIBRARY", "")

    class BuildPy(build_py):
        def run(self) -> None:
            super().run()
            if bundled:
                # copyfile follows a link such as libDecryptDLL.so -> .so.1.
                shutil.copyfile(bundled,
                                Path(self.build_lib) / "decryptdll" / bundled_name(bundled))

    class PlatformDistribution(Distribution):
        def has_ext_modules(self) -> bool:
            return bool(bundled)

    setup(version=project_version(), cmdclass={"build_py": BuildPy},
          distclass=PlatformDistribution)
