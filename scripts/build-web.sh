#!/usr/bin/env bash
# Builds qel for a browser into build-web/site/: index.html, page.js,
# page.css, qel.png, qel.js, qel.wasm and the demo (we_rule.qel, video.avi).
# Installs what it needs from Debian (emscripten; chromium, chromium-driver
# and lavapipe's Vulkan driver for the page test), builds the libraries from
# Debian's sources into a cache outside the clone (scripts/web/deps.sh;
# QEL_WEB_CACHE moves it), and uses the native build in build/ for the
# overlay font and the demo's content.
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
packages=(emscripten chromium chromium-driver mesa-vulkan-drivers dpkg-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The libraries are built from Debian's sources: the source index of the
# same suites as the packages.
if [ -z "$(apt-cache showsrc zlib 2>/dev/null)" ]; then
    echo "adding Debian's source index" >&2
    $sudo tee /etc/apt/sources.list.d/qel-debian-src.sources >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    $sudo apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}" >&2
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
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
