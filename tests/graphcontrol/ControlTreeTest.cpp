// The graph control's tree as the main form builds it at an apply: the hardware folder "Net" with the network
// "LAN" and its HTTP client connection, the process node with the synchroniser and the preparation folder, and
// the process node as the synchroniser's host (parameters, connection and folder looked up each time, the trace
// list kept and written, the shown traces of the first preparation watched after each load).

#include "graphcontrol/Main.h"
#include "graphcontrol/Plotwing_Impl.h"
#include "graphcontrol/WGrphPrepa.h"
#include "graphcontrol/WGrphProcess.h"
#include "httpclient/Mess_HTTPCustomer.h"
#include "ipstack/TCPIP.h"
#include "kernel/K2Context.h"
#include "platform/os/Files.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace plotwing;

namespace {

// Applies a connection record to a fresh control and inspects the node tree the main form builds
// from it. Main, Process and Folder look their object up on each call, because an apply replaces
// the tree and a load replaces the preparations. LoadPrepas stands in for a file fetched from the
// server, and Ticks then runs the loop so that work put off until after the load gets done. The
// tests therefore apply first, load next, tick, and only then take pointers to compare.
class ControlTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        control = new TPlotwing(TPathMapper(folder.Path() + "data", folder.Path() + "config"));
        record.host = "127.0.0.1";
        record.port = 8080;
        record.session = 12;
        record.site = "Site A";
        record.folder = "d:\\data";
    }
    // Released here, while the kernel context, the clock and the temporary folder still exist; as
    // members they are destroyed after TearDown.
    void TearDown() override { control->Release(); }

    void Ticks(int count)
    {
        // One tick is 10 ms of fake time, so Ticks(300) advances 3000 ms without any real waiting.
        clock.Advance(10 * count, [&] { (void)control->Loop().RunOnce(0); });
    }
    TMainGraphFiche& Main() { return *control->MainForm(); }
    TNodProcess& Process()
    {
        TNodProcess* process = Main().Process();
        // An ASSERT macro returns without a value, which a function returning a reference cannot
        // do, so EXPECT_NE reports the null instead.
        EXPECT_NE(process, nullptr);
        return *process;
    }
    TNodPrepaFolder& Folder()
    {
        TNodPrepaFolder* prepa = Process().PrepaFolder();
        EXPECT_NE(prepa, nullptr);
        return *prepa;
    }
    // Replaces the folder's preparations by an image of `build`'s, as a fetched file does.
    template <class Build> void LoadPrepas(Build build)
    {
        // The preparations are built in the live folder, saved to an image and read back from it,
        // so pointers obtained inside build must not be kept afterwards. A failed ASSERT leaves
        // only this helper; the calling test goes on.
        TNodPrepaFolder& prepas = Folder();
        build(prepas);
        const std::unique_ptr<TBuffer> image = prepas.SaveToQOD();
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(prepas.LoadFromQOD(image.get()));
    }

    TKernelContext kernel;
    TFakeClock clock;
    TTempFolder folder;
    TPlotwing* control = nullptr;
    GraphParamRecord record;
};

