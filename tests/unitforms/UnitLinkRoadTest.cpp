// The link dialogue on a real serial line: the COM network opens one end of a socat pseudo-terminal pair,
// the unit simulator tests/peers/unit_sim.py the other. The dialogue drives the QOP Explore session of the
// COM connection; the mirror fills from the unit's structure, a rename travels to the unit and is read back,
// and a structure image crosses frame by frame and is checked by the unit (length and CRC).

#include "comm/CommFixtures.h"
#include "comm/Net_Com.h"
#include "journal/JrnlContext.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "line/Mess_Loader.h"
#include "line/Net_U.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "qop/Mess_QOP.h"
#include "resources/ResourcesContext.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"
#include "unitforms/ParamDVStore.h"
#include "unitforms/ParamDVStructure.h"
#include "unitforms/Telecom.h"
#include "web/WebContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

constexpr const char* kUnitPassword = "unitpw";

// SetUp prepares the COM network and an empty mirror, and Start puts a simulator on the line.
// Start may be called again in the same test to meet a second unit, once the first link is closed.
// The two modem tests do without it, since they need a network of another kind, and set up their
// pair and peer themselves.
class UnitLinkRoad : public TCommTest {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        TCommTest::SetUp();
        ASSERT_TRUE(RegisterQopProtocols(ProtocolRegistry()));
        ASSERT_TRUE(RegisterLoaderProtocol(ProtocolRegistry()));
        TCom::AttachLoop(&m_loop);
        com = Add<TNodNetCom>(*root, "COM");
        (void)com->SetPropBool(6, true); // Monitor
        com->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        cnx = static_cast<TNodConnexionCOM*>(com->ChildById(TNodNetCom::kConnexionId));
        // A value set on a mirror node reaches the link through this handler, so a test only
        // changes the node and pumps.
        mirrorOwner = TNodRoot::Create(false, [this](TNodEvent& event) { fiche.OnMirrorEvent(event); });
        mirror = mirrorOwner.get();
        mirror->Command(TNodCommand::MakePassive);
        fiche.SetMirror(mirror);
    }
    void TearDown() override
    {
        // The connection is stopped and given passes while the line still stands. The mirror goes
        // next, while the fiche that receives its events is alive, and the loop is detached after
        // the base class has finished with the network.
        if (cnx != nullptr) cnx->SetStatus(TRunState::Stop);
        Run(20);
        peer.reset();
        pair.reset();
        mirrorOwner.reset();
        TCommTest::TearDown();
        TCom::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
    }

    // The password is the one the dialogue presents, not the one the unit expects, which is always
    // kUnitPassword; this lets a test make the two differ. A fatal assertion here ends only this
    // function, so callers check HasFatalFailure afterwards.
    void Start(const std::string& password, const std::vector<std::string>& options = {},
        const std::string& script = "unit_sim.py")
    {
        // A pair of its own each time: the links of a pair that is going away may still stand.
        pair = std::make_unique<TPtyPair>(m_folder.Path() + "tty" + std::to_string(++m_pairs));
        ASSERT_TRUE(pair->Ready()) << "socat did not start";
        // The network opens its port anew on the new pair.
        (void)com->SetBool(false);
        // The passes let the network close its old port before the COM2 entry is pointed at the
        // new pair.
        Run(20);
        m_hard->WriteString("TELECOM", "COM2", pair->ProgramEnd());
        ASSERT_TRUE(com->SetPropText(TNodNetCom::kPropFormat, "COM2|19200|N|8|1"));
        (void)com->SetBool(true);
        Run(20);
        ASSERT_NE(com->Port(), nullptr);
        std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath(script) };
        // The scripts take different arguments: unit_sim.py wants a mode, the line and the
        // password, any other just the line. The options follow, so the loader's unit is started
        // with the line and then "text".
        if (script == "unit_sim.py")
            argv.insert(argv.end(), { "pty", pair->PeerEnd(), "--password", kUnitPassword });
        else
            argv.push_back(pair->PeerEnd());
        argv.insert(argv.end(), options.begin(), options.end());
        peer = std::make_unique<TPeerProcess>(argv);
        for (int i = 0; i < 1000 && !PeerSaid("READY"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(PeerSaid("READY")) << PeerOutput();
        // Another script speaks another protocol, so its test opens the link itself with the
        // request it needs.
        if (script != "unit_sim.py") return;
        // Ok says nothing about the password, which the unit judges later; a wrong one passes here
        // too.
        ASSERT_EQ(fiche.OpenLink(TLinkKind::LocalCom, cnx, TLinkRequest::Parametering, password, "USER"), TStatus::Ok);
        EXPECT_EQ(fiche.Queued().size(), 1u) << "a parametering link reads the whole structure first";
    }
    // Scheduler and event-loop passes until the condition holds or the real-time bound passes; the fake
    // clock runs at most ten times faster than the real one, so that the unit answers within the session's
    // time-outs.
    bool Pump(const std::function<bool()>& done, int seconds = 30)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            fiche.Refresh();
            // Ten milliseconds of scheduler time against at least one of real sleep below give the
            // ratio of ten at most.
            Run(10);
            (void)m_loop.RunOnce(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Checks once more after the time is up, so that a condition met in the last pass is not
        // lost.
        return done();
    }
    std::string PeerOutput()
    {
        (void)peer->Done();
        return peer->Output();
    }
    // Matches up to the end of a line, so a number cannot pass for a longer one: "TRANSFER OK 300"
    // is not found in "TRANSFER OK 3000". Earlier lines stay in the output and keep matching.
    bool PeerSaid(std::string_view line) { return PeerOutput().find(std::string(line) + "\n") != std::string::npos; }

    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
    TWebContext webContext;
    TJrnlContext journalContext;
    TResourcesContext resourcesContext;
    TPlatformLoopClock m_loopClock;
    TEventLoop m_loop { m_loopClock };
    TNodNetCom* com = nullptr;
    TNodConnexionCOM* cnx = nullptr;
    std::unique_ptr<TPtyPair> pair;
    int m_pairs = 0;
    std::unique_ptr<TPeerProcess> peer;
    std::vector<std::string> monitor;
    // Declared before the mirror's owner and so destroyed after it, because the mirror's event
    // handler calls into it.
    TTelecomFiche fiche;
    TNodRootOwner mirrorOwner;
    TNodRoot* mirror = nullptr;
};

} // namespace

