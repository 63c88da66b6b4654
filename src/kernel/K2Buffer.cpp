/*
 * Keeps a run of bytes in one growable heap block and offers reading, writing, searching, cutting
 * and file transfer on it. m_size counts the bytes in use, m_capacity the length of the block, and
 * m_readPos marks where the next read or insertion takes place. A change of size that may need
 * another block goes through TrySetSize, which also rewinds m_readPos to 0, so a method that must
 * keep the position saves it first. Replacing the block moves the bytes, so a pointer into it
 * holds only until the next such change. Ranges given as from and to leave out the byte at to. The
 * buffers also hang in one process-wide list, which BufferCompactAll walks to give memory back.
 */
#include "kernel/K2Buffer.h"

#include "kernel/BDRess.h"
#include "kernel/K2Cipher.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Memory.h"
#include "kernel/K2Tool.h"
#include "platform/os/Files.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace {

// Process-wide by nature: the registry of live buffers sees every buffer of the process, so that a
// leak check holds whichever context made the buffer.
constinit TObjQueue* g_bufferHead = nullptr;
// Both values are set at compile time, so a buffer constructed during the static initialisation of
// another file already finds a valid list and count.
constinit std::size_t g_bufferCount = 0;

// Folds only a to z, whatever the locale: 'q' (113) becomes 'Q' (81), while bytes above 127 pass
// unchanged.
std::uint8_t UpperAscii(std::uint8_t byte) { return byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte; }

// A buffer that cannot grow: memory has run out (or the size passes kMaxBlockSize, which no memory holds).
[[noreturn]] void OutOfMemory(std::size_t size)
{
    CheckFailed("out of memory: a buffer cannot grow to " + std::to_string(size) + " bytes", __FILE__, __LINE__);
}

} // namespace

std::uint8_t* TBuffer::EmptyBlock()
{
    // Data() never answers nullptr; this byte stands for the block of a buffer that has none.
    static std::uint8_t empty[1] = { 0 };
    // The pointer handed out is writable and shared by all buffers without a block, so a byte
    // written through an earlier answer is wiped here.
    empty[0] = 0;
    return empty;
}

TBuffer::TBuffer(std::size_t initialCapacity, std::size_t growStep)
    : m_minCapacity(KernelRoundSize(initialCapacity))
    , m_growStep(KernelRoundSize(growStep))
{
    m_data = KernelAlloc(m_minCapacity);
    // A failed allocation is not fatal here: the buffer starts with capacity 0, and the first
    // growth tries for a block again.
    m_capacity = m_data != nullptr ? m_minCapacity : 0;
    m_size = 0;
    m_readPos = 0;
    // LinkTo and Unlink answer the new head of the list, which has to be stored back each time.
    g_bufferHead = LinkTo(g_bufferHead, TLinkAt::Front);
    ++g_bufferCount;
}

TBuffer::~TBuffer()
{
    g_bufferHead = Unlink(g_bufferHead);
    --g_bufferCount;
    KernelFree(m_data);
}

// The cast holds because the constructor above is the only place that links anything into this
// list.
TBuffer* TBuffer::ListHead() { return static_cast<TBuffer*>(g_bufferHead); }
std::size_t TBuffer::LiveCount() { return g_bufferCount; }

std::unique_ptr<TBuffer> TBuffer::WithRoom(std::size_t n, std::size_t growStep)
{
    auto buffer = std::make_unique<TBuffer>(n, growStep);
    // The room is a one-time gift, not a floor: with the minimum at 0, a later Exact fit may
    // shrink the block below n, which a normally constructed buffer refuses.
    buffer->m_minCapacity = 0;
    return buffer;
}

std::unique_ptr<TBuffer> TBuffer::CreateLike(std::size_t minCapacity, std::size_t growStep) const
{
    return std::make_unique<TBuffer>(minCapacity, growStep);
}

void TBuffer::Clear()
{
    // Only the counters change. The block stays, so refilling up to the old capacity needs no
    // allocation.
    m_size = 0;
    m_readPos = 0;
}

