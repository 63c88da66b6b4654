// The data web service's answers from a test tree: the tag writer and reader, Base64 without padding both
// ways, object and verb precedence, TRACE with HEADER, windows from DATE_START to DATE_END, NB_PAS and its cap,
// SEEK_END and INFO, LIST of trace blocks and .QOD files, a parameter file PUT and read back identical, and
// PUTs refused (not posted, no write level, no DATA64, names that are no file) with an ERROR block, PUTs within
// the web store's quotas with their owner; random queries and bodies, and random requests through the web
// server, without harm.

#include "blocks/FnctFixtures.h"
#include "entries/FuzzSeeds.h"
#include "entries/FuzzWebService.h"
#include "entries/FuzzWebServiceRoad.h"
#include "eval/Eval.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"
#include "trace/Fnct_Trace.h"
#include "trace/TraceContext.h"
#include "tree/Nod_Variable.h"
#include "web/K2QIL.h"
#include "webservice/Srv_WebService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

class WebService : public TFnctTest {
protected:
    void SetUp() override
    {
        SetProgramFolder(files.Path());
        TFnctTest::SetUp();
        RegisterFnctTraceClasses(registry);
        block = MakeBlock<TNodFnctTraceAnalog>("T1");
        ASSERT_NE(block, nullptr);
        path = block->Trace()->GetPath();
        // 1000 samples a minute apart from 2024-01-01 00:00:00.
        t0 = TextToSeconds("20240101000000", kDateCompactLong);
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(TraceFileAppendAnalog(path, t0 + 60 * i, i));
        web = root->CreateChild(TNodFolder::StaticClass(), "WEB", true);
        TNod* activeX = web->CreateChild(TNodFolder::StaticClass(), "ActiveX", true);
        param = activeX->CreateChild(TNodFolder::StaticClass(), "Param", true);
    }
    void TearDown() override
    {
        TFnctTest::TearDown();
        SetProgramFolder("");
    }
    std::string Ask(std::string_view query, std::string_view posted = {}, bool post = false, bool write = true)
    {
        TWebServiceUser user;
        user.level = 4;
        user.post = post;
        user.context = &write;
        user.mayWrite = [](const void* context, const TNod&) { return *static_cast<const bool*>(context); };
        return WebServiceAnswer(*root, TWebServiceQuery::Parse(query), posted, user);
    }
    // "/a/b/c" of the block's ":a.b.c".
    std::string TracePath() const
    {
        std::string text = block->GetRootPath().substr(1);
        for (char& c : text)
            if (c == '.') c = '/';
        return "/" + text;
    }
    static std::string Date(TKernelTime t) { return SecondsToText(t, kDateCompactLong); }
    // The DATA block's lines.
    static std::vector<std::string> DataLines(const std::string& answer)
    {
        std::string text = answer;
        std::string data;
        EXPECT_TRUE(TagExtract(text, "DATA", data, TTagTake::Copy)) << answer;
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t end = data.find("\r\n", at);
            if (end == std::string::npos) break;
            if (end > at) lines.push_back(data.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }
    static std::string Field(const std::string& answer, std::string_view name)
    {
        std::string value;
        EXPECT_TRUE(FieldRead(answer, name, 255, value)) << name << " in " << answer;
        return value;
    }

    TTempFolder files;
    TNodFnctTraceAnalog* block = nullptr;
    std::string path;
    TKernelTime t0 = 0;
    TNod* web = nullptr;
    TNod* param = nullptr;
};

TEST(WebServiceTags, WriterReaderAndBase64WithoutPadding)
{
    std::string out;
    TagWrite(out, "SYSTEM", false);
    FieldWrite(out, "Libelle", "Station");
    TagWrite(out, "SYSTEM", true);
    EXPECT_EQ(out, "<SYSTEM>\r\n<!Libelle\tStation>\r\n</SYSTEM>\r\n");
    std::string value;
    ASSERT_TRUE(FieldRead(out, "Libelle", 255, value));
    EXPECT_EQ(value, "\tStation");
    EXPECT_FALSE(FieldRead(out, "Other", 255, value));

    struct Case {
        std::string bytes;
        std::string text;
    };
    for (const Case& c : { Case { "", "" }, Case { "a", "YQ" }, Case { "ab", "YWI" }, Case { "abc", "YWJj" },
             Case { std::string("\0\xff\x10\x80", 4), "AP8QgA" } }) {
        std::string answer;
        Data64Write(answer, c.bytes);
        EXPECT_EQ(answer, "<BIN>\r\n<DATA64>\r\n" + c.text + "</DATA64>\r\n</BIN>\r\n");
        std::string bytes;
        ASSERT_TRUE(Data64Read(answer, bytes));
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(answer, "<BIN>\r\n\r\n</BIN>\r\n"); // the block moved out
    }
    std::string padded = "<DATA64>YWI=\r\nYQ==</DATA64>";
    std::string bytes;
    ASSERT_TRUE(Data64Read(padded, bytes));
    EXPECT_EQ(bytes, "aba");
    std::string none = "<DATA64>YQ";
    EXPECT_FALSE(Data64Read(none, bytes));
    EXPECT_EQ(none, "<DATA64>YQ");
}

TEST(WebServiceQueryParse, ObjectAndVerbPrecedence)
{
    auto q = TWebServiceQuery::Parse("bin=/a/b&QOD=%2FWEB%2FP.QOD&put=DATA64&List");
    EXPECT_EQ(q.object, TWebServiceQuery::TObject::Qod);
    EXPECT_EQ(q.path, "/WEB/P.QOD");
    EXPECT_EQ(q.verb, TWebServiceQuery::TVerb::List);
    q = TWebServiceQuery::Parse("TRACE=x&DATE_START=20240101000000&DATE_END=2024&NB_PAS=10000&HEADER&INFO&SEEK_END");
    EXPECT_EQ(q.object, TWebServiceQuery::TObject::Trace);
    EXPECT_EQ(q.start, TextToSeconds("20240101000000", kDateCompactLong));
    EXPECT_EQ(q.end, 0); // a date that does not parse is absent
    EXPECT_EQ(q.steps, 10000u);
    EXPECT_TRUE(q.header && q.info && q.seekEnd);
    EXPECT_EQ(q.verb, TWebServiceQuery::TVerb::Get);
}

TEST_F(WebService, TraceHeaderOnly)
{
    const std::string answer = Ask("TRACE=" + TracePath() + "&HEADER");
    EXPECT_NE(answer.find("<QOR_ASCII>\r\n<SYSTEM>\r\n<!Libelle\t"), std::string::npos);
    EXPECT_NE(
        answer.find("<TRACE>\r\n<HEADER>\r\n<!TYPE\t>\r\n<!FORMAT\tReal>\r\n<!NAME\tT1>\r\n<!CAPTION\tFNCT.T1>\r\n"
                    "</HEADER>\r\n</TRACE>\r\n</QOR_ASCII>\r\n"),
        std::string::npos)
        << answer;
    EXPECT_EQ(answer.find("<DATA>"), std::string::npos);
}

TEST_F(WebService, TraceWindowsFromStartToEnd)
{
    // 50 lines from DATE_START, the first the sample just before it; DATE_END of INFO the 50th line's date.
    const TKernelTime start = t0 + 60 * 100 + 30;
    std::string answer = Ask("TRACE=" + TracePath() + "&DATE_START=" + Date(start) + "&NB_PAS=50&INFO");
    std::vector<std::string> lines = DataLines(answer);
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines.front(), Date(t0 + 6000) + "\t100");
    EXPECT_EQ(lines.back(), Date(t0 + 60 * 149) + "\t149");
    EXPECT_EQ(Field(answer, "DATE_END"), "\t" + Date(t0 + 60 * 149));
    EXPECT_EQ(Field(answer, "NB_PAS"), "\t50");
    EXPECT_EQ(Field(answer, "SEEK_DATE"), "\t" + Date(start));
    EXPECT_EQ(Field(answer, "CMD"), "\tGET");

