/*
 * Hands out length-prefixed texts, binary items and picture-table words from the memory areas that
 * one descriptor in the kernel context points to. The text functions all go through StoreTextView
 * and the item functions through StoreItem, so the range checks sit in those two places. Both
 * return views into the store itself, so a result must not outlive the area the descriptor pointed
 * to when it was read.
 */
#include "kernel/BDRess.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2ByteReader.h"
#include "kernel/K2Context.h"
#include "kernel/K2Picture.h"
#include "kernel/K2Tool.h"

#include <algorithm>

namespace {

// The picture table never has more entries than the image library numbers.
constexpr std::uint32_t kImageTableLimit = 506;

TStoreDescriptor& Descriptor() { return KernelContext().store; }

} // namespace

void StoreSetDescriptor(const TStoreDescriptor& descriptor) { Descriptor() = descriptor; }

const TStoreDescriptor& StoreGetDescriptor() { return Descriptor(); }

std::string_view StoreTextView(std::int64_t n)
{
    const TStoreDescriptor& store = Descriptor();
    if (store.textArea == nullptr || n < 1 || n >= static_cast<std::int64_t>(store.textAreaSize)) return {};
    std::size_t start = static_cast<std::size_t>(n - 1);
    // Position n holds the length byte and the characters follow it. In an area of 10 bytes, n = 8
    // gives start 7, so at most 10 - 7 - 1 = 2 characters can be returned whatever the length byte
    // says.
    std::size_t length = store.textArea[start];
    length = std::min(length, store.textAreaSize - start - 1);
    return std::string_view(reinterpret_cast<const char*>(store.textArea + start + 1), length);
}

std::string StoreText(std::int64_t n) { return std::string(StoreTextView(n)); }

void StoreTextAppend(std::string& text, std::size_t maxLength, std::int64_t n)
{
    // Without this test the unsigned subtraction below would wrap for a text already over the
    // limit, and nothing would be cut.
    if (text.size() >= maxLength) return;
    const std::string_view more = StoreTextView(n);
    text.append(more.substr(0, maxLength - text.size()));
}

std::string StoreTextField(std::int64_t n, int field) { return StrExtractField(StoreTextView(n), field, '|'); }

std::string StoreTextInLanguage(std::int64_t n, int language) { return StoreTextField(n, language + 1); }

std::span<const std::uint8_t> StoreItem(std::int64_t n)
{
    const TStoreDescriptor& store = Descriptor();
    if (store.binaryArea == nullptr || n < 1) return {};
    // An item is a 4-byte little-endian length followed by its data. Unlike a text, an item that
    // runs past the area is refused whole, not cut.
    TByteReader area(std::span(store.binaryArea, store.binaryAreaSize));
    std::uint32_t length = 0;
    std::span<const std::uint8_t> item;
    if (!area.Seek(static_cast<std::size_t>(n - 1)) || !area.ReadU32LE(length) || !area.ReadBytes(length, item))
        return {};
    return item;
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
    buffer->Append(item);
    return true;
}

bool StoreImageSize(std::int64_t n, std::uint32_t& width, std::uint32_t& height)
{
    const TPictureWalk walk = PictureWalk(StoreItem(n));
    width = walk.hasSize ? walk.width : 0;
    height = walk.hasSize ? walk.height : 0;
    return walk.hasSize;
}

void StoreImageEntry(std::int64_t index, std::uint32_t& item, std::uint32_t& descriptor)
{
    item = 0;
    descriptor = 0;
    const TStoreDescriptor& store = Descriptor();
    if (store.imageTable == nullptr || index < 1
        || index > static_cast<std::int64_t>(std::min(store.imageCount, kImageTableLimit)))
        return;
    const TByteReader table(std::span(store.imageTable, std::size_t { store.imageCount } * 8));
    // Each entry takes 8 bytes: index 3 starts at byte 16, with the item number at 16 and the
    // descriptor at 20.
    const auto at = static_cast<std::size_t>(index - 1) * 8;
    if (!table.U32LEAt(at, item) || !table.U32LEAt(at + 4, descriptor)) item = descriptor = 0;
}

std::uint32_t StoreImageItem(std::int64_t index)
{
    std::uint32_t item = 0, descriptor = 0;
    StoreImageEntry(index, item, descriptor);
    return item;
}