TEST_F(UnitLinkRoad, TheStructureFillsTheMirrorARenameIsWrittenAndAStructureImageCrosses)
{
    Start(kUnitPassword, { "--resources", "40" });
    if (HasFatalFailure()) return;
    // Forty resources are numbered M0 to M39, so waiting for a property of the last one waits for
    // the far end of the list.
    ASSERT_TRUE(Pump([&] { return mirror->FindPath(":Ress.M39.Delay") != nullptr; })) << PeerOutput();
    EXPECT_TRUE(PeerSaid("PONG 0"));
    TNod* identity = mirror->FindPath(":System.Identity");
    ASSERT_NE(identity, nullptr);
    // No identity option was given, so this is the simulator's default name, and the rename below
    // is a real change.
    EXPECT_EQ(identity->GetValueText(), "UNIT");
    // While the link runs it is not opened again, and another dialogue finds the connection busy.
    EXPECT_EQ(fiche.OpenLink(TLinkKind::LocalCom, cnx, TLinkRequest::Parametering, kUnitPassword, "USER"), TStatus::No);
    TTelecomFiche other;
    EXPECT_EQ(other.OpenLink(TLinkKind::LocalCom, cnx, TLinkRequest::Parametering, "x", "USER"), TStatus::ErrorMemory);

    ASSERT_TRUE(identity->SetValueText("Pumping station"));
    // The wait is for the read-back, which follows the write, so the write can then be checked
    // without waiting.
    ASSERT_TRUE(Pump([&] { return PeerSaid("UNITREAD :System.Identity"); })) << PeerOutput();
    EXPECT_TRUE(PeerSaid("UNITWRITE :System.Identity Pumping station"));
    // The unit's line shows that it was asked; the count falls to zero only when the dialogue has
    // dealt with the answer. The transfer starts after that.
    ASSERT_TRUE(Pump([&] { return fiche.WrittenCount() == 0; }));

    // A 300-byte structure body: seven frames and the end frame, one acknowledged at a time.
    auto body = std::make_unique<TBuffer>(300, 64);
    // The cast keeps the low eight bits: for i = 20, 260 becomes 4. As 13 is odd, the pattern
    // repeats only after 256 bytes, so neighbouring frames differ and a lost or swapped one shows
    // in the unit's check.
    for (int i = 0; i < 300; ++i) body->AddByte(static_cast<std::uint8_t>(i * 13));
    std::string fault;
    TNod* file = mirror->FindPath(":System.Struc.File");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(fiche.StartTransfer(*body, file, TImageKind::Structure, TFrameLink::Local, fault)) << fault;
    // Either verdict ends the wait, so a bad transfer fails at once instead of using up the time
    // limit. The check after it then demands the good one.
    ASSERT_TRUE(Pump([&] {
        return PeerSaid("TRANSFER OK 300") || PeerOutput().find("TRANSFER BAD") != std::string::npos;
    })) << PeerOutput();
    EXPECT_TRUE(PeerSaid("TRANSFER OK 300")) << PeerOutput();
    // The unit's structure is read again after the last frame.
    ASSERT_TRUE(Pump([&] { return mirror->FindPath(":Ress.M39.Delay") != nullptr && !fiche.StructureReloading(); }));
    for (const std::string& line : fiche.Memo()) EXPECT_EQ(line.find(kUnitPassword), std::string::npos) << line;
    // An empty memo would satisfy the password search above without proving anything.
    EXPECT_FALSE(fiche.Memo().empty()) << "the network's monitor lines reach the memo";
    EXPECT_EQ(PeerOutput().find(kUnitPassword), std::string::npos);

    // The link is closed from the window: the connection closes, the network's monitor is handed back.
    EXPECT_EQ(fiche.CloseLink(), TStatus::Ok);
    // Closing only begins with CloseLink; the connection goes down during the passes that follow.
    ASSERT_TRUE(Pump([&] { return !fiche.IsConnected(); }));
    EXPECT_EQ(fiche.LinkKind(), TLinkKind::None);
    // With the link gone there is no medium to close, and a second call says so.
    EXPECT_EQ(fiche.CloseLink(), TStatus::ErrorMedia);
}