    // A window from DATE_START to DATE_END: the record before the start and the first at or after the end; the
    // window exhausted, DATE_END is the end asked.
    answer = Ask("TRACE=" + TracePath() + "&DATE_START=" + Date(t0 + 60 * 10 + 1)
        + "&DATE_END=" + Date(t0 + 60 * 12 + 1) + "&INFO&HEADER");
    lines = DataLines(answer);
    EXPECT_EQ(lines,
        (std::vector<std::string> {
            Date(t0 + 600) + "\t10", Date(t0 + 660) + "\t11", Date(t0 + 720) + "\t12", Date(t0 + 780) + "\t13" }));
    EXPECT_EQ(Field(answer, "DATE_END"), "\t" + Date(t0 + 60 * 12 + 1));
    EXPECT_NE(answer.find("<!HEADER\t>"), std::string::npos);

    // After the last sample: an empty DATA block and NB_PAS 0.
    answer = Ask("TRACE=" + TracePath() + "&DATE_START=" + Date(t0 + 60 * 2000) + "&INFO");
    EXPECT_TRUE(DataLines(answer).empty());
    EXPECT_EQ(Field(answer, "NB_PAS"), "\t0");
}

TEST_F(WebService, TraceSeekEndAndTheCap)
{
    std::string answer = Ask("TRACE=" + TracePath() + "&SEEK_END&NB_PAS=10&INFO");
    std::vector<std::string> lines = DataLines(answer);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.front(), Date(t0 + 60 * 990) + "\t990");
    EXPECT_EQ(lines.back(), Date(t0 + 60 * 999) + "\t999");
    EXPECT_NE(answer.find("<!SEEK_END\t>"), std::string::npos);

    for (int i = 1000; i < 7000; ++i) ASSERT_TRUE(TraceFileAppendAnalog(path, t0 + 60 * i, i));
    EXPECT_EQ(DataLines(Ask("TRACE=" + TracePath() + "&SEEK_END")).size(), 6000u);
    lines = DataLines(Ask("TRACE=" + TracePath() + "&NB_PAS=10000"));
    ASSERT_EQ(lines.size(), 6000u);
    EXPECT_EQ(lines.front(), Date(t0) + "\t0");
}

