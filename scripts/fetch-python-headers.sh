#!/usr/bin/env bash
# Fetches CPython 3.9's Windows headers (Include/ and PC/pyconfig.h) into DEST (default
# build-windows/python39), from Debian's python3.9 source package of the previous Debian
# release. apt runs on a configuration of its own under DEST (its own sources list, lists
# and cache), so the machine's apt sources and lists are left as they are. Idempotent: a
# finished fetch is kept and not repeated.
#   TAVRIX_DEBIAN_MIRROR  the archive to fetch from; by default the one the machine's own
#                         apt sources name for Debian.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:-$root/build-windows/python39}
release=bullseye
package=python3.9

if [ -f "$dest/done" ]; then
  exit 0
fi

# The machine's Debian archive: the first URI of a source for its own release.
mirror=${TAVRIX_DEBIAN_MIRROR:-}
if [ -z "$mirror" ]; then
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  mirror=$(
    {
      for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # deb822 stanzas: print the URIs of one whose Suites hold the release itself.
        awk -v rel="$codename" '
          /^[[:space:]]*$/ { if (uris != "" && ok) print uris; uris = ""; ok = 0; next }
          /^URIs:/ { uris = $2 }
          /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == rel) ok = 1 }
          END { if (uris != "" && ok) print uris }' "$f"
      done
      for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        # one-line form: deb [options] URI SUITE COMPONENTS...
        sed -e 's/\[[^]]*\]//' "$f" | awk -v rel="$codename" '$1 == "deb" && $3 == rel { print $2 }'
      done
    } | grep -v -e security -e '^$' | head -n 1
  )
fi
if [ -z "$mirror" ]; then
  echo "fetch-python-headers: no Debian archive found in the apt sources; set TAVRIX_DEBIAN_MIRROR" >&2
  exit 1
fi

apt_dir="$dest/apt"
rm -rf "$dest"
mkdir -p "$apt_dir/etc/preferences.d" "$apt_dir/etc/apt.conf.d" "$apt_dir/lists/partial" \
  "$apt_dir/cache/archives/partial" "$apt_dir/download"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $release main" \
  > "$apt_dir/etc/sources.list"
apt_opts=(
  -o "Dir::Etc=$apt_dir/etc"
  -o "Dir::Etc::sourcelist=$apt_dir/etc/sources.list"
  -o "Dir::Etc::sourceparts=-"
  -o "Dir::State=$apt_dir"
  -o "Dir::State::lists=$apt_dir/lists"
  -o "Dir::State::status=/var/lib/dpkg/status"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=root"
  -o "Acquire::Retries=3"
  -q
)
echo "fetch-python-headers: $package source of $release"
timeout 600 apt-get "${apt_opts[@]}" update >/dev/null
(cd "$apt_dir/download" && timeout 600 apt-get "${apt_opts[@]}" source --download-only "$package" >/dev/null)

orig=("$apt_dir/download"/${package}_*.orig.tar.*)
# Only the headers (and the licence they come under) of the tarball's one top folder.
tar -xf "${orig[0]}" -C "$dest" --strip-components=1 --wildcards --no-wildcards-match-slash \
  '*/Include' '*/PC/pyconfig.h' '*/LICENSE'
rm -rf "$apt_dir"
test -f "$dest/Include/Python.h" && test -f "$dest/PC/pyconfig.h"
basename "${orig[0]}" > "$dest/done"
echo "fetch-python-headers: headers of $(cat "$dest/done") in $dest"