std::unique_ptr<TBuffer> TBuffer::CreateFrom(const void* memory, std::size_t n, const TBuffer* like)
{
    // n serves as both minimum capacity and grow step, so the new buffer never shrinks below its
    // first contents and later grows in steps of about that size.
    std::unique_ptr<TBuffer> buffer = like != nullptr ? like->CreateLike(n, n) : std::make_unique<TBuffer>(n, n);
    if (buffer == nullptr) return nullptr;
    // Zero bytes from nullptr are accepted and give an empty buffer; only a positive count needs a
    // source.
    if (n > 0 && memory == nullptr) return nullptr;
    buffer->Append(memory, n);
    return buffer;
}

std::unique_ptr<TBuffer> TBuffer::Clone() const
{
    // The current size becomes the minimum capacity of the copy, whatever minimum this buffer has.
    // The grow step is passed on, the read position is not.
    std::unique_ptr<TBuffer> copy = CreateLike(m_size, m_growStep);
    if (copy == nullptr) return nullptr;
    copy->Append(Data(), m_size);
    return copy;
}

bool TBuffer::OwnsMemory(const void* memory) const
{
    if (m_data == nullptr || memory == nullptr) return false;
    // The function objects give a total order even for pointers into unrelated blocks, where the
    // built-in < promises nothing. The address just past the capacity counts as inside too.
    const std::less_equal<const void*> lessEqual;
    return lessEqual(m_data, memory) && std::less<const void*>()(memory, m_data + m_capacity + 1);
}

bool TBuffer::Reallocate(std::size_t blockSize)
{
    // Same result as a fresh zero-filled block that receives the first min(old, new) bytes.
    std::uint8_t* block = KernelResize(m_data, blockSize);
    // On failure m_data and m_capacity keep their old values, so the caller still has a usable
    // buffer.
    if (block == nullptr) return false;
    m_data = block;
    m_capacity = blockSize;
    return true;
}

bool TBuffer::TrySetSize(std::size_t newSize, TFit fit)
{
    // A Loose fit never gives memory back: any size within the capacity only moves the counter.
    // Bytes between the old and the new size are not cleared here, so they hold whatever the block
    // held before.
    if (fit == TFit::Loose && newSize <= m_capacity) {
        m_size = newSize;
        m_readPos = 0;
        return true;
    }
    if (newSize > kMaxBlockSize) return false;
    // The minimum capacity is a floor for Exact fits too, so shrinking to 0 bytes still keeps that
    // much.
    std::size_t blockSize = std::max(KernelRoundSize(newSize), m_minCapacity);
    if (fit == TFit::Loose && m_growStep > 0 && blockSize > m_minCapacity) {
        // Rounds up to a whole number of grow steps, so that many small appends share one
        // reallocation: with a step of 256, a need of 300 gives (300 + 255) / 256 * 256 = 512. The
        // rounding may overshoot kMaxBlockSize, hence the min; newSize was checked against that
        // limit and still fits.
        const std::size_t rounded = (blockSize + m_growStep - 1) / m_growStep * m_growStep;
        blockSize = std::min(rounded, kMaxBlockSize);
    }
    // A smaller block that cannot be had leaves the larger one, which holds the data all the same.
    if (blockSize != m_capacity && !Reallocate(blockSize) && newSize > m_capacity) return false;
    m_size = newSize;
    m_readPos = 0;
    return true;
}

void TBuffer::SetSize(std::size_t newSize, TFit fit)
{
    // The variant for callers that cannot go on without the memory: it returns only on success.
    // TrySetSize is the one to use where failure can be reported.
    if (!TrySetSize(newSize, fit)) OutOfMemory(newSize);
}

void TBuffer::Resize(std::size_t newSize)
{
    // Within the capacity this is the same as a Loose fit and leaves the block alone, even when
    // the size drops to 0.
    if (newSize > m_capacity) return SetSize(newSize, TFit::Loose);
    m_size = newSize;
    m_readPos = 0;
}

void TBuffer::Reserve(std::size_t n)
{
    if (n == 0) return;
    // Size and read position stay as they are, and neither grow step nor minimum capacity is
    // applied: the block gets n rounded by KernelRoundSize, or stays if it is already that large.
    const std::size_t blockSize = KernelRoundSize(n);
    if (blockSize > m_capacity && !Reallocate(blockSize)) OutOfMemory(n);
}

void TBuffer::Compact(TCompactIf when)
{
    if (when == TCompactIf::OnlyIfEmpty && m_size != 0) return;
    // TrySetSize rewinds the read position, but compacting must not disturb a reader halfway
    // through. The size is unchanged, so the saved position is still valid.
    const std::size_t readPos = m_readPos;
    // A buffer without its minimum block (its first allocation failed) would grow here: compacting only
    // gives memory back, so it stays as it is.
    if (!TrySetSize(m_size, TFit::Exact)) return;
    m_readPos = readPos;
}

