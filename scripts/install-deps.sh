#!/usr/bin/env bash
# Installs every package the build and the tests need, from Debian's archive.
# Idempotent: when everything is present it only asks dpkg and returns. Packages named as
# arguments are installed as well (scripts/test-windows.sh adds the cross build's).
set -euo pipefail

packages=(
  g++ cmake ninja-build clang libclang-rt-14-dev valgrind
  python3-dev python3-pytest python3-pytest-timeout python3-protobuf python3-mypy
  python3-pip python3-setuptools python3-wheel python3-venv
  libasio-dev libprotobuf-dev protobuf-compiler libgtest-dev
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
