#!/usr/bin/env python3
"""Runs the example commands of the project's documents as a reader would.

An example is a command in a code block of a document (indented four spaces
past the text it belongs to, or fenced with ```) whose first word is a
program in a build folder, "build/FOLDER/..."; a line ending in a backslash
goes on in the next. Other code lines (output shown, usage synopses, the
project's own commands such as "sh scripts/test.sh" or cmake) are no
examples. The README's two commands build the folders examples may use:
build/demo (sh scripts/demo.sh, only the programs it names as targets) and
build/plain (sh scripts/test.sh, every program).

Each example must name one of those folders and a program its command
builds. It then runs from the source folder through sh as written, with the
programs taken from BUILD-DIR (the same programs, built by the test's own
build), and must exit with status 0 within two minutes. Programs that run
until they are stopped run bounded, and are then sent SIGTERM, on which they
must exit with status 0:
  - alarmunit: once it has printed a terminal's path that exists;
  - buzzerhost without --polls: with --http, once its page / answers 200 (the
    port is replaced by 0, a free one read from the "http" line, so that a
    busy port or parallel runs do not fail the test); without, once it has
    printed its first "poll" line.
Every failure names the file, the line and the example as written.

Usage: check-examples.py [--list] SOURCE-DIR BUILD-DIR [FILE.md ...]
       (the files default to README.md and the simulator's SCRIPTS.md;
       --list prints the examples found and runs nothing)
"""
import json
import os
import queue
import re
import signal
import subprocess
import sys
import threading
import time
import urllib.request

DEFAULT_FILES = ("README.md", "app/device/buzzer/simulator/SCRIPTS.md")
RUN_SECONDS = 120
START_SECONDS = 30
# A build folder at the start of a word: what the example's paths lead to.
BUILD_PATH = re.compile(r"(?<![\w./-])build/([\w.-]+)/")
HTTP_PORT = re.compile(r"(--http(?:=|\s+)(?:\[[^\]\s]*\]:|[^\s:\[]*:)?)(\d+)")
POLLS = re.compile(r"--polls(=|\s)")


def indent_of(line):
    return len(line) - len(line.lstrip(" "))


def code_blocks(text):
    """(first line number, [lines]) for each code block of a Markdown text."""
    blocks = []
    lines = text.split("\n")
    content = 0  # indentation of the text the next block would belong to
    previous_blank = True
    i = 0
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if stripped.startswith("```"):
            fence = stripped[:3]
            start = i + 1
            i += 1
            while i < len(lines) and not lines[i].strip().startswith(fence):
                i += 1
            body = lines[start:i]
            cut = min((indent_of(b) for b in body if b.strip()), default=0)
            blocks.append((start + 1, [b[cut:] for b in body]))
            i += 1
            previous_blank = False
            continue
        if not stripped:
            previous_blank = True
            i += 1
            continue
        if previous_blank and indent_of(line) >= content + 4:
            start = i
            body = []
            while i < len(lines) and (not lines[i].strip() or indent_of(lines[i]) >= content + 4):
                body.append(lines[i][content + 4:])
                i += 1
            while body and not body[-1].strip():
                body.pop()
            blocks.append((start + 1, body))
            previous_blank = True
            continue
        # Text: a list item's text starts after its marker.
        marker = re.match(r"\s*([-*+]|\d+[.)])\s+", line)
        content = len(marker.group(0)) if marker else indent_of(line)
        previous_blank = False
        i += 1
    return blocks


def examples(text):
    """(line number, command) for every example command of a Markdown text."""
    found = []
    for first, body in code_blocks(text):
        i = 0
        while i < len(body):
            number = first + i
            command = body[i].strip()
            while command.endswith("\\") and i + 1 < len(body):
                i += 1
                command = command[:-1].rstrip() + " " + body[i].strip()
            i += 1
            if command.startswith("build/"):
                found.append((number, command))
    return found


def demo_targets(source):
    """The targets scripts/demo.sh builds."""
    with open(os.path.join(source, "scripts", "demo.sh")) as f:
        script = f.read()
    targets = set()
    for match in re.finditer(r"--target((?:\s+[\w.-]+)+)", script):
        targets.update(match.group(1).split())
    return targets


def check_program(source, build, command):
    """Why the example's program is not one the README commands build, or None."""
    match = BUILD_PATH.match(command)
    folder = match.group(1) if match else None
    program = command.split()[0]
    if folder not in ("demo", "plain"):
        return (f"build/{folder} is built by neither README command "
                "(sh scripts/demo.sh builds build/demo, sh scripts/test.sh build/plain)")
    name = os.path.basename(program)
    if folder == "demo" and not {name, name + "_main"} & demo_targets(source):
        return f"sh scripts/demo.sh does not build {name} (use build/plain)"
    local = os.path.join(build, program[len(match.group(0)):])
    if not os.access(local, os.X_OK):
        return f"no program {program[len(match.group(0)):]} in {build}"
    return None


