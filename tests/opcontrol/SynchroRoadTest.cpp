// A master on the control's own network, its connection "Cnx" and the HTTP client, against a python3 server
// on loopback that answers as the data web service: the request lines of one run of a trace, byte for byte,
// and the answers reaching the item.

#include "OpNetRig.h"
#include "SynchroFixtures.h"
#include "opcontrol/NetTCPNodes.h"
#include "platform/loop/LoopClock.h"
#include "support/PeerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace corvane;
using synchro_test::TTestItem;

// Answers LIST with a listing of 4096 bytes, HEADER with a header block, anything else with a data block;
// prints its port, then every request line.
constexpr const char* kService = R"(
import http.server, sys
class Service(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    def do_GET(self):
        print(self.requestline, flush=True)
        if self.path.endswith("&LIST"):
            body = b"<QOR_ASCII>\r\n<LIST>\r\n<TRACE>\r\nTemp.TRA\t4096\t20260101\r\n</TRACE>\r\n</LIST>\r\n</QOR_ASCII>"
        elif self.path.endswith("&HEADER"):
            body = b"<QOR_ASCII>\r\n<HEADER>\r\nh\r\n</HEADER>\r\n</QOR_ASCII>"
        else:
            body = b"<QOR_ASCII>\r\n<DATA>\r\n" + b"x" * 3000 + b"\r\n</DATA>\r\n</QOR_ASCII>"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Service)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// The tree is built from the top down, folder, then master, then item, and it is run last, so the
// item starts with its file name and source path already set. The service's address is missing at
// that point; the test gives it once the peer has printed its port.
class SynchroRoadTest : public ::testing::Test, protected TOpNetRig {
protected:
    void SetUp() override
    {
        Build();
        folder = static_cast<TNodFolderSynchro*>(TNod::Create(TNodFolderSynchro::StaticClass(), "Syncro", *root));
        master = static_cast<TNodSynchroMaster*>(TNod::Create(TNodSynchroMaster::StaticClass(), "SyncMP", *folder));
        item = static_cast<TTestItem*>(TNod::Create(TTestItem::StaticClass(), "SyncT1", *master));
        (void)item->SetPropText(TNodSynchro::kFile, "Temp.TRA");
        (void)item->SetPropText(TNodSynchro::kSrcPath, "Trace/Site1/");
        root->Run();
    }

    TNodFolderSynchro* folder = nullptr;
    TNodSynchroMaster* master = nullptr;
    TTestItem* item = nullptr;
};

TEST_F(SynchroRoadTest, OneRunOfATraceOverTheControlsOwnConnection)
{
    TPythonPeer peer(kService);
    // Waits for a whole line, since part of a port number would also convert. Done ends the wait
    // as well when the server process exits before it prints anything.
    ASSERT_TRUE(PumpUntil([&] { return peer.Done() || peer.Output().find('\n') != std::string::npos; }));
    const int port = std::stoi(peer.Output().substr(0, peer.Output().find('\n')));

    // The fixture creates no connection of its own: the child "Cnx" comes with the master, and so
    // does its "TmpData".
    auto* cnx = master->ChildByName("Cnx")->As<TNodConnexionTCP>();
    ASSERT_NE(cnx, nullptr) << "the master's connection is the TCP client connection";
    ASSERT_NE(cnx->ChildByName("TmpData"), nullptr);
    EXPECT_EQ(cnx->Protocol(), kProtocolHTTP);
    EXPECT_EQ(cnx->OwnRecord().mode, kModeClient);

    (void)master->SetPropText(TNodSynchroMaster::kAddIP, "127.0.0.1");
    (void)master->SetPropLong(TNodSynchroMaster::kPort, port);
    ASSERT_EQ(item->RequestRun(), 0);
    // Idle alone proves nothing, because a master that has not begun is idle too. The two data
    // blocks, first data and then data, show that the run went through.
    ASSERT_TRUE(PumpUntil([&] { return item->data.size() == 2 && master->HttpStepNo() == THttpStep::Idle; }))
        << peer.Output();
    EXPECT_FALSE(master->LastFailed());
    // The size is the second field of the listing line, not a count of received bytes: the data
    // block of this server carries just 3,000 bytes of payload.
    EXPECT_EQ(item->remoteSize, 4096);
    // The frame's opening line and closing tag are taken off before the item gets the answer; the
    // inner tags and line ends stay.
    EXPECT_EQ(item->headers, std::vector<std::string> { "<HEADER>\r\nh\r\n</HEADER>\r\n" });
    // 8 bytes of opening line, 3,000 of payload and 11 of closing make 3,019.
    EXPECT_EQ(item->data[1].size(), std::string("<DATA>\r\n").size() + 3000 + std::string("\r\n</DATA>\r\n").size());

    // One line for the port and four for the requests.
    const std::size_t linesWanted = 5;
    // The server's output comes by another way than its answers and may arrive after them, so it
    // is waited for separately.
    ASSERT_TRUE(PumpUntil([&] {
        (void)peer.Done();
        return static_cast<std::size_t>(std::count(peer.Output().begin(), peer.Output().end(), '\n')) >= linesWanted;
    }));
    std::istringstream lines(peer.Output());
    std::string line;
    std::getline(lines, line); // the port
    std::vector<std::string> asked;
    while (std::getline(lines, line)) asked.push_back(line);
    const std::string prefix = "GET /WEB/WebService?TRACE=Trace/Site1/Temp.TRA&";
    // Comparing the whole list also catches a repeated, missing or misplaced request. No session
    // is set on the folder, so the path starts at /WEB without a session part.
    EXPECT_EQ(asked,
        (std::vector<std::string> { prefix + "LIST HTTP/1.1", prefix + "HEADER HTTP/1.1",
            prefix + "NB_PAS=50&INFO HTTP/1.1", prefix + "DATE_START=20260101000000&NB_PAS=50 HTTP/1.1" }));
    EXPECT_FALSE(cnx->GetBool()) << "the exchange ends with the connection switched off";
    EXPECT_FALSE(master->GetBool());
}

} // namespace