TEST_F(WebService, PathsThatNameNothingAnswerAnErrorBlock)
{
    struct Case {
        std::string query;
        std::string why; // the ERROR block's reason; empty where no object is asked
    };
    const Case cases[] = {
        { "", "" },
        { "JRNL=x", "" },
        { "TRACE=/nowhere", "no such node: /nowhere" },
        { "TRACE=:nowhere.at.all", "no such node: :nowhere.at.all" },
        { "TRACE=/WEB", "not a trace block: /WEB" },
        { "TRACE=", "no path" },
        { "BIN=/nowhere", "no such node: /nowhere" },
        { "QOD=:WEB.ActiveX.Param.None~QOD", "no such node: :WEB.ActiveX.Param.None~QOD" },
        // What comes back of the path cannot break the answer's lines or fields.
        { "TRACE=/a%3E%0D%0A%3C/ERROR%3E", std::string("no such node: /a????") + "/ERROR?" },
    };
    for (const Case& c : cases) {
        const std::string answer = Ask(c.query);
        EXPECT_EQ(answer.substr(answer.size() - 14), "</QOR_ASCII>\r\n") << c.query;
        EXPECT_EQ(answer.find("<TRACE>"), std::string::npos) << c.query;
        EXPECT_EQ(answer.find("<BIN>"), std::string::npos) << c.query;
        if (c.why.empty()) {
            EXPECT_EQ(answer.find("<ERROR>"), std::string::npos) << c.query;
        } else {
            EXPECT_NE(
                answer.find("<ERROR>\r\n<!CMD\tGET>\r\n<!Libelle\t" + c.why + ">\r\n</ERROR>\r\n"), std::string::npos)
                << c.query << "\n"
                << answer;
        }
    }
}

