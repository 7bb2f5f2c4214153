"""Paths of the source and build trees and of the programs the module's results are
compared with (set by CTest; see python/tests/CMakeLists.txt)."""

import os
import pathlib
import subprocess

import pytest


def _env_path(name):
    value = os.environ.get(name)
    if not value:
        pytest.exit(f"{name} is not set: run these tests through ctest", returncode=2)
    return pathlib.Path(value)


@pytest.fixture(scope="session")
def source_dir():
    return _env_path("NUCDEF_SOURCE_DIR")


@pytest.fixture(scope="session")
def shipped_params(source_dir):
    return source_dir / "data" / "DENSPARA.SKM"


@pytest.fixture(scope="session")
def lead208_files(source_dir):
    """The pinned lead-208 parameter file and the report nucdef makes of it."""
    data = source_dir / "tests" / "driver" / "data"
    return data / "lead208.SKM", data / "lead208.RESULT.DAT"


@pytest.fixture(scope="session")
def run_program():
    """Runs a program of the build (nucdef, nucdef-fit, nucdef-surface) and returns the CompletedProcess."""
    programs = {"nucdef": _env_path("NUCDEF_BINARY"), "nucdef-fit": _env_path("NUCDEF_FIT_BINARY"),
                "nucdef-surface": _env_path("NUCDEF_SURFACE_BINARY")}

    def run(name, args=(), cwd=None, stdin=""):
        return subprocess.run([str(programs[name]), *map(str, args)], cwd=cwd, input=stdin,
                              capture_output=True, text=True, timeout=600)
    return run
