#!/usr/bin/env bash
# scripts/web/deb-src-entries.py on a folder laid out as /etc/apt: the
# deb-src stanzas it derives from one-line and deb822 deb entries (options,
# several suites and components, comments, disabled stanzas, entries that
# have deb-src already, files apt does not read, the caller's own file left
# out), and apt reading them as the source indices of the same places.
# Usage: deb_src_entries.sh BUILD_DIR SOURCE_DIR
set -u
derive=$2/scripts/web/deb-src-entries.py
work=$(mktemp -d /tmp/qel-deb-src.XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

apt=$work/apt
mkdir -p "$apt/sources.list.d"
cat >"$apt/sources.list" <<'EOF'
# deb http://commented.example/debian bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/mirror.gpg] http://mirror.example/debian bookworm main contrib # the mirror
deb [ arch-=i386 ] http://mirror.example/debian bookworm-updates main
deb-src http://mirror.example/debian/ bookworm-updates main
deb http://mirror.example/debian trixie main contrib
deb-src http://mirror.example/debian trixie contrib
deb [trusted=yes] file:/srv/repo ./
EOF
cat >"$apt/sources.list.d/proxy.sources" <<'EOF'
# The security suite through the proxy.
Types: deb
# http://snapshot.example/archive/debian-security/20250520T000000Z
URIs: http://proxy.example:3142/debian-security/
Suites: bookworm-security
Components: main non-free-firmware
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb deb-src
URIs: http://both.example/debian
Suites: bookworm bookworm-backports
Components: main

Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb
URIs: http://mirror.example/debian http://second.example/debian
Suites: bookworm bookworm-updates
Components: main
Architectures: amd64 i386
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEYCQjIxYJKwYBBAHaRw8BAQdAD/P5Nvvnvk66SxBBHDbhRml9ORg1WV5CvzKY
 -----END PGP PUBLIC KEY BLOCK-----
EOF
echo "deb http://not-read.example/debian bookworm main" >"$apt/sources.list.d/old.list.save"
# The caller's own file, about to be written anew: its deb-src count for nothing.
printf 'Types: deb-src\nURIs: http://mirror.example/debian\nSuites: bookworm\nComponents: main\n' \
  >"$apt/sources.list.d/own.sources"

python3 "$derive" "$apt" --leave-out "$apt/sources.list.d/own.sources" >"$work/derived" ||
  fail "deb-src-entries.py failed"
cat >"$work/expected" <<'EOF'
Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm
Components: main contrib
Signed-By: /usr/share/keyrings/mirror.gpg

Types: deb-src
URIs: http://mirror.example/debian
Suites: trixie
Components: main

Types: deb-src
URIs: file:/srv/repo
Suites: ./
Trusted: yes

Types: deb-src
URIs: http://proxy.example:3142/debian-security/
Suites: bookworm-security
Components: main non-free-firmware
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://second.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEYCQjIxYJKwYBBAHaRw8BAQdAD/P5Nvvnvk66SxBBHDbhRml9ORg1WV5CvzKY
 -----END PGP PUBLIC KEY BLOCK-----
EOF
if ! diff -u "$work/expected" "$work/derived" >&2; then
  fail "the derived deb-src entries differ from the expected ones (- expected, + derived)"
fi

# apt takes them for the source indices of exactly those places.
if command -v apt-get >/dev/null; then
  mkdir -p "$work/parts" "$work/lists/partial"
  cp "$work/derived" "$work/parts/derived.sources"
  apt-get -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts" \
    -o Dir::State::Lists="$work/lists" -o Debug::NoLocking=1 --print-uris update >"$work/uris" 2>&1 ||
    fail "apt-get refuses the derived entries: $(cat "$work/uris")"
  sed -n "s|^'\([^']*\)/Sources\.xz'.*|\1|p" "$work/uris" | sort >"$work/sources"
  sort >"$work/expected-sources" <<'EOF'
file:/srv/repo/.
http://mirror.example/debian/dists/bookworm/contrib/source
http://mirror.example/debian/dists/bookworm/main/source
http://mirror.example/debian/dists/trixie/main/source
http://proxy.example:3142/debian-security/dists/bookworm-security/main/source
http://proxy.example:3142/debian-security/dists/bookworm-security/non-free-firmware/source
http://second.example/debian/dists/bookworm-updates/main/source
http://second.example/debian/dists/bookworm/main/source
EOF
  diff -u "$work/expected-sources" "$work/sources" >&2 ||
    fail "apt reads other source indices from the derived entries (- expected, + read)"
fi

# Nothing to add: every deb entry has its deb-src.
mkdir -p "$work/complete"
printf 'deb http://a.example/debian bookworm main\ndeb-src http://a.example/debian bookworm main\n' \
  >"$work/complete/sources.list"
[ -z "$(python3 "$derive" "$work/complete")" ] || fail "entries derived where every deb entry has its deb-src"

[ "$failures" = 0 ] && echo "the deb-src entries are those of the configured deb entries"
exit $((failures > 0))
