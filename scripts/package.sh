#!/usr/bin/env bash
# Builds the Debian package of qel the Debian way, `dpkg-buildpackage -us -uc
# -b` with debian/ (debhelper, Debian's build flags and hardening), and
# prints the path of the .deb, build/deb/qel_VERSION_ARCH.deb. Installs what
# it needs from Debian first, as scripts/test.sh does.
#
# It builds in a fresh copy of the source tree, build/deb/qel/, so that the
# tree is left as it was and dpkg-buildpackage writes what it makes (the
# .deb, the debug symbols' package, .buildinfo and .changes) into build/deb/,
# not beside the clone. The copy is the tree as it stands, changes not yet
# committed included, less what git ignores; the build's log goes to
# build/deb/build.log. DEB_BUILD_OPTIONS is passed on; without a parallel=
# of its own the build uses every core.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
out=$PWD/build/deb
rm -rf "$out"
mkdir -p "$out/qel"

# The tree's files: git's own list (changes and new files that git does not
# ignore included, files deleted but not yet committed left out) or, where
# the tree is no git checkout, everything but .git and the build folders.
tree_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do
        if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
      done
  else
    find . -path ./.git -prune -o -path './build*' -prune -o -path ./out -prune -o \
      \( -type f -o -type l \) -printf '%P\0'
  fi
}
tree_files | tar --null --files-from=- -cf - | tar -xf - -C "$out/qel"

case " ${DEB_BUILD_OPTIONS:-} " in
  *" parallel="*) ;;
  *) export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)" ;;
esac
echo "building the package in $out/qel (the log: $out/build.log)" >&2
if ! (cd "$out/qel" && dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "dpkg-buildpackage failed: the whole log is $out/build.log" >&2
  exit 1
fi
rm -rf "$out/qel"
ls "$out"/qel_*.deb
