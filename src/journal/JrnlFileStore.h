#pragma once

// The journal's store in a file of the data folder ("Param/Dorvan-Tool.JRNL", 0600): a log of entries, each
// written with one append as it happens (a new event, an acknowledgement, a kill, the purge of a node that
// went), so that quitting, a crash of the program or a restart loses nothing that the journal showed.
//
// The file: the line "DORVAN-JRNL 1\n", then entries of a 32-bit big-endian length n (1 to kEntryMax), n
// bytes whose first is the operation ("I" an event, "U" its acknowledgement, "K" a kill, "P" a purge, "N"
// the highest id given, kept by a rewrite), and the CRC-32 of those n bytes (zlib's), big-endian. Texts are
// a length byte and the bytes; numbers big-endian; a group set its 32 words. Reading goes through the
// bounds-checked byte reader, over the file's bytes in place: a damaged entry ends the reading; what came
// before is kept, the file is moved aside (never overwritten) and rewritten from what was read.
//
// The file is rewritten (temporary file, sync, rename) when it passes its size cap: it then keeps the
// newest events within kKeepMax and half the cap. Owns nothing but its file name and its figures.

#include "journal/JrnlStore.h"
#include "journal/Nod_Jrnl.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

class TBuffer;
class TByteReader;

// The file's name in the data folder.
inline constexpr std::string_view kJrnlFileName = "Dorvan-Tool.JRNL";
// The events a store keeps and the bytes its file may hold.
inline constexpr std::int32_t kJrnlStoreKeepMax = 100'000;
inline constexpr std::uint64_t kJrnlStoreFileMax = 64u * 1024u * 1024u;

class TJrnlFileStore final : public TJrnlStore {
public:
    static constexpr std::uint32_t kEntryMax = 4096;
    static constexpr std::string_view kMagic = "DORVAN-JRNL 1\n";

    explicit TJrnlFileStore(
        std::string fileName, std::uint64_t fileMax = kJrnlStoreFileMax, std::int32_t keepMax = kJrnlStoreKeepMax);

    const std::string& FileName() const { return m_fileName; }
    // Why the file was moved aside at the last reading; empty when it was sound.
    const std::string& DamageNote() const { return m_damageNote; }

    // ---- TJrnlStore
    [[nodiscard]] bool Ready() override;
    [[nodiscard]] bool Load(std::int32_t max, const std::function<bool(JrnlEventRecord&)>& take) override;
    [[nodiscard]] bool Insert(JrnlEventRecord& record) override;
    [[nodiscard]] bool Update(const JrnlEventRecord& record) override;
    [[nodiscard]] bool Delete(std::int32_t id) override;
    [[nodiscard]] bool Purge(std::string_view url) override;
    std::int32_t MaxId() override;
    std::int32_t Count() override;
    void Flush() override;

    // The events a file's bytes hold, by id, and the highest id given; false when the bytes are no journal
    // file or an entry is damaged (what came before it is in `events`). Also the fuzz entry's road.
    struct TContents {
        std::map<std::int32_t, JrnlEventRecord> events;
        std::int32_t maxId = 0;
    };
    [[nodiscard]] static bool Parse(std::string_view bytes, TContents& contents);
    // The check of an entry's bytes: the CRC-32 of zlib.
    static std::uint32_t EntryCrc(std::span<const std::uint8_t> bytes);
    // Appends one entry: the payload's length, the payload, its check.
    static void AddEntry(TBuffer& out, const TBuffer& payload);
    static void EncodeRecord(TBuffer& out, const JrnlEventRecord& record);
    [[nodiscard]] static bool DecodeRecord(TByteReader& in, JrnlEventRecord& record);

private:
    [[nodiscard]] bool Open();
    [[nodiscard]] bool OpenWith(TContents& contents);
    [[nodiscard]] bool Append(const TBuffer& payload);
    [[nodiscard]] bool Rewrite(const TContents& contents);
    [[nodiscard]] bool Read(TContents& contents);

    std::string m_fileName;
    std::uint64_t m_fileMax;
    std::int32_t m_keepMax;
    bool m_open = false;
    std::int32_t m_maxId = 0;
    std::int32_t m_count = 0;
    std::uint64_t m_size = 0;
    std::string m_damageNote;
};
