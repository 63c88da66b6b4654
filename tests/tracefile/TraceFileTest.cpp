// The trace file store: byte images of files and records, the append rule with run compression, the two
// searches, value changes, text export and import with fill, copy, range delete into a fresh file, the
// statistics; files checked by an independent python3 reader (tests/peers/tra_file.py); damaged and random
// files read through the fuzz entries without harm.

#include "entries/FuzzSeeds.h"
#include "entries/FuzzTrace.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "platform/os/Files.h"
#include "support/FakeClock.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"
#include "tracefile/Srv_TraceFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Gives each byte as two capital hex digits with one space between bytes, so 0xF8 becomes "F8".
// The cast to unsigned char matters where char is signed: without it, a byte from 0x80 up would
// give a negative index into the digit table.
std::string Hex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        if (!out.empty()) out += ' ';
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

class TraceFile : public TFakeClockTest {
protected:
    // The tests compare exact texts such as "True" and "Date", so the language is fixed before
    // each one, and the program folder is moved into the temporary folder.
    void SetUp() override
    {
        SetProgramFolder(folder.Path());
        IntlSetLanguage(kLanguageEnglish);
    }
    // Both settings are made through free functions and would outlast the fixture, so they are set
    // again here for whatever test runs next in the process.
    void TearDown() override
    {
        SetProgramFolder("");
        IntlSetLanguage(kLanguageFrench);
    }
    std::string Name(std::string_view file = "Site/Group/T.TRA") const { return folder.File(file); }
    // The dates of the file's records, in order.
    std::vector<std::uint32_t> Dates(const std::string& name) const
    {
        // A file that cannot be opened gives the same empty list as a file without records; tests
        // that care about the difference also check the size. The loop has no count to go by and
        // ends at the first index that cannot be read.
        std::vector<std::uint32_t> dates;
        TraceFileHandle file;
        if (!TraceFileOpen(name, file)) return dates;
        TraceRecord record;
        for (std::int64_t i = 0; TraceFileReadRecord(file, i, record); ++i) dates.push_back(record.date);
        return dates;
    }
    // Builds an analog file through the normal append path, so the samples obey its rules: dates
    // may not go back, and a repeated date needs another value. With a period given, runs of equal
    // values are already compressed when this returns.
    void AnalogFile(const std::string& name, std::initializer_list<std::pair<std::uint32_t, double>> samples,
        std::uint32_t period = 0)
    {
        TraceHeader header = TraceHeader::Fresh(kTraceKindAnalog);
        header.SetPeriod(period);
        // The header goes in before the first sample, because the append rule reads the period
        // from the file. An ASSERT that fails in this helper leaves the helper only, and the
        // calling test goes on.
        ASSERT_TRUE(TraceFileWriteHeader(name, header));
        for (const auto& [date, value] : samples)
            ASSERT_TRUE(TraceFileAppend(name, kTraceKindAnalog, TraceRecord::Analog(date, value)));
    }
    // Runs the independent reader and returns what it printed. The checks are EXPECTs, so after a
    // failed run the output still reaches the caller and appears in its comparison.
    static std::string Python(std::vector<std::string> args)
    {
        // The interpreter and the script path go in front, so callers pass just the subcommand and
        // its arguments.
        args.insert(args.begin(), { "/usr/bin/python3", PeerScriptPath("tra_file.py") });
        TPeerProcess peer(args);
        EXPECT_TRUE(peer.WaitDone(30));
        EXPECT_EQ(peer.ExitCode(), 0);
        return peer.Output();
    }

    TTempFolder folder;
};

