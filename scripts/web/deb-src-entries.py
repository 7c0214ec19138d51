#!/usr/bin/env python3
"""Prints the deb-src entries that the machine's own package sources imply:
for each `deb` entry of an apt configuration folder (normally /etc/apt), a
deb822 stanza of type deb-src with the same address, suites, components and
options, leaving out the suites and components that a deb-src entry has
already. The source index then comes from the mirror or proxy the machine
uses for its packages, whatever it is.

Reads APT_DIR/sources.list and APT_DIR/sources.list.d/*.list (one-line
entries) and APT_DIR/sources.list.d/*.sources (deb822 stanzas), as apt does;
comments and stanzas with `Enabled: no` count for nothing. --leave-out FILE
reads all but that file (the caller's own, which it is about to rewrite).
Prints nothing when there is nothing to add.

usage: deb-src-entries.py APT_DIR [--leave-out FILE]
"""

import argparse
import pathlib
import re

# apt's names of the one-line options in the deb822 format.
DEB822_NAMES = {
    "arch": "Architectures", "lang": "Languages", "target": "Targets",
    "pdiffs": "PDiffs", "by-hash": "By-Hash", "allow-insecure": "Allow-Insecure",
    "allow-weak": "Allow-Weak", "allow-downgrade-to-insecure": "Allow-Downgrade-To-Insecure",
    "trusted": "Trusted", "signed-by": "Signed-By", "check-valid-until": "Check-Valid-Until",
    "valid-until-min": "Valid-Until-Min", "valid-until-max": "Valid-Until-Max",
    "check-date": "Check-Date", "date-max-future": "Date-Max-Future",
    "inrelease-path": "InRelease-Path", "snapshot": "Snapshot",
}
MULTIVALUE = {"arch", "lang", "target"}
# Which indices of a deb entry to fetch (architectures, translations,
# targets such as Packages or Contents): no business of its deb-src twin.
BINARY_INDEX_OPTIONS = {"architectures", "languages", "targets"}
# The names sources.list.d/ files must have for apt to read them.
PART_NAME = re.compile(r"^[A-Za-z0-9_.-]+\.(list|sources)$")


class Entry:
    def __init__(self, types, uris, suites, components, options):
        self.types, self.uris, self.suites, self.components = types, uris, suites, components
        self.options = options  # [(deb822 field name, value)], in order


def one_line_entries(text):
    for line in text.splitlines():
        words = line.split("#", 1)[0].split()
        if len(words) < 2:
            continue
        kind, rest = words[0], words[1:]
        options = []
        if rest[0].startswith("["):
            inside = []
            while rest:
                word = rest.pop(0)
                inside.append(word)
                if word.endswith("]"):
                    break
            for option in " ".join(inside).strip("[]").split():
                parts = re.match(r"^([^=+-]+(?:-[^=+-]+)*)([+-]?=)(.*)$", option)
                if not parts:
                    continue  # apt refuses the line; nothing to derive from it
                name, how, value = parts.groups()
                field = DEB822_NAMES.get(name, name)
                if name in MULTIVALUE:
                    field += {"=": "", "+=": "-Add", "-=": "-Remove"}[how]
                    value = " ".join(value.split(","))
                options.append((field, value))
        if len(rest) >= 2:
            yield Entry([kind], [rest[0]], [rest[1]], rest[2:], options)


def deb822_entries(text):
    for block in re.split(r"\n[ \t]*\n", text):
        fields = []  # [name, value]; a value runs on over indented lines
        for line in block.splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line[0] in " \t" and fields:
                fields[-1][1] += "\n" + line
            elif ":" in line:
                name, value = line.split(":", 1)
                fields.append([name.strip(), value.strip()])
        values = {name.lower(): value for name, value in fields}
        if not fields or values.get("enabled", "yes").strip().lower() == "no":
            continue
        known = {"types", "uris", "suites", "components", "enabled"}
        yield Entry(values.get("types", "").split(), values.get("uris", "").split(),
                    values.get("suites", "").split(), values.get("components", "").split(),
                    [(name, value) for name, value in fields if name.lower() not in known])


def configured_entries(apt_dir, leave_out):
    files = [apt_dir / "sources.list"]
    parts = apt_dir / "sources.list.d"
    if parts.is_dir():
        files += sorted(p for p in parts.iterdir() if PART_NAME.match(p.name))
    for path in files:
        if not path.is_file() or (leave_out and path.resolve() == leave_out.resolve()):
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        yield from (deb822_entries(text) if path.suffix == ".sources" else one_line_entries(text))


def deb_src_stanzas(entries):
    """The deb-src stanzas for the deb entries' (address, suite, component)
    that no deb-src entry has, suites of one address with the same
    components missing in one stanza."""
    entries = list(entries)
    have = set()

    def places(uri, suite, components):
        # A flat repository ("./") has no components.
        return [(uri.rstrip("/"), suite, c) for c in (components or [""])]

    for entry in entries:
        if "deb-src" in entry.types:
            for uri in entry.uris:
                for suite in entry.suites:
                    have.update(places(uri, suite, entry.components))
    stanzas = []
    for entry in (e for e in entries if "deb" in e.types):
        options = [(n, v) for n, v in entry.options if re.sub(r"-(add|remove)$", "", n.lower()) not in BINARY_INDEX_OPTIONS]
        for uri in entry.uris:
            missing_by_suite = {}
            for suite in entry.suites:
                missing = tuple(p[2] for p in places(uri, suite, entry.components) if p not in have)
                have.update((uri.rstrip("/"), suite, c) for c in missing)
                if missing:
                    missing_by_suite.setdefault(missing, []).append(suite)
            for missing, suites in missing_by_suite.items():
                lines = ["Types: deb-src", f"URIs: {uri}", f"Suites: {' '.join(suites)}"]
                if any(missing):
                    lines.append(f"Components: {' '.join(missing)}")
                lines += [f"{name}:{value if value.startswith(chr(10)) else ' ' + value}" for name, value in options]
                stanzas.append("\n".join(lines))
    return stanzas


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("apt_dir", type=pathlib.Path)
    parser.add_argument("--leave-out", type=pathlib.Path)
    args = parser.parse_args()
    stanzas = deb_src_stanzas(configured_entries(args.apt_dir, args.leave_out))
    if stanzas:
        print("\n\n".join(stanzas))


if __name__ == "__main__":
    main()
