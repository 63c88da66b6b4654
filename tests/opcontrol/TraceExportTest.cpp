// The operating control's trace file naming and its export window: ".TRA" forced on what it creates, the
// export's range, gap filling, append and CR line ends, read back by independent readers (tests/peers/
// tra_file.py writes and reads the trace, tests/peers/trace_export.py reads the export).

#include "opcontrol/TraceExport.h"

#include "opcontrol/Intl.h"
#include "opcontrol/K1Rtl.h"
#include "opcontrol/SyncSplit.h"
#include "opcontrol/Temps.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"
#include "tracefile/Srv_TraceFile.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace corvane;

namespace {

// Runs the trace naming and the export window on real files in a temporary folder, and checks the
// results with Python scripts run as child processes. WriteFlow has a script write a trace, Fiche
// opens the export window on it, Build fills the window's fields, the test sets a range, and
// ExporterClick writes the text file for another script to read back. Because the scripts share no
// code with the control, an error made alike in its reading and writing still shows. Peer puts the
// interpreter and the script path before the arguments, allows 30 s, expects exit code 0 and
// returns what the script printed.
std::string Peer(std::string_view script, std::vector<std::string> args)
{
    args.insert(args.begin(), { "/usr/bin/python3", PeerScriptPath(script) });
    TPeerProcess peer(args);
    EXPECT_TRUE(peer.WaitDone(30));
    EXPECT_EQ(peer.ExitCode(), 0) << peer.Output();
    return peer.Output();
}

// tra_file.py's record lines without their status: what trace_export.py prints for the same records.
std::string RecordsOf(const std::string& traRead)
{
    std::string out;
    std::size_t at = 0;
    while (at < traRead.size()) {
        const std::size_t end = traRead.find('\n', at);
        const std::string line = traRead.substr(at, end - at);
        // A last line without a line end moves the position to the end of the text; npos + 1 would
        // be 0 and the loop would start again.
        at = end == std::string::npos ? traRead.size() : end + 1;
        // Keeps the lines with status 2 and cuts the first two characters, the status and its
        // space. Header lines and records of another status are dropped.
        if (line.size() > 2 && line[0] == '2' && line[1] == ' ') out += line.substr(2) + "\n";
    }
    return out;
}

class TraceExportTest : public ::testing::Test {
protected:
    static constexpr TKernelTime kStart = 851'000'400; // a kernel time, 2026
    TTempFolder folder;
    // Members are built in the order they are declared: this one needs the folder's path, and the
    // trace folders below need this one. Keep the order.
    TControlFiles files { TPathMapper(folder.Path() + "data", folder.Path() + "config") };
    TTraceFolders folders { files };
    std::uint32_t t0 = ToTraceTime(kStart);

    void SetUp() override { ControlKernelStart(); }
    // The language outlives the fixture, so a test that changes it would otherwise change the
    // texts the next test expects.
    void TearDown() override { (void)IntlSetLanguage(0); }

    // The result is used without a check, so pass only paths that the mapping accepts.
    std::string Native(std::string_view windows) const { return *SynchroNativePath(files, windows); }
    // Trace time as decimal text, the form in which the scripts take and print it. The sum is made
    // in 64 bits.
    std::string At(std::int64_t seconds) const { return std::to_string(t0 + seconds); }
    // An analog trace of period 60 s written by the reference codec: a run of 3 minutes without record.
    std::string WriteFlow(std::string_view windows)
    {
        // The folder must exist before the script can create the trace in it.
        std::filesystem::create_directories(std::filesystem::path(Native(windows)).parent_path());
        (void)Peer("tra_file.py",
            { "write", Native(windows), "2", "60", "Flow", At(0) + "=1.5", At(60) + "=2.25", At(240) + "=-4",
                At(4000) + "=8" });
        return Native(windows);
    }
    // The window is titled Flow whatever the trace path is. The last argument hands each path back
    // unchanged.
    TTraceExportFiche Fiche(std::string path, std::string memo = {})
    {
        return TTraceExportFiche(folders, { "Flow", std::move(memo), std::move(path) }, "C:\\Qor\\Export\\",
            [](std::string_view p) { return std::string(p); });
    }
};

} // namespace

