#!/usr/bin/env python3
"""Writes a program's manual page from the words its users already read:
the usage, options and exit status from the program's own --help, and the
description from the README passages marked for it:

    <!-- man qel-check -->          (the passage belongs to DESCRIPTION)
    ...
    <!-- /man -->
    <!-- man qel: AUTHORING MODE --> (a section of its own)

The page is for the installed program: words of a passage that hold only in
a build tree, marked <!-- build -->...<!-- /build --> (the README shows them
as they are), are left out, and /usr/share/qel, where the passages say the
Debian package puts the demo, becomes --demo-dir, where this build installs it.

The page is written in scdoc and turned into roff by scdoc, then gzipped.

usage: make_manpage.py --name NAME --summary TEXT --version V --readme README.md
                       --scdoc SCDOC --out DIR --demo-dir DIR [--see-also NAME...]
                       -- PROGRAM --help
"""

import argparse
import gzip
import re
import subprocess
import sys

MARK_OPEN = re.compile(r"^<!-- man ([\w-]+)(?::\s*(.*?))?\s*-->\s*$")
MARK_CLOSE = re.compile(r"^<!-- /man -->\s*$")
BUILD_ONLY = re.compile(r"<!-- build -->.*?<!-- /build -->", re.DOTALL)
PACKAGE_DEMO_DIR = "/usr/share/qel"


def installed_words(lines, demo_dir):
    """A passage as the installed program's page says it: without the words
    about a build tree, and with the demo where it is installed."""
    text = BUILD_ONLY.sub("", "\n".join(lines))
    if "<!-- build -->" in text or "<!-- /build -->" in text:
        sys.exit("make_manpage: README: a <!-- build --> mark without its other half")
    text = re.sub(re.escape(PACKAGE_DEMO_DIR) + r"(?![\w.-])", demo_dir, text)
    return text.split("\n")


def escape(text):
    """Plain text with scdoc's formatting characters taken literally."""
    text = text.replace("\\", "\\\\").replace("*", "\\*").replace("_", "\\_")
    return re.sub(r"^;", r"\\;", text)


def inline_markdown(line):
    """One line of README prose: code spans in bold, links as their text."""
    line = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", line)
    parts = line.split("`")
    out = []
    for i, part in enumerate(parts):
        if i % 2 == 1 and part:
            out.append("*" + escape(part) + "*")
        else:
            out.append(escape(part))
    return "".join(out)


def markdown_to_scdoc(lines):
    """The README's subset: paragraphs, one-level lists, fenced code, headings."""
    out = []
    # A passage that is a single list item reads as a paragraph.
    if lines and lines[0].startswith("- ") and all(not l or l.startswith("  ") for l in lines[1:]):
        lines = [lines[0][2:]] + [l[2:] for l in lines[1:]]
    fenced = False
    for line in lines:
        if line.startswith("```"):
            fenced = not fenced
            out.append("```")
        elif fenced:
            out.append(line.replace("\\", "\\\\"))
        elif line.startswith("|"):
            sys.exit("make_manpage: tables cannot go into a manual page; mark the prose around them")
        elif line.startswith("#"):
            out += ["", "## " + escape(line.lstrip("#").strip()), ""]
        elif line.startswith("- "):
            out.append("- " + inline_markdown(line[2:]))
        else:
            out.append(inline_markdown(line))
    return out


def readme_sections(readme, name):
    """The README passages marked for the program, by section, in order."""
    sections = {}
    current = None
    for number, line in enumerate(readme.splitlines(), 1):
        opening = MARK_OPEN.match(line)
        if opening:
            if current is not None:
                sys.exit(f"make_manpage: README line {number}: a passage opens inside another")
            current = []
            if opening.group(1) == name:
                sections.setdefault((opening.group(2) or "DESCRIPTION").upper(), []).append(current)
        elif MARK_CLOSE.match(line):
            if current is None:
                sys.exit(f"make_manpage: README line {number}: a passage closes that never opened")
            current = None
        elif current is not None:
            current.append(line)
    if current is not None:
        sys.exit("make_manpage: README: a passage never closes")
    return sections


def help_blocks(text):
    """The usage lines, then the rest of --help as blank-line separated blocks."""
    lines = text.rstrip("\n").split("\n")
    usage = []
    while lines and (lines[0].startswith("usage: ") or (usage and lines[0].startswith(" "))):
        usage.append(lines.pop(0)[len("usage: "):] if lines[0].startswith("usage: ") else lines.pop(0).strip())
    blocks, block = [], []
    for line in lines + [""]:
        if line.strip():
            block.append(line)
        elif block:
            blocks.append(block)
            block = []
    return usage, blocks


