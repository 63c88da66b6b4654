#!/usr/bin/env python3
"""Tests of tools/check-layers on a small source tree of its own: a tree that keeps its layers passes, and each
kind of fault is reported once, as file:line, with exit status 1.

    check_layers_test.py <path of tools/check-layers>
"""

import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check-layers")

# Four layers: platform/os at the bottom, a store folder with a CMakeLists.txt of its own, kernel, tree;
# platform/loop beside platform/os, linked by nobody but tree.
GOOD = {
    "src/CMakeLists.txt": """# the layers
dorvan_library(dorvan_platform_os   platform/os)
dorvan_library(dorvan_platform_loop platform/loop DEPS dorvan_platform_os)
add_subdirectory(store)
dorvan_library(dorvan_kernel kernel DEPS dorvan_store
                                         dorvan_platform_os)
dorvan_library(dorvan_tree tree DEPS dorvan_kernel dorvan_platform_loop)  # dorvan_shell in a comment
add_executable(program Main.cpp)
""",
    "src/store/CMakeLists.txt": "add_library(dorvan_store STATIC Store.cpp)\n"
                                "target_link_libraries(dorvan_store PRIVATE dorvan_warnings)\n",
    "src/store/Store.h": "#pragma once\n",
    "src/platform/os/Files.h": '#pragma once\n#include <string>\n#include "Check.h"\n',
    "src/platform/loop/Loop.h": '#pragma once\n#include "platform/os/Files.h"\n',
    "src/kernel/K2Buffer.h": '#pragma once\n#include "platform/os/Files.h"\n#include "store/Store.h"\n',
    "src/kernel/K2Buffer.cpp": '#include "kernel/K2Buffer.h"\n#include "gtest/gtest.h"\n',
    "src/tree/Nod.h": '#pragma once\n#include "kernel/K2Buffer.h"\n#include "platform/loop/Loop.h"\n',
    "src/Main.cpp": '#include "tree/Nod.h"\n',
}

# (what is changed, {file: new content}, the lines expected on stdout)
CASES = [
    ("an include of a higher layer",
     {"src/kernel/K2Buffer.cpp": '#include "kernel/K2Buffer.h"\n\n#include "tree/Nod.h"\n'},
     ['src/kernel/K2Buffer.cpp:3: includes "tree/Nod.h": tree is above kernel in the layers']),
    ("an include of a higher layer from a sub-folder",
     {"src/kernel/detail/Inner.h": '#pragma once\n#include "tree/Nod.h"\n'},
     ['src/kernel/detail/Inner.h:2: includes "tree/Nod.h": tree is above kernel in the layers']),
    ("an include of a lower layer that is not linked",
     {"src/kernel/K2Buffer.h": GOOD["src/kernel/K2Buffer.h"] + '#include "platform/loop/Loop.h"\n'},
     ['src/kernel/K2Buffer.h:4: includes "platform/loop/Loop.h": dorvan_kernel does not link dorvan_platform_loop']),
    ("an include that climbs out with ..",
     {"src/kernel/K2Buffer.cpp": '#include "../tree/Nod.h"\n'},
     ['src/kernel/K2Buffer.cpp:1: includes "../tree/Nod.h": a path with ".." reaches past the include roots']),
    ("a link to a higher layer",
     {"src/CMakeLists.txt": GOOD["src/CMakeLists.txt"].replace(
         "DEPS dorvan_store\n", "DEPS dorvan_store dorvan_tree\n")},
     ["src/CMakeLists.txt:5: dorvan_kernel links dorvan_tree, which is above it in the layers"]),
    ("a link to an unknown library",
     {"src/CMakeLists.txt": GOOD["src/CMakeLists.txt"].replace("DEPS dorvan_platform_os)", "DEPS dorvan_sql)")},
     ["src/CMakeLists.txt:3: dorvan_platform_loop links dorvan_sql, which is not a layer declared in src/CMakeLists.txt",
      'src/platform/loop/Loop.h:2: includes "platform/os/Files.h": dorvan_platform_loop does not link dorvan_platform_os']),
    ("a link that none of the library's files needs",
     {"src/CMakeLists.txt": GOOD["src/CMakeLists.txt"].replace(
         "dorvan_tree tree DEPS dorvan_kernel dorvan_platform_loop)", "dorvan_tree tree DEPS dorvan_kernel dorvan_store dorvan_platform_loop)")},
     ["src/CMakeLists.txt:7: dorvan_tree links dorvan_store, which none of its files includes"]),
    ("an include of a header internal to another folder",
     {"src/kernel/K2Raw.h": "#pragma once\n\n// Internal to the kernel: the buffer's own pieces.\n\n#include <string>\n",
      "src/kernel/K2Buffer.cpp": '#include "kernel/K2Buffer.h"\n#include "kernel/K2Raw.h"\n',
      "src/tree/Nod.h": GOOD["src/tree/Nod.h"] + '#include "kernel/K2Raw.h"\n'},
     ['src/tree/Nod.h:4: includes "kernel/K2Raw.h": the header is internal to kernel']),
    ("a header that only speaks of internal texts after its includes is public",
     {"src/kernel/K2Raw.h": '#pragma once\n#include <string>\n// Internal to the page builder, said after the includes.\n',
      "src/tree/Nod.h": GOOD["src/tree/Nod.h"] + '#include "kernel/K2Raw.h"\n'},
     []),
    ("a link of a folder with its own CMakeLists.txt to a higher layer",
     {"src/store/CMakeLists.txt": "add_library(dorvan_store STATIC Store.cpp)\n"
                                  "target_link_libraries(dorvan_store PUBLIC dorvan_kernel)\n"},
     ["src/store/CMakeLists.txt:2: dorvan_store links dorvan_kernel, which is above it in the layers"]),
]


def write_tree(root, files):
    for name, content in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)


def run(files):
    with tempfile.TemporaryDirectory(prefix="dorvan-layers-") as root:
        write_tree(root, files)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout.splitlines(), done.stderr


def main():
    failures = 0
    code, out, err = run(GOOD)
    if code != 0 or out:
        print(f"FAIL a tree that keeps its layers: status {code}\n{chr(10).join(out)}{err}")
        failures += 1
    for what, change, expected in CASES:
        code, out, err = run({**GOOD, **change})
        wanted = 1 if expected else 0
        if code != wanted or out != expected:
            print(f"FAIL {what}: status {code} ({wanted} expected)\n  got:      {out}\n  expected: {expected}\n{err}")
            failures += 1
    code, out, err = run({"src/CMakeLists.txt": "# nothing declared\n"})
    if code != 2:
        print(f"FAIL a tree without layers: status {code} (2 expected)")
        failures += 1
    print(f"check-layers: {len(CASES) + 2 - failures} of {len(CASES) + 2} cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
