"""pip install: the module and its stub go into a fresh virtual environment offline, with
Debian's pip, setuptools and wheel (the suite's `venv`, made once in conftest.py), and the
module imports from outside the tree; a type checker run against that environment finds
the stub."""
import importlib.util
import os
import pathlib
import subprocess
import sysconfig

import pytest

from terminal.scenario import BUILD_DIR, PYTHON, ROOT

pytestmark = pytest.mark.skipif(bool(os.environ.get("TAVRIX_SANITIZED")),
                                reason="the sanitizer run's build is not one to install")

STUB = ROOT / "stubs" / "tavrix_native.pyi"
MODULE_FILE = "tavrix_native" + sysconfig.get_config_var("EXT_SUFFIX")

IMPORT_CHECK = """
import tavrix_native as tn
print(tn.__file__)
print(len(tn.__all__), tn.get_signal())
"""

# A script a type checker reads with the installed stub: one call used right, one wrong.
TYPED_SCRIPT = """
import tavrix_native as tn
bars: list[list[tn.PyMinOrDayData]] = tn.get_kdata(["SSE.600000"], "day", 1, "2024-01-02", "2024-01-05", 0, False, False)
signal: str = tn.get_signal()
"""


def site_packages(env_dir):
    run = subprocess.run([str(env_dir / "bin" / "python"), "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
                         capture_output=True, text=True, timeout=60, check=True)
    return pathlib.Path(run.stdout.strip())


def test_the_module_and_its_stub_are_installed(venv):
    site = site_packages(venv)
    assert (site / MODULE_FILE).is_file()
    assert (site / "tavrix_native-stubs" / "__init__.pyi").read_text(encoding="utf-8") == \
        STUB.read_text(encoding="utf-8")


def debug_sections(path):
    run = subprocess.run(["readelf", "-S", "-W", str(path)], capture_output=True, text=True, timeout=60,
                         check=True)
    return {word for word in run.stdout.split() if word.startswith(".debug_")}


def test_the_installed_module_is_stripped_and_the_build_trees_is_whole(venv):
    assert debug_sections(site_packages(venv) / MODULE_FILE) == set()
    cache = (BUILD_DIR / "CMakeCache.txt").read_text(encoding="utf-8")
    if "CMAKE_BUILD_TYPE:STRING=RelWithDebInfo" in cache.splitlines():
        assert ".debug_info" in debug_sections(BUILD_DIR / MODULE_FILE)


def test_the_module_imports_from_outside_the_tree(venv, tmp_path):
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["TAVRIX_PIPE_DIR"] = str(tmp_path)   # no terminal there
    run = subprocess.run([str(venv / "bin" / "python"), "-c", IMPORT_CHECK], cwd=str(tmp_path), env=env,
                         capture_output=True, text=True, encoding="utf-8", timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [str(site_packages(venv) / MODULE_FILE), "116 0"]
    # The import without a terminal says so on standard error and goes on.
    assert run.stderr.startswith("连接 TVX 失败！")


@pytest.mark.skipif(importlib.util.find_spec("mypy") is None, reason="mypy is not installed (python3-mypy)")
def test_a_type_checker_finds_the_installed_stub(venv, tmp_path):
    script = tmp_path / "typed.py"
    script.write_text(TYPED_SCRIPT, encoding="utf-8")
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "MYPYPATH")}
    run = subprocess.run([PYTHON, "-m", "mypy", "--no-incremental", "--python-executable",
                          str(venv / "bin" / "python"), str(script)], cwd=str(tmp_path), env=env,
                         capture_output=True, text=True, timeout=300)
    # Only the wrong line fails: the stub was found and its types read.
    errors = [line for line in run.stdout.splitlines() if ": error:" in line]
    assert len(errors) == 1 and "typed.py:4:" in errors[0] and '"int"' in errors[0], run.stdout


def test_the_installed_version_is_the_projects(venv, tmp_path):
    # The module has no __version__: the version a script can read is the distribution's.
    project = (ROOT / "pyproject.toml").read_text(encoding="utf-8")
    version = project.split('\nversion = "', 1)[1].split('"', 1)[0]
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    run = subprocess.run([str(venv / "bin" / "python"), "-c",
                          'import importlib.metadata as m; print(m.version("tavrix-native"), m.version("tavrix_native"))'],
                         cwd=str(tmp_path), env=env, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == [version, version]
