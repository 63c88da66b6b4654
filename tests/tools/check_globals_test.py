#!/usr/bin/env python3
"""Tests of tools/check-globals on small libraries of its own, built here with g++ and ar: constants, the
allowed entries and their guard variables pass; each kind of writable global is named with its library and
object, with exit status 1; an allowed list without reasons, or no library at all, gives exit status 2.

    check_globals_test.py <path of tools/check-globals>
"""

import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check-globals")

# What every library of a good build may hold: read-only tables, a descriptor and a table built on first use
# (both allowed, their guard variables with them), a stateless object with a constant initialiser.
GOOD = {
    "Table.cpp": """
#include <array>
#include <string>
#include <string_view>
const std::array<std::string_view, 2> kNames = { "one", "two" };
namespace { constexpr int kLimits[] = { 1, 2, 3 }; }
int Limit(int n) { return kLimits[n]; }
struct TClass { std::string name; };
const TClass& StaticClass() { static const TClass cls { std::string(40, 'c') }; return cls; }
const std::string& Texts() { static const std::string texts = std::string(40, 't'); return texts; }
""",
}
ALLOWED = """# a comment, then a blank line

StaticClass()::cls -- a class descriptor, built once
*::texts -- a fixed table built on first use
DW.ref.* -- the compiler's reference to the exception personality
"""

# (what is added, {source: content}, the lines expected on stdout up to their "(class, section)")
CASES = [
    ("a mutable global of a unit",
     {"Counter.cpp": "namespace { int g_count = 0; }\nint Next() { return ++g_count; }\n"},
     ["libdorvan_sample.a[Counter.cpp.o]: (anonymous namespace)::g_count"]),
    ("a function-local static and its guard",
     {"Cache.cpp": "#include <string>\nstd::string Make();\n"
                   "std::string& Last() { static std::string last = Make(); return last; }\n"},
     ["libdorvan_sample.a[Cache.cpp.o]: Last[abi:cxx11]()::last",
      "libdorvan_sample.a[Cache.cpp.o]: guard variable for Last[abi:cxx11]()::last"]),
    ("an inline variable of a header",
     {"Shared.cpp": "inline int g_shared = 7;\nint Shared() { return g_shared++; }\n"},
     ["libdorvan_sample.a[Shared.cpp.o]: g_shared"]),
    ("a static member",
     {"Member.cpp": "struct TRegistry { static int s_count; };\nint TRegistry::s_count = 3;\n"},
     ["libdorvan_sample.a[Member.cpp.o]: TRegistry::s_count"]),
]


def build(root, sources):
    objects = os.path.join(root, "objects")
    os.makedirs(objects, exist_ok=True)
    library = os.path.join(root, "src", "libdorvan_sample.a")
    os.makedirs(os.path.dirname(library), exist_ok=True)
    made = []
    for name, content in sources.items():
        source = os.path.join(objects, name)
        with open(source, "w", encoding="utf-8") as f:
            f.write(content)
        made.append(source + ".o")
        subprocess.run(["g++", "-std=c++20", "-O1", "-c", source, "-o", made[-1]], check=True, timeout=120)
    subprocess.run(["ar", "rcs", library] + made, check=True, timeout=60)


def run(sources, allowed=ALLOWED):
    with tempfile.TemporaryDirectory(prefix="dorvan-globals-") as root:
        if sources:
            build(root, sources)
        allowed_path = os.path.join(root, "globals.allowed")
        with open(allowed_path, "w", encoding="utf-8") as f:
            f.write(allowed)
        done = subprocess.run([sys.executable, CHECK, root, allowed_path], capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout.splitlines(), done.stderr


def main():
    failures = 0
    total = 0

    def expect(what, ok, detail):
        nonlocal failures, total
        total += 1
        if not ok:
            print(f"FAIL {what}\n{detail}")
            failures += 1

    code, out, err = run(GOOD)
    expect("a library of constants and allowed descriptors", code == 0 and not out, f"status {code}\n{out}\n{err}")
    for what, added, expected in CASES:
        code, out, err = run({**GOOD, **added})
        named = [line.rsplit(" (", 1)[0] for line in out]
        expect(what, code == 1 and named == expected,
               f"status {code} (1 expected)\n  got:      {out}\n  expected: {expected}\n{err}")
    code, out, err = run(GOOD, ALLOWED + "Texts()::texts\n")
    expect("an allowed entry without its reason", code == 2 and "pattern> -- <reason>" in err, f"status {code}\n{err}")
    code, out, err = run({})
    expect("a build without libraries", code == 2 and "no library" in err, f"status {code}\n{err}")
    print(f"check-globals: {total - failures} of {total} cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
