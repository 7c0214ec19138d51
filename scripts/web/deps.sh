#!/usr/bin/env bash
# Builds qel's libraries for WebAssembly from Debian's own sources into a
# cache folder outside the clone, and prints that folder's install prefix.
# The folder's name is a digest of this script, the compiler's version and the
# source versions Debian offers, so a second build (or CI on the same machine)
# reuses it and any change of those builds afresh.
#
#   scripts/web/deps.sh          (needs emscripten, dpkg-dev and deb-src lines)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# emscripten 3.1.6's JavaScript predates Node's built-in fetch, which makes
# its programs (CMake's checks run some) fail under a newer node; and the
# flag emcmake gives node for CMake's checks is one a newer node refuses.
export NODE_OPTIONS=--no-experimental-fetch
packages=(zlib libpng1.6 libjpeg-turbo mpg123 ffmpeg libsdl2)
cflags="-O2"

versions() {  # package: every source version apt knows, newest first
    apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -urV
}

key=$( { emcc --version | head -1; cat "$0" "$here"/*.cmake; for p in "${packages[@]}"; do echo "$p $(versions "$p" | tr '\n' ' ')"; done; } \
       | sha256sum | cut -c1-16)
cache=${QEL_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qel-web}/$key
prefix=$cache/prefix
if [ -f "$cache/done" ]; then
    echo "$prefix"
    exit 0
fi

log() { echo "web deps: $*" >&2; }
src=$cache/src
mkdir -p "$src" "$prefix"
# Each library once: an interrupted build goes on from the first library
# not finished.
done_already() { [ -f "$cache/$1.done" ]; }
finished() { touch "$cache/$1.done"; }
# QEL_WEB_JOBS compiles that many files at once (default: one per core).
jobs=${QEL_WEB_JOBS:-$(nproc)}

# Unpacks the newest source version that the mirrors actually hold (a
# security suite's index can name files that are not there yet, and an
# upstream signature may be missing, which unpacking does without).
fetch() {  # package -> prints the unpacked folder
    local p=$1 v dsc
    for v in $(versions "$p"); do
        rm -rf "$src/dl-$p" "$src/$p" && mkdir -p "$src/dl-$p"
        (cd "$src/dl-$p" && apt-get source --download-only -qq "$p=$v" >/dev/null 2>&1) || true
        dsc=$(ls "$src/dl-$p"/*.dsc 2>/dev/null) || continue
        if (cd "$src/dl-$p" && dpkg-source --no-check -x "$dsc" "$src/$p" >/dev/null 2>&1); then
            log "$p $v"
            echo "$src/$p"
            return 0
        fi
    done
    log "no source of $p could be downloaded"
    return 1
}

export CFLAGS="$cflags" CXXFLAGS="$cflags"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
cmake_build() {  # source-dir build-dir [cmake args...]
    local s=$1 b=$2; shift 2
    rm -rf "$b"
    emcmake cmake -S "$s" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)" >"$b.log" 2>&1 \
        && cmake --build "$b" -j "$jobs" >>"$b.log" 2>&1 \
        && cmake --install "$b" >>"$b.log" 2>&1 \
        || { tail -40 "$b.log" >&2; return 1; }
}

# zlib, and minizip from zlib's contrib folder (a handful of files).
build_zlib() {
    local d
    rm -rf "$src/zlib" "$src/minizip"
    d=$(fetch zlib) || return 1
    log "building zlib"
    (cd "$d" && emconfigure ./configure --static --prefix="$prefix" && emmake make -j "$jobs" libz.a && make install) >"$src/zlib.log" 2>&1 \
        || { tail -40 "$src/zlib.log" >&2; return 1; }
    log "building minizip"
    mkdir -p "$prefix/include/minizip" "$src/minizip"
    for f in ioapi unzip zip; do
        emcc $cflags -I"$prefix/include" -c "$d/contrib/minizip/$f.c" -o "$src/minizip/$f.o" || return 1
        cp "$d/contrib/minizip/$f.h" "$prefix/include/minizip/"
    done
    cp "$d/contrib/minizip/crypt.h" "$prefix/include/minizip/"
    emar rcs "$prefix/lib/libminizip.a" "$src"/minizip/*.o || return 1
    cat >"$prefix/lib/pkgconfig/minizip.pc" <<PC
prefix=$prefix
Name: minizip
Description: zip archives
Version: 1.2.13
Requires: zlib
Libs: -L\${prefix}/lib -lminizip
Cflags: -I\${prefix}/include
PC
}

build_libpng1_6() {
    local d
    rm -rf "$src/libpng1.6"
    d=$(fetch libpng1.6) || return 1
    log "building libpng"
    cmake_build "$d" "$src/png-build" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF \
        -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
}

build_libjpeg_turbo() {
    local d
    rm -rf "$src/libjpeg-turbo"
    d=$(fetch libjpeg-turbo) || return 1
    log "building libjpeg-turbo"
    cmake_build "$d" "$src/jpeg-build" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
        -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
}

build_mpg123() {
    local d
    rm -rf "$src/mpg123"
    d=$(fetch mpg123) || return 1
    log "building mpg123"
    # Its autotools' config.sub predates emscripten; the CMake port builds the
    # library alone with the generic decoder.
    # It calls check_type_size without including the module that defines it,
    # and that check cannot read a size out of a wasm program: the sizes are
    # given (wasm32: a 4-byte long, a 64-bit off_t).
    cmake_build "$d/ports/cmake" "$src/mpg123-build" -DBUILD_PROGRAMS=OFF -DBUILD_LIBOUT123=OFF \
        -DNO_MOREINFO=ON -DNETWORK=OFF -DUSE_MODULES=OFF -DCMAKE_PROJECT_INCLUDE_BEFORE="$here/include-check-type-size.cmake" \
        -DHAVE_SIZEOF_LONG=TRUE -DSIZEOF_LONG=4 -DHAVE_SIZEOF_OFF_T=TRUE -DSIZEOF_OFF_T=8
}

build_ffmpeg() {
    local d
    rm -rf "$src/ffmpeg"
    d=$(fetch ffmpeg) || return 1
    log "building FFmpeg (the avi demuxer, the mjpeg decoder and swscale)"
    mkdir -p "$src/ffmpeg-build"
    (cd "$src/ffmpeg-build" && emconfigure "$d/configure" --prefix="$prefix" \
        --target-os=none --arch=x86_32 --enable-cross-compile --cc=emcc --cxx=em++ --ar=emar \
        --ranlib=emranlib --nm=emnm --disable-x86asm --disable-inline-asm --disable-asm \
        --disable-stripping --disable-programs --disable-doc --disable-debug \
        --disable-runtime-cpudetect --disable-autodetect --disable-pthreads --disable-w32threads \
        --disable-os2threads --disable-network --disable-everything \
        --enable-protocol=file --enable-demuxer=avi --enable-decoder=mjpeg --enable-parser=mjpeg \
        --disable-avdevice --disable-avfilter --disable-swresample --disable-postproc \
        --enable-swscale --extra-cflags="$cflags" \
        && emmake make -j "$jobs" && make install) >"$src/ffmpeg.log" 2>&1 \
        || { tail -40 "$src/ffmpeg.log" >&2; return 1; }
}

build_libsdl2() {
    local d
    rm -rf "$src/libsdl2"
    d=$(fetch libsdl2) || return 1
    log "building SDL2"
    cmake_build "$d" "$src/sdl-build" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
        -DSDL_THREADS=OFF -DSDL_PTHREADS=OFF
}

step() {  # library function: builds it unless an earlier run has
    # (set -e does not reach into a function called in a condition: each
    # one returns its own failures)
    done_already "$1" || { "$2" && finished "$1"; }
}

# zlib first (libpng needs it), then the rest side by side: their configure
# steps run one compiler at a time, so together they use the cores better.
step zlib build_zlib || exit 1
pids=()
step libpng1.6 build_libpng1_6 & pids+=($!)
step libjpeg-turbo build_libjpeg_turbo & pids+=($!)
step mpg123 build_mpg123 & pids+=($!)
step ffmpeg build_ffmpeg & pids+=($!)
step libsdl2 build_libsdl2 & pids+=($!)
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
if [ $failed -ne 0 ]; then
    log "a library did not build; run again to go on from there"
    exit 1
fi

rm -rf "$src"
touch "$cache/done"
log "cached in $cache"
echo "$prefix"
