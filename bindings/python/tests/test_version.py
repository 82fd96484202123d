"""One version everywhere: the library's decryptdll_version(), the package's
__version__ and the version setup.py gives the package metadata all equal
the project version of the top-level CMakeLists.txt."""

import importlib.util
import re
from pathlib import Path

import pytest

import decryptdll

ROOT = Path(__file__).resolve().parents[3]
BINDING = Path(__file__).resolve().parents[1]


def cmake_project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    found = re.search(r"^project\(DecryptDLL VERSION ([0-9.]+) ", text, re.MULTILINE)
    assert found, "CMakeLists.txt has no project(DecryptDLL VERSION ...)"
    return found.group(1)


def load_setup():
    setup_module = importlib.util.spec_from_file_location("decryptdll_setup", BINDING / "setup.py")
    module = importlib.util.module_from_spec(setup_module)
    setup_module.loader.exec_module(module)  # setup() runs only as __main__
    return module


def test_the_library_reports_the_project_version():
    assert decryptdll.decryptdll_version() == cmake_project_version()


def test_the_package_version_is_the_librarys():
    assert re.fullmatch(r"\d+\.\d+\.\d+", decryptdll.__version__)
    assert decryptdll.__version__ == decryptdll.decryptdll_version()
    assert "decryptdll_version" in decryptdll.EXPORTS


def test_the_package_metadata_takes_the_project_version():
    assert load_setup().project_version() == decryptdll.__version__


@pytest.mark.parametrize(
    "files, expected",
    [
        # An sdist: PKG-INFO, no CMakeLists.txt above.
        ({"pkg/PKG-INFO": "Metadata-Version: 2.1\nName: decryptdll\nVersion: 7.8.9\n"}, "7.8.9"),
        # The source tree: the project version two folders up.
        ({"CMakeLists.txt": "project(DecryptDLL VERSION 3.4.5 LANGUAGES C CXX)\n"}, "3.4.5"),
        # PKG-INFO wins over a CMakeLists.txt that happens to be above.
        ({"pkg/PKG-INFO": "Version: 2.0.1\n", "CMakeLists.txt": "project(DecryptDLL VERSION 1.0.0)"},
         "2.0.1"),
        ({"CMakeLists.txt": "project(Other VERSION 3.4.5)\n"}, RuntimeError),
        ({}, RuntimeError),
    ],
    ids=["sdist", "source-tree", "pkg-info-first", "other-project", "nothing"],
)
def test_setup_finds_the_version(tmp_path, files, expected):
    folder = tmp_path / "bindings" / "pkg"
    folder.mkdir(parents=True)
    for name, text in files.items():
        (tmp_path / "bindings" / name if name.startswith("pkg/") else tmp_path / name).write_text(text)
    setup = load_setup()
    if expected is RuntimeError:
        with pytest.raises(RuntimeError):
            setup.project_version(folder)
    else:
        assert setup.project_version(folder) == expected

