// The monitor console on a fake output and the faked kernel clock: banner and login, the line editor,
// the history, the listings, idle logout, every command's answer, the scratch-area memory commands,
// downloads and the device registry.

#include "console/K2Monitor.h"

#include "comm/CommContext.h"
#include "console/Mess_Monitor.h"
#include "kernel/Hard.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Context.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "platform/os/Clock.h"
#include "support/FakeClock.h"
#include "tree/Nod.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Drives a TMonitor as a line would: bytes go in through Input, time passes through Poll on a fake
// clock, and the text it writes gathers in one string that the tests take and compare. The console
// stays silent for its first two seconds, so tests advance the clock or call Login before they
// expect a dialogue. Typing is echoed at once, while an answer comes at Enter or over later polls,
// which is why Run drops the echo and then polls. The closing tests use the device registry and
// the TELNET filter directly, without a console.
constexpr std::string_view kPrompt = "\r\n\n>>";

// A node whose property table says that "Serial" is not written (its flags, though the field could be)
// and that "Code" is a secret (its name says nothing of it).
class TConsolePanel : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TConsolePanel);
    std::int32_t serial = 4711;
    std::string code = "2468";
    std::string label;
};

// Serial's flags lack the 0x20 that the two others carry (0x97 against 0xB7); that difference is
// what gets a write refused. Code and Label have equal flags, so the masking of Code comes from
// Secret() alone.
constinit const TNodPropDecl TConsolePanel::kProps[] = {
    NodProp(1, "Serial", TNodPropVirtualLong::StaticClass, 0x97).Member<&TConsolePanel::serial>(),
    NodProp(2, "Code", TNodPropVirtualString::StaticClass, 0xB7).Member<&TConsolePanel::code>().Secret(),
    NodProp(3, "Label", TNodPropVirtualString::StaticClass, 0xB7).Member<&TConsolePanel::label>(),
};
DORVAN_NOD_CLASS_DEF(TConsolePanel, TNodFolder, ClassInfoDefault(0, 9400))

// A node on the kernel's clock that notes the seconds since start at each tick of its 5 s period, and at
// the fall of a 30 s watchdog armed when it starts (a millisecond timer, as the links keep theirs).
class TShiftWatch : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TShiftWatch);
    void StateChanged(TNodCommand kind) override
    {
        // The base class handles the change first; this class then adds its own work for Start and
        // Tick.
        TNodFolder::StateChanged(kind);
        if (kind == TNodCommand::Start) {
            MsTimerSet(watchdog, 30000);
            TickEnable(true);
        }
        if (kind != TNodCommand::Tick) return;
        // The stopped value is tested first, so an unarmed timer is not asked whether it expired.
        // The fall is noticed at a tick, so the time noted is that of a 5 s beat.
        if (watchdog != kMsTimerStopped && MsTimerExpired(watchdog)) watchdogAt = Uptime();
        beats.push_back(Uptime());
        TickEvery(5000, due);
    }
    std::vector<std::int32_t> beats;
    MsTimer watchdog = kMsTimerStopped;
    // -1 means the watchdog has not fallen; 0 would be a valid uptime.
    std::int32_t watchdogAt = -1;
    // Kept in the node because TickEvery gets the same variable again at the next tick.
    std::uint64_t due = 0;
};
DORVAN_NOD_CLASS_DEF(TShiftWatch, TNodFolder, ClassInfoDefault(0, 9401))

std::uint8_t TestLogin(std::string_view identity, std::string_view password)
{
    // The result is the user level: 4 is let in, 3 is a known user whom the console still turns
    // away, and 0 is a failed check.
    if (identity == "admin" && password == "secret") return 4;
    if (identity == "op" && password == "op") return 3;
    return 0;
}

class MonitorConsole : public ::testing::Test {
protected:
    void SetUp() override { Make(); }

    // Also called by tests in mid-course to start over with a new console. The new one waits its
    // two seconds again and asks for a login, but the text already gathered in out stays.
    void Make()
    {
        console = std::make_unique<TMonitor>(
            [this](std::string_view text) { out.append(text); }, root.get(), &comm.monitorDevices, &TestLogin);
    }
    void Type(std::string_view text)
    {
        for (char c : text) console->Input(static_cast<std::uint8_t>(c));
    }
    // Moves the clock on in 10 ms steps, polling the console at each.
    void Advance(std::int64_t ms)
    {
        clock.Advance(ms, [this] { console->Poll(); });
    }
    std::string Take()
    {
        // The swap leaves out empty, so the next call returns just what was written since.
        std::string text;
        text.swap(out);
        return text;
    }
    void Login()
    {
        // The console does not offer its login before two seconds have passed.
        Advance(2000);
        Type("admin\r");
        Type("secret\r");
        // A failed assertion leaves this helper only; the calling test goes on.
        ASSERT_TRUE(console->LoggedIn()) << out;
        // Drops the banner, the login dialogue and the first prompt, so that a test's next Take
        // starts at its own input.
        Take();
    }
    // The answer of one command line: what Enter writes (the echo of the typing is dropped), then the
    // listing polled to its end.
    std::string Run(std::string_view line)
    {
        Type(line);
        Take();
        Type("\r");
        // The count ends the loop for a listing that does not stop by itself. The clock does not
        // move during these polls.
        for (int i = 0; i < 200 && console->ListingRunning(); ++i) console->Poll();
        return Take();
    }

    TKernelContext kernel;
    TCommContext comm;
    TFakeClock clock;
    TNodRootOwner root = TNodRoot::Create(false);
    std::string out;
    // Declared last, so it is destroyed first, while the string its callback appends to, the tree
    // and the device list still exist.
    std::unique_ptr<TMonitor> console;
};

