#pragma once

#include "kernel/K2Buffer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// QOD records: the tagged binary record in which values, node names and node attributes are saved and
// exchanged, and QodValue, the one value record of the system (property reads and writes, persistence,
// conversions and value texts all pass through it).
//
// A record is: a header byte (type in bits 0-3, first-child bit 4, last-child bit 5, attribute part bit 6,
// Boolean value bit 7), the value (big-endian numbers, a ShortString, or a BLOB with a 32-bit length), then,
// when bit 6 is set, an attribute byte, a 32-bit attribute word when bit 7 of that byte is set, and a name
// ShortString. A QOD stream is records one after the other in a TBuffer; the buffer's read position is the
// cursor.
//
// Every length read from a record is bounded by the bytes really there: a short record is a failure
// (false), never a read past the end. A BLOB read lands in one shared buffer, replaced by the next read.

enum class TQodType : std::uint8_t {
    Nil = 0,
    Boolean = 1,
    Small = 2,
    Short = 3,
    Long = 4,
    Single = 5,
    Double = 6,
    String = 7,
    Blob = 8,
    // 9 to 15 are carried as value-less records, like Nil.
};

// Tree flags of a record and of QodValue.
constexpr std::uint8_t kQodFirstChild = 0x01;
constexpr std::uint8_t kQodLastChild = 0x02;
// Bit 7 of the attribute byte announces the attribute word.
constexpr std::uint8_t kQodHasWord = 0x80;
// A BLOB length that means "the rest of the buffer".
constexpr std::uint32_t kQodBlobRest = 0x80000000u;
// The largest record apart from BLOB bytes: header, string, attribute byte and word, name.
constexpr std::size_t kQodMaxRecord = 282;

enum class TQodAttributes : std::uint8_t {
    Without,
    With,
};

// The in-memory record. A BLOB value refers to a buffer it does not own.
struct QodValue {
    std::uint8_t treeFlags = 0;
    std::uint8_t attributes = 0;
    std::uint32_t attributeWord = 0; // meaningful when attributes has bit 7
    std::string name; // at most 19 characters
    TQodType type = TQodType::Nil;

    std::uint8_t boolValue = 0;
    std::int8_t smallValue = 0;
    std::int16_t shortValue = 0;
    std::int32_t longValue = 0;
    float singleValue = 0;
    double doubleValue = 0;
    std::string text; // at most 255 characters
    TBuffer* blob = nullptr;
};

// TQOD is a TBuffer that holds a QOD stream; it adds no operations of its own.
class TQOD : public TBuffer {
public:
    using TBuffer::TBuffer;
    [[nodiscard]] std::unique_ptr<TBuffer> CreateLike(std::size_t minCapacity, std::size_t growStep) const override;
};

// Header and raw helpers.
std::uint8_t QodMakeHeader(TQodType type, std::uint8_t treeFlags, TQodAttributes attributes, bool booleanValue);
void QodSplitHeader(
    std::uint8_t header, TQodType& type, std::uint8_t& treeFlags, TQodAttributes& attributes, bool& booleanValue);
// Copies n bytes (1 to 12) in reverse order; source and destination may be the same. Other n: nothing.
void ReverseBytes(const void* source, void* destination, std::size_t n);
std::int8_t SatInt8(std::int64_t value);
std::int16_t SatInt16(std::int64_t value);
float DoubleToSingle(double value);

// Writing and reading.
[[nodiscard]] bool QodAppend(TBuffer& buffer, const QodValue& value, TQodAttributes attributes);
[[nodiscard]] bool QodWrite(TBuffer& buffer, const QodValue& value, TQodAttributes attributes);
[[nodiscard]] bool QodRead(TBuffer& buffer, QodValue& value);
[[nodiscard]] bool QodPeek(TBuffer& buffer, QodValue& value);
[[nodiscard]] bool QodSkip(TBuffer& buffer);
// From the first record of a child list: skips the whole list with its descendants.
[[nodiscard]] bool QodSkipSubtree(TBuffer& buffer);
// Re-encodes the record at the read position with a new value; the read position is left at its start.
[[nodiscard]] bool QodReplace(TBuffer& buffer, const QodValue& value, TQodAttributes attributes);

// The value record.
void QodClear(QodValue& value);
void QodClearValue(QodValue& value);
void QodInitType(TQodType type, QodValue& value);
void QodSetBool(QodValue& value, bool b);
void QodSetSmall(QodValue& value, std::int8_t v);
void QodSetShort(QodValue& value, std::int16_t v);
void QodSetLong(QodValue& value, std::int32_t v);
void QodSetSingle(QodValue& value, float v);
void QodSetDouble(QodValue& value, double v);
void QodSetString(QodValue& value, std::string_view text); // cut to 255 characters
void QodSetBlob(QodValue& value, TBuffer* buffer); // kept, not copied
[[nodiscard]] bool QodGetBool(const QodValue& value);
std::int8_t QodGetSmall(const QodValue& value);
std::int16_t QodGetShort(const QodValue& value);
std::int32_t QodGetLong(const QodValue& value);
float QodGetSingle(const QodValue& value);
double QodGetDouble(const QodValue& value);
std::string QodValueToText(const QodValue& value);
// Type 8: the value's own buffer; types 1-7: the value's text in the shared BLOB buffer (nullptr when the
// text is empty); nullptr otherwise.
TBuffer* QodValueToBuffer(const QodValue& value);
std::size_t QodValueSize(const QodValue& value);
std::uint8_t QodTypeFamily(TQodType type);
std::string QodFamilyName(std::uint8_t family);
std::uint8_t QodFamilyFromName(std::string_view text);
std::string QodTypeName(TQodType type);
// Binary item number of the family's picture in the resource store; set 1 holds the larger pictures.
std::uint32_t QodFamilyIcon(std::uint8_t family, std::uint8_t set);

// The shared BLOB buffer: created on first use, emptied (and shrunk) by a reset. True when it exists.
void QodBlobBufferReset();
TBuffer* QodBlobBuffer();

// Names and references.
enum class TNameMode : std::uint8_t {
    Name,
    Path,
};
std::string NameClean(std::string_view text, TNameMode mode);
std::string NameFromText(std::string_view text);
std::string PathFromText(std::string_view text);
std::string ObjRefText(std::uint32_t reference);
std::uint32_t ObjRefFromText(std::string_view text);
