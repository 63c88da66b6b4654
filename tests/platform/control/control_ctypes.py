#!/usr/bin/env python3
"""python3's ctypes as a foreign caller of a control library: the entry points, the faces' tables, variants.

    control_ctypes.py <library.so>

Written from the object model's description (records of function pointers whose first argument is the face),
not from our headers: it declares its own records, so that a layout change on our side shows here.
"""

import ctypes
import os
import stat
import sys
import tempfile

S_OK, S_FALSE = 0, 1
E_NOINTERFACE = -2147467262  # 0x80004002
CLASS_NOT_AVAILABLE = -2147221231  # 0x80040111
UNKNOWN_NAME = -2147352570  # 0x80020006
VAR_EMPTY, VAR_I4, VAR_TEXT = 0, 3, 8
METHOD, GET, PUT = 1, 2, 4


class Guid(ctypes.Structure):
    _fields_ = [("data1", ctypes.c_uint32), ("data2", ctypes.c_uint16), ("data3", ctypes.c_uint16),
                ("data4", ctypes.c_uint8 * 8)]

    @staticmethod
    def of(text):
        digits = text.replace("-", "")
        raw = bytes.fromhex(digits)
        return Guid(int.from_bytes(raw[0:4], "big"), int.from_bytes(raw[4:6], "big"),
                    int.from_bytes(raw[6:8], "big"), (ctypes.c_uint8 * 8)(*raw[8:16]))


class Text(ctypes.Structure):
    _fields_ = [("bytes", ctypes.c_void_p), ("length", ctypes.c_uint32)]


class Value(ctypes.Union):
    _fields_ = [("i2", ctypes.c_int16), ("i4", ctypes.c_int32), ("text", Text), ("ref", ctypes.c_void_p)]


class Variant(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_uint16), ("reserved", ctypes.c_uint16 * 3), ("value", Value)]


FACE = ctypes.c_void_p
RESULT = ctypes.c_int32
QUERY = ctypes.CFUNCTYPE(RESULT, FACE, ctypes.POINTER(Guid), ctypes.POINTER(FACE))
COUNT = ctypes.CFUNCTYPE(ctypes.c_uint32, FACE)
CREATE = ctypes.CFUNCTYPE(RESULT, FACE, FACE, ctypes.POINTER(Guid), ctypes.POINTER(FACE))
LOCK = ctypes.CFUNCTYPE(RESULT, FACE, ctypes.c_int32)
ID_OF_NAME = ctypes.CFUNCTYPE(RESULT, FACE, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32))
INVOKE = ctypes.CFUNCTYPE(RESULT, FACE, ctypes.c_int32, ctypes.c_uint16, ctypes.POINTER(Variant), ctypes.c_uint32,
                          ctypes.POINTER(Variant))
UNKNOWN_FIELDS = [("QueryInterface", QUERY), ("AddRef", COUNT), ("Release", COUNT)]


class UnknownTable(ctypes.Structure):
    _fields_ = UNKNOWN_FIELDS


class FactoryTable(ctypes.Structure):
    _fields_ = UNKNOWN_FIELDS + [("CreateInstance", CREATE), ("LockServer", LOCK)]


class DispatchTable(ctypes.Structure):
    _fields_ = UNKNOWN_FIELDS + [("IdOfName", ID_OF_NAME), ("Invoke", INVOKE)]


def table(face, kind):
    """The face's table: the face is a pointer to a record whose first member points to the table."""
    return ctypes.cast(ctypes.cast(face, ctypes.POINTER(ctypes.c_void_p))[0], ctypes.POINTER(kind)).contents


