// The operator terminal's link ("Visual", protocol 6) and its screen node. The glyph commands and the
// screen's text folding are checked on their bytes; key messages are fed to a terminal session directly;
// and the whole road runs against tests/peers/visual_terminal.py, a terminal model keeping its own 4 x 20
// screen from the bytes it receives, on a socat pseudo-terminal pair: the COM Visual network opens the
// port on its own, the session attaches the offered screen 4 s later, keys come back as ESC "F" n, Show
// moves the terminal to another screen, and going back reaches the enclosing screen.

#include "comm/CommContext.h"
#include "comm/Net_Connexion.h"
#include "entries/FuzzSeeds.h"
#include "entries/FuzzVisualKeys.h"
#include "html/HTMLContext.h"
#include "kelbus/Mess_Visual.h"
#include "kelbus/Visual_Icon.h"
#include "kelbus/Visual_Screen.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "platform/os/Files.h"
#include "support/FakeClock.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"
#include "tree/Nod_BDClass.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

struct TTestSession : TVisualSession {
    std::string lastKey = "none";
    int keys = 0;
    int cycles = 0;
};

// A screen that shows its title, the last key and a diamond glyph; key 0 goes back to the enclosing
// screen, key 9 sounds the refusal signal.
class TTestScreen : public TNodScreen {
public:
    DORVAN_NOD_CLASS(TTestScreen);
    static inline int s_opened = 0;
    static inline int s_closed = 0;
    bool refuse = false;

    bool OpenSession(TSocketVisual& /*socket*/, std::unique_ptr<TVisualSession>& session) override
    {
        if (refuse) return false;
        session = std::make_unique<TTestSession>();
        ++s_opened;
        return true;
    }
    void Draw(TSocketVisual& /*socket*/, TVisualSession* session, std::string& out, bool update) override
    {
        auto* s = static_cast<TTestSession*>(session);
        if (!update) out += '\x0C';
        out += VisualCursorCmd(1, 1) + '\x14' + LineText(Title());
        out += VisualCursorCmd(2, 1) + LineText("Key " + s->lastKey);
        out += VisualGlyphDefCmd(17, 0) + VisualCursorCmd(3, 1) + VisualGlyphCmd(0) + PlainText("Temp\xe9rature");
    }
    void Key(TSocketVisual& socket, TVisualSession* session, bool lowerCase, std::uint8_t key) override
    {
        auto* s = static_cast<TTestSession*>(session);
        ++s->keys;
        if (key == 0) {
            socket.ToParentScreen();
            return;
        }
        if (key == 9)
            socket.Send("\x1B"
                        "B11");
        s->lastKey = std::string(1, lowerCase ? 'f' : 'F') + static_cast<char>('0' + key);
        socket.RequestRedraw(true);
    }
    void Cycle(TSocketVisual& /*socket*/, TVisualSession* session) override
    {
        ++static_cast<TTestSession*>(session)->cycles;
    }
    void CloseSession(TSocketVisual& /*socket*/, TVisualSession* /*session*/) override { ++s_closed; }
};
DORVAN_NOD_CLASS_DEF(TTestScreen, TNodScreen, ClassInfoDefault(1, 0))

// The node that offers a screen to the terminals below it (the terminal module's part).
class TTestHost : public TNodVarBoolean, public TVisualScreenHost {
public:
    DORVAN_NOD_CLASS(TTestHost);
    TNodScreen* offered = nullptr;
    TNodScreen* VisualScreen() const override { return offered; }
};
DORVAN_NOD_CLASS_DEF(TTestHost, TNodVarBoolean, ClassInfoDefault(1, 0))

