#pragma once

#include "kernel/K2ByteReader.h"
#include "kernel/K2Memory.h"
#include "kernel/K2Queue.h"
#include "kernel/K2Status.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// How a size change treats the block: Loose grows it in growth steps and never shrinks it,
// Exact sizes it to the data (never below the minimum capacity), shrinking it too.
enum class TFit : std::uint8_t {
    Loose,
    Exact,
};

// Whether a field read also removes the field.
enum class TFieldMode : std::uint8_t {
    Copy,
    Cut,
};

enum class TCompactIf : std::uint8_t {
    Always,
    OnlyIfEmpty,
};

enum class TFileMode : std::uint8_t {
    Replace,
    Append,
};

enum class TCaseMode : std::uint8_t {
    Exact,
    IgnoreAsciiCase,
};

// The one growable byte container of the system: a block from the kernel allocator, the used
// size at its start, a read position for sequential reading, a minimum capacity and a growth
// step. Every change of the size puts the read position back to 0, so a writer fills the
// buffer, then a reader seeks and reads.
//
// Every live buffer is linked, through its list links, into one global list (newest first):
// a buffer is therefore never put into another intrusive list. It owns its block; a new buffer
// returned by an operation belongs to the caller. Growing can only fail for lack of memory (or
// beyond kMaxBlockSize, which no memory holds): the writes that grow the buffer (Append, the Add
// family, Insert, SetSize, ...) then stop the program with a clear message through Check, and
// return nothing. A buffer whose growth a peer drives (received data, a request, an upload) is
// capped by its owner and grows through TryAppend, which answers TStatus::Full past the cap and
// TStatus::ErrorMemory when memory runs out, appending nothing. Shrinking never needs memory: a
// smaller block that cannot be had leaves the larger one. Other failures are results (false,
// nullptr, an empty text), never exceptions, and no read ever goes past the used size. Texts read out are
// ShortStrings (at most 255 bytes); texts put in may be longer (AddStr, SetStr and InsertStr take
// page text of any length), except where the 255 limit is part of the format (AddPStr, AddStrBar).
// The default construction (256 bytes, step 256) suits small messages; pages and containers
// choose larger values.
class TBuffer : public TObjQueue {
public:
    explicit TBuffer(std::size_t initialCapacity = 256, std::size_t growStep = 256);
    ~TBuffer() override;

    // An empty buffer with room for n bytes at once (a large block is address space until written into)
    // that may later shrink below that room: for bytes whose number is not known before they arrive.
    [[nodiscard]] static std::unique_ptr<TBuffer> WithRoom(std::size_t n, std::size_t growStep = 0);
    // A new empty buffer of this buffer's class; derived buffers that must stay of their class
    // override it.
    [[nodiscard]] virtual std::unique_ptr<TBuffer> CreateLike(std::size_t minCapacity, std::size_t growStep) const;
    // Size and read position 0; the block is kept.
    virtual void Clear();

    // A buffer (of like's class, or a plain one) holding a copy of n bytes; nullptr when the
    // buffer or its block cannot be had.
    [[nodiscard]] static std::unique_ptr<TBuffer> CreateFrom(
        const void* memory, std::size_t n, const TBuffer* like = nullptr);
    [[nodiscard]] std::unique_ptr<TBuffer> Clone() const;

    // The global list of live buffers (walk it with Next()) and its length.
    static TBuffer* ListHead();
    static std::size_t LiveCount();
    // The next (older) buffer of the global list.
    TBuffer* NextBuffer() const { return static_cast<TBuffer*>(Next()); }

    std::size_t Size() const { return m_size; }
    std::size_t ReadPos() const { return m_readPos; }
    std::size_t Capacity() const { return m_capacity; }
    std::size_t MinCapacity() const { return m_minCapacity; }
    std::size_t GrowStep() const { return m_growStep; }
    std::size_t FreeSpace() const { return m_capacity - m_size; }
    [[nodiscard]] bool IsEmpty() const { return m_size == 0; }
    // Never nullptr; valid for Size() bytes (and up to Capacity()).
    std::uint8_t* Data() { return m_data != nullptr ? m_data : EmptyBlock(); }
    const std::uint8_t* Data() const { return m_data != nullptr ? m_data : EmptyBlock(); }
    std::span<const std::uint8_t> Bytes() const { return { Data(), m_size }; }
    std::string_view View() const { return { reinterpret_cast<const char*>(Data()), m_size }; }
    std::string ToString() const { return std::string(View()); }

