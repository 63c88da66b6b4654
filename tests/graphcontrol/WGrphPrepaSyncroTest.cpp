// The preparation tree behind the synchroniser, on a real socket against a canned HTTP peer: the preparation file
// fetched (Base64 in DATA64) and loaded into the folder, a loaded trace's HEADER and DATA blocks written into its
// cache file, and an edited folder posted back as the image it saves, its save request cleared by the answer.

#include "graphcontrol/SyncroFixtures.h"
#include "graphcontrol/WGrphPrepa.h"
#include "platform/os/PathMapper.h"
#include "support/TempFolder.h"
#include "tracecache/TraceCache.h"
#include "tree/Nod_BDClass.h"

namespace {

using namespace plotwing;
using namespace plotwing::testing;

// The process node as the control makes it: its folder "GRPH" and the synchroniser's host faces.
class TRoadProcess : public TNodFolder, public TSyncroHost {
public:
    DORVAN_NOD_CLASS(TRoadProcess);
    TSyncroParams params;
    // Null until the fixture's SetUp stores the folder here. The tree owns the node; this pointer
    // lends it to the synchroniser through SyncroFolder.
    TNodPrepaFolder* folder = nullptr;

    TSyncroParams SyncroParams() override { return params; }
    TSyncroPrepaFolder* SyncroFolder() override { return folder; }
    // Looks the connection up afresh on each call, by name: the sibling "LAN", then its child
    // "HTTP". A missing parent or node gives null instead of a failure, so the names must match
    // the nodes the fixture builds.
    TNodConnexionTCP* SyncroConnexion() override
    {
        TNod* lan = Parent() != nullptr ? Parent()->ChildByName("LAN") : nullptr;
        TNod* http = lan != nullptr ? lan->ChildByName("HTTP") : nullptr;
        return http != nullptr ? http->As<TNodConnexionTCP>() : nullptr;
    }
    TSyncroTrace* SyncroTraceOf(TNod& node) override { return node.As<TNodGrphTrace>(); }
    // No trace list is asked for, so the requests the tests count and index are those for the
    // preparation file and the watched trace.
    bool TraceListWanted() override { return false; }
    void FillTraceList(const TBuffer&) override { }
};
DORVAN_NOD_CLASS_DEF(TRoadProcess, TNodFolder, ClassInfoDefault(0, 0))

class PrepaSyncroRoad : public TTcpipTest {
protected:
    // The order matters: the node classes are registered before nodes of those classes are made,
    // the HTTP protocol before its connection is added, and the peer is started before its port is
    // read. The synchroniser comes last, when its host already has a folder, a connection and
    // parameters.
    void SetUp() override
    {
        TTcpipTest::SetUp();
        RegisterTreeClasses(registry);
        RegisterPrepaClasses(registry);
        root->SetRegistry(&registry);
        ASSERT_TRUE(RegisterHttpCustomerProtocol(ProtocolRegistry()));
        ASSERT_TRUE(peer.Start());
        process = Add<TRoadProcess>(*root, "vexo");
        process->folder = CreatePrepaFolder(*process, "c:\\Qor\\Plotwing\\Site A", &mapper, kDefaultHistoryPeriod);
        ASSERT_NE(process->folder, nullptr);
        ASSERT_NE(Add<TNodConnexionTCP>(*net, "HTTP"), nullptr);
        process->params.host = "127.0.0.1";
        process->params.port = peer.Port();
        sync = Add<TTskSyncro>(*process, "TST");
        ASSERT_NE(sync, nullptr);
    }

    // Serves the peer inside the condition, so each poll gives it a turn to read and answer. The
    // count runs from the start of the test and is not reset between waits, and "at least" allows
    // for several requests arriving in one poll.
    bool UntilRequests(std::size_t n)
    {
        return Until(
            [&] {
                peer.Serve();
                return peer.requests.size() >= n;
            },
            3000);
    }
    // A request that has reached the peer says nothing about its answer being handled. Waiting for
    // Pause or Handled as well keeps the checks that follow from running too early.
    bool UntilSettled()
    {
        return Until(
            [&] {
                peer.Serve();
                return sync->State() == TSyncroState::Pause || sync->State() == TSyncroState::Handled;
            },
            3000);
    }

