// The system node, its clock and preferences and the hardware folder in a started program: the pages
// through the server's request steps, the guarded actions, the configuration import and the fields that
// refuse what they cannot hold.

#include "system/Nod_System.h"

#include "html/GUI.h"
#include "html/GUI_Menu.h"
#include "html/HTMLText.h"
#include "ipnet/Net_Hard.h"
#include "ipstack/TcpipContext.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QK2.h"
#include "platform/os/Memory.h"
#include "system/Main_Explore.h"
#include "system/Nod_Config.h"
#include "system/ShellPages.h"
#include "tree/Nod_Property.h"
#include "windows/ShellFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <unistd.h>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test runs against a freshly started main form. Pages are requested through ShellPage with a
// user level, where a body stands for a POST and a query for a GET, and nodes are reached by their
// colon path. SetUp calls BeforeStart first, so a derived fixture can lay down the settings file
// that the start reads. The two pointers are borrowed from the started form, and the fixture never
// deletes them.
class SystemNodeTest : public ShellTest {
protected:
    // Hook for derived fixtures, empty here. The folder can already be written at this point, but
    // main and root are still null, so an override must not call Page or Prop.
    virtual void BeforeStart() { }
    void SetUp() override
    {
        // Must stay ahead of StartMainForm: the settings file is applied during the start, so a
        // file written later would leave the nodes at their defaults.
        BeforeStart();
        main = &StartMainForm();
        ASSERT_NE(SystemNode(), nullptr);
        root = main->Root();
    }
    // Returns the answer's bytes alone. A page refused to the level comes back as an empty string,
    // which several tests compare against. A test that needs the attachment name calls ShellPage
    // itself.
    std::string Page(std::string_view path, std::uint8_t level, std::string_view body = {}, std::string_view query = {})
    {
        return ShellPage(*root, path, level, body, query).bytes;
    }
    // Gives null for a path the tree does not hold. Most callers dereference the result at once,
    // so a renamed node crashes the test instead of failing an expectation.
    TNod* Prop(std::string_view path) { return root->FindPath(path); }

    TMainFiche* main = nullptr;
    TNodRoot* root = nullptr;
};

TEST_F(SystemNodeTest, TheTreeHoldsTheSystemChildrenAndTheHardwareFolder)
{
    for (const char* path :
        { ":System.Identity", ":System.Exec.Object", ":System.Memory.Free", ":System.Structure.Save",
            ":System.Clock.GMT", ":System.Pref.ScSize", ":System.User", ":System.Config", ":Net.Monitor" })
        EXPECT_NE(Prop(path), nullptr) << path;
    EXPECT_EQ(root->FindPath(":Net")->GetClassCode(), 7);
    EXPECT_EQ(root->FindPath(":System")->GetClassCode(), 80);
    EXPECT_GT(Prop(":System.Exec.Object")->GetLong(), 50);
    EXPECT_EQ(Prop(":System.Hard")->GetValueText(), "PC Linux");
}

TEST_F(SystemNodeTest, TheMemoryFiguresAreTheMachinesAndTheProcesssOwn)
{
    const TOsMemoryFigures figures = OsMemoryFigures();
    ASSERT_GT(figures.totalBytes, 0u);
    // The node holds a signed 32-bit number, so the 64-bit figure is limited before the cast. A
    // machine with 8 GB has 8589934592 bytes and must read 2147483647, not the 0 that cutting off
    // the upper bits would give.
    const auto saturated
        = [](std::uint64_t n) { return static_cast<std::int32_t>(std::min<std::uint64_t>(n, 2147483647)); };
    EXPECT_EQ(Prop(":System.Memory")->GetLong(), saturated(figures.totalBytes));
    // The process's own figures move while the test runs, so these are lower bounds and a text
    // pattern, unlike the machine's total, which is compared exactly.
    EXPECT_GT(Prop(":System.Memory.BusySize")->GetLong(), 1'000'000) << "the process holds more than a megabyte";
    EXPECT_GT(Prop(":System.Memory.BusyCount")->GetLong(), 0) << "the kernel allocator's live blocks";
    EXPECT_THAT(Prop(":System.Memory.Free")->GetValueText(), ::testing::MatchesRegex("[0-9]+%"));
    EXPECT_THAT(Page("/System", 4), HasSubstr("MB used by the program"));
}

