#!/usr/bin/env python3
"""Records a game's disc set: the [game] table's discs array of game.toml.

usage: update_disc_set.py --game-toml FILE DISC...

The array replaces an earlier one (which may span lines) or is added at the
end of [game]. Each path is written as a basic string without escapes, the
form the setup host reads back: a path holding a double quote, a backslash
or a control character is refused, and so is an empty one. The file is
replaced through a temporary in its folder; nothing changes on an error.
"""
import argparse
import os
import sys
import tempfile


def refuse(message):
    sys.stderr.write("update_disc_set: %s\n" % message)
    sys.exit(1)


def array_end(lines, start):
    """Index of the line that closes the discs array opened on lines[start]."""
    i = start
    text = lines[start].split("=", 1)[1]
    while True:
        in_string = False
        for ch in text:
            if ch == '"':
                in_string = not in_string
            elif ch == "#" and not in_string:
                break
            elif ch == "]" and not in_string:
                return i
        i += 1
        if i >= len(lines):
            refuse("the discs array is not closed")
        text = lines[i]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--game-toml", required=True)
    ap.add_argument("discs", nargs="+")
    args = ap.parse_args()
    for d in args.discs:
        if not d or any(c in d for c in '"\\') or any(ord(c) < 0x20 or ord(c) == 0x7F for c in d):
            refuse("cannot record the disc path %r" % d)
    try:
        with open(args.game_toml, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        refuse("cannot read %s: %s" % (args.game_toml, e))

    entry = "discs = [" + ", ".join('"%s"' % d for d in args.discs) + "]"
    game = None
    section_end = len(lines)
    for i, line in enumerate(lines):
        head = line.strip()
        if head.startswith("["):
            if game is not None and section_end == len(lines):
                section_end = i
            if head.startswith("[game]"):
                game = i
                section_end = len(lines)
    if game is None:
        refuse("%s has no [game] table" % args.game_toml)
    done = False
    for i in range(game + 1, section_end):
        head = lines[i].lstrip()
        if head.startswith("discs") and head[5:].lstrip().startswith("="):
            end = array_end(lines, i)
            lines[i:end + 1] = [entry]
            done = True
            break
    if not done:
        insert = section_end
        while insert > game + 1 and not lines[insert - 1].strip():
            insert -= 1
        lines.insert(insert, entry)

    folder = os.path.dirname(os.path.abspath(args.game_toml))
    fd, tmp = tempfile.mkstemp(prefix=".game.toml.", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, os.stat(args.game_toml).st_mode & 0o777)
        os.replace(tmp, args.game_toml)
    except OSError as e:
        os.unlink(tmp)
        refuse("cannot write %s: %s" % (args.game_toml, e))


if __name__ == "__main__":
    main()
