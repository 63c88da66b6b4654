/*
 * Reads the same bytes in three independent ways: as a trace header, as info fields, and as data
 * records for each kind from 0 to 3. The first two share one answer buffer, whose size is checked
 * in between; the records are taken from a view of the raw bytes.
 */
#include "entries/FuzzOpTrace.h"

#include "opcontrol/SyncTrace.h"
#include "platform/os/Check.h"
#include "tracefile/Srv_TraceFile.h"

#include <cstring>

void FuzzOpTrace(std::span<const std::uint8_t> bytes)
{
    using namespace corvane;

    TBuffer answer;
    answer.Append(bytes);
    std::array<std::uint8_t, 512> header {};
    if (TraceHeaderFromAnswer(answer, header)) {
        Check(header[4] <= 3 && header[5] <= 2 && header[0] <= 1, "FuzzOpTrace: a header value outside its range");
        Check(header[6] <= 32 && header[68] <= 32, "FuzzOpTrace: a header text longer than 32 characters");
    } else {
        // The header starts zeroed, so a non-zero byte after a refusal can only have been written
        // by the reader.
        Check(std::all_of(header.begin(), header.end(), [](std::uint8_t b) { return b == 0; }),
            "FuzzOpTrace: a refused header left values behind");
    }
    Check(answer.Size() == bytes.size(), "FuzzOpTrace: reading the header changed the answer");

    TTraceInfo info;
    if (TraceInfoFromAnswer(answer, info)) Check(info.steps <= INT32_MAX, "FuzzOpTrace: a step count past 32 bits");

    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (std::uint8_t kind = 0; kind <= 3; ++kind) {
        TBuffer out;
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        const std::size_t count = TraceDataRecords(text, kind, out, first, last);
        const std::size_t size = TraceRecordSize(kind);
        Check(out.Size() == count * size, "FuzzOpTrace: records that are not whole");
        // A size of zero must stop here, because the loop below advances by it and would never
        // end.
        if (size == 0) {
            Check(count == 0, "FuzzOpTrace: records of an unknown kind");
            continue;
        }
        // Starting at zero makes a first record dated 0 fail as well. After the loop this holds
        // the last record's date.
        std::uint32_t previous = 0;
        for (std::size_t at = 0; at + size <= out.Size(); at += size) {
            std::uint32_t date = 0;
            std::memcpy(&date, out.Data() + at + 1, 4);
            Check(date > previous, "FuzzOpTrace: a record not later than the one before");
            previous = date;
        }
        Check(count == 0 || (first != 0 && previous == last), "FuzzOpTrace: first or last date not the records'");
    }
}