TEST_F(SystemNodeTest, FieldsRefuseOrClampWhatTheyCannotHold)
{
    TNod* loopMin = Prop(":System.Exec.LoopMin");
    EXPECT_TRUE(loopMin->SetLong(100));
    EXPECT_EQ(root->MinCycle(), 100);
    // Cut to 16 bits, 70000 would become 4464 and -1 would become 65535, both plausible cycle
    // times. The write must therefore answer false, and the 100 set before must still stand.
    EXPECT_FALSE(loopMin->SetLong(70000)) << "a 16-bit cycle field never wraps";
    EXPECT_FALSE(loopMin->SetLong(-1));
    EXPECT_EQ(root->MinCycle(), 100);

    struct TCase {
        const char* path;
        std::int32_t written;
        std::int32_t read;
    };
    // Out-of-range values are pulled to the nearest limit: 14 becomes 12, -20 becomes -13, and a
    // delay of 0 becomes 1. Values inside the range, such as 2 and 7, pass unchanged. The cases
    // share one tree, and GMT 2 has to remain the last GMT case because the kernel's time zone is
    // checked after the loop.
    for (const TCase& c : { TCase { ":System.Clock.GMT", 14, 12 }, TCase { ":System.Clock.GMT", -20, -13 },
             TCase { ":System.Clock.GMT", 2, 2 }, TCase { ":System.Pref.ScSize", 7, 3 },
             TCase { ":System.Pref.DOTestDelay", 0, 1 }, TCase { ":System.Pref.DOTestDelay", 7, 7 } }) {
        (void)Prop(c.path)->SetLong(c.written);
        EXPECT_EQ(Prop(c.path)->GetLong(), c.read) << c.path << " := " << c.written;
    }
    EXPECT_EQ(TimeZone(), 2);
}

TEST_F(SystemNodeTest, TheClockIsNeverSetOnTheMachineAndUtcWithinThirtySecondsChangesNothing)
{
    const std::int32_t now = Now();
    TNod* utc = Prop(":System.Clock.UTC");
    int told = 0;
    // Adds 1 for a Changed notice and 0 for every other reason, so unrelated notices cannot
    // disturb the count.
    TNodCallbackSubscriber subscriber([&](TNod&, TNodReason reason) { told += reason == TNodReason::Changed; });
    ASSERT_TRUE(utc->Subscribe(subscriber));
    (void)utc->SetLong(now + 20);
    // Twenty seconds lies inside the thirty-second tolerance, so this write is dropped as no
    // change. The next one, an hour ahead, is outside it and gets as far as the platform's
    // refusal. Both paths must stay silent.
    EXPECT_EQ(told, 0);
    (void)utc->SetLong(now + 3600);
    EXPECT_EQ(told, 0) << "the platform refuses to set its clock: nothing is told";
    // The subscriber and its counter are locals while the node belongs to the tree, so the
    // subscription ends before they go out of scope.
    utc->Unsubscribe(subscriber);
}

