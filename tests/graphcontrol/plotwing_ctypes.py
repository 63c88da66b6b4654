#!/usr/bin/env python3
"""python3's ctypes as the graph control's container: libplotwing.so's entry points, its faces' tables, the page's
three parameters, the control's loop pumped until it applied them, its registration.

    plotwing_ctypes.py <libplotwing.so>

Written from the object model's description (records of function pointers whose first argument is the face, in
tests/support/com_ctypes.py) and from the control's published identity (class, interface and type library GUIDs,
member names), not from our headers.
"""

import ctypes
import os
import select
import stat
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from com_ctypes import *  # noqa: E402,F401,F403

PLOTWING_CLASS = "5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73"
IPLOTWING = Guid.of("6E0F3A94-B25D-4C17-9F8A-2D4B7E1C5A36")
TYPE_LIBRARY = "D2B85E17-4C69-4A3F-8E07-59C1A4D3B6F2"


def main(path):
    home = tempfile.mkdtemp(prefix="dorvan-plotwing-")
    os.environ["XDG_CONFIG_HOME"] = home + "/config"
    os.environ["XDG_DATA_HOME"] = home + "/data"
    library = ctypes.CDLL(path)
    libc = ctypes.CDLL(None)
    libc.free.argtypes = [ctypes.c_void_p]
    library.DllGetClassObject.restype = RESULT
    library.DllGetClassObject.argtypes = [ctypes.POINTER(Guid), ctypes.POINTER(Guid), ctypes.POINTER(FACE)]
    for name in ("DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"):
        getattr(library, name).restype = RESULT

    factory = FACE()
    expect(library.DllGetClassObject(ctypes.byref(Guid.of(PLOTWING_CLASS)), ctypes.byref(IID_FACTORY),
                                     ctypes.byref(factory)) == S_OK, "the Plotwing class's factory")
    control = FACE()
    expect(table(factory, FactoryTable).CreateInstance(factory, None, ctypes.byref(IPLOTWING), ctypes.byref(control))
           == S_OK, "an instance made through IPlotwing")
    table(factory, FactoryTable).Release(factory)
    expect(library.DllCanUnloadNow() == S_FALSE, "a live instance keeps the library")
    dispatch = table(control, DispatchTable)

    def member(name):
        member_id = ctypes.c_int32(-1)
        dispatch.IdOfName(control, name.encode(), ctypes.byref(member_id))
        return member_id.value

    def put(name, value):
        if isinstance(value, int):
            variant = Variant(VAR_I4)
            variant.value.i4 = value
            return dispatch.Invoke(control, member(name), PUT, ctypes.byref(variant), 1, None)
        raw = value.encode("latin-1")
        buffer = ctypes.create_string_buffer(raw, len(raw))
        variant = Variant(VAR_TEXT)
        variant.value.text = Text(ctypes.cast(buffer, ctypes.c_void_p), len(raw))
        return dispatch.Invoke(control, member(name), PUT, ctypes.byref(variant), 1, None)

    def get(name):
        variant = Variant(VAR_EMPTY)
        if dispatch.Invoke(control, member(name), GET, None, 0, ctypes.byref(variant)) != S_OK:
            return None
        if variant.kind in (VAR_I4, VAR_BOOL):
            return variant.value.i4 if variant.kind == VAR_I4 else variant.value.i2
        text = ctypes.string_at(variant.value.text.bytes, variant.value.text.length) \
            if variant.value.text.length else b""
        libc.free(variant.value.text.bytes)
        return text.decode("latin-1")

    for written, read in (("7", "0"), ("x", "0"), ("2", "2"), ("1", "1")):
        expect(put("language", written) == S_OK and get("Language") == read, f"language {written} reads {read}")
    expect(get("Caption") == "Plotwing", "the form's caption")
    expect(put("AxBorderStyle", 9) == E_INVALIDARG and get("AxBorderStyle") == 0, "a border style out of range")

    host_add = "IzEy@PC12:8080@2|0||d:\\data|"
    expect(put("HostAdd", host_add) == S_OK and put("acxparams", "GRPH=7|NOP=") == S_OK, "the page's parameters")
    face = FACE()
    expect(dispatch.QueryInterface(control, ctypes.byref(IID_CONTROL), ctypes.byref(face)) == S_OK,
           "the control interface")
    loop = table(face, ControlTable)
    expect(loop.SetContainer(face, None, 640, 480) == S_OK, "no window yet")
    work_folder = home + "/data/dorvan/d/data/PC12"
    for _ in range(300):
        if os.path.isdir(work_folder):
            break
        poller = select.poll()
        poller.register(loop.LoopDescriptor(face), select.POLLIN)
        poller.poll(loop.NextDeadline(face))
        expect(loop.Pump(face) == S_OK, "a pump")
    expect(os.path.isdir(work_folder), "the apply made the work folder in the user's data folder")
    expect(get("HostAdd") == host_add and get("AcxParams") == "GRPH=7|NOP=", "the parameters read back")
    loop.Release(face)
    expect(dispatch.Release(control) == 0, "the last reference frees the instance")
    expect(library.DllCanUnloadNow() == S_OK, "the library can unload again")

    folder = os.environ["XDG_CONFIG_HOME"] + "/dorvan"
    expect(library.DllRegisterServer() == S_OK, "registered")
    registration = open(folder + "/controls.ini", encoding="latin-1").read()
    expect("[" + PLOTWING_CLASS + "]" in registration and "Name=Plotwing" in registration
           and "Version=1,0,0,0" in registration and "TypeLibrary=" + TYPE_LIBRARY in registration
           and "Library=" + os.path.realpath(path) in registration, "the entry the host reads")
    expect(stat.S_IMODE(os.stat(folder + "/controls.ini").st_mode) == 0o600, "the file is the user's only")
    expect(library.DllUnregisterServer() == S_OK and PLOTWING_CLASS not in open(folder + "/controls.ini").read(),
           "unregistered")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