TEST_F(MonitorConsole, NothingBeforeTwoSecondsThenTheBannerOnceAndTheLogin)
{
    Advance(1000);
    EXPECT_EQ(out, "");
    Advance(1000);
    const std::string text = Take();
    // Searching backwards from position 0 can match only at the start, so rfind(..., 0) is a
    // "starts with" test here and below.
    EXPECT_EQ(text.rfind("\fMONITOR v3.1.0\r\nAPPLIC " + ProductBuildText() + "\r\n", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with("\r\n\r\nLogin: ")) << text;
    Advance(1000);
    EXPECT_EQ(Take(), "");
}

TEST_F(MonitorConsole, LoginEchoesThePasswordAsAsterisksAndPrompts)
{
    Advance(2000);
    Take();
    Type("admin\r");
    EXPECT_EQ(Take(), "admin\r\nPassword: ");
    Type("secret");
    EXPECT_EQ(Take(), "******");
    Type("\r");
    EXPECT_EQ(Take(), kPrompt);
    EXPECT_TRUE(console->LoggedIn());
    EXPECT_EQ(console->UserLevel(), 4);
    EXPECT_TRUE(console->History().empty()) << "no login line becomes a command";
}

TEST_F(MonitorConsole, ALevelThreeUserOrAWrongPasswordIsAskedAgainAndTheThirdFailureEnds)
{
    Advance(2000);
    Take();
    // The password is right but level 3 is too low, and this counts as the first of the three
    // failures. A wrong password makes the second, and the one after it ends the session.
    Type("op\rop\r");
    EXPECT_FALSE(console->LoggedIn());
    // The new login prompt is written by a poll, not at Enter, hence the short step.
    Advance(10);
    EXPECT_TRUE(Take().ends_with("\r\nLogin: "));
    Type("admin\rwrong\r");
    EXPECT_FALSE(console->ShouldClose());
    Advance(10);
    Type("admin\rsecret-not\r");
    EXPECT_FALSE(console->LoggedIn());
    EXPECT_TRUE(console->ShouldClose());
    EXPECT_TRUE(Take().ends_with("\r\n### Login refused"));
    Type("admin\rsecret\r");
    EXPECT_FALSE(console->LoggedIn()) << "nothing is taken after the refusal";
}

// What a traffic monitor may show of input arriving in each state: a login name, never a password,
// nothing typed with echo off or into a download.
TEST_F(MonitorConsole, ShownInputStopsWhereTypedSecretsBegin)
{
    // ShownInput answers how many leading bytes may be shown and does not take the input: the
    // console is still waiting for a name afterwards. Here 5 letters and the CR LF make 7.
    EXPECT_EQ(console->ShownInput("admin\r\nsecret\r\n"), 7u) << "typed ahead of the banner: the name";
    Advance(2000);
    EXPECT_EQ(console->ShownInput("adm"), 3u);
    // The length is given because the text holds a zero byte: 5 + 1 + 1 + 6 = 13. CR and NUL
    // together end the name line, so 7 bytes are shown.
    EXPECT_EQ(console->ShownInput(std::string_view("admin\r\0secret", 13)), 7u);
    Type("admin\r");
    EXPECT_EQ(console->ShownInput("s"), 0u) << "the password";
    EXPECT_EQ(console->ShownInput("\r"), 0u);
    Type("secret\r");
    ASSERT_TRUE(console->LoggedIn());
    struct TRow {
        std::string_view typed;
        std::size_t shown;
    };
    // "MR 0" and its CR make 5, then the echo-off key hides the rest. A colon hides what follows
    // only at the start of a line: after "ab" and two backspaces the line is empty again, so 4
    // bytes are shown, while in "x:01" the colon is ordinary text.
    for (const TRow& row : { TRow { "INFO\r\n", 6 }, TRow { "MR 0\r\x14hidden\r", 5 }, TRow { "?\r:C0DE\r", 2 },
             TRow { "ab\b\b:01", 4 }, TRow { "x:01", 4 }, TRow { "\x02\x00", 0 } })
        EXPECT_EQ(console->ShownInput(row.typed), row.shown) << row.typed;
    Type("\x14");
    EXPECT_EQ(console->ShownInput("INFO\r"), 0u) << "echo off";
    Type("\x11");
    Type("DownLoad X=2\r");
    EXPECT_EQ(console->ShownInput("EndLoad X=0\r"), 0u) << "a download turns the echo off";
}

// "Date <text>" sets the clock only through a platform that takes it and reads it back; otherwise the
// error line, and the kernel's time stays where it was.
TEST_F(MonitorConsole, DateIsSetOnlyWhenThePlatformTakesTheClockAndReadsItBack)
{
    // Taking the clock and reading it back are switched separately, so that each of the two can
    // fail alone.
    class TClockHard : public THard {
    public:
        bool WriteClock(const DateRec& date) override
        {
            if (!accept) return false;
            clock = date;
            return true;
        }
        bool ReadClock(DateRec& date) override
        {
            if (!readable) return false;
            date = clock;
            return true;
        }
        bool accept = false;
        bool readable = false;
        DateRec clock {};
    };
    // The platform object stands in for the duration of the test and its two switches are changed
    // between commands.
    auto hard = THard::Create<TClockHard>();
    Login();
    const std::string wanted = "24/12/2031 18:30:00";
    struct TRow {
        bool accept;
        bool readable;
        std::string_view line;
    };
    // The first two rows fail because of the platform: the clock is refused, or set but not
    // readable. The last two fail on the text, 31 February and no date at all. An empty line
    // stands for the wanted date.
    for (const TRow& row : { TRow { false, true, "Date 24/12/2031 18:30:00" }, TRow { true, false, "" },
             TRow { false, false, "date 31/02/2031 10:00:00" }, TRow { true, true, "DATE not a date" } }) {
        hard->accept = row.accept;
        hard->readable = row.readable;
        const TKernelTime before = Now();
        const std::string line = row.line.empty() ? "Date " + wanted : std::string(row.line);
        EXPECT_EQ(Run(line), "\r\n\x15### ERROR Date" + std::string(kPrompt)) << line;
        EXPECT_LE(Now() - before, 1) << line << ": the kernel's time did not move";
    }
    hard->accept = true;
    hard->readable = true;
    // Extra blanks and the lower-case command are accepted, and the answer shows the date in its
    // normal form.
    const std::string answer = Run("  date   " + wanted + "  ");
    EXPECT_EQ(answer.rfind("\r\nDate: " + wanted + ".", 0), 0u) << answer;
    EXPECT_TRUE(answer.ends_with(kPrompt)) << answer;
    EXPECT_EQ(SecondsToText(NowLocal(), kDateLong), wanted);
    EXPECT_EQ(Run("Date " + wanted), "\r\n\x15### ERROR Date" + std::string(kPrompt)) << "the same time again";
    // The last digit of the seconds is left open, so the comparison holds for 18:30:00 up to
    // 18:30:09.
    const std::string shown = Run("Date");
    EXPECT_EQ(shown.rfind("\r\nDate: 24/12/2031 18:30:0", 0), 0u) << shown;
}

TEST_F(MonitorConsole, WithoutUserCheckNobodyLogsIn)
{
    // An empty login callback has to mean that nobody gets in, even with a name and password that
    // are good elsewhere.
    console = std::make_unique<TMonitor>(
        [this](std::string_view text) { out.append(text); }, root.get(), nullptr, TConsoleLogin {});
    Advance(2000);
    Type("admin\rsecret\r");
    EXPECT_FALSE(console->LoggedIn());
}

// The line and its echo are checked separately because they differ: with echo off, or for a
// download line, the text is kept but not shown.
struct TEditCase {
    std::string typed;
    std::string line; // the input line afterwards
    std::string echo;
};

// The fixture is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class MonitorLineEditor : public MonitorConsole, public ::testing::WithParamInterface<TEditCase> { };

TEST_P(MonitorLineEditor, EditsAndEchoes)
{
    Login();
    Type(GetParam().typed);
    EXPECT_EQ(console->InputLine(), GetParam().line);
    EXPECT_EQ(Take(), GetParam().echo);
}

// A backspace is echoed as back, blank, back, and not at all on an empty line. Control bytes and
// bytes from 0x80 up are dropped, so the 8 bytes of the fifth case leave "az"; its length is given
// because of the zero byte. The line stops at 255 characters, and what exceeds it is not echoed
// either.
INSTANTIATE_TEST_SUITE_P(Cases, MonitorLineEditor,
    ::testing::Values(TEditCase { "abc", "abc", "abc" }, TEditCase { "abc\b", "ab", "abc\b \b" },
        TEditCase { "ab\x7f", "a", "ab\b \b" }, TEditCase { "\b", "", "" },
        TEditCase { std::string("a\x00\x01\x07\x1b\xff\x80z", 8), "az", "az" },
        TEditCase { std::string(300, 'x'), std::string(255, 'x'), std::string(255, 'x') },
        TEditCase { "\x14hid", "hid", "" }, TEditCase { "\x14h\x11i", "hi", "i" }, TEditCase { ":10AB", ":10AB", "" }));

TEST_F(MonitorConsole, HistoryKeepsTenNewestFirstOnceEachCutAtEightyAndRecalls)
{
    Login();
    (void)Run("hexa");
    (void)Run("hexa");
    // The same command twice in a row makes one entry.
    EXPECT_EQ(console->History(), std::vector<std::string> { "hexa" });
    // With "hexa" these make 12 different commands; the ten kept are x10 down to x1.
    for (int i = 0; i < 11; ++i) (void)Run("x" + std::to_string(i));
    ASSERT_EQ(console->History().size(), 10u);
    EXPECT_EQ(console->History().front(), "x10");
    EXPECT_EQ(console->History().back(), "x1");
    (void)Run(std::string(100, 'y'));
    EXPECT_EQ(console->History().front(), std::string(80, 'y'));

    // 0x0B recalls the next older entry and LF the next newer. The first press brings the 80 y's,
    // two more bring x10 and then x9, and LF returns to x10.
    Type("\x0b");
    EXPECT_EQ(console->InputLine(), std::string(80, 'y'));
    // The old line is wiped with 79 blanks between two CRs before the prompt and the recalled text
    // are written.
    EXPECT_EQ(Take(), "\r" + std::string(79, ' ') + "\r>>" + std::string(80, 'y'));
    Type("\x0b\x0b");
    EXPECT_EQ(console->InputLine(), "x9");
    Type("\n");
    EXPECT_EQ(console->InputLine(), "x10");
}

TEST_F(MonitorConsole, EnterAloneRepeatsTheLastCommandAndAnUnknownOneIsForgotten)
{
    Login();
    EXPECT_EQ(Run("Decimal"), "\r\nMode DECIMAL !" + std::string(kPrompt));
    EXPECT_EQ(Run(""), "\r\nMode DECIMAL !" + std::string(kPrompt));
    EXPECT_EQ(Run("bogus 1"), "\r\n??? bogus 1" + std::string(kPrompt));
    // Nothing comes back, not even a prompt: the unknown command is dropped and "Decimal" does not
    // take its place.
    EXPECT_EQ(Run(""), "");
}

struct TAnswerCase {
    std::string line;
    std::string answer;
};

class MonitorAnswers : public MonitorConsole, public ::testing::WithParamInterface<TAnswerCase> { };

TEST_P(MonitorAnswers, AnswerExactly)
{
    Login();
    (void)comm.monitorDevices.Add(nullptr); // an empty handler takes no entry
    // Some answers rest on defaults: numbers are hexadecimal until the mode changes, and with no
    // device registered the selected number is 0.
    EXPECT_EQ(Run(GetParam().line), GetParam().answer);
}

// The scratch area ends at $FFFF. Two bytes from FFFF would reach $10000, a length of 10001 is one
// too many from 0, and FFFFFFFF plus FFFFFFFF does not fit 32 bits yet must still be refused. An
// unknown letter after MF selects the byte format.
INSTANTIATE_TEST_SUITE_P(Commands, MonitorAnswers,
    ::testing::Values(TAnswerCase { "hexa", "\r\nMode HEXA !\r\n\n>>" },
        TAnswerCase { "HEXA", "\r\nMode HEXA !\r\n\n>>" }, TAnswerCase { "decimal", "\r\nMode DECIMAL !\r\n\n>>" },
        TAnswerCase { "ff", "\f>>" }, TAnswerCase { "MF W", "\r\nMemory Format:Word ($0..$FFFF)\r\n\x06 OK\r\n\n>>" },
        TAnswerCase { "MF l", "\r\nMemory Format:LongWord ($0..$FFFFFFFF)\r\n\x06 OK\r\n\n>>" },
        TAnswerCase { "MF Q", "\r\nMemory Format:Byte ($0..$FF)\r\n\x06 OK\r\n\n>>" },
        TAnswerCase { "MW", "\r\n!!! Syntaxe= MW Address Val1 [Val2...ValX]\r\n\n>>" },
        TAnswerCase { "MC 10", "\r\n!!! Syntaxe= MC Address Len [Val]\r\n\n>>" },
        TAnswerCase { "HB 5", "\r\n\x15### ERROR Block ID:5 Not Found\r\n\n>>" },
        TAnswerCase { "HL", "\r\n Heap List\r\n " + std::string(78, '-') + "\r\n\n>>" },
        TAnswerCase { "DEVICE 3", "\r\nDEVICE 3/?\r\n\n>>" }, TAnswerCase { "D", "\r\nDEVICE 0/?\r\n\n>>" },
        TAnswerCase { "DEVICE", "\r\n Devices\r\n " + std::string(78, '-') + "\r\n\n>>" },
        TAnswerCase { "NOD :Nowhere", "\r\nRead ??\r\n\n>>" },
        TAnswerCase { "NODSTC", "\r\n Nod Statistics Clear\r\n\n>>" },
        TAnswerCase { "DownLoad IMG=0", "\r\nDownLoad ???\r\n\n>>" },
        TAnswerCase { "DownLoad IMG=99999999", "\r\nDownLoad ???\r\n\n>>" },
        TAnswerCase { "EndLoad IMG=0", "\r\n\n>>" },
        TAnswerCase { "MR FFFF 2", "\r\n\x15### ERROR Address <> [$00000000..$0000FFFF]\r\n\n>>" },
        TAnswerCase { "MW 10000 1", "\r\n\x15### ERROR Address <> [$00000000..$0000FFFF]\r\n\n>>" },
        TAnswerCase { "MC 0 10001", "\r\n\x15### ERROR Address <> [$00000000..$0000FFFF]\r\n\n>>" },
        TAnswerCase { "MR FFFFFFFF FFFFFFFF", "\r\n\x15### ERROR Address <> [$00000000..$0000FFFF]\r\n\n>>" },
        TAnswerCase { "MC 2 1 41", "\r\n Memory Clear with 41\r\n\x06 OK\r\n\n>>" }));

TEST_F(MonitorConsole, HelpListsEveryCommandPaddedToThirtyColumns)
{
    Login();
    const std::string text = Run("?");
    EXPECT_EQ(text.rfind(" MONITOR v3.1.0\r\n==> ACTION <==                ==> COMMAND <==\r\nHelp Command", 0), 0u)
        << text;
    EXPECT_NE(text.find("\r\nMemory Write                  MW Address Val1 [Val2...ValX]"), std::string::npos);
    // The list ends with NODSTC as long as the test clock is off; its command would come after it.
    EXPECT_TRUE(text.ends_with("\r\nNod Statistic Clear           NODSTC\r\n\n>>"));
}

TEST_F(MonitorConsole, NumbersFollowTheModeAndDollarIsAlwaysHexadecimal)
{
    Login();
    (void)Run("MW 100 41");
    // In hexadecimal mode this is address 256 and value 65. The same digits "100" in decimal mode
    // below go to address 100, so the two writes land in different places.
    EXPECT_EQ(console->Scratch()[0x100], 0x41);
    (void)Run("decimal");
    (void)Run("MW 100 65");
    EXPECT_EQ(console->Scratch()[100], 65);
    (void)Run("MW $200 $7E");
    EXPECT_EQ(console->Scratch()[0x200], 0x7E);
    // Without a length one byte is read. It is still 41, as the decimal write went elsewhere.
    const std::string text = Run("MR $100");
    EXPECT_NE(text.find("\r\n$00000100= 41 -- --"), std::string::npos) << text;
}

TEST_F(MonitorConsole, MemoryWriteStopsAtTheFirstValueAboveTheFormatsMaximum)
{
    Login();
    // 300 is hexadecimal here, 768, and above 255. The values before it are already stored and
    // stay; the command does not undo them.
    EXPECT_EQ(Run("MW 2000 1 2 300"), "\r\n\x15### ERROR Value <> [0..255]" + std::string(kPrompt));
    EXPECT_EQ(console->Scratch()[0x2000], 1);
    EXPECT_EQ(console->Scratch()[0x2001], 2);
    EXPECT_EQ(console->Scratch()[0x2002], 0);
    (void)Run("MF W");
    EXPECT_EQ(Run("MW 2000 1 2 300"), "\r\n Memory Write\r\n\x06 OK" + std::string(kPrompt));
    // In word format the three values take two bytes each, so the third starts at 2004, low byte
    // first: 00 and then 03.
    EXPECT_EQ(console->Scratch()[0x2004], 0x00);
    EXPECT_EQ(console->Scratch()[0x2005], 0x03);
}

TEST_F(MonitorConsole, MemoryClearClampsItsValueAndMovesTheAddress)
{
    Login();
    (void)Run("MW 2000 9 9 9 9 9");
    (void)Run("decimal");
    // 8192 is 0x2000. Four bytes are cleared and the fifth keeps its 9. The value -1 is raised to
    // 0, as 999 is lowered to 255 below.
    EXPECT_EQ(Run("MC 8192 4 -1"), "\r\n Memory Clear with 00\r\n\x06 OK" + std::string(kPrompt));
    EXPECT_EQ(console->Scratch()[0x2003], 0);
    EXPECT_EQ(console->Scratch()[0x2004], 9);
    (void)Run("MC 8192 1 999");
    EXPECT_EQ(console->Scratch()[0x2000], 255);
}

TEST_F(MonitorConsole, MemoryReadOfFiveBytesShowsFillersAndTheColumn)
{
    Login();
    (void)Run("MW 10 41 42 0 7E 20");
    const std::string separator = "\r\n " + std::string(78, '-');
    std::string fillers;
    // A row holds 16 bytes, so five bytes read leave 11 places to fill.
    for (int i = 0; i < 11; ++i) fillers += " --";
    // In the text column the zero byte appears as an underscore and a place not read as a dash, so
    // the two can be told apart.
    EXPECT_EQ(Run("MR 10 5"),
        "\r\n Memory Read" + separator + "\r\n$00000010= 41 42 00 7E 20" + fillers + " \"AB_~ " + std::string(11, '-')
            + "\"" + std::string(kPrompt));
    (void)Run("MF L");
    // The length counts units of the format: five longs are 20 bytes, 16 in the first row and 4 in
    // the second. The bytes 41 42 00 7E read low byte first give 7E004241.
    const std::string text = Run("MR 10 5");
    EXPECT_NE(text.find("\r\n$00000010= 7E004241 00000020 00000000 00000000 \"AB_~ ___________\""), std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\n$00000020= 00000000 -------- -------- -------- \"____------------\""), std::string::npos)
        << text;
}

