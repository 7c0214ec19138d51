#!/usr/bin/env bash
# Builds qel for a browser into build-web/site/: index.html, page.js,
# page.css, qel.png, qel.js, qel.wasm and the demo (we_rule.qel, video.avi).
# Installs what it needs from Debian (emscripten; chromium, chromium-driver
# and lavapipe's Vulkan driver for the page test), builds the libraries from
# Debian's sources into a cache outside the clone (scripts/web/deps.sh;
# QEL_WEB_CACHE moves it), and uses the native build in build/ for the
# overlay font and the demo's content. Where apt knows no source packages,
# it adds the deb-src entries of the machine's own deb entries
# (scripts/web/deb-src-entries.py) and says which.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# Debian's emscripten and node; another python3 earlier on PATH makes every
# emcc call several times slower.
export PATH=/usr/bin:$PATH
export NODE_PATH=/usr/share/nodejs

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
packages=(emscripten chromium chromium-driver mesa-vulkan-drivers dpkg-dev python3)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}" >&2
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The libraries are built from Debian's sources: the source index of the
# places the machine takes its packages from (its mirror or proxy), a deb-src
# entry for each of its deb entries that has none, in a file of this script's.
own_sources=/etc/apt/sources.list.d/qel-debian-src.sources
if [ -z "$(apt-cache showsrc zlib 2>/dev/null)" ]; then
    entries=$(python3 scripts/web/deb-src-entries.py /etc/apt --leave-out "$own_sources")
    if [ -n "$entries" ]; then
        echo "adding the source index of the machine's own package sources to $own_sources:" >&2
        printf '%s\n' "$entries" | sed '/./s/^/    /' >&2
        { echo "# deb-src entries for this machine's deb entries, written by qel's scripts/build-web.sh"
          printf '%s\n' "$entries"; } | $sudo tee "$own_sources" >/dev/null
    else
        echo "every package source of the machine has its deb-src entry already" >&2
    fi
    $sudo apt-get update -qq
fi

# The native build's overlay font and demo content.
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target generated/overlay_font.cpp demo_content

prefix=$(scripts/web/deps.sh)

emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQEL_WEB_PREFIX="$prefix" -DQEL_NATIVE_BUILD="$root/build" >/dev/null
cmake --build build-web
echo "the site is in $root/build-web/site (scripts/serve-web.sh serves it)" >&2
