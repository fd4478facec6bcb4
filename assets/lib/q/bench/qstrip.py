#!/usr/bin/env python3
"""Writes a Q program without its comments.

usage: qstrip.py [FILE]   (standard input when FILE is missing or -)

Q's comments: // runs to the end of the line; /* runs to the first / that
directly follows a *, the * of the opening counting, so /*/ is a whole
comment; one without end runs to the end of the text. String constants
("...") and character constants ('...') are copied as they are, escapes
included. A block comment becomes one space, so the tokens on either side
stay apart; a line left blank by removing its comments is dropped, and a
line that lost a comment loses its trailing blanks. The one comment kept is
one that stands between two string constants, written /**/: without it the
scanner would join the two into one. Text after a NUL byte, which the
scanner never reads, is copied unchanged.
"""

import sys

BLANKS = " \t\r\n"


def strip(text):
    head, nul, tail = text.partition("\0")
    out = []       # finished lines
    line = []      # characters of the line being built
    cut = False    # the line being built lost a comment
    after_string = False  # only blanks and comments since a string constant
    i, n = 0, len(head)

    def end_line():
        nonlocal line, cut
        s = "".join(line)
        if cut:
            s = s.rstrip(" \t\r")
            if s == "":
                line, cut = [], False
                return
        out.append(s + "\n")
        line, cut = [], False

    def next_is_string(j):
        while j < n and head[j] in BLANKS:
            j += 1
        return j < n and head[j] == '"'

    while i < n:
        c = head[i]
        if c == "\n":
            end_line()
            i += 1
            continue
        if c == "/" and i + 1 < n and head[i + 1] in "/*":
            if head[i + 1] == "/":
                j = head.find("\n", i)
                j = n if j < 0 else j
                replacement = ""
            else:
                j, star = i + 2, True  # the opening * counts
                while j < n and not (head[j] == "/" and star):
                    star = head[j] == "*"
                    j += 1
                j = min(j + 1, n)
                replacement = " "
            if after_string and next_is_string(j):
                replacement = "/**/"
            line.append(replacement)
            cut = True
            i = j
            continue
        if c in "\"'":
            # A constant ends at its unescaped quote; the scanner rejects a
            # newline or the end of text inside one, so they end it here too.
            j = i + 1
            while j < n and head[j] != c and head[j] != "\n":
                j += 2 if head[j] == "\\" and j + 1 < n and head[j + 1] != "\n" else 1
            j = min(j + 1, n) if j < n and head[j] == c else j
            line.append(head[i:j])
            after_string = c == '"'
            i = j
            continue
        if c not in BLANKS:
            after_string = False
        line.append(c)
        i += 1
    if line or cut:
        s = "".join(line)
        s = s.rstrip(" \t\r") if cut else s
        if s:
            out.append(s)
    return "".join(out) + nul + tail


def main(argv):
    usage = __doc__.split("\n\n")[1] + "\n"
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        sys.stdout.write(usage)
        return 0
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-") and argv[1] != "-"):
        sys.stderr.write(usage)
        return 2
    path = argv[1] if len(argv) == 2 else "-"
    try:
        if path == "-":
            data = sys.stdin.buffer.read()
        else:
            with open(path, "rb") as f:
                data = f.read()
    except OSError as e:
        sys.stderr.write("qstrip.py: cannot read %s: %s\n" % (path, e.strerror))
        return 1
    # Bytes map one to one onto latin-1 characters, so any byte passes.
    sys.stdout.buffer.write(strip(data.decode("latin-1")).encode("latin-1"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
