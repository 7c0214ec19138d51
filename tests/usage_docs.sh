#!/usr/bin/env bash
# The README and the manual pages say what each program's --help says: every
# option a program's --help names is in the README passage marked for its
# manual page and in the page itself, no page names a build folder, and the
# README's option table of qel lists exactly the options of `qel --help`. Usage: usage_docs.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
readme=$2/README.md
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

options_in() { grep -oE -- '--[a-z][a-z-]*[a-z]' | sort -u; }

# passage NAME: the README lines between <!-- man NAME... --> and <!-- /man -->.
passage() {
  awk -v name="$1" '
    /^<!-- \/man -->/ { on = 0 }
    on { print }
    $0 ~ "^<!-- man " name "(:.*)? -->" { on = 1 }' "$readme"
}

for program in "$build/qel" "$build"/tools/{qelpack,qel-check,qel-capture,qel3d}; do
  name=$(basename "$program")
  if ! help=$("$program" --help); then
    fail "$name --help failed"
    continue
  fi
  [ -n "$(passage "$name")" ] || fail "$name: no README passage marked for its manual page"
  described=$(passage "$name" | options_in)
  page=
  if [ -f "$build/man/$name.1" ] && command -v man >/dev/null; then
    page=$(MANWIDTH=1000 man -l "$build/man/$name.1" 2>/dev/null | options_in)
  else
    echo "note: no manual page of $name built, or no man to read it (scripts/install-deps.sh" \
      "installs scdoc and man-db): only the README is checked" >&2
  fi
  for option in $(printf '%s\n' "$help" | options_in); do
    [ "$option" = --help ] && continue
    # qel's options are checked against its table below.
    [ "$name" = qel ] || grep -qx -- "$option" <<<"$described" || fail "$name: README passage does not mention $option of --help"
    [ -z "$page" ] || grep -qx -- "$option" <<<"$page" || fail "$name: manual page does not mention $option of --help"
  done
done

# The pages are for the installed programs: the words of the README that hold
# only in a build tree stay out of them (make_manpage.py), and so does any
# build folder.
for page in "$build"/man/*.1; do
  [ -f "$page" ] && command -v man >/dev/null || continue
  MANWIDTH=1000 man -l "$page" 2>/dev/null | grep -nE '(^|[^[:alnum:]_.-])(build|BUILD)/' |
    sed "s|^|$(basename "$page"): |" | grep . >&2 && fail "$(basename "$page") names a build folder"
done

# qel's own option table: the rows of the table under "## Playing".
table=$(sed -n '/^## Playing/,/^## /p' "$readme" | grep '^| `--' | cut -d'|' -f2 | options_in)
listed=$("$build/qel" --help | grep -E '^ {1,4}--' | options_in)
if [ "$table" != "$listed" ]; then
  fail "README's option table and qel --help differ:"
  diff <(echo "$table") <(echo "$listed") | sed 's/^</  only in README:/; s/^>/  only in --help:/' | grep only >&2
fi

[ "$failures" = 0 ] && echo "README, manual pages and --help agree"
exit $((failures > 0))
