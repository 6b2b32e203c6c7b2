"""Packs the Windows build into the wheel a Windows user installs with pip:
tavrix_native-VERSION-cp39-cp39-win_amd64.whl, holding the stripped .pyd and the type stub
(as the stub-only package tavrix_native-stubs, where `pip install .` puts it too), made with
the standard library alone. The name and version come from pyproject.toml; the archive's
entries carry one fixed date, so the same inputs always give the same bytes.

    python3 scripts/windows-wheel.py --module build-windows/tavrix_native.pyd --out DIR
"""
import argparse
import base64
import hashlib
import pathlib
import re
import tomllib
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
TAG = "cp39-cp39-win_amd64"
# The earliest date a zip entry can carry.
FIXED_DATE = (1980, 1, 1, 0, 0, 0)


def record_row(path, data):
    """A RECORD row: the path, the urlsafe base64 SHA-256 without padding, the size."""
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{path},sha256={digest},{len(data)}"


def metadata(project, readme):
    lines = ["Metadata-Version: 2.1",
             f"Name: {project['name']}",
             f"Version: {project['version']}",
             f"Summary: {project['description']}",
             f"Requires-Python: {project['requires-python']}",
             "Description-Content-Type: text/markdown"]
    return "\n".join(lines) + "\n\n" + readme


def build_wheel(module, stub, out_dir):
    """Writes the wheel into out_dir; its path."""
    project = tomllib.loads((ROOT / "pyproject.toml").read_text(encoding="utf-8"))["project"]
    # The file name's distribution part: runs of -_. as one underscore (the wheel naming rule).
    name = re.sub(r"[-_.]+", "_", project["name"])
    version = project["version"]
    dist_info = f"{name}-{version}.dist-info"
    wheel_text = ("Wheel-Version: 1.0\n"
                  "Generator: tavrix_native scripts/windows-wheel.py\n"
                  "Root-Is-Purelib: false\n"
                  f"Tag: {TAG}\n")
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    entries = [
        (module.name, module.read_bytes()),
        ("tavrix_native-stubs/__init__.pyi", stub.read_bytes()),
        (f"{dist_info}/METADATA", metadata(project, readme).encode("utf-8")),
        (f"{dist_info}/WHEEL", wheel_text.encode("utf-8")),
    ]
    record_path = f"{dist_info}/RECORD"
    record = "".join(record_row(path, data) + "\n" for path, data in entries) + f"{record_path},,\n"
    entries.append((record_path, record.encode("utf-8")))

    out_dir.mkdir(parents=True, exist_ok=True)
    wheel = out_dir / f"{name}-{version}-{TAG}.whl"
    partial = wheel.with_suffix(".whl.partial")
    with zipfile.ZipFile(partial, "w", compression=zipfile.ZIP_DEFLATED) as archive:
        for path, data in entries:
            info = zipfile.ZipInfo(path, date_time=FIXED_DATE)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            archive.writestr(info, data)
    partial.replace(wheel)
    return wheel


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--module", type=pathlib.Path, required=True, help="the stripped .pyd")
    parser.add_argument("--stub", type=pathlib.Path, default=ROOT / "stubs" / "tavrix_native.pyi")
    parser.add_argument("--out", type=pathlib.Path, required=True, help="the folder the wheel goes to")
    args = parser.parse_args()
    print(build_wheel(args.module, args.stub, args.out))


if __name__ == "__main__":
    main()
