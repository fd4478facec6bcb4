#!/usr/bin/env python3
"""Each rule of check-structure.py on a small tree: a clean one passes, and
each planted fault is reported."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-structure.py")


class CheckStructureTest(unittest.TestCase):
    def run_check(self, files, libs):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in files.items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write(text)
            register = {}
            for name, (folder, srcs, headers, deps) in libs.items():
                register[name] = {
                    "dir": folder,
                    "srcs": [os.path.join(root, folder, s) for s in srcs],
                    "headers": [os.path.join(root, folder, h) for h in headers],
                    "deps": deps,
                }
            with open(os.path.join(root, "quorvi_libraries.json"), "w") as f:
                json.dump(register, f)
            done = subprocess.run([sys.executable, SCRIPT, root, root],
                                  capture_output=True, text=True)
            return done.returncode, done.stderr

    # A lower library (low) and one above it (high) that links it.
    FILES = {
        "assets/lib/low/low.h": "int low();\n",
        "assets/lib/low/low.cc": '#include "assets/lib/low/low.h"\n',
        "app/high/high.h": '#include "assets/lib/low/low.h"\n',
        "app/high/high.cc": '#include "app/high/high.h"\n#include <glog/logging.h>\n',
        "tools/prog/prog.h": "int prog();\n",
    }
    LIBS = {
        "low": ("assets/lib/low", ["low.cc"], ["low.h"], []),
        "high": ("app/high", ["high.cc"], ["high.h"], ["low", "PkgConfig::GLOG"]),
    }

    def test_clean_tree_passes(self):
        rc, err = self.run_check(self.FILES, self.LIBS)
        self.assertEqual(rc, 0, err)

    def test_each_fault_is_reported(self):
        cases = [
            ("app/ includes tools/",
             {"app/high/high.cc": '#include "tools/prog/prog.h"\n'}, {},
             "never use tools/"),
            ("a test under app/ includes tools/",
             {"app/high/high_test.cc": '#include "tools/prog/prog.h"\n'}, {},
             "never use tools/"),
            ("a lower library includes a higher one",
             {"assets/lib/low/low.cc": '#include "app/high/high.h"\n'}, {},
             "assets/lib/ never uses app/"),
            ("an include without a link",
             {}, {"high": ("app/high", ["high.cc"], ["high.h"], ["PkgConfig::GLOG"])},
             "of low, which high does not link"),
            ("a link without an include",
             {"app/high/high.h": "int high();\n"}, {},
             "high links low and includes none of its headers"),
            ("glog included, not linked",
             {}, {"high": ("app/high", ["high.cc"], ["high.h"], ["low"])},
             "includes <glog/logging.h>, which high does not link"),
            ("glog linked, not included",
             {"app/high/high.cc": '#include "app/high/high.h"\n'}, {},
             "high links PkgConfig::GLOG and includes none"),
            ("a cycle of links",
             {"assets/lib/low/low.cc": '#include "assets/lib/low/low.h"\n'},
             {"low": ("assets/lib/low", ["low.cc"], ["low.h"], ["high"])},
             "cycle: "),
        ]
        for what, file_changes, lib_changes, message in cases:
            with self.subTest(what):
                rc, err = self.run_check({**self.FILES, **file_changes},
                                         {**self.LIBS, **lib_changes})
                self.assertEqual(rc, 1, err)
                self.assertIn(message, err)


if __name__ == "__main__":
    unittest.main()
