// The standard operator terminal on its KelBUS visual module. Terminal sessions are driven on a socket
// without a line (its output kept and read back), through a small decoder of the terminal's bytes that
// keeps the 4 x 20 screen: the menus, the access codes (and what a terminal with no code may do), the
// journal with its periods and events, the zones, the lists of status with the entry of values, the
// buzzer and the log-out delay on the fake clock. The same terminal then runs against the python3 model
// of tests/peers/visual_terminal.py on a socat pseudo-terminal under the module's COM Visual network.

#include "comm/CommContext.h"
#include "comm/Net_Connexion.h"
#include "html/HTMLContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/Mess_Visual.h"
#include "kelbus/Ress_Visual.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "platform/os/Files.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Folder.h"
#include "support/FakeClock.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"
#include "trace/Fnct_Trace.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Set.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <thread>

namespace {

namespace P = TVisualStdProp;
using S = TVisualState;

// What a terminal shows of the bytes it receives: glyphs as "#".
class TScreenModel {
public:
    TScreenModel() { Clear(); }
    void Feed(std::string_view bytes)
    {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x0C) {
                Clear();
                ++clears;
            } else if (b == 0x1F && i + 2 < bytes.size()) {
                m_line = static_cast<unsigned char>(bytes[i + 1]) - 65;
                m_column = static_cast<unsigned char>(bytes[i + 2]) - 65;
                i += 2;
            } else if (b == 0x0F && i + 9 < bytes.size()) {
                i += 9;
            } else if (b == 0x19 && i + 1 < bytes.size()) {
                Put('#');
                ++i;
            } else if (b == 0x1B && i + 3 < bytes.size()) {
                buzzer = std::string(bytes.substr(i + 2, 2));
                buzzerLog += buzzer + " ";
                i += 3;
            } else if (b == 0x07) {
                ++bells;
            } else if (b >= 32 && b <= 127) {
                Put(static_cast<char>(b));
            } else if (b != 0x14) {
                ++unknown;
            }
        }
    }
    std::string Line(int n) const { return m_lines[static_cast<std::size_t>(n - 1)]; }
    std::string Text() const { return Line(1) + "|" + Line(2) + "|" + Line(3) + "|" + Line(4); }

    std::string buzzer;
    std::string buzzerLog;
    int bells = 0;
    int clears = 0;
    int unknown = 0;

private:
    void Clear()
    {
        for (auto& line : m_lines) line.assign(20, ' ');
        m_line = 0;
        m_column = 0;
    }
    void Put(char c)
    {
        if (m_line < 0 || m_line > 3 || m_column < 0 || m_column > 19) {
            ++unknown;
            return;
        }
        m_lines[static_cast<std::size_t>(m_line)][static_cast<std::size_t>(m_column)] = c;
        if (m_column < 19) ++m_column;
    }
    std::array<std::string, 4> m_lines;
    int m_line = 0;
    int m_column = 0;
};

// One terminal on a socket without a line: what the terminal node sends stays in the socket's output.
struct TTerminal {
    explicit TTerminal(TNodScreen& screen)
        : socket(ConnParams {})
    {
        socket.Event(TTeleEvent::Opened);
        socket.Attach(&screen);
        Read();
    }
    ~TTerminal() { socket.Event(TTeleEvent::Closing); }
    void Read() { model.Feed(socket.TakeWaitingOutput()); }
    // Keys pressed one after the other ("3", "12"); the screen read after each.
    void Keys(std::string_view keys)
    {
        for (const char k : keys) {
            TBuffer buffer;
            buffer.AddStr(std::string("\x1B"
                                      "F")
                + k);
            EXPECT_EQ(socket.OnReceive(buffer), TStatus::Ok);
            Read();
        }
    }
    void Tick()
    {
        socket.Event(TTeleEvent::Tick);
        Read();
    }
    TVisualStdSession& Session() { return *static_cast<TVisualStdSession*>(socket.Session()); }
    std::string Line(int n) const { return model.Line(n); }

    TSocketVisual socket;
    TScreenModel model;
};

