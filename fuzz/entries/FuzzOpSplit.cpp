/*
 * Reads the same bytes in three unrelated ways: as a split file, as an index file, and as a
 * template with its parameters. Headers and index records are encoded again and decoded to show
 * that nothing is lost, and the checksum is compared with one taken over its span only. Expanded
 * templates and the paths built from them must stay within 255 characters.
 */
#include "entries/FuzzOpSplit.h"

#include "opcontrol/SyncSplit.h"
#include "platform/os/Check.h"

#include <string>
#include <string_view>

void FuzzOpSplit(std::span<const std::uint8_t> bytes)
{
    using namespace corvane;

    TSplitHeader header;
    std::size_t dataLength = 0;
    const bool split = SplitFileRead(bytes, header, dataLength);
    Check(split == (bytes.size() >= kSplitHeaderSize), "FuzzOpSplit: a split file read with the wrong size");
    if (split) {
        // The header is taken off the front, so what remains is the data; this holds for 0 data
        // bytes too.
        Check(dataLength == bytes.size() - kSplitHeaderSize, "FuzzOpSplit: a piece's data length is not the rest");
        std::array<std::uint8_t, kSplitHeaderSize> again {};
        header.Encode(again);
        TSplitHeader back;
        TByteReader reader(again);
        Check(TSplitHeader::Decode(reader, back) && back == header, "FuzzOpSplit: a header does not read back");
    }

    const std::vector<TIndexRecord> records = IndexFileRead(bytes);
    // The division drops an incomplete record at the end: with 143 bytes a record, 300 bytes give
    // 2 records and 14 bytes unused.
    Check(records.size() == bytes.size() / kIndexRecordSize, "FuzzOpSplit: an index read with the wrong count");
    for (const TIndexRecord& record : records) {
        const auto raw = record.Encode();
        TByteReader reader(raw);
        TIndexRecord back;
        Check(TIndexRecord::Decode(reader, back) && back.position == record.position && back.length == record.length
                && back.header == record.header && back.crc == record.crc,
            "FuzzOpSplit: an index record does not read back");
    }
    // The comparison says something only for inputs longer than the span, where bytes past it must
    // not change the sum. Inputs more than 64 bytes past it are skipped.
    if (bytes.size() <= kSplitChecksumSpan + 64)
        Check(SplitChecksum(bytes) == SplitChecksum(bytes.first(std::min(bytes.size(), kSplitChecksumSpan))),
            "FuzzOpSplit: the checksum read past its span");

    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t newline = text.find('\n');
    // Without a line feed the whole text is the pattern and the parameters are empty; "ab", a line
    // feed and "cd" give "ab" and "cd".
    const std::string_view pattern = text.substr(0, newline);
    const std::string_view parameters
        = newline == std::string_view::npos ? std::string_view {} : text.substr(newline + 1);
    const std::string expanded = ExpandTemplate(pattern, parameters);
    Check(expanded.size() <= 255, "FuzzOpSplit: an expansion longer than a ShortString");
    // A pattern without "[" has nothing to expand, so it comes back unchanged but for the cut: 300
    // characters give the first 255.
    if (pattern.find('[') == std::string_view::npos)
        Check(expanded == pattern.substr(0, 255), "FuzzOpSplit: a template without a group changed");
    // The pattern alone may already fill 255 characters, so with the folder added the bound has to
    // be kept by the path functions themselves.
    const TSynchroPathParts parts { "", "C:\\Data\\", std::string(pattern.substr(0, 255)),
        std::string(pattern.substr(0, 255)), "Temp", TSynchroFileKind::Trace };
    Check(SynchroLocalPath(parts, parameters).size() <= 255 && SynchroRemotePath(parts, parameters).size() <= 255,
        "FuzzOpSplit: a path longer than a ShortString");
}