TEST_F(TraceFile, RecordsAndHeadersAreTheLayoutsBytes)
{
    const std::string digital = Name("D.TRA");
    ASSERT_TRUE(TraceFileAppend(digital, kTraceKindDigital, TraceRecord::Digital(1000000, true)));
    const std::string bytes = folder.Read("D.TRA");
    // 518 is the 512-byte header plus one digital record of 6 bytes: a leading byte, four bytes of
    // date and one of value.
    ASSERT_EQ(bytes.size(), 518u);
    EXPECT_EQ(Hex(bytes.substr(0, 6)), "01 00 00 00 01 00");
    // The date is stored low byte first: 1000000 is 0x000F4240, hence 40 42 0F 00, and the last 01
    // is the value true.
    EXPECT_EQ(Hex(bytes.substr(512)), "02 40 42 0F 00 01");
    EXPECT_EQ(bytes.substr(6, 506), std::string(506, '\0'));

    const std::string analog = Name("A.TRA");
    ASSERT_TRUE(TraceFileAppend(analog, kTraceKindAnalog, TraceRecord::Analog(1000000, 1.5)));
    const std::string a = folder.Read("A.TRA");
    ASSERT_EQ(a.size(), 512u + 13u);
    EXPECT_EQ(Hex(a.substr(0, 5)), "01 00 00 00 02");
    // An analog record is 13 bytes: the leading byte, the date and an 8-byte double. 1.5 is
    // 0x3FF8000000000000, which stored low byte first ends in F8 3F.
    EXPECT_EQ(Hex(a.substr(512)), "02 40 42 0F 00 00 00 00 00 00 00 F8 3F");

    const std::string text = Name("X.TRA");
    ASSERT_TRUE(TraceFileAppend(text, kTraceKindText, TraceRecord::Text(7, "ab")));
    const std::string x = folder.Read("X.TRA");
    // A text record has a fixed size whatever its text: 1 + 4 bytes as above, a length byte and
    // room for 255 characters make 261. Here the length is 02, followed by 61 62 for "ab".
    ASSERT_EQ(x.size(), 512u + 261u);
    EXPECT_EQ(Hex(x.substr(512, 8)), "02 07 00 00 00 02 61 62");

    // Caption, period and title at their offsets, cut to 32 characters.
    TraceHeader header = TraceHeader::Fresh(kTraceKindAnalog);
    // From here the header of the analog file written above is replaced while its record stays in
    // place. Each field gets a value whose bytes can be recognised at its offset.
    header.SetRevision(2);
    header.SetCaption("Pump");
    header.SetPeriod(0x01020304);
    header.SetTitle(std::string(40, 'T'));
    ASSERT_TRUE(TraceFileWriteHeader(analog, header));
    const std::string h = folder.Read("A.TRA");
    // Byte 5 is the revision, byte 6 the caption's length, and the characters follow from byte 7.
    EXPECT_EQ(Hex(h.substr(5, 6)), "02 04 50 75 6D 70");
    EXPECT_EQ(Hex(h.substr(47, 4)), "04 03 02 01");
    // Forty characters were given, but the length byte says 32, the text fills bytes 69 to 100,
    // and byte 101 is still zero, so the cut title does not run into what follows it.
    EXPECT_EQ(static_cast<unsigned char>(h[68]), 32);
    EXPECT_EQ(h.substr(69, 32), std::string(32, 'T'));
    EXPECT_EQ(h[101], '\0');
    EXPECT_EQ(h.size(), 525u); // the records stay
}

// Checks the format in both directions, so that an error made alike in the store's own writer and
// reader cannot hide: first the store writes and Python reads, then Python writes and the store
// reads.
TEST_F(TraceFile, PythonReaderAndWriterAgreeWithTheStore)
{
    const std::string name = Name("Site/G/Flow.TRA");
    TraceHeader header = TraceHeader::Fresh(kTraceKindAnalog);
    header.SetTitle("Flow");
    header.SetCaption("Pump 1");
    header.SetPeriod(60);
    ASSERT_TRUE(TraceFileWriteHeader(name, header));
    // The dates are exactly one period apart, but each value differs from the one before, so run
    // compression drops nothing and three records are expected.
    for (const auto& [date, value] : { std::pair { 100u, 1.25 }, { 160u, -3.5 }, { 220u, 1e300 } })
        ASSERT_TRUE(TraceFileAppend(name, kTraceKindAnalog, TraceRecord::Analog(date, value)));
    EXPECT_EQ(Python({ "read", name }),
        "version=1 kind=2 revision=0 period=60\ncaption=Pump 1\ntitle=Flow\n2 100 1.25\n2 160 -3.5\n2 220 1e+300\n");

    // The arguments after the file name are the kind, the period, the title and then date=value
    // pairs, as the checks below read them back.
    const std::string written = Name("Py.TRA");
    (void)Python({ "write", written, "1", "10", "Valve", "5=1", "9=0", "12=1" });
    TraceHeader read;
    ASSERT_TRUE(TraceFileReadHeader(written, read));
    EXPECT_EQ(read.Kind(), kTraceKindDigital);
    EXPECT_EQ(read.Period(), 10u);
    EXPECT_EQ(read.Title(), "Valve");
    EXPECT_EQ(Dates(written), (std::vector<std::uint32_t> { 5, 9, 12 }));
    std::string value;
    // No record has the date 10. The value comes from the last one at or before it, date 9 with
    // value 0, which reads as "False".
    ASSERT_TRUE(TraceFileValueTextAt(written, 10, value));
    EXPECT_EQ(value, "False");
}