// The paths of a LIST answer, in their order: the first field of each line that is no tag.
std::vector<std::string> ListedPaths(const std::string& answer)
{
    std::vector<std::string> paths;
    std::string text = answer;
    std::string list;
    if (!TagExtract(text, "LIST", list, TTagTake::Copy)) return paths;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find("\r\n", at), list.size());
        const std::string line = list.substr(at, end - at);
        if (!line.empty() && line.front() != '<') paths.push_back(line.substr(0, line.find('\t')));
        at = end + 2;
    }
    return paths;
}

// LIST gives a node's address, the path TRACE=, QOD= and BIN= take back as the controls send it (a trace by
// "/RESS/...", a file by its web name, with or without the leading "/"); the tree's own form (":a.b.c"), which
// LIST gave before, is still taken. A "~" of any name reads as "." in the address and comes back.
TEST_F(WebService, ListGivesAddressesThatComeBackAsTheyAreSent)
{
    TNod* file = param->CreateChild(TNodVarBLOB::StaticClass(), "B~QOD", true);
    ASSERT_NE(file, nullptr);
    TBuffer buffer(0, 0);
    buffer.AddStr("parameters");
    QodValue value;
    QodSetBlob(value, &buffer);
    ASSERT_TRUE(file->SetValue(value));
    TNod* old = root->CreateChild(TNodFolder::StaticClass(), "Old~Site", true);
    ASSERT_NE(old, nullptr);
    auto* second = MakeBlock<TNodFnctTraceAnalog>("T2", old);
    ASSERT_NE(second, nullptr);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(TraceFileAppendAnalog(second->Trace()->GetPath(), t0 + i, 100 + i));

    std::string answer = Ask("TRACE&LIST");
    EXPECT_NE(answer.find("<LIST>\r\n<TRACE>\r\n/RESS/R1/FNCT/T1\t1000\tFNCT.T1\r\n/Old.Site/T2\t5\t"
                  + second->GetCaption() + "\r\n</TRACE>\r\n</LIST>\r\n"),
        std::string::npos)
        << answer;
    const std::vector<std::string> traces = ListedPaths(answer);
    ASSERT_EQ(traces, (std::vector<std::string> { "/RESS/R1/FNCT/T1", "/Old.Site/T2" }));
    struct Sent {
        std::string path;
        std::string name;
        std::string lastLine;
    };
    const Sent sent[] = {
        { traces[0], "T1", Date(t0 + 60 * 999) + "\t999" },
        { traces[1], "T2", Date(t0 + 4) + "\t104" },
        { "RESS/R1/FNCT/T1", "T1", Date(t0 + 60 * 999) + "\t999" }, // without the leading "/"
        { "/ress/r1/fnct/t1", "T1", Date(t0 + 60 * 999) + "\t999" }, // names ignore case
        { block->GetRootPath(), "T1", Date(t0 + 60 * 999) + "\t999" }, // the tree's form
        { second->GetRootPath(), "T2", Date(t0 + 4) + "\t104" },
    };
    for (const Sent& c : sent) {
        answer = Ask("TRACE=" + c.path + "&HEADER");
        EXPECT_NE(answer.find("<!NAME\t" + c.name + ">"), std::string::npos) << c.path << "\n" << answer;
        answer = Ask("TRACE=" + c.path + "&SEEK_END&NB_PAS=3");
        const std::vector<std::string> lines = DataLines(answer);
        ASSERT_EQ(lines.size(), 3u) << c.path << "\n" << answer;
        EXPECT_EQ(lines.back(), c.lastLine) << c.path;
        EXPECT_EQ(answer.find("<ERROR>"), std::string::npos) << c.path;
        // LIST of that one path gives the same address back.
        EXPECT_EQ(ListedPaths(Ask("TRACE=" + c.path + "&LIST")),
            std::vector<std::string> { c.name == "T1" ? traces[0] : traces[1] })
            << c.path;
    }

    answer = Ask("QOD&LIST");
    EXPECT_NE(answer.find("<LIST>\r\n<QOD>\r\n/WEB/ActiveX/Param/B.QOD\t10\t"), std::string::npos) << answer;
    ASSERT_EQ(ListedPaths(answer), std::vector<std::string> { "/WEB/ActiveX/Param/B.QOD" });
    for (const std::string object : { "QOD=", "BIN=" })
        for (const std::string path : { "/WEB/ActiveX/Param/B.QOD", "WEB/ActiveX/Param/B.QOD",
                 ":WEB.ActiveX.Param.B~QOD", ":WEB.ActiveX.Param.B.QOD" }) {
            answer = Ask(object + path + "&");
            std::string bytes;
            ASSERT_TRUE(Data64Read(answer, bytes)) << object << path << "\n" << answer;
            EXPECT_EQ(bytes, "parameters") << object << path;
        }
}

