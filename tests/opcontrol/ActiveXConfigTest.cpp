// The operating control's own tree as it is built at every kernel start, its configuration nodes with their
// access levels, and the journal's column list.

#include "opcontrol/ActiveXConfig.h"

#include "opcontrol/CNSynchro.h"
#include "opcontrol/NetTCPNodes.h"
#include "support/TempFolder.h"
#include "tree/Nod_BDClass.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Builds the control's tree from the registered node classes and checks it: shape, network
// connections, what the first pass fills in, access levels and the working folder. The tests reach
// nodes by path from the root and share no state, since each gets its own registry, fake clock and
// tree. SetUp builds the tree but does not run it, so a test that needs start-up effects has to
// call Run itself. The JrnlColumns tests work on plain texts and need no tree; the last test joins
// both by running the column functions on the journal node.
class ActiveXTreeTest : public ::testing::Test {
protected:
    // The four groups of classes are registered before BuildTree, which is handed the registry to
    // build from. The clock is set last because it needs the root.
    void SetUp() override
    {
        RegisterTreeClasses(registry);
        RegisterSynchroClasses(registry);
        RegisterNetTCPClasses(registry);
        RegisterActiveXClasses(registry);
        root = BuildTree(registry);
        root->SetClock(clock);
    }

    // Takes one child lookup per name, so { "Net", "LAN", "QOP" } descends three levels. An empty
    // list would give the root itself.
    TNod& At(std::initializer_list<std::string_view> names)
    {
        TNod* node = root.get();
        for (const std::string_view name : names) {
            node = node != nullptr ? node->ChildByName(name) : nullptr;
            EXPECT_NE(node, nullptr) << name;
        }
        return *node;
    }
    TNodConnexionTCP& Connection(std::string_view name) { return *At({ "Net", "LAN", name }).As<TNodConnexionTCP>(); }
    TNodActiveXProcess& Process() { return *At({ "ActiveX" }).As<TNodActiveXProcess>(); }

    // Members are destroyed in reverse order, so the clock and the registry declared here outlive
    // the tree that was given them. Keep root last.
    TFakeTreeClock clock;
    TNodClassRegistry registry;
    TNodRootOwner root;
};

} // namespace

TEST_F(ActiveXTreeTest, TheBuiltTreeHasItsShape)
{
    // Ids repeat under different parents: System and Net/TCPIP both have 1. The two flag values
    // differ by the bits 0x30, which are absent on Net and ActiveX and present on the other rows.
    const struct {
        std::initializer_list<std::string_view> path;
        std::int32_t id;
        std::string_view cls;
        std::uint8_t flags;
    } rows[] = {
        { { "System" }, 1, "TNodFolder", 0xB7 },
        { { "Net" }, 2, "TNodActiveX", 0x87 },
        { { "Net", "TCPIP" }, 1, "TNodFolder", 0xB7 },
        { { "Net", "LAN" }, 2, "TNodNetTCPEthernet", 0xB7 },
        { { "ActiveX" }, 4, "TNodActiveXProcess", 0x87 },
        { { "ActiveX", "Kind" }, 10, "TNodPropVirtualShort", 0xB7 },
        { { "ActiveX", "Config" }, 8, "TNodActiveXConfig", 0xB7 },
        { { "ActiveX", "Syncro" }, 9, "TNodFolderSynchro", 0xB7 },
        { { "ActiveX", "Config", "Jrnl" }, 3, "TNodConfigJrnl", 0xB7 },
        { { "ActiveX", "Config", "State" }, 4, "TNodConfigEtat", 0xB7 },
        { { "ActiveX", "Config", "Graph" }, 5, "TNodConfigGrph", 0xB7 },
    };
    for (const auto& row : rows) {
        TNod& node = At(row.path);
        EXPECT_EQ(node.ID(), row.id) << node.GetName();
        EXPECT_EQ(node.Class().Name(), row.cls) << node.GetName();
        EXPECT_EQ(node.Attrib(), row.flags) << node.GetName();
    }
    EXPECT_EQ(At({ "ActiveX", "Syncro", "SyncMP" }).Class().Name(), "TNodSynchroMaster");
    // The names are gathered by walking the siblings, so the comparison fixes the order of the
    // children as well as their presence. A new setting placed between two others fails here.
    std::vector<std::string> names;
    for (TNod* child = Process().Config()->FirstChild(); child != nullptr; child = child->NextSibling())
        names.push_back(child->GetName());
    EXPECT_EQ(names, (std::vector<std::string> { "WorkPath", "SaveOnQuit", "Jrnl", "State", "Graph", "LocalQOD" }));
}

