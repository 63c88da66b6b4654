// The synchroniser's side of the road through the real program (tests/graphcontrol/sync_road.py starts
// DorvanTool with a trace block recording, logs the page's user in and runs this suite with
// DORVAN_SYNC_ROAD="<port> <session> <trace path> <output folder>"; without it the suite is skipped). On the
// session the page gave, the synchroniser fetches the trace list and the preparation file (none yet) into the
// preparation tree's own folder, the header and the samples of the listed trace into its cache file until the
// server has nothing newer, posts the edited folder and loads it back. The list, the cache file's name and the
// image it posted go to the output folder, where the script holds them against curl and against the block's .TRA
// file (both trace files read with tests/peers/tra_file.py).

#include "graphcontrol/SyncroFixtures.h"
#include "graphcontrol/WGrphPrepa.h"
#include "platform/os/PathMapper.h"
#include "tree/Nod_BDClass.h"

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
        RegisterTreeClasses(registry);
        RegisterPrepaClasses(registry);
        root->SetRegistry(&registry);
        ASSERT_TRUE(RegisterHttpCustomerProtocol(ProtocolRegistry()));
        process = Add<TFakeProcess>(*root, "vexo");
        ASSERT_NE(Add<TNodConnexionTCP>(*net, "HTTP"), nullptr);
        process->params.host = "127.0.0.1";
        process->params.port = port;
        process->params.session = session;
        // The preparation tree's own folder, its cache files in the work folder under the user's data folder
        // (here the output folder).
        folder = static_cast<TNodPrepaFolder*>(process->AddPropNamed(2, TNodPrepaFolder::StaticClass(), 0xB7, "GRPH"));
        ASSERT_NE(folder, nullptr);
        if (folder->State() != TNodState::Running) folder->Command(TNodCommand::Start);
        mapper.emplace(output + "/data", output + "/config");
        folder->SetCacheContext("c:\\Qor\\Plotwing\\Road", &*mapper);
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
    TNodClassRegistry registry;
    std::optional<TPathMapper> mapper;
    TFakeProcess* process = nullptr;
    TNodPrepaFolder* folder = nullptr;
    TTskSyncro* sync = nullptr;
};

TEST_F(SyncroRoad, FetchesTheListThePreparationsAndATraceIntoItsCacheAndSavesTheEditedPreparationsBack)
{
    process->listWanted = true;
    folder->RequestLoad();
    ASSERT_TRUE(UntilDone([&] { return !process->listWanted && !folder->LoadRequested(); }));
    ASSERT_EQ(process->lists.size(), 1u);
    Write("list.txt", process->lists[0]);
    EXPECT_EQ(folder->FirstPrepa(), nullptr) << "no file yet: no preparation";

    // A preparation with the listed trace, shown: the synchroniser fills its cache until nothing newer comes.
    TNodPrepaGrph* prepa = folder->CreatePrepa("Road");
    ASSERT_NE(prepa, nullptr);
    TNodGrphTrace* trace = prepa->AddTrace("Flow", tracePath);
    ASSERT_NE(trace, nullptr);
    sync->WatchTrace(trace);
    ASSERT_TRUE(UntilDone([&] { return sync->SlotDone(1); }));
    EXPECT_EQ(trace->GetFormat(), 2) << "the header said Real";
    const std::optional<std::string> cache = trace->GetCacheFile();
    ASSERT_TRUE(cache.has_value());
    Write("cache.txt", *cache);

    // The edited folder saved back, then loaded again from the server.
    ASSERT_NE(prepa->AddThreshold("Limit"), nullptr);
    sync->UnwatchTrace(trace);
    folder->RequestSave();
    const std::unique_ptr<TBuffer> saved = folder->SaveToQOD();
    ASSERT_NE(saved, nullptr);
    Write("saved.qod", saved->ToString());
    ASSERT_TRUE(UntilDone([&] { return folder->SaveStamp() == 0; }));
    folder->RequestLoad();
    ASSERT_TRUE(UntilDone([&] { return !folder->LoadRequested(); }));
    TNodPrepaGrph* loaded = folder->FindByTitle("road");
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->ElementCount(), 2);
    EXPECT_EQ(loaded->ElementAt(1)->Title(), "Flow");
    EXPECT_EQ(loaded->ElementAt(2)->Title(), "Limit");
}

} // namespace
