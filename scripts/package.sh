#!/usr/bin/env bash
# Builds the Debian package of qel (build/qel_VERSION_ARCH.deb) from the
# normal build in build/, configured for the prefix /usr, and prints its path.
# Installs what it needs from Debian first, as scripts/test.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build --target package_contents >&2
rm -f build/qel_*.deb
(cd build && cpack -G DEB >&2)
ls "$PWD"/build/qel_*.deb