class VisualStd : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        IntlSetLanguage(kLanguageEnglish);
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        RegisterJournalClasses(registry);
        RegisterKelbusClasses(registry);
        RegisterVisualClasses(registry);
        RegisterVisualStdClasses(registry);
        RegisterFnctTraceClasses(registry);
        ASSERT_TRUE(RegisterVisualProtocol(commContext.protocols));
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        auto* attrib = TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root);
        attrib->Command(TNodCommand::Start);
        journal = static_cast<TNodJrnl*>(TNod::Create(TNodJrnl::StaticClass(), "JRNL", *root));
        journal->Command(TNodCommand::Start);
        folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        modules = static_cast<TNodRessKelBusFolder*>(
            folder->CreateResourceNamed(TNodRessKelBusFolder::StaticClass(), nullptr, "KELBUS"));
        root->Run();
        Run(3000);
        site = modules->SiteForIdentity(KelbusModuleIdentity(kKelbusRowVisual, 0x2801));
        module = dynamic_cast<TNodRessKelBusVisual*>(site);
        ASSERT_NE(module, nullptr);
        (void)module->SetPropText(TRessProp::Title, "Hall terminal");
        terminal = module->Terminal();
        ASSERT_NE(terminal, nullptr);
        zones = AttribZoneFolder(root.get());
        ASSERT_NE(zones, nullptr);
        Run(200);
    }
    void TearDown() override
    {
        if (net != nullptr) (void)net->SetBool(false);
        Run(20);
        peer.reset();
        pair.reset();
        root.reset();
        m_hard.reset();
        SetProgramFolder("");
    }
    void Run(std::int64_t ms)
    {
        clock.Advance(ms, [this] { root->Run(); });
    }
    void Set(std::int32_t id, std::string_view value)
    {
        ASSERT_TRUE(terminal->ChildById(id)->SetValueText(value)) << id;
    }
    TNodAttribZone* Zone(std::string_view title)
    {
        TNodAttribZone* zone = zones->CreateZone(*zones);
        EXPECT_TRUE(zone->SetPropText(TNodAttribZone::kPropTitle, title));
        (void)zone->SetBool(true);
        return zone;
    }
    TNodSet* MakeSet(std::string_view name, std::initializer_list<TNod*> members)
    {
        auto* set = static_cast<TNodSet*>(TNod::Create(TNodSet::StaticClass(), name, *root));
        set->Command(TNodCommand::Start);
        for (TNod* member : members) EXPECT_TRUE(set->Add(member));
        EXPECT_TRUE(module->AddSet(set));
        return set;
    }
    std::int32_t Event(std::string_view caption, std::uint32_t dateOrg, std::string_view state = "On")
    {
        JrnlEventRecord record;
        JrnlEventClear(record);
        record.Caption = caption;
        record.State = state;
        record.Kind = JrnlEventKind::Appearance;
        record.DateOrg = dateOrg;
        EXPECT_TRUE(AttribSetPut(record.GroupSet, 1, true));
        const TJrnlEvent* event = journal->AddEvent(module, record);
        EXPECT_NE(event, nullptr);
        return event != nullptr ? event->Id() : 0;
    }
    bool Pump(const std::function<bool()>& done, int seconds = 40)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            Run(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    std::string PeerOutput()
    {
        if (peer == nullptr) return {};
        (void)peer->Done();
        return peer->Output();
    }
    // The terminal model on a COM Visual network under the module, running `steps`.
    void StartTerminal(const std::vector<std::string>& steps)
    {
        pair = std::make_unique<TPtyPair>(m_folder.Path() + "tty");
        ASSERT_TRUE(pair->Ready()) << "socat did not start";
        m_hard->WriteString("TELECOM", "COM6", pair->ProgramEnd());
        std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath("visual_terminal.py"), pair->PeerEnd() };
        argv.insert(argv.end(), steps.begin(), steps.end());
        peer = std::make_unique<TPeerProcess>(argv);
        net = static_cast<TNodNetComVisual*>(TNod::Create(TNodNetComVisual::StaticClass(), "Net", *module));
        ASSERT_TRUE(net->SetPropText(TNodNetCom::kPropFormat, "COM6|9600|0|8|1"));
        net->Command(TNodCommand::Start);
        (void)net->SetBool(false);
        (void)net->SetBool(true);
        Run(20);
    }
    // The keys that enter a code on the code screen (the chosen character starts at "0" and stays where it
    // was left after each digit).
    static std::string EnterCode(std::string_view digits)
    {
        std::string keys;
        int at = 0;
        for (const char d : digits) {
            const int want = d - '0';
            keys += std::string(static_cast<std::size_t>((want - at + 10) % 10), '2') + "3";
            at = want;
        }
        return keys;
    }

    TTempFolder m_folder;
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TFakeClock clock;
    TJrnlContext journalContext;
    TResourcesContext resourcesContext;
    std::unique_ptr<THard_Win> m_hard;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodJrnl* journal = nullptr;
    TNodFolderRessource* folder = nullptr;
    TNodRessKelBusFolder* modules = nullptr;
    TNodRessKelBusSite* site = nullptr;
    TNodRessKelBusVisual* module = nullptr;
    TNodVisualStd* terminal = nullptr;
    TNodFolderAttribZone* zones = nullptr;
    TNodNetComVisual* net = nullptr;
    std::unique_ptr<TPtyPair> pair;
    std::unique_ptr<TPeerProcess> peer;
};