TEST_F(MonitorConsole, ABlankPausesAndResumesAListingAndALetterAbortsIt)
{
    Login();
    (void)Run("");
    // Typed by hand rather than through Run, because this listing goes on until it is stopped and
    // Run would poll it 200 times.
    Type("NODST\r");
    Take();
    console->Poll();
    EXPECT_NE(Take().find("\r\nNod.Count:"), std::string::npos);
    Type(" ");
    EXPECT_TRUE(console->Paused());
    // Polls go on during these three seconds; the silence shows that the pause holds the listing
    // back.
    Advance(3000);
    EXPECT_EQ(Take(), "");
    Type(" ");
    Advance(1000);
    EXPECT_NE(Take().find("Tsk.Ms.Min/Moy/Max:"), std::string::npos);
    Type("x");
    EXPECT_EQ(Take(), "\r\nAborte..." + std::string(kPrompt));
    EXPECT_FALSE(console->ListingRunning());
}

TEST_F(MonitorConsole, IdleLogoutAfterTheIdleTimeEvenDuringAnEndlessListing)
{
    Login();
    Type("NODST\r");
    // The limit lies between 119 s and 120.5 s after the last key. The listing's own output does
    // not count as activity.
    Advance(119000);
    EXPECT_TRUE(console->LoggedIn());
    Advance(1500);
    EXPECT_FALSE(console->LoggedIn());
    EXPECT_TRUE(Take().ends_with("\r\nLogin: "));
    // Logging in again works at once: the two-second wait belongs to a new console, not to a
    // logout.
    Type("admin\rsecret\r");
    EXPECT_TRUE(console->LoggedIn());
}