// Against a last record of (100, 1.0), date 99 is refused as older and (100, 1.0) as a repeat, and
// neither changes a byte of the file. (100, 2.0) is accepted because the value differs, so one
// date can stand on several records, which the searches must allow for.
TEST_F(TraceFile, AppendRefusesOlderAndRepeatedSamples)
{
    const std::string name = Name();
    AnalogFile(name, { { 100, 1.0 } });
    const std::string before = folder.Read("Site/Group/T.TRA");
    EXPECT_FALSE(TraceFileAppend(name, kTraceKindAnalog, TraceRecord::Analog(99, 2.0)));
    EXPECT_FALSE(TraceFileAppend(name, kTraceKindAnalog, TraceRecord::Analog(100, 1.0)));
    EXPECT_EQ(folder.Read("Site/Group/T.TRA"), before);
    EXPECT_TRUE(TraceFileAppend(name, kTraceKindAnalog, TraceRecord::Analog(100, 2.0)));
    EXPECT_EQ(Dates(name), (std::vector<std::uint32_t> { 100, 100 }));
}

// With a period set, a sample that continues a run of equal values overwrites the run's latest
// record instead of adding one. For period 60, 1120 takes the place of 1060 and the run of fives
// is left as 1000 and 1120. For period 0, each sample keeps its own record.
TEST_F(TraceFile, PeriodKeepsARunAsItsFirstAndLatestRecords)
{
    struct Case {
        std::uint32_t period;
        std::vector<std::uint32_t> dates;
    };
    for (const Case& c : { Case { 60, { 1000, 1120, 1180 } }, Case { 0, { 1000, 1060, 1120, 1180 } } }) {
        const std::string name = Name("P" + std::to_string(c.period) + ".TRA");
        AnalogFile(name, { { 1000, 5 }, { 1060, 5 }, { 1120, 5 }, { 1180, 6 } }, c.period);
        EXPECT_EQ(Dates(name), c.dates) << "period " << c.period;
    }
    // A run split by another value starts again.
    const std::string name = Name("Q.TRA");
    // The two ones at 0 and 10 are already just a first and a latest record. The 2 at 20 ends that
    // run, so 30 starts a new one, and 50 then takes the place of 40.
    AnalogFile(name, { { 0, 1 }, { 10, 1 }, { 20, 2 }, { 30, 1 }, { 40, 1 }, { 50, 1 } }, 10);
    EXPECT_EQ(Dates(name), (std::vector<std::uint32_t> { 0, 10, 20, 30, 50 }));
}

// With Refuse, a digital sample leaves the analog file and its two records alone. Without that
// argument, conversion is allowed: the old records are dropped, the header changes kind, and the
// file holds the new sample alone, 512 + 6 = 518 bytes.
TEST_F(TraceFile, AnotherKindEmptiesTheFileOnlyWhenAllowed)
{
    const std::string name = Name();
    AnalogFile(name, { { 10, 1 }, { 20, 2 } });
    EXPECT_FALSE(TraceFileAppend(name, kTraceKindDigital, TraceRecord::Digital(30, true), TTraceConvert::Refuse));
    EXPECT_EQ(Dates(name).size(), 2u);
    EXPECT_TRUE(TraceFileAppend(name, kTraceKindDigital, TraceRecord::Digital(30, true)));
    TraceHeader header;
    ASSERT_TRUE(TraceFileReadHeader(name, header));
    EXPECT_EQ(header.Kind(), kTraceKindDigital);
    EXPECT_EQ(TraceFileSize(name), 518u);
}