TEST(VisualStdCodes, LevelOfAnEnteredCode)
{
    struct Case {
        const char* entered;
        const char* cons;
        const char* comm;
        int level;
    };
    const Case cases[] = {
        // Neither code configured: viewing, never control.
        { "", "", "", kVisualLevelView },
        { "1234", "", "", kVisualLevelView },
        // Only the control code.
        { "42", "", "42", kVisualLevelControl },
        { "", "", "42", kVisualLevelView },
        { "41", "", "42", kVisualLevelView },
        // Only the viewing code: control is never reached.
        { "7", "7", "", kVisualLevelView },
        { "", "7", "", kVisualLevelNone },
        { "77", "7", "", kVisualLevelNone },
        // Both.
        { "42", "7", "42", kVisualLevelControl },
        { "7", "7", "42", kVisualLevelView },
        { "4", "7", "42", kVisualLevelNone },
        { "", "7", "42", kVisualLevelNone },
    };
    for (const Case& c : cases)
        EXPECT_EQ(VisualCodeLevel(c.entered, c.cons, c.comm), c.level) << c.entered << "/" << c.cons << "/" << c.comm;
}

TEST(VisualStdPeriods, StartsOfTheJournalPeriods)
{
    // Wednesday 15 May 2024, 14:30:20 (local).
    const TKernelTime t = PartsToSeconds(2024, 5, 15, 14, 30, 20, 0);
    const TKernelTime day = PartsToSeconds(2024, 5, 15, 0, 0, 0, 0);
    struct Case {
        int period;
        TKernelTime start;
    };
    const Case cases[] = {
        { 0, 0 }, { 1, t - 900 }, { 2, t - 1800 }, { 3, t - 3600 }, { 7, t - 43200 }, { 8, day + 43200 }, { 9, day },
        { 10, day - 86400 }, { 11, day - 2 * 86400 }, { 12, PartsToSeconds(2024, 5, 13, 0, 0, 0, 0) }, // Monday
        { 13, day - 7 * 86400 }, { 14, PartsToSeconds(2024, 5, 1, 0, 0, 0, 0) },
        { 15, day - 30 * 86400 }, // April has 30 days
        { 16, PartsToSeconds(2024, 1, 1, 0, 0, 0, 0) }, { 17, day - 366 * 86400 }, // 2024 is a leap year
    };
    for (const Case& c : cases)
        EXPECT_EQ(JournalPeriodStart(c.period, t), c.start) << c.period << " " << SecondsToText(c.start, 2);
    IntlSetLanguage(kLanguageEnglish);
    EXPECT_EQ(JournalPeriodName(0), "Always");
    EXPECT_EQ(JournalPeriodName(11), "The day before Yesterday");
    EXPECT_EQ(JournalPeriodName(17), "1 year");
    EXPECT_EQ(JournalPeriodName(18), "");
}

TEST_F(VisualStd, TheModuleOffersItsTerminal)
{
    EXPECT_EQ(module->VisualScreen(), terminal);
    EXPECT_EQ(terminal->Delay(), 60);
    EXPECT_TRUE(terminal->GetPropBool(P::JrnlEnabled));
    EXPECT_FALSE(terminal->GetPropBool(P::TraceEnabled));
    // The journal groups: every group but the ones that follow the event classes.
    auto* groups = dynamic_cast<TNodPropAttribSet*>(terminal->ChildById(P::Group));
    ASSERT_NE(groups, nullptr);
    for (const int id : { 0, 1, 9, 20, 500, 999 }) EXPECT_TRUE(AttribSetHas(groups->Set(), id)) << id;
    for (int id = kClassGroupFirst; id <= kClassGroupLast; ++id) EXPECT_FALSE(AttribSetHas(groups->Set(), id)) << id;
    // The codes are secrets of their properties.
    EXPECT_TRUE(terminal->ChildById(P::CodeCons)->IsSecret());
    EXPECT_TRUE(terminal->ChildById(P::CodeComm)->IsSecret());
    EXPECT_FALSE(terminal->ChildById(P::Delay)->IsSecret());
}