    // Size, capacity.
    void SetSize(std::size_t newSize, TFit fit);
    // SetSize for a size that a file or a peer decides: false, and nothing changed, when the buffer
    // cannot grow that far; shrinking always succeeds.
    [[nodiscard]] bool TrySetSize(std::size_t newSize, TFit fit);
    void Resize(std::size_t newSize);
    // Room for n bytes in all (nothing for 0).
    void Reserve(std::size_t n);
    // The block sized to the data; OnlyIfEmpty leaves a buffer that holds data as it is.
    void Compact(TCompactIf when = TCompactIf::Always);
    void ClearShrink();
    void SetGrowStep(std::size_t step);
    void SetStr(std::string_view text);

    // Appending (each resets the read position).
    void Append(const void* memory, std::size_t n)
    {
        // Into the room the block already has (a page written piece by piece): no call beyond the copy.
        if (n != 0 && memory != nullptr && n <= m_capacity - m_size) {
            std::memmove(m_data + m_size, memory, n);
            m_size += n;
            m_readPos = 0;
            return;
        }
        AppendGrowing(memory, n);
    }
    void Append(std::span<const std::uint8_t> bytes) { Append(bytes.data(), bytes.size()); }
    // Appends unless the size would pass the cap (Full) or memory runs out (ErrorMemory); then
    // nothing is appended.
    [[nodiscard]] TStatus TryAppend(const void* memory, std::size_t n, std::size_t cap);
    [[nodiscard]] TStatus TryAppend(std::span<const std::uint8_t> bytes, std::size_t cap)
    {
        return TryAppend(bytes.data(), bytes.size(), cap);
    }
    void AddStr(std::string_view text) { Append(text.data(), text.size()); }
    void AddPStr(std::string_view text); // length byte, then at most 255 characters
    void AddTabStr(std::string_view text);
    void AddTabByte(std::uint8_t byte);
    void AddByte(std::uint8_t byte);
    void AddCR();
    void AddCRLF();
    void AddStrBar(std::string_view text);
    void AddIntBar(std::int32_t value);
    void AddBoolBar(bool value);
    void AddEscapedStr(std::string_view text);
    void AddHeader(std::string_view name, std::string_view value);
    // Nothing for nullptr.
    void AddBuffer(const TBuffer* other);
    // A binary item of the resource store; false when there is no such item.
    [[nodiscard]] bool AddStoreItem(std::int64_t itemPosition);
    // Moves the other buffer's contents to the end of this one (exchanging blocks when that
    // spares a reallocation) and empties the other; nothing for nullptr or the buffer itself.
    void TakeBuffer(TBuffer* other);

    // Inserting at the read position, and overwriting.
    void Insert(const void* memory, std::size_t n);
    void InsertStr(std::string_view text);
    void InsertBytes(std::uint8_t byte, std::size_t n);
    // False when the range does not lie within the used size (WriteAt) or passes kMaxBlockSize
    // (WriteAtGrow, which grows the buffer up to the range).
    [[nodiscard]] bool WriteAt(const void* memory, std::size_t n, std::size_t position);
    [[nodiscard]] bool WriteAtGrow(const void* memory, std::size_t n, std::size_t position);
    void ZeroFill();
    void Fill(std::uint8_t byte);

    // Sequential reading from the read position. Reader() reads on from there without moving it; the
    // reads below go through such a reader and move the read position by what it consumed.
    [[nodiscard]] TByteReader Reader() const { return TByteReader(Bytes(), m_readPos); }
    void Seek(std::size_t position);
    [[nodiscard]] bool ReadByte(std::uint8_t& byte);
    [[nodiscard]] bool Read(void* memory, std::size_t n);
    [[nodiscard]] bool ReadPStr(std::string& text);
    // Reads up to a non-zero terminator (consumed, not stored) or the end; keeps the first 255
    // bytes. False only when the read position was already at the end.
    [[nodiscard]] bool ReadTo(std::string& text, std::uint8_t terminator = 0);
    [[nodiscard]] bool ReadText(std::string& text);
    [[nodiscard]] bool ReadHexByte(std::uint8_t& byte);
    [[nodiscard]] bool ReadToBuffer(TBuffer* other, std::size_t n);
    [[nodiscard]] std::unique_ptr<TBuffer> ReadToChar(std::uint8_t byte);
    [[nodiscard]] bool CopyTo(TBuffer* other);

