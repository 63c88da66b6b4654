#!/usr/bin/python3
"""The operating control's package as DorvanTool built from the tree serves it: the program (in a network namespace
of the test's own) answers /WEB/LIB.cab-243544 with the bytes of controls/corvane.pkg built beside it; the package
is the one whose digest the control host was built with (hashlib and sha256sum agree), its manifest names the
operating control's class, version "4,0,2,0" and libcorvane.so with that file's digest; the library taken out of
the downloaded package is loaded by python3's ctypes and hands out the class's factory. curl fetches it too.

    corvane_package.py <DorvanTool> <controls folder> <AcxKnownPackages.h>
"""

import ctypes
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from program_runner import Program, in_own_namespace, request  # noqa: E402

ANSWERS = r"the web server answers on "
CLASS = "A4D1E870-6C25-4F9B-B3D2-17E9F05C6B48"


class Guid(ctypes.Structure):
    _fields_ = [("data1", ctypes.c_uint32), ("data2", ctypes.c_uint16), ("data3", ctypes.c_uint16),
                ("data4", ctypes.c_uint8 * 8)]

    @staticmethod
    def of(text):
        raw = bytes.fromhex(text.replace("-", ""))
        return Guid(int.from_bytes(raw[0:4], "big"), int.from_bytes(raw[4:6], "big"),
                    int.from_bytes(raw[6:8], "big"), (ctypes.c_uint8 * 8)(*raw[8:16]))


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    dorvantool, controls, header = (os.path.abspath(a) for a in sys.argv[1:])
    in_own_namespace()
    work = tempfile.mkdtemp(prefix="corvane-package-")
    built = open(os.path.join(controls, "corvane.pkg"), "rb").read()
    program = Program(dorvantool, os.path.join(work, "program"))
    shutil.copytree(controls, os.path.join(program.folder, "controls"))
    try:
        program.start()
        program.wait_line(ANSWERS)
        status, headers, served = request("GET", "/WEB/LIB.cab-243544")
        assert status == 200, status
        assert served == built, "the program serves the package built beside it (%d, %d bytes)" % (
            len(served), len(built))
        fetched = os.path.join(work, "fetched.pkg")
        # curl as a user runs it: no sanitizer runtime preloaded, no proxy for the loopback.
        plain = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
        curl = subprocess.run(["curl", "-sS", "--noproxy", "*", "--max-time", "30", "-o", fetched,
                               "-w", "%{http_code}", "http://127.0.0.1/WEB/LIB.cab-243544"],
                              capture_output=True, timeout=60, env=plain)
        assert curl.stdout == b"200" and open(fetched, "rb").read() == built, curl

        # The digest the host installs by: ours, sha256sum's and the host's list agree.
        ours = hashlib.sha256(served).hexdigest()
        theirs = subprocess.check_output(["sha256sum", fetched]).split()[0].decode()
        assert ours == theirs, (ours, theirs)
        assert ours in re.findall(r'"([0-9a-f]{64})"', open(header).read()), "the host's list lacks " + ours

        # The manifest: the class, the version the pages ask for, the library with its digest.
        with tarfile.open(fileobj=io.BytesIO(served)) as archive:
            manifest = archive.extractfile("manifest").read().decode()
            library = archive.extractfile("libcorvane.so").read()
        assert re.search(r"^CLSID=%s$" % CLASS, manifest, re.M | re.I), manifest
        assert re.search(r"^Version=4,0,2,0$", manifest, re.M), manifest
        line = re.search(r"^File=libcorvane\.so ([0-9a-f]{64})$", manifest, re.M)
        assert line and line.group(1) == hashlib.sha256(library).hexdigest(), manifest

        # The library out of the package is the operating control.
        path = os.path.join(work, "libcorvane.so")
        with open(path, "wb") as f:
            f.write(library)
        loaded = ctypes.CDLL(path)
        loaded.DllGetClassObject.restype = ctypes.c_int32
        loaded.DllCanUnloadNow.restype = ctypes.c_int32
        factory = ctypes.c_void_p()
        assert loaded.DllGetClassObject(ctypes.byref(Guid.of(CLASS)),
                                        ctypes.byref(Guid.of("00000001-0000-0000-C000-000000000046")),
                                        ctypes.byref(factory)) == 0 and factory.value, "the class's factory"
        assert loaded.DllCanUnloadNow() == 0, "a factory keeps nothing alive"

        # Another number is not a package.
        status, _, _ = request("GET", "/WEB/LIB.cab-243545")
        assert status == 404, status
    finally:
        program.stop()
    print("served and verified: %d bytes, sha256 %s" % (len(built), ours))
    return 0


if __name__ == "__main__":
    sys.exit(main())