TEST_F(VisualStd, MainMenuOffersTheEnabledMenus)
{
    TTerminal t(*terminal);
    EXPECT_EQ(t.model.clears, 1);
    EXPECT_EQ(t.Line(1), "Hall terminal       ");
    EXPECT_EQ(t.Line(2), ">Log                ");
    EXPECT_EQ(t.Line(4), "  #    #   ##       ");
    // Key 2 on the first entry goes to the last.
    t.Keys("2");
    EXPECT_EQ(t.Line(2), ">Status             ");
    t.Keys("1");
    EXPECT_EQ(t.Line(2), ">Log                ");
    t.Keys("1");
    EXPECT_EQ(t.Line(2), ">Zones              ");
    // The keys moved the selection in place: no clear.
    EXPECT_EQ(t.model.clears, 1);
    // Histories appears once enabled, for a new session.
    Set(P::TraceEnabled, "1");
    Set(P::JrnlEnabled, "0");
    TTerminal u(*terminal);
    ASSERT_EQ(u.Session().menu.size(), 3U);
    u.Keys("2");
    EXPECT_EQ(u.Line(2), ">Histories          ");
}

TEST_F(VisualStd, WithoutAnyCodeMenusOpenButZonesAreNotSwitched)
{
    TNodAttribZone* hall = Zone("Hall");
    Zone("Roof");
    TTerminal t(*terminal);
    t.Keys("13"); // Zones
    EXPECT_EQ(t.Session().state, S::Zones);
    EXPECT_EQ(t.Line(1), "Hall                ");
    EXPECT_EQ(t.Line(2), "In service          ");
    // No enter symbol, and key 3 switches nothing: control needs a configured control code.
    EXPECT_EQ(t.Line(4), "  #    #        ##  ");
    t.Keys("3");
    EXPECT_TRUE(hall->InService());
    t.Keys("1");
    EXPECT_EQ(t.Line(1), "Roof                ");
    t.Keys("1");
    EXPECT_EQ(t.Line(1), "Hall                ");
    t.Keys("2"); // the first stays first
    EXPECT_EQ(t.Line(1), "Hall                ");
    // Key 4 hands the terminal to the enclosing screen: the session ends (on a line, the terminal then
    // takes the offered screen again with a fresh session).
    t.Keys("4");
    EXPECT_EQ(t.socket.AttachedScreen(), nullptr);
}

TEST_F(VisualStd, ControlCodeSwitchesAZoneForItsOwnTerminalOnly)
{
    TNodAttribZone* hall = Zone("Hall");
    Set(P::CodeCons, "12");
    Set(P::CodeComm, "305");
    Set(P::ZoneCodeProtect, "1");
    TTerminal a(*terminal);
    TTerminal b(*terminal);
    a.Keys("13"); // Zones, protected: the code screen
    ASSERT_EQ(a.Session().state, S::CodeEntry);
    EXPECT_EQ(a.Line(2), "Code:               ");
    EXPECT_TRUE(a.socket.TraceMasked());
    a.Keys(EnterCode("305"));
    // The code shows as stars, never as its digits.
    EXPECT_EQ(a.Line(2), "Code:***            ");
    EXPECT_EQ(a.Line(4).substr(0, 7), "  -  5 ");
    a.Keys("4");
    ASSERT_EQ(a.Session().state, S::Zones);
    EXPECT_FALSE(a.socket.TraceMasked());
    EXPECT_EQ(a.Line(4), "  #    #   ##   ##  ");
    a.Keys("3");
    EXPECT_FALSE(hall->InService());
    a.Keys("3");
    EXPECT_TRUE(hall->InService());
    // The other terminal on the same node has entered nothing: it is asked for a code.
    b.Keys("13");
    EXPECT_EQ(b.Session().state, S::CodeEntry);
    EXPECT_TRUE(b.Session().code.empty());
}

TEST_F(VisualStd, ViewingCodeShowsZonesWithoutSwitchingThem)
{
    TNodAttribZone* hall = Zone("Hall");
    Set(P::CodeCons, "7");
    Set(P::ZoneCodeProtect, "1");
    TTerminal t(*terminal);
    t.Keys("13" + EnterCode("7") + "4");
    ASSERT_EQ(t.Session().state, S::Zones);
    // The enter symbol is shown (the menu is protected), but key 3 switches nothing.
    EXPECT_EQ(t.Line(4), "  #    #   ##   ##  ");
    t.Keys("3");
    EXPECT_TRUE(hall->InService());
    // The code holds while the session lasts: the status menu shows "Q" on the main menu.
    t.Session().state = S::MainMenu;
    t.socket.RequestRedraw(false);
    t.Read();
    EXPECT_EQ(t.Line(4), "  #    #   ##   Q   ");
    // Key 4 logs out.
    t.Keys("4");
    EXPECT_TRUE(t.Session().code.empty());
    EXPECT_EQ(t.Line(4), "  #    #   ##       ");
}