TEST_F(MonitorConsole, TypingAndPromptsKeepTheSessionAndASilentLoggedOutOneAsksToClose)
{
    console->SetIdleSeconds(5);
    Login();
    Advance(4000);
    // One key restarts the idle time: 8 s after the login the session still stands, since just 4 s
    // have passed since the key.
    Type("h");
    Advance(4000);
    EXPECT_TRUE(console->LoggedIn());
    Advance(1500);
    EXPECT_FALSE(console->LoggedIn());
    EXPECT_FALSE(console->ShouldClose());
    // The logout alone does not ask to close; that takes another idle time spent at the login
    // prompt.
    Advance(5500);
    EXPECT_TRUE(console->ShouldClose());
}

TEST_F(MonitorConsole, NodReadsWritesMasksPasswordsAndRefusesWhatMayNotBeWritten)
{
    TNod* value = TNod::Create(TNodVarLong::StaticClass(), "Count", *root);
    TNod* psw = TNod::Create(TNodVarString::StaticClass(), "PSW", *root);
    ASSERT_NE(value, nullptr);
    ASSERT_NE(psw, nullptr);
    // A plain string node; its name PSW is what gets the value masked below.
    ASSERT_TRUE(psw->SetValueText("hunter2"));
    Login();
    EXPECT_EQ(Run("NOD :Count 42"), "\r\nWrite OK!\r\nRead OK! =\r\n42" + std::string(kPrompt));
    EXPECT_EQ(value->GetLong(), 42);
    EXPECT_EQ(Run("NOD :PSW"), "\r\nRead OK! =\r\n********" + std::string(kPrompt));
    // Removes just the writable flag. The cast is needed because & on a byte yields an int.
    value->SetAttrib(static_cast<std::uint8_t>(value->Attrib() & ~kAttrWritable));
    // The read follows even when the write was refused, so the answer shows the unchanged 42.
    EXPECT_EQ(Run("NOD :Count 7"), "\r\nWrite ??\r\nRead OK! =\r\n42" + std::string(kPrompt));
    EXPECT_EQ(value->GetLong(), 42);
}