// Appends by name keep the file open between them; whatever happens to the file under the name in between
// (removed, replaced, grown or rewritten by another writer, its header changed) the next append goes to the file
// that is there now and follows its records.
TEST_F(TraceFile, AppendsByNameFollowTheFileUnderTheNameWhateverHappensBetween)
{
    // The file's dates read straight from its bytes (opening it through the store would let the held file go).
    const auto dates = [this](const std::string& file) {
        std::vector<std::uint32_t> out;
        const std::string bytes = folder.Read(file);
        // Steps by the analog record size, which the ASSERT_EQ below ties to the store's own
        // figure. A partial record at the end of the file is left out.
        for (std::size_t at = kTraceHeaderSize; at + 13 <= bytes.size(); at += 13) {
            TraceRecord record;
            if (record.Decode(kTraceKindAnalog, reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, 13))
                out.push_back(record.date);
        }
        return out;
    };
    const auto append = [](const std::string& name, std::uint32_t date, double value) {
        return TraceFileAppend(name, kTraceKindAnalog, TraceRecord::Analog(date, value));
    };
    ASSERT_EQ(TraceRecordSize(kTraceKindAnalog), 13u);
    struct Case {
        const char* what;
        // Runs after the samples (100, 1) and (200, 2) have been appended, at a point where the
        // store may still hold the file open.
        std::function<void(const std::string& name)> between;
        std::vector<std::pair<std::uint32_t, double>> then;
        // The dates expected in the file after the appends of the row, including what the change
        // itself left there.
        std::vector<std::uint32_t> dates;
    };
    // In the period row, 300, 360 and 420 share the value 5, so the new period must already apply
    // for 420 to take the place of 360. In the last row, the record at 200 now holds 5, so (200,
    // 5) is a repeat and is refused. A store that still remembered the old value 2 would add a
    // second record for 200.
    const std::vector<Case> cases {
        { "removed", [](const std::string& name) { ASSERT_TRUE(OsDeleteFile(name)); }, { { 300, 3 } }, { 300 } },
        { "replaced by another trace",
            [this, &append](const std::string& name) {
                const std::string other = Name("Other.TRA");
                // This append goes to another file by name, so the store has dealt with a second
                // file before the first is replaced.
                ASSERT_TRUE(append(other, 150, 7));
                const std::string bytes = folder.Read("Other.TRA");
                ASSERT_TRUE(OsReplaceFile(name, bytes.data(), bytes.size(), TFlush::None));
            },
            { { 300, 3 } }, { 150, 300 } },
        { "grown by another writer",
            [](const std::string& name) {
                // The record is encoded and written past the store's append. Its date of 250
                // becomes the last one, so the later append of 240 must be refused although 240 is
                // newer than the 200 the store wrote itself.
                std::uint8_t record[kTraceRecordMax];
                const std::size_t n = TraceRecord::Analog(250, 9).Encode(kTraceKindAnalog, record);
                ASSERT_TRUE(OsWriteFile(name, record, n, TWriteMode::Append, TMakeFolders::No));
            },
            { { 240, 3 }, { 300, 3 } }, { 100, 200, 250, 300 } },
        { "given a period in place", [](const std::string& name) { ASSERT_TRUE(TraceFileSetPeriod(name, 60)); },
            { { 300, 5 }, { 360, 5 }, { 420, 5 } }, { 100, 200, 300, 420 } },
        { "its last record rewritten",
            [](const std::string& name) { ASSERT_TRUE(TraceFileSetValueAt(name, 200, "5")); },
            { { 200, 5 }, { 300, 5 } }, { 100, 200, 300 } },
    };
    for (const Case& c : cases) {
        // The row's index, taken from its address in the vector, gives each case its own file.
        // This works because c is a reference into cases and not a copy.
        const std::string file = std::string("Held-") + std::to_string(&c - cases.data()) + ".TRA";
        const std::string name = Name(file);
        ASSERT_TRUE(append(name, 100, 1));
        ASSERT_TRUE(append(name, 200, 2));
        c.between(name);
        // The result is ignored on purpose: some rows contain samples that must be refused, and
        // the dates checked next show which ones were taken.
        for (const auto& [date, value] : c.then) (void)append(name, date, value);
        EXPECT_EQ(dates(file), c.dates) << c.what;
    }
    // More files in turn than are held open: every append lands in its own file.
    for (int round = 1; round <= 3; ++round)
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(append(Name("Turn" + std::to_string(i) + ".TRA"), round * 10, round));
    // Each round used a later date and another value, so no append could be refused as old or
    // repeated, and each of the twenty files must hold its three dates in order.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(dates("Turn" + std::to_string(i) + ".TRA"), (std::vector<std::uint32_t> { 10, 20, 30 })) << i;
}

TEST_F(TraceFile, SearchesFindTheFirstAtOrAfterAndTheLastAtOrBefore)
{
    const std::string name = Name();
    // Two records share the date 20, at indexes 1 and 2. Searching at or after 20 must give the
    // first of them, 1, and at or before 20 the last, 2. For 25, which no record has, the
    // neighbours are 3 and 2.
    AnalogFile(name, { { 10, 1 }, { 20, 2 }, { 20, 3 }, { 30, 4 } });
    const std::string single = Name("One.TRA");
    AnalogFile(single, { { 10, 1 } });
    struct Case {
        const std::string* file;
        std::uint32_t time;
        std::int64_t after;
        std::int64_t before;
    };
    const Case cases[] = {
        { &name, 20, 1, 2 },
        { &name, 25, 3, 2 },
        { &name, 31, -1, 3 },
        { &name, 5, 0, -1 },
        { &name, 10, 0, 0 },
        { &name, 30, 3, 3 },
        { &single, 5, 0, -1 },
        { &single, 10, 0, 0 },
        { &single, 11, -1, 0 },
    };
    for (const Case& c : cases) {
        TraceFileHandle file;
        ASSERT_TRUE(TraceFileOpen(*c.file, file));
        // Starts at a value no case expects, so a search that finds nothing must itself set the
        // index to -1 to pass.
        std::int64_t index = 99;
        EXPECT_EQ(TraceFileFindAtOrAfter(file, c.time, index), c.after >= 0);
        EXPECT_EQ(index, c.after) << "at or after " << c.time;
        EXPECT_EQ(TraceFileFindAtOrBefore(file, c.time, index), c.before >= 0);
        EXPECT_EQ(index, c.before) << "at or before " << c.time;
    }
    // Strictly later than the date given, so 20 skips both of its own records and gives 30. Past
    // the last record the answer is 0.
    EXPECT_EQ(TraceFileNextDate(name, 20), 30u);
    EXPECT_EQ(TraceFileNextDate(name, 30), 0u);
    EXPECT_EQ(TraceFileDateAtOrBefore(name, 25), 20u);
    EXPECT_EQ(TraceFileFirstDate(name), 10u);
    EXPECT_EQ(TraceFileLastDate(name), 30u);
}

