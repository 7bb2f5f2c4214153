"""The manual's example (docs/python.md) runs as written, and the installed package is the
build tree's."""

import os
import re
import subprocess
import sys


def readme_example(source_dir):
    text = (source_dir / "docs" / "python.md").read_text()
    return re.search(r"```python\n(.*?)```", text, re.S).group(1)


def test_readme_example_runs(source_dir, tmp_path):
    # In a directory without a DENSPARA.SKM: the shipped table is the default.
    done = subprocess.run([sys.executable, "-c", readme_example(source_dir)], cwd=tmp_path, capture_output=True,
                          text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == 5 and lines[0].endswith(" MeV") and lines[2].startswith("   110.    46.    64.")


def test_cmake_install_gives_a_working_package(tmp_path, shipped_params):
    build = os.environ["NUCDEF_BUILD_DIR"]
    done = subprocess.run(["cmake", "--install", build, "--component", "python", "--prefix", str(tmp_path)],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    packages = next(tmp_path.glob("lib/python3*/dist-packages"))
    env = dict(os.environ, PYTHONPATH=str(packages))
    script = ("import nucdef; print(nucdef.__file__); "
              "print(nucdef.scan(208, 82, jobs=1)['Ec'].tobytes().hex())")
    installed = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=env, capture_output=True,
                               text=True, timeout=600)
    assert installed.returncode == 0, installed.stderr
    where, bits = installed.stdout.split()
    assert where.startswith(str(packages))
    import nucdef
    assert bits == nucdef.scan(208, 82, shipped_params, jobs=1)["Ec"].tobytes().hex()