TEST_F(WebService, ListsTraceBlocksAndQodFiles)
{
    const std::string answer = Ask("TRACE&LIST");
    EXPECT_NE(answer.find("<LIST>\r\n<TRACE>\r\n" + block->GetPath() + "\t1000\tFNCT.T1\r\n</TRACE>\r\n</LIST>\r\n"),
        std::string::npos)
        << answer;
    ASSERT_NE(param->CreateChild(TNodVarBLOB::StaticClass(), "P~QOD", true), nullptr);
    ASSERT_NE(param->CreateChild(TNodVarBLOB::StaticClass(), "P~TXT", true), nullptr);
    const std::string files = Ask("QOD&LIST");
    EXPECT_NE(files.find("<QOD>\r\n" + param->GetPath() + "/P.QOD\t0\t"), std::string::npos) << files;
    EXPECT_EQ(files.find("P~TXT"), std::string::npos);
}

// A plain node of the station that counts the times its class is asked: a walk of the tree asks it of every node
// it passes.
class TCountedNod : public TNodFolder {
public:
    using TNodSelf = TCountedNod;
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override
    {
        ++asked;
        return StaticClass();
    }
    static inline std::uint64_t asked = 0;
};

} // namespace
DORVAN_NOD_CLASS_DEF(TCountedNod, TNodFolder, ClassInfoDefault(0, 0))
namespace {

// The list of every trace (what the graph control asks first) costs the trace blocks: the same 20 blocks in a
// station of 1,000 then 10,000 plain nodes give the same lines for the same work, and no plain node is passed.
TEST_F(WebService, TheListOfEveryTraceCostsItsBlocksNotTheStation)
{
    for (int i = 2; i <= 20; ++i) ASSERT_NE(MakeBlock<TNodFnctTraceAnalog>("T" + std::to_string(i)), nullptr);
    TNod* station = root->CreateChild(TNodFolder::StaticClass(), "Station", true);
    ASSERT_NE(station, nullptr);
    struct Work {
        std::uint64_t nodesAsked;
        std::uint64_t blocksExamined;
        std::vector<std::string> paths;
    };
    std::vector<Work> work;
    int made = 0;
    for (const int size : { 1000, 10000 }) {
        for (; made < size; ++made) {
            // Groups of 100, as resources stand in their folders.
            const bool grouping = made % 100 == 0;
            TNod* parent = grouping ? station : station->LastChild();
            ASSERT_NE(parent, nullptr);
            ASSERT_NE(TNod::Create(TCountedNod::StaticClass(), (grouping ? "G" : "N") + std::to_string(made), *parent),
                nullptr);
        }
        const std::uint64_t asked = TCountedNod::asked;
        const std::uint64_t examined = TraceContext().blocks.Examined();
        const std::string answer = Ask("TRACE&LIST");
        work.push_back(
            { TCountedNod::asked - asked, TraceContext().blocks.Examined() - examined, ListedPaths(answer) });
    }
    EXPECT_EQ(work[0].nodesAsked, 0u);
    EXPECT_EQ(work[1].nodesAsked, 0u);
    EXPECT_EQ(work[0].blocksExamined, work[1].blocksExamined);
    EXPECT_GE(work[0].blocksExamined, 20u);
    EXPECT_LE(work[0].blocksExamined, 2 * 20u);
    ASSERT_EQ(work[0].paths.size(), 20u);
    EXPECT_EQ(work[0].paths, work[1].paths);
    EXPECT_EQ(work[0].paths.front(), "/RESS/R1/FNCT/T1");
    EXPECT_EQ(work[0].paths.back(), "/RESS/R1/FNCT/T20"); // in the tree's order
}

// The service checks the user on every request: below the trace block's read level (1, a resource's), nothing
// is listed and nothing served, whatever the path's form; at that level the same requests answer.
TEST_F(WebService, AUserBelowTheReadLevelIsListedAndServedNothing)
{
    const auto ask = [this](std::uint8_t level, const std::string& query) {
        TWebServiceUser user;
        user.level = level;
        return WebServiceAnswer(*root, TWebServiceQuery::Parse(query), {}, user);
    };
    ASSERT_EQ(block->ReadLevel(), 1);
    EXPECT_TRUE(ListedPaths(ask(0, "TRACE&LIST")).empty());
    EXPECT_TRUE(ListedPaths(ask(0, "TRACE=" + block->GetPath() + "&LIST")).empty());
    EXPECT_EQ(ListedPaths(ask(1, "TRACE&LIST")), std::vector<std::string> { block->GetPath() });
    for (const std::string& path : { block->GetPath(), block->GetRootPath() }) {
        for (const std::string& query : { "TRACE=" + path + "&HEADER", "TRACE=" + path + "&SEEK_END&NB_PAS=3" }) {
            const std::string refused = ask(0, query);
            EXPECT_NE(refused.find("<!Libelle\tno such node: " + path + ">"), std::string::npos) << refused;
            EXPECT_EQ(refused.find("<TRACE>"), std::string::npos) << query;
            EXPECT_NE(ask(1, query).find("<TRACE>"), std::string::npos) << query;
        }
    }
}

TEST_F(WebService, ParameterFilePutReadsBackIdentical)
{
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 7);
    std::string data;
    Data64Write(data, bytes);
    const std::string body = "<QOR_ASCII>\r\n" + data + "</QOR_ASCII>\r\n";
    std::string answer = Ask("QOD=WEB/ActiveX/Param/P.QOD&PUT=DATA64", body, true);
    EXPECT_EQ(answer.find("<ERROR>"), std::string::npos) << answer;
    TNod* stored = param->ChildByName("P~QOD");
    ASSERT_NE(stored, nullptr);
    answer = Ask("QOD=/WEB/ActiveX/Param/P.QOD");
    std::string back;
    ASSERT_TRUE(Data64Read(answer, back));
    EXPECT_EQ(back, bytes);

