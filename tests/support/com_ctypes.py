"""The object model as a foreign caller declares it with python3's ctypes: GUIDs, variants, the faces' tables of
functions whose first argument is the face, and the expectations a container's script keeps.

Written from the object model's description, not from our headers. The control scripts (tests/graphcontrol/
plotwing_ctypes.py, tests/opcontrol/corvane_ctypes.py) import it; tests/platform/control/control_ctypes.py keeps
its own declarations, written apart from these as a second reading.
"""

import ctypes

S_OK, S_FALSE = 0, 1
E_NOINTERFACE = -2147467262  # 0x80004002
E_INVALIDARG = -2147024809  # 0x80070057
VAR_EMPTY, VAR_I4, VAR_TEXT, VAR_BOOL = 0, 3, 8, 11
GET, PUT = 2, 4


class Guid(ctypes.Structure):
    _fields_ = [("data1", ctypes.c_uint32), ("data2", ctypes.c_uint16), ("data3", ctypes.c_uint16),
                ("data4", ctypes.c_uint8 * 8)]

    @staticmethod
    def of(text):
        raw = bytes.fromhex(text.replace("-", ""))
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
UNKNOWN_FIELDS = [("QueryInterface", QUERY), ("AddRef", COUNT), ("Release", COUNT)]


class FactoryTable(ctypes.Structure):
    _fields_ = UNKNOWN_FIELDS + [
        ("CreateInstance", ctypes.CFUNCTYPE(RESULT, FACE, FACE, ctypes.POINTER(Guid), ctypes.POINTER(FACE))),
        ("LockServer", ctypes.CFUNCTYPE(RESULT, FACE, ctypes.c_int32))]


class DispatchTable(ctypes.Structure):
    _fields_ = UNKNOWN_FIELDS + [
        ("IdOfName", ctypes.CFUNCTYPE(RESULT, FACE, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32))),
        ("Invoke", ctypes.CFUNCTYPE(RESULT, FACE, ctypes.c_int32, ctypes.c_uint16, ctypes.POINTER(Variant),
                                    ctypes.c_uint32, ctypes.POINTER(Variant)))]


class ControlTable(ctypes.Structure):
    _fields_ = UNKNOWN_FIELDS + [
        ("SetContainer", ctypes.CFUNCTYPE(RESULT, FACE, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32)),
        ("LoopDescriptor", ctypes.CFUNCTYPE(ctypes.c_int32, FACE)),
        ("NextDeadline", ctypes.CFUNCTYPE(ctypes.c_int32, FACE)),
        ("Pump", ctypes.CFUNCTYPE(RESULT, FACE))]


def table(face, kind):
    return ctypes.cast(ctypes.cast(face, ctypes.POINTER(ctypes.c_void_p))[0], ctypes.POINTER(kind)).contents


IID_FACTORY = Guid.of("00000001-0000-0000-C000-000000000046")
IID_CONTROL = Guid.of("6B1D54E1-2F3A-4C8E-9D17-3A60E25C8104")
failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)
