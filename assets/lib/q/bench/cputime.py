#!/usr/bin/env python3
"""Runs a command once and prints the CPU time it used, user + sys.

usage: cputime.py OUT COMMAND [ARG...]

The command's standard output goes to the file OUT, its standard error and
input are this program's. Prints the microseconds of CPU time of the
command (and of what it waited for) on one line; exits with the command's
status, or 1 when it cannot be started.
"""

import os
import shutil
import sys


def main(argv):
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        sys.stdout.write(__doc__.split("\n\n")[1] + "\n")
        return 0
    if len(argv) < 3:
        sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
        return 2
    if shutil.which(argv[2]) is None:
        sys.stderr.write("cputime.py: cannot run %s: not found\n" % argv[2])
        return 1
    try:
        out = os.open(argv[1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    except OSError as e:
        sys.stderr.write("cputime.py: cannot write %s: %s\n" % (argv[1], e.strerror))
        return 1
    pid = os.fork()
    if pid == 0:
        try:
            os.dup2(out, 1)
            os.execvp(argv[2], argv[2:])
        except OSError as e:
            os.write(2, ("cputime.py: cannot run %s: %s\n" % (argv[2], e.strerror)).encode())
        os._exit(127)
    os.close(out)
    _, status, usage = os.wait4(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    sys.stdout.write("%d\n" % round((usage.ru_utime + usage.ru_stime) * 1e6))
    return code if code >= 0 else 128 - code


if __name__ == "__main__":
    sys.exit(main(sys.argv))
