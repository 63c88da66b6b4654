// The synchroniser's side of the road through the real program (tests/graphcontrol/sync_road.py starts
// DorvanTool with a trace block recording, logs the page's user in and runs this suite with
// DORVAN_SYNC_ROAD="<port> <session> <trace path> <output folder>"; without it the suite is skipped). The
// synchroniser, on the session the page gave, fetches the trace list, the preparation file (none yet), the header
// and the samples of the listed trace until the server has nothing newer, saves a preparation file by POST and
// reads it back. What it was handed goes to the output folder, where the script holds it against the block's
// .TRA file and against curl.

#include "graphcontrol/SyncroFixtures.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace plotwing;
using namespace plotwing::testing;

class SyncroRoad : public TTcpipTest {
protected:
    void SetUp() override
    {
        const char* road = std::getenv("DORVAN_SYNC_ROAD");
        if (road == nullptr) GTEST_SKIP() << "run by tests/graphcontrol/sync_road.py";
        std::istringstream words(road);
        int port = 0;
        words >> port >> session >> tracePath >> output;
        ASSERT_TRUE(port > 0 && session != 0 && !tracePath.empty() && !output.empty()) << road;
        TTcpipTest::SetUp();
        ASSERT_TRUE(RegisterHttpCustomerProtocol(ProtocolRegistry()));
        process = Add<TFakeProcess>(*root, "vexo");
        ASSERT_NE(Add<TNodConnexionTCP>(*net, "HTTP"), nullptr);
        process->params.host = "127.0.0.1";
        process->params.port = port;
        process->params.session = session;
        sync = Add<TTskSyncro>(*process, "TST");
    }
    void Write(const std::string& name, const std::string& bytes)
    {
        std::ofstream file(output + "/" + name, std::ios::binary);
        file << bytes;
    }
    // Passes (of 10 faked milliseconds, waiting up to 5 ms for the sockets) until the condition holds.
    bool UntilDone(const std::function<bool()>& done) { return Until(done, 20000); }

    std::uint32_t session = 0;
    std::string tracePath;
    std::string output;
    TFakeProcess* process = nullptr;
    TTskSyncro* sync = nullptr;
};

TEST_F(SyncroRoad, FetchesTheListThePreparationsAndATraceAndSavesThePreparationsBack)
{
    process->listWanted = true;
    process->loadRequested = true;
    ASSERT_TRUE(UntilDone([&] { return !process->listWanted && !process->loadRequested; }));
    ASSERT_EQ(process->lists.size(), 1u);
    Write("list.txt", process->lists[0]);
    EXPECT_EQ(process->loads, (std::vector<std::optional<std::string>> { std::nullopt })) << "no file yet";

    auto* trace = Add<TFakeTrace>(*process, "T1");
    trace->path = tracePath;
    trace->requestStart = PartsToSeconds(2000, 1, 1, 0, 0, 0, 0);
    trace->followDates = true;
    sync->WatchTrace(trace);
    ASSERT_TRUE(UntilDone([&] { return sync->SlotDone(1); }));
    ASSERT_EQ(trace->headers.size(), 1u);
    Write("header.txt", trace->headers[0]);
    ASSERT_GE(trace->data.size(), 2u);
    Write("data.txt", trace->data[0]);
    // The next request starts from the last sample kept, which the server answers first.
    const std::string& first = trace->data[0];
    const std::size_t lastRow = first.size() >= 4 ? first.rfind("\r\n", first.size() - 3) : std::string::npos;
    EXPECT_EQ(trace->data[1].substr(0, 14), first.substr(lastRow == std::string::npos ? 0 : lastRow + 2, 14));

    process->image = std::string("\x17\x80\x00\xFF", 4);
    process->saveStamp = 9;
    ASSERT_TRUE(UntilDone([&] { return process->saveStamp == 0; }));
    EXPECT_EQ(process->savesDone, (std::vector<std::uint32_t> { 9 }));
    process->loadRequested = true;
    ASSERT_TRUE(UntilDone([&] { return !process->loadRequested; }));
    ASSERT_EQ(process->loads.size(), 2u);
    EXPECT_EQ(process->loads[1], std::optional<std::string>(process->image));
}

} // namespace
