#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The object model that the controls and their host speak across a shared library's boundary.
//
// An object is a pointer to a face: a record whose first member points to a table of functions, each taking
// the face as its first argument. Only these C records cross the boundary (nothing of C++: no class, no
// exception, no std type), so that any caller with a C calling convention can use a control: the host, a test
// in python3 through ctypes. The layout follows the component model the pages were written for: reference
// counts, interfaces looked up by GUID, a class factory, late-bound dispatch by member id or by name, variants.
//
// Ownership: every face handed out carries one reference, which its receiver releases. The bytes of a text
// variant are allocated with malloc and belong to whoever holds the variant: a caller frees the texts of a
// result with ComVariantClear (or the C library's free), an object never keeps a caller's argument bytes.

extern "C" {

struct TGuid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

// Results: 0 and 1 succeed, negative values fail (the component model's values, which callers test by sign).
using TComResult = std::int32_t;
inline constexpr TComResult kComOk = 0;
inline constexpr TComResult kComFalse = 1;
inline constexpr TComResult kComNoInterface = static_cast<TComResult>(0x80004002u);
inline constexpr TComResult kComPointer = static_cast<TComResult>(0x80004003u);
inline constexpr TComResult kComFail = static_cast<TComResult>(0x80004005u);
inline constexpr TComResult kComNoAggregation = static_cast<TComResult>(0x80040110u);
inline constexpr TComResult kComClassNotAvailable = static_cast<TComResult>(0x80040111u);
inline constexpr TComResult kComUnknownName = static_cast<TComResult>(0x80020006u);
inline constexpr TComResult kComMemberNotFound = static_cast<TComResult>(0x80020003u);
inline constexpr TComResult kComBadParamCount = static_cast<TComResult>(0x8002000Eu);
inline constexpr TComResult kComTypeMismatch = static_cast<TComResult>(0x80020005u);
inline constexpr TComResult kComOutOfMemory = static_cast<TComResult>(0x8007000Eu);
inline constexpr TComResult kComInvalidArgument = static_cast<TComResult>(0x80070057u);

// Variant kinds: the component model's numbers for the kinds the controls use.
enum : std::uint16_t {
    kVarEmpty = 0,
    kVarI2 = 2, // 16-bit integer
    kVarI4 = 3, // 32-bit integer
    kVarText = 8, // bytes, Windows-1252 as the pages write them
    kVarBool = 11, // -1 true, 0 false
    kVarByRef = 0x4000,
};

struct TComText {
    char* bytes; // malloc'd, not terminated; null when empty
    std::uint32_t length;
};

struct TComVariant {
    std::uint16_t kind;
    std::uint16_t reserved[3];
    union {
        std::int16_t i2;
        std::int32_t i4;
        std::int16_t boolean;
        TComText text;
        std::int16_t* i2Ref; // kVarI2 | kVarByRef: the callee may change the caller's short
    };
};

struct TComObject {
    const void* table;
};

// Every table starts with these three.
struct TComUnknownTable {
    TComResult (*QueryInterface)(TComObject* self, const TGuid* interfaceId, TComObject** result);
    std::uint32_t (*AddRef)(TComObject* self);
    std::uint32_t (*Release)(TComObject* self);
};

struct TComClassFactoryTable {
    TComUnknownTable unknown;
    TComResult (*CreateInstance)(TComObject* self, TComObject* outer, const TGuid* interfaceId, TComObject** result);
    TComResult (*LockServer)(TComObject* self, std::int32_t lock);
};

// Invoke's kinds of call (they can be combined, as a script's "x.y" may be a property or a method).
enum : std::uint16_t {
    kDispatchMethod = 1,
    kDispatchGet = 2,
    kDispatchPut = 4,
};

struct TComDispatchTable {
    TComUnknownTable unknown;
    // The member id of a name, its ASCII case ignored.
    TComResult (*IdOfName)(TComObject* self, const char* name, std::int32_t* memberId);
    // Arguments in call order (a put's value is its last one); the result is written when asked for.
    TComResult (*Invoke)(TComObject* self, std::int32_t memberId, std::uint16_t kind, TComVariant* arguments,
        std::uint32_t argumentCount, TComVariant* result);
};

// The events of a control: the container connects one sink (a dispatch face, whose Invoke receives each event
// by its id as a method call); connecting another replaces it, null disconnects.
struct TComEventSourceTable {
    TComUnknownTable unknown;
    TComResult (*ConnectSink)(TComObject* self, TComObject* sinkDispatch);
};

// What a container needs of a control that runs its own event loop: the window it draws into, and the loop's
// descriptor and next deadline, which the container watches before it calls Pump.
struct TComControlTable {
    TComUnknownTable unknown;
    // window: the container's opaque handle (null before a container gives one); sizes in pixels.
    TComResult (*SetContainer)(TComObject* self, void* window, std::int32_t width, std::int32_t height);
    // The descriptor that becomes readable when the control has work; -1 when it has none.
    std::int32_t (*LoopDescriptor)(TComObject* self);
    // Milliseconds until the control's next timer falls due; -1 when none is armed.
    std::int32_t (*NextDeadline)(TComObject* self);
    // Runs what is ready, without waiting.
    TComResult (*Pump)(TComObject* self);
};

// The entry points a control library exports, and nothing else.
using TDllGetClassObject = TComResult (*)(const TGuid* classId, const TGuid* interfaceId, TComObject** result);
using TDllCanUnloadNow = TComResult (*)();
using TDllRegisterServer = TComResult (*)();
using TDllUnregisterServer = TComResult (*)();

} // extern "C"