void TBuffer::ClearShrink()
{
    // If the minimum block cannot be had, the contents are still dropped and the present block is
    // kept.
    if (!TrySetSize(0, TFit::Exact)) Clear();
}

void TBuffer::SetGrowStep(std::size_t step) { m_growStep = KernelRoundSize(step); }

void TBuffer::SetStr(std::string_view text)
{
    SetSize(text.size(), TFit::Exact);
    // An empty text may come with a null pointer, and the buffer may have no block, so memcpy is
    // not called for it.
    if (!text.empty()) std::memcpy(m_data, text.data(), text.size());
}

// Appends at the end, refusing to let the contents pass cap bytes. Full means the caller's limit
// was hit, ErrorMemory that no block could be had; in both cases the contents and the read
// position are untouched. An append of 0 bytes is Ok even when the buffer is already over cap.
TStatus TBuffer::TryAppend(const void* memory, std::size_t n, std::size_t cap)
{
    if (n == 0) return TStatus::Ok;
    Check(memory != nullptr, "TBuffer: bytes appended from nullptr");
    // Written as a subtraction so that a huge n cannot wrap around: with cap 10 and size 8, n = 3
    // is compared with 2 and refused. The first test keeps the subtraction itself from going below
    // 0.
    if (m_size > cap || n > cap - m_size) return TStatus::Full;
    if (n > kMaxBlockSize - m_size) return TStatus::ErrorMemory;
    // A source inside our own block moves with it when the block is replaced.
    const bool inside = OwnsMemory(memory);
    // The offset has to be taken before TrySetSize, since afterwards the old address may no longer
    // exist.
    const std::size_t offset = inside ? static_cast<const std::uint8_t*>(memory) - m_data : 0;
    const std::size_t oldSize = m_size;
    if (!TrySetSize(oldSize + n, TFit::Loose)) return TStatus::ErrorMemory;
    const std::uint8_t* source = inside ? m_data + offset : static_cast<const std::uint8_t*>(memory);
    std::memmove(m_data + oldSize, source, n);
    return TStatus::Ok;
}

void TBuffer::AppendGrowing(const void* memory, std::size_t n)
{
    // The only limit passed is the largest block, so a failure here means memory, never a caller's
    // cap.
    if (TryAppend(memory, n, kMaxBlockSize) != TStatus::Ok) OutOfMemory(m_size + n);
}

void TBuffer::AddPStr(std::string_view text)
{
    // The length byte must match the cut text that follows, because ReadPStr takes exactly that
    // many bytes: "abc" is stored as 3, 'a', 'b', 'c'.
    std::string record(1, static_cast<char>(std::min(text.size(), kShortStringMax)));
    record += StrCut(text);
    AddStr(record);
}

void TBuffer::AddTabStr(std::string_view text)
{
    std::string record(1, '\t');
    record += text;
    AddStr(record);
}

void TBuffer::AddTabByte(std::uint8_t byte)
{
    const std::uint8_t pair[2] = { 9, byte };
    Append(pair, 2);
}

void TBuffer::AddByte(std::uint8_t byte) { Append(&byte, 1); }
void TBuffer::AddCR() { AddByte(13); }
void TBuffer::AddCRLF() { AddStr("\r\n"); }

void TBuffer::AddStrBar(std::string_view text)
{
    std::string field(text);
    field += '|';
    AddStr(StrCut(field));
}

void TBuffer::AddIntBar(std::int32_t value) { AddStr(IntToStrS(value) + "|"); }
void TBuffer::AddBoolBar(bool value) { AddStr(value ? "True|" : "False|"); }

void TBuffer::AddEscapedStr(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (const char character : text) {
        const auto byte = static_cast<std::uint8_t>(character);
        // A control byte becomes '%' and the byte plus 64, so a tab (9) is written as "%I" (73). A
        // real percent sign is doubled, which cannot be mistaken for an escape because 37 lies
        // outside 64 to 95.
        if (byte < 32) {
            escaped += '%';
            escaped += static_cast<char>(byte + 64);
        } else if (character == '%') {
            escaped += "%%";
        } else {
            escaped += character;
        }
    }
    AddStr(escaped);
}