// What a class's property table says holds on the console: a property its flags do not let be written is
// refused, a secret shows masked when read and when typed, whatever it is named.
TEST_F(MonitorConsole, NodFollowsThePropertyTablesFlagsAndSecrets)
{
    auto* panel = static_cast<TConsolePanel*>(TNod::Create(TConsolePanel::StaticClass(), "Panel", *root));
    ASSERT_NE(panel, nullptr);
    Login();
    EXPECT_EQ(Run("NOD :Panel.Serial 5"), "\r\nWrite ??\r\nRead OK! =\r\n4711" + std::string(kPrompt));
    EXPECT_EQ(panel->serial, 4711);
    EXPECT_EQ(Run("NOD :Panel.Code"), "\r\nRead OK! =\r\n********" + std::string(kPrompt));
    // Typed without Run, which would throw away the echo that is checked here.
    Type("NOD :Panel.Code 1357");
    EXPECT_EQ(Take(), "NOD :Panel.Code ****") << "the typed secret is echoed masked";
    Type("\r");
    for (int i = 0; i < 200 && console->ListingRunning(); ++i) console->Poll();
    EXPECT_EQ(Take(), "\r\nWrite OK!\r\nRead OK! =\r\n********" + std::string(kPrompt));
    EXPECT_EQ(panel->code, "1357");
    EXPECT_EQ(Run("NOD :Panel.Label Tank"), "\r\nWrite OK!\r\nRead OK! =\r\nTank" + std::string(kPrompt));
}