TEST_F(SystemNodeTest, TheClockWindowSaysTheMachinesClockStaysAndEveryPostLeavesTheTimeAlone)
{
    const std::string window = Page("/System-1", 4);
    for (const char* text :
        { "id=\"DDHH\" name=\":System.Clock\"", "id=\"DD\"", "name=\"HH\"", "To synchronize per hour of the PC",
            "id=\"ClockNote\"", "The platform refuses to set the clock", "BP_12" })
        EXPECT_THAT(window, HasSubstr(text));
    EXPECT_THAT(window, Not(HasSubstr("ClockResult"))) << "nothing was tried yet";
    EXPECT_THAT(Page("/System", 4), HasSubstr("id=\"SetClock\""));
    EXPECT_THAT(Page("/System", 3), Not(HasSubstr("id=\"SetClock\"")));

    // Builds one encoded name and value pair for the clock field and drops the final character
    // UrlParam writes. The same text then serves as a body or as a query.
    auto field = [](std::string_view value) {
        std::string text = UrlParam(":System.Clock", value);
        text.pop_back();
        return text;
    };
    struct TCase {
        std::uint8_t level;
        std::string body;
        std::string query;
        const char* answer; // nullptr: no answer shown
    };
    // One case for each outcome: a readable date that the platform refuses, a text that is no
    // date, a level below 4, and the valid date sent as a query, which must not even produce an
    // answer.
    const TCase cases[] = {
        { 4, field("01/01/2031 12:00:00"), "", "Refused: the platform did not set" },
        { 4, field("not a date"), "", "Error: the date and hour must read" },
        { 3, field("01/01/2031 12:00:00"), "", "Error: your user level" },
        { 4, "", field("01/01/2031 12:00:00"), nullptr },
    };
    for (const TCase& c : cases) {
        const std::int32_t before = Now();
        const std::string page = Page("/System-1", c.level, c.body, c.query);
        // One second of slack lets the clock tick while the page is made. A posted date that was
        // accepted would shift the difference by far more.
        EXPECT_LE(Now() - before, 1) << c.body << c.query << ": the kernel's time did not move";
        if (c.answer != nullptr)
            EXPECT_THAT(page, HasSubstr(c.answer)) << c.body;
        else
            EXPECT_THAT(page, Not(HasSubstr("ClockResult"))) << "a GET sets nothing";
    }
}

