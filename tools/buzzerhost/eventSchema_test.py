#!/usr/bin/env python3
"""Validates every output line of a buzzerhost --simulate --trace run against
events.schema.json, and checks that the schema refuses lines it must refuse.

usage: eventSchema_test.py SCHEMA CONFIG [EMULATOR...] BUZZERHOST [OPTIONS...]
"""
import json
import os
import subprocess
import sys

import jsonschema


def main():
    schema_path, config = sys.argv[1], sys.argv[2]
    command = sys.argv[3:]
    with open(schema_path) as f:
        schema = json.load(f)
    jsonschema.Draft7Validator.check_schema(schema)
    validator = jsonschema.Draft7Validator(schema)
    failures = []

    def check(line, source):
        errors = list(validator.iter_errors(json.loads(line)))
        if errors:
            failures.append(f"{source}: {line}\n  " + "\n  ".join(e.message for e in errors))

    # A healthy unit with every request kind, and a silent one whose polls
    # are not answered.
    runs = [
        ["--simulate", "--trace", "--interval=0", "--polls=3", "--request=status",
         "--request=1:set=1,0", "--request=2:version", "--request=2:config",
         "--request=3:replace=" + config],
        ["--simulate=silent", "--interval=0", "--polls=1"],
        # A scripted unit that loses the answer to the third query, and notes it.
        ["--simulate=script:" + os.path.join(os.path.dirname(os.path.abspath(schema_path)), "..",
                                             "..", "app", "device", "buzzer", "simulator",
                                             "scenarios", "flaky.q"),
         "--interval=0", "--polls=3"],
    ]
    kinds = set()
    for options in runs:
        result = subprocess.run(command + options + [config], capture_output=True, text=True,
                                timeout=120)
        if result.returncode not in (0, 3):
            failures.append(f"{options}: exit {result.returncode}\n{result.stderr}")
        lines = result.stdout.splitlines()
        if not lines:
            failures.append(f"{options}: no output\n{result.stderr}")
        for line in lines:
            check(line, " ".join(options))
            kinds.add(json.loads(line)["event"])
    expected = {"module", "create", "connect", "state", "report", "poll", "request", "trace",
                "note", "disconnect", "release"}
    if not expected <= kinds:
        failures.append(f"event kinds not seen: {sorted(expected - kinds)}")

    # Lines the schema must refuse: a missing field, an unknown event, an
    # unanswered poll without its reason, a field the host does not write.
    for bad in [
        '{"event":"poll","device":"d","poll":1,"status":"OK","document":null,"answered":false}',
        '{"event":"frob","device":"d"}',
        '{"event":"poll","device":"d","poll":1,"status":"OK","document":null,'
        '"answered":false,"reason":null}',
        '{"event":"disconnect","device":"d","status":"OK","extra":1}',
    ]:
        if validator.is_valid(json.loads(bad)):
            failures.append(f"schema accepts a bad line: {bad}")

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