// The search guesses from the dates around it and reads windows of records: on files whose dates are uneven
// (bursts, long gaps, runs of one date) and of each record size it finds what a plain lower bound finds.
TEST_F(TraceFile, SearchOnUnevenFilesFindsWhatALowerBoundFinds)
{
    // The fixed seed makes the same files and the same search times on each run, so a failure can
    // be repeated.
    std::mt19937 random(11);
    for (const std::uint8_t kind : { kTraceKindDigital, kTraceKindAnalog, kTraceKindText }) {
        SCOPED_TRACE(static_cast<int>(kind));
        const std::string name = Name("Uneven" + std::to_string(kind) + ".TRA");
        const TraceHeader header = TraceHeader::Fresh(kind);
        // The file is put together in memory from encoded records, so the append rule plays no
        // part in which records it holds.
        std::string bytes(reinterpret_cast<const char*>(header.bytes.data()), kTraceHeaderSize);
        std::vector<std::uint32_t> dates;
        std::uint32_t date = 1000;
        std::uint8_t record[kTraceRecordMax];
        for (int i = 0; i < 20000; ++i) {
            const unsigned pick = random() % 100;
            // Of a hundred picks, 20 repeat the date, 70 move it by 1 to 5, 9 by 100 to 1099 and 1
            // by a million. Over 20000 records that is about 200 jumps of a million, some 200
            // million in all, well inside 32 bits.
            date += pick < 20 ? 0 : pick < 90 ? 1 + random() % 5 : pick < 99 ? 100 + random() % 1000 : 1000000;
            dates.push_back(date);
            // One record carries a text, a digital and an analog value at once, so the same loop
            // serves all three kinds; Encode picks by the kind passed to it.
            TraceRecord r = TraceRecord::Text(date, "x");
            r.digital = static_cast<std::uint8_t>(i % 2);
            r.analog = i;
            // Both arguments are evaluated before append reads the buffer, so Encode has filled
            // record by the time its bytes are copied.
            bytes.append(reinterpret_cast<const char*>(record), r.Encode(kind, record));
        }
        ASSERT_TRUE(OsWriteFile(name, bytes.data(), bytes.size(), TWriteMode::Replace, TMakeFolders::Yes));
        TraceFileHandle file;
        ASSERT_TRUE(TraceFileOpen(name, file));
        std::vector<std::uint32_t> times { 0, 999, 1000, dates.back(), dates.back() + 1 };
        // Takes the date of a random record, or the second just before or after it, so both exact
        // hits and near misses are searched.
        for (int i = 0; i < 2000; ++i) times.push_back(dates[random() % dates.size()] + random() % 3 - 1);
        for (const std::uint32_t time : times) {
            const auto at = std::lower_bound(dates.begin(), dates.end(), time);
            // The lower bound is the first record whose date is not less than the time, which is
            // what the search at or after promises; the end of the list corresponds to -1.
            const std::int64_t expected = at == dates.end() ? -1 : at - dates.begin();
            std::int64_t index = 99;
            EXPECT_EQ(TraceFileFindAtOrAfter(file, time, index), expected >= 0) << time;
            // An ASSERT, so one wrong index ends the test instead of reporting up to two thousand
            // more.
            ASSERT_EQ(index, expected) << time;
        }
    }
}