TEST_F(ActiveXTreeTest, TheNetworkCarriesTheQopConnectionsAndSwitchesOffTheServices)
{
    EXPECT_TRUE(At({ "Net", "LAN" }).GetBool());
    std::vector<std::string> names;
    TNod& lan = At({ "Net", "LAN" });
    // As gives null for a child of another class, so the network's other children are skipped and
    // the list holds connections alone, in sibling order.
    for (TNod* child = lan.FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->As<TNodConnexionTCP>() != nullptr) names.push_back(child->GetName());
    EXPECT_EQ(names, (std::vector<std::string> { "FTP", "TELNET", "DNS", "QOP", "QOPC" }));
    for (const std::string_view off : { "FTP", "TELNET", "DNS" }) EXPECT_FALSE(Connection(off).GetBool()) << off;

    // The two rows mirror each other: QOP has HotePort 82, no DestPort and is on, while QOPC has
    // DestPort 81, no HotePort and is off. The checks after the row fields hold for both alike.
    const struct {
        std::string_view name;
        std::uint8_t protocol, mode;
        std::uint16_t hotePort, destPort;
        bool on;
    } qop[] = { { "QOP", 3, 2, 82, 0, true }, { "QOPC", 4, 1, 0, 81, false } };
    for (const auto& row : qop) {
        TNodConnexionTCP& connection = Connection(row.name);
        EXPECT_EQ(connection.Protocol(), row.protocol) << row.name;
        EXPECT_EQ(connection.OwnRecord().mode, row.mode) << row.name;
        EXPECT_EQ(connection.HotePort(), row.hotePort) << row.name;
        EXPECT_EQ(connection.DestPort(), row.destPort) << row.name;
        EXPECT_EQ(connection.GetBool(), row.on) << row.name;
        EXPECT_TRUE(connection.AutoStart());
        EXPECT_EQ(connection.RetryDelay(), 4);
        EXPECT_EQ(connection.Domain(), ":");
        // The connection names its network by the path of its parent node, so moving or renaming
        // LAN must change this text too.
        EXPECT_EQ(connection.NetworkPath(), lan.GetRootPath());
    }
}

TEST_F(ActiveXTreeTest, AFreshTreeGivesTheMasterTheFoldersServerAtStart)
{
    // The folder's server is set before the first pass, because the master takes its values at
    // start. Setting it after Run would not test that hand-over.
    TNodFolderSynchro& folder = *Process().Syncro();
    (void)folder.SetPropText(TNodFolderSynchro::kAddress, "192.168.1.20");
    (void)folder.SetPropLong(TNodFolderSynchro::kPort, 8080);
    (void)folder.SetPropText(TNodFolderSynchro::kUser, "oper");
    (void)folder.SetPropText(TNodFolderSynchro::kPSW, "pw");
    auto& master = *At({ "ActiveX", "Syncro", "SyncMP" }).As<TNodSynchroMaster>();
    // Empty here and filled after Run, which shows that the path comes from the start and not from
    // building the tree.
    EXPECT_EQ(master.GetPropText(TNodSynchroMaster::kSrcPath), "");
    root->Run(); // the first pass starts the tree
    EXPECT_EQ(master.GetPropText(TNodSynchroMaster::kAddIP), "192.168.1.20");
    EXPECT_EQ(master.GetPropLong(TNodSynchroMaster::kPort), 8080);
    EXPECT_EQ(master.GetPropText(TNodSynchroMaster::kUser), "oper");
    EXPECT_EQ(master.GetPropText(TNodSynchroMaster::kPSW), "pw");
    EXPECT_EQ(master.GetPropText(TNodSynchroMaster::kSrcPath), "WEB/ActiveX/Param/");
    // Compares node addresses: Net must refer to the very LAN node in its tree, not to an equal
    // one.
    EXPECT_EQ(At({ "Net" }).As<TNodActiveX>()->Lan(), At({ "Net", "LAN" }).As<TNodNetTCPEthernet>());
}