TEST_F(SystemNodeTest, SecondsAndMinutesCascadeOnTheClockTick)
{
    TNod* second = Prop(":System.Clock.Second");
    TNod* minute = Prop(":System.Clock.Minute");
    int seconds = 0;
    int minutes = 0;
    TNodCallbackSubscriber onSecond([&](TNod&, TNodReason reason) { seconds += reason == TNodReason::Changed; });
    TNodCallbackSubscriber onMinute([&](TNod&, TNodReason reason) { minutes += reason == TNodReason::Changed; });
    ASSERT_TRUE(second->Subscribe(onSecond));
    ASSERT_TRUE(minute->Subscribe(onMinute));
    Run(61'000);
    // The run lasts 61,000 ms, so about 61 second changes are due. One more or less is allowed for
    // where the run begins and ends between ticks.
    EXPECT_GE(seconds, 60);
    EXPECT_LE(seconds, 62);
    EXPECT_EQ(minutes, 1);
    second->Unsubscribe(onSecond);
    minute->Unsubscribe(onMinute);
}

TEST_F(SystemNodeTest, RestartNeedsLevelFourAndAPostOfThePagesForm)
{
    struct TCase {
        std::uint8_t level;
        const char* body;
        const char* query;
        bool restarts;
    };
    // The first two cases each miss one condition: a GET at level 4, then a POST at level 3. Only
    // the third has both the level and the POST, so only it may schedule the restart.
    for (const TCase& c : { TCase { 4, "", "ValConf=26&", false }, TCase { 3, "ValConf=26", "", false },
             TCase { 4, "ValConf=26", "", true } }) {
        // Every case begins with a running kernel, whatever the one before it did. The call after
        // the loop does the same for the teardown, since the last case stops the kernel.
        KernelStart();
        const std::string page = Page("/System-4", c.level, c.body, c.query);
        SCOPED_TRACE(std::to_string(c.level) + " " + c.body + c.query);
        EXPECT_THAT(page, HasSubstr("Maintenance"));
        // The answer leaves first, saying that the session ends; the kernel stops two seconds later.
        EXPECT_TRUE(KernelRunning());
        EXPECT_EQ(page.find("id=\"RestartNote\"") != std::string::npos, c.restarts) << page;
        // A deadline other than zero means that a restart is pending. It is read before the clock
        // moves, which separates scheduling the restart from carrying it out.
        EXPECT_EQ(HardPlatform()->RestartDeadline() != 0, c.restarts);
        TPlatformClock::Advance(3000);
        (void)ClockPoll();
        // The order matters: the clock is advanced 3000 ms, past the two-second delay, and polled,
        // and only then does the platform's tick act on the deadline. A tick before the advance
        // would find the deadline still ahead.
        HardPlatform()->Tick();
        EXPECT_EQ(!KernelRunning(), c.restarts);
    }
    KernelStart();
}

TEST_F(SystemNodeTest, TheMaintenancePageOffersTheGuardedActionsToAdministratorsOnly)
{
    EXPECT_THAT(Page("/System-4", 4), HasSubstr("Restart the system"));
    EXPECT_THAT(Page("/System-4", 4), HasSubstr("Load Configuration from File"));
    EXPECT_THAT(Page("/System-4", 3), Not(HasSubstr("Restart the system")));
    EXPECT_THAT(Page("/System-4", 3), Not(HasSubstr("Erase all the Event Log")));
}

TEST_F(SystemNodeTest, TheMailboxPasswordNeverReachesAPage)
{
    ASSERT_TRUE(Prop(":System.MailPSWD")->SetValueText("s3cret-Pw"));
    ASSERT_TRUE(Prop(":System.Identity")->SetValueText("Station 7"));
    const std::string page = Page("/System", 4);
    // The identity is the control: finding it proves that the page was really drawn with the
    // node's values, so the missing password below means something. The node itself still returns
    // the password.
    EXPECT_THAT(page, HasSubstr("Station 7"));
    EXPECT_THAT(page, Not(HasSubstr("s3cret-Pw")));
    EXPECT_EQ(SystemNode()->MailPassword(), "s3cret-Pw");
}

TEST_F(SystemNodeTest, AnImportIsTakenWholeOrRefusedAndChangesNothing)
{
    ASSERT_TRUE(Prop(":System.Identity")->SetValueText("Exported"));
    std::string exported;
    ASSERT_TRUE(TNodSystem::ExportConfig(*root, exported));
    ASSERT_TRUE(SaveRootConfig(root));
    // Taken after the save, so it is the exact file that each refused import must leave behind.
    const std::string before = folder.Read("Param/Dorvan-Tool.QK2");

    std::string damaged = exported;
    // XOR with a value other than zero always changes the byte, so the container is damaged
    // without changing its length. The truncated copy below covers the wrong length.
    damaged[damaged.size() / 2] ^= 0x55;
    // A sound container of the right key whose body is a subtree (what a save of a node wrote) is no
    // configuration either: the next start would lose everything else.
    TBuffer subtree;
    ASSERT_TRUE(Prop(":System.Structure")->WriteQOD(subtree, true));
    TQK2 partial(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 65536, 0);
    partial.Body()->AddStr(subtree.View());
    ASSERT_TRUE(partial.Pack());
    // Four kinds of bad input: a changed byte, a first half, plain text, and an intact container
    // that holds only a subtree. The last one unpacks correctly, so it can be refused only by
    // looking at what the body contains.
    for (const std::string& bad : { damaged, exported.substr(0, exported.size() / 2), std::string("not a container"),
             std::string(partial.View()) }) {
        TBuffer bytes;
        bytes.AddStr(bad);
        EXPECT_EQ(SystemNode()->ImportConfig(&bytes), TImportResult::Incompatible);
        EXPECT_EQ(folder.Read("Param/Dorvan-Tool.QK2"), before) << "a refused import changes nothing";
    }
    TBuffer good;
    good.AddStr(exported);
    EXPECT_EQ(SystemNode()->ImportConfig(&good), TImportResult::None);
    // An accepted import stores the container as it was received, byte for byte, rather than
    // writing the running tree again.
    EXPECT_EQ(folder.Read("Param/Dorvan-Tool.QK2"), exported);
}

// The body of the saved configuration file, unpacked; empty when there is none.
std::string SavedBody(const TTempFolder& folder)
{
    // Reads the file as the program left it. A missing file, a container that does not unpack and
    // one without a body all end as an empty string, so callers need one check only.
    const std::string bytes = folder.Read("Param/Dorvan-Tool.QK2");
    TQK2 container(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 65536, bytes.size());
    container.AddStr(bytes);
    if (bytes.empty() || !container.Unpack() || container.Body() == nullptr) return {};
    // Copied into a string because the container holding the body is destroyed on return.
    return std::string(container.Body()->View());
}

TEST_F(SystemNodeTest, EveryRoadSavesTheWholeTree)
{
    ASSERT_TRUE(SaveRootConfig(root));
    const std::string whole = SavedBody(folder);
    // Guards the reference itself: the sizes below are measured against it, and a nearly empty
    // save would let every road pass.
    ASSERT_GT(whole.size(), 5000u);
    struct TRoad {
        const char* name;
        std::function<void()> save;
    };
    // Three ways to trigger a save, two posted pages and one property write. The ASSERT in the
    // last one leaves only its lambda, so a failed write goes on to the empty-body check, which
    // ends the test.
    const TRoad roads[] = {
        { "the System page's Save", [&] { (void)Page("/System-4", 3, "BP_25=1"); } },
        { "the menu page's Save", [&] { (void)Page("/vexo/DVMenu", 3, "BP_25=1"); } },
        { "the Save property", [&] { ASSERT_TRUE(Prop(":System.Structure.Save")->SetValueText("1")); } },
    };
    for (const TRoad& road : roads) {
        ::unlink(folder.File("Param/Dorvan-Tool.QK2").c_str());
        // The file was removed just before, so whatever is read next was written by this road and
        // not by an earlier one.
        road.save();
        std::string body = SavedBody(folder);
        ASSERT_FALSE(body.empty()) << road.name << " saved nothing";
        TBuffer buffer;
        buffer.AddStr(body);
        EXPECT_TRUE(BodyHoldsWholeTree(buffer)) << road.name;
        // The tree may differ a little between saves, so a tenth is allowed: against a reference
        // of 10,000 bytes, a body must be longer than 9,000. The names searched below come from
        // different branches and catch a lost part that the size alone would miss.
        EXPECT_GT(body.size(), whole.size() * 9 / 10) << road.name;
        for (const char* name : { "Admin", "HTTP", "LAN", "Structure" })
            EXPECT_NE(body.find(name), std::string::npos) << road.name << " lost " << name;
    }
}

TEST_F(SystemNodeTest, TheExportIsADownloadForAdministratorsOnly)
{
    // Calls ShellPage directly because the attachment name is needed too. The button's field
    // arrives with an empty value, so its presence counts and not its content.
    const TShellPage download = ShellPage(*root, "/System-4", 4, "BP_29=");
    EXPECT_THAT(download.attachment, ::testing::EndsWith(".QK2"));
    EXPECT_EQ(download.bytes.substr(0, 2), "K2");
    // The same post at level 3 is not an error: it gets the ordinary maintenance page instead of
    // the file.
    EXPECT_THAT(Page("/System-4", 3, "BP_29="), HasSubstr("Maintenance"));
}

TEST_F(SystemNodeTest, TheNetworkPageListsTheNetworksAndTheMonitoringSwitchIsTheFolders)
{
    const std::string page = Page("/Net", 4);
    EXPECT_THAT(page, HasSubstr("LAN"));
    EXPECT_THAT(page, HasSubstr("TCPIP"));
    EXPECT_TRUE(Prop(":Net.Monitor")->GetBool());
    ASSERT_TRUE(Prop(":Net.Monitor")->SetBool(false));
    // Written through the property and read through the hardware folder object, which shows that
    // both refer to the same switch.
    EXPECT_FALSE(TcpipContext().hard->MonitoringSwitch());
}

TEST_F(SystemNodeTest, ThePreferencesPageShowsTheWorkAreaAndItsSelection)
{
    (void)Prop(":System.Pref.ScSize")->SetLong(2);
    const std::string page = Page("/System/Pref", 4);
    EXPECT_THAT(page, HasSubstr("Work Area Size"));
    EXPECT_THAT(page, HasSubstr("Small screen 16/10"));
}

TEST_F(SystemNodeTest, AnInstallerReadsTheHardwareFolderAndItsNetworks)
{
    EXPECT_EQ(root->FindPath(":Net")->ReadLevel(), 3);
    for (const char* path : { "/Net", "/Net/WAN", "/Net/WANG", "/Net/LAN" }) {
        // The closing tag shows that the page was drawn to its end at level 3. At level 2 the
        // answer has no bytes at all.
        EXPECT_THAT(Page(path, 3), HasSubstr("</html>")) << path << ": an installer's page";
        EXPECT_EQ(Page(path, 2), "") << path << ": not for a user";
    }
    EXPECT_THAT(Page("/Net/WANG", 3), HasSubstr("<option value=\"1\" selected>External GSM modem</option>"));
    EXPECT_EQ(root->FindPath(":System")->ReadLevel(), 3) << "the rest of the tree keeps its own levels";
    EXPECT_EQ(root->FindPath(":vexo.DVCache")->ReadLevel(), 1);
}

// Starts the program with a settings file whose [USER] section mixes a SYSTEM key name in lower
// case, a secret, a line with an empty value and a path that names no node. The start has to get
// through all of them.
class ConfigPageTest : public SystemNodeTest {
protected:
    void BeforeStart() override
    {
        folder.Write("Param/Dorvan-Tool.INI",
            "[SYSTEM]\nIDENTITY=Station 12\nIP_ADD=_HS_\n[USER]\nip_add=10.0.0.1\n:System.MailPSWD=topsecret\n"
            ":vexo.DVCache=\n:No.Such=1\n");
    }
};

TEST_F(ConfigPageTest, ShowsBothSectionsAndNeverTheSecretOfAUserLine)
{
    const std::string system = Page("/System/Config", 4);
    EXPECT_THAT(system, HasSubstr("Station 12"));
    EXPECT_THAT(system, HasSubstr("IP_DHCP"));
    const std::string user = Page("/System/Config-1", 4);
    EXPECT_THAT(user, HasSubstr(":vexo.DVCache"));
    EXPECT_THAT(user, HasSubstr(":System.MailPSWD"));
    EXPECT_THAT(user, Not(HasSubstr("topsecret")));
    EXPECT_THAT(user, Not(HasSubstr("10.0.0.1"))) << "a SYSTEM key name is not shown among the USER lines";
    EXPECT_EQ(Page("/System/Config", 3), "") << "the settings are for administrators";
}

TEST_F(ConfigPageTest, EditsComeFromAPostOfAnAdministratorAndTheMaskKeepsTheSecret)
{
    (void)Page("/System/Config", 4, {}, "E0=1&S0=Station%2013&");
    // The edit arrives as a query here, so the file must keep the value it was started with.
    EXPECT_THAT(folder.Read("Param/Dorvan-Tool.INI"), HasSubstr("IDENTITY=Station 12"));
    (void)Page("/System/Config", 4, "E0=1&S0=Station+13&E3=1&S3=192.168.1.9");
    // E and S fields travel in pairs with the same number: 0 reaches IDENTITY and 3 reaches
    // IP_ADD. The plus sign is form encoding for a blank.
    EXPECT_THAT(folder.Read("Param/Dorvan-Tool.INI"), HasSubstr("IDENTITY=Station 13"));
    EXPECT_THAT(folder.Read("Param/Dorvan-Tool.INI"), HasSubstr("IP_ADD=192.168.1.9"));
    (void)Page("/System/Config-1", 4, "P1=%3ASystem.MailPSWD&V1=********&P4=%3ASystem.Identity&V4=Fresh");
    // The view shows a mask in place of the secret, so posting the form back sends the mask. It
    // must be taken as "unchanged", or every save of the page would overwrite the password with
    // asterisks. The file's four lines take the numbers 0 to 3, which makes P4 a new line.
    EXPECT_THAT(folder.Read("Param/Dorvan-Tool.INI"), HasSubstr(":System.MailPSWD=topsecret"));
    EXPECT_THAT(folder.Read("Param/Dorvan-Tool.INI"), HasSubstr(":System.Identity=Fresh"));
    (void)Page("/System/Config", 4, "ValConf=26");
    // Applying runs both sections in order: IDENTITY first gives "Station 13", then the
    // :System.Identity line sets "Fresh", and the later one wins.
    EXPECT_EQ(KernelIdentityText(), "Fresh") << "the USER lines come after the SYSTEM keys";
    (void)Page("/System/Config-1", 4, "KILL=%3ASystem.Identity");
    EXPECT_THAT(folder.Read("Param/Dorvan-Tool.INI"), Not(HasSubstr(":System.Identity")));
}

// A [USER] line without "=" is a key with an empty value: it empties its node at start, shows in the USER
// view and stays in the file as it was written; lines of blanks and a bare "=" are no lines at all.
class KeylessUserLineTest : public SystemNodeTest {
protected:
    // Of the five lines under [USER], only the key-less identity and :vexo.DVCache count. The line
    // with "= 7" has a value but nothing except blanks before the sign, so it is ignored as well.
    static constexpr std::string_view kSettings
        = "[SYSTEM]\nIDENTITY=Station 12\n[USER]\n:System.Identity\n   \n=\n \t= 7\n:vexo.DVCache=\n";
    void BeforeStart() override { folder.Write("Param/Dorvan-Tool.INI", std::string(kSettings)); }
};

TEST_F(KeylessUserLineTest, EmptiesItsNodeShowsInTheUserViewAndStaysInTheFile)
{
    EXPECT_EQ(KernelIdentityText(), "") << "the key-less line comes after the SYSTEM key and empties the identity";
    ASSERT_NE(ConfigNode(), nullptr);
    EXPECT_EQ(ConfigNode()->Apply(), 2) << "the key-less line and :vexo.DVCache; blanks and \"=\" are no lines";
    const auto lines = TNodConfig::UserLines();
    // Stops the test here if the count is wrong, because the next line indexes the list.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::pair<std::string, std::string> { ":System.Identity", "" }));

    const std::string user = Page("/System/Config-1", 4);
    EXPECT_THAT(user, HasSubstr("value=\":System.Identity\""));
    EXPECT_THAT(user, Not(HasSubstr("value=\"=\"")));
    // The view posted back as it stands changes nothing; a new line is added after the others and the
    // key-less line is written back as it was.
    (void)Page("/System/Config-1", 4, "P0=%3ASystem.Identity&V0=&P1=%3Avexo.DVCache&V1=");
    // Compared with the whole original text, so the blank line, the bare "=" and the missing "="
    // after the identity must all survive the rewrite.
    EXPECT_EQ(folder.Read("Param/Dorvan-Tool.INI"), kSettings);
    (void)Page("/System/Config-1", 4, "P2=%3ANet.LAN.HTTP&V2=1");
    // Ignored lines take no number: the identity is 0 and :vexo.DVCache is 1, so P2 is the first
    // free one and is appended at the end.
    EXPECT_EQ(folder.Read("Param/Dorvan-Tool.INI"),
        "[SYSTEM]\nIDENTITY=Station 12\n[USER]\n:System.Identity\n   \n=\n \t= 7\n:vexo.DVCache=\n:Net.LAN.HTTP=1\n");
    // Applied again: the identity set on the System page goes again.
    ASSERT_TRUE(Prop(":System.Identity")->SetValueText("Station 13"));
    (void)Page("/System/Config", 4, "ValConf=26");
    // The SYSTEM key sets "Station 12" again, and the key-less line then empties it, so neither
    // that nor the "Station 13" set by hand remains.
    EXPECT_EQ(KernelIdentityText(), "");
}

} // namespace

