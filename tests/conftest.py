"""Shared pytest set-up: puts the freshly built module on the import path."""
import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD_DIR = pathlib.Path(os.environ.get("TAVRIX_BUILD_DIR", ROOT / "build"))

sys.path.insert(0, str(BUILD_DIR))
sys.path.insert(0, str(ROOT / "tests"))