    // Refused: not posted, no write level, no DATA64, no folder; nothing changes and the answer says so.
    struct Case {
        std::string query;
        std::string body;
        bool post;
        bool write;
    };
    const Case refused[] = {
        { "QOD=WEB/ActiveX/Param/Q.QOD&PUT", body, false, true },
        { "QOD=WEB/ActiveX/Param/Q.QOD&PUT", body, true, false },
        { "QOD=WEB/ActiveX/Param/Q.QOD&PUT", "<QOR_ASCII></QOR_ASCII>", true, true },
        { "QOD=WEB/ActiveX/None/Q.QOD&PUT", body, true, true },
    };
    for (const Case& c : refused) {
        answer = Ask(c.query, c.body, c.post, c.write);
        EXPECT_NE(answer.find("<ERROR>\r\n<!CMD\tPUT>"), std::string::npos) << c.query;
        EXPECT_EQ(param->ChildByName("Q~QOD"), nullptr);
    }
    // A GET with a body writes nothing.
    (void)Ask("QOD=WEB/ActiveX/Param/Q.QOD", body, true);
    EXPECT_EQ(param->ChildByName("Q~QOD"), nullptr);
}

// A PUT goes through the web store as an FTP upload does: its file is a web file owned by the account that
// put it, counted against the account's quota and the store's; one beyond either is refused with the quota
// that binds and nothing changes; replacing a file frees its bytes first.
TEST_F(WebService, PutsCountAgainstTheStoresQuotasAndKeepTheirOwner)
{
    std::unique_ptr<THard_Win> hard = THard::Create<THard_Win>();
    hard->WriteString(kWebSettingsSection, "StoreQuota", "3000");
    hard->WriteString(kWebSettingsSection, "UserQuota", "1000");
    const auto put = [&](std::string_view owner, std::string_view file, std::size_t size, bool post = true) {
        TWebServiceUser user;
        user.level = 2;
        user.post = post;
        user.mayWrite = [](const void*, const TNod&) { return true; };
        user.owner = owner;
        std::string data;
        Data64Write(data, std::string(size, 'x'));
        const std::string query = "QOD=WEB/ActiveX/Param/" + std::string(file) + "&PUT=DATA64";
        return WebServiceAnswer(*root, TWebServiceQuery::Parse(query), "<QOR_ASCII>" + data + "</QOR_ASCII>", user);
    };
    const auto size = [&](std::string_view name) -> std::int64_t {
        TNod* node = param->ChildByName(name);
        auto* file = node != nullptr ? node->As<TNodWEBFile>() : nullptr;
        return file != nullptr ? static_cast<std::int64_t>(file->GetSize()) : -1;
    };
    const std::string account = "the files of the account would exceed its quota (1000 bytes)";
    const std::string store = "the web file store would exceed its quota (3000 bytes)";
    struct Step {
        std::string_view owner;
        std::string_view file;
        std::size_t size;
        std::string refusal; // empty: taken
        std::string_view node;
        std::int64_t stored; // the node's size after the step (-1: none)
    };
    const Step steps[] = {
        { "Worker", "a.QOD", 600, "", "a~QOD", 600 }, { "Worker", "b.QOD", 600, account, "b~QOD", -1 },
        { "Worker", "a.QOD", 1000, "", "a~QOD", 1000 }, // its own bytes make the room
        { "worker", "c.QOD", 1, account, "c~QOD", -1 }, // the account whatever the case of its name
        { "Other", "c.QOD", 1000, "", "c~QOD", 1000 },
        { "Third", "d.QOD", 1001, store, "d~QOD", -1 }, // both rooms are 1000: the store's binds
        { "Third", "d.QOD", 999, "", "d~QOD", 999 }, { "Fourth", "e.QOD", 2, store, "e~QOD", -1 },
        { "", "e.QOD", 2, store, "e~QOD", -1 }, // bytes of no account meet the store's quota
        { "Other", "c.QOD", 1001, account, "c~QOD", 1000 }, // a refused replacement keeps the file
    };
    for (const Step& step : steps) {
        const std::string answer = put(step.owner, step.file, step.size);
        if (step.refusal.empty())
            EXPECT_EQ(answer.find("<ERROR>"), std::string::npos) << step.owner << " " << step.file << answer;
        else
            EXPECT_NE(answer.find("<ERROR>\r\n<!CMD\tPUT>\r\n<!Libelle\t" + step.refusal + ">"), std::string::npos)
                << step.owner << " " << step.file << answer;
        EXPECT_EQ(size(step.node), step.stored) << step.owner << " " << step.file;
    }
    auto* a = param->ChildByName("a~QOD")->As<TNodWEBFile>();
    EXPECT_EQ(a->Owner(), "Worker");
    EXPECT_EQ(param->ChildByName("c~QOD")->As<TNodWEBFile>()->Owner(), "Other");
    // Read back and listed as before.
    std::string back;
    std::string answer = Ask("QOD=WEB/ActiveX/Param/a.QOD");
    ASSERT_TRUE(Data64Read(answer, back));
    EXPECT_EQ(back, std::string(1000, 'x'));
    EXPECT_NE(Ask("QOD&LIST").find(a->GetPath() + "\t1000\t"), std::string::npos);
    // A GET of the same query writes nothing, not even under the quota.
    EXPECT_NE(put("Worker", "f.QOD", 10, false).find("<ERROR>"), std::string::npos);
    EXPECT_EQ(param->ChildByName("f~QOD"), nullptr);
    hard.reset();
}