namespace {

// The program's shell: the frameset at the start page, and the station's entries in the "Configuration"
// menu with their levels (the explorer for experts only), made once however often the system starts.
TEST_F(SystemNodeTest, TheStationsEntriesAreInTheConfigurationMenu)
{
    ASSERT_NE(GUINode(), nullptr);
    EXPECT_EQ(GUIStartPagePath(), "/vexo/GUI");
    // Expected entries in id order, each with its level, section, expert flag, page mode and
    // target node. Mode 4 on the system node is the page requested elsewhere as /System-4. The
    // explorer entry targets the root with mode -1.
    const struct {
        std::uint16_t id;
        std::uint8_t level;
        std::uint8_t section;
        bool expert;
        std::int32_t pageMode;
        TNod* target;
    } entries[] = {
        { 0x0301, 3, 0, false, 0, SystemNode() },
        { 0x0302, 4, 0, false, 0, Prop(":System.Pref") },
        { 0x0303, 4, 0, false, 0, Prop(":System.User") },
        { 0x0304, 3, 0, false, 0, TcpipContext().hard },
        { 0x0305, 3, 0, false, 4, SystemNode() },
        { 0x0306, 4, 2, true, -1, root },
        // The key box and the database node's page, after the station's entries.
        { 0x0307, 4, 0, false, 0, Prop(":vexo.EKey") },
        { 0x0308, 4, 2, false, 0, Prop(":vexo.DB") },
    };
    for (const auto& e : entries) {
        TNodGUIMenuAbstract* entry = GUIMenuFindEntry(e.id);
        ASSERT_NE(entry, nullptr) << e.id;
        EXPECT_EQ(entry->Level(), e.level) << e.id;
        EXPECT_EQ(entry->Section(), e.section) << e.id;
        EXPECT_EQ(entry->ExpertOnly(), e.expert) << e.id;
        EXPECT_EQ(entry->TargetPageMode(), e.pageMode) << e.id;
        EXPECT_EQ(entry->Target(), e.target) << e.id;
    }
    // The eight entries end at 0x0308, so a second set would have to show up at the next id. The
    // same probe is repeated after AddMenuEntries is called again.
    EXPECT_EQ(GUIMenuFindEntry(0x0309), nullptr);
    SystemNode()->AddMenuEntries();
    EXPECT_EQ(GUIMenuFindEntry(0x0309), nullptr) << "made once";
    EXPECT_EQ(GUIMenuFindEntry(0x0300)->Level(), 3);
    // The administrator's shell and menu.
    EXPECT_THAT(Page("/", 4), HasSubstr("<frame name=\"WTopMenu\""));
    // Pages name menus and entries in decimal: 768 is 0x0300, the menu itself, and 774 is 0x0306,
    // the expert-only explorer entry.
    EXPECT_THAT(Page("/vexo/GUI/Menu-768", 4), HasSubstr("<TD id=774 "));
    // The rebuilt process folder makes the shell and its menus again.
    BuildProcessFolder(*root);
    // Looked up afresh, since the rebuild makes the entries again and pointers found in the loop
    // above must not be used any more. The new entry still has to lead to the system node.
    ASSERT_NE(GUIMenuFindEntry(0x0305), nullptr);
    EXPECT_EQ(GUIMenuFindEntry(0x0305)->Target(), SystemNode());
}

} // namespace