std::string Hex(std::string_view bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

TEST(VisualGlyphs, CommandsCarryTheTableRows)
{
    EXPECT_EQ(Hex(VisualGlyphDefCmd(17, 0)),
        "0f30000004"
        "0e1f0e0400");
    EXPECT_EQ(Hex(VisualGlyphDefCmd(20, 7)), "0f371f171b1d1d1b171f");
    EXPECT_EQ(Hex(VisualGlyphDefCmd(0, 3)), "0f331f1f1f1f1f1f1f1f");
    EXPECT_EQ(Hex(VisualGlyphCmd(5)), "1905");
    EXPECT_EQ(Hex(VisualCursorCmd(1, 1)), "1f4141");
    EXPECT_EQ(Hex(VisualCursorCmd(4, 20)), "1f4454");
    // Nothing for a glyph beyond the table or a slot beyond 7.
    EXPECT_EQ(VisualGlyphDefCmd(21, 0), "");
    EXPECT_EQ(VisualGlyphDefCmd(3, 8), "");
    EXPECT_EQ(VisualGlyphCmd(8), "");
}

class VisualScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        IntlSetLanguage(kLanguageEnglish);
        RegisterTreeClasses(registry);
        RegisterVisualClasses(registry);
        ASSERT_TRUE(RegisterVisualProtocol(commContext.protocols));
        TTestScreen::s_opened = 0;
        TTestScreen::s_closed = 0;
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        root->Run();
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
    template <class T> T* Add(TNod& parent, std::string_view name)
    {
        auto* node = static_cast<T*>(TNod::Create(T::StaticClass(), name, parent));
        node->Command(TNodCommand::Start);
        return node;
    }
    void Run(std::int64_t ms)
    {
        clock.Advance(ms, [this] { root->Run(); });
    }
    bool Pump(const std::function<bool()>& done, int seconds = 30, int fakeMs = 10)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            if (fakeMs > 0) Run(fakeMs);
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
    bool PeerSaid(std::string_view text) { return PeerOutput().find(text) != std::string::npos; }
    // The terminal on a COM Visual network under the host, against the terminal model running `steps`.
    void StartTerminal(const std::vector<std::string>& steps)
    {
        pair = std::make_unique<TPtyPair>(m_folder.Path() + "tty");
        ASSERT_TRUE(pair->Ready()) << "socat did not start";
        m_hard->WriteString("TELECOM", "COM5", pair->ProgramEnd());
        std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath("visual_terminal.py"), pair->PeerEnd() };
        argv.insert(argv.end(), steps.begin(), steps.end());
        peer = std::make_unique<TPeerProcess>(argv);
        net = static_cast<TNodNetComVisual*>(TNod::Create(TNodNetComVisual::StaticClass(), "Net", *host));
        ASSERT_TRUE(net->SetPropText(TNodNetCom::kPropFormat, "COM5|9600|0|8|1"));
        net->Command(TNodCommand::Start);
        (void)net->SetBool(false);
        (void)net->SetBool(true);
        Run(20);
    }
    TSocketVisual* Terminal() const
    {
        auto* cnx = dynamic_cast<TNodConnexion*>(net->ChildById(TNodNetCom::kConnexionId));
        return cnx != nullptr ? dynamic_cast<TSocketVisual*>(cnx->Socket()) : nullptr;
    }

    TTempFolder m_folder;
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TFakeClock clock;
    std::unique_ptr<THard_Win> m_hard;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TTestHost* host = nullptr;
    TNodNetComVisual* net = nullptr;
    std::unique_ptr<TPtyPair> pair;
    std::unique_ptr<TPeerProcess> peer;
};

