#include "kernel/BDRess.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2Context.h"
#include "kernel/K2Tool.h"

#include <algorithm>
#include <cstring>

namespace {

// The picture table never has more entries than the image library numbers.
constexpr std::uint32_t kImageTableLimit = 506;

TStoreDescriptor& Descriptor() { return KernelContext().store; }

std::uint32_t ReadU32LE(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
        | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t ReadU32BE(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16
        | static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

std::uint32_t ReadU16LE(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
std::uint32_t ReadU16BE(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] << 8 | p[1]); }

} // namespace

void StoreSetDescriptor(const TStoreDescriptor& descriptor) { Descriptor() = descriptor; }

const TStoreDescriptor& StoreGetDescriptor() { return Descriptor(); }

std::string StoreText(std::int64_t n)
{
    const TStoreDescriptor& store = Descriptor();
    if (store.textArea == nullptr || n < 1 || n >= static_cast<std::int64_t>(store.textAreaSize)) return {};
    std::size_t start = static_cast<std::size_t>(n - 1);
    std::size_t length = store.textArea[start];
    length = std::min(length, store.textAreaSize - start - 1);
    return std::string(reinterpret_cast<const char*>(store.textArea + start + 1), length);
}

void StoreTextAppend(std::string& text, std::size_t maxLength, std::int64_t n)
{
    if (text.size() >= maxLength) return;
    std::string more = StoreText(n);
    text.append(more, 0, maxLength - text.size());
}

std::string StoreTextField(std::int64_t n, int field) { return StrExtractField(StoreText(n), field, '|'); }

std::string StoreTextInLanguage(std::int64_t n, int language) { return StoreTextField(n, language + 1); }

std::span<const std::uint8_t> StoreItem(std::int64_t n)
{
    const TStoreDescriptor& store = Descriptor();
    if (store.binaryArea == nullptr || n < 1) return {};
    std::uint64_t start = static_cast<std::uint64_t>(n - 1);
    if (start + 4 > store.binaryAreaSize) return {};
    std::uint64_t length = ReadU32LE(store.binaryArea + start);
    if (start + 4 + length > store.binaryAreaSize) return {};
    return { store.binaryArea + start + 4, static_cast<std::size_t>(length) };
}

std::uint8_t StoreByte(std::int64_t n, std::uint32_t offset)
{
    std::span<const std::uint8_t> item = StoreItem(n);
    return offset < item.size() ? item[offset] : 0;
}

bool StoreItemToBuffer(std::int64_t n, TBuffer* buffer)
{
    std::span<const std::uint8_t> item = StoreItem(n);
    if (buffer == nullptr || item.empty()) return false;
    return buffer->Append(item);
}

bool StoreImageSize(std::int64_t n, std::uint32_t& width, std::uint32_t& height)
{
    width = 0;
    height = 0;
    std::span<const std::uint8_t> item = StoreItem(n);
    const std::uint8_t* p = item.data();
    std::size_t length = item.size();
    if (length > 9 && std::memcmp(p, "GIF8", 4) == 0) {
        width = ReadU16LE(p + 6);
        height = ReadU16LE(p + 8);
        return true;
    }
    if (length > 25 && p[0] == 'B' && p[1] == 'M') {
        width = ReadU32LE(p + 18);
        height = ReadU32LE(p + 22);
        return true;
    }
    static constexpr std::uint8_t kPngSignature[8] = { 137, 'P', 'N', 'G', 13, 10, 26, 10 };
    if (length > 25 && std::memcmp(p, kPngSignature, 8) == 0) {
        width = ReadU32BE(p + 16);
        height = ReadU32BE(p + 20);
        return true;
    }
    if (length > 32 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF && (p[3] == 0xE0 || p[3] == 0xE1)) {
        // Frame headers (baseline, extended, progressive, lossless): FF Cn, length, precision, height, width.
        // A JPEG without one has no size to tell: false rather than a size of 0 reported as found.
        bool found = false;
        for (std::size_t at = 21; at <= length - 12; ++at) {
            if (p[at] == 0xFF && p[at + 1] >= 0xC0 && p[at + 1] <= 0xC3) {
                height = ReadU16BE(p + at + 5);
                width = ReadU16BE(p + at + 7);
                found = true;
            }
        }
        return found;
    }
    return false;
}

void StoreImageEntry(std::int64_t index, std::uint32_t& item, std::uint32_t& descriptor)
{
    item = 0;
    descriptor = 0;
    const TStoreDescriptor& store = Descriptor();
    if (store.imageTable == nullptr || index < 1
        || index > static_cast<std::int64_t>(std::min(store.imageCount, kImageTableLimit)))
        return;
    const std::uint8_t* entry = store.imageTable + (index - 1) * 8;
    item = ReadU32LE(entry);
    descriptor = ReadU32LE(entry + 4);
}

std::uint32_t StoreImageItem(std::int64_t index)
{
    std::uint32_t item = 0, descriptor = 0;
    StoreImageEntry(index, item, descriptor);
    return item;
}