// Names a PUT does not take: the folder's own names, control and reserved characters, a web folder.
TEST_F(WebService, PutRefusesNamesThatAreNoFile)
{
    TNod* folder = param->CreateChild(TNodWEBFolder::StaticClass(), "FOLDER01", true);
    ASSERT_NE(folder, nullptr);
    std::string data;
    Data64Write(data, "bytes");
    const std::string body = "<QOR_ASCII>" + data + "</QOR_ASCII>";
    const std::size_t before = param->ChildCount();
    for (const std::string_view name : { "..", ".", "a%01b.QOD", "a%3Fb.QOD", "FOLDER01", "a%5Cb.QOD", "%20.QOD" }) {
        const std::string answer = Ask("QOD=WEB/ActiveX/Param/" + std::string(name) + "&PUT", body, true);
        EXPECT_NE(answer.find("<ERROR>"), std::string::npos) << name << answer;
    }
    EXPECT_EQ(param->ChildCount(), before);
}

TEST(WebServiceFuzz, RandomQueriesAndBodiesReadWithoutHarm)
{
    std::mt19937 random(0x5EB);
    const std::string alphabet = "<>/!=&%+TRACEQODBINLISTPUTDATA64_STARTEND0123456789\t\r\n";
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 64, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        const TWebServiceQuery q = TWebServiceQuery::Parse(text);
        EXPECT_LE(q.path.size(), 255u);
        std::string copy = text;
        std::string bytes;
        (void)Data64Read(copy, bytes);
        EXPECT_LE(bytes.size(), text.size());
        std::string value;
        (void)FieldRead(text, "A", 10, value);
        EXPECT_LE(value.size(), 10u);
    }
    FuzzRandomRounds(FuzzWebService, FuzzSeeds("fuzz_webservice"), 0x5EC, 400);
}