// The value of a command that writes a secret never leaves the console in the clear: its echo and a
// recalled line show asterisks, and a traffic monitor is told to show none of it, whether the line comes
// a character at a time, whole, after other lines of the same block, or into a listing that its first
// keys pause and abort.
TEST_F(MonitorConsole, TheValueOfACommandThatWritesASecretIsEchoedAndTracedMasked)
{
    TNod* psw = TNod::Create(TNodVarString::StaticClass(), "PSW", *root);
    ASSERT_NE(TNod::Create(TNodVarLong::StaticClass(), "Count", *root), nullptr);
    ASSERT_NE(psw, nullptr);
    Login();
    Type("NOD :PSW 1234");
    EXPECT_EQ(Take(), "NOD :PSW ****");
    Type("\r");
    EXPECT_EQ(Take(), "\r\nWrite OK!\r\nRead OK! =\r\n********" + std::string(kPrompt));
    EXPECT_EQ(psw->GetValueText(), "1234");
    Type("\x0b");
    EXPECT_EQ(Take(), "\r" + std::string(79, ' ') + "\r>>NOD :PSW ****") << "a recalled line";
    // The four backspaces remove the recalled value, so Enter reads the node instead of writing
    // the secret again.
    Type("\b\b\b\b\r");
    Take();

    struct TRow {
        std::string_view typed;
        std::size_t shown;
    };
    // Shown are the bytes up to and including the first blank after the path: 9 for "NOD :PSW ",
    // 11 with the three extra blanks before the path less the second one after it. A path that is
    // no secret, or not found, is shown whole. In the NODST row a blank pauses and x aborts, which
    // with 6 bytes before, a blank and 9 after makes 18. Backspaces count as bytes, but the path
    // is judged after they are applied: PSX becomes PSW.
    for (const TRow& row : { TRow { "NOD :PSW 1234\r\n", 9 }, TRow { "nod   :PSW  99", 11 },
             TRow { "NOD :Count 42\r", 14 }, TRow { "NOD :PSW", 8 }, TRow { "NOD :Missing 42\r", 16 },
             TRow { "INFO\rNOD :PSW 1", 14 }, TRow { "NODST\r x NOD :PSW 1", 18 }, TRow { "NOD :PSX\b\bSW 12", 13 } })
        EXPECT_EQ(console->ShownInput(row.typed), row.shown) << row.typed;
    Type("NOD :PS");
    // The path is complete only together with the "NOD :PS" typed before, so "W" and the blank are
    // shown and the 5 is not.
    EXPECT_EQ(console->ShownInput("W 5"), 2u) << "the line typed so far counts";
    Type("W 1");
    EXPECT_EQ(console->ShownInput("2"), 0u);
    Type("\r");
    Type("NODST\r");
    ASSERT_TRUE(console->ListingRunning());
    // The aborting x is one byte and "NOD :PSW " nine, so 10 are shown and the 7 is hidden.
    EXPECT_EQ(console->ShownInput("xNOD :PSW 7"), 10u) << "the key that aborts a listing is no part of the line";
}

TEST_F(MonitorConsole, NodTaskListShowsTheRunListFilteredByLongestTick)
{
    Login();
    const std::string all = Run("NODTSK");
    // The header gives the tree's own tick count, so the expected text is built from it after the
    // command has run.
    EXPECT_EQ(
        all.rfind(
            "\r\n Nod Task List (" + std::to_string(root->TickCount()) + ")\r\n  ID   Ms.Max       Cycle  PATH", 0),
        0u)
        << all;
    EXPECT_TRUE(all.ends_with(kPrompt));
    const std::string filtered = Run("NODTSK -20");
    EXPECT_NE(filtered.find(" Ms.Max>=20\r\n"), std::string::npos);
    EXPECT_EQ(filtered.find("\r\n 0000"), std::string::npos) << "no task of this tree ran 20 ms";
}

// ---- the test clock

class MonitorTestClock : public MonitorConsole {
protected:
    // The switch belongs to the process, not to the fixture: left on, it would change the help and
    // the unknown-command answer for later tests.
    void TearDown() override { TPlatformClock::DisableTestClock(); }
};

TEST_F(MonitorTestClock, WithoutTheSwitchTheShiftIsAnUnknownCommandAndHelpDoesNotOfferIt)
{
    Login();
    EXPECT_EQ(Run("CLOCKSHIFT 60"), "\r\n??? CLOCKSHIFT 60" + std::string(kPrompt));
    EXPECT_EQ(TPlatformClock::TestClockPendingMs(), 0);
    EXPECT_EQ(Run("?").find("CLOCKSHIFT"), std::string::npos);
    // The console is the same as before: help looks at the switch each time it is asked.
    TPlatformClock::EnableTestClock();
    EXPECT_NE(Run("?").find("\r\nTest Clock Shift              CLOCKSHIFT Seconds\r\n\n>>"), std::string::npos);
}

TEST_F(MonitorTestClock, ASecondsCountOutsideOneToADayIsASyntaxError)
{
    TPlatformClock::EnableTestClock();
    Login();
    // Besides the bounds 0 and 86401, the list holds trailing text, a sign, a second argument and
    // a number too large for 32 bits.
    for (const char* line : { "CLOCKSHIFT", "CLOCKSHIFT 0", "CLOCKSHIFT 86401", "CLOCKSHIFT 1m", "CLOCKSHIFT -5",
             "CLOCKSHIFT 5 6", "CLOCKSHIFT 99999999999" })
        EXPECT_EQ(Run(line), "\r\n!!! Syntaxe= CLOCKSHIFT Seconds (1..86400)" + std::string(kPrompt)) << line;
    EXPECT_EQ(TPlatformClock::TestClockPendingMs(), 0);
}