void TBuffer::AddHeader(std::string_view name, std::string_view value)
{
    std::string line(name);
    line += ": ";
    line += value;
    line += "\r\n";
    AddStr(line);
}

void TBuffer::AddBuffer(const TBuffer* other)
{
    if (other == nullptr || other->IsEmpty()) return;
    Append(other->Data(), other->Size());
}

bool TBuffer::AddStoreItem(std::int64_t itemPosition) { return StoreItemToBuffer(itemPosition, this); }

void TBuffer::TakeBuffer(TBuffer* other)
{
    // Taking from itself would append and then empty the whole buffer: the contents are here already.
    if (other == nullptr || other->IsEmpty() || other == this) return;
    // Saves a reallocation. With 10 bytes free here, 50 bytes in the other and 20 here, appending
    // would have to grow, but if the other has 100 bytes free, our 20 fit in front of its 50.
    if (FreeSpace() < other->Size() && m_size < other->FreeSpace()) {
        // The other block has room for both: put our bytes in front of its bytes and take the block.
        other->m_readPos = 0;
        // Insert works at the read position, so that had to be set to 0 first for our bytes to
        // land in front.
        other->Insert(Data(), m_size);
        Swap(other);
    } else {
        Append(other->Data(), other->Size());
    }
    // After either branch the other still holds bytes: its own that were copied, or our old ones
    // that came over in the swap.
    other->Clear();
}

// Opens a gap of n bytes at the read position and fills it from memory, or with fillByte when
// memory is nullptr. The position stays at the start of the gap, so the inserted bytes are read
// next: "abcd" with position 1 and "XY" inserted becomes "aXYbcd", still at 1.
void TBuffer::InsertAtReadPos(const std::uint8_t* memory, std::size_t n, std::uint8_t fillByte)
{
    if (n == 0) return;
    if (n > kMaxBlockSize - m_size) OutOfMemory(m_size + n);
    // A source inside our own block is copied aside first: the tail moves under it.
    std::vector<std::uint8_t> aside;
    if (memory != nullptr && OwnsMemory(memory)) {
        aside.assign(memory, memory + n);
        memory = aside.data();
    }
    // With nothing left to read there is no tail to move, and inserting is plain appending.
    if (m_readPos >= m_size) {
        if (memory != nullptr) return Append(memory, n);
        const std::size_t oldSize = m_size;
        SetSize(oldSize + n, TFit::Loose);
        std::memset(m_data + oldSize, fillByte, n);
        return;
    }
    // SetSize rewinds the read position and changes m_size, and both old values are needed to move
    // the tail.
    const std::size_t position = m_readPos;
    const std::size_t oldSize = m_size;
    SetSize(oldSize + n, TFit::Loose);
    // The tail overlaps its new place whenever it is longer than n, so this has to be memmove.
    std::memmove(m_data + position + n, m_data + position, oldSize - position);
    if (memory != nullptr)
        std::memcpy(m_data + position, memory, n);
    else
        std::memset(m_data + position, fillByte, n);
    m_readPos = position;
}

void TBuffer::Insert(const void* memory, std::size_t n)
{
    if (n == 0) return;
    Check(memory != nullptr, "TBuffer: bytes inserted from nullptr");
    InsertAtReadPos(static_cast<const std::uint8_t*>(memory), n, 0);
}

// An empty text may carry a null pointer; Insert returns on n = 0 before it checks for that.
void TBuffer::InsertStr(std::string_view text) { Insert(text.data(), text.size()); }

void TBuffer::InsertBytes(std::uint8_t byte, std::size_t n) { InsertAtReadPos(nullptr, n, byte); }

bool TBuffer::WriteAt(const void* memory, std::size_t n, std::size_t position)
{
    // Overwrites existing bytes only and never changes the size. Testing n first keeps the
    // subtraction from wrapping: with size 10 and n = 4 the last position allowed is 6.
    if (n > m_size || position > m_size - n) return false;
    if (n == 0) return true;
    if (memory == nullptr) return false;
    std::memmove(m_data + position, memory, n);
    return true;
}