TEST_F(VisualStd, CodeScreenRefusesWrongAndEmptyCodes)
{
    Set(P::CodeCons, "12");
    Set(P::JrnlCodeProtect, "1");
    TTerminal t(*terminal);
    // Nothing entered: refusal and back to the main menu.
    t.Keys("3");
    ASSERT_EQ(t.Session().state, S::CodeEntry);
    t.Keys("4");
    EXPECT_EQ(t.Session().state, S::MainMenu);
    EXPECT_EQ(t.model.buzzer, "11");
    // A wrong code: the same.
    t.model.buzzer.clear();
    t.Keys("3" + EnterCode("13") + "4");
    EXPECT_EQ(t.Session().state, S::MainMenu);
    EXPECT_EQ(t.model.buzzer, "11");
    EXPECT_TRUE(t.Session().code.empty());
    // Sixteen digits: the sixteenth is not kept.
    t.Keys("3" + std::string(16, '3'));
    EXPECT_EQ(t.Session().code, std::string(15, '0'));
    EXPECT_EQ(t.Line(2), "Code:" + std::string(15, '*'));
    // Keys 1 and 2 wrap the digit.
    t.Keys("1");
    EXPECT_EQ(t.Line(4).substr(5, 1), "9");
    t.Keys("2");
    EXPECT_EQ(t.Line(4).substr(5, 1), "0");
    t.Keys("4");
    EXPECT_EQ(t.Session().state, S::MainMenu);
    // The right code opens the menu that asked for it; the main menu then shows "Q".
    t.Keys("3" + EnterCode("12") + "4");
    EXPECT_EQ(t.Session().state, S::JournalMenu);
}

TEST_F(VisualStd, JournalEventsAndPeriods)
{
    const TKernelTime now = NowLocal();
    const std::int32_t first = Event("Pump 1 fault", static_cast<std::uint32_t>(now - 7200));
    Event("Door open", static_cast<std::uint32_t>(now - 600), "Open");
    const std::int32_t last
        = Event(std::string(20, 'A') + std::string(20, 'B') + "CCCCC", static_cast<std::uint32_t>(now));
    TTerminal t(*terminal);
    t.Keys("3");
    ASSERT_EQ(t.Session().state, S::JournalMenu);
    // The journal glyph set: a full redraw defined it.
    EXPECT_EQ(t.Line(1), "Visual              ") << t.model.Text();
    EXPECT_EQ(t.Line(2), ">Evenement recent   ");
    EXPECT_EQ(t.Line(3), " Since:Always       ");
    // Choice 1: the oldest event.
    t.Keys("3");
    ASSERT_EQ(t.Session().state, S::JournalEvent);
    EXPECT_EQ(t.Session().eventId, first);
    EXPECT_EQ(t.Line(2), "Pump 1 fault        ");
    EXPECT_EQ(t.Line(3), "On                  ");
    EXPECT_EQ(t.Line(4), " ##   ##   LIB.  ## ");
    t.Keys("1");
    EXPECT_EQ(t.Line(2), "Door open           ");
    t.Keys("1");
    EXPECT_EQ(t.Session().eventId, last);
    // The label view: characters 1-20, then 21-40.
    t.Keys("3");
    EXPECT_EQ(t.Line(1), "Legend              ");
    EXPECT_EQ(t.Line(2), std::string(20, 'A'));
    EXPECT_EQ(t.Line(3), std::string(20, 'B'));
    t.Keys("3");
    // No newer event: refusal, and the event is forgotten.
    t.Keys("1");
    EXPECT_EQ(t.model.buzzer, "11");
    EXPECT_EQ(t.Session().eventId, 0);
    // Back to the journal menu, the period screen: one hour back finds the newest events older first.
    t.Keys("4");
    ASSERT_EQ(t.Session().state, S::JournalMenu);
    t.Keys("2");
    EXPECT_EQ(t.Line(2), ">Since:Always       ");
    t.Keys("3");
    ASSERT_EQ(t.Session().state, S::JournalPeriod);
    t.Keys("222");
    EXPECT_EQ(t.Line(2), " Since:1 hour       ");
    EXPECT_EQ(t.Line(3), " " + SecondsToText(JournalPeriodStart(3, NowLocal()), 2));
    t.Keys("3");
    ASSERT_EQ(t.Session().state, S::JournalEvent);
    EXPECT_EQ(t.Line(2), "Door open           ");
    t.Keys("4");
    EXPECT_EQ(t.Line(1), "Visual             D") << "a period is chosen";
    // The journal menu's ends refuse.
    t.Keys("2");
    t.model.buzzer.clear();
    t.Keys("2");
    EXPECT_EQ(t.model.buzzer, "11");
}

