#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh), checks it with lintian (no
# error, no warning, no hardening missing) and that the build left the
# source tree as it was, installs it on this machine as a viewer would
# (apt-get install ./qel_….deb), checks the installed programs, demo, manual
# pages, menu entry and AppStream metadata, then purges it and checks that
# nothing of it is left. Runs as root (or through sudo). The machine is left
# as it was found: a qel package installed before is set aside with
# dpkg-repack and put back, and packages apt-get pulled in for this one are
# purged again.
set -uo pipefail
cd "$(dirname "$0")/.."
build=$PWD/build
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
apt_get() { $sudo apt-get -o DPkg::Lock::Timeout=900 -y -qq "$@" >/dev/null; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
package_list() { dpkg-query -W -f='${Package}\t${Status}\n' | awk -F'\t' '$2 == "install ok installed" { print $1 }' | sort; }

tree_state() { git status --porcelain --untracked-files=all 2>/dev/null; }
tree_before=$(tree_state)
deb=$(scripts/package.sh | tail -n1) || { echo "scripts/package.sh failed" >&2; exit 1; }
echo "package: $deb ($(du -k "$deb" | cut -f1) KiB)"
tree_after=$(tree_state)

# The build tree's programs and demo, to hold the installed ones against.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
  cmake --build "$build" --target qel qel-capture demo_content x-probe >/dev/null || exit 1

# The demo's boxes are answered on a virtual screen, as the end-to-end tests do.
qel=/usr/bin/qel
probe=$build/tests/x-probe
source tests/helpers/x_session.sh
require_programs "$probe"
require_tools Xvfb xdotool desktop-file-validate man lintian appstreamcli

if [ "$tree_after" != "$tree_before" ]; then
  fail "the package build changed the source tree:"
  diff <(echo "$tree_before") <(echo "$tree_after") >&2
fi

echo "--- lintian"
# Info tags are shown and allowed (arch-dep-package-has-big-usr-share stays:
# the demo is made by this build's own programs and goes with them); any
# error or warning fails, and so does a program without all of the hardening,
# which lintian tells at info level.
lintian --display-info --fail-on error,warning "$deb" >"$work/lintian" 2>&1 ||
  fail "lintian finds errors or warnings in $deb"
grep -v "^running with root privileges" "$work/lintian"
grep -q " hardening-" "$work/lintian" && fail "lintian: a program lacks some of the hardening"

previous=
ours=no
pulled_in=
restore() {
  if [ "$ours" = yes ] && installed qel; then apt_get purge qel; fi
  # shellcheck disable=SC2086
  [ -z "$pulled_in" ] || apt_get purge $pulled_in
  if [ -n "$previous" ]; then apt_get install "$previous"; fi
  e2e_cleanup
}
trap restore EXIT

if installed qel; then
  echo "a qel package is installed already: setting it aside"
  if ! command -v dpkg-repack >/dev/null; then
    package_list >"$work/packages-before"
    apt_get install --no-install-recommends dpkg-repack
    pulled_in=$(comm -13 "$work/packages-before" <(package_list) | tr '\n' ' ')
  fi
  mkdir -p "$work/previous"
  (cd "$work/previous" && $sudo dpkg-repack qel >/dev/null)
  previous=$(ls "$work"/previous/qel_*.deb)
  apt_get purge qel
fi

# Every path of the package that the machine had before (the shared folders
# like /usr/bin) may stay after the purge; nothing else may.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$' >"$work/contents"
while read -r path; do
  if [ -e "$path" ]; then echo "$path"; fi
done <"$work/contents" >"$work/there-before"
package_list >"$work/packages-before"

echo "--- installing"
ours=yes
apt_get install "$deb"
installed qel || fail "apt-get did not install qel"
pulled_in+=$(comm -13 "$work/packages-before" <(package_list) | grep -vx qel | tr '\n' ' ' || true)
dpkg -L qel | grep -v '^/\.$' >"$work/files"

echo "--- the programs"
[ "$("$qel" --version)" = "$("$build/qel" --version)" ] || fail "qel --version: $("$qel" --version)"
for program in qel qelpack qel-check qel-capture qel3d; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
done
if ! /usr/bin/qel-check /usr/share/qel/we_rule.qel >"$work/check" 2>&1; then
  fail "qel-check /usr/share/qel/we_rule.qel:"
  cat "$work/check" >&2
fi
# The frame of the installed demo, rendered by the installed program, is the
# build tree's to the byte.
(cd /usr/share/qel && /usr/bin/qel-capture --at 8000 "$work/installed.png") >/dev/null ||
  fail "the installed qel-capture --at 8000 failed"
(cd "$build/demo" && "$build/tools/qel-capture" --at 8000 "$work/built.png") >/dev/null ||
  fail "the build's qel-capture --at 8000 failed"
if cmp -s "$work/installed.png" "$work/built.png"; then
  echo "the frame at 8000 ms: the build's to the byte ($(stat -c %s "$work/built.png") bytes)"
else
  fail "the installed demo's frame at 8000 ms differs from the build's"
fi

echo "--- the manual pages"
for program in qel qelpack qel-check qel-capture qel3d; do
  page=$(man -w "$program" 2>/dev/null) || { fail "man -w $program finds no page"; continue; }
  [ "$page" = "/usr/share/man/man1/$program.1.gz" ] || fail "man -w $program: $page"
  MANWIDTH=1000 man "$program" 2>/dev/null >"$work/page"
  grep -q -- "^ *$program - " "$work/page" || fail "man $program: no NAME line"
  # The pages are of the installed programs: a folder of a build is no
  # place of theirs.
  if grep -E '(^|[^[:alnum:]_.-])(build|BUILD)/' "$work/page" >&2; then
    fail "man $program names a build folder"
  fi
done
MANWIDTH=1000 man qel 2>/dev/null | grep -q "qel --archive /usr/share/qel/we_rule.qel" ||
  fail "man qel does not name the installed demo, /usr/share/qel/we_rule.qel"

echo "--- the menu entry"
entry=/usr/share/applications/qel.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"
grep -q "^Keywords=..*" "$entry" || fail "the menu entry has no Keywords"
icon=/usr/share/icons/hicolor/256x256/apps/qel.png
file "$icon" | grep -q "PNG image data, 256 x 256" || fail "the icon: $(file "$icon")"
[ -f /usr/share/doc/qel/README.md.gz ] || fail "no README in /usr/share/doc/qel"
grep -q "^License: Expat" /usr/share/doc/qel/copyright || fail "the copyright file does not give the MIT (Expat) licence"

echo "--- the AppStream metadata"
# Its screenshots' addresses answer nowhere from here (no network, and the
# default address is a placeholder of packaging/CMakeLists.txt), so
# appstreamcli checks all but their download.
metainfo=$(grep -l "<launchable type=\"desktop-id\">qel.desktop<" /usr/share/metainfo/*.xml 2>/dev/null)
if [ -z "$metainfo" ]; then
  fail "no AppStream metadata in /usr/share/metainfo launches qel.desktop"
else
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate refuses $metainfo"
  # Each screenshot is one of the README's pictures.
  sed -n 's|.*<image[^>]*>.*/docs/pictures/\([^<]*\)</image>.*|\1|p' "$metainfo" >"$work/screenshots"
  [ -s "$work/screenshots" ] || fail "$metainfo: no screenshot of docs/pictures/"
  while read -r picture; do
    [ -f "docs/pictures/$picture" ] || fail "$metainfo: a screenshot that is not in docs/pictures/: $picture"
  done <"$work/screenshots"
fi

# The entry's command, from an empty folder, asks as qel always does and plays
# the installed demo (from 1.5 s before its end, so it ends by itself).
exec_line=$(sed -n 's/^Exec=//p' "$entry")
last_end=$(sed -n 's/^last end: \([0-9]*\) ms.*/\1/p' "$work/check")
start_xvfb
mkdir -p "$work/empty"
qel_from_menu() {
  local folder=$1
  shift
  # shellcheck disable=SC2086
  (cd "$work/$folder" && exec $exec_line "$@") >"$work/out" 2>"$work/err" &
  qel_pid=$!
}
if [ -z "$last_end" ]; then
  fail "qel-check gave no last end"
else
  qel_from_menu empty --mute --from $((last_end - 1500))
  if click_box qel 2 3 && click_box qel 1 1; then
    wait_qel 1200
    [ "$status" = 1 ] || fail "the menu entry's command: exit status $status, expected 1 (the demo ended)"
    echo "the menu entry's command played the installed demo to its end"
  else
    fail "the menu entry's command: the start-up boxes did not come"
  fi
  wait_qel 1
fi

# qel in a folder without an archive says where the installed demo is; its
# box and exit status stay as they were.
start_qel empty --windowed --mute
if click_box qel 1 1; then
  wait_qel
  [ "$status" = 0 ] || fail "qel without an archive: exit status $status, expected 0"
  grep -q "qel --archive /usr/share/qel/we_rule.qel" "$work/err" ||
    fail "qel without an archive does not name the installed demo"
else
  fail "qel without an archive: no box"
fi
wait_qel 1

echo "--- removing"
apt_get purge qel
ours=no
installed qel && fail "qel is still installed after the purge"
echo "$(wc -l <"$work/files") paths listed by dpkg -L, $(wc -l <"$work/there-before") of them there before"
while read -r path; do
  grep -qxF "$path" "$work/there-before" && continue
  [ -e "$path" ] || [ -L "$path" ] && fail "left after the purge: $path"
done <"$work/files"

if [ "$failures" = 0 ]; then
  echo "the package installs, plays and goes cleanly"
fi
exit $((failures > 0))
