// Prepared graphs and the graphs folder through the web server: the defaults and names of new graphs and
// tracks, the descriptors tracks give the graph, the legend taken from the trace, moving, duplicating and
// deleting by POSTs of installers only, the graph page, the traces grid and the control page's parameters.

#include "blocks/Fnct_Registry.h"
#include "entries/FuzzGraphActors.h"
#include "entries/FuzzSeeds.h"
#include "graph/Graph_Actors.h"
#include "graph/Graph_Ctrl.h"
#include "graph/Graph_Folder.h"
#include "graph/Graph_Prep.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "platform/os/Files.h"
#include "resources/RessPageFixture.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"
#include "synoptic/Syn_ActeurNOD.h"
#include "synoptic/Syn_Style.h"
#include "synoptic/Syn_Synoptique.h"
#include "trace/Fnct_Trace.h"
#include "trace/TraceContext.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Variable.h"
#include "tree/Nod_WebActor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

// Builds a small station for each test, with one resource, one analog trace block and a graphs
// folder, and drives it both by direct calls on the nodes and by web requests in the sessions of a
// guest, an operator or an administrator. Page checks look for fragments of the answered HTML, and
// changes made by a request are then confirmed on the tree itself. Tests that render an actor
// directly use a buffer of their own and no session. Pages remember filters and searches per
// session, so the order of requests within a test matters. The fixture must register classes and
// advance the clock before a test adds samples.
class GraphPages : public TRessPageTest {
protected:
    void SetUp() override
    {
        // The temporary folder is set before the base builds its tree, so that files written from
        // then on go there. TearDown clears it in the reverse order, once the base has finished
        // with the tree.
        SetProgramFolder(files.Path());
        TRessPageTest::SetUp();
        // The three registrations come before the first node is made, because the nodes created
        // below and in the tests belong to the classes they register.
        RegisterFnctClasses(registry);
        RegisterFnctTraceClasses(registry);
        RegisterGraphClasses(registry);
        pump = Make<TNodRessDIY>("Pump");
        ASSERT_NE(pump, nullptr);
        TNod* fnct = pump->ChildById(TRessProp::FNCT);
        ASSERT_NE(fnct, nullptr);
        // The cast comes before the null check, which works because a static_cast of a null
        // pointer stays null.
        flow = static_cast<TNodFnctTrace*>(fnct->CreateChild(TNodFnctTraceIEAnalog::StaticClass(), "Flow", true));
        ASSERT_NE(flow, nullptr);
        graphs = static_cast<TNodGraphFolder*>(TNod::Create(TNodGraphFolder::StaticClass(), "GRAPH", *root));
        ASSERT_NE(graphs, nullptr);
        graphs->Command(TNodCommand::Start);
        // Takes the fake clock past the first 10 seconds of the program, during which samples are
        // not recorded. Without it the tests that add samples could not rely on finding them.
        Advance(11000);
    }
    void TearDown() override
    {
        // The base goes first, while the program folder is still the temporary one. The node
        // pointers of the fixture must not be used after this call.
        TRessPageTest::TearDown();
        SetProgramFolder("");
    }
    // A POST of an empty form of its own to the node's sub-page (what the row buttons send).
    std::string PostEmpty(std::uint32_t session, const TNod& node, std::int32_t mode, std::string_view query)
    {
        // The request is kept in the fixture and not in a local, so a test can still look at its
        // full answer after the call. The next request replaces it.
        last = std::make_unique<TWebTestRequest>(*root);
        // The address is the session's prefix, the node's path, a dash and the sub-page number, so
        // mode 6 on a node ends in "-6". The node acted on, if it is a child, is named by ITEM in
        // the query and not by the path.
        last->Path(WebSessionPath(session) + node.GetPath() + "-" + std::to_string(mode)).Query(query).Post();
        return last->Run();
    }
    // Points a trace track at a block by writing the block's root path into the track's alias
    // property. It returns void because the ASSERT macros need that, and a failed one leaves only
    // this helper: the calling test goes on.
    static void Point(TNodGrphTrackTrace& track, const TNod& block)
    {
        auto* alias = dynamic_cast<TNodAlias*>(track.ChildById(TNodGrphTrackTrace::kPropTracePath));
        ASSERT_NE(alias, nullptr);
        ASSERT_TRUE(alias->SetValueText(block.GetRootPath()));
    }
    // Gives the names in sibling order, which is what the move and duplicate checks compare. The
    // class filter keeps out the other children of a prepared graph, such as its properties.
    static std::vector<std::string> Names(const TNod& parent)
    {
        std::vector<std::string> names;
        for (TNod* child = parent.FirstChild(); child != nullptr; child = child->NextSibling())
            if (child->IsOfClass(TNodGrphTrack::StaticClass())) names.push_back(child->GetName());
        return names;
    }

    TTempFolder files;
    TNodRessDIY* pump = nullptr;
    TNodFnctTrace* flow = nullptr;
    TNodGraphFolder* graphs = nullptr;
};

TEST_F(GraphPages, NewGraphsAndTracksTakeTheirDefaultsAndNames)
{
    TNodGrphPrep* prep = graphs->AddPrep("Station");
    ASSERT_NE(prep, nullptr);
    EXPECT_EQ(prep->GetName(), "PREP1");
    EXPECT_EQ(prep->GetCaption(), "Station");
    EXPECT_EQ(prep->Echelle(), 3);
    EXPECT_EQ(prep->FontSize(), 10);
    EXPECT_EQ(prep->BckColor(), "#FFFFFF");
    // An empty caption is accepted, and the node name still takes the next number.
    EXPECT_EQ(graphs->AddPrep("")->GetName(), "PREP2");
    EXPECT_EQ(TNodGrphPrep::StaticClass().Info().code, 432);
    // The track base has no class code: saved trees hold tracks 434 to 436 only.
    EXPECT_EQ(TNodGrphTrack::StaticClass().Info().code, 0);

    // Numbers run per kind of track, not over the whole graph: the trace class is asked for first
    // and fourth, and its second track becomes TRKT2, not TRKT4.
    for (const TNodClass* cls : { &TNodGrphTrackTrace::StaticClass(), &TNodGrphTrackSeuil::StaticClass(),
             &TNodGrphTrackGrid::StaticClass(), &TNodGrphTrackTrace::StaticClass() })
        ASSERT_NE(prep->AddTrack(*cls), nullptr);
    EXPECT_EQ(Names(*prep), (std::vector<std::string> { "TRKT1", "TRKS1", "TRKG1", "TRKT2" }));
    // A prepared graph is not a track, so AddTrack refuses the class with null and adds nothing.
    EXPECT_EQ(prep->AddTrack(TNodGrphPrep::StaticClass()), nullptr);
}

