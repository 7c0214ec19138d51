#!/usr/bin/env bash
# The folders under src/ form floors: a folder may include from folders below
# it, never from one that (directly or through others) includes from it.
# Fails, naming the includes, if any two folders depend on each other.
set -euo pipefail
src="${2:-$(dirname "$0")/..}/src"

edges=$(cd "$src" && grep -rHoE '^#include "[a-z_]+/' --include='*.h' --include='*.cpp' . \
  | sed -E 's#^\./([a-z_]+)/[^:]*:\#include "([a-z_]+)/#\1 \2#' \
  | awk '$1 != $2' | sort -u)

# Transitive closure, then any pair reachable both ways is a cycle.
python3 - "$edges" <<'PY'
import sys
edges = [tuple(l.split()) for l in sys.argv[1].splitlines() if l.strip()]
reach = {}
for a, b in edges:
    reach.setdefault(a, set()).add(b)
changed = True
while changed:
    changed = False
    for a in list(reach):
        for b in list(reach[a]):
            new = reach.get(b, set()) - reach[a]
            if new:
                reach[a] |= new
                changed = True
bad = sorted({(a, b) for a, b in edges if a in reach.get(b, set())})
for a, b in bad:
    print(f"{a}/ includes from {b}/, which depends on {a}/")
sys.exit(1 if bad else 0)
PY