// Three ways to have no usable header: no file, 100 bytes where 512 are needed, and a file long
// enough whose kind byte is unknown. Each reading call must give its empty answer, and setting a
// value must fail too.
TEST_F(TraceFile, BadFilesReadAsEmpty)
{
    folder.Write("Short.TRA", std::string(100, '\1'));
    std::string foreign(600, 'x');
    foreign[4] = 9; // no such kind
    folder.Write("Foreign.TRA", foreign);
    for (const char* file : { "Missing.TRA", "Short.TRA", "Foreign.TRA" }) {
        const std::string name = Name(file);
        TraceRecord record;
        // Not empty at the start, so the check below shows that a failed read clears the text.
        std::string text = "x";
        EXPECT_FALSE(TraceFileReadFirst(name, record)) << file;
        EXPECT_EQ(TraceFileLastDate(name), 0u) << file;
        EXPECT_FALSE(TraceFileValueTextAt(name, 100, text)) << file;
        EXPECT_EQ(text, "") << file;
        TraceStatistics statistics;
        EXPECT_FALSE(TraceFileStatistics(name, 0, UINT32_MAX, statistics)) << file;
        EXPECT_EQ(statistics.count, 0u) << file;
        EXPECT_FALSE(TraceFileSetValueAt(name, 0, "1")) << file;
    }
    EXPECT_FALSE(OsCanOpen(Name("Missing.TRA"))); // reading never creates
    // A write with a kind gives the short file a whole header.
    ASSERT_TRUE(TraceFileAppend(Name("Short.TRA"), kTraceKindDigital, TraceRecord::Digital(5, true)));
    // 512 + 6 bytes: the 100 old bytes have given way to the new header, and none of them is read
    // as a record.
    EXPECT_EQ(TraceFileSize(Name("Short.TRA")), 518u);
    EXPECT_EQ(Dates(Name("Short.TRA")), (std::vector<std::uint32_t> { 5 }));
}

TEST_F(TraceFile, SetValueOverwritesOnlyTheRecordAtThatDate)
{
    const std::string name = Name();
    AnalogFile(name, { { 10, 1 }, { 20, 2 } });
    // Date 15 lies between two records. Reading a value there would fall back to the record at 10,
    // but writing needs an exact date.
    EXPECT_FALSE(TraceFileSetValueAt(name, 15, "7"));
    EXPECT_TRUE(TraceFileSetValueAt(name, 20, "7,5"));
    std::string text;
    ASSERT_TRUE(TraceFileValueTextAt(name, 25, text));
    // Read at 25, which falls back to the record at 20. The text uses a decimal comma both going
    // in and coming out.
    EXPECT_EQ(text, "7,5");
    EXPECT_EQ(Dates(name).size(), 2u);
}

// The file holds t and t + 30 with a period of 10. With filling on, the gap is written out with
// the earlier value at t + 10 and t + 20, giving four lines; with filling off, just the two stored
// records appear.
TEST_F(TraceFile, ExportWritesTheTextAndFillsTheRuns)
{
    const std::uint32_t t = ToTraceTime(TextToSeconds("31/01/2024 10:00:00", kDateLong));
    const std::string name = Name();
    TraceHeader header = TraceHeader::Fresh(kTraceKindAnalog);
    header.SetTitle("Level");
    header.SetPeriod(10);
    ASSERT_TRUE(TraceFileWriteHeader(name, header));
    ASSERT_TRUE(TraceFileAppend(name, kTraceKindAnalog, TraceRecord::Analog(t, 1)));
    ASSERT_TRUE(TraceFileAppend(name, kTraceKindAnalog, TraceRecord::Analog(t + 30, 2.5)));

    const std::string out = Name("out.txt");
    ASSERT_TRUE(TraceFileExport(name, out, 0, UINT32_MAX, '\r', true, false, ""));
    EXPECT_EQ(folder.Read("out.txt"),
        "Date\tLevel\r31/01/2024 10:00:00\t1\r31/01/2024 10:00:10\t1\r31/01/2024 10:00:20\t1\r"
        "31/01/2024 10:00:30\t2,5\r");
    // The last argument adds a column of its own: "Info." in the title line and "P1" on each line.
    // The file is written anew, not appended to.
    ASSERT_TRUE(TraceFileExport(name, out, 0, UINT32_MAX, '\n', false, false, "P1"));
    EXPECT_EQ(folder.Read("out.txt"), "Date\tLevel\tInfo.\n31/01/2024 10:00:00\t1\tP1\n31/01/2024 10:00:30\t2,5\tP1\n");
    // Appended: no title line; a window that holds nothing writes nothing and answers false.
    ASSERT_TRUE(TraceFileExport(name, out, t + 1, t + 30, '\n', false, true, ""));
    // The window begins one second after the last record. The false answer and the unchanged text
    // below go together.
    EXPECT_FALSE(TraceFileExport(name, out, t + 31, UINT32_MAX, '\n', false, true, ""));
    EXPECT_EQ(folder.Read("out.txt"),
        "Date\tLevel\tInfo.\n31/01/2024 10:00:00\t1\tP1\n31/01/2024 10:00:30\t2,5\tP1\n31/01/2024 10:00:30\t2,5\n");

    const std::string digital = Name("D.TRA");
    ASSERT_TRUE(TraceFileAppend(digital, kTraceKindDigital, TraceRecord::Digital(t, true)));
    // This trace was made by an append alone and has no title, so the title line ends after the
    // tab. Its period is 0, so filling adds no line.
    ASSERT_TRUE(TraceFileExport(digital, out, 0, UINT32_MAX, '\r', true, false, ""));
    EXPECT_EQ(folder.Read("out.txt"), "Date\t\r31/01/2024 10:00:00\tTrue\r");
}