TEST_F(VisualScreen, FoldsAndFitsTexts)
{
    auto* screen = Add<TTestScreen>(*root, "MAIN");
    EXPECT_EQ(screen->Title(), "MAIN");
    EXPECT_EQ(screen->GetCaption(), "MAIN");
    EXPECT_EQ(screen->Lines(), 4);
    EXPECT_EQ(screen->Columns(), 20);
    struct Case {
        std::string in;
        std::string plain;
    };
    const Case cases[] = {
        { "Temp\xe9rature", "Temperature" }, // é -> e
        { "\xe9T\xe9", "ETe" }, // upper case before an upper-case letter; the last stays lower case
        { "ABC", "ABC" },
        { "20\xb0"
          "C",
            "20 C" }, // the degree sign is no letter
        { "\xe0\xe2\xe4\xe7\xe8\xea\xeb\xec\xee\xef\xf2\xf4\xf6\xf9\xfb\xfc", "aaaceeeiiiooouuu" },
        { "a\tb\x01\xff", "a b  " }, { "\xc9t\xe9", " te" }, // an upper-case accented letter is not folded
    };
    for (const Case& c : cases) EXPECT_EQ(TNodScreen::PlainText(c.in), c.plain) << Hex(c.in);
    EXPECT_EQ(screen->FitText("OK"), "OK" + std::string(18, ' '));
    EXPECT_EQ(screen->FitText(std::string(25, 'x')), std::string(20, 'x'));
    EXPECT_EQ(screen->LineText("Caf\xe9 " + std::string(30, 'y')), "Cafe " + std::string(15, 'y'));
    // The title is cut to 19 characters.
    EXPECT_TRUE(screen->SetPropText(TNodScreen::kPropTitle, std::string(25, 'T')));
    EXPECT_EQ(screen->Title(), std::string(19, 'T'));
}

TEST_F(VisualScreen, KeyMessagesAreParsedAcrossReceptions)
{
    auto* screen = Add<TTestScreen>(*root, "MAIN");
    TSocketVisual socket { ConnParams {} };
    socket.Attach(screen);
    ASSERT_EQ(socket.AttachedScreen(), screen);
    auto* session = static_cast<TTestSession*>(socket.Session());
    const auto feed = [&](std::string_view bytes) {
        TBuffer buffer;
        buffer.AddStr(bytes);
        EXPECT_EQ(socket.OnReceive(buffer), TStatus::Ok);
        EXPECT_TRUE(buffer.IsEmpty());
    };
    feed("x\x1bG\x1b"
         "F3");
    EXPECT_EQ(session->keys, 1);
    EXPECT_EQ(session->lastKey, "F3");
    feed("\x1b"
         "f7");
    EXPECT_EQ(session->lastKey, "f7");
    feed("\x1b"
         "FA"); // no digit: dropped whole
    EXPECT_EQ(session->keys, 2);
    EXPECT_EQ(socket.PendingInput(), 0U);
    feed("\x1b"
         "F"); // cut in two: waits for its last byte
    EXPECT_EQ(session->keys, 2);
    EXPECT_EQ(socket.PendingInput(), 2U);
    feed("2");
    EXPECT_EQ(session->lastKey, "F2");
    feed("\x1b");
    feed("f");
    feed("4");
    EXPECT_EQ(session->lastKey, "f4");
    // A flood without a key never holds more than 255 bytes, and a key after it is still read.
    feed(std::string(1000, 'z'));
    EXPECT_EQ(socket.PendingInput(), 0U);
    feed(std::string(300, '\x1b'));
    EXPECT_LE(socket.PendingInput(), TSocketVisual::kPendingMax);
    feed("F5");
    EXPECT_EQ(session->lastKey, "F5");
    EXPECT_EQ(session->keys, 5);

    // Without a screen attached, keys are dropped.
    socket.Detach(screen);
    EXPECT_EQ(socket.AttachedScreen(), nullptr);
    EXPECT_EQ(TTestScreen::s_closed, 1);
    feed("\x1b"
         "F1");
    EXPECT_EQ(socket.PendingInput(), 0U);
}

TEST_F(VisualScreen, RefusedSessionAndMissingOutput)
{
    auto* screen = Add<TTestScreen>(*root, "MAIN");
    screen->refuse = true;
    TSocketVisual socket { ConnParams {} };
    socket.Attach(screen);
    EXPECT_EQ(socket.AttachedScreen(), nullptr);
    EXPECT_EQ(TTestScreen::s_opened, 0);
    // Output while no output buffer exists (the link is not open) closes the socket with Error Memory.
    socket.Send("x");
    EXPECT_TRUE(socket.IsClosed());
}