bool TBuffer::WriteAtGrow(const void* memory, std::size_t n, std::size_t position)
{
    if (position > kMaxBlockSize || n > kMaxBlockSize - position) return false;
    if (position + n > m_size) {
        std::vector<std::uint8_t> aside;
        // SetSize may replace the block, which would leave a source inside it dangling, so those
        // bytes are copied out beforehand.
        if (OwnsMemory(memory)) {
            const auto* bytes = static_cast<const std::uint8_t*>(memory);
            aside.assign(bytes, bytes + n);
            memory = aside.data();
        }
        SetSize(position + n, TFit::Loose);
        return WriteAt(memory, n, position);
    }
    return WriteAt(memory, n, position);
}

void TBuffer::ZeroFill() { Fill(0); }

void TBuffer::Fill(std::uint8_t byte)
{
    if (m_size > 0) std::memset(m_data, byte, m_size);
}

// A position past the end becomes the end, where the next read fails cleanly instead of running
// out of the contents.
void TBuffer::Seek(std::size_t position) { m_readPos = std::min(position, m_size); }

bool TBuffer::ReadByte(std::uint8_t& byte)
{
    TByteReader reader = Reader();
    byte = 0;
    if (!reader.ReadU8(byte)) return false;
    // The reader is a local copy of the position. Writing it back only after success means a
    // failed read consumes nothing.
    m_readPos = reader.Pos();
    return true;
}

bool TBuffer::Read(void* memory, std::size_t n)
{
    if (n == 0) return true;
    TByteReader reader = Reader();
    std::span<const std::uint8_t> bytes;
    // All or nothing: when n bytes cannot be had, neither the target nor the read position
    // changes.
    if (memory == nullptr || !reader.ReadBytes(n, bytes)) return false;
    std::memcpy(memory, bytes.data(), n);
    m_readPos = reader.Pos();
    return true;
}

bool TBuffer::ReadPStr(std::string& text)
{
    text.clear();
    TByteReader reader = Reader();
    std::uint8_t length = 0;
    std::span<const std::uint8_t> bytes;
    // A length byte without its text moves the read position past the length, as it always did.
    if (!reader.ReadU8(length)) return false;
    m_readPos = reader.Pos();
    if (!reader.ReadBytes(length, bytes)) return false;
    text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    m_readPos = reader.Pos();
    return true;
}

// Reads up to the terminator, which is consumed but not stored; terminator 0 means read to the
// end. False is answered only when nothing was left, so an empty field still counts as read:
// "ab,,c" with ',' gives "ab", "", "c" and then false.
bool TBuffer::ReadTo(std::string& text, std::uint8_t terminator)
{
    text.clear();
    if (m_readPos >= m_size) return false;
    while (m_readPos < m_size) {
        const std::uint8_t byte = m_data[m_readPos++];
        if (terminator != 0 && byte == terminator) break;
        // Bytes beyond the limit are dropped but still consumed, so the next call starts at the
        // following field and not in the middle of this one.
        if (text.size() < kShortStringMax) text += static_cast<char>(byte);
    }
    return true;
}

bool TBuffer::ReadText(std::string& text)
{
    m_readPos = 0;
    return ReadTo(text, 0);
}

bool TBuffer::ReadHexByte(std::uint8_t& byte)
{
    TByteReader reader = Reader();
    std::span<const std::uint8_t> pair;
    byte = 0;
    if (!reader.ReadBytes(2, pair)) return false;
    // Two characters make one byte, "4F" giving 79. The position moves past the pair whatever the
    // characters were.
    byte = HexToByte(std::string_view(reinterpret_cast<const char*>(pair.data()), pair.size()));
    m_readPos = reader.Pos();
    return true;
}

bool TBuffer::ReadToBuffer(TBuffer* other, std::size_t n)
{
    if (other == nullptr || other == this) return false;
    const std::size_t remaining = m_size - std::min(m_readPos, m_size);
    // 0 asks for everything that is left, and so does a count larger than that. With nothing left
    // the call still succeeds and moves nothing.
    if (n == 0 || n > remaining) n = remaining;
    other->Append(Data() + m_readPos, n);
    m_readPos += n;
    return true;
}

std::unique_ptr<TBuffer> TBuffer::ReadToChar(std::uint8_t byte)
{
    std::size_t position = 0;
    // If the byte does not occur, nothing is consumed, so the caller can add more data and try
    // again.
    if (!FindByte(byte, m_readPos, position)) return nullptr;
    std::unique_ptr<TBuffer> part = CreateFrom(Data() + m_readPos, position - m_readPos, this);
    if (part == nullptr) return nullptr;
    // The separator is skipped but is not in the part: "ab;cd" read from 0 gives "ab" and leaves
    // the position at 3. A separator right at the position gives an empty buffer, not nullptr.
    m_readPos = position + 1;
    return part;
}