TEST_F(TraceFile, ImportReadsWhatTheExportWrote)
{
    const std::string name = Name();
    // The samples are 60 seconds apart, with a negative value and fractions among them, to check
    // that sign and decimals survive the way through text.
    AnalogFile(name, { { 300000000, 1.5 }, { 300000060, -2 }, { 300000120, 3.25 } });
    TraceHeader header;
    ASSERT_TRUE(TraceFileReadHeader(name, header));
    header.SetTitle("Level");
    ASSERT_TRUE(TraceFileWriteHeader(name, header));
    std::string text;
    ASSERT_TRUE(TraceFileExportText(name, text, 0, UINT32_MAX, '\r', false, true, ""));

    // CR LF line ends, an unparsable date, an out-of-order line and a blank line on top.
    const std::string damaged = text + "\n" + "not a date\t9\r\n" + "01/01/2001 00:00:00\t8\r\n\r\n";
    const std::string back = Name("Back.TRA");
    // Lines are split at CR, so the LF of each CR LF stays at the front of the next line and must
    // not spoil it. Just the three exported records come through, and the title is taken from the
    // text's first line.
    ASSERT_TRUE(TraceFileImportText(damaged, back, kTraceKindAnalog, '\r'));
    EXPECT_EQ(Python({ "read", back }),
        "version=1 kind=2 revision=0 period=0\ncaption=\ntitle=Level\n2 300000000 1.5\n2 300000060 -2.0\n"
        "2 300000120 3.25\n");
    // From a file, with the import refused on a digital trace when a conversion is not allowed.
    folder.Write("in.txt", text);
    const std::string digital = Name("D.TRA");
    ASSERT_TRUE(TraceFileAppend(digital, kTraceKindDigital, TraceRecord::Digital(1, true)));
    // The analog import would have to empty the digital trace. With Refuse it fails, and the file
    // keeps its 518 bytes.
    EXPECT_FALSE(TraceFileImport(Name("in.txt"), digital, kTraceKindAnalog, '\r', TTraceConvert::Refuse));
    EXPECT_EQ(TraceFileSize(digital), 518u);
    EXPECT_FALSE(TraceFileImport(Name("none.txt"), digital, kTraceKindAnalog, '\r'));
}

TEST_F(TraceFile, CopyRangeKeepsTheHeaderAndTheWindow)
{
    const std::string name = Name();
    AnalogFile(name, { { 10, 1 }, { 20, 2 }, { 30, 3 }, { 40, 4 } }, 10);
    const std::string target = Name("Other/C.TRA");
    // Both ends belong to the window: 15 to 30 keeps 20 and also 30. The header is copied with the
    // records, so the target has the period 10.
    EXPECT_TRUE(TraceFileCopyRange(name, target, 15, 30));
    EXPECT_EQ(Dates(target), (std::vector<std::uint32_t> { 20, 30 }));
    TraceHeader header;
    ASSERT_TRUE(TraceFileReadHeader(target, header));
    EXPECT_EQ(header.Period(), 10u);
    // A window from 41 holds no record, and the copy answers false.
    EXPECT_FALSE(TraceFileCopyRange(name, Name("Other/E.TRA"), 41, 50));
}

// Both ends of the range are deleted too, so 15 to 30 removes 20 and 30. Deleting all the records
// still leaves a valid trace: the header alone, 512 bytes.
TEST_F(TraceFile, DeleteRangeReplacesTheFileWithTheRecordsOutside)
{
    const std::string name = Name();
    AnalogFile(name, { { 10, 1 }, { 20, 2 }, { 30, 3 }, { 40, 4 } });
    // A stale temporary file of the older design is not merged in.
    folder.Write("Site/Group/~TEMP.TRA", folder.Read("Site/Group/T.TRA"));
    ASSERT_TRUE(TraceFileDeleteRange(name, 15, 30));
    EXPECT_EQ(Dates(name), (std::vector<std::uint32_t> { 10, 40 }));
    ASSERT_TRUE(TraceFileDeleteRange(name, 0, 100));
    EXPECT_EQ(TraceFileSize(name), 512u);
    // Nothing of ours is left beside it.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.File("Site/Group")))
        files.push_back(entry.path().filename().string());
    // The directory iterator promises no order, so the names are sorted first. "T" comes before
    // "~" in byte order.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string> { "T.TRA", "~TEMP.TRA" }));
    EXPECT_FALSE(TraceFileDeleteRange(Name("Missing.TRA"), 0, 1));
}

