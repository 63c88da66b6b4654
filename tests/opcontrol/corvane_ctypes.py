#!/usr/bin/env python3
"""python3's ctypes as the operating control's container: libcorvane.so's entry points, its faces' tables, the
page's three parameters put and read back, two instances sharing the control-wide state and one back form's loop,
its registration with the version the operating control's pages ask for.

    corvane_ctypes.py <libcorvane.so>

Written from the object model's description (records of function pointers whose first argument is the face, in
tests/support/com_ctypes.py) and from the control's published identity (class, interface and type library GUIDs,
DISPIDs), not from our headers.
"""

import base64
import ctypes
import os
import select
import stat
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from com_ctypes import *  # noqa: E402,F401,F403

ACTIVEGRAPH_CLASS = "A4D1E870-6C25-4F9B-B3D2-17E9F05C6B48"
IACTIVEGRAPHX = Guid.of("8C3E5A27-D4B1-4F06-A92E-3B7D1F6C0E85")
TYPE_LIBRARY = "1F6B2D90-7A3C-4E58-9B14-6D0E2C8A5F31"


class Control:
    """One instance of the control, reached through its dual interface."""

    def __init__(self, library, libc):
        self.libc = libc
        factory = FACE()
        expect(library.DllGetClassObject(ctypes.byref(Guid.of(ACTIVEGRAPH_CLASS)), ctypes.byref(IID_FACTORY),
                                         ctypes.byref(factory)) == S_OK, "the ActiveGraphX class's factory")
        self.face = FACE()
        expect(table(factory, FactoryTable).CreateInstance(factory, None, ctypes.byref(IACTIVEGRAPHX),
                                                           ctypes.byref(self.face)) == S_OK,
               "an instance made through IActiveGraphX")
        table(factory, FactoryTable).Release(factory)
        self.dispatch = table(self.face, DispatchTable)

    def member(self, name):
        member_id = ctypes.c_int32(-1)
        self.dispatch.IdOfName(self.face, name.encode(), ctypes.byref(member_id))
        return member_id.value

    def put(self, name, value):
        if isinstance(value, int):
            variant = Variant(VAR_I4)
            variant.value.i4 = value
            return self.dispatch.Invoke(self.face, self.member(name), PUT, ctypes.byref(variant), 1, None)
        raw = value.encode("cp1252")
        buffer = ctypes.create_string_buffer(raw, len(raw))
        variant = Variant(VAR_TEXT)
        variant.value.text = Text(ctypes.cast(buffer, ctypes.c_void_p), len(raw))
        return self.dispatch.Invoke(self.face, self.member(name), PUT, ctypes.byref(variant), 1, None)

    def get(self, name):
        variant = Variant(VAR_EMPTY)
        if self.dispatch.Invoke(self.face, self.member(name), GET, None, 0, ctypes.byref(variant)) != S_OK:
            return "<failed>"
        if variant.kind == VAR_EMPTY:
            return None
        if variant.kind in (VAR_I4, VAR_BOOL):
            return variant.value.i4 if variant.kind == VAR_I4 else variant.value.i2
        text = ctypes.string_at(variant.value.text.bytes, variant.value.text.length) \
            if variant.value.text.length else b""
        self.libc.free(variant.value.text.bytes)
        return text.decode("cp1252")

    def release(self):
        return self.dispatch.Release(self.face)


def main(path):
    home = tempfile.mkdtemp(prefix="dorvan-corvane-")
    os.environ["XDG_CONFIG_HOME"] = home + "/config"
    os.environ["XDG_DATA_HOME"] = home + "/data"
    library = ctypes.CDLL(path)
    libc = ctypes.CDLL(None)
    libc.free.argtypes = [ctypes.c_void_p]
    library.DllGetClassObject.restype = RESULT
    library.DllGetClassObject.argtypes = [ctypes.POINTER(Guid), ctypes.POINTER(Guid), ctypes.POINTER(FACE)]
    for name in ("DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"):
        getattr(library, name).restype = RESULT

    first = Control(library, libc)
    expect(library.DllCanUnloadNow() == S_FALSE, "a live instance keeps the library")
    expect([first.member(n) for n in ("Visible", "Caption", "Font", "Enabled", "Language", "AcxParams", "HostAdd")]
           == [1, -518, -512, -514, 15, 16, 17], "the published DISPIDs")
    expect(first.get("Caption") == "ActiveGraphX" and first.get("Visible") == -1, "the design-time form")

    # The page's parameters: HostAdd is the Base64 of "#7:" then "@127.0.0.1:8080".
    host_add = base64.b64encode(b"#7:").decode() + "@127.0.0.1:8080"
    expect(first.put("HostAdd", host_add) == S_OK and first.get("HostAdd") == "#7:@127.0.0.1:8080",
           "HostAdd normalised at the put")
    expect(first.put("HostAdd", base64.b64encode(b"admin:secret").decode() + "@127.0.0.1:80") == S_OK
           and first.get("HostAdd") == "admin:********@127.0.0.1:80", "a password never read back")
    expect(first.put("Language", "Deutsch") == S_OK and first.get("Language") == "fran\xe7ais",
           "a language waits for the next kernel start")
    expect(first.put("acxparams", "GRPH=1|ETAT=1|NOP=") == S_OK, "AcxParams put")

    # A second instance shares the control-wide state and the back form (its loop).
    second = Control(library, libc)
    expect(second.get("AcxParams") == "GRPH=1|ETAT=1|NOP=" and second.get("HostAdd") == first.get("HostAdd"),
           "the instances of a process share the page's parameters")
    faces = []
    for control in (first, second):
        face = FACE()
        expect(control.dispatch.QueryInterface(control.face, ctypes.byref(IID_CONTROL), ctypes.byref(face)) == S_OK,
               "the control interface")
        faces.append(face)
    loops = [table(face, ControlTable) for face in faces]
    descriptors = [loop.LoopDescriptor(face) for loop, face in zip(loops, faces)]
    expect(descriptors[0] >= 0 and descriptors[0] == descriptors[1], "one back form's loop for both instances")
    deadline = loops[0].NextDeadline(faces[0])
    expect(0 <= deadline <= 1000, f"the back form's start delay is armed ({deadline} ms)")
    poller = select.poll()
    poller.register(descriptors[0], select.POLLIN)
    poller.poll(deadline)
    expect(loops[1].Pump(faces[1]) == S_OK, "a pump through the second instance")
    for loop, face in zip(loops, faces):
        loop.Release(face)

    expect(first.release() == 0, "the first instance freed")
    expect(library.DllCanUnloadNow() == S_FALSE, "the second still keeps the library")
    expect(second.get("AcxParams") == "GRPH=1|ETAT=1|NOP=", "the second instance lives on")
    expect(second.release() == 0 and library.DllCanUnloadNow() == S_OK, "the library can unload again")

    folder = os.environ["XDG_CONFIG_HOME"] + "/dorvan"
    expect(library.DllRegisterServer() == S_OK, "registered")
    registration = open(folder + "/controls.ini", encoding="latin-1").read()
    expect("[" + ACTIVEGRAPH_CLASS + "]" in registration and "Name=ActiveGraphX" in registration
           and "Version=4,0,2,0" in registration and "TypeLibrary=" + TYPE_LIBRARY in registration
           and "Library=" + os.path.realpath(path) in registration, "the entry the host reads")
    expect(stat.S_IMODE(os.stat(folder + "/controls.ini").st_mode) == 0o600, "the file is the user's only")
    expect(library.DllUnregisterServer() == S_OK and ACTIVEGRAPH_CLASS not in open(folder + "/controls.ini").read(),
           "unregistered")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
