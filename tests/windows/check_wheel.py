"""Checks the Windows wheel the build leaves (scripts/windows-wheel.py): its RECORD holds
every file with its right hash and size, its WHEEL names the cp39-cp39-win_amd64 tag, its
module is the build's stripped .pyd (no debug sections, under 8 MB), and pip, asked to
install it for that platform on this machine, installs exactly the module, the stub and
the wheel's metadata.

    python3 check_wheel.py --wheel-dir DIR --module tavrix_native.pyd --objdump OBJDUMP
"""
import argparse
import base64
import csv
import hashlib
import io
import pathlib
import subprocess
import sys
import tempfile
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
STUB = ROOT / "stubs" / "tavrix_native.pyi"
TAG = "cp39-cp39-win_amd64"
SIZE_LIMIT = 8 * 1024 * 1024


def sha256_field(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")


def check_archive(wheel, module, faults):
    """The wheel's own files: their names, RECORD and WHEEL; the dist-info folder's name."""
    with zipfile.ZipFile(wheel) as archive:
        files = {info.filename: archive.read(info) for info in archive.infolist()}
    dist_infos = {name.split("/")[0] for name in files if name.split("/")[0].endswith(".dist-info")}
    if len(dist_infos) != 1:
        faults.append(f"{wheel.name}: dist-info folders {sorted(dist_infos)}, not one")
        return None
    dist_info = dist_infos.pop()
    expected = {module.name, "tavrix_native-stubs/__init__.pyi",
                f"{dist_info}/METADATA", f"{dist_info}/WHEEL", f"{dist_info}/RECORD"}
    if set(files) != expected:
        faults.append(f"{wheel.name} holds {sorted(files)}, not {sorted(expected)}")
    if files.get(module.name) != module.read_bytes():
        faults.append(f"{wheel.name}: its {module.name} is not the build's")
    if files.get("tavrix_native-stubs/__init__.pyi") != STUB.read_bytes():
        faults.append(f"{wheel.name}: its stub is not stubs/tavrix_native.pyi")

    wheel_lines = files.get(f"{dist_info}/WHEEL", b"").decode("utf-8").splitlines()
    for line in ("Wheel-Version: 1.0", "Root-Is-Purelib: false", f"Tag: {TAG}"):
        if line not in wheel_lines:
            faults.append(f"{dist_info}/WHEEL lacks the line '{line}'")

    rows = list(csv.reader(io.StringIO(files.get(f"{dist_info}/RECORD", b"").decode("utf-8"))))
    recorded = {row[0] for row in rows}
    if recorded != set(files):
        faults.append(f"RECORD lists {sorted(recorded)}, the wheel holds {sorted(files)}")
    for path, digest, size in rows:
        if path == f"{dist_info}/RECORD":
            if digest or size:
                faults.append("RECORD gives a hash or size for itself")
        elif path in files and (digest != sha256_field(files[path]) or size != str(len(files[path]))):
            faults.append(f"RECORD's row for {path} does not match its bytes")
    return dist_info


def check_module(module, objdump, faults):
    size = module.stat().st_size
    if size >= SIZE_LIMIT:
        faults.append(f"{module.name} is {size} bytes, not under {SIZE_LIMIT}")
    headers = subprocess.run([objdump, "-h", str(module)], capture_output=True, text=True, timeout=60, check=True)
    debug = sorted({word for word in headers.stdout.split() if word.startswith(".debug_")})
    if debug:
        faults.append(f"{module.name} keeps debug sections: {' '.join(debug)}")
    if not module.with_name(module.name + ".debug").is_file():
        faults.append(f"no {module.name}.debug beside {module.name}")


def check_install(wheel, module, dist_info, faults):
    """pip installs the wheel for 64-bit Windows and CPython 3.9 into a folder of its own."""
    with tempfile.TemporaryDirectory() as target:
        run = subprocess.run([sys.executable, "-m", "pip", "install", "--platform", "win_amd64",
                              "--python-version", "3.9", "--only-binary=:all:", "--no-deps", "--no-index",
                              "--disable-pip-version-check", "--target", target, str(wheel)],
                             capture_output=True, text=True, timeout=300)
        if run.returncode != 0:
            faults.append(f"pip install failed:\n{run.stdout}\n{run.stderr}")
            return
        root = pathlib.Path(target)
        installed = {str(path.relative_to(root)) for path in root.rglob("*") if path.is_file()}
        wanted = {module.name, "tavrix_native-stubs/__init__.pyi", f"{dist_info}/METADATA",
                  f"{dist_info}/WHEEL", f"{dist_info}/RECORD", f"{dist_info}/INSTALLER"}
        # pip may add records of its own to the dist-info folder; nothing else is its to add.
        extra = installed - wanted - {f"{dist_info}/REQUESTED", f"{dist_info}/direct_url.json"}
        if extra or not wanted <= installed:
            faults.append(f"pip installed {sorted(installed)}")
        if (root / module.name).read_bytes() != module.read_bytes():
            faults.append(f"the installed {module.name} is not the build's")
        if (root / "tavrix_native-stubs" / "__init__.pyi").read_bytes() != STUB.read_bytes():
            faults.append("the installed stub is not stubs/tavrix_native.pyi")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wheel-dir", type=pathlib.Path, required=True)
    parser.add_argument("--module", type=pathlib.Path, required=True)
    parser.add_argument("--objdump", required=True)
    args = parser.parse_args()
    wheels = sorted(args.wheel_dir.glob(f"*-{TAG}.whl"))
    if len(wheels) != 1:
        print(f"{args.wheel_dir}: wheels {[w.name for w in wheels]}, not one")
        return 1
    wheel = wheels[0]
    faults = []
    check_module(args.module, args.objdump, faults)
    dist_info = check_archive(wheel, args.module, faults)
    if dist_info:
        check_install(wheel, args.module, dist_info, faults)
    if faults:
        print("\n".join(faults))
        return 1
    print(f"{wheel.name}: {args.module.name} of {args.module.stat().st_size} bytes and the stub; "
          f"pip installs it for win_amd64 and CPython 3.9")
    return 0


if __name__ == "__main__":
    sys.exit(main())
