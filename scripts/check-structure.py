#!/usr/bin/env python3
"""Checks the arrows drawn from the includes against the libraries' links.

Reads the library register a configure writes (BUILD/quorvi_libraries.json)
and the #include lines of the project's files, and fails when
  - a file under app/ or assets/lib/ includes a file under tools/, or a file
    under assets/lib/ includes one under app/ (no arrow points back up);
  - a library's own sources or headers include a project header of a library
    it does not link, directly or through what it links (glog, gflags and
    libbson likewise);
  - a library links another library, or glog, gflags or libbson, and none of
    its sources or headers includes a header of it;
  - the libraries' links form a cycle.
Tests are held to the first rule only: they may use helpers of any library.
Usage: check-structure.py SOURCE-DIR BUILD-DIR
"""
import json
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# Libraries outside the project, and the include prefixes that show their use.
EXTERNAL = {
    "PkgConfig::GLOG": ("glog/",),
    "PkgConfig::GFLAGS": ("gflags/",),
    "PkgConfig::BSON": ("bson/", "bson.h"),
}
TEST_FILE = re.compile(r"(_test|_bench|_fuzz|test_?util)\.(cc|h)$")


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return INCLUDE.findall(f.read())


def main():
    root, build = (os.path.abspath(a) for a in sys.argv[1:3])
    with open(os.path.join(build, "quorvi_libraries.json")) as f:
        libs = json.load(f)
    problems = []

    # Rule 1 over every file of the tree, tests included.
    for top in ("app", "assets/lib"):
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if not name.endswith((".cc", ".h")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                for _, inc in includes(path):
                    if inc.startswith("tools/"):
                        problems.append(f"{rel} includes {inc}: app/ and assets/lib/ never use tools/")
                    elif top == "assets/lib" and inc.startswith("app/"):
                        problems.append(f"{rel} includes {inc}: assets/lib/ never uses app/")

    # Which library owns each project header: the one that lists it, else the
    # library whose sources sit in the header's folder.
    owner = {}
    for name, lib in libs.items():
        for h in lib["headers"]:
            owner[os.path.relpath(h, root)] = name
    folder_libs = {}
    for name, lib in libs.items():
        folder_libs.setdefault(lib["dir"], []).append(name)

    def owner_of(inc):
        if inc in owner:
            return owner[inc]
        found = folder_libs.get(os.path.dirname(inc), [])
        return found[0] if len(found) == 1 else None

    def external_reach(names):
        return {d for n in names for d in libs[n]["deps"] if d in EXTERNAL}

    def closure(name, seen=None):
        seen = set() if seen is None else seen
        for dep in libs[name]["deps"]:
            if dep in libs and dep not in seen:
                seen.add(dep)
                closure(dep, seen)
        return seen

    for name, lib in sorted(libs.items()):
        files = [f for f in lib["srcs"] + lib["headers"] if not TEST_FILE.search(f)]
        reach = closure(name) | {name}
        reach_external = external_reach(reach)
        used = set()
        for path in files:
            rel = os.path.relpath(path, root)
            for kind, inc in includes(path):
                for dep, prefixes in EXTERNAL.items():
                    if kind == "<" and inc.startswith(prefixes):
                        used.add(dep)
                        if dep not in reach_external:
                            problems.append(f"{rel} includes <{inc}>, which {name} does not link")
                if kind != '"' or not os.path.exists(os.path.join(root, inc)):
                    continue
                if inc.startswith("testing/"):
                    problems.append(f"{rel} includes {inc}: test helpers are for tests")
                    continue
                dep = owner_of(inc)
                if dep is None:
                    continue
                used.add(dep)
                if dep not in reach:
                    problems.append(f"{rel} includes {inc} of {dep}, which {name} does not link")
        for dep in lib["deps"]:
            if (dep in libs or dep in EXTERNAL) and dep not in used:
                problems.append(f"{name} links {dep} and includes none of its headers")

    # No cycle among the links.
    state = {}

    def visit(name, path):
        state[name] = "open"
        for dep in libs[name]["deps"]:
            if dep not in libs:
                continue
            if state.get(dep) == "open":
                problems.append("cycle: " + " -> ".join(path + [dep]))
            elif dep not in state:
                visit(dep, path + [dep])
        state[name] = "done"

    for name in sorted(libs):
        if name not in state:
            visit(name, [name])

    for p in problems:
        print("check-structure: " + p, file=sys.stderr)
    if problems:
        return 1
    print(f"check-structure: {len(libs)} libraries, arrows point one way, links match includes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