IID_UNKNOWN = Guid.of("00000000-0000-0000-C000-000000000046")
IID_FACTORY = Guid.of("00000001-0000-0000-C000-000000000046")
IID_DISPATCH = Guid.of("00020400-0000-0000-C000-000000000046")
SAMPLE_CLASS = Guid.of("0D0E5A11-7C3B-4E2A-915D-6A2F0B83C417")

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def main(path):
    os.environ["XDG_CONFIG_HOME"] = tempfile.mkdtemp(prefix="dorvan-ctypes-")
    library = ctypes.CDLL(path)
    libc = ctypes.CDLL(None)
    library.DllGetClassObject.restype = RESULT
    library.DllGetClassObject.argtypes = [ctypes.POINTER(Guid), ctypes.POINTER(Guid), ctypes.POINTER(FACE)]
    for name in ("DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"):
        getattr(library, name).restype = RESULT
    libc.free.argtypes = [ctypes.c_void_p]

    expect(library.DllCanUnloadNow() == S_OK, "a fresh library can unload")
    factory = FACE()
    expect(library.DllGetClassObject(ctypes.byref(IID_DISPATCH), ctypes.byref(IID_FACTORY), ctypes.byref(factory))
           == CLASS_NOT_AVAILABLE and not factory.value, "an unknown class has no factory")
    expect(library.DllGetClassObject(ctypes.byref(SAMPLE_CLASS), ctypes.byref(IID_FACTORY), ctypes.byref(factory))
           == S_OK, "the class's factory")
    factories = table(factory, FactoryTable)
    control = FACE()
    expect(factories.CreateInstance(factory, None, ctypes.byref(IID_DISPATCH), ctypes.byref(control)) == S_OK,
           "an instance made")
    factories.Release(factory)
    expect(library.DllCanUnloadNow() == S_FALSE, "a live instance keeps the library")

    dispatch = table(control, DispatchTable)

    def member(name):
        member_id = ctypes.c_int32(-1)
        result = dispatch.IdOfName(control, name.encode(), ctypes.byref(member_id))
        return result, member_id.value

    def put(name, text):
        _, member_id = member(name)
        raw = text.encode("latin-1")
        buffer = ctypes.create_string_buffer(raw, len(raw))
        value = Variant(VAR_TEXT)
        value.value.text = Text(ctypes.cast(buffer, ctypes.c_void_p), len(raw))
        return dispatch.Invoke(control, member_id, PUT, ctypes.byref(value), 1, None)

    def get(name):
        _, member_id = member(name)
        value = Variant(VAR_EMPTY)
        result = dispatch.Invoke(control, member_id, GET, None, 0, ctypes.byref(value))
        if result != S_OK:
            return None
        if value.kind == VAR_I4:
            return value.value.i4
        text = ctypes.string_at(value.value.text.bytes, value.value.text.length) if value.value.text.length else b""
        libc.free(value.value.text.bytes)  # the caller owns a result's bytes
        return text.decode("latin-1")

    expect(member("hostadd")[0] == S_OK and member("HOSTADD") == member("HostAdd"), "names ignore ASCII case")
    expect(member("NoSuchThing")[0] == UNKNOWN_NAME, "an unknown name")
    expect(put("language", "7") == S_OK and get("Language") == "0", "language 7 reads 0")
    expect(put("Language", "2") == S_OK and get("Language") == "2", "language 2")
    long_address = "#7:@127.0.0.1:8080" + "x" * 300
    expect(put("HostAdd", long_address) == S_OK and get("HostAdd") == long_address[:255], "HostAdd cut to 255")
    expect(put("Ticks", "5") != S_OK, "a read-only property refuses a put")
    expect(get("Ticks") == 0, "no tick before a pump")

    identity = FACE()
    expect(dispatch.QueryInterface(control, ctypes.byref(IID_UNKNOWN), ctypes.byref(identity)) == S_OK
           and identity.value == control.value, "the dispatch face is the identity")
    dispatch.Release(identity)
    other = FACE()
    expect(dispatch.QueryInterface(control, ctypes.byref(IID_FACTORY), ctypes.byref(other)) == E_NOINTERFACE
           and not other.value, "no factory face on an instance")

    expect(dispatch.Release(control) == 0, "the last reference frees the instance")
    expect(library.DllCanUnloadNow() == S_OK, "the library can unload again")

    folder = os.environ["XDG_CONFIG_HOME"] + "/dorvan"
    expect(library.DllRegisterServer() == S_OK, "registered")
    registration = open(folder + "/controls.ini", encoding="latin-1").read()
    expect("[0D0E5A11-7C3B-4E2A-915D-6A2F0B83C417]" in registration and
           "Library=" + os.path.realpath(path) in registration, "the entry names the class and the library's path")
    expect(stat.S_IMODE(os.stat(folder).st_mode) == 0o700, "the folder is the user's only")
    expect(stat.S_IMODE(os.stat(folder + "/controls.ini").st_mode) == 0o600, "the file is the user's only")
    expect(library.DllUnregisterServer() == S_OK, "unregistered")
    expect("0D0E5A11" not in open(folder + "/controls.ini", encoding="latin-1").read(), "the entry is gone")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