TEST_F(TraceExportTest, TraceFilesTheControlCreatesEndWithTRA)
{
    // The name is cut at the first dot of its file part, so a.b.c becomes a.TRA, while the dot in
    // folder x.y stays. The default folder applies to names that bring no folder. An empty result
    // means refused: no file part, nothing before the dot, or a folder with "..".
    const struct {
        std::string_view name, defaultFolder, result;
    } cases[] = {
        { "d:\\x\\flow.dat", "", "d:\\x\\flow.TRA" }, { "d:\\x.y\\a.b.c", "", "d:\\x.y\\a.TRA" },
        { "d:\\x\\flow", "", "d:\\x\\flow.TRA" }, { "flow.dat", "", "flow.TRA" },
        { "flow.dat", "C:\\Traces", "C:\\Traces\\flow.TRA" }, { "d:\\x\\", "", "" }, // no file part
        { "d:\\x\\.TRA", "", "" }, { "d:\\..\\x\\flow.dat", "", "" }, // refused folder
    };
    for (const auto& c : cases) {
        // Set for each case, empty ones included, so that the folder of one case does not reach
        // the next.
        folders.SetDefaultFolder(c.defaultFolder);
        EXPECT_EQ(folders.TraceFileNameTRA(c.name), c.result) << c.name;
    }
    // Asking for a name already creates its folder, even though no file has been opened yet.
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() + "data/d/x.y"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() + "data/C/Traces"));

    folders.SetDefaultFolder("");
    TraceFileHandle file;
    ASSERT_TRUE(folders.TraceFileOpenWrite("d:\\x\\flow.dat", kTraceKindAnalog, file));
    TraceFileClose(file);
    EXPECT_TRUE(std::filesystem::exists(folder.Path() + "data/d/x/flow.TRA"));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "data/d/x/flow.dat"));
    // A trace just created has its header and no record line.
    EXPECT_EQ(Peer("tra_file.py", { "read", folder.Path() + "data/d/x/flow.TRA" }),
        "version=1 kind=2 revision=0 period=0\ncaption=\ntitle=\n");
}

TEST_F(TraceExportTest, TheWholeFileExportsEveryRecordWithCRLineEnds)
{
    const std::string trace = WriteFlow("C:\\Data\\Flow.TRA");
    TTraceExportFiche fiche = Fiche("C:\\Data\\Flow.TRA");
    fiche.Build();
    // The proposed name comes from the window's title, not from the trace's file name: a window on
    // None.TRA also proposes Flow.txt.
    EXPECT_EQ(fiche.edPath, "C:\\Qor\\Export\\Flow.txt");
    fiche.SetFullFile(true);
    // With the whole file chosen there is no range to show. The record at 4000 s is exported too.
    EXPECT_EQ(fiche.Texts().dateLine, "Date: ---");
    EXPECT_TRUE(fiche.ExporterClick());
    EXPECT_TRUE(fiche.Closed());

    const std::string out = Native("C:\\Qor\\Export\\Flow.txt");
    EXPECT_EQ(
        Peer("trace_export.py", { "read", out }), "title=Flow\n" + RecordsOf(Peer("tra_file.py", { "read", trace })));
    // The first bytes exactly: the title line, then a record line, each ended by CR alone.
    const std::string text = folder.Read("data/C/Qor/Export/Flow.txt");
    // The export writes 1.5 with a decimal comma in this language; the reading script gives it
    // back with a point.
    const std::string first = "Date\tFlow\r" + TempsToText(kStart, DateFormat::DateTimeLong) + "\t1,5\r";
    EXPECT_EQ(text.substr(0, first.size()), first);
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST_F(TraceExportTest, FillingRepeatsThePreviousValueEveryPeriod)
{
    (void)WriteFlow("C:\\Data\\Flow.TRA");
    TTraceExportFiche fiche = Fiche("C:\\Data\\Flow.TRA");
    fiche.Build();
    fiche.SetStart(kStart);
    fiche.SetScale(1); // 900 s: the record at 4000 s is outside
    fiche.chkFullTrace = true;
    EXPECT_TRUE(fiche.ExporterClick());
    // The gap between 60 s and 240 s is filled at 120 s and 180 s with 2.25, the value before it.
    // Nothing is repeated after the last record at 240 s, although the window runs on to 900 s.
    EXPECT_EQ(Peer("trace_export.py", { "read", Native(fiche.edPath) }),
        "title=Flow\n" + At(0) + " 1.5\n" + At(60) + " 2.25\n" + At(120) + " 2.25\n" + At(180) + " 2.25\n" + At(240)
            + " -4.0\n");
}

TEST_F(TraceExportTest, AppendingKeepsOneTitleLine)
{
    (void)WriteFlow("C:\\Data\\Flow.TRA");
    TTraceExportFiche fiche = Fiche("C:\\Data\\Flow.TRA");
    fiche.Build();
    fiche.SetStart(kStart + 60);
    fiche.SetScale(0); // 60 s: the records at 60 s only (240 s is past it)
    EXPECT_TRUE(fiche.ExporterClick());
    // The second click adds the same record again but no second title line, since the file already
    // has one.
    fiche.chkAppendFile = true;
    EXPECT_TRUE(fiche.ExporterClick());
    EXPECT_EQ(Peer("trace_export.py", { "read", Native(fiche.edPath) }),
        "title=Flow\n" + At(60) + " 2.25\n" + At(60) + " 2.25\n");
    // Without append the file starts again.
    fiche.chkAppendFile = false;
    EXPECT_TRUE(fiche.ExporterClick());
    EXPECT_EQ(Peer("trace_export.py", { "read", Native(fiche.edPath) }), "title=Flow\n" + At(60) + " 2.25\n");
}

TEST_F(TraceExportTest, AShownDescriptionGoesOnEveryLine)
{
    (void)WriteFlow("C:\\Data\\Flow.TRA");
    TTraceExportFiche fiche = Fiche("C:\\Data\\Flow.TRA", "Pump 2\r\rNorth");
    fiche.Build();
    // The two CRs in a row leave no empty line between the descriptions.
    EXPECT_EQ(fiche.memoLines, (std::vector<std::string> { "Pump 2", "North" }));
    // The third column and its title appear only while the description is shown.
    fiche.memoShown = true;
    fiche.SetStart(kStart);
    fiche.SetScale(0);
    EXPECT_TRUE(fiche.ExporterClick());
    EXPECT_EQ(folder.Read("data/C/Qor/Export/Flow.txt").substr(0, 16), "Date\tFlow\tInfo.\r");
    // The description's own CR splits its field: the reader sees the first line on the record, the second as the
    // next line, exactly as the export writes it.
    EXPECT_NE(folder.Read("data/C/Qor/Export/Flow.txt").find("\t1,5\tPump 2\rNorth\r"), std::string::npos);
}

TEST_F(TraceExportTest, NothingToReadGivesTheTitleLineAloneAndAnEmptyPathNothing)
{
    TTraceExportFiche missing = Fiche("C:\\Data\\None.TRA");
    missing.Build();
    missing.SetFullFile(true);
    EXPECT_TRUE(missing.ExporterClick());
    // The file part of the title line comes from the trace, so without a readable trace it is
    // empty even though the window is titled Flow. The click still succeeds and writes the file.
    EXPECT_EQ(folder.Read("data/C/Qor/Export/Flow.txt"), "Date\t\r");
    missing.chkAppendFile = true;
    EXPECT_TRUE(missing.ExporterClick());
    // Appending nothing leaves the file as it was, with one title line.
    EXPECT_EQ(folder.Read("data/C/Qor/Export/Flow.txt"), "Date\t\r");

    // A trace path that leaves the mapped folders, or an empty one, acts like a missing trace: the
    // title line alone.
    for (const std::string_view refused : { "C:\\Data\\..\\..\\..\\x.TRA", "" }) {
        TTraceExportFiche fiche = Fiche(std::string(refused));
        fiche.Build();
        // A separate export file, so that the Flow.txt written above cannot satisfy the check.
        fiche.edPath = "C:\\Qor\\Export\\Other.txt";
        EXPECT_TRUE(fiche.ExporterClick());
        EXPECT_EQ(folder.Read("data/C/Qor/Export/Other.txt"), "Date\t\r");
    }

    TTraceExportFiche fiche = Fiche("C:\\Data\\None.TRA");
    fiche.Build();
    fiche.edPath.clear();
    // An export path that is empty or climbs out of the mapped folders makes the click fail, and
    // no file appears outside them.
    EXPECT_FALSE(fiche.ExporterClick());
    fiche.edPath = "C:\\Qor\\..\\..\\..\\escape.txt";
    EXPECT_FALSE(fiche.ExporterClick());
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "escape.txt"));
}