// No simulator is started: these calls are all turned down by the dialogue itself, before anything
// could go out on a line.
TEST_F(UnitLinkRoad, AMediumIsOpenedOnlyWhenItIsFree)
{
    EXPECT_EQ(fiche.OpenLink(TLinkKind::None, cnx, TLinkRequest::Parametering, "pw", "USER"), TStatus::ErrorMedia);
    EXPECT_EQ(
        fiche.OpenLink(static_cast<TLinkKind>(9), cnx, TLinkRequest::Parametering, "pw", "USER"), TStatus::ErrorMedia);
    // A COM connection is no modem medium, and no medium is none.
    EXPECT_EQ(fiche.OpenLink(TLinkKind::Pstn, cnx, TLinkRequest::Parametering, "pw", "USER", "", "0123"),
        TStatus::ErrorMemory);
    EXPECT_EQ(
        fiche.OpenLink(TLinkKind::LocalCom, nullptr, TLinkRequest::Parametering, "pw", "USER"), TStatus::ErrorMemory);
    // A refused opening must leave no structure read behind, or the next link would begin with it.
    EXPECT_EQ(fiche.QueuedCount(), 0);
}

TEST_F(UnitLinkRoad, AWrongPasswordIsRefusedByTheUnit)
{
    Start("wrong");
    if (HasFatalFailure()) return;
    // The unit's answer is PONG 3 where an accepted password gives PONG 0, and the dialogue then
    // drops the link by itself.
    ASSERT_TRUE(Pump([&] { return PeerSaid("PONG 3") && !fiche.IsConnected(); }, 20)) << PeerOutput();
    EXPECT_EQ(mirror->ChildCount(), 0u);
    // The structure read was queued when the link was opened; it must not go out once the password
    // is refused.
    EXPECT_EQ(PeerOutput().find("QODREAD"), std::string::npos);
}