// The whole road of a request: the web server, the login, the dispatch, the service and its PUT bodies, with
// quotas a few requests reach.
TEST(WebServiceRoadFuzz, RandomRequestsKeepTheQuotasAndGetsWriteNothing)
{
    FuzzRandomRounds(FuzzWebServiceRoad, FuzzSeeds("fuzz_webservice_road"), 20261216, 300);
}

} // namespace

// The service node, which the program's base tree always holds, gives expressions their Historical functions
// while it exists: a script reads the block's trace by the name TraceFileName gives.
TEST_F(WebService, ItsNodeGivesExpressionsTheHistoricalFunctions)
{
    const std::string name = "TraceFileName('" + block->GetRootPath() + "')";
    const std::string last = "TraceLastDate(" + name + ")";
    TNod* service = web->CreateChild(TNodWebService::StaticClass(), "WebService", true);
    ASSERT_NE(service, nullptr);
    TEval reading(last, block, kEvalFormulaCategories);
    EXPECT_EQ(reading.Evaluate(nullptr, nullptr).Analog(), static_cast<double>(t0 + 60 * 999));
    TEval appending("TraceReal(" + name + ";5;" + std::to_string(t0 + 60 * 1000) + ")", block, kEvalFormulaCategories);
    EXPECT_TRUE(appending.Evaluate(nullptr, nullptr).Digital());
    EXPECT_EQ(block->Trace()->RecordCount(), 1001);
    web->FreeChild(*service);
    TEval without(last, block, kEvalFormulaCategories);
    EXPECT_TRUE(without.Evaluate(nullptr, nullptr).Is(TEvalKind::Error));
}