TEST_F(ControlTree, AnApplyBuildsTheHardwareFolderAndTheProcessNodeWithTheirChildren)
{
    Main().Apply(record, "");
    TNodRoot* root = Main().Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->ChildCount(), 2u);

    TNod* hard = root->ChildById(1);
    ASSERT_NE(hard, nullptr);
    EXPECT_EQ(&hard->Class(), &TNodHard_K2Graph::StaticClass());
    EXPECT_EQ(hard->GetName(), "Net");
    EXPECT_EQ(hard->Attrib(), 0x87);
    EXPECT_EQ(hard->State(), TNodState::Running);
    TNod* hub = hard->ChildById(2);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->GetName(), "TCPIP");
    EXPECT_NE(hub->As<TNodTCPIP>(), nullptr);
    TNod* lan = hard->ChildById(3);
    ASSERT_NE(lan, nullptr);
    EXPECT_EQ(lan->GetName(), "LAN");
    EXPECT_NE(lan->As<TNodNetTCPEthernet>(), nullptr);
    EXPECT_TRUE(lan->GetBool()) << "the network is switched on";
    int connections = 0;
    // The children are counted by type, not by name, so a service connection under any name would
    // raise the count above 1.
    for (TNod* child = lan->FirstChild(); child != nullptr; child = child->NextSibling())
        connections += child->As<TNodConnexion>() != nullptr ? 1 : 0;
    EXPECT_EQ(connections, 1) << "the control's network holds its HTTP client and no service";
    TNodConnexionTCP* http
        = lan->ChildByName("HTTP") != nullptr ? lan->ChildByName("HTTP")->As<TNodConnexionTCP>() : nullptr;
    ASSERT_NE(http, nullptr);
    TNodConnexion& cnx = *http;
    EXPECT_EQ(cnx.Params().ProtocolId, kProtocolHTTPCustomer);
    EXPECT_EQ(cnx.Params().Kind, TCnxKind::Customer);
    // The record's port 8080 is not on the connection at this point; it is seen in the
    // synchroniser's parameters, as the second apply below checks with 81.
    EXPECT_EQ(http->DestPort(), 80);
    EXPECT_EQ(http->HotePort(), 0);
    EXPECT_FALSE(cnx.AutoStart());
    EXPECT_EQ(cnx.TentaTempo(), 4);
    EXPECT_TRUE(cnx.IsEnabled());
    EXPECT_EQ(cnx.Status(), TRunState::Stop) << "nothing is opened before the synchroniser asks";

    TNodProcess& process = Process();
    EXPECT_EQ(root->ChildById(4), &process);
    TTskSyncro* syncro = process.Syncro();
    ASSERT_NE(syncro, nullptr);
    EXPECT_EQ(syncro->GetName(), "TST");
    // Ids 1 and 2 are used again under the process node, although the hardware folder and its hub
    // already have them, so an id only has meaning below a given parent.
    EXPECT_EQ(syncro->ID(), 1);
    EXPECT_EQ(syncro->Attrib(), 0xB7);
    // The cast picks the node's own State, since TTskSyncro has a State of its own that returns a
    // TSyncroState.
    EXPECT_EQ(static_cast<TNod*>(syncro)->State(), TNodState::Running);
    TNodPrepaFolder& prepas = Folder();
    EXPECT_EQ(prepas.GetName(), "GRPH");
    EXPECT_EQ(prepas.ID(), 2);
    EXPECT_EQ(prepas.Attrib(), 0xB7);
    EXPECT_EQ(prepas.WorkFolder(), "d:\\data\\Site A");
    EXPECT_EQ(prepas.Mapper(), &Main().Paths());
    EXPECT_EQ(prepas.HistoryPeriod(), static_cast<std::int32_t>(record.history));

    // What the synchroniser finds through its host.
    EXPECT_EQ(process.SyncroConnexion(), http);
    EXPECT_EQ(process.SyncroFolder(), static_cast<TSyncroPrepaFolder*>(&prepas));
    EXPECT_EQ(process.SyncroTraceOf(*syncro), nullptr);
    EXPECT_TRUE(process.TraceListWanted()) << "the trace list is asked for once";
    EXPECT_TRUE(prepas.LoadRequested()) << "the preparations are asked for at once";

    // A second apply rebuilds the same tree, nothing of the first left.
    record.port = 81;
    Main().Apply(record, "");
    // The references taken above belong to the first tree, so from here everything is reached
    // through Main() and Process() again.
    ASSERT_NE(Main().Root(), nullptr);
    EXPECT_EQ(Main().Root()->ChildCount(), 2u);
    EXPECT_EQ(Process().SyncroParams().port, 81);
}