TEST_F(TraceFile, DeleteRangeLeavesTheTraceWhenTheFolderRefusesANewFile)
{
    // Permission bits do not hold root back, so the refusal this test needs would not happen.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    const std::string name = Name();
    AnalogFile(name, { { 10, 1 }, { 20, 2 } });
    // Without the write permission the existing file can still be opened, but no new file can be
    // made beside it, which is what replacing the trace needs.
    std::filesystem::permissions(
        folder.File("Site/Group"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_FALSE(TraceFileDeleteRange(name, 0, 15));
    // Given back before the next check, so the folder can be written to and emptied again whatever
    // that check finds.
    std::filesystem::permissions(folder.File("Site/Group"), std::filesystem::perms::owner_all);
    EXPECT_EQ(Dates(name), (std::vector<std::uint32_t> { 10, 20 }));
}

TEST_F(TraceFile, StatisticsCountTheFilledSamples)
{
    const std::string name = Name();
    AnalogFile(name, { { 10, 1 }, { 20, 3 }, { 30, 2 } });
    TraceStatistics s;
    ASSERT_TRUE(TraceFileStatistics(name, 0, UINT32_MAX, s));
    EXPECT_EQ(s.count, 3u);
    EXPECT_EQ(s.minimum, 1.0);
    EXPECT_EQ(s.maximum, 3.0);
    EXPECT_EQ(s.average, 2.0);
    EXPECT_EQ(s.minDate, 10u);
    EXPECT_EQ(s.maxDate, 20u);

    // With a period of 10, (0, 1) and (30, 2) stand for 1, 1, 1, 2: average 1.25; a tie keeps the first date.
    const std::string filled = Name("F.TRA");
    AnalogFile(filled, { { 0, 1 }, { 30, 2 }, { 40, 2 } }, 10);
    // The window ends at 35, so the record at 40 is left out. Counting just the stored records
    // would give 2 samples and an average of 1.5.
    ASSERT_TRUE(TraceFileStatistics(filled, 0, 35, s));
    EXPECT_EQ(s.count, 4u);
    EXPECT_EQ(s.average, 1.25);
    EXPECT_EQ(s.maxDate, 30u);
    const std::uint32_t base = ToTraceTime(TextToSeconds("01/02/2024 00:00:00", kDateLong));
    const std::string text = Name("S.TRA");
    AnalogFile(text, { { base, 1.5 }, { base + 1, 2.5 } });
    EXPECT_EQ(TraceFileStatisticsText(text, 0, UINT32_MAX), "01/02/2024 00:00:00|1,5|2|01/02/2024 00:00:01|2,5|2");
}

// The last sample is 125 seconds old. With a period of 60 that is 2 whole periods; after the clock
// moves on by 60000 milliseconds it is 185 seconds, or 3. Without a period or without a file the
// answer is -1.
TEST_F(TraceFile, PeriodsSinceTheLastRecordFollowTheClock)
{
    const std::string name = Name();
    const std::uint32_t now = ToTraceTime(NowLocal());
    AnalogFile(name, { { now - 125, 1 } });
    // Starts at a value that is not expected, so the 0 below shows that the period is written even
    // when the answer is -1.
    std::uint32_t period = 9;
    EXPECT_EQ(TraceFilePeriodsSinceLast(name, period), -1); // no period
    EXPECT_EQ(period, 0u);
    ASSERT_TRUE(TraceFileSetPeriod(name, 60));
    EXPECT_EQ(TraceFilePeriodsSinceLast(name, period), 2);
    EXPECT_EQ(period, 60u);
    m_clock.Advance(60000);
    EXPECT_EQ(TraceFilePeriodsSinceLast(name, period), 3);
    EXPECT_EQ(TraceFilePeriodsSinceLast(Name("Missing.TRA"), period), -1);
}

TEST(TraceFileFuzz, RandomFilesAndTextsReadWithoutHarm)
{
    // Nothing is compared here: the test passes when both entries get through their inputs without
    // a crash or a sanitizer report.
    FuzzRandomRounds(FuzzTraceFile, FuzzSeeds("fuzz_trace_file"), 0x7ACE, 400);
    FuzzRandomRounds(FuzzTraceImport, FuzzSeeds("fuzz_trace_import"), 0x7ACF, 400);
}

} // namespace
