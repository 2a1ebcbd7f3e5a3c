#!/usr/bin/env python3
"""Refuses include forms that slip past the layers' include trees.

Each library compiles against its own include tree, so a wrong-way include
with the project's own path fails to build. Two forms still build and would
let a layer reach what it must not:
- a relative path that climbs out of the file's folder (`#include "../x.h"`)
  names another area's file without going through its include tree;
- a Qt header named through its module folder (`<QtWidgets/QPushButton>`)
  is found through the Qt include root even where the module is not linked,
  so a logic file could use widgets.
Name project files from the include root (`"screens/shared/forms.h"`) and Qt
classes by their own header (`<QPushButton>`).

Usage: include_forms.py <folder> [<folder> ...]; prints each offending line
and exits 1 when there is one.
"""
import re
import sys
from pathlib import Path

FORMS = [
    (re.compile(r'^\s*#\s*include\s*"\.\./'), "a relative include that climbs out of its folder"),
    (re.compile(r"^\s*#\s*include\s*<Qt[A-Z][A-Za-z]*/"), "a Qt header named through its module folder"),
]


def main(folders):
    found = 0
    for folder in folders:
        for path in sorted(Path(folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                for pattern, what in FORMS:
                    if pattern.search(line):
                        found += 1
                        print(f"{path}:{number}: {what}: `{line.strip()}`")
    if found:
        print(f"\n{found} include(s) bypass the layers' include trees; include project files "
              "from the include root and Qt classes by their own header.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:] or ["src"]))
