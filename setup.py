"""The build of `pip install`: the module comes from the project's CMake build (the
tavrix_native target alone), and the type stub stubs/tavrix_native.pyi goes with it as the
stub-only package tavrix_native-stubs. The installed module is stripped of its debug
information; the build tree's keeps it.

TAVRIX_PIP_BUILD_DIR names a CMake build tree to reuse as it is configured (e.g. build/,
left by scripts/build.sh): only the module target is brought up to date there. Without it
the build configures a tree of its own under setuptools' build folder.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
TARGET = "tavrix_native"
STUB = ROOT / "stubs" / f"{TARGET}.pyi"


def strip_program(tree):
    """The strip the CMake tree was configured with (its cache's CMAKE_STRIP), else strip."""
    cache = tree / "CMakeCache.txt"
    for line in cache.read_text(encoding="utf-8").splitlines() if cache.exists() else []:
        name, _, value = line.partition("=")
        if name.split(":")[0] == "CMAKE_STRIP" and value:
            return value
    return "strip"


class CMakeBuildExt(build_ext):
    def build_extension(self, ext):
        reused = os.environ.get("TAVRIX_PIP_BUILD_DIR")
        if reused:
            tree = pathlib.Path(reused).resolve()
        else:
            tree = pathlib.Path(self.build_temp).resolve() / "cmake"
            # The build type the test run builds and tests (g++ 12 warns falsely at -O3,
            # and warnings are errors). The interpreter the module is built for; in a virtual environment its base,
            # whose headers and ABI the environment shares.
            python = getattr(sys, "_base_executable", None) or sys.executable
            subprocess.run(["cmake", "-S", str(ROOT), "-B", str(tree), "-G", "Ninja",
                            "-DCMAKE_BUILD_TYPE=RelWithDebInfo", f"-DPython3_EXECUTABLE={python}",
                            "-DTAVRIX_SANITIZE=OFF", "-DTAVRIX_FUZZ=OFF"], check=True)
        subprocess.run(["cmake", "--build", str(tree), "--target", TARGET, "-j", str(os.cpu_count() or 1)],
                       check=True)
        built = tree / f"{TARGET}{sysconfig.get_config_var('EXT_SUFFIX')}"
        destination = pathlib.Path(self.get_ext_fullpath(ext.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, destination)
        # What is installed is stripped of its debug information (most of the file); the
        # build tree keeps the module whole for debugging.
        subprocess.run([strip_program(tree), "--strip-debug", "--strip-unneeded", str(destination)], check=True)
        if STUB.exists():
            # A stub-only package (PEP 561) named after the module: where type checkers
            # and editors look for the stub of an installed module.
            stubs = destination.parent / f"{TARGET}-stubs"
            stubs.mkdir(exist_ok=True)
            shutil.copyfile(STUB, stubs / "__init__.pyi")


setup(
    ext_modules=[Extension(TARGET, sources=[])],
    cmdclass={"build_ext": CMakeBuildExt},
    # setuptools' own folders stay out of the CMake tree build/.
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
)
