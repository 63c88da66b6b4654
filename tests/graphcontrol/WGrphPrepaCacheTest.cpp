// A trace element's side of the trace cache: the HEADER block written over its cache file's header (byte for
// byte), the DATA block's samples appended, the cache dates, and nothing written where the path mapper refuses
// the trace's path.

#include "PrepaFixtures.h"
#include "platform/os/PathMapper.h"
#include "support/TempFolder.h"
#include "tracecache/TraceCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace plotwing;

namespace {

// Feeds reply blocks to trace elements and checks what reaches the disk. A trace is added to a
// preparation with its server path, which the path mapper turns into a file under the temporary
// folder. ApplyHeader writes the fixed-size header there and ApplyData adds dated records behind
// it, so the sample test applies a header first. The dates a trace reports are in kernel seconds,
// while the file's records use another origin, which is why two constants stand for the same new
// year.
constexpr const char* kNative = "data/c/Qor/Plotwing/Site A/TRA/RTrace_Site A_Flow_1.tra";
// 2024-01-01 00:00:00 in kernel seconds: 24 years of 365 days and the 6 leap days of 2000 to 2020.
constexpr std::int32_t kNewYear = (24 * 365 + 6) * 86400;
// File dates run 218,246,400 seconds, or 2526 days, ahead of kernel seconds. The sum is kept
// unsigned, as the records hold it.
constexpr std::uint32_t kNewYearTrace = kNewYear + 218'246'400;

// A block as the reply finder hands it over.
std::unique_ptr<TBuffer> Block(std::string_view text)
{
    auto block = std::make_unique<TBuffer>(0, 64);
    // Just the view's bytes are appended, with no terminating zero, so a field has to be found by
    // length and delimiters.
    block->Append(text.data(), text.size());
    return block;
}

class TPrepaCacheTest : public TPrepaTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first because folder belongs to the base fixture. The cache context
        // is then set before a test can add a trace, since a new trace already looks for dates in
        // its cache file.
        TPrepaTest::SetUp();
        folder->SetCacheContext("c:\\Qor\\Plotwing\\Site A", &mapper);
        prep = folder->CreatePrepa("P");
    }

    // Reads the file back by index until a read fails. A file that cannot be opened gives an empty
    // list, the same result as a file with a header and no samples.
    std::vector<std::pair<std::uint32_t, double>> Records(TNodGrphTrace& trace)
    {
        std::vector<std::pair<std::uint32_t, double>> out;
        TraceFileHandle file;
        if (!TraceFileOpen(mapper, trace.GetCachePath(), file)) return out;
        TraceRecord record;
        for (std::int64_t i = 0; TraceReadRecord(file, i, record); ++i) out.emplace_back(record.date, record.analog);
        return out;
    }

    TTempFolder temp;
    // Must stay below temp: members are built in declaration order, and these initializers call
    // temp.File.
    TPathMapper mapper { temp.File("data"), temp.File("config") };
    TNodPrepaGrph* prep = nullptr;
};

} // namespace

TEST_F(TPrepaCacheTest, AHeaderBlockIsWrittenOverTheCacheHeaderByteForByte)
{
    TNodGrphTrace* trace = prep->AddTrace("Flow", "/VEXO/Site A/Flow:1");
    // The values exercise the conversions: a name longer than 32 characters, a step of -5.9, a
    // fourth step value that leaves no mark in the expected bytes, and a minimum written with a
    // decimal comma.
    const auto block = Block("<!FORMAT\tReal>\r\n<!HEADETAT\tRun>\r\n<!NAME\tFlow of the north well, pump 1 and 2>\r\n"
                             "<!HEADSTEPTIME\t10|60|-5.9|99>\r\n<!MOY\tTRUE>\r\n<!MINMAX\t-1,5|250.25>\r\n"
                             "<!CAPTION\tD\xE9"
                             "bit>\r\n");
    EXPECT_TRUE(trace->ApplyHeader(*block));
    EXPECT_EQ(trace->GetPropSmall(TNodGrphTrace::kPropFormat), 2);

    // The header as the trace-file layout gives it: little-endian numbers, ShortStrings of at most 32 characters.
    std::string expected(512, '\0');
    auto put = [&](std::size_t at, const void* bytes, std::size_t n) { std::memcpy(expected.data() + at, bytes, n); };
    auto putLong = [&](std::size_t at, std::uint32_t v) {
        // Shifting fixes the byte order whatever the machine's own: 60 is stored as 3C 00 00 00.
        for (std::size_t i = 0; i < 4; ++i) expected[at + i] = static_cast<char>(v >> (8 * i));
    };
    auto putDouble = [&](std::size_t at, double v) {
        std::uint64_t u;
        // The double's bits are copied into an integer so that they can be shifted; reading them
        // through a cast pointer would break the aliasing rules.
        std::memcpy(&u, &v, 8);
        for (std::size_t i = 0; i < 8; ++i) expected[at + i] = static_cast<char>(u >> (8 * i));
    };
    putLong(0, 1);
    expected[4] = 2; // Real
    expected[5] = 2; // Run
    // A string is a length byte followed by its characters. With 32 characters the name fills
    // bytes 7 to 38, so the next number starts at 39, unaligned: the layout has no padding.
    expected[6] = 32;
    put(7, "Flow of the north well, pump 1 a", 32);
    putLong(39, 10);
    putLong(43, 60);
    // The fraction of -5.9 is dropped, not rounded to -6, and the number is stored in two's
    // complement as FB FF FF FF.
    putLong(47, static_cast<std::uint32_t>(-5));
    expected[51] = 1;
    putDouble(52, -1.5);
    putDouble(60, 250.25);
    expected[68] = 5;
    put(69,
        "D\xE9"
        "bit",
        5);
    // Comparing the whole file also proves that it is exactly 512 bytes long and that the bytes
    // not set above are zero.
    EXPECT_EQ(temp.Read(kNative), expected);
    EXPECT_TRUE(trace->CacheExists());
}