ITEM = re.compile(r"^ {1,4}(\S(?:.*?\S)?)(?: {2,}(\S.*))?$")


def help_block_to_scdoc(block):
    """A list of 'term  description' lines, with or without a heading line,
    or a paragraph."""
    out = []
    if not block[0].startswith(" "):
        heading = []
        while block and not block[0].startswith(" "):
            heading.append(escape(block.pop(0)))
        out += heading
        if block:
            out.append("")
    for line in block:
        item = ITEM.match(line)
        if item and len(line) - len(line.lstrip()) <= 4:
            out.append("*" + escape(item.group(1)) + "*")
            if item.group(2):
                out.append("\t" + escape(item.group(2)))
        else:
            out.append("\t" + escape(line.strip()))
    return out


def join_dot_lines(lines):
    """scdoc drops the . that starts a line (and roff would take one for a
    request): such a line goes on the end of the line before, which fills
    into the same paragraph anyway."""
    out, fenced = [], False
    for line in lines:
        if line == "```":
            fenced = not fenced
        starts_badly = line.lstrip("\t")[:1] in (".", "'")
        if starts_badly and not fenced and out and out[-1].strip() and not out[-1].startswith(("#", "```")):
            out[-1] += " " + line.lstrip("\t")
        else:
            out.append(line)
    return out


def page(args, help_text, readme):
    usage, blocks = help_blocks(help_text)
    options, exit_status = [], []
    for block in blocks:
        # "Exit status: ..." to the end of its block has a section of its own.
        for i, line in enumerate(block):
            if line.startswith("Exit status:"):
                exit_status += [line[len("Exit status:"):].strip()] + [l.strip() for l in block[i + 1:]]
                block = block[:i]
                break
        if block:
            options += help_block_to_scdoc(block) + [""]

    out = [f'{args.name}(1) "{args.name} {args.version}"', "", "# NAME", "", f"{args.name} - {escape(args.summary)}", ""]
    out += ["# SYNOPSIS", "", "```"] + [u.replace("\\", "\\\\") for u in usage] + ["```", ""]
    sections = readme_sections(readme, args.name)
    for title in ["DESCRIPTION"] + [t for t in sections if t != "DESCRIPTION"]:
        passages = sections.get(title, [])
        if not passages:
            continue
        out += [f"# {escape(title)}", ""]
        for passage in passages:
            out += markdown_to_scdoc(installed_words(passage, args.demo_dir)) + [""]
        if title == "DESCRIPTION" and options:
            out += ["# OPTIONS", ""] + options
    if "DESCRIPTION" not in sections and options:
        out += ["# OPTIONS", ""] + options
    if exit_status:
        out += ["# EXIT STATUS", ""] + [escape(l) for l in exit_status] + [""]
    others = [n for n in args.see_also if n != args.name]
    if others:
        out += ["# SEE ALSO", "", ", ".join(f"*{escape(n)}*(1)" for n in others), ""]
    out = join_dot_lines(out)
    # scdoc wants no blank line runs at a section's end; squeeze them.
    text = re.sub(r"\n{3,}", "\n\n", "\n".join(out)).rstrip("\n") + "\n"
    return text


def main():
    parser = argparse.ArgumentParser()
    for flag in ("--name", "--summary", "--version", "--readme", "--scdoc", "--out", "--demo-dir"):
        parser.add_argument(flag, required=True)
    parser.add_argument("--see-also", nargs="*", default=[])
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    run = subprocess.run(args.command, capture_output=True, text=True)
    if run.returncode != 0 or not run.stdout.startswith("usage: "):
        sys.exit(f"make_manpage: {' '.join(args.command)} gave no usage (status {run.returncode}): {run.stderr}")
    with open(args.readme, encoding="utf-8") as f:
        source = page(args, run.stdout, f.read())

    base = f"{args.out}/{args.name}.1"
    with open(base + ".scd", "w", encoding="utf-8") as f:
        f.write(source)
    roff = subprocess.run([args.scdoc], input=source.encode(), capture_output=True)
    if roff.returncode != 0:
        sys.exit(f"make_manpage: scdoc refused {base}.scd: {roff.stderr.decode()}")
    with open(base, "wb") as f:
        f.write(roff.stdout)
    with open(base + ".gz", "wb") as f:
        f.write(gzip.compress(roff.stdout, compresslevel=9, mtime=0))


if __name__ == "__main__":
    main()
