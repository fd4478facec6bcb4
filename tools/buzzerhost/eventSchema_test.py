#!/usr/bin/env python3
"""Validates every output line of a buzzerhost --simulate --trace run against
events.schema.json, and checks that the schema refuses lines it must refuse.

usage: eventSchema_test.py SCHEMA CONFIG [EMULATOR...] BUZZERHOST [OPTIONS...]
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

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
    # A port that does not open, and a replace the host refuses to send.
    scratch = tempfile.mkdtemp(prefix="eventSchema-")
    try:
        with open(config) as f:
            good = json.load(f)
        missing = dict(good, comstr="/nonexistent/ttyX:9600,N,8,1")
        missing_path = os.path.join(scratch, "missing.json")
        with open(missing_path, "w") as f:
            json.dump(missing, f)
        bad_path = os.path.join(scratch, "bad.json")
        with open(bad_path, "w") as f:
            json.dump({"timeout": 1}, f)
        for options, target in [(["--interval=0", "--polls=1"], missing_path),
                                (["--simulate", "--interval=0", "--polls=1",
                                  "--request=1:replace=" + bad_path,
                                  "--request=1:replace=" + config], config)]:
            result = subprocess.run(command + options + [target], capture_output=True, text=True,
                                    timeout=120)
            for line in result.stdout.splitlines():
                check(line, " ".join(options))
                kinds.add(json.loads(line)["event"])

        # A service run on a folder, reloaded after every kind of change.
        folder = os.path.join(scratch, "conf")
        os.mkdir(folder)
        for name in ("keep", "change", "remove", "recreate"):
            shutil.copy(config, os.path.join(folder, name + ".json"))
        host = subprocess.Popen(command + ["--simulate", "--interval=20", "--config-dir=" + folder],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        lines = []

        def read_until(text):
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                line = host.stdout.readline()
                if not line:
                    return False
                lines.append(line.rstrip("\n"))
                if text in line:
                    return True
            return False

        if read_until('"event":"poll"'):
            with open(os.path.join(folder, "change.json"), "w") as f:
                json.dump(dict(good, relais=1), f)
            with open(os.path.join(folder, "recreate.json"), "w") as f:
                json.dump(dict(good, timeout=good["timeout"] + 1), f)
            with open(os.path.join(folder, "broken.json"), "w") as f:
                f.write("{")
            shutil.copy(config, os.path.join(folder, "add.json"))
            os.unlink(os.path.join(folder, "remove.json"))
            host.send_signal(signal.SIGHUP)
            if not read_until('"event":"reloaded"'):
                failures.append("no reloaded line")
        else:
            failures.append("the service run did not poll")
        host.send_signal(signal.SIGTERM)
        rest, err = host.communicate(timeout=60)
        lines += rest.splitlines()
        if host.returncode != 0:
            failures.append(f"service run: exit {host.returncode}\n{err}")
        outcomes = set()
        for line in lines:
            check(line, "reload run")
            event = json.loads(line)
            kinds.add(event["event"])
            if event["event"] == "reload":
                outcomes.add(event["outcome"])
        expected_outcomes = {"added", "removed", "changed", "recreated", "unchanged", "failed"}
        if outcomes != expected_outcomes:
            failures.append(f"reload outcomes seen: {sorted(outcomes)}")
    finally:
        shutil.rmtree(scratch)

    # Lines only the control routes make.
    for line in [
        '{"event":"control","device":"hall","who":"127.0.0.1:5000","change":"relay on",'
        '"outcome":"done","reason":null,"report":{"buzzer":{"RELAIS":1}}}',
        '{"event":"control","device":"hall","who":"127.0.0.1:5000","change":"alarm off",'
        '"outcome":"refused","reason":"hall is not connected","report":null}',
    ]:
        check(line, "control sample")

    expected = {"module", "create", "connect", "state", "report", "poll", "request", "trace",
                "note", "disconnect", "release", "reload", "reloaded"}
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
        '{"event":"reload","config":"a.json","outcome":"moved","reason":null}',
        '{"event":"control","device":"d","who":"x","change":"relay on","outcome":"done",'
        '"reason":null}',
    ]:
        if validator.is_valid(json.loads(bad)):
            failures.append(f"schema accepts a bad line: {bad}")

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