TEST_F(VisualStd, ValuesAreSetFromTheListsOfStatus)
{
    auto* pump
        = static_cast<TNodRessDigital*>(folder->CreateResourceNamed(TNodRessDigital::StaticClass(), nullptr, "PUMP"));
    auto* level
        = static_cast<TNodRessAnalog*>(folder->CreateResourceNamed(TNodRessAnalog::StaticClass(), nullptr, "LEVEL"));
    ASSERT_NE(pump, nullptr);
    ASSERT_NE(level, nullptr);
    (void)pump->SetPropText(TRessProp::Title, "Pump");
    (void)level->SetPropText(TRessProp::Title, "Level");
    TNodSet* plant = MakeSet("PLANT", { pump, level });
    (void)plant->SetPropText(TNodSet::kPropTitle, "Plant");
    Run(200);
    TTerminal t(*terminal);
    t.Keys("23"); // Status
    ASSERT_EQ(t.Session().state, S::StatusLists);
    EXPECT_EQ(t.Line(1), "Lists of status     ");
    EXPECT_EQ(t.Line(2), "Plant               ");
    t.Keys("3");
    ASSERT_EQ(t.Session().state, S::Resources);
    EXPECT_EQ(t.Line(1), "Pump                ");
    EXPECT_EQ(t.Line(4), "  #    #   ##   ##  ");
    // A list of choices: Automatic, then the two states; the second choice is set.
    t.Keys("3");
    ASSERT_EQ(t.Session().state, S::ValueEntry);
    EXPECT_EQ(t.Line(2), "New Value:          ");
    EXPECT_EQ(t.Line(3).substr(0, 9), "Automatic");
    t.Keys("13");
    EXPECT_EQ(t.Session().state, S::Resources);
    EXPECT_EQ(pump->GetPropText(TRessDigitalProp::Manual), "1");
    // The analog resource: a value entered digit by digit, then set as a manual value.
    t.Keys("1");
    EXPECT_EQ(t.Line(1), "Level               ");
    t.Keys("3");
    ASSERT_EQ(t.Session().state, S::ValueEntry);
    EXPECT_EQ(t.Line(2), "Mode : Automatic    ");
    t.Keys("4"); // mode 2
    t.Keys("3"); // RAZ: "0"
    t.Keys("4"); // mode 3
    t.Keys("2"); // back to mode 1
    EXPECT_EQ(terminal->EditMode(), 1);
    t.Keys("2223"); // "0" + "3"
    EXPECT_EQ(t.Line(3), "Value:03            ");
    t.Keys("4");
    EXPECT_EQ(t.Line(4).substr(0, 15), "Manu  Auto RAZ ");
    t.Keys("1");
    EXPECT_EQ(t.Session().state, S::Resources);
    EXPECT_EQ(level->GetPropText(TRessAnalogProp::Manual), "1");
    EXPECT_DOUBLE_EQ(level->GetPropDouble(TRessAnalogProp::ManualVal), 3.0);

    // With EtatCodeProtect, values are set at control level only.
    Set(P::EtatCodeProtect, "1");
    Set(P::CodeComm, "9");
    t.Keys("3");
    EXPECT_EQ(t.Session().state, S::Resources);
    EXPECT_EQ(t.Line(4), "  #    #        ##  ");
    // A set that goes while it is shown: bell, back to the list of sets.
    const int bells = t.model.bells;
    root->FreeChild(*plant);
    t.Keys("1");
    EXPECT_EQ(t.Session().state, S::StatusLists);
    EXPECT_EQ(t.model.bells, bells + 1);
    EXPECT_EQ(t.Line(2), "                    ");
}