    TNodClassRegistry registry;
    TTempFolder temp;
    TPathMapper mapper { temp.File("data"), temp.File("config") };
    TCannedHttpPeer peer;
    TRoadProcess* process = nullptr;
    TTskSyncro* sync = nullptr;
};

TEST_F(PrepaSyncroRoad, TheFetchedFileFillsTheFolderAndTheTracesFillTheirCaches)
{
    // The server's file: a folder saved by a control elsewhere.
    std::string file;
    {
        // This second tree lives only inside the block. What leaves it is the Base64 text, so the
        // load that follows can't lean on the nodes it was saved from.
        TNodRootOwner other = TNodRoot::Create(false);
        other->SetRegistry(&registry);
        TNod* vexo = TNod::Create(TNodFolder::StaticClass(), "vexo", *other);
        // No cache folder and no mapper: this tree is only saved, and its trace never touches a
        // cache file.
        TNodPrepaFolder* saved = CreatePrepaFolder(*vexo, "", nullptr, kDefaultHistoryPeriod);
        other->Command(TNodCommand::Start);
        TNodPrepaGrph* boiler = saved->CreatePrepa("Boiler");
        boiler->AddTrace("Flow", "/vexo/Site A/Flow:1");
        boiler->AddThreshold("High");
        file = EncodeBase64Buffer(*saved->SaveToQOD());
    }
    process->folder->RequestLoad();
    // The answer is set before the first poll, since the peer is served only from within the
    // waits.
    peer.answers = { HttpAnswer(200, ServiceBody("<BIN>\r\n<DATA64>\r\n" + file + "</DATA64>\r\n</BIN>\r\n")) };
    ASSERT_TRUE(UntilRequests(1));
    ASSERT_TRUE(UntilSettled());
    EXPECT_FALSE(process->folder->LoadRequested());
    EXPECT_TRUE(process->folder->TakeReloaded());
    TNodPrepaGrph* boiler = process->folder->FindByTitle("boiler");
    ASSERT_NE(boiler, nullptr);
    ASSERT_EQ(boiler->ElementCount(), 2);
    auto* flow = boiler->ElementAt(1)->As<TNodGrphTrace>();
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->State(), TNodState::Running);

    sync->WatchTrace(flow);
    // One answer for each request of the trace: the header, two samples, then an empty DATA block,
    // after which the synchroniser settles.
    peer.answers = { HttpAnswer(
                         200, ServiceBody("<TRACE>\r\n<HEADER>\r\n<!FORMAT\tReal>\r\n</HEADER>\r\n</TRACE>\r\n")),
        HttpAnswer(200,
            ServiceBody("<TRACE>\r\n<DATA>\r\n20251217000000\t1.5\r\n20251217000100\t2,5\r\n</DATA>\r\n</TRACE>\r\n")),
        HttpAnswer(200, ServiceBody("<TRACE>\r\n<DATA>\r\n</DATA>\r\n</TRACE>\r\n")) };
    // Four in all: the preparation file's request from before, plus the trace's three.
    ASSERT_TRUE(UntilRequests(4));
    ASSERT_TRUE(UntilSettled());
    // The space is escaped as %20 while the slashes and the colon go out as they are.
    EXPECT_NE(peer.requests[1].find("TRACE=/vexo/Site%20A/Flow:1&HEADER"), std::string::npos);
    // Without a cache the first DATA request starts one history period before the clock's time.
    EXPECT_NE(peer.requests[2].find("DATE_START="), std::string::npos);
    EXPECT_NE(peer.requests[3].find("DATE_START=20251217000100"), std::string::npos)
        << "the next request continues from the last sample";
    EXPECT_EQ(flow->GetFormat(), 2);
    // The date of the second sample, 2025-12-17 00:01:00; the empty block after it leaves it in
    // place.
    EXPECT_EQ(flow->LastDate(), PartsToSeconds(2025, 12, 17, 0, 1, 0, 0));
    EXPECT_TRUE(temp.Exists("data/c/Qor/Plotwing/Site A/TRA/RTrace_Site A_Flow_1.tra"));
    EXPECT_EQ(TraceRecordCountOf(mapper, flow->GetCachePath()), 2);
    EXPECT_TRUE(sync->TakeNewData());
}

TEST_F(PrepaSyncroRoad, AnEditedFolderIsPostedAsTheImageItSaves)
{
    process->folder->CreatePrepa("Pumps")->AddGrid("Lines");
    process->folder->RequestSave();
    const std::uint32_t stamp = process->folder->SaveStamp();
    ASSERT_NE(stamp, 0u);
    // Taken before the upload starts, so the posted bytes are compared with the folder as it was
    // when the save was requested.
    const std::string image = process->folder->SaveToQOD()->ToString();
    peer.answers = { HttpAnswer(200, ServiceBody("")) };
    ASSERT_TRUE(UntilRequests(1));
    ASSERT_TRUE(UntilSettled());
    const std::string& post = peer.requests[0];
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the same form checks the opening tags below.
    ASSERT_EQ(post.rfind("POST /WEB/WebService?QOD=WEB/ActiveX/Param/VexoGraph.QOD&PUT=DATA64 HTTP/1.1\r\n", 0), 0u);
    TBuffer body(0, 256);
    // The request's body begins after the blank line, four characters past the start of that CR LF
    // CR LF.
    const std::string upload = post.substr(post.find("\r\n\r\n") + 4);
    const std::string open = "<QOR_ASCII><DATA64>";
    const std::string close = "</DATA64></QOR_ASCII>";
    ASSERT_EQ(upload.rfind(open, 0), 0u);
    ASSERT_EQ(upload.substr(upload.size() - close.size()), close);
    const std::string base64 = upload.substr(open.size(), upload.size() - open.size() - close.size());
    body.Append(base64.data(), base64.size());
    // Decodes in place: the buffer holds the Base64 text before the call and the image after it.
    DecodeBase64Buffer(body);
    EXPECT_EQ(body.ToString(), image);
    EXPECT_EQ(process->folder->SaveStamp(), 0u) << "the upload's answer cleared the request";
}

} // namespace