bool TBuffer::CopyTo(TBuffer* other)
{
    if (other == nullptr) return false;
    // Copies the whole contents, including what was read before, and then marks all of it as read.
    other->Append(Data(), m_size);
    m_readPos = m_size;
    return true;
}

bool TBuffer::ByteAt(std::uint8_t& byte, std::size_t position) const
{
    if (position >= m_size) {
        byte = 0;
        return false;
    }
    byte = m_data[position];
    return true;
}

bool TBuffer::ReadAt(void* memory, std::size_t n, std::size_t position) const
{
    if (n > m_size || position > m_size - n) return false;
    if (n == 0) return true;
    if (memory == nullptr) return false;
    std::memcpy(memory, m_data + position, n);
    return true;
}

bool TBuffer::CopyStr(std::string& text, std::size_t from, std::size_t to) const
{
    text.clear();
    to = std::min(to, m_size);
    // A range too long for a short string is refused rather than cut, unlike in GetField. An empty
    // range also answers false.
    if (from >= to || to - from > kShortStringMax) return false;
    text.assign(reinterpret_cast<const char*>(m_data + from), to - from);
    return true;
}

bool TBuffer::FindByte(std::uint8_t byte, std::size_t start, std::size_t& position) const
{
    // A failed search reports position 0, which is also a valid hit, so only the return value
    // tells the two apart.
    position = 0;
    if (start >= m_size) return false;
    const void* found = std::memchr(m_data + start, byte, m_size - start);
    if (found == nullptr) return false;
    position = static_cast<const std::uint8_t*>(found) - m_data;
    return true;
}

// Every start position is tried, so a match that begins inside a partial match is found too
// ("aab" in "aaab"); a scan that only resumes at the byte that broke a partial match misses it.
bool TBuffer::FindStr(std::string_view text, std::size_t start, std::size_t& position, TCaseMode mode) const
{
    position = 0;
    const std::size_t length = text.size();
    // An empty text matches nowhere. The last possible start is size minus length: 3 bytes in 10
    // can begin at 7 at the latest, and the length test first keeps that difference from wrapping.
    if (length == 0 || length > m_size || start > m_size - length) return false;
    const auto* pattern = reinterpret_cast<const std::uint8_t*>(text.data());
    if (mode == TCaseMode::Exact) {
        const void* found = ::memmem(m_data + start, m_size - start, pattern, length);
        if (found == nullptr) return false;
        position = static_cast<const std::uint8_t*>(found) - m_data;
        return true;
    }
    const std::size_t last = m_size - length;
    for (std::size_t at = start; at <= last; ++at) {
        std::size_t k = 0;
        while (k < length && UpperAscii(m_data[at + k]) == UpperAscii(pattern[k])) ++k;
        if (k == length) {
            position = at;
            return true;
        }
    }
    return false;
}

std::size_t TBuffer::FieldCount(std::uint8_t separator) const
{
    if (m_size == 0) return 0;
    // Each separator begins another field, even an empty one: "a||b" has 3 fields and "a|" has 2.
    // An empty buffer has none.
    return static_cast<std::size_t>(std::count(m_data, m_data + m_size, separator)) + 1;
}

// Finds the n-th field, counted from 1, by skipping n - 1 separators. In "ab|c|" field 2 spans 3
// to 4, field 3 is empty at 5 to 5, and field 4 does not exist because no further separator is
// found.
bool TBuffer::FieldBounds(int n, std::uint8_t separator, std::size_t& from, std::size_t& to) const
{
    from = to = 0;
    if (n < 1 || m_size == 0) return false;
    std::size_t start = 0;
    for (int field = 1; field < n; ++field) {
        std::size_t position = 0;
        if (!FindByte(separator, start, position)) return false;
        start = position + 1;
    }
    std::size_t end = 0;
    if (!FindByte(separator, start, end)) end = m_size;
    from = start;
    to = end;
    return true;
}