TEST_F(VisualStd, BuzzerSoundsUntilAKeyAndTheTerminalLogsOut)
{
    Set(P::CodeCons, "5");
    Set(P::ZoneCodeProtect, "1");
    Set(P::Delay, "30");
    TTerminal t(*terminal);
    module->SetToggleBeep(true);
    EXPECT_TRUE(terminal->Buzzer());
    for (int i = 0; i < 210; ++i) {
        Run(10);
        t.Tick();
    }
    EXPECT_EQ(t.model.buzzer, "20");
    // The first key silences it and resets the module's input.
    t.Keys("1");
    EXPECT_EQ(t.model.buzzer, "00");
    EXPECT_FALSE(module->ToggleBeep());
    EXPECT_FALSE(terminal->Buzzer());
    for (int i = 0; i < 210; ++i) {
        Run(10);
        t.Tick();
    }
    EXPECT_EQ(t.model.buzzer, "00");
    // A code entered, then 30 s without a key: back to the main menu, logged out.
    t.Keys("3" + EnterCode("5") + "4");
    ASSERT_EQ(t.Session().state, S::Zones);
    EXPECT_EQ(t.Session().code, "5");
    Run(29000);
    t.Tick();
    EXPECT_EQ(t.Session().state, S::Zones);
    Run(1100);
    t.Tick();
    t.Tick();
    EXPECT_EQ(t.Session().state, S::MainMenu);
    EXPECT_TRUE(t.Session().code.empty());
    // With Delay 0 a session stays where it is.
    Set(P::Delay, "0");
    t.Keys("13");
    const S state = t.Session().state;
    Run(120000);
    t.Tick();
    EXPECT_EQ(t.Session().state, state);
}

TEST_F(VisualStd, HistoriesStepThroughTheRecordsOfATrace)
{
    auto* tank
        = static_cast<TNodRessAnalog*>(folder->CreateResourceNamed(TNodRessAnalog::StaticClass(), nullptr, "TANK"));
    ASSERT_NE(tank, nullptr);
    TNod* made = tank->ChildById(TRessProp::FNCT)->CreateChild(TNodFnctTraceAnalog::StaticClass(), "T1", true);
    auto* block = made != nullptr ? made->As<TNodFnctTrace>() : nullptr;
    ASSERT_NE(block, nullptr);
    ASSERT_NE(block->Trace(), nullptr);
    Run(9000); // past the program's first 10 seconds
    const TKernelTime now = NowLocal();
    ASSERT_TRUE(block->Trace()->AddSample(TraceRecord::Analog(static_cast<std::uint32_t>(now - 120), 10.0)));
    ASSERT_TRUE(block->Trace()->AddSample(TraceRecord::Analog(static_cast<std::uint32_t>(now - 60), 12.5)));
    ASSERT_TRUE(block->Trace()->AddSample(TraceRecord::Analog(static_cast<std::uint32_t>(now), 10.0)));
    Set(P::TraceEnabled, "1");
    TTerminal t(*terminal);
    t.Keys("2"); // the last entry: Histories
    EXPECT_EQ(t.Line(2), ">Histories          ");
    t.Keys("3");
    ASSERT_EQ(t.Session().state, S::Histories);
    EXPECT_EQ(t.Line(2), terminal->LineText(block->GetCaption()));
    // The newest record, with its change from the one before.
    t.Keys("3");
    ASSERT_EQ(t.Session().state, S::HistoryRecord);
    EXPECT_EQ(t.Line(2), terminal->LineText(SecondsToText(now, 1)));
    EXPECT_EQ(t.Line(3), "10.0000 (-20.00%)   ");
    EXPECT_EQ(t.Line(4), "  #    #   1er   ## ");
    t.Keys("2");
    EXPECT_EQ(t.Line(3), "12.5000 (+25.00%)   ");
    t.Keys("2");
    EXPECT_EQ(t.Line(3), "10.0000 (-20.00%)   ");
    EXPECT_EQ(t.Line(2), terminal->LineText(SecondsToText(now - 120, 1)));
    // Nothing older: refusal, the record stays.
    t.Keys("2");
    EXPECT_EQ(t.model.buzzer, "11");
    EXPECT_EQ(t.Line(2), terminal->LineText(SecondsToText(now - 120, 1)));
    t.Keys("1");
    EXPECT_EQ(t.Line(3), "12.5000 (+25.00%)   ");
    t.Keys("3");
    EXPECT_EQ(t.Line(2), terminal->LineText(SecondsToText(now, 1)));
    t.Keys("4");
    EXPECT_EQ(t.Session().state, S::MainMenu);
}