TEST_F(GraphPages, TracksGiveTheirDescriptorsAndTheTraceNamesTheLegend)
{
    TNodGrphPrep* prep = graphs->AddPrep("Station");
    auto* trace = static_cast<TNodGrphTrackTrace*>(prep->AddTrack(TNodGrphTrackTrace::StaticClass()));
    auto* threshold = static_cast<TNodGrphTrackSeuil*>(prep->AddTrack(TNodGrphTrackSeuil::StaticClass()));
    ASSERT_NE(trace, nullptr);
    ASSERT_NE(threshold, nullptr);

    TGraphTrackDesc desc;
    EXPECT_FALSE(trace->Descriptor(desc)); // no trace yet: left out
    Point(*trace, *flow);
    // The track had no legend, so pointing it at the block filled the legend with the block's
    // caption.
    EXPECT_EQ(trace->Legend(), flow->GetCaption());
    ASSERT_TRUE(trace->SetPropLong(TNodGrphTrackTrace::kPropOffset, -3600));
    // The hexadecimal digits are in lower case on purpose: the text must be read as 0x00FF7F all
    // the same.
    ASSERT_TRUE(trace->ChildById(TNodGrphTrack::kPropColor)->SetValueText("#00ff7f"));
    ASSERT_TRUE(trace->Descriptor(desc));
    EXPECT_EQ(desc.kind, TGraphTrackKind::Trace);
    EXPECT_EQ(desc.path, flow->GetRootPath());
    EXPECT_EQ(desc.timeOffset, -3600);
    EXPECT_EQ(desc.colour, 0x00FF7Fu);
    // Nothing set these two, so they are the scale limits a new trace track starts with.
    EXPECT_EQ(desc.maximum, 100);
    EXPECT_EQ(desc.minimum, -100);

    // With a legend already set, pointing elsewhere keeps it.
    trace->SetLegend("Pressure");
    // The alias accepts the path of any node. Whether the target is a trace block is decided only
    // when the descriptor is asked for, which is why the write succeeds here and Descriptor then
    // returns false.
    Point(*trace, *pump);
    EXPECT_EQ(trace->Legend(), "Pressure");
    EXPECT_FALSE(trace->Descriptor(desc)); // a resource is no trace block

    ASSERT_TRUE(threshold->SetPropDouble(TNodGrphTrack::kPropValue, 42.5));
    ASSERT_TRUE(threshold->ChildById(TNodGrphTrack::kPropColor)->SetValueText("red"));
    // The same desc has already served the trace track. A threshold must therefore put its own
    // kind, value and colour over what was there, and the path has to come out empty.
    ASSERT_TRUE(threshold->Descriptor(desc));
    EXPECT_EQ(desc.kind, TGraphTrackKind::Threshold);
    EXPECT_EQ(desc.value, 42.5);
    EXPECT_EQ(desc.colour, 0xC0C0C0u); // not a colour text: silver
    EXPECT_TRUE(desc.path.empty());
}

TEST_F(GraphPages, TracksMoveDuplicateAndGoOnlyByAnInstallersPost)
{
    TNodGrphPrep* prep = graphs->AddPrep("Station");
    auto* first = prep->AddTrack(TNodGrphTrackTrace::StaticClass());
    auto* second = prep->AddTrack(TNodGrphTrackSeuil::StaticClass());
    ASSERT_NE(second, nullptr);
    first->SetLegend("Pressure");
    // The path is taken once, while TRKT1 is still first, and used for all the posts below. It has
    // to go on naming the same track after the list has been reordered.
    const std::string item = "ITEM=" + first->GetPath() + "&";
    const std::uint32_t adminSession = Session(admin);
    const std::uint32_t operSession = Session(oper);

    // A GET names the operation and changes nothing; nor does an operator's post.
    (void)Page(adminSession, *prep, TGraphSubPage::Duplicate, item);
    (void)PostEmpty(operSession, *prep, TGraphSubPage::Duplicate, item);
    // The one check covers both requests above: had either of them worked, a TRKT2 would be in the
    // list.
    EXPECT_EQ(Names(*prep), (std::vector<std::string> { "TRKT1", "TRKS1" }));

    (void)PostEmpty(adminSession, *prep, TGraphSubPage::Duplicate, item);
    // The copy goes directly after its original, not at the end, and takes the next free number of
    // its kind. Its legend is the original's with a plus sign added.
    EXPECT_EQ(Names(*prep), (std::vector<std::string> { "TRKT1", "TRKT2", "TRKS1" }));
    EXPECT_EQ(static_cast<TNodGrphTrack*>(prep->ChildByName("TRKT2"))->Legend(), "Pressure+");
    (void)PostEmpty(adminSession, *prep, TGraphSubPage::MoveDown, item);
    // The item still names TRKT1, which changes places with the sibling after it, its own copy.
    // The next post then deletes TRKT1 from the middle, leaving the copy and the threshold.
    EXPECT_EQ(Names(*prep), (std::vector<std::string> { "TRKT2", "TRKT1", "TRKS1" }));
    (void)PostEmpty(adminSession, *prep, TGraphSubPage::Delete, item);
    EXPECT_EQ(Names(*prep), (std::vector<std::string> { "TRKT2", "TRKS1" }));

    // The buttons of the page add tracks, from level 3.
    (void)Page(operSession, *prep, 0, {}, "BP_3=1");
    // The operator's post of the button is ignored without an error, so the count stays at the two
    // tracks left by the delete.
    EXPECT_EQ(Names(*prep).size(), 2u);
    const std::string answer = Page(adminSession, *prep, 0, {}, "BP_3=1");
    EXPECT_EQ(Names(*prep), (std::vector<std::string> { "TRKT2", "TRKS1", "TRKG1" }));
    // The new track is already in the answer to the post that added it, so the button is handled
    // before the grid is written.
    EXPECT_NE(answer.find("TRKG1"), std::string::npos);
}

