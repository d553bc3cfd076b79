#!/usr/bin/env python3
"""Points the includes and path mentions of moved sources at their new places.

    scripts/rewrite-moved-includes.py <base> [<head>]

reads the files that git sees renamed between the commits <base> and <head> (without <head>: between <base> and
the index, so that staged `git mv`s count) and rewrites every mention of an old path of a renamed .hpp or .cpp
file in the tracked files to its new path. Run it after merging a branch that still includes files from before a
move: `scripts/rewrite-moved-includes.py <commit before the move> <commit of the move>`.
"""
import re
import subprocess
import sys


def git(*args):
    return subprocess.run(["git", *args], check=True, capture_output=True, text=True).stdout


def renames(base, head):
    revisions = [base, head] if head else ["--cached", base]
    listing = git("diff", "--find-renames", "--name-status", "-z", *revisions).split("\0")
    moved = {}
    i = 0
    while i < len(listing) and listing[i]:
        status = listing[i]
        if status.startswith("R"):
            old, new = listing[i + 1], listing[i + 2]
            if old.endswith((".hpp", ".cpp")):
                moved[old] = new
            i += 3
        else:
            i += 2
    return moved


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    moved = renames(sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else None)
    if not moved:
        sys.exit("no moved sources between the given commits")
    # A path counts only as a whole: not inside a longer path or name.
    pattern = re.compile(r"(?<![\w/.-])(" + "|".join(re.escape(old) for old in sorted(moved, key=len, reverse=True)) + r")(?![\w/.-])")
    changed = 0
    for path in git("ls-files", "-z").split("\0"):
        if not path:
            continue
        try:
            with open(path, encoding="utf-8") as source:
                text = source.read()
        except (UnicodeDecodeError, IsADirectoryError, FileNotFoundError):
            continue
        rewritten = pattern.sub(lambda match: moved[match.group(1)], text)
        if rewritten != text:
            with open(path, "w", encoding="utf-8") as source:
                source.write(rewritten)
            changed += 1
    print(f"{len(moved)} moved files, {changed} files rewritten")


if __name__ == "__main__":
    main()