TEST_F(VisualStd, RandomKeysNeverLeaveTheScreenOrTouchWhatWent)
{
    Set(P::TraceEnabled, "1");
    Set(P::CodeComm, "1");
    Set(P::ZoneCodeProtect, "1");
    std::vector<TNod*> doomed;
    for (int i = 0; i < 3; ++i) {
        doomed.push_back(Zone("Zone " + std::to_string(i)));
        auto* ress = folder->CreateResourceNamed(TNodRessAnalog::StaticClass(), nullptr, "A" + std::to_string(i));
        auto* digital = folder->CreateResourceNamed(TNodRessDigital::StaticClass(), nullptr, "D" + std::to_string(i));
        doomed.push_back(ress);
        doomed.push_back(MakeSet("S" + std::to_string(i), { ress, digital }));
        Event("Event " + std::to_string(i), static_cast<std::uint32_t>(NowLocal() - 100 * i));
    }
    TTerminal a(*terminal);
    TTerminal b(*terminal);
    std::mt19937 random(20261215);
    std::set<int> visited;
    for (int step = 0; step < 4000; ++step) {
        TTerminal& t = step % 3 == 0 ? b : a;
        if (t.socket.Session() == nullptr) t.socket.Attach(terminal);
        t.Keys(std::string(1, static_cast<char>('0' + random() % 6)));
        if (step % 500 == 499 && !doomed.empty()) {
            // Something an operator is looking at goes.
            TNod* gone = doomed[random() % doomed.size()];
            std::erase(doomed, gone);
            gone->Parent()->FreeChild(*gone);
        }
        if (step % 50 == 0) {
            Run(1000);
            t.Tick();
        }
        ASSERT_EQ(t.model.unknown, 0) << "step " << step << ": " << t.model.Text();
        if (t.socket.Session() != nullptr) visited.insert(static_cast<int>(t.Session().state));
    }
    // The walk went through the screens, not round the main menu.
    EXPECT_GE(visited.size(), 9U);
}

TEST_F(VisualStd, SetListKeepsItsSetsAcrossALoad)
{
    TNodSet* a = MakeSet("A", {});
    TNodSet* list = module->SetList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->Contains(a));
    EXPECT_FALSE(module->AddSet(module)) << "only sets";
    // The list's saved text names the set; written back, it holds the set itself, not its members.
    const std::string saved = list->GetPropText(TNodSet::kPropList);
    EXPECT_TRUE(module->RemoveSet(a));
    EXPECT_FALSE(list->Contains(a));
    ASSERT_TRUE(list->SetPropText(TNodSet::kPropList, saved));
    Run(100);
    EXPECT_TRUE(list->Contains(a)) << saved;
    EXPECT_EQ(terminal->Sets().size(), 1U);
}

TEST_F(VisualStd, TerminalModelWalksTheMenusOnALine)
{
    Zone("Boiler room");
    Set(P::CodeComm, "2");
    Set(P::ZoneCodeProtect, "1");
    Event("Pump 1 fault", static_cast<std::uint32_t>(NowLocal() - 60));
    auto* level
        = static_cast<TNodRessAnalog*>(folder->CreateResourceNamed(TNodRessAnalog::StaticClass(), nullptr, "LEVEL"));
    (void)level->SetPropText(TRessProp::Title, "Tank level");
    (void)MakeSet("TANKS", { level })->SetPropText(TNodSet::kPropTitle, "Tanks");
    TNodAttribZone* zone = static_cast<TNodAttribZone*>(terminal->Zones().front());
    ASSERT_NO_FATAL_FAILURE(StartTerminal({ "wait:Hall terminal", "wait:>Log", "key:1", "wait:>Zones", "key:3",
        // Zones are protected: the code screen; "2" entered shows one star and opens the zones.
        "wait:Code:", "key:2", "key:2", "key:3", "wait:Code:*", "key:4", "wait:Boiler room", "wait:In service", "key:3",
        "wait:Out of order", "dump",
        // Back: a fresh session on the main menu, without the code.
        "key:4", "wait:>Log", "key:3", "wait:>Evenement recent", "key:3", "wait:Pump 1 fault", "dump", "key:4",
        "wait:>Evenement recent", "key:4", "wait:>Log", "key:2", "wait:>Status", "key:3", "wait:Lists of status",
        "wait:Tanks", "key:3", "wait:Tank level", "dump", "key:1", "wait:Tank level" }));
    ASSERT_TRUE(Pump([&] { return peer->Done(); }, 90)) << PeerOutput();
    EXPECT_EQ(peer->ExitCode(), 0) << PeerOutput();
    EXPECT_FALSE(zone->InService()) << PeerOutput();
    const std::string out = PeerOutput();
    EXPECT_NE(out.find("SCREEN Boiler room         |Out of order        |"), std::string::npos) << out;
    EXPECT_NE(out.find("|Pump 1 fault        |On                  |"), std::string::npos) << out;
    EXPECT_NE(out.find("SCREEN Tank level          |"), std::string::npos) << out;
    // The main glyph set was defined last (slot 0 the diamond), the refusal never sounded.
    EXPECT_NE(out.find("GLYPH 0 0000040e1f0e0400"), std::string::npos) << out;
    EXPECT_NE(out.find("UNKNOWN 0"), std::string::npos) << out;
}

} // namespace