TEST_F(TPrepaCacheTest, TheFormatWordSetsTheKindAndTheFormatProperty)
{
    struct TCase {
        const char* word;
        int format;
        bool written; // a missing file is made only for a known kind
    };
    // Format words are matched ignoring case. An unknown word leaves the format at 0.
    const TCase cases[] = {
        { "Real", 2, true },
        { "bool", 1, true },
        { "STR", 3, true },
        { "Double", 0, false },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.word);
        // The word is part of the path, so each case has a cache file of its own and cannot find
        // one made by an earlier case.
        TNodGrphTrace* trace = prep->AddTrace("T", std::string("/vexo/") + c.word);
        EXPECT_EQ(trace->ApplyHeader(*Block(std::string("<!FORMAT\t") + c.word + ">\r\n")), c.written);
        EXPECT_EQ(trace->GetFormat(), c.format);
        EXPECT_EQ(trace->CacheExists(), c.written);
    }
}

TEST_F(TPrepaCacheTest, ADataBlockAppendsItsSamplesAfterTheLastOne)
{
    TNodGrphTrace* trace = prep->AddTrace("Flow", "/VEXO/Site A/Flow:1");
    ASSERT_TRUE(trace->ApplyHeader(*Block("<!FORMAT\tReal>\r\n")));
    EXPECT_EQ(trace->LastDate(), 0);
    // Of the eight lines, four become records. A bad line is skipped without ending the block, so
    // the last sample is still read after four rejected ones. Within the block a date equal to the
    // previous one is accepted; an earlier one is not.
    EXPECT_TRUE(trace->ApplyData(*Block("20240101000000\t1,5\r\n"
                                        "\n20240101000100\t2.5\r\n"
                                        "\n20240101000100\t3\r\n" // same date, another value: kept
                                        "\n\r\n" // an empty line
                                        "\nxx\t9\r\n" // no date
                                        "\n20240231000000\t9\r\n" // no such day
                                        "\n20231231000000\t7\r\n" // before the last sample
                                        "\n20240101000200\t4\r\n")));
    const std::vector<std::pair<std::uint32_t, double>> expected = {
        { kNewYearTrace, 1.5 },
        { kNewYearTrace + 60, 2.5 },
        { kNewYearTrace + 60, 3 },
        { kNewYearTrace + 120, 4 },
    };
    EXPECT_EQ(Records(*trace), expected);
    // The same moment is kNewYearTrace + 120 in the file and kNewYear + 120 here: the trace
    // converts back to kernel seconds.
    EXPECT_EQ(trace->LastDate(), kNewYear + 120);
    EXPECT_EQ(trace->GetRequestStart(), kNewYear + 120) << "the next request continues from the last sample";

    EXPECT_FALSE(trace->ApplyData(*Block("20240101000100\t8\r\n"))) << "not after the last sample";
    EXPECT_EQ(trace->LastDate(), kNewYear + 120);
    EXPECT_FALSE(trace->ApplyData(*Block("")));
    // Neither the refused block nor the empty one added a record.
    EXPECT_EQ(Records(*trace).size(), 4u);

    // A trace made again over the same cache (a load) reads its dates at its start.
    TNodGrphTrace* again = prep->AddTrace("Flow again", "/vexo/Site A/Flow:1");
    // No block was applied to this object, so both dates come from the file. Its path differs from
    // the first one in the case of "/vexo" and still leads to the same cache.
    EXPECT_EQ(again->FirstDate(), kNewYear);
    EXPECT_EQ(again->LastDate(), kNewYear + 120);
}

TEST_F(TPrepaCacheTest, NothingIsWrittenWhereTheMapperRefusesTheTracePath)
{
    // Three shapes of path are refused: an absolute system path, a drive path climbing above its
    // root, and a network share.
    for (const char* path : { "/etc/passwd", "c:\\..\\..\\x.tra", "\\\\server\\share\\x.tra" }) {
        SCOPED_TRACE(path);
        TNodGrphTrace* trace = prep->AddTrace("T", path);
        EXPECT_FALSE(trace->ApplyHeader(*Block("<!FORMAT\tReal>\r\n")));
        EXPECT_FALSE(trace->ApplyData(*Block("20240101000000\t1\r\n")));
        EXPECT_FALSE(trace->CacheExists());
        EXPECT_FALSE(trace->ReadCacheDates());
        EXPECT_EQ(trace->LastDate(), 0);
    }
    // Checked once after the loop, so it covers the three paths together: the refusal comes before
    // a directory is created, not just before the file is.
    EXPECT_FALSE(temp.Exists("data")) << "no folder was made";
    EXPECT_FALSE(temp.Exists("config"));
}

TEST_F(TPrepaCacheTest, HeaderFieldsAreFoundByTheirKey)
{
    const auto block = Block("<!FORMAT\tReal>\r\n<!NAME\tFlow>\r\n<!EMPTY\t>\r\n");
    struct TCase {
        const char* key;
        std::size_t length;
        bool found;
        const char* value;
    };
    const TCase cases[] = {
        { "FORMAT", 255, true, "Real" },
        { "format", 255, true, "Real" },
        { "NAME", 2, true, "Fl" },
        { "EMPTY", 255, true, "" },
        { "MINMAX", 255, false, "" },
    };
    for (const TCase& c : cases) {
        // Starts with a value so that the MINMAX case shows a miss clearing it. A field that is
        // present but empty gives the same text, and the return value tells the two apart.
        std::string value = "old";
        EXPECT_EQ(ReadHeaderField(*block, c.key, value, c.length), c.found) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
}
