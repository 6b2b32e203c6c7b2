"""Shared pytest set-up: puts the freshly built module on the import path, and makes the
virtual environment with the module installed by pip that several tests use."""
import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD_DIR = pathlib.Path(os.environ.get("TAVRIX_BUILD_DIR", ROOT / "build"))

sys.path.insert(0, str(BUILD_DIR))
sys.path.insert(0, str(ROOT / "tests"))

from terminal.scenario import PYTHON  # noqa: E402 - from the folder just put on the path


@pytest.fixture(scope="session")
def venv(tmp_path_factory):
    """A fresh environment with the module installed, offline, as the README's quick start
    does; its folder. The build reuses the suite's CMake tree (TAVRIX_PIP_BUILD_DIR), so only
    the module target is brought up to date; a build from a clean tree takes the same road
    through a tree of its own."""
    if os.environ.get("TAVRIX_SANITIZED"):
        pytest.skip("the sanitizer run's build is not one to install")
    home = tmp_path_factory.mktemp("pip")
    env_dir = home / "env"
    subprocess.run([PYTHON, "-m", "venv", "--system-site-packages", "--without-pip", str(env_dir)],
                   check=True, timeout=120)
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env.update(TAVRIX_PIP_BUILD_DIR=str(BUILD_DIR), PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    run = subprocess.run([str(env_dir / "bin" / "python"), "-m", "pip", "install", "--no-build-isolation",
                          "--no-index", str(ROOT)], cwd=str(home), env=env, capture_output=True, text=True,
                         timeout=900)
    assert run.returncode == 0, f"{run.stdout}\n{run.stderr}"
    return env_dir
