/*
 * Writes and reads a stream of tagged values in a TBuffer and converts single values between
 * types. A record is a header byte with type, tree flags and attribute flag, then the value with
 * numbers high byte first, then the optional attributes and name. QodWrite and QodRead are the two
 * ends of this layout; peek, skip and replace build on them. BLOBs that are read and values turned
 * into buffers share one buffer in the kernel context, so such a pointer is good only until the
 * next use. The last functions clean node names and convert object references.
 */
#include "kernel/K2QOD.h"

#include "kernel/K2Context.h"
#include "kernel/K2Tool.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Longest name in a record; longer ones are cut both when writing and when reading.
constexpr std::size_t kNameMax = 19;

// Returns the owning pointer itself, so that QodBlobBufferReset can fill it; it may still be null
// before that.
std::unique_ptr<TBuffer>& SharedBlob() { return KernelContext().qodBlob; }

// Writes the low n bytes, highest first: 0x0102 with n = 2 gives 01 02.
void PutBig(std::uint8_t* out, std::uint64_t value, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * (n - 1 - i)));
}

// The result is unsigned, and callers gain the sign by casting to the stored width: FF FE gives
// 65534, which is -2 as a 16-bit value.
std::uint64_t GetBig(const std::uint8_t* in, std::size_t n)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value = value << 8 | in[i];
    return value;
}

// Copies the bit pattern instead of converting the number; reading it through a cast pointer would
// break the language's aliasing rules.
std::uint32_t SingleBits(float v)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    return bits;
}

std::uint64_t DoubleBits(double v)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    return bits;
}

// Truncates toward zero and clamps to [low, high]; NaN gives 0.
std::int64_t TruncClamp(double v, std::int64_t low, std::int64_t high)
{
    // NaN would fail both comparisons below and reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    v = std::trunc(v);
    // The limits are tested before the cast, because casting a double outside the integer's range
    // is undefined. With limits -128 and 127, 200.7 gives 127 and -0.9 gives 0.
    if (v <= static_cast<double>(low)) return low;
    if (v >= static_cast<double>(high)) return high;
    return static_cast<std::int64_t>(v);
}

std::int64_t Clamp(std::int64_t v, std::int64_t low, std::int64_t high) { return v < low ? low : v > high ? high : v; }