class Run:
    """One example running, its output lines gathered as they come."""

    def __init__(self, source, command):
        self.lines = queue.Queue()
        self.ended = False  # its output ended: it ends by itself
        self.stderr = []
        self.process = subprocess.Popen(["sh", "-c", command], cwd=source, text=True,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, start_new_session=True)
        self.readers = [threading.Thread(target=self._read, args=(self.process.stdout, True)),
                        threading.Thread(target=self._read, args=(self.process.stderr, False))]
        for reader in self.readers:
            reader.start()

    def _read(self, stream, out):
        for line in stream:
            if out:
                self.lines.put(line.rstrip("\n"))
            else:
                self.stderr.append(line.rstrip("\n"))
        if out:
            self.lines.put(None)

    def next_line(self, deadline):
        """The next output line, or None at the end of output or the deadline."""
        try:
            line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return None
        self.ended = line is None
        return line

    def wait(self, seconds):
        """The exit status, or None when it did not end in time (it is killed)."""
        try:
            status = self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
            status = None
        for reader in self.readers:
            reader.join()
        return status

    def stop(self):
        """SIGTERM, then the exit status (None when it did not end in time)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        return self.wait(START_SECONDS)

    def tail(self):
        return "".join(f"\n    | {line}" for line in self.stderr[-15:])


def http_line_up(run, deadline):
    """Waits for the "http" line and fetches /; why not, or None."""
    while True:
        line = run.next_line(deadline)
        if line is None:
            return "no \"http\" line (the status pages did not start)"
        try:
            event = json.loads(line)
        except ValueError:
            continue
        if event.get("event") == "http":
            host = event["address"]
            host = f"[{host}]" if ":" in host else host
            try:
                with urllib.request.urlopen(f"http://{host}:{event['port']}/", timeout=10) as page:
                    return None if page.status == 200 else f"/ answered {page.status}"
            except OSError as error:
                return f"/ did not answer: {error}"


def first_line(run, deadline, wanted, what):
    while True:
        line = run.next_line(deadline)
        if line is None:
            return f"no {what} came"
        if wanted(line):
            return None


def run_example(source, build, command):
    """Why the example failed, or None."""
    why = check_program(source, build, command)
    if why:
        return why
    local = BUILD_PATH.sub(lambda m: build.rstrip("/") + "/" if m.group(1) in ("demo", "plain")
                           else m.group(0), command)
    name = os.path.basename(command.split()[0])
    bounded = None
    if name == "alarmunit":
        bounded = lambda run, deadline: first_line(
            run, deadline, lambda line: line.startswith("/") and os.path.exists(line),
            "terminal path")
    elif name == "buzzerhost" and not POLLS.search(command):
        if HTTP_PORT.search(local):
            local = HTTP_PORT.sub(lambda m: m.group(1) + "0", local, count=1)
            bounded = http_line_up
        else:
            bounded = lambda run, deadline: first_line(
                run, deadline, lambda line: '"event":"poll"' in line, "\"poll\" line")
    if bounded is None:
        run = Run(source, local)
        status = run.wait(RUN_SECONDS)
        if status is None:
            return f"did not end within {RUN_SECONDS} s" + run.tail()
        return None if status == 0 else f"exit status {status}" + run.tail()
    run = Run(source, "exec " + local)
    why = bounded(run, time.monotonic() + START_SECONDS)
    if why and run.ended:
        status = run.wait(START_SECONDS)
        ended = f"exit status {status}" if status is not None else "output closed, no end"
        return f"{ended}, " + why + run.tail()
    status = run.stop()
    if why:
        return why + run.tail()
    if status is None:
        return "did not end on SIGTERM" + run.tail()
    return None if status == 0 else f"exit status {status} after SIGTERM" + run.tail()


def main(argv):
    listing = bool(argv) and argv[0] == "--list"
    args = argv[1:] if listing else argv
    if args and args[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(args) < 2:
        print("check-examples: give SOURCE-DIR and BUILD-DIR (see --help)", file=sys.stderr)
        return 2
    source, build = os.path.abspath(args[0]), os.path.abspath(args[1])
    files = args[2:] or DEFAULT_FILES
    failures = []
    count = 0
    for rel in files:
        with open(os.path.join(source, rel), encoding="utf-8") as f:
            found = examples(f.read())
        if not found:
            failures.append(f"{rel}: no example commands found")
        for number, command in found:
            count += 1
            if listing:
                print(f"{rel}:{number}: {command}")
                continue
            why = run_example(source, build, command)
            print(f"{'ok  ' if why is None else 'FAIL'} {rel}:{number}: {command}", flush=True)
            if why:
                failures.append(f"{rel}:{number}: {command}\n  {why}")
    for failure in failures:
        print(failure, file=sys.stderr)
    if not listing:
        print(f"{count} examples, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