// The well-known interfaces.
inline constexpr TGuid kIidUnknown { 0x00000000, 0x0000, 0x0000, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };
inline constexpr TGuid kIidClassFactory { 0x00000001, 0x0000, 0x0000, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };
inline constexpr TGuid kIidDispatch { 0x00020400, 0x0000, 0x0000, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };
// Ours: the event source and the control's loop, as our host and controls speak them.
inline constexpr TGuid kIidEventSource { 0x6B1D54E0, 0x2F3A, 0x4C8E,
    { 0x9D, 0x17, 0x3A, 0x60, 0xE2, 0x5C, 0x81, 0x04 } };
inline constexpr TGuid kIidControl { 0x6B1D54E1, 0x2F3A, 0x4C8E, { 0x9D, 0x17, 0x3A, 0x60, 0xE2, 0x5C, 0x81, 0x04 } };

[[nodiscard]] bool operator==(const TGuid& a, const TGuid& b);

// "5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73", with or without braces, either case; and a page's "clsid:" form.
[[nodiscard]] std::optional<TGuid> GuidFromText(std::string_view text);
// Upper case, no braces.
[[nodiscard]] std::string GuidText(const TGuid& guid);

// Variants. A text variant's bytes are copied into malloc'd memory; Clear frees them and leaves it empty.
[[nodiscard]] TComVariant ComVariantEmpty();
[[nodiscard]] TComVariant ComVariantI4(std::int32_t value);
[[nodiscard]] TComVariant ComVariantBool(bool value);
// Empty when the memory cannot be had.
[[nodiscard]] TComVariant ComVariantText(std::string_view text);
void ComVariantClear(TComVariant& variant);
// A text as the pages' scripts convert values: integers in decimal, Booleans "True" (any non-zero) and "False".
[[nodiscard]] std::string ComVariantToText(const TComVariant& variant);

// Face helpers for a caller holding a face (C++ side of the boundary).
[[nodiscard]] inline const TComUnknownTable& ComUnknown(TComObject* face)
{
    return *static_cast<const TComUnknownTable*>(face->table);
}
inline void ComRelease(TComObject*& face)
{
    if (face != nullptr) ComUnknown(face).Release(face);
    face = nullptr;
}