TEST_F(ActiveXTreeTest, SettingsNodesAreNeverMoreOpenThanTheirProcess)
{
    TNodConfigJrnl& jrnl = *Process().Config()->Jrnl();
    EXPECT_EQ(jrnl.GetPropText(TNodConfigJrnl::kColor), "255|65280|65535|0|8355711|16711680|0");
    EXPECT_EQ(jrnl.GetPropText(TNodConfigJrnl::kCellParam), "24|");
    EXPECT_EQ(jrnl.GetPropText(TNodConfigJrnl::kColumn), "");

    // The value packs two levels: the low byte is the read level and the next byte the write
    // level. 0x0302 therefore gives read 2 and write 3.
    ASSERT_TRUE(jrnl.SetPropLong(TNodConfigSecur::kKind, 0x0302));
    EXPECT_EQ(jrnl.OwnReadLevel(), 2);
    EXPECT_EQ(jrnl.OwnWriteLevel(), 3);
    EXPECT_EQ(jrnl.GetPropLong(TNodConfigSecur::kKind), 0x0302);
    // The process still has its initial level here, which does not raise the node's own 2.
    EXPECT_EQ(jrnl.ReadLevel(), 2);

    // 0x0105 gives the process read 5 and write 1. The node's effective level is the higher of its
    // own and the process's: read is max(2, 5) = 5 and write is max(3, 1) = 3.
    ASSERT_TRUE(Process().SetPropLong(TNodActiveXProcess::kKind, 0x0105));
    EXPECT_EQ(Process().ReadLevel(), 5);
    EXPECT_EQ(Process().WriteLevel(), 1);
    EXPECT_EQ(jrnl.ReadLevel(), 5); // the process is closer
    EXPECT_EQ(jrnl.WriteLevel(), 3); // the settings node is closer
    // No level was set on Graph in this test, so the 5 it reports comes from the process.
    EXPECT_EQ(Process().Config()->Graph()->ReadLevel(), 5);
    EXPECT_EQ(Process().GetPropLong(TNodActiveXProcess::kKind), 0x0105);
}

TEST_F(ActiveXTreeTest, TheWorkingFolderStaysUnderTheDataFolder)
{
    TTempFolder folder;
    const TControlFiles files(TPathMapper(folder.Path() + "data", folder.Path() + "config"));
    TNodActiveXConfig& config = *Process().Config();
    EXPECT_FALSE(config.WorkFolder(files).has_value()); // empty: the default folder
    ASSERT_TRUE(config.SetPropText(TNodActiveXConfig::kWorkPath, "C:\\Work\\"));
    EXPECT_EQ(config.WorkFolder(files), folder.Path() + "data/C/Work");
    // Climbing with .. and paths rooted without a drive are refused. The property itself accepts
    // such text, as the assertion shows; the refusal comes when WorkFolder maps it, so callers
    // must test its result.
    for (const std::string_view refused : { "C:\\..\\..\\etc\\", "\\etc\\", "/etc/" }) {
        ASSERT_TRUE(config.SetPropText(TNodActiveXConfig::kWorkPath, refused));
        EXPECT_FALSE(config.WorkFolder(files).has_value()) << refused;
    }
}