    // Random access and search (the read position does not move).
    [[nodiscard]] bool ByteAt(std::uint8_t& byte, std::size_t position) const;
    [[nodiscard]] bool ReadAt(void* memory, std::size_t n, std::size_t position) const;
    [[nodiscard]] bool CopyStr(std::string& text, std::size_t from, std::size_t to) const;
    [[nodiscard]] bool FindByte(std::uint8_t byte, std::size_t start, std::size_t& position) const;
    [[nodiscard]] bool FindStr(
        std::string_view text, std::size_t start, std::size_t& position, TCaseMode mode = TCaseMode::Exact) const;
    std::size_t FieldCount(std::uint8_t separator) const;
    // Field n (1-based, empty fields count), at most its first 255 bytes; empty text and
    // nothing removed when it does not exist. Cut removes it with the separator after it.
    [[nodiscard]] bool GetField(int n, std::uint8_t separator, TFieldMode mode, std::string& text);
    [[nodiscard]] std::unique_ptr<TBuffer> CopyField(int n, std::uint8_t separator) const;
    // The value of a "Name: value" header line before the first empty line; the value is cut
    // to maxLength.
    [[nodiscard]] bool FindHeaderValue(std::string_view name, std::string& value, std::size_t maxLength = 255);
    [[nodiscard]] bool SameAs(const TBuffer* other) const;

    // Cutting: the bytes taken are deleted here.
    void Delete(std::size_t from, std::size_t to, TFit fit);
    [[nodiscard]] std::unique_ptr<TBuffer> CutRange(std::size_t from, std::size_t to, TFit fit);
    [[nodiscard]] bool CutRangeInto(std::size_t from, std::size_t to, TFit fit, TBuffer* other);
    [[nodiscard]] std::unique_ptr<TBuffer> CutToChar(std::size_t start, std::uint8_t byte, TFit fit);
    [[nodiscard]] bool CutToCharInto(std::size_t start, std::uint8_t byte, TFit fit, TBuffer* other);
    [[nodiscard]] bool CutStrToChar(std::size_t start, std::uint8_t byte, TFit fit, std::string& text);
    [[nodiscard]] bool CutStr(std::size_t position, std::size_t n, TFit fit, std::string& text);

    // Whole buffer.
    void Swap(TBuffer* other);
    void SetEvenParity();
    void SetOddParity();
    void ClearBit7();
    // Enciphers the contents in place (the size becomes the cipher's padded length) or deciphers them
    // (the size becomes the recorded length), with an optional byte substitution table. An empty key
    // enciphers nothing; deciphering with an empty key, or a damaged area, empties the buffer.
    [[nodiscard]] bool Encrypt(std::string_view key, const std::array<std::uint8_t, 256>* table = nullptr);
    [[nodiscard]] bool Decrypt(std::string_view key, const std::array<std::uint8_t, 256>* table = nullptr);
    [[nodiscard]] bool SaveToFile(std::string_view fileName, TFileMode mode = TFileMode::Replace) const;
    [[nodiscard]] bool LoadFromFile(std::string_view fileName);

private:
    static std::uint8_t* EmptyBlock();
    [[nodiscard]] bool Reallocate(std::size_t blockSize);
    // Append where the block must grow first; stops the program when memory runs out.
    void AppendGrowing(const void* memory, std::size_t n);
    void InsertAtReadPos(const std::uint8_t* memory, std::size_t n, std::uint8_t fillByte);
    [[nodiscard]] bool OwnsMemory(const void* memory) const;
    [[nodiscard]] bool FieldBounds(int n, std::uint8_t separator, std::size_t& from, std::size_t& to) const;

    std::size_t m_size = 0;
    std::uint8_t* m_data = nullptr;
    std::size_t m_readPos = 0;
    std::size_t m_minCapacity = 0;
    std::size_t m_growStep = 0;
    std::size_t m_capacity = 0;
};

// The most recently created live buffer; walk the list with Next().
inline TBuffer* BufferListHead() { return TBuffer::ListHead(); }
// Gives memory back: compacts every live buffer, twice over.
void BufferCompactAll();
