/*
 * Parses arbitrary bytes as a journal file, checks the events that came out, then encodes them
 * into a new file image and parses that one. The two sets of events must be equal, which ties the
 * reader and the encoder to each other.
 */
#include "entries/FuzzJrnl.h"

#include "journal/JrnlFileStore.h"
#include "kernel/K2Buffer.h"
#include "platform/os/Check.h"

#include <string>
#include <string_view>

void FuzzJrnlFile(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The first result is ignored, as damaged input may be refused; whatever events were gathered
    // must still keep the rules below.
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
    TBuffer again;
    // The image starts with the magic text, and each event follows as one entry whose payload is
    // the byte 'I' and the encoded record.
    again.AddStr(TJrnlFileStore::kMagic);
    TBuffer payload;
    for (const auto& [id, record] : contents.events) {
        payload.Clear();
        payload.AddByte('I');
        TJrnlFileStore::EncodeRecord(payload, record);
        TJrnlFileStore::AddEntry(again, payload);
    }
    TJrnlFileStore::TContents back;
    // Unlike the first parse this one must succeed, since the image comes from the encoder.
    Check(TJrnlFileStore::Parse(again.View(), back), "the events read do not read back");
    Check(back.events.size() == contents.events.size(), "events lost on the way back");
    for (const auto& [id, record] : contents.events) {
        const auto it = back.events.find(id);
        Check(it != back.events.end() && it->second == record, "an event changed on the way back");
    }
}