TEST_F(UnitLinkRoad, AStructureSavedFromAUnitOfLongNamesIsRestoredIntoOneOfShortNames)
{
    Start(kUnitPassword, { "--resources", "30", "--identity", "Source" });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return mirror->FindPath(":Ress.M29.Delay") != nullptr; })) << PeerOutput();
    // The first field tells whether the unit uses short names: false for this one, true for the
    // target further down.
    const TUnitVocabulary source { false, mirror };
    const std::string file = m_folder.File("Source.QK2");
    ASSERT_TRUE(SaveStructureFile(*mirror, source, 2, file));
    EXPECT_EQ(fiche.CloseLink(), TStatus::Ok);
    // The connection must have stopped as well, because Start is about to switch the network off
    // and on again with another pair.
    ASSERT_TRUE(Pump([&] { return !fiche.IsConnected() && cnx->Status() == TRunState::Stop; }));
    peer.reset();
    pair.reset();
    // Removes the first unit's nodes; otherwise M2 to M29, which the second unit does not have,
    // would remain in the mirror.
    mirror->FreeChildren();

    // The second unit speaks short names: the file is converted for it, then sent frame by frame.
    Start(kUnitPassword, { "--resources", "2", "--version", "1.02.01", "--identity", "Target" });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return mirror->FindPath(":Ress.M1.TpInt") != nullptr; })) << PeerOutput();
    const TUnitVocabulary target { true, mirror };
    TRestoreFile restore = ReadRestoreFile(file, 2);
    ASSERT_EQ(restore.kind, TRestoreKind::Structure);
    // The version is compared as a number, two digits for each of the lower parts: 1.02.01 is 1 *
    // 10000 + 2 * 100 + 1 = 10201.
    const auto direction = StructureConversion(ContainerVersion(*restore.container), 10201);
    ASSERT_EQ(direction, TNameDirection::ToShort);
    TBuffer& body = *restore.container->Body();
    // The body is converted in place, so the buffer walked below and sent to the unit is the
    // converted one.
    ASSERT_TRUE(ConvertStructure(body, direction, TUnitValues::KeepUnits, target));
    std::vector<std::string> names;
    ASSERT_TRUE(WalkStructure(body, [&](const std::string& parent, QodValue& record) {
        if (parent == ":Ress.M0" || parent == ":System") names.push_back(parent + "." + record.name);
        return false;
    }));
    // Both checks are needed: the short name has to be present and the long one gone, which shows
    // a replacement and not an addition.
    EXPECT_NE(std::find(names.begin(), names.end(), ":System.Num"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), ":System.PhoneNum"), names.end());

    std::string fault;
    TNod* structureFile = mirror->FindPath(":System.Struc.File");
    ASSERT_NE(structureFile, nullptr);
    ASSERT_TRUE(fiche.StartTransfer(body, structureFile, TImageKind::Structure, TFrameLink::Local, fault)) << fault;
    // The length is taken after the conversion, since shorter names can change the size of the
    // image.
    const std::string expected = "TRANSFER OK " + std::to_string(body.Size());
    ASSERT_TRUE(Pump([&] { return PeerSaid(expected) || PeerOutput().find("TRANSFER BAD") != std::string::npos; }, 60))
        << PeerOutput();
    EXPECT_TRUE(PeerSaid(expected)) << PeerOutput();
}

TEST_F(UnitLinkRoad, TheApplicationIsUpdatedOverTheLocalLinkByTheLoader)
{
    const std::string hex = ":10004000000102030405060708090A0B0C0D0E0FB0\r\n:00000001FF\r\n";
    // The file goes into the loader's own folder because OpenLink is given only its name.
    ASSERT_TRUE(OsWriteFile(
        TSocketLoader::Folder() + "app.hex", hex.data(), hex.size(), TWriteMode::Replace, TMakeFolders::Yes));
    // The password is left empty because Start returns before opening a link for this script; the
    // real one is given to OpenLink below.
    Start("", { "text" }, "loader_unit.py");
    if (HasFatalFailure()) return;
    ASSERT_EQ(fiche.OpenLink(TLinkKind::LocalCom, cnx, TLinkRequest::UpdateApplication, "Secr3tPw", "PC1", "app.hex"),
        TStatus::Ok);
    EXPECT_EQ(fiche.QueuedCount(), 0) << "an update reads no structure";
    // The wait ends on either of two statuses, and the text checked below accepts only the one
    // that reads "correct". An update may take longer, hence the sixty seconds.
    ASSERT_TRUE(Pump([&] { return fiche.LoaderPhaseStatus() == 3 || fiche.LoaderPhaseStatus() == 5; }, 60))
        << PeerOutput();
    // The text holds single-byte accented letters. The literal is cut after the second escape
    // because a hexadecimal escape takes in every hex digit that follows, and the c of
    // "chargement" is one.
    EXPECT_EQ(LoaderPhaseText(fiche.LoaderPhase()),
        "T\xE9l\xE9"
        "chargement Local");
    EXPECT_EQ(LoaderStatusText(fiche.LoaderPhaseStatus()), "correct");
    EXPECT_EQ(fiche.LastProgress(), 100);
    EXPECT_TRUE(PeerSaid("LINE :10004000000102030405060708090A0B0C0D0E0FB0")) << PeerOutput();
    EXPECT_EQ(PeerOutput().find("Secr3tPw"), std::string::npos);
    for (const std::string& line : fiche.Memo()) EXPECT_EQ(line.find("Secr3tPw"), std::string::npos) << line;
}