TEST_F(ControlTree, TheSynchroniserIsGivenThePagesSessionOrElseTheHandWrittenLogin)
{
    struct Case {
        std::int32_t session;
        std::uint32_t expected;
    };
    // Only a positive session is passed on: 0 and -5 both become 0, which selects the login.
    // 2147483647 is the largest value the field can hold and fills all ten digits of the path.
    for (const Case& c : { Case { 12, 12 }, Case { 0, 0 }, Case { -5, 0 }, Case { 2147483647, 2147483647 } }) {
        record.session = c.session;
        record.login = "oper";
        record.password = "s3cret";
        Main().Apply(record, "");
        const TSyncroParams params = Process().SyncroParams();
        EXPECT_EQ(params.session, c.expected) << c.session;
        EXPECT_EQ(params.host, "127.0.0.1");
        EXPECT_EQ(params.port, 8080);
        EXPECT_EQ(params.login, "oper");
        EXPECT_EQ(params.password, "s3cret");
        // Session 12 is padded to ten digits, giving WSID0000000012, and the login stays out of
        // the path. With session 0 the WSID part disappears and WLOG carries the login and
        // password in the query.
        EXPECT_EQ(BuildRequestPath(params, TraceListQuery()),
            c.expected == 12      ? "/WSID0000000012/WEB/WebService?TRACE&LIST"
                : c.expected == 0 ? "/WEB/WebService?WLOG=oper:s3cret&TRACE&LIST"
                                  : "/WSID2147483647/WEB/WebService?TRACE&LIST")
            << c.session;
    }
}

TEST_F(ControlTree, TheConnectionIsLookedUpEachTimeAndAFreedNetworkLeavesTheSynchroniserIdle)
{
    Main().Apply(record, "");
    TNodRoot& root = *Main().Root();
    TNod* hard = root.ChildById(1);
    ASSERT_NE(hard, nullptr);
    // Freeing the hardware folder takes the network and its HTTP connection along, while the
    // process node, a separate child of the root, stays.
    root.FreeChild(*hard);
    EXPECT_EQ(Process().SyncroConnexion(), nullptr);
    Ticks(300); // three seconds of passes: nothing to send on, nothing happens
    EXPECT_EQ(Process().Syncro()->State(), TSyncroState::Idle);
    EXPECT_TRUE(Folder().LoadRequested()) << "the request waits for a connection";
}

TEST_F(ControlTree, AfterEachLoadTheShownTracesOfTheFirstPreparationAreWatched)
{
    Main().Apply(record, "");
    TTskSyncro& syncro = *Process().Syncro();
    LoadPrepas([](TNodPrepaFolder& prepas) {
        TNodPrepaGrph* first = prepas.CreatePrepa("First");
        ASSERT_TRUE(first->AddTrace("Flow", "/vexo/Site A/Flow")->SetBool(true));
        ASSERT_TRUE(first->AddTrace("Hidden", "/vexo/Site A/Hidden")->SetBool(false));
        (void)first->AddThreshold("Limit");
        ASSERT_TRUE(first->AddTrace("Level", "/vexo/Site A/Level")->SetBool(true));
        TNodPrepaGrph* second = prepas.CreatePrepa("Second");
        // This trace is shown too, but it lies in the second preparation and must not take slot 3.
        ASSERT_TRUE(second->AddTrace("Other", "/vexo/Site A/Other")->SetBool(true));
    });
    EXPECT_EQ(syncro.SlotTrace(1), nullptr) << "watched on the next pass, not inside the load";
    Ticks(1);
    TNodPrepaGrph* first = Folder().FirstPrepa();
    ASSERT_NE(first, nullptr);
    // Elements count from 1 in the order they were added: Flow 1, Hidden 2, Limit 3, Level 4.
    // Slots are filled without gaps, so the hidden trace and the threshold are passed over and
    // slot 2 holds element 4.
    EXPECT_EQ(syncro.SlotTrace(1), first->ElementAt(1));
    EXPECT_EQ(syncro.SlotTrace(2), first->ElementAt(4));
    EXPECT_EQ(syncro.SlotTrace(3), nullptr);

    // Passes without a new load change nothing; a load of no file (the server holds none) empties the slots.
    Ticks(5);
    EXPECT_EQ(syncro.SlotTrace(1), first->ElementAt(1));
    ASSERT_TRUE(Folder().LoadFromQOD(nullptr));
    // The null image has emptied the folder, so first is no longer used from here on.
    Ticks(1);
    EXPECT_EQ(syncro.SlotTrace(1), nullptr);
    EXPECT_EQ(syncro.SlotTrace(2), nullptr);
}