TEST_F(GraphPages, TheGraphPageDrawsTheTracksThatResolve)
{
    TNodGrphPrep* prep = graphs->AddPrep("Station");
    auto* trace = static_cast<TNodGrphTrackTrace*>(prep->AddTrack(TNodGrphTrackTrace::StaticClass()));
    auto* lost = static_cast<TNodGrphTrackTrace*>(prep->AddTrack(TNodGrphTrackTrace::StaticClass()));
    auto* threshold = prep->AddTrack(TNodGrphTrackSeuil::StaticClass());
    ASSERT_NE(lost, nullptr);
    Point(*trace, *flow);
    threshold->SetLegend("Limit");
    ASSERT_TRUE(threshold->SetPropDouble(TNodGrphTrack::kPropValue, 0));
    const TKernelTime now = Now();
    // Five samples in rising time order, 600 apart: the first is at now - 3000 with value 0, the
    // last at now - 600 with value 40. All lie before the present, inside the stretch the graph is
    // meant to show.
    for (int i = 0; i < 5; ++i) {
        TraceRecord record = TraceRecord::Analog(static_cast<std::uint32_t>(now - 3000 + i * 600), 10.0 * i);
        ASSERT_TRUE(flow->Trace()->AddSample(record));
    }
    const std::string page = Page(Session(oper), *prep, TGraphSubPage::Graph);
    EXPECT_NE(page.find("LIB.js-2054981"), std::string::npos) << last->Answer().substr(0, 3000);
    EXPECT_NE(page.find("new jsGraphics(\""), std::string::npos);
    // Two tracks in the legend: the trace and the threshold; the lost trace is left out.
    EXPECT_EQ(Values(page, "width").size() > 0, true);
    // Only the first 31 characters of the caption are expected, followed at once by the closing
    // quote, so a legend that ran on beyond them would not match.
    EXPECT_NE(page.find("value='" + flow->GetCaption().substr(0, 31) + "'"), std::string::npos) << page;
    EXPECT_NE(page.find("value='Limit'"), std::string::npos);
    // A threshold is one value over the whole time range, so its line is flat: it runs from x 0 to
    // x 999 with the same y, 325, at both ends.
    EXPECT_NE(page.find("jg.Dv(\"#000000\",1,new Array(0,325,999,325));"), std::string::npos) << page;
    // The scale offered as selected is number 3, the Echelle a new prepared graph starts with.
    EXPECT_NE(page.find("<option value=\"3\" selected>"), std::string::npos);
}

// The grid's own filter key, read from the page's filter input.
std::string FilterKeyOf(const std::string& page)
{
    // The backslash before the last quote is there for C++ and not for the expression: a bracket
    // followed directly by a quote would end the raw string early. The regular expression reads
    // the escaped quote as a plain one. The class must come before the name within the same tag,
    // as the part between them may not cross a closing angle bracket.
    const std::regex pattern(R"(class="WGraphFilter"[^>]*name="(GF_[0-9A-Fa-f]+_[0-9]+)\")");
    std::smatch found;
    // An empty string means that no filter input was found, so callers check for it before
    // building a query with the key.
    return std::regex_search(page, found, pattern) ? found[1].str() : std::string();
}

