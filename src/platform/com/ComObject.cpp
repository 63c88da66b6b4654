#include "platform/com/ComObject.h"

#include <cstdlib>
#include <cstring>

bool operator==(const TGuid& a, const TGuid& b)
{
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3
        && std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

} // namespace

std::optional<TGuid> GuidFromText(std::string_view text)
{
    if (StartsWithNoCase(text, "clsid:")) text.remove_prefix(6);
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    // 8-4-4-4-12 hexadecimal digits.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    std::uint8_t bytes[16] {};
    std::size_t at = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) continue;
        const int high = HexDigit(text[i]);
        const int low = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        bytes[at++] = static_cast<std::uint8_t>(high * 16 + low);
        ++i;
    }
    TGuid guid {};
    guid.data1 = (std::uint32_t { bytes[0] } << 24) | (std::uint32_t { bytes[1] } << 16)
        | (std::uint32_t { bytes[2] } << 8) | bytes[3];
    guid.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(guid.data4, bytes + 8, 8);
    return guid;
}

std::string GuidText(const TGuid& guid)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    const auto put = [&](std::uint64_t value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
    };
    put(guid.data1, 8);
    text += '-';
    put(guid.data2, 4);
    text += '-';
    put(guid.data3, 4);
    text += '-';
    put(guid.data4[0], 2);
    put(guid.data4[1], 2);
    text += '-';
    for (int i = 2; i < 8; ++i) put(guid.data4[i], 2);
    return text;
}

TComVariant ComVariantEmpty()
{
    TComVariant variant {};
    variant.kind = kVarEmpty;
    return variant;
}

TComVariant ComVariantI4(std::int32_t value)
{
    TComVariant variant {};
    variant.kind = kVarI4;
    variant.i4 = value;
    return variant;
}

TComVariant ComVariantBool(bool value)
{
    TComVariant variant {};
    variant.kind = kVarBool;
    variant.boolean = value ? -1 : 0;
    return variant;
}

TComVariant ComVariantText(std::string_view text)
{
    TComVariant variant {};
    variant.kind = kVarText;
    variant.text = TComText { nullptr, 0 };
    if (text.empty()) return variant;
    if (text.size() > UINT32_MAX) return ComVariantEmpty();
    char* bytes = static_cast<char*>(std::malloc(text.size()));
    if (bytes == nullptr) return ComVariantEmpty();
    std::memcpy(bytes, text.data(), text.size());
    variant.text = TComText { bytes, static_cast<std::uint32_t>(text.size()) };
    return variant;
}

void ComVariantClear(TComVariant& variant)
{
    if (variant.kind == kVarText) std::free(variant.text.bytes);
    variant = ComVariantEmpty();
}

std::string ComVariantToText(const TComVariant& variant)
{
    switch (variant.kind) {
    case kVarText:
        return variant.text.bytes == nullptr ? std::string {} : std::string(variant.text.bytes, variant.text.length);
    case kVarI2:
        return std::to_string(variant.i2);
    case kVarI4:
        return std::to_string(variant.i4);
    case kVarBool:
        return variant.boolean != 0 ? "True" : "False";
    case kVarI2 | kVarByRef:
        return variant.i2Ref == nullptr ? std::string {} : std::to_string(*variant.i2Ref);
    default:
        return {};
    }
}