bool TBuffer::GetField(int n, std::uint8_t separator, TFieldMode mode, std::string& text)
{
    text.clear();
    std::size_t from = 0;
    std::size_t to = 0;
    if (!FieldBounds(n, separator, from, to)) return false;
    // Only the text is limited in length; Cut below removes the whole field, including any bytes
    // that did not fit. Cutting field 2 of "a|b|c" leaves "a|c", cutting field 3 leaves "a|b|".
    text.assign(reinterpret_cast<const char*>(m_data + from), std::min(to - from, kShortStringMax));
    if (mode == TFieldMode::Cut) {
        // The separator after the field goes with it; the last field has none, and the one
        // before it stays.
        if (to < m_size)
            Delete(from, to + 1, TFit::Loose);
        else
            Delete(from, m_size, TFit::Loose);
    }
    return true;
}

std::unique_ptr<TBuffer> TBuffer::CopyField(int n, std::uint8_t separator) const
{
    std::size_t from = 0;
    std::size_t to = 0;
    // An empty field gives nullptr just like a missing one, so the caller cannot tell them apart.
    // The length is not limited here as it is in GetField.
    if (!FieldBounds(n, separator, from, to) || from == to) return nullptr;
    return CreateFrom(m_data + from, to - from, this);
}

bool TBuffer::FindHeaderValue(std::string_view name, std::string& value, std::size_t maxLength)
{
    value.clear();
    m_readPos = 0;
    std::string line;
    // Lines are split at CR, so the LF of each pair opens the next line and StrRemoveCtrl is there
    // to drop it. The blank line that closes the headers then comes out empty and ends the search
    // before the body. The read position is left behind the last line looked at.
    while (ReadTo(line, 13)) {
        line = StrRemoveCtrl(line);
        if (line.empty()) break;
        if (!StrSameText(StrExtractWord(StrBeforeChar(line, ':'), 1), name)) continue;
        value = StrCut(StrExtractWord(StrExtractField(line, 2, ':'), 1), maxLength);
        return true;
    }
    return false;
}

bool TBuffer::SameAs(const TBuffer* other) const
{
    // A missing buffer counts as equal to an empty one. Read position and capacity play no part in
    // the comparison.
    if (other == nullptr) return m_size == 0;
    return m_size == other->m_size && (m_size == 0 || std::memcmp(m_data, other->m_data, m_size) == 0);
}

void TBuffer::Delete(std::size_t from, std::size_t to, TFit fit)
{
    if (from >= to || from >= m_size) return;
    std::size_t newSize = from;
    // With size 10, deleting 2 to 5 moves the 5 bytes at 5 down to 2 and leaves 7. If to reaches
    // the end there is no tail to move, and the contents simply stop at from.
    if (to < m_size) {
        std::memmove(m_data + from, m_data + to, m_size - to);
        newSize = m_size - (to - from);
    }
    SetSize(newSize, fit); // shrinking: never fails
}

std::unique_ptr<TBuffer> TBuffer::CutRange(std::size_t from, std::size_t to, TFit fit)
{
    to = std::min(to, m_size);
    if (from >= to) return nullptr;
    std::unique_ptr<TBuffer> part = CreateFrom(m_data + from, to - from, this);
    // The copy is made before anything is deleted, so a failure leaves the bytes where they were.
    if (part == nullptr) return nullptr;
    Delete(from, to, fit);
    return part;
}

bool TBuffer::CutRangeInto(std::size_t from, std::size_t to, TFit fit, TBuffer* other)
{
    to = std::min(to, m_size);
    if (other == nullptr || other == this || from >= to) return false;
    // The range replaces whatever the other buffer held; it is not appended. Its block pointer is
    // valid for the copy only after this call.
    other->SetSize(to - from, TFit::Loose);
    std::memcpy(other->m_data, m_data + from, to - from);
    Delete(from, to, fit);
    return true;
}

std::unique_ptr<TBuffer> TBuffer::CutToChar(std::size_t start, std::uint8_t byte, TFit fit)
{
    std::size_t position = 0;
    if (!FindByte(byte, start, position)) return nullptr;
    // The + 1 takes the found byte along as the last one of the part, unlike ReadToChar, which
    // leaves it out.
    return CutRange(start, position + 1, fit);
}

bool TBuffer::CutToCharInto(std::size_t start, std::uint8_t byte, TFit fit, TBuffer* other)
{
    std::size_t position = 0;
    if (!FindByte(byte, start, position)) return false;
    return CutRangeInto(start, position + 1, fit, other);
}

