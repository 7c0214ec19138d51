#!/usr/bin/env bash
# The folders under src/ form floors: a folder may include from folders below
# it, never from one that (directly or through others) includes from it.
# Each platform's folder (platform/desktop/, platform/web/) is a floor of
# its own, and only its own files include from it: the rest of the code
# calls the platform through the contract headers in platform/.
# The README's Layout table lists every folder, from the top floor down:
# each folder there includes only from folders listed below it.
# Fails, naming the includes, if any two folders depend on each other,
# anything outside a platform's folder includes from it, an include runs up
# the README's list, or the list and the tree differ.
set -euo pipefail
root="${2:-$(dirname "$0")/..}"

python3 - "$root" <<'PY'
import pathlib, re, sys

root = pathlib.Path(sys.argv[1])
src = root / "src"

def folder(path):
    """The floor a file or header belongs to: its first folder, or the
    first two under platform/."""
    parts = path.split("/")
    if parts[0] == "platform" and len(parts) > 2:
        return "/".join(parts[:2])
    return parts[0]

rows = []  # (from floor, to floor, file, header)
includes = []  # (file, header)
for file in sorted(src.rglob("*")):
    if file.suffix not in (".h", ".cpp"):
        continue
    name = file.relative_to(src).as_posix()
    for line in file.read_text(errors="replace").splitlines():
        m = re.match(r'#include "([a-z0-9_]+/[a-z0-9_/]+\.h)"', line)
        if m:
            includes.append((name, m.group(1)))
            if folder(name) != folder(m.group(1)):
                rows.append((folder(name), folder(m.group(1)), name, m.group(1)))

edges = sorted({(a, b) for a, b, _, _ in rows})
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

bad = False
for a, b in edges:
    if a in reach.get(b, set()):
        print(f"{a}/ includes from {b}/, which depends on {a}/")
        bad = True
for a, b, file, header in rows:
    if b.startswith("platform/"):
        print(f"{file} includes {header}: only {b}/ itself may; the rest calls the platform through platform/*.h")
        bad = True

# The README's list, top floor first, against the tree and the includes.
layout = (root / "README.md").read_text().split("## Layout", 1)[-1]
listed = re.findall(r"^\| `src/([a-z0-9_/]+)/` \|", layout, re.M)
tree = sorted({f.parent.relative_to(src).as_posix() for f in src.rglob("*") if f.suffix in (".h", ".cpp")})
for name in sorted(set(tree) - set(listed)):
    print(f"src/{name}/ is missing from the README's Layout")
    bad = True
for name in sorted(set(listed) - set(tree)):
    print(f"the README's Layout lists src/{name}/, which holds no source")
    bad = True
floor = {name: i for i, name in enumerate(listed)}

def row_of(path):
    folders = [name for name in listed if path.startswith(name + "/")]
    return max(folders, key=len) if folders else None

for file, header in includes:
    a, b = row_of(file), row_of(header)
    if a != b and a in floor and b in floor and floor[b] <= floor[a]:
        print(f"{file} includes {header}, but src/{b}/ is not below src/{a}/ in the README's Layout")
        bad = True
sys.exit(1 if bad else 0)
PY