// The text through which strings and BLOBs convert; a BLOB gives its first 255 bytes (read from its start).
std::string TextOf(const QodValue& value)
{
    // Types other than String and BLOB give an empty text here; the callers convert those
    // themselves.
    if (value.type == TQodType::String) return value.text;
    std::string text;
    // An empty BLOB reads as an empty text.
    if (value.type == TQodType::Blob && value.blob != nullptr) (void)value.blob->ReadText(text);
    return text;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

// Lets code that knows only the base class obtain another buffer of this kind.
std::unique_ptr<TBuffer> TQOD::CreateLike(std::size_t minCapacity, std::size_t growStep) const
{
    return std::make_unique<TQOD>(minCapacity, growStep);
}

// Bits 0 to 3 hold the type, bit 4 the first child, bit 5 the last child, bit 6 the attributes and
// bit 7 a Boolean's value. A true Boolean (type 1) that is a first child and has attributes gives
// 0x01 + 0x10 + 0x40 + 0x80 = 0xD1.
std::uint8_t QodMakeHeader(TQodType type, std::uint8_t treeFlags, TQodAttributes attributes, bool booleanValue)
{
    std::uint8_t header = static_cast<std::uint8_t>(static_cast<std::uint8_t>(type) & 0x0F);
    if (treeFlags & kQodFirstChild) header |= 0x10;
    if (treeFlags & kQodLastChild) header |= 0x20;
    if (attributes == TQodAttributes::With) header |= 0x40;
    if (booleanValue) header |= 0x80;
    return header;
}

// The exact reverse of QodMakeHeader. The four type bits are passed on without a check, so a
// number without a named type can come out.
void QodSplitHeader(
    std::uint8_t header, TQodType& type, std::uint8_t& treeFlags, TQodAttributes& attributes, bool& booleanValue)
{
    type = static_cast<TQodType>(header & 0x0F);
    treeFlags
        = static_cast<std::uint8_t>(((header & 0x10) ? kQodFirstChild : 0) | ((header & 0x20) ? kQodLastChild : 0));
    attributes = (header & 0x40) ? TQodAttributes::With : TQodAttributes::Without;
    booleanValue = (header & 0x80) != 0;
}

// Works through a copy, so source and destination may be the same memory. A length of 0 or above
// 12 changes nothing.
void ReverseBytes(const void* source, void* destination, std::size_t n)
{
    if (n == 0 || n > 12) return;
    std::uint8_t copy[12];
    std::memcpy(copy, source, n);
    auto* out = static_cast<std::uint8_t*>(destination);
    for (std::size_t i = 0; i < n; ++i) out[i] = copy[n - 1 - i];
}

// Saturates where a plain cast would wrap: 300 gives 127, not 44.
std::int8_t SatInt8(std::int64_t value) { return static_cast<std::int8_t>(Clamp(value, -128, 127)); }

std::int16_t SatInt16(std::int64_t value) { return static_cast<std::int16_t>(Clamp(value, -32768, 32767)); }

float DoubleToSingle(double value)
{
    // Out of the single range the conversion itself is undefined: such values become infinities.
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    if (std::fabs(value) > std::numeric_limits<float>::max())
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

bool QodAppend(TBuffer& buffer, const QodValue& value, TQodAttributes attributes)
{
    return QodWrite(buffer, value, attributes);
}

// Appends one record at the buffer's end. Everything but a BLOB's bytes is first gathered in a
// local array. The only failure is a BLOB that is too long, and it is found before anything has
// been appended.
bool QodWrite(TBuffer& buffer, const QodValue& value, TQodAttributes attributes)
{
    // The array has to hold the header, the longest text with its length byte, and the attributes
    // with the longest name, so raising one of these limits means checking kQodMaxRecord.
    std::uint8_t record[kQodMaxRecord];
    std::size_t n = 0;
    // A Boolean has no value bytes; its value travels in the header.
    record[n++] = QodMakeHeader(
        value.type, value.treeFlags, attributes, value.type == TQodType::Boolean && value.boolValue != 0);
    std::size_t blobSize = 0;
    switch (value.type) {
    case TQodType::Small:
        record[n++] = static_cast<std::uint8_t>(value.smallValue);
        break;
    case TQodType::Short:
        PutBig(record + n, static_cast<std::uint16_t>(value.shortValue), 2);
        n += 2;
        break;
    case TQodType::Long:
        PutBig(record + n, static_cast<std::uint32_t>(value.longValue), 4);
        n += 4;
        break;
    case TQodType::Single:
        PutBig(record + n, SingleBits(value.singleValue), 4);
        n += 4;
        break;
    case TQodType::Double:
        PutBig(record + n, DoubleBits(value.doubleValue), 8);
        n += 8;
        break;
    case TQodType::String: {
        // The length is stored in one byte, so longer texts are cut.
        const std::size_t length = value.text.size() < kShortStringMax ? value.text.size() : kShortStringMax;
        record[n++] = static_cast<std::uint8_t>(length);
        std::memcpy(record + n, value.text.data(), length);
        n += length;
        break;
    }
    case TQodType::Blob:
        // A missing buffer is written like an empty BLOB, with length 0.
        blobSize = value.blob != nullptr ? value.blob->Size() : 0;
        // A length at or above 0x80000000 would read back as "the rest of the buffer".
        if (blobSize >= kQodBlobRest) return false;
        PutBig(record + n, blobSize, 4);
        n += 4;
        break;
    case TQodType::Nil:
    case TQodType::Boolean:
        break;
    }

    // Header and length have to stand before the BLOB's bytes, so they are flushed first.
    // Resetting n then lets the array be used again for the attributes.
    if (blobSize > 0) {
        buffer.Append(record, n);
        buffer.Append(value.blob->Data(), blobSize);
        n = 0;
    }
    // The attribute byte tells the reader whether the four-byte word follows. A four-letter name
    // takes 1 + 1 + 4 = 6 bytes without the word and 10 with it.
    if (attributes == TQodAttributes::With) {
        record[n++] = value.attributes;
        if (value.attributes & kQodHasWord) {
            PutBig(record + n, value.attributeWord, 4);
            n += 4;
        }
        const std::size_t length = value.name.size() < kNameMax ? value.name.size() : kNameMax;
        record[n++] = static_cast<std::uint8_t>(length);
        std::memcpy(record + n, value.name.data(), length);
        n += length;
    }
    if (n > 0) buffer.Append(record, n);
    return true;
}

// Decodes the record at the read position and moves past it. On a damaged record the position
// stays where decoding stopped and the value may be partly filled, so callers that want to go back
// have to keep the start themselves.
bool QodRead(TBuffer& buffer, QodValue& value)
{
    QodClear(value);
    const std::uint8_t* data = buffer.Data();
    const std::size_t size = buffer.Size();
    std::size_t pos = buffer.ReadPos();
    auto stop = [&](bool result) {
        buffer.Seek(pos);
        return result;
    };
    // The end of the stream also gives false, but leaves the position as it was.
    if (pos >= size) return false;

    TQodAttributes attributes = TQodAttributes::Without;
    bool booleanValue = false;
    QodSplitHeader(data[pos++], value.type, value.treeFlags, attributes, booleanValue);
    value.boolValue = booleanValue ? 1 : 0;

    // The position never passes the size, so this subtraction cannot wrap.
    auto need = [&](std::size_t n) { return size - pos >= n; };
    switch (value.type) {
    case TQodType::Small:
        if (!need(1)) return stop(false);
        value.smallValue = static_cast<std::int8_t>(data[pos]);
        pos += 1;
        break;
    case TQodType::Short:
        if (!need(2)) return stop(false);
        value.shortValue = static_cast<std::int16_t>(GetBig(data + pos, 2));
        pos += 2;
        break;
    case TQodType::Long:
        if (!need(4)) return stop(false);
        value.longValue = static_cast<std::int32_t>(GetBig(data + pos, 4));
        pos += 4;
        break;
    case TQodType::Single: {
        if (!need(4)) return stop(false);
        const std::uint32_t bits = static_cast<std::uint32_t>(GetBig(data + pos, 4));
        std::memcpy(&value.singleValue, &bits, 4);
        pos += 4;
        break;
    }
    case TQodType::Double: {
        if (!need(8)) return stop(false);
        const std::uint64_t bits = GetBig(data + pos, 8);
        std::memcpy(&value.doubleValue, &bits, 8);
        pos += 8;
        break;
    }
    case TQodType::String:
        // The first test covers the length byte, which the second one reads: a length of 5 needs 6
        // bytes.
        if (!need(1) || !need(1 + std::size_t { data[pos] })) return stop(false);
        value.text.assign(reinterpret_cast<const char*>(data + pos + 1), data[pos]);
        pos += 1 + std::size_t { data[pos] };
        break;
    case TQodType::Blob: {
        if (!need(4)) return stop(false);
        std::size_t length = static_cast<std::uint32_t>(GetBig(data + pos, 4));
        pos += 4;
        // This special length takes everything up to the end of the buffer.
        if (length == kQodBlobRest) length = size - pos;
        // A BLOB announced longer than what follows is a damaged record, not a shorter BLOB.
        if (!need(length)) return stop(false);
        if (length > 0) {
            // The reset below would empty the very bytes being read, so a BLOB cannot be read out
            // of the shared buffer.
            if (&buffer == SharedBlob().get()) return stop(false);
            // The value only borrows the shared buffer: the next BLOB read or QodValueToBuffer
            // conversion overwrites its content. An empty BLOB does not get here and keeps a null
            // pointer.
            QodBlobBufferReset();
            SharedBlob()->Append(data + pos, length);
            value.blob = SharedBlob().get();
            pos += length;
        }
        break;
    }
    case TQodType::Nil:
    case TQodType::Boolean:
        break;
    }
    if (attributes == TQodAttributes::Without) return stop(true);

    if (!need(1)) return stop(false);
    const std::uint8_t attributeByte = data[pos];
    const bool hasWord = (attributeByte & kQodHasWord) != 0;
    // Five bytes are the attribute byte itself and the word; the value's attributes are set only
    // once both are known to be there.
    if (hasWord && !need(5)) {
        ++pos;
        return stop(false);
    }
    value.attributes = attributeByte;
    ++pos;
    if (hasWord) {
        value.attributeWord = static_cast<std::uint32_t>(GetBig(data + pos, 4));
        pos += 4;
    }
    if (!need(1) || !need(1 + std::size_t { data[pos] })) return stop(false);
    const std::size_t nameLength = data[pos];
    value.name.assign(reinterpret_cast<const char*>(data + pos + 1), nameLength < kNameMax ? nameLength : kNameMax);
    // Steps over the whole stored name even when it was cut, or the next record would be read from
    // the middle of it.
    pos += 1 + nameLength;
    return stop(true);
}

// The position goes back after a failure too. Peeking at a BLOB that is not empty still replaces
// the shared buffer's content.
bool QodPeek(TBuffer& buffer, QodValue& value)
{
    const std::size_t start = buffer.ReadPos();
    const bool ok = QodRead(buffer, value);
    buffer.Seek(start);
    return ok;
}

// A record's length is known only by decoding it, so skipping is a full read, with the same effect
// on the shared buffer.
bool QodSkip(TBuffer& buffer)
{
    QodValue scratch;
    return QodRead(buffer, scratch);
}

// To be called with the position on the first child, right after its parent. On a record that is
// not a first child there is nothing to skip, and the position stays.
bool QodSkipSubtree(TBuffer& buffer)
{
    QodValue value;
    if (!QodPeek(buffer, value)) return false;
    if (!(value.treeFlags & kQodFirstChild)) return true;
    int depth = 0;
    for (;;) {
        if (!QodRead(buffer, value)) return false;
        // The depth counts the open child lists. For B (first) and C (last) followed by D, it goes
        // to 1 at B and to 0 at C, and the position ends on D.
        if (value.treeFlags & kQodFirstChild) ++depth;
        if (value.treeFlags & kQodLastChild) --depth;
        if (depth > 0) continue;
        // A list that ends with the stream is skipped whole: there is simply nothing after it.
        if (buffer.ReadPos() >= buffer.Size()) return true;
        // At depth 0 a following first child belongs to the record just read, as when C has
        // children, so its list is skipped too. After a failed peek the loop goes on, and the read
        // at its top returns false.
        if (!QodPeek(buffer, value) || (value.treeFlags & kQodFirstChild)) continue;
        return true;
    }
}

// Changes the record at the read position and leaves the position on it, so the new record can be
// read at once. When the old record cannot be read, the buffer stays unchanged.
bool QodReplace(TBuffer& buffer, const QodValue& value, TQodAttributes attributes)
{
    const std::size_t start = buffer.ReadPos();
    // The new record is encoded before the old one is read: reading passes through the shared BLOB
    // buffer, which may be the new value's own BLOB.
    TQOD record(kQodMaxRecord, kQodMaxRecord);
    if (!QodAppend(record, value, attributes)) return false;
    QodValue old;
    if (!QodRead(buffer, old)) {
        buffer.Seek(start);
        return false;
    }
    const std::size_t end = buffer.ReadPos();
    const std::size_t oldLength = end - start;
    const std::size_t newLength = record.Size();
    // The size is adjusted at the end of the old record, so its start and everything before it
    // stay in place. An old record of 6 bytes and a new one of 10 insert 4 bytes; the other way
    // round, the last 4 are deleted.
    if (newLength > oldLength) {
        buffer.Seek(end);
        buffer.InsertBytes(0, newLength - oldLength);
    } else if (newLength < oldLength) {
        buffer.Delete(end - (oldLength - newLength), end, TFit::Loose);
    }
    const bool written = buffer.WriteAt(record.Data(), newLength, start);
    buffer.Seek(start);
    return written;
}

// Keeps type, tree flags, attributes and name. The BLOB pointer is merely dropped, because a value
// does not own its buffer.
void QodClearValue(QodValue& value)
{
    value.boolValue = 0;
    value.smallValue = 0;
    value.shortValue = 0;
    value.longValue = 0;
    value.singleValue = 0;
    value.doubleValue = 0;
    value.text.clear();
    value.blob = nullptr;
}

// Gives a value of type Nil without name, attributes or tree flags, which is also the state
// QodRead starts from.
void QodClear(QodValue& value)
{
    value.treeFlags = 0;
    value.attributes = 0;
    value.attributeWord = 0;
    value.name.clear();
    value.type = TQodType::Nil;
    QodClearValue(value);
}

// The setters below all start here, so setting a value wipes its name, attributes and tree flags;
// those have to be filled in afterwards.
void QodInitType(TQodType type, QodValue& value)
{
    QodClear(value);
    value.type = type;
}

void QodSetBool(QodValue& value, bool b)
{
    QodInitType(TQodType::Boolean, value);
    value.boolValue = b ? 1 : 0;
}

void QodSetSmall(QodValue& value, std::int8_t v)
{
    QodInitType(TQodType::Small, value);
    value.smallValue = v;
}

void QodSetShort(QodValue& value, std::int16_t v)
{
    QodInitType(TQodType::Short, value);
    value.shortValue = v;
}

void QodSetLong(QodValue& value, std::int32_t v)
{
    QodInitType(TQodType::Long, value);
    value.longValue = v;
}

void QodSetSingle(QodValue& value, float v)
{
    QodInitType(TQodType::Single, value);
    value.singleValue = v;
}

void QodSetDouble(QodValue& value, double v)
{
    QodInitType(TQodType::Double, value);
    value.doubleValue = v;
}

void QodSetString(QodValue& value, std::string_view text)
{
    QodInitType(TQodType::String, value);
    value.text = StrCut(text);
}

// Stores the pointer only, so the buffer has to live as long as the value uses it.
void QodSetBlob(QodValue& value, TBuffer* buffer)
{
    QodInitType(TQodType::Blob, value);
    value.blob = buffer;
}

// A number is true only above zero: -1 gives false. A Double of 0.5 gives true, although the
// integer getters turn it into 0.
bool QodGetBool(const QodValue& value)
{
    switch (value.type) {
    case TQodType::Boolean:
        return value.boolValue != 0;
    case TQodType::Small:
        return value.smallValue > 0;
    case TQodType::Short:
        return value.shortValue > 0;
    case TQodType::Long:
        return value.longValue > 0;
    case TQodType::Single:
        return value.singleValue > 0; // NaN compares false
    case TQodType::Double:
        return value.doubleValue > 0;
    case TQodType::String:
    case TQodType::Blob:
        return StrToBool(TextOf(value));
    case TQodType::Nil:
        break;
    }
    return false;
}

namespace {

// The integer getters share one conversion, saturated to the target's range.
std::int64_t IntegerOf(const QodValue& value, std::int64_t low, std::int64_t high)
{
    // Fractions are cut toward zero, so a Double of -2.7 gives -2, and Nil gives 0.
    switch (value.type) {
    case TQodType::Boolean:
        return value.boolValue != 0 ? 1 : 0;
    case TQodType::Small:
        return Clamp(value.smallValue, low, high);
    case TQodType::Short:
        return Clamp(value.shortValue, low, high);
    case TQodType::Long:
        return Clamp(value.longValue, low, high);
    case TQodType::Single:
        return TruncClamp(value.singleValue, low, high);
    case TQodType::Double:
        return TruncClamp(value.doubleValue, low, high);
    case TQodType::String:
    case TQodType::Blob:
        return Clamp(StrToIntS(TextOf(value)), low, high);
    case TQodType::Nil:
        break;
    }
    return 0;
}

// A double holds each of the integer types and a Single exactly, so only the conversion from text
// can round.
double DoubleOf(const QodValue& value)
{
    switch (value.type) {
    case TQodType::Boolean:
        return value.boolValue != 0 ? 1.0 : 0.0;
    case TQodType::Small:
        return value.smallValue;
    case TQodType::Short:
        return value.shortValue;
    case TQodType::Long:
        return value.longValue;
    case TQodType::Single:
        return value.singleValue;
    case TQodType::Double:
        return value.doubleValue;
    case TQodType::String:
    case TQodType::Blob:
        return StrToFloatS(TextOf(value));
    case TQodType::Nil:
        break;
    }
    return 0;
}

} // namespace

// The cast loses nothing, because the value has been clamped to the same range: a Long of 300
// gives 127.
std::int8_t QodGetSmall(const QodValue& value) { return static_cast<std::int8_t>(IntegerOf(value, -128, 127)); }

std::int16_t QodGetShort(const QodValue& value) { return static_cast<std::int16_t>(IntegerOf(value, -32768, 32767)); }

std::int32_t QodGetLong(const QodValue& value)
{
    return static_cast<std::int32_t>(
        IntegerOf(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

float QodGetSingle(const QodValue& value)
{
    // A Single is handed back directly, without the way through double and back.
    if (value.type == TQodType::Single) return value.singleValue;
    return DoubleToSingle(DoubleOf(value));
}

double QodGetDouble(const QodValue& value) { return DoubleOf(value); }

// Booleans give the English words whatever the profile says, and Nil gives an empty text.
std::string QodValueToText(const QodValue& value)
{
    switch (value.type) {
    case TQodType::Boolean:
        return value.boolValue != 0 ? "True" : "False";
    case TQodType::Small:
        return IntToStrS(value.smallValue);
    case TQodType::Short:
        return IntToStrS(value.shortValue);
    case TQodType::Long:
        return IntToStrS(value.longValue);
    case TQodType::Single:
        return FloatToStrS(value.singleValue);
    case TQodType::Double:
        return FloatToStrS(value.doubleValue);
    case TQodType::String:
    case TQodType::Blob:
        return TextOf(value);
    case TQodType::Nil:
        break;
    }
    return {};
}

// A BLOB hands out its own buffer, which may be null. Other values are written as text into the
// shared buffer, so the result lasts only until the next BLOB read or conversion. The caller does
// not own it in either case.
TBuffer* QodValueToBuffer(const QodValue& value)
{
    if (value.type == TQodType::Blob) return value.blob;
    const auto type = static_cast<std::uint8_t>(value.type);
    // The numbers 1 to 7 run from Boolean to String; Nil and unknown types have no buffer.
    if (type < 1 || type > 7) return nullptr;
    const std::string text = QodValueToText(value);
    // An empty text gives null too, and the shared buffer keeps its content.
    if (text.empty()) return nullptr;
    QodBlobBufferReset();
    SharedBlob()->AddStr(text);
    return SharedBlob().get();
}

// Counts the value alone, without header byte, length prefixes or attributes. A Boolean therefore
// counts 0, like Nil.
std::size_t QodValueSize(const QodValue& value)
{
    switch (value.type) {
    case TQodType::Small:
        return 1;
    case TQodType::Short:
        return 2;
    case TQodType::Long:
    case TQodType::Single:
        return 4;
    case TQodType::Double:
        return 8;
    case TQodType::String:
        return value.text.size();
    case TQodType::Blob:
        return value.blob != nullptr ? value.blob->Size() : 0;
    case TQodType::Nil:
    case TQodType::Boolean:
        break;
    }
    return 0;
}

// The five number types share one family. The result serves as index into the tables of
// QodFamilyName and QodFamilyIcon, so the numbering has to agree in all three.
std::uint8_t QodTypeFamily(TQodType type)
{
    switch (type) {
    case TQodType::Boolean:
        return 1;
    case TQodType::Small:
    case TQodType::Short:
    case TQodType::Long:
    case TQodType::Single:
    case TQodType::Double:
        return 2;
    case TQodType::String:
        return 3;
    case TQodType::Blob:
        return 4;
    case TQodType::Nil:
        break;
    }
    return 0;
}

// An unknown family gets the same dashes as family 0.
std::string QodFamilyName(std::uint8_t family)
{
    static const char* const names[] = { "---", "Digital", "Analog", "String", "Blob" };
    return family <= 4 ? names[family] : names[0];
}

// The reverse of QodFamilyName, with 0 for a text that matches nothing. The shortest name has four
// letters, so shorter texts are turned away at once.
std::uint8_t QodFamilyFromName(std::string_view text)
{
    if (text.size() <= 3) return 0;
    for (std::uint8_t family = 1; family <= 4; ++family)
        if (StrSameText(text, QodFamilyName(family))) return family;
    return 0;
}

// The names stand in the order of the type numbers, so a new type needs its name at the matching
// place and a higher limit below.
std::string QodTypeName(TQodType type)
{
    static const char* const names[]
        = { "Nil", "Boolean", "Small", "Short", "Long", "Single", "Double", "String", "BLOB" };
    const auto index = static_cast<std::uint8_t>(type);
    return index <= 8 ? names[index] : names[0];
}

// Only set 1 selects the second table, other values the first; an unknown family takes the entry
// of family 0.
std::uint32_t QodFamilyIcon(std::uint8_t family, std::uint8_t set)
{
    static const std::uint32_t small[] = { 1, 98, 203, 307, 407 };
    static const std::uint32_t large[] = { 502, 599, 703, 814, 926 };
    const std::uint8_t index = family <= 4 ? family : 0;
    return set == 1 ? large[index] : small[index];
}

// Creates the shared buffer on first use and otherwise empties the existing one. The object itself
// is kept, so pointers to it stay valid while the content they showed is gone.
void QodBlobBufferReset()
{
    std::unique_ptr<TBuffer>& shared = SharedBlob();
    if (!shared)
        shared = std::make_unique<TBuffer>(0, 65536);
    else if (!shared->IsEmpty())
        shared->ClearShrink();
}

// May return null when nothing has created the shared buffer yet.
TBuffer* QodBlobBuffer() { return SharedBlob().get(); }

// Digits and spaces are dropped at the start, later spaces become underscores, and characters that
// are not allowed vanish. In name mode " 2nd Tank #1" gives "nd_Tank_1", given enough room.
std::string NameClean(std::string_view text, TNameMode mode)
{
    const std::size_t limit = mode == TNameMode::Path ? kNodePathMax : kNodeNameMax;
    std::string name;
    for (char c : text) {
        // The limit counts the characters kept, so dropped ones take up no room.
        if (name.size() >= limit) break;
        if (IsLetter(c) || c == '_' || c == '~') {
            name += c;
        } else if (c >= '0' && c <= '9') {
            if (!name.empty()) name += c;
        } else if (c == ' ') {
            if (!name.empty()) name += '_';
        } else if ((c == '.' || c == ':') && mode == TNameMode::Path) {
            name += c;
        }
    }
    return name;
}

std::string NameFromText(std::string_view text) { return NameClean(text, TNameMode::Name); }

std::string PathFromText(std::string_view text) { return NameClean(text, TNameMode::Path); }

// Writes eight hex digits in brackets, the form ObjRefFromText expects: 0x12345678 gives
// "[12345678]".
std::string ObjRefText(std::uint32_t reference)
{
    std::string text(1, '[');
    text += IntToHexS(reference, 8);
    text += ']';
    return text;
}

// Looks for the first opening bracket anywhere in the text, so "Pump [00000010]" gives 16. Without
// a closing bracket, or with other than eight characters between the two, the result is 0, the
// same as for a reference of 0.
std::uint32_t ObjRefFromText(std::string_view text)
{
    const std::size_t open = text.find('[');
    if (open == std::string_view::npos) return 0;
    const std::size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos || close - open - 1 != 8) return 0;
    return HexToInt(text.substr(open + 1, 8));
}
