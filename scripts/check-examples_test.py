#!/usr/bin/env python3
"""check-examples.py on small documents: which lines are examples, and that a
failing, misplaced or unbounded example is reported by file and line while
good ones pass. The programs are stand-in shell scripts."""
import importlib.util
import os
import stat
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-examples.py")
found = importlib.util.spec_from_file_location("check_examples", SCRIPT)
check_examples = importlib.util.module_from_spec(found)
found.loader.exec_module(check_examples)


class ExtractTest(unittest.TestCase):
    def test_examples_of_each_block_form(self):
        cases = [
            ("indented, continued",
             "Text:\n\n    build/demo/tools/a/a --x=1 \\\n        --y=2 f.json\n\nMore.\n",
             [(3, "build/demo/tools/a/a --x=1 --y=2 f.json")]),
            ("in a list item, output and synopsis left out",
             "- `a [OPTIONS]` does it:\n\n      build/plain/tools/a/a -e '6 * 7'\n"
             "      build/plain/tools/a/a two\n\n  Its output:\n\n"
             "      {\"event\":\"poll\"}\n\n- next item\n",
             [(3, "build/plain/tools/a/a -e '6 * 7'"), (4, "build/plain/tools/a/a two")]),
            ("fenced",
             "Run:\n\n```sh\nbuild/plain/tools/q/q file.q\nsh scripts/test.sh\n```\n",
             [(4, "build/plain/tools/q/q file.q")]),
            ("synopses and the project's own commands",
             "Use:\n\n    alarmunit --script=FILE.q\n    sh scripts/demo.sh\n"
             "    cmake -S . -B build/dev\n",
             []),
            ("an indented line straight after text is no block",
             "Text that goes on\n    build/plain/tools/a/a\n", []),
            ("text of a list item indented as a block of the text above",
             "Para.\n\n- item\n\n    build/plain/tools/a/a in the item's text\n", []),
        ]
        for what, text, expected in cases:
            with self.subTest(what):
                self.assertEqual(expected, check_examples.examples(text))


class RunTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.source = os.path.join(self.tmp.name, "src")
        self.build = os.path.join(self.tmp.name, "build")
        self.write(self.source, "scripts/demo.sh",
                   "cmake --build build/demo --target buzzerhost alarmunit_main\n")
        # A host that fails on an unknown option and otherwise polls once;
        # a unit that prints its terminal and waits for its signal; a
        # program that prints nothing and ends at once.
        self.program("buzzerhost", 'for a; do case "$a" in --bad) exit 2;; esac; done\n'
                     'echo \'{"event":"poll"}\'\n'
                     'case "$*" in *--polls*) exit 0;; esac\n'
                     'trap "exit 0" TERM; while :; do sleep 0.1; done\n')
        self.program("alarmunit", 'echo /dev/null\ntrap "exit 0" TERM; while :; do sleep 0.1; done\n')
        self.program("quiet", "exit 0\n", folder="alarmunit2", name="alarmunit")

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, root, rel, text):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def program(self, tool, body, folder=None, name=None):
        path = self.write(self.build, f"tools/{folder or tool}/{name or tool}", "#!/bin/sh\n" + body)
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)

    def check(self, lines):
        self.write(self.source, "DOC.md", "Examples:\n\n" + "".join(f"    {l}\n" for l in lines))
        done = subprocess.run([sys.executable, SCRIPT, self.source, self.build, "DOC.md"],
                              capture_output=True, text=True, timeout=120)
        return done.returncode, done.stderr

    def test_good_examples_pass_bounded_or_not(self):
        code, err = self.check([
            "build/demo/tools/buzzerhost/buzzerhost --polls=3 x.json",
            "build/demo/tools/buzzerhost/buzzerhost --simulate x.json",  # until stopped
            "build/demo/tools/alarmunit/alarmunit state=0x05",
        ])
        self.assertEqual((0, ""), (code, err))

    def test_each_fault_is_named_by_its_line(self):
        cases = [
            ("a changed option", "build/demo/tools/buzzerhost/buzzerhost --bad x.json",
             "exit status 2"),
            ("a folder neither command builds", "build/dev/tools/buzzerhost/buzzerhost --polls=1",
             "build/dev is built by neither README command"),
            ("a program the demo does not build", "build/demo/tools/quiet/quiet",
             "sh scripts/demo.sh does not build quiet"),
            ("a program that is not there", "build/plain/tools/gone/gone", "no program"),
            ("a unit that never shows its terminal", "build/plain/tools/alarmunit2/alarmunit",
             "exit status 0, no terminal path came"),
        ]
        for what, line, reason in cases:
            with self.subTest(what):
                code, err = self.check(["build/plain/tools/buzzerhost/buzzerhost --polls=1", line])
                self.assertEqual(1, code)
                self.assertIn(f"DOC.md:4: {line}\n  {reason}", err)
                self.assertNotIn("DOC.md:3", err)


if __name__ == "__main__":
    unittest.main()