TEST(JrnlColumns, PutRewritesTheListAndGrowsIt)
{
    // Each entry is width * 65536 + kind, here 100 * 65536 + 5 = 6553605, and p counts from 1.
    // Missing entries before p are filled with 1, as in the first row. The empty field after the
    // last bar is written out as 0, so "5|0|" gains an entry. Position 0 leaves the text
    // unchanged.
    const struct {
        std::string_view column;
        int p;
        std::string_view result;
    } cases[] = {
        { "", 3, "1|1|6553605|0|" }, { "5|0|", 1, "6553605|0|0|" }, { "5|x|-7|", 2, "5|6553605|-7|0|" },
        { "5|0|", 0, "5|0|" }, { "5", 1, "6553605|0|" }, // "5" + "1|": the field read as 51 is replaced
    };
    for (const auto& c : cases) EXPECT_EQ(JrnlColumnsPut(c.column, c.p, 5, 100), c.result) << c.column;
    // 40000 * 65536 is 2621440000, above 2147483647, so the entry is held at that limit instead of
    // turning negative.
    EXPECT_EQ(JrnlColumnsPut("", 2, 0, 40000), "1|2147483647|0|"); // the value stays within 31 bits
    // The 199 filler entries alone take 398 characters, so the text is cut at 255 and the entry
    // asked for is lost.
    const std::string cut = JrnlColumnsPut("", 200, 1, 1);
    EXPECT_EQ(cut.size(), 255U);
    EXPECT_EQ(cut.substr(0, 6), "1|1|1|");
}

TEST(JrnlColumns, GetAndFindReadTheEntries)
{
    // 65538 is 1 * 65536 + 2, so kind 2 and width 1. A negative entry counts as 0. The oversized
    // one is held at 2147483647, whose low byte is 0xFF and whose upper half is 32767.
    const struct {
        std::string_view column;
        int p;
        std::uint8_t kind;
        std::int32_t width;
    } cases[] = {
        { "65538|1|", 1, 2, 1 },
        { "65538|1|", 2, 1, 0 },
        { "65538|1|", 3, 0, 0 }, // the empty field after the last "|"
        { "65538|1|", 4, 0, 77 }, // beyond the list: kind 0, width as it was
        { "-5|", 1, 0, 0 },
        { "99999999999|", 1, 0xFF, 32767 },
    };
    for (const auto& c : cases) {
        // Both start with values no row expects from a parsed entry, so a result left untouched
        // can be told from one set to 0.
        std::uint8_t kind = 9;
        std::int32_t width = 77;
        JrnlColumnsGet(c.column, c.p, kind, width);
        EXPECT_EQ(kind, c.kind) << c.column << " at " << c.p;
        EXPECT_EQ(width, c.width) << c.column << " at " << c.p;
    }
    // 131075 is 2 * 65536 + 3, so positions 2 and 3 both have kind 3 and the first one wins. The
    // width plays no part in the match, and 0 means not found.
    EXPECT_EQ(JrnlColumnsFind("65538|3|131075|", 3), 2);
    EXPECT_EQ(JrnlColumnsFind("65538|3|131075|", 2), 1);
    EXPECT_EQ(JrnlColumnsFind("65538|3|131075|", 9), 0);
}

TEST_F(ActiveXTreeTest, ColumnOperationsOnTheJournalSettings)
{
    TNodConfigJrnl& jrnl = *Process().Config()->Jrnl();
    // This form reads the column list from the node and writes the result back to it. The list
    // starts empty, so positions 1 and 2 are filled with 1 before the new entry.
    JrnlColumnsPut(jrnl, 3, 7, 120);
    EXPECT_EQ(jrnl.GetPropText(TNodConfigJrnl::kColumn), "1|1|" + std::to_string(120 * 65536 + 7) + "|0|");
    std::uint8_t kind = 0;
    std::int32_t width = 0;
    JrnlColumnsGet(jrnl, 3, kind, width);
    EXPECT_EQ(kind, 7);
    EXPECT_EQ(width, 120);
    EXPECT_EQ(JrnlColumnsFind(jrnl, 7), 3);
}
