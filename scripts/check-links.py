#!/usr/bin/env python3
"""Checks the relative links of the documentation.

    scripts/check-links.py [FILE.md ...]      (default: README.md and doc/*.md)

Every link or image `[text](target)` outside code blocks whose target is
not a URL must name a file of the checkout, and a `#anchor` must name a
heading of the file it points to (headings turn into anchors as GitHub
makes them: lower case, spaces to hyphens, other punctuation dropped, a
repeated heading numbered -1, -2, ...). Prints every broken link with its
file and line; the exit status is 1 when there is one.
"""
import glob
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")


def anchor(heading):
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def prose_lines(path):
    """The lines of a Markdown file outside fenced and indented code."""
    fenced = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.lstrip().startswith("```"):
                fenced = not fenced
                continue
            if fenced or line.startswith("    ") or line.startswith("\t"):
                continue
            yield number, line


def anchors(path):
    seen, result = {}, set()
    for _, line in prose_lines(path):
        m = re.match(r"#+\s+(.*)", line)
        if not m:
            continue
        a = anchor(m.group(1))
        n = seen.get(a, 0)
        seen[a] = n + 1
        result.add(a if n == 0 else "%s-%d" % (a, n))
    return result


def broken_links(path):
    for number, line in prose_lines(path):
        for target in LINK.findall(line):
            if re.match(r"[a-z]+:", target):
                continue  # a URL
            file_part, _, fragment = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            if not os.path.exists(linked):
                yield number, target, "no such file"
            elif fragment and linked.endswith(".md") and fragment not in anchors(linked):
                yield number, target, "no such heading"


def main(paths):
    if not paths:
        paths = [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(ROOT, "doc", "*.md")))
    bad = 0
    for path in paths:
        for number, target, why in broken_links(path):
            print("%s:%d: %s: %s" % (os.path.relpath(path, ROOT), number, target, why))
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