// Through the main loop's passes (the pump, the scheduler, the consoles' polls): a shift of 150 s takes 150
// passes; a node's 5 s period beats 30 times more, a second apart in order, its 30 s watchdog falls at 30 s,
// another console idle since before the shift is logged out at 120 s, and the console that asked answers
// once the whole shift is taken, still logged in.
TEST_F(MonitorTestClock, AShiftRunsPeriodsAndWatchdogsInOrderAndAnswersWhenTaken)
{
    TPlatformClock::EnableTestClock();
    auto* watch = static_cast<TShiftWatch*>(TNod::Create(TShiftWatch::StaticClass(), "Watch", *root));
    ASSERT_NE(watch, nullptr);
    std::string otherOut;
    TMonitor other([&](std::string_view text) { otherOut.append(text); }, root.get(), &comm.monitorDevices, &TestLogin);
    // The clock moves first, then the pump, the tree and the consoles follow, so that nodes and
    // consoles see the new time within the same pass.
    const auto pass = [&] {
        TPlatformClock::Advance(10);
        ClockPump();
        root->Run();
        console->Poll();
        other.Poll();
    };
    // 200 passes of 10 ms make the two seconds before the login is offered.
    for (int i = 0; i < 200; ++i) pass(); // the banners, the root started
    for (const char c : std::string("admin\rsecret\r")) other.Input(static_cast<std::uint8_t>(c));
    Type("admin\rsecret\r");
    ASSERT_TRUE(console->LoggedIn() && other.LoggedIn()) << out << otherOut;
    ASSERT_EQ(watch->beats.size(), 1u) << "the period's first tick, at its start";
    const std::int32_t start = Uptime();
    Take();

    Type("CLOCKSHIFT 150\r");
    EXPECT_EQ(Take(), "CLOCKSHIFT 150") << "the echo, and no answer before the shift is taken";
    int passes = 0;
    // The bound keeps a shift that is never finished from hanging the test.
    while (console->ListingRunning() && passes < 1000) {
        pass();
        ++passes;
    }
    EXPECT_EQ(passes, 151) << "a pass a second, and the answer at the pass after the last";
    const std::string answer = Take();
    EXPECT_EQ(answer, "\r\nClock shifted by 150 s: " + SecondsToText(NowLocal(), kDateLong) + std::string(kPrompt));
    EXPECT_TRUE(console->LoggedIn()) << "waiting on its own shift is no idleness";
    EXPECT_FALSE(other.LoggedIn()) << "the other console's idle time fell within the shift";
    EXPECT_TRUE(otherOut.ends_with("\r\nLogin: "));
    EXPECT_EQ(watch->watchdogAt, 30);
    // One beat came before the shift; 150 s at 5 s each add 30.
    ASSERT_EQ(watch->beats.size(), 31u);
    for (std::size_t i = 1; i < watch->beats.size(); ++i) EXPECT_EQ(watch->beats[i] - watch->beats[i - 1], 5) << i;
    // 151 passes of 10 ms are 1.51 s, which with the 150 s shifted makes 151 whole seconds.
    EXPECT_EQ(Uptime(), start + 151);
}

TEST_F(MonitorConsole, DevicesListSelectAndPassCommands)
{
    // Registered before Make, so the new console starts with device 1 selected. With an empty
    // registry the selection is 0, as the answer to "D" shows in the table above.
    TMonitorDeviceRegistration windows = comm.monitorDevices.Add(&THard_Win::MonitorDevice);
    Make();
    Login();
    EXPECT_EQ(console->SelectedDevice(), 1);
    EXPECT_EQ(Run("DEVICE"), "\r\n Devices\r\n " + std::string(78, '-') + "\r\n 1/Windows" + std::string(kPrompt));
    EXPECT_EQ(Run("DEVICE ?"), "\r\nDEVICE 1/Windows" + std::string(kPrompt));
    // The command reaches the device in upper case; the error text is the answer to one it does
    // not take.
    EXPECT_EQ(Run("D ver"), "\r\n Windows > VER \r\n\x15### ERROR  ? -> ..." + std::string(kPrompt));
    EXPECT_EQ(Run("DEVICE windows"), "\r\nDEVICE 1/Windows" + std::string(kPrompt));
    windows.Release();
    // The number stays selected after the device has gone; only its name is lost.
    EXPECT_EQ(Run("DEVICE ?"), "\r\nDEVICE 1/?" + std::string(kPrompt));
}

// ---- downloads

std::string BinaryDownload(std::string_view image, std::uint32_t trailer, std::uint32_t flags = 0)
{
    // Builds a frame as it travels: a start byte 2, then flags, image size, image and trailer, and
    // an end byte 3. The three numbers take four bytes each, lowest first.
    std::string raw;
    auto le = [&raw](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) raw.push_back(static_cast<char>(v >> (8 * i)));
    };
    le(flags);
    le(static_cast<std::uint32_t>(image.size()));
    raw.append(image);
    le(trailer);
    std::string wire = "\x02";
    for (char c : raw) {
        const auto b = static_cast<std::uint8_t>(c);
        // 2, 3 and 16 have a meaning in the frame, so inside it they travel as 16 followed by the
        // value plus 128; 2 becomes 10 82 in hexadecimal. The header is escaped too: an image size
        // of 3 goes out as 10 83.
        if (b == 2 || b == 3 || b == 16) {
            wire.push_back('\x10');
            wire.push_back(static_cast<char>(b + 128));
        } else {
            wire.push_back(c);
        }
    }
    wire.push_back('\x03');
    return wire;
}

TEST_F(MonitorConsole, BinaryDownloadOfThreeBytesChecksSizeAndTrailer)
{
    Login();
    // The trailer is the sum of the image bytes before escaping: 2 + 16 + 122 = 140.
    Type(BinaryDownload("\x02\x10z", 2 + 16 + 'z'));
    EXPECT_EQ(Take(),
        "\r\n\x06\r\n\x06"
        "DownLoad Ok !"
            + std::string(kPrompt));
    ASSERT_NE(console->DownloadBuffer(), nullptr);
    EXPECT_EQ(console->DownloadBuffer()->View(), "\x02\x10z");
    EXPECT_TRUE(console->Echo());

    // The bytes add up to 97 + 98 + 99 = 294, which the error line shows beside the trailer 1.
    Type(BinaryDownload("abc", 1));
    EXPECT_EQ(Take(),
        "\r\n\x06\r\n\x15"
        "DownLoad #### Erreur CheckSum (1<>294)"
            + std::string(kPrompt));

    // Flag 1 adds an answer with the platform's version text ahead of the result; the image itself
    // is still accepted.
    Type(BinaryDownload("abc", 'a' + 'b' + 'c', 1));
    EXPECT_EQ(Take(),
        "\r\n\x06\r\n\x15### ERROR " + PlatformVersionText() + std::string(kPrompt)
            + "\r\n\x06"
              "DownLoad Ok !"
            + std::string(kPrompt));
}