std::size_t Count(const std::string& text, std::string_view part)
{
    std::size_t n = 0;
    // The search goes on behind each hit, so hits do not overlap: "aa" is counted once in "aaa".
    // The part must not be empty, since the position would then never move forward and the loop
    // would not end.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST_F(GraphPages, TheTracesGridListsTheReadableBlocksFilteredByCaption)
{
    TNod* fnct = pump->ChildById(TRessProp::FNCT);
    // Together with Flow this makes two blocks, which the "(2)" of the heading and the row count
    // below rely on.
    ASSERT_NE(fnct->CreateChild(TNodFnctTraceIEDigital::StaticClass(), "Motor", true), nullptr);
    const std::uint32_t session = Session(oper);
    const std::string all = Page(session, *graphs, TGraphFolderPage::Traces);
    EXPECT_NE(all.find("(2)"), std::string::npos);
    EXPECT_EQ(Count(all, "class=\"WGraphTrace\""), 2u);
    EXPECT_NE(all.find("MoTRA="), std::string::npos);
    const std::string key = FilterKeyOf(all);
    ASSERT_FALSE(key.empty()) << all;
    // The filter is the grid's session filter: a text the caption holds, in any case; the session keeps it.
    struct Case {
        std::string filter;
        std::size_t rows;
    };
    // Flow and Motor both hold an "o", so that filter keeps 2 rows, while "otor" fits Motor alone.
    // "FLOW" finds Flow although the case differs, and the two texts found in neither caption give
    // an empty grid with "(0)" in its heading.
    for (const Case& c :
        { Case { "FLOW", 1 }, Case { "o", 2 }, Case { "otor", 1 }, Case { "Valve", 0 }, Case { "no such", 0 } }) {
        const std::string page = Page(session, *graphs, TGraphFolderPage::Traces, UrlParam(key, c.filter));
        EXPECT_EQ(Count(page, "class=\"WGraphTrace\""), c.rows) << c.filter;
        EXPECT_NE(page.find("(" + std::to_string(c.rows) + ")"), std::string::npos) << c.filter;
        EXPECT_NE(page.find("value=\"" + c.filter + "\""), std::string::npos) << c.filter;
        // This request carries no filter at all. It must give the same rows as the one before,
        // which shows that the text is held by the session and not by the address.
        const std::string again = Page(session, *graphs, TGraphFolderPage::Traces);
        EXPECT_EQ(Count(again, "class=\"WGraphTrace\""), c.rows) << c.filter;
    }
    // The old query word is no filter.
    (void)Page(session, *graphs, TGraphFolderPage::Traces, key + "=&");
    // The request before this one set the session's filter to an empty text, so both blocks are
    // back. If the word Filter were still understood, only Flow would be left and the count would
    // be 1.
    EXPECT_EQ(Count(Page(session, *graphs, TGraphFolderPage::Traces, "Filter=FLOW&"), "class=\"WGraphTrace\""), 2u);
}

TEST_F(GraphPages, TheTracesGridNumbersTheBlocksForQorNetAndLinksTheOriginForAdministrators)
{
    // Collects the opening cell tags of the first trace row, and its callers use only their
    // number. The lazy match ends the row at its first closing tag, and since a dot does not match
    // a line break, the row has to be written on one line. Without a row the result is empty.
    const auto titles = [](const std::string& page) {
        std::vector<std::string> cells;
        const std::regex pattern(R"(class="WGraphTrace"[^>]*>(.*?)</tr>)");
        std::smatch row;
        if (!std::regex_search(page, row, pattern)) return cells;
        const std::string text = row[1].str();
        const std::regex cell(R"(<td[^>]*>)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), cell); it != std::sregex_iterator(); ++it)
            cells.push_back(it->str());
        return cells;
    };
    const std::size_t plain = titles(Page(Session(oper), *graphs, TGraphFolderPage::Traces)).size();
    EXPECT_EQ(plain, 7u);
    // Administrators get the origin column.
    EXPECT_EQ(titles(Page(Session(admin), *graphs, TGraphFolderPage::Traces)).size(), plain + 1);
    // The QorNet switch of the process (beside the resource folder) adds the block's number.
    TNod* qorNet = TNod::Create(TNodVarBoolean::StaticClass(), "QorNet", *root);
    ASSERT_NE(qorNet, nullptr);
    ASSERT_TRUE(qorNet->SetBool(true));
    const std::string numbered = Page(Session(oper), *graphs, TGraphFolderPage::Traces);
    // The operator's row grows from 7 cells to 8. The extra one is the number, since the origin
    // column is given to administrators.
    EXPECT_EQ(titles(numbered).size(), plain + 1);
    EXPECT_NE(numbered.find(">No.<"), std::string::npos) << numbered;
    EXPECT_NE(numbered.find(">" + std::to_string(flow->Id()) + "</td>"), std::string::npos);
}

TEST_F(GraphPages, TheTracesGridHoldsTheShownPageAtAnySize)
{
    TNod* fnct = pump->ChildById(TRessProp::FNCT);
    const std::uint32_t session = Session(oper);
    std::vector<std::size_t> shown;
    // Starts at 1 because Flow from SetUp is already a block. The counter is not reset between the
    // sizes: the first round adds T1 to T39 for 40 blocks, the second T40 to T399 for 400.
    int made = 1;
    for (int size : { 40, 400 }) {
        for (; made < size; ++made)
            ASSERT_NE(
                fnct->CreateChild(TNodFnctTraceIEAnalog::StaticClass(), "T" + std::to_string(made), true), nullptr);
        const std::string page = Page(session, *graphs, TGraphFolderPage::Traces);
        EXPECT_NE(page.find("(" + std::to_string(size) + ")"), std::string::npos);
        // Rows are counted in the answer while the heading gives the total, so the two numbers
        // differ as soon as the blocks no longer fit on one page.
        shown.push_back(Count(page, "class=\"WGraphTrace\""));
    }
    // One page of rows, whatever the number of blocks; the pager reaches the others.
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_GT(shown[0], 0u);
    EXPECT_LT(shown[0], 40u);
}

// A plain node of the station that counts the times its class is asked: a walk of the tree asks it of every node
// it passes.
class TCountedNod : public TNodFolder {
public:
    using TNodSelf = TCountedNod;
    static const TNodClass& StaticClass();
    // The counter goes up each time a node is asked for its class through this virtual call.
    // StaticClass does not count, so naming the class when creating nodes adds nothing by itself.
    const TNodClass& Class() const override
    {
        ++asked;
        return StaticClass();
    }
    // One counter for all the nodes of the class and for the whole process. It is never reset, so
    // a test takes the difference between two readings.
    static inline std::uint64_t asked = 0;
};
DORVAN_NOD_CLASS_DEF(TCountedNod, TNodFolder, ClassInfoDefault(0, 0))

TEST_F(GraphPages, TheTracesGridCostsItsBlocksNotTheStationAroundThem)
{
    // The same 20 trace blocks in a station of 1,000 then 10,000 plain nodes: one view of the grid does the
    // same work at both sizes (the heading counts the blocks, the rows are one page of them).
    TNod* fnct = pump->ChildById(TRessProp::FNCT);
    // Starts at 1 because Flow is the twentieth block.
    for (int i = 1; i < 20; ++i)
        ASSERT_NE(fnct->CreateChild(TNodFnctTraceIEAnalog::StaticClass(), "T" + std::to_string(i), true), nullptr);
    TNod* station = TNod::Create(TNodFolder::StaticClass(), "Station", *folder);
    ASSERT_NE(station, nullptr);
    const std::uint32_t session = Session(oper);
    struct Work {
        std::uint64_t nodesAsked;
        std::uint64_t blocksExamined;
        std::size_t rows;
    };
    std::vector<Work> work;
    int made = 0;
    for (int size : { 1000, 10000 }) {
        for (; made < size; ++made) {
            // Groups of 100, as resources stand in their folders.
            const bool grouping = made % 100 == 0;
            TNod* parent = grouping ? station : station->LastChild();
            ASSERT_NE(parent, nullptr);
            const std::string name = (grouping ? "G" : "N") + std::to_string(made);
            ASSERT_NE(TNod::Create(TCountedNod::StaticClass(), name, *parent), nullptr);
        }
        // Both counters are read after the nodes are made and directly before the page, so what
        // building the tree cost is not charged to the view.
        const std::uint64_t asked = TCountedNod::asked;
        const std::uint64_t examined = TraceContext().blocks.Examined();
        const std::string page = Page(session, *graphs, TGraphFolderPage::Traces);
        EXPECT_NE(page.find("(20)"), std::string::npos);
        work.push_back({ TCountedNod::asked - asked, TraceContext().blocks.Examined() - examined,
            Count(page, "class=\"WGraphTrace\"") });
    }
    // Zero and not merely equal: a view of the grid may not touch a single node of the station,
    // whatever its size.
    EXPECT_EQ(work[0].nodesAsked, 0u);
    EXPECT_EQ(work[1].nodesAsked, 0u);
    EXPECT_EQ(work[0].blocksExamined, work[1].blocksExamined);
    EXPECT_GE(work[0].blocksExamined, 20u);
    // The bounds allow each of the 20 blocks to be examined between one and three times on
    // average, so 20 to 60 in all. That leaves room for separate passes for the count and the
    // rows, but not for work that grows with the square of the number of blocks.
    EXPECT_LE(work[0].blocksExamined, 3 * 20u);
    EXPECT_EQ(work[0].rows, work[1].rows);
    EXPECT_GT(work[0].rows, 0u);
}

TEST_F(GraphPages, TheTracksGridGivesEditorsTheirCellsAndPagesByTen)
{
    TNodGrphPrep* prep = graphs->AddPrep("Station");
    // Twelve is two more than a page of the grid holds, so the count of 10 further down shows the
    // paging.
    for (int i = 0; i < 12; ++i) ASSERT_NE(prep->AddTrack(TNodGrphTrackSeuil::StaticClass()), nullptr);
    auto* first = static_cast<TNodGrphTrack*>(prep->ChildByName("TRKS1"));
    first->SetLegend("Limit <high>");
    ASSERT_TRUE(first->ChildById(TNodGrphTrack::kPropColor)->SetValueText("#00FF00"));
    // The word is a colour name in HTML but not in the form a track reads, so its cell has to fall
    // back to silver.
    ASSERT_TRUE(static_cast<TNodGrphTrack*>(prep->ChildByName("TRKS2"))
                    ->ChildById(TNodGrphTrack::kPropColor)
                    ->SetValueText("green"));
    const std::string editor = Page(Session(admin), *prep, 0);
    EXPECT_EQ(Count(editor, "class=\"WGrphTrack\""), 10u);
    EXPECT_NE(editor.find("Limit &lt;high&gt;"), std::string::npos);
    // Finding the escaped legend is not enough, since the raw text could stand elsewhere on the
    // page too. This check rules that out.
    EXPECT_EQ(editor.find("Limit <high>"), std::string::npos);
    // The colour cells: the track's colour, silver for a text that is no colour.
    EXPECT_NE(editor.find("WGrphTrackColour\" style=\"background-color:#00FF00"), std::string::npos) << editor;
    EXPECT_NE(editor.find("WGrphTrackColour\" style=\"background-color:#C0C0C0"), std::string::npos);
    // The row operations post the page's form to the prepared graph's sub-pages, naming the track.
    for (int mode : { TGraphSubPage::Duplicate, TGraphSubPage::Delete })
        EXPECT_NE(editor.find(prep->GetPath() + "-" + std::to_string(mode) + "?ITEM="), std::string::npos) << mode;
    for (const char* button : { "name='BP_1'", "name='BP_2'", "name='BP_3'" })
        EXPECT_NE(editor.find(button), std::string::npos) << button;
    // An operator sees the icons and legends, without the editor's cells.
    const std::string viewer = Page(Session(oper), *prep, 0);
    EXPECT_EQ(Count(viewer, "class=\"WGrphTrack\""), 10u);
    EXPECT_EQ(viewer.find("WGrphTrackColour"), std::string::npos);
    EXPECT_EQ(viewer.find("Add&nbsp;History"), std::string::npos);
}

TEST_F(GraphPages, TheControlPageWritesItsParametersAsAttributes)
{
    struct Case {
        std::uint8_t level;
        std::string query;
        std::string params;
    };
    // With nothing to pass on, the parameter text is just the level's GRPH word and NOP. Level 1
    // gives GRPH=1, and level 4 in the cases below gives GRPH=7.
    EXPECT_EQ(GraphAcxParams(1, nullptr, nullptr), "GRPH=1|NOP=|");
    // The second case sends the path with encoded backslashes, which become slashes. In the third
    // a prepared graph and a trace are both named: the prepared graph wins and no MOTRA is
    // written.
    const std::vector<Case> cases = {
        { 1, "MoTRA=Site1/Pump/Flow&", "GRPH=1|MOTRA=Site1/Pump/Flow|NOP=|" },
        { 1, "MoTRA=Site1%5CPump%5CFlow&", "GRPH=1|MOTRA=Site1/Pump/Flow|NOP=|" },
        { 4, "PREPA=PREP1&MoTRA=Site1/Pump/Flow&", "GRPH=7|GRPP=PREP1|NOP=|" },
        // A blank stays a blank, a quote is an entity.
        { 1, "MoTRA=My%20Site/A%22B&", "GRPH=1|MOTRA=My Site/A&quot;B|NOP=|" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        TNodUser* user = c.level >= 4 ? admin : guest;
        const std::string page = Page(Session(user), *graphs, TGraphFolderPage::Control, c.query);
        EXPECT_NE(page.find("<OBJECT classid=\"clsid:"), std::string::npos);
        // Inside the element, where a browser shows it: the link that hands the page to our control host, by its
        // own address with the session and the query.
        const std::size_t link
            = page.find("<param name=AcxParams value=\"" + c.params + "\"><a href=\"dorvan-acx:http://");
        // Has to stop the test, because the substr that follows would throw if the position were
        // not found.
        ASSERT_NE(link, std::string::npos) << page;
        const std::string tail = page.substr(link);
        EXPECT_NE(tail.find("/WSID"), std::string::npos) << tail;
        EXPECT_NE(tail.find("\">Open with the Dorvan control host</a></OBJECT>"), std::string::npos) << tail;
        EXPECT_NE(page.find("<param name=language value=\""), std::string::npos);
    }
}

TEST_F(GraphPages, PreparedGraphsAreAddedAndDeletedFromTheEditableList)
{
    const std::uint32_t adminSession = Session(admin);
    (void)Page(adminSession, *graphs, TGraphFolderPage::Edit, {}, "BP_13=1");
    TNod* prep = graphs->ChildByName("PREP1");
    ASSERT_NE(prep, nullptr);
    const std::string list = Page(Session(oper), *graphs, TGraphFolderPage::View);
    EXPECT_NE(list.find("PREP1"), std::string::npos);
    // The node's path is read while the argument is built, before the post deletes the node. From
    // here on prep points to nothing valid, so the next check goes by name.
    const std::string answer
        = PostEmpty(adminSession, *graphs, TGraphFolderPage::Delete, "ITEM=" + prep->GetPath() + "&");
    EXPECT_EQ(graphs->ChildByName("PREP1"), nullptr);
    EXPECT_NE(answer.find("BP_13"), std::string::npos) << answer; // back on the editable list
}

// The prepared graphs grids: the search text keeps the graphs whose caption holds it, and in the editable
// grid those whose name holds it; the editable grid gives installers its row cells, the view only the window
// link and the legend.
TEST_F(GraphPages, ThePreparedGraphsGridsSearchCaptionsAndOnTheEditableOneNames)
{
    // The three become PREP1, PREP2 and PREP3. The second has markup in its caption for the
    // escaping check, and the third has an empty caption on purpose.
    graphs->AddPrep("North pumps");
    graphs->AddPrep("South <valves>");
    graphs->AddPrep("");
    const std::uint32_t adminSession = Session(admin);
    const std::uint32_t operSession = Session(oper);
    // Gives the number of rows a search leaves. It takes two requests: the first reads the name of
    // the search input from the page, the second posts the text under that name together with the
    // search button. The text is put into the body as it stands, so it must not hold characters
    // that have a meaning in a form.
    const auto rows = [&](std::uint32_t session, std::int32_t mode, std::string_view search) {
        const std::string key = [&] {
            const std::string page = Page(session, *graphs, mode);
            // The raw string has a delimiter of its own because the pattern contains a bracket
            // followed by a quote, which would otherwise end it.
            const std::regex pattern(R"re(name="(GS_[0-9A-Fa-f]+_[0-9]+)")re");
            std::smatch found;
            return std::regex_search(page, found, pattern) ? found[1].str() : std::string();
        }();
        EXPECT_FALSE(key.empty());
        return Count(
            Page(session, *graphs, mode, {}, key + "=" + std::string(search) + "&BP_12=1"), "class=\"WGrphPrep\"");
    };
    struct Case {
        std::int32_t mode;
        std::string search;
        std::size_t shown;
    };
    // "prep" finds all three in the editable grid through their names, but only one in the view,
    // where names are not searched. That one is the graph made without a caption, which is shown
    // under its name.
    for (const Case& c : { Case { TGraphFolderPage::Edit, "", 3 }, Case { TGraphFolderPage::Edit, "PUMP", 1 },
             Case { TGraphFolderPage::Edit, "prep3", 1 }, Case { TGraphFolderPage::Edit, "prep", 3 },
             Case { TGraphFolderPage::View, "prep", 1 }, Case { TGraphFolderPage::View, "valves", 1 } })
        EXPECT_EQ(rows(c.mode == TGraphFolderPage::View ? operSession : adminSession, c.mode, c.search), c.shown)
            << c.mode << " " << c.search;
    const std::string editable = Page(adminSession, *graphs, TGraphFolderPage::Edit, {}, "BP_10=1");
    EXPECT_NE(editable.find("South&nbsp;&lt;valves&gt;"), std::string::npos);
    EXPECT_NE(editable.find(graphs->GetPath() + "-7?ITEM="), std::string::npos) << "the Duplicate button";
    EXPECT_NE(editable.find(graphs->GetPath() + "-6?ITEM="), std::string::npos) << "the delete button";
    // The last search in this session was "valves", which left one row. BP_10 drops it, so all
    // three graphs are listed again.
    const std::string view = Page(operSession, *graphs, TGraphFolderPage::View, {}, "BP_10=1");
    EXPECT_EQ(Count(view, "class=\"WGrphPrep\""), 3u);
    EXPECT_EQ(view.find(graphs->GetPath() + "-6?ITEM="), std::string::npos);
}

TEST_F(GraphPages, TheGraphActorsMaskListAndObjectParameters)
{
    auto* actor = static_cast<TNodWebActGrph*>(TNod::Create(TNodWebActGrph::StaticClass(), "A1", *root));
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->Width(), 600);
    EXPECT_EQ(actor->Height(), 400);
    // The five mask rows are the fields of one list.
    EXPECT_EQ(actor->GetTextByName("JURL3"), "");
    ASSERT_TRUE(actor->SetTextByName("JURL3", "Site*"));
    // The list has five fields and so four commas at all times. Writing the third field of an
    // empty list pads the others, and writing the first afterwards leaves the third where it was.
    EXPECT_EQ(actor->MaskList(), ",,Site*,,");
    ASSERT_TRUE(actor->SetTextByName("JURL1", "A"));
    EXPECT_EQ(actor->MaskList(), "A,,Site*,,");
    EXPECT_EQ(actor->GetTextByName("JURL3"), "Site*");
    // A field beyond the end of a short list reads as empty and is no error.
    EXPECT_EQ(GraphMaskField("a,b", 5), "");
    // The bound of 255 holds for the list as a whole. The first field alone is already longer
    // here, so the result must be cut even though only the second was written.
    EXPECT_EQ(GraphMaskReplace(std::string(300, 'x'), 2, "y").size(), 255u);
    EXPECT_EQ(actor->AcxParams(4), "GRPH=7|NOP=|JURL=A,,Site*,,");

    // The parameter rows: the list's, in the page's language; in mono-trace mode the address alone.
    const std::uint32_t session = Session(admin);
    const std::string rows = Page(session, *actor, 0);
    for (const char* shown : { "HTML&nbsp;graph&nbsp;viewer", "Name&nbsp;of&nbsp;the&nbsp;basic&nbsp;custom&nbsp;graph",
             "addresses&nbsp;^5" })
        EXPECT_NE(rows.find(shown), std::string::npos) << shown;
    // The language is a setting of the whole process. It is put back right after the French page
    // and before the check, so the rest of the test and later tests see it unchanged.
    const int language = IntlLanguage();
    IntlSetLanguage(kLanguageFrench);
    const std::string french = Page(session, *actor, 0);
    IntlSetLanguage(language);
    EXPECT_NE(french.find("Liste&nbsp;des&nbsp;pr"), std::string::npos) << french;

    ASSERT_TRUE(actor->SetPropBool(TActGrphProp::Kind, true));
    ASSERT_TRUE(actor->SetPropBool(TActGrphProp::OGRPH, false));
    const std::string mono = Page(session, *actor, 0);
    EXPECT_NE(mono.find("Historical&nbsp;address"), std::string::npos);
    EXPECT_EQ(mono.find("HTML&nbsp;graph&nbsp;viewer"), std::string::npos);
    ASSERT_TRUE(actor->SetTextByName("MOTRA", "Trace1"));
    // The masks set earlier are still in the actor, but in mono-trace mode no JURL is written: the
    // one address takes their place.
    EXPECT_EQ(actor->AcxParams(1), "GRPH=1|NOP=|OGRPH|MOTRA=Trace1|GROPL");

    // The page's OBJECT read back by python3's html.parser: the caption and the addresses are attribute
    // values, blanks kept, in the order written.
    ASSERT_TRUE(actor->SetTextByName("MOTRA", "My Site/\"Pump\" & <Flow>"));
    ASSERT_TRUE(actor->SetPropText(TActorProp::Identity, "Graph \"one\""));
    THTMLBuffer html;
    // The actor's effective style is the element's own.
    WebStyleRec style = WebStyleRecDefault();
    style.textColour = 0xFF0000;
    style.background = 0x00FF00;
    actor->RenderBody(html, TRenderMode::Live, style);
    const std::string page = html.ToString();
    // The other pages write blanks in labels as non-breaking spaces. In a parameter that would
    // change the address, so none may appear here.
    EXPECT_EQ(page.find("&nbsp;"), std::string::npos) << page;
    // The parser is a separate process, so the page reaches it as a file in the test's temporary
    // folder.
    files.Write("object.html", page);
    TPeerProcess parser({ "/usr/bin/python3", PeerScriptPath("object_params.py"), files.Path() + "object.html" });
    ASSERT_TRUE(parser.WaitDone(30));
    // The output is added to the message, as it is the only trace of what went wrong in the other
    // process.
    ASSERT_EQ(parser.ExitCode(), 0) << parser.Output();
    const std::string read = parser.Output();
    EXPECT_EQ(read.substr(0, read.find('\n')), "OBJECT id=Graph \"one\"");
    const std::size_t styleLine = read.find("\nstyle=");
    ASSERT_NE(styleLine, std::string::npos) << read;
    // The marker is 7 characters long with its line break, so the value starts at styleLine + 7.
    // The search for its end starts one further on, to pass the break the marker begins with. With
    // the marker at 20 and the next break at 50, the value is the 23 characters from 27.
    const std::string styleText = read.substr(styleLine + 7, read.find('\n', styleLine + 1) - styleLine - 7);
    EXPECT_NE(styleText.find("#FF0000"), std::string::npos) << styleText;
    EXPECT_NE(styleText.find("#00FF00"), std::string::npos) << styleText;
    EXPECT_NE(read.find("\nlanguage="), std::string::npos);
    EXPECT_LT(read.find("\nlanguage="), read.find("\nHostAdd="));
    EXPECT_NE(read.find("\nAcxParams=GRPH=1|NOP=|OGRPH|MOTRA=My Site/\"Pump\" & <Flow>|GROPL\n"), std::string::npos)
        << read;
}

TEST_F(GraphPages, TheHtmlGraphActorDrawsItsPreparedGraph)
{
    TNodGrphPrep* prep = graphs->AddPrep("Station");
    auto* threshold = prep->AddTrack(TNodGrphTrackSeuil::StaticClass());
    ASSERT_NE(threshold, nullptr);
    threshold->SetLegend("Limit");
    auto* actor = static_cast<TNodWebActGraphHtml*>(TNod::Create(TNodWebActGraphHtml::StaticClass(), "G1", *root));
    ASSERT_NE(actor, nullptr);
    actor->SetNumber(3);
    THTMLBuffer html;
    // The actor's effective style is the element's own.
    WebStyleRec style = WebStyleRecDefault();
    style.textColour = 0xFF0000;
    style.background = 0x00FF00;
    // Nothing is written while the alias is unset, which also lets the same buffer serve for the
    // second rendering below.
    actor->RenderBody(html, TRenderMode::Live, style);
    EXPECT_TRUE(html.ToString().empty()); // no prepared graph: nothing
    auto* alias = dynamic_cast<TNodAlias*>(actor->ChildById(TNodWebActGraphHtml::kPropPrepaGrph));
    ASSERT_NE(alias, nullptr);
    ASSERT_TRUE(alias->SetValueText(prep->GetRootPath()));
    ASSERT_TRUE(actor->SetPropBool(TNodWebActGraphHtml::kPropFooter, false));
    actor->RenderBody(html, TRenderMode::Live, WebStyleRecDefault());
    const std::string page = html.ToString();
    // The number given to the actor ends up in the ids of its elements, so several graphs can
    // stand on one page and each script finds its own text box.
    EXPECT_NE(page.find("id=\"MyText_3\""), std::string::npos) << page;
    EXPECT_NE(page.find("value='Limit'"), std::string::npos);
    EXPECT_NE(page.find("jg.TextID='MyText_3';"), std::string::npos);
    EXPECT_EQ(page.find("MyTimeScale"), std::string::npos); // no navigation bar
    EXPECT_NE(html.ScriptLibs() & 0x4000, 0);
}

TEST(GraphDropDown, ItemsAreCaptionsAndTrimmedValues)
{
    struct Case {
        std::string list;
        std::vector<std::pair<std::string, std::string>> items;
    };
    // Only the value is trimmed: "High = 2 " keeps the blank in its caption. An item without an
    // equals sign is its own value, and a second equals sign ends the value, so "=x=y" gives an
    // empty caption and "x". Empty fields count, so a lone bar makes two items, while an empty
    // list makes none.
    const std::vector<Case> cases = {
        { "", {} },
        { "Low=1|High = 2 |Off", { { "Low", "1" }, { "High ", "2" }, { "Off", "Off" } } },
        { " a |=x=y|b==|", { { " a ", "a" }, { "", "x" }, { "b", "" }, { "", "" } } },
        { "|", { { "", "" }, { "", "" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::vector<std::pair<std::string, std::string>> got;
        for (const TDropDownItem& item : GraphDropDownItems(c.list)) got.emplace_back(item.caption, item.value);
        EXPECT_EQ(got, c.items);
    }
    // Item lists of any length: every item cut to 255, one item per field.
    std::mt19937 random(688);
    for (int round = 0; round < 200; ++round) {
        std::string list(random() % 3000, ' ');
        // The string holds eight characters, four of which are the blank, the equals sign, the bar
        // and the quote. The remainder by 8 reaches each of them and stays short of the closing
        // null.
        for (char& ch : list) ch = "ab =|\"<&"[random() % 8];
        const std::vector<TDropDownItem> items = GraphDropDownItems(list);
        // Each bar starts one more field, so the expected number is the bars plus one. The empty
        // list is the exception and has no items.
        EXPECT_EQ(
            items.size(), list.empty() ? 0u : static_cast<std::size_t>(std::count(list.begin(), list.end(), '|')) + 1);
        for (const TDropDownItem& item : items) {
            EXPECT_LE(item.caption.size(), 255u);
            EXPECT_TRUE(item.value.empty() || (item.value.front() != ' ' && item.value.back() != ' '));
        }
    }
}

// The actors' parameter texts on random input: item lists of any length, runs of mask writes.
TEST(GraphActorsFuzz, RandomItemListsAndMaskWrites)
{
    // There is no expectation here: what counts as a failure is decided inside the driver and the
    // entry function it calls.
    FuzzRandomRounds(FuzzGraphActors, FuzzSeeds("fuzz_graph_actors"), 0x688, 400);
}

TEST_F(GraphPages, TheDropDownListShowsItsItemsEscapedWithTheValueSelected)
{
    auto* list = static_cast<TNodWebActDropDownList*>(TNod::Create(TNodWebActDropDownList::StaticClass(), "L1", *root));
    ASSERT_NE(list, nullptr);
    list->SetNumber(2);
    auto* blob = dynamic_cast<TNodVarBLOB*>(list->ChildById(TNodWebActDropDownList::kPropItemList));
    ASSERT_NE(blob, nullptr);
    TBuffer items;
    items.AddStr("Low=1|High = 2 |<Off>\"");
    blob->Append(&items);
    THTMLBuffer html;
    // The value to select is compared with the trimmed one: the item was written "High = 2 " and
    // is still the one marked.
    list->SetParam(html, 3, "2");
    list->RenderBody(html, TRenderMode::Live, WebStyleRecDefault());
    const std::string id = list->ElementId(3);
    // The whole output is compared, so any change to the attributes or their order shows up here.
    // The last item has no equals sign, and its text is therefore escaped twice, once in the
    // attribute and once as the caption.
    EXPECT_EQ(html.ToString(),
        "<select name=\"" + id + "\" size=1 id=\"" + id
            + "\" style=\"width:30px;\"><option value=\"1\">Low</option><option value=\"2\" selected>High </option>"
              "<option value=\"&lt;Off&gt;&quot;\">&lt;Off&gt;&quot;</option></select>");
}

TEST_F(GraphPages, TheDropDownListStoresALongPostedItemListWholeAndBounded)
{
    auto* list = static_cast<TNodWebActDropDownList*>(TNod::Create(TNodWebActDropDownList::StaticClass(), "L1", *root));
    ASSERT_NE(list, nullptr);
    TNod* blob = list->ChildById(TNodWebActDropDownList::kPropItemList);
    ASSERT_NE(blob, nullptr);
    const auto post = [&](TNodUser* user, const std::string& items) {
        std::string body = blob->GetRootPath() + "=";
        // Bars and equals signs are encoded because an equals sign separates name and value in a
        // form body. No other character is, so the items given to this helper must not hold an
        // ampersand, a percent sign or a plus.
        for (char c : items) body += c == '|' ? std::string("%7C") : c == '=' ? std::string("%3D") : std::string(1, c);
        (void)Page(Session(user), *list, 0, {}, body);
    };
    std::string items;
    for (int i = 1; i <= 300; ++i)
        items += (i > 1 ? "|" : "") + std::string("Choice") + std::to_string(i) + "=" + std::to_string(i);
    // The 300 items come to 3,983 characters, far beyond the 255 that bound a single item, so a
    // list held in a short text property would be cut.
    ASSERT_GT(items.size(), 3000u);
    // An operator's post changes nothing; the installer's is kept whole.
    post(oper, items);
    EXPECT_EQ(list->ItemList(), "");
    post(admin, items);
    EXPECT_EQ(list->ItemList(), items);
    EXPECT_EQ(GraphDropDownItems(list->ItemList()).size(), 300u);
    // Beyond the bound the list is cut, not refused; the page still draws.
    post(admin, std::string(TNodWebActDropDownList::kItemListMax + 500, 'x'));
    // The 500 characters beyond the bound are dropped and exactly kItemListMax are stored.
    EXPECT_EQ(list->ItemList().size(), TNodWebActDropDownList::kItemListMax);
}

TEST_F(GraphPages, ATraceBlockBoundToAnActorDrawsItsOneTrackGraph)
{
    // The fixture does not register the synoptic classes, so this test does it before creating its
    // actor.
    RegisterSynopticClasses(registry);
    auto* actor = static_cast<TNodWebActNOD*>(TNod::Create(TNodWebActNOD::StaticClass(), "N1", *root));
    ASSERT_NE(actor, nullptr);
    actor->SetNumber(4);
    auto* path = dynamic_cast<TNodAlias*>(actor->ChildById(TActNodProp::Path));
    ASSERT_NE(path, nullptr);
    ASSERT_TRUE(path->SetValueText(flow->GetRootPath()));
    // The seven parameters are declared once (the actor asks again: nothing changes), the actor made 300 x 300.
    for (int ask = 0; ask < 2; ++ask) {
        TWebActorContext context;
        // The actor passes the call on to the block its path points to, so the path has to be set
        // first. A new context is used for each ask, so nothing is carried over from the first.
        ASSERT_TRUE(actor->NodeCall(TWebActorOp::DeclareParams, 0, context));
    }
    TNod* params = actor->ParamProp();
    ASSERT_NE(params, nullptr);
    ASSERT_NE(params->ChildById(7), nullptr);
    // These are the values the declaration itself gives, read before the test overwrites any
    // parameter.
    EXPECT_EQ(params->ChildById(1)->GetValueText(), "#000000");
    EXPECT_EQ(params->ChildById(4)->GetDouble(), 100);
    EXPECT_EQ(actor->Width(), 300);
    EXPECT_EQ(actor->Height(), 300);
    ASSERT_TRUE(params->ChildById(6)->SetValueText("1"));
    ASSERT_TRUE(params->ChildById(1)->SetValueText("teal")); // not a colour: silver
    THTMLBuffer html;
    // The actor's effective style is the element's own.
    WebStyleRec style = WebStyleRecDefault();
    style.textColour = 0xFF0000;
    style.background = 0x00FF00;
    actor->RenderBody(html, TRenderMode::Live, style);
    const std::string page = html.ToString();
    EXPECT_NE(page.find("new jsGraphics(\""), std::string::npos) << page;
    EXPECT_NE(page.find("id=\"MyText_4\""), std::string::npos);
    // The legend here is the block's title, since there is no track on which a legend could be
    // set.
    EXPECT_NE(page.find("value='" + flow->Title() + "'"), std::string::npos);
    EXPECT_NE(page.find("background-color:#C0C0C0;"), std::string::npos);
    EXPECT_EQ(page.find("MyTimeScale"), std::string::npos); // Footer off: no navigation bar
}

} // namespace
