#pragma once

#include "store/Store.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class TBuffer;

// Readers of the resource store: texts, fields of texts, binary items, picture sizes and the picture table.
// They read the descriptor installed by StoreSetDescriptor (the kernel start installs the store built into the
// program, which is also the descriptor in force before anything is installed). A text or an item is named by
// its number, its 1-based position in its area. Nothing here fails loudly: a number outside its area, a missing
// area or an item that would run past the end of its area reads as an empty text, a nil item or 0.

// The descriptor the readers use.
void StoreSetDescriptor(const TStoreDescriptor& descriptor);
const TStoreDescriptor& StoreGetDescriptor();

// The text at text position n when 1 <= n < text-area size; else empty. A text whose length byte claims more
// bytes than the area holds is cut at the end of the area.
std::string StoreText(std::int64_t n);
// The same text where it lies in the store, without a copy: valid while the store's descriptor stays.
std::string_view StoreTextView(std::int64_t n);
// Appends StoreText(n) to text, keeping at most maxLength characters in all.
void StoreTextAppend(std::string& text, std::size_t maxLength, std::int64_t n);
// Field `field` (1-based, empty fields count) of StoreText(n), fields separated by "|".
std::string StoreTextField(std::int64_t n, int field);
// StoreTextField(n, language + 1) for a 0-based language index (0 French ... 4 Spanish, 5 Polish).
std::string StoreTextInLanguage(std::int64_t n, int language);

// The data of binary item n (after its length word); empty when n is out of range, the area is missing or the
// item would run past the end of the area.
std::span<const std::uint8_t> StoreItem(std::int64_t n);
// Byte `offset` of the data of item n; 0 when n or the offset is out of range.
std::uint8_t StoreByte(std::int64_t n, std::uint32_t offset);
// Appends the data of item n to the buffer; false when n is out of range, the area or the buffer is missing,
// the item is empty, or it would run past the end of the area.
[[nodiscard]] bool StoreItemToBuffer(std::int64_t n, TBuffer* buffer);

// Width and height of the picture held by item n, read from its header (GIF, BMP, PNG, JPEG); false, with both
// 0, for anything else or a header too short.
[[nodiscard]] bool StoreImageSize(std::int64_t n, std::uint32_t& width, std::uint32_t& height);

// The item number of picture-table entry index (1 .. entry count); 0 outside.
std::uint32_t StoreImageItem(std::int64_t index);
// Both words of picture-table entry index (item number, descriptor); two zeros outside.
void StoreImageEntry(std::int64_t index, std::uint32_t& item, std::uint32_t& descriptor);