TEST_F(ControlTree, TheTestEditAddsItsThresholdToTheFirstPreparationOnceAndAsksForASave)
{
    Main().Apply(record, "");
    // Set after the apply, which creates the process node, and before the load that sets off the
    // edit.
    Process().SetTestEdit("Limit");
    LoadPrepas([](TNodPrepaFolder& prepas) { ASSERT_TRUE(prepas.CreatePrepa("Road")->AddTrace("Flow", "/vexo/F")); });
    Ticks(1);
    TNodPrepaGrph* road = Folder().FirstPrepa();
    ASSERT_NE(road, nullptr);
    ASSERT_EQ(road->ElementCount(), 2);
    EXPECT_EQ(road->ElementAt(2)->Title(), "Limit");
    EXPECT_NE(Folder().SaveStamp(), 0u);
    // A second load brings no second edit.
    LoadPrepas([](TNodPrepaFolder&) {});
    // The empty build saves the folder as it stands, with Flow and Limit, and loads it again. A
    // repeated edit would make three elements instead of two.
    Ticks(1);
    ASSERT_NE(Folder().FirstPrepa(), nullptr);
    EXPECT_EQ(Folder().FirstPrepa()->ElementCount(), 2);
}

TEST_F(ControlTree, TheTraceListIsKeptAndWrittenToTheWorkFolder)
{
    Main().Apply(record, "");
    TNodProcess& process = Process();
    const std::string list = "/vexo/Site A/Flow\t9\tFlow\r\n/vexo/Site A/Level\t3\tLevel\r\n";
    TBuffer block(list.size() + 1, 64);
    block.AddStr(list);
    process.FillTraceList(block);
    // Filling the list clears the request that the apply had set; RequestTraceList below sets it
    // again.
    EXPECT_FALSE(process.TraceListWanted());
    EXPECT_EQ(process.TraceList(), list);
    std::string written;
    ASSERT_TRUE(Main().WorkFolderPath().has_value());
    ASSERT_TRUE(OsReadFile(*Main().WorkFolderPath() + "/v@xo-graph_TraceList.txt", written, 1 << 20));
    EXPECT_EQ(written, list);
    process.RequestTraceList();
    EXPECT_TRUE(process.TraceListWanted());

    // A work folder the mapper refused: the list stays in memory, no file anywhere.
    record.folder = "..\\..\\out";
    Main().Apply(record, "");
    ASSERT_FALSE(Main().WorkFolderPath().has_value());
    // The same block is read a second time, so the first fill must have left its contents in
    // place.
    Process().FillTraceList(block);
    EXPECT_EQ(Process().TraceList(), list);
}

TEST(ControlLoop, TheControlsLoopCarriesItsNetworksSocketsAndLeavesWithTheControl)
{
    TKernelContext kernel;
    TTempFolder folder;
    // The attached loop is static state that outlives a control, so the second round shows that a
    // new control can attach its own loop after the first has let go.
    for (int round = 0; round < 2; ++round) {
        auto* control = new TPlotwing(TPathMapper(folder.Path() + "data", folder.Path() + "config"));
        EXPECT_EQ(TNodNetIPWindows::AttachedLoop(), &control->Loop());
        control->Release();
        EXPECT_EQ(TNodNetIPWindows::AttachedLoop(), nullptr) << "no loop of a freed control stays attached";
    }
}

} // namespace