// Run by tests/opcontrol/synchro_road.py: DORVAN_SYNC_MASTER_ROAD = "<port> <session> <output folder>". A master
// under the page's session fetches WEB/ActiveX/Param/Road.QOD from DorvanTool's data web service as a full file:
// its listing, then the whole object; the answers go to the output folder for the driver to check.
TEST(SynchroMasterRoad, AFullFileFromTheProgramsDataWebService)
{
    const char* const road = std::getenv("DORVAN_SYNC_MASTER_ROAD");
    // A plain run of the test program sets no such variable and needs no data web service.
    if (road == nullptr) GTEST_SKIP() << "run by tests/opcontrol/synchro_road.py";
    std::istringstream words(road);
    int port = 0;
    std::int32_t session = 0;
    std::string output;
    // The words are split at white space, so the output folder's path must not contain any.
    words >> port >> session >> output;

    TOpNetRig rig;
    rig.Build();
    TNodRootOwner& root = rig.root;
    auto* folder = static_cast<TNodFolderSynchro*>(TNod::Create(TNodFolderSynchro::StaticClass(), "Syncro", *root));
    // The session belongs to the folder and goes in front of the path of the master's requests: 12
    // would give /WSID0000000012.
    folder->SetSession(session);
    folder->SetHostName("127.0.0.1");
    auto* master = static_cast<TNodSynchroMaster*>(TNod::Create(TNodSynchroMaster::StaticClass(), "SyncMP", *folder));
    auto* item = static_cast<TTestItem*>(TNod::Create(TTestItem::StaticClass(), "SyncF1", *master));
    item->kind = TSynchroKind::FullFile;
    // With all three queries empty the header and first-data steps are skipped, and the request
    // after LIST is the bare prefix. That is why one data block ends the run below.
    item->headerQuery.clear();
    item->firstQuery.clear();
    item->dataQuery.clear();
    (void)item->SetPropText(TNodSynchro::kFile, "Road.QOD");
    (void)item->SetPropText(TNodSynchro::kSrcPath, "WEB/ActiveX/Param/");
    root->Run();
    (void)master->SetPropText(TNodSynchroMaster::kAddIP, "127.0.0.1");
    (void)master->SetPropLong(TNodSynchroMaster::kPort, port);
    ASSERT_EQ(item->RequestRun(), 0);
    // A failed item ends the wait too, so a refusal is reported at once by the checks below and
    // not after the full limit.
    ASSERT_TRUE(rig.PumpUntil(
        [&] { return (item->data.size() == 1 && master->HttpStepNo() == THttpStep::Idle) || item->failed; }, 60))
        << "the run did not end";
    EXPECT_FALSE(item->failed) << "remote size " << item->remoteSize;
    EXPECT_FALSE(master->LastFailed());
    ASSERT_EQ(item->data.size(), 1U);
    std::ofstream(output + "/master-size.txt") << item->remoteSize;
    // Binary mode keeps the bytes as received. Both streams are temporaries, closed at the end of
    // their statements, so the files are complete when the test returns.
    std::ofstream(output + "/master-file.txt", std::ios::binary) << item->data[0];
}