TEST_F(TraceExportTest, TextsFollowTheLanguageAndTheWindow)
{
    TTraceExportFiche fiche = Fiche("C:\\Data\\Flow.TRA");
    fiche.Build();
    fiche.SetStart(kStart);
    fiche.SetScale(2);
    const std::string from = TempsToText(kStart, DateFormat::DateTimeLong);
    const std::string to = TempsToText(kStart + 3600, DateFormat::DateTimeLong);
    // Scale 2 is one hour, so the end shown is the start plus 3600 s.
    EXPECT_EQ(fiche.Texts().dateLine, "Date: " + from + " - " + to);
    EXPECT_EQ(fiche.Texts().traceLabel, "Export: Flow");
    // \xE9 is a single byte, the accented e of the Windows Latin code page; the texts are not
    // UTF-8.
    EXPECT_EQ(fiche.Texts().fullFile, "Exporter l'int\xE9gralit\xE9 de la trace");
    EXPECT_EQ(fiche.OpenDialogFilter(), "Fichier Texte|*.TXT");

    (void)IntlSetLanguage(2);
    fiche.SetScale(99); // any other scale: a day
    // The same window gives German words after the language change, because the texts are put
    // together when asked for and not kept from Build.
    EXPECT_EQ(fiche.Texts().dateLine, "Datum: " + from + " - " + TempsToText(kStart + 86400, DateFormat::DateTimeLong));
    EXPECT_EQ(fiche.Texts().caption, "Exportieren");
    EXPECT_EQ(fiche.Texts().fullTrace, "Exporter en extrapolant"); // no German field: the French one
    EXPECT_EQ(fiche.OpenDialogFilter(), "Text File|*.TXT");
    (void)IntlSetLanguage(3);
    EXPECT_EQ(fiche.OpenDialogFilter(), "Fichier Texte|*.TXT"); // "?D" falls back to French
    // The longest scale tested here is a year counted as 366 days: 366 * 86400 = 31622400.
    EXPECT_EQ(TraceScaleSeconds(7), 31622400);
}