TEST_F(UnitLinkRoad, AUnitIsReachedThroughAPstnModemThatDialsTheSitesNumber)
{
    pair = std::make_unique<TPtyPair>(m_folder.Path() + "modem");
    ASSERT_TRUE(pair->Ready()) << "socat did not start";
    // Start would set up the COM network on COM2; here the modem's network gets an entry and a
    // pair of its own.
    m_hard->WriteString("TELECOM", "COM3", pair->ProgramEnd());
    peer = std::make_unique<TPeerProcess>(std::vector<std::string> { "/usr/bin/python3", PeerScriptPath("unit_sim.py"),
        "pty", pair->PeerEnd(), "--password", kUnitPassword, "--modem" });
    for (int i = 0; i < 1000 && !PeerSaid("READY"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(PeerSaid("READY")) << PeerOutput();
    auto* modem = Add<TNodNetU>(*root, "PSTN");
    ASSERT_TRUE(modem->SetPropText(TNodNetU::kPropFormat, "COM3|19200|N|8|1"));
    ASSERT_NE(modem->SharedConnexion(), nullptr);
    // No phone number for the site: the modem is not even switched on.
    EXPECT_EQ(fiche.OpenLink(
                  TLinkKind::Pstn, modem->SharedConnexion(), TLinkRequest::Parametering, kUnitPassword, "USER", "", ""),
        TStatus::ErrorMemory);
    // The number is valid this time, so the refusal comes from the kind of medium alone.
    EXPECT_EQ(fiche.OpenLink(TLinkKind::Gsm, modem->SharedConnexion(), TLinkRequest::Parametering, kUnitPassword,
                  "USER", "", "0123456789"),
        TStatus::ErrorMemory)
        << "a PSTN modem is no GSM medium";
    ASSERT_EQ(fiche.OpenLink(TLinkKind::Pstn, modem->SharedConnexion(), TLinkRequest::Parametering, kUnitPassword,
                  "USER", "", "0123456789"),
        TStatus::Ok);
    // Checked before any pass has run, so the modem has had no chance to dial yet.
    EXPECT_TRUE(fiche.IsConnected()) << "a pending dial counts as connected";
    // Sixty seconds, because the modem has to be prepared and the call set up before the structure
    // can be read.
    ASSERT_TRUE(Pump([&] { return mirror->FindPath(":Ress.M2.Delay") != nullptr; }, 60)) << PeerOutput();
    EXPECT_TRUE(PeerSaid("DIAL 0123456789")) << PeerOutput();
    EXPECT_TRUE(PeerSaid("PONG 0"));
    EXPECT_EQ(fiche.CloseLink(), TStatus::Ok);
}

TEST_F(UnitLinkRoad, AUnitIsReachedThroughAGsmModem)
{
    pair = std::make_unique<TPtyPair>(m_folder.Path() + "gsm");
    ASSERT_TRUE(pair->Ready()) << "socat did not start";
    m_hard->WriteString("TELECOM", "COM4", pair->ProgramEnd());
    peer = std::make_unique<TPeerProcess>(std::vector<std::string> { "/usr/bin/python3", PeerScriptPath("unit_sim.py"),
        "pty", pair->PeerEnd(), "--password", kUnitPassword, "--modem" });
    for (int i = 0; i < 1000 && !PeerSaid("READY"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(PeerSaid("READY")) << PeerOutput();
    auto* modem = Add<TNodNetModemGSM>(*root, "GSM");
    ASSERT_TRUE(modem->SetPropText(TNodNetU::kPropFormat, "COM4|19200|N|8|1"));
    // The same kind of link that a PSTN modem is refused is accepted here, since this network is a
    // GSM modem. The number keeps its leading plus sign as far as the dial command checked below.
    ASSERT_EQ(fiche.OpenLink(TLinkKind::Gsm, modem->SharedConnexion(), TLinkRequest::Parametering, kUnitPassword,
                  "USER", "", "+33612345678"),
        TStatus::Ok);
    // One early node is enough to show that the unit answers through the modem, so the link is
    // closed without waiting for the rest of the structure.
    ASSERT_TRUE(Pump([&] { return mirror->FindPath(":System.Identity") != nullptr; }, 60)) << PeerOutput();
    EXPECT_TRUE(PeerSaid("DIAL +33612345678")) << PeerOutput();
    EXPECT_EQ(fiche.CloseLink(), TStatus::Ok);
}