TEST_F(VisualScreen, TerminalModelFollowsTheScreens)
{
    host = Add<TTestHost>(*root, "TERM");
    auto* main = Add<TTestScreen>(*root, "MAIN");
    auto* sub = Add<TTestScreen>(*main, "SUB");
    host->offered = main;
    ASSERT_NO_FATAL_FAILURE(StartTerminal({ "wait:MAIN", "wait:Key none", "key:3", "wait:Key F3", "lkey:7",
        "wait:Key f7", "raw:781b471b4635", "wait:Key F5", "raw:1b4641", "split:2", "wait:Key F2", "key:9",
        "wait:Key F9", "dump", "wait:SUB", "key:0", "wait:MAIN", "dump" }));
    ASSERT_EQ(net->Port() != nullptr, true);
    auto* cnx = dynamic_cast<TNodConnexion*>(net->ChildById(TNodNetCom::kConnexionId));
    ASSERT_NE(cnx, nullptr);
    EXPECT_EQ(cnx->Params().ProtocolId, kProtocolVisual);

    // Opened at once, attached 4 s later.
    ASSERT_TRUE(Pump([&] { return Terminal() != nullptr; }, 10));
    TSocketVisual* terminal = Terminal();
    EXPECT_EQ(terminal->OfferedScreen(), main);
    Run(3000);
    EXPECT_EQ(terminal->AttachedScreen(), nullptr);
    ASSERT_TRUE(Pump([&] { return terminal->AttachedScreen() == main; }, 10));

    // The model reads the keys back from the screen; then Show moves it to the sub-screen at once.
    ASSERT_TRUE(Pump([&] { return PeerSaid("SCREEN MAIN"); })) << PeerOutput();
    EXPECT_TRUE(PeerSaid("SCREEN MAIN                |Key F9              |#Temperature")) << PeerOutput();
    EXPECT_EQ(static_cast<TTestSession*>(terminal->Session())->keys, 5);
    EXPECT_TRUE(sub->SetPropBool(TNodScreen::kPropShow, true));
    EXPECT_FALSE(sub->GetPropBool(TNodScreen::kPropShow));
    EXPECT_EQ(terminal->AttachedScreen(), sub);
    // Key 0 goes back to the enclosing screen with a new session.
    ASSERT_TRUE(Pump([&] { return peer->Done(); })) << PeerOutput();
    EXPECT_EQ(peer->ExitCode(), 0) << PeerOutput();
    EXPECT_EQ(terminal->AttachedScreen(), main);
    EXPECT_EQ(static_cast<TTestSession*>(terminal->Session())->keys, 0);
    EXPECT_TRUE(PeerSaid("GLYPH 0 000004"
                         "0e1f0e0400"))
        << PeerOutput();
    EXPECT_TRUE(PeerSaid("BUZZER 11")) << PeerOutput();
    EXPECT_TRUE(PeerSaid("UNKNOWN 0")) << PeerOutput();
    EXPECT_TRUE(PeerSaid("CLEARS 3")) << PeerOutput(); // MAIN, SUB, MAIN again: the keys redraw in place
    // Idle: the screen's Cycle runs at each tick.
    Run(100);
    EXPECT_GT(static_cast<TTestSession*>(terminal->Session())->cycles, 5);

    // A destroyed screen ends its sessions; the terminal then waits for a screen to be offered.
    const int closedBefore = TTestScreen::s_closed;
    root->FreeChild(*main);
    Run(20);
    EXPECT_EQ(TTestScreen::s_closed, closedBefore + 1);
    EXPECT_EQ(terminal->AttachedScreen(), nullptr);
    EXPECT_EQ(terminal->OfferedScreen(), nullptr);
    host->offered = nullptr;
}

} // namespace

namespace {

TEST(VisualKeysFuzz, RandomReceptionsGiveOnlyDigitKeys)
{
    FuzzRandomRounds(FuzzVisualKeys, FuzzSeeds("fuzz_visual_keys"), 20261215, 500);
}

} // namespace