bool TBuffer::CutStrToChar(std::size_t start, std::uint8_t byte, TFit fit, std::string& text)
{
    text.clear();
    std::size_t position = 0;
    if (!FindByte(byte, start, position)) return false;
    text.assign(reinterpret_cast<const char*>(m_data + start), std::min(position + 1 - start, kShortStringMax));
    // Everything through the found byte is removed, even when the text above had to be cut short.
    Delete(start, position + 1, fit);
    return true;
}

bool TBuffer::CutStr(std::size_t position, std::size_t n, TFit fit, std::string& text)
{
    text.clear();
    if (position >= m_size) return false;
    // Unlike CutStrToChar, this removes only what it hands back, so a longer stretch can be taken
    // out by repeated calls without losing bytes.
    const std::size_t taken = std::min({ n, m_size - position, kShortStringMax });
    text.assign(reinterpret_cast<const char*>(m_data + position), taken);
    Delete(position, position + taken, fit);
    return true;
}

void TBuffer::Swap(TBuffer* other)
{
    if (other == nullptr) {
        Clear();
        return;
    }
    if (other == this) return;
    // Only the block and its counters change hands. Minimum capacity, grow step and the place in
    // the list stay with each object.
    std::swap(m_data, other->m_data);
    std::swap(m_size, other->m_size);
    std::swap(m_readPos, other->m_readPos);
    std::swap(m_capacity, other->m_capacity);
}

void TBuffer::SetEvenParity()
{
    // The count covers all eight bits, and flipping the top one changes it by one: 'C' (0x43) has
    // 3 bits set and becomes 0xC3, 'A' (0x41) has 2 and stays. Bytes that already have the right
    // parity are not changed by a second call.
    for (std::size_t i = 0; i < m_size; ++i)
        if (std::popcount(m_data[i]) % 2 != 0) m_data[i] ^= 0x80;
}

void TBuffer::SetOddParity()
{
    // The mirror case: 'A' (0x41) has an even count and becomes 0xC1, while 'C' stays 0x43. A zero
    // byte becomes 0x80.
    for (std::size_t i = 0; i < m_size; ++i)
        if (std::popcount(m_data[i]) % 2 == 0) m_data[i] ^= 0x80;
}

void TBuffer::ClearBit7()
{
    // Takes the parity bit off again, 0xC3 giving 0x43. This restores the bytes only if they were
    // below 128 before parity was set.
    for (std::size_t i = 0; i < m_size; ++i) m_data[i] &= 0x7F;
}

bool TBuffer::Encrypt(std::string_view key, const std::array<std::uint8_t, 256>* table)
{
    return EncryptBuffer(*this, key, table);
}

bool TBuffer::Decrypt(std::string_view key, const std::array<std::uint8_t, 256>* table)
{
    return DecryptBuffer(*this, key, table);
}

bool TBuffer::SaveToFile(std::string_view fileName, TFileMode mode) const
{
    if (fileName.empty()) return false;
    // All contents are written, wherever the read position stands. Data() gives a valid pointer
    // even when the buffer has no block.
    return OsWriteFile(fileName, Data(), m_size, mode == TFileMode::Append ? TWriteMode::Append : TWriteMode::Replace,
        TMakeFolders::No);
}

bool TBuffer::LoadFromFile(std::string_view fileName)
{
    // The old contents go first, so a failed load leaves an empty buffer and not the previous
    // data. An empty file counts as a failure too.
    Clear();
    if (fileName.empty()) return false;
    const std::optional<std::uint64_t> length = OsFileSize(fileName);
    if (!length || *length == 0 || *length > kMaxBlockSize) return false;
    const auto size = static_cast<std::size_t>(*length);
    // The file's size decides how much memory this takes: a file too large for it is refused, not fatal.
    if (!TrySetSize(size, TFit::Exact)) return false;
    if (OsReadPrefix(fileName, m_data, size)) return true;
    // The size was already set for the read, so it has to go back to 0, or bytes that were never
    // properly read would count as contents.
    Clear();
    return false;
}

void BufferCompactAll()
{
    for (int pass = 0; pass < 2; ++pass)
        for (TBuffer* buffer = TBuffer::ListHead(); buffer != nullptr; buffer = buffer->NextBuffer()) {
            // Compacting may replace a block, so no pointer into the contents of a listed buffer
            // may be kept across this call. Sizes and read positions survive it.
            buffer->Compact(TCompactIf::Always);
            KernelYield();
        }
}