TEST_F(MonitorConsole, BinaryDownloadNeedsALoginAndAnImageWithinTheCap)
{
    Advance(2000);
    Take();
    Type(BinaryDownload("abc", 'a' + 'b' + 'c'));
    EXPECT_EQ(console->DownloadBuffer(), nullptr);
    EXPECT_EQ(Take().find("DownLoad"), std::string::npos);

    Make(); // a fresh line: the refused bytes above were typed into the login
    Login();
    std::string header = "\x02";
    // Written by hand because BinaryDownload would take the size from a real image. After four
    // zero bytes of flags come 00 00 00 40, lowest first: 1073741824 bytes.
    header += std::string("\0\0\0\0\0\0\0\x40", 8); // 1 GB announced
    // The bytes after the refused header bring no further output: they are not taken as typed
    // text.
    Type(header + "abcd\x03");
    EXPECT_EQ(Take(), "\r\nDownLoad ???" + std::string(kPrompt));
    EXPECT_EQ(console->DownloadBuffer(), nullptr);
}

TEST_F(MonitorConsole, TextDownloadCountsLinesAndChecksSizeAndSum)
{
    Login();
    EXPECT_EQ(Run("DownLoad IMG=3"),
        "\r\n\x06"
        "DownLoad");
    EXPECT_FALSE(console->Echo());
    // The first number is the announced size, the second the bytes received so far.
    EXPECT_EQ(Run(":0102"),
        "\r\x06"
        "DownLoad:00000003/00000002");
    // The sum 1 + 2 = 3 is right, so the size alone causes this error: 2 bytes came instead of 3.
    EXPECT_EQ(Run("EndLoad IMG=3"),
        "\r\n\x15"
        "DownLoad #### Erreur Size (2<>3)"
            + std::string(kPrompt));
    EXPECT_TRUE(console->Echo());

    (void)Run("DownLoad IMG=3");
    (void)Run(":0102FF");
    // 1 + 2 + 255 = 258. The sum is read as decimal although the console is in its hexadecimal
    // mode.
    EXPECT_EQ(Run("EndLoad IMG=258"),
        "\r\n\x06"
        "DownLoad Ok !"
            + std::string(kPrompt));
    EXPECT_EQ(console->History().front(), "EndLoad IMG=258") << "download lines are no commands";
}

// ---- the device registry

TEST(MonitorDevices, TenEntriesFreedWithTheirRegistration)
{
    TMonitorDevices devices;
    auto handler = [](const std::function<void(std::string_view)>&, int, std::size_t, std::string& text) {
        text = "X";
        return true;
    };
    // These objects hold the entries: destroying one frees its number.
    std::vector<TMonitorDeviceRegistration> registrations;
    for (int i = 0; i < 10; ++i) registrations.push_back(devices.Add(handler));
    EXPECT_EQ(registrations[9].Number(), 10);
    // A full table is reported by an object that is not registered, so the caller has to ask it.
    EXPECT_FALSE(devices.Add(handler).IsRegistered());
    // Numbers start at 1, so index 3 holds number 4. Erasing moves the later registrations forward
    // in the vector, and they must not lose their entries by it.
    registrations.erase(registrations.begin() + 3);
    EXPECT_EQ(devices.Handler(4), nullptr);
    TMonitorDeviceRegistration again = devices.Add(handler);
    EXPECT_EQ(again.Number(), 4);
    {
        // The entry now belongs to the inner object and is freed at the end of this block, while
        // the emptied "again" lives on.
        TMonitorDeviceRegistration moved = std::move(again);
        EXPECT_NE(devices.Handler(4), nullptr);
    }
    EXPECT_EQ(devices.Handler(4), nullptr) << "the moved registration took the entry with it";
}

// ---- TELNET

struct TTelnetCase {
    std::string received;
    std::string data;
    std::string replies;
};

class TelnetFilter : public ::testing::TestWithParam<TTelnetCase> { };

TEST_P(TelnetFilter, SplitsDataFromNegotiation)
{
    // One filter takes the whole input byte by byte, since a CR or a negotiation is understood
    // only with the bytes around it.
    TTelnetFilter filter;
    std::string data;
    std::string replies;
    for (char c : GetParam().received) {
        std::uint8_t byte = 0;
        // Feed returns true when the byte it was given yields data; replies for the other side are
        // appended separately.
        if (filter.Feed(static_cast<std::uint8_t>(c), byte, replies)) data.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(data, GetParam().data);
    EXPECT_EQ(replies, GetParam().replies);
}

// CR LF and CR NUL both become a single CR, while a CR followed by another stays on its own. A
// doubled 255 is one data byte, also within a subnegotiation, where it must not be taken for the
// start of the closing pair.
INSTANTIATE_TEST_SUITE_P(Cases, TelnetFilter,
    ::testing::Values(TTelnetCase { "ab\r\ncd\r", "ab\rcd\r", "" },
        TTelnetCase { std::string("a\r\0b", 4), "a\rb", "" }, TTelnetCase { "\r\r\n", "\r\r", "" },
        TTelnetCase { "\xff\xff", "\xff", "" },
        TTelnetCase { "\xff\xfd\x01\xff\xfd\x03x", "x", "" }, // DO ECHO, DO SGA: offered already
        TTelnetCase { "\xff\xfd\x18", "", "\xff\xfc\x18" }, // DO TERMINAL-TYPE: WONT
        TTelnetCase { "\xff\xfb\x1f", "", "\xff\xfe\x1f" }, // WILL NAWS: DONT
        TTelnetCase { "\xff\xfb\x03", "", "\xff\xfd\x03" }, // WILL SGA: DO
        TTelnetCase { "\xff\xfc\x01\xff\xfe\x01", "", "" }, // refusals get no answer
        TTelnetCase { "\xff\xfa\x18\x01xterm\xff\xff\xff\xf0ok", "ok", "" }, // subnegotiation skipped
        TTelnetCase { "\xff\xf1\xff\xf6z", "z", "" })); // NOP, AYT ignored

TEST(TelnetFilterOut, DoublesByte255AndOpensWithEchoAndNoGoAhead)
{
    // The literal is split because a hexadecimal escape would take the following b as one more
    // digit.
    EXPECT_EQ(TTelnetFilter::Escape("a\xff"
                                    "b"),
        "a\xff\xff"
        "b");
    // These are WILL ECHO and WILL SUPPRESS-GO-AHEAD, which is why the matching DO requests above
    // get no reply.
    EXPECT_EQ(TTelnetFilter::Opening(), "\xff\xfb\x01\xff\xfb\x03");
}

} // namespace
