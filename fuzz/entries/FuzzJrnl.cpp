#include "entries/FuzzJrnl.h"

#include "journal/JrnlFileStore.h"
#include "kernel/K2Buffer.h"
#include "platform/os/Check.h"

#include <string>
#include <string_view>

namespace {

bool SameRecord(const JrnlEventRecord& a, const JrnlEventRecord& b)
{
    return a.Id == b.Id && a.DateRec == b.DateRec && a.DateOrg == b.DateOrg && a.URL == b.URL && a.Site == b.Site
        && a.Caption == b.Caption && a.State == b.State && a.Kind == b.Kind && a.GroupSet == b.GroupSet
        && a.Family == b.Family && a.Zones == b.Zones && a.Class == b.Class && a.Diff == b.Diff && a.ToDo == b.ToDo
        && a.AckGroup == b.AckGroup && a.AckInfo == b.AckInfo && a.Action == b.Action;
}

void AddEntry(std::string& file, const TBuffer& payload)
{
    const auto n = static_cast<std::uint32_t>(payload.Size());
    const std::uint32_t crc = TJrnlFileStore::EntryCrc(payload.Bytes());
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<char>(n >> shift));
    file.append(payload.View());
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<char>(crc >> shift));
}

} // namespace

void FuzzJrnlFile(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    TJrnlFileStore::TContents contents;
    (void)TJrnlFileStore::Parse(text, contents);
    for (const auto& [id, record] : contents.events) {
        Check(id == record.Id && id >= 1 && id <= kJrnlIdMax, "an event id out of range");
        Check(id <= contents.maxId, "an event above the highest id");
        Check(record.URL.size() <= JrnlLimit::URL && record.Site.size() <= JrnlLimit::Site
                && record.Caption.size() <= JrnlLimit::Caption && record.State.size() <= JrnlLimit::State
                && record.Zones.size() <= JrnlLimit::Zones && record.AckInfo.size() <= JrnlLimit::AckInfo,
            "a text past its limit");
    }
    // What was read, written again, reads back the same.
    std::string again(TJrnlFileStore::kMagic);
    TBuffer payload;
    for (const auto& [id, record] : contents.events) {
        payload.Clear();
        (void)payload.AddByte('I');
        TJrnlFileStore::EncodeRecord(payload, record);
        AddEntry(again, payload);
    }
    TJrnlFileStore::TContents back;
    Check(TJrnlFileStore::Parse(again, back), "the events read do not read back");
    Check(back.events.size() == contents.events.size(), "events lost on the way back");
    for (const auto& [id, record] : contents.events) {
        const auto it = back.events.find(id);
        Check(it != back.events.end() && SameRecord(it->second, record), "an event changed on the way back");
    }
}
