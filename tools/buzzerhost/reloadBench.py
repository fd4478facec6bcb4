#!/usr/bin/env python3
"""Times buzzerhost's reload (SIGHUP) with 7 simulated devices in a
configuration folder: all added, all unchanged, all changed in place (new
outputs), all recreated (new time-out), all removed. Prints the host's own
figure (the "reloaded" line's ms) and the time from the signal to that line,
as the median of the rounds.

usage: reloadBench.py BUZZERHOST [--module=PATH] [--rounds=N]
"""
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

DEVICES = 7


def write(folder, name, timeout, relay):
    with open(os.path.join(folder, name + ".json"), "w") as f:
        json.dump({"timeout": timeout, "comstr": "/dev/ttyS1:9600,N,8,1", "name": name, "id": 1,
                   "highfreq": 0, "relais": relay, "mute": 0, "alarm": 0}, f)


def main():
    program = sys.argv[1]
    extra = [a for a in sys.argv[2:] if a.startswith("--module=")]
    rounds = 5
    for a in sys.argv[2:]:
        if a.startswith("--rounds="):
            rounds = int(a.split("=", 1)[1])
    folder = tempfile.mkdtemp(prefix="reloadBench-")
    host = subprocess.Popen([program] + extra + ["--simulate", "--interval=100",
                                                 "--config-dir=" + folder],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    names = ["unit%d" % i for i in range(DEVICES)]
    # Signals are taken once the host has begun its output.
    host.stdout.readline()

    def reload():
        started = time.monotonic()
        host.send_signal(signal.SIGHUP)
        for line in host.stdout:
            if '"event":"reloaded"' in line:
                return json.loads(line)["ms"], (time.monotonic() - started) * 1000
        raise RuntimeError("the host ended")

    steps = [
        ("added", lambda r: [write(folder, n, 200, 0) for n in names]),
        ("unchanged", lambda r: None),
        ("changed", lambda r: [write(folder, n, 200, (r + 1) % 2) for n in names]),
        ("recreated", lambda r: [write(folder, n, 250, (r + 1) % 2) for n in names]),
        ("removed", lambda r: [os.unlink(os.path.join(folder, n + ".json")) for n in names]),
    ]
    results = {name: ([], []) for name, _ in steps}
    try:
        for r in range(rounds):
            for name, change in steps:
                change(r)
                own, outside = reload()
                results[name][0].append(own)
                results[name][1].append(outside)
    finally:
        host.send_signal(signal.SIGTERM)
        host.communicate(timeout=60)
        for n in os.listdir(folder):
            os.unlink(os.path.join(folder, n))
        os.rmdir(folder)
    print("reload of %d devices, median of %d rounds (ms):" % (DEVICES, rounds))
    print("  %-10s %8s %14s" % ("outcome", "host ms", "signal to line"))
    for name, _ in steps:
        own, outside = results[name]
        print("  %-10s %8.1f %14.1f" % (name, statistics.median(own), statistics.median(outside)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
