// The Hayes modem driver, first on a line kept in memory with a modem scripted in the test (exact
// command texts, every modem kind, PIN cases, dialling, short messages), then on a real pseudo-terminal
// with the scripted modem tests/peers/fake_modem.py on the far end (slow, fragmented and unsolicited
// lines included).

#include "line/Driver_Hayes.h"

#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "line/Driver_SmsPdu.h"
#include "line/HayesFixtures.h"
#include "line/HayesModemPeer.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

namespace {

// ---- answer classification ------------------------------------------------------------------------------

struct TClassifyCase {
    const char* line;
    THayesAnswer code;
};

// Each pair in the list below becomes a test of its own, so a failing line is reported by its text
// without hiding the others.
class HayesClassifyTest : public ::testing::TestWithParam<TClassifyCase> { };

TEST_P(HayesClassifyTest, WholeLinesOnly)
{
    // The whole line decides, not its start alone: "CONNECT 9600/V42" is still a Connect, yet
    // "CONNECTED" is nothing. Letter case does not count, as "ok" gives Ok.
    EXPECT_EQ(HayesClassify(GetParam().line), GetParam().code) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(Lines, HayesClassifyTest,
    ::testing::Values(TClassifyCase { "OK", THayesAnswer::Ok }, TClassifyCase { "ok", THayesAnswer::Ok },
        TClassifyCase { "RING", THayesAnswer::Ring }, TClassifyCase { "CONNECT", THayesAnswer::Connect },
        TClassifyCase { "CONNECT 9600/V42", THayesAnswer::Connect },
        TClassifyCase { "+CME ERROR: 515", THayesAnswer::Cme }, TClassifyCase { "+CMS ERROR: 500", THayesAnswer::Cms },
        TClassifyCase { "ERROR", THayesAnswer::Error }, TClassifyCase { "NO CARRIER", THayesAnswer::NoCarrier },
        TClassifyCase { "NO DIALTONE", THayesAnswer::NoDialtone }, TClassifyCase { "BUSY", THayesAnswer::Busy },
        TClassifyCase { "NO ANSWER", THayesAnswer::NoAnswer }, TClassifyCase { "DELAYED", THayesAnswer::Delayed },
        TClassifyCase { "BLACKLISTED", THayesAnswer::Blacklisted },
        TClassifyCase { "BLACKLIST FULL", THayesAnswer::BlacklistFull },
        TClassifyCase { "+CPIN: READY", THayesAnswer::PinReady },
        TClassifyCase { "+CPIN: SIM PIN", THayesAnswer::PinSim },
        TClassifyCase { "+CPMS: \"SM\",1,30", THayesAnswer::Cpms },
        TClassifyCase { "+CMTI: \"SM\",3", THayesAnswer::Cmti }, TClassifyCase { "+CMGR: 0,,23", THayesAnswer::Cmgr },
        TClassifyCase { "+CREG: 0,1", THayesAnswer::Creg }, TClassifyCase { "+CGREG: 0,5", THayesAnswer::Cgreg },
        TClassifyCase { "+IO=1", THayesAnswer::Io }, TClassifyCase { "+CGCLASS: \"B\"", THayesAnswer::Cgclass },
        TClassifyCase { "+CSQ: 20,99", THayesAnswer::Csq }, TClassifyCase { ">", THayesAnswer::Prompt },
        TClassifyCase { "+CMGF: 0", THayesAnswer::Cmgf },
        // Words inside another line are not answers.
        TClassifyCase { "FAKE OK RING CONNECT MODEM", THayesAnswer::None },
        TClassifyCase { "REL 1.0 ERROR FREE", THayesAnswer::None }, TClassifyCase { "BOOKING", THayesAnswer::None },
        TClassifyCase { "RINGING", THayesAnswer::None }, TClassifyCase { "CONNECTED", THayesAnswer::None },
        TClassifyCase { "0791448720003023", THayesAnswer::None }, TClassifyCase { "", THayesAnswer::None }));

// ---- texts allowed in commands --------------------------------------------------------------------------

TEST(HayesTexts, DialStringsKeepTheDialCharactersAndRefuseTheRest)
{
    // The output starts with a known text and gets it again before the refused cases, so the last
    // check can show that a refused number leaves the caller's string untouched.
    std::string out = "unchanged";
    EXPECT_TRUE(HayesDialText("0612345678", out));
    EXPECT_EQ(out, "0612345678");
    // Blanks, brackets, hyphens and dots are only layout and drop out, while the plus and the
    // comma stay: "+33 (6) 12-34.56,78" becomes "+336123456,78".
    EXPECT_TRUE(HayesDialText("+33 (6) 12-34.56,78", out));
    EXPECT_EQ(out, "+336123456,78");
    EXPECT_TRUE(HayesDialText("*99***1#", out));
    EXPECT_EQ(out, "*99***1#");
    EXPECT_TRUE(HayesDialText("0W123P4T!@abcd", out));
    EXPECT_EQ(out, "0W123P4T!@abcd");
    // One semicolon is accepted as the last character. Anywhere else it would end the dial command
    // and let a second command follow on the same line, as "0612;+CPIN=0000" below would.
    EXPECT_TRUE(HayesDialText("06 12 34 56 78;", out)) << "a voice call";
    EXPECT_EQ(out, "0612345678;");
    // The ampersand passes when a comma follows it, but "0612&F" and a closing "0612&" are refused
    // below, since &F would reach the modem as a command.
    EXPECT_TRUE(HayesDialText("T123&,1234*56*2#;", out)) << "a pager's wait for its invitation tone";
    EXPECT_EQ(out, "T123&,1234*56*2#;");
    out = "unchanged";
    // The last two cases hold no dial character: " - " loses all its layout characters and leaves
    // an empty number, which is refused like "".
    for (const char* bad :
        { "0612;+CPIN=0000", "0612;;", ";", "0612\r", "06\"12", "06%12", "0612&F", "0612&", "", " - " })
        EXPECT_FALSE(HayesDialText(bad, out)) << bad;
    EXPECT_EQ(out, "unchanged");

    // The APN goes between quotes in AT+CGDCONT, so a quote, semicolon, blank or carriage return
    // must not get in. An empty APN is allowed, and the last refused text is too long at 34
    // characters.
    EXPECT_TRUE(HayesApnAllowed("internet.orange-mobile_fr"));
    EXPECT_TRUE(HayesApnAllowed(""));
    for (const char* bad : { "web\",\"x", "a;b", "a b", "apn\r", "0123456789012345678901234567890123" })
        EXPECT_FALSE(HayesApnAllowed(bad)) << bad;
    // A centre number must have digits after the optional plus and takes no layout characters,
    // unlike a dial string. The last refused case has 21 digits after its plus.
    EXPECT_TRUE(HayesCentreAllowed("+33609001390"));
    EXPECT_TRUE(HayesCentreAllowed("0609001390"));
    for (const char* bad : { "", "+", "+33 6", "06\";+CMGD=1", "+012345678901234567890" })
        EXPECT_FALSE(HayesCentreAllowed(bad)) << bad;
    // Four digits pass; three, five, a letter or a semicolon among them do not. A PIN refused here
    // must not cost one of the SIM's few tries.
    EXPECT_TRUE(HayesPinAllowed("0000"));
    for (const char* bad : { "123", "12345", "12a4", "1;23", "" }) EXPECT_FALSE(HayesPinAllowed(bad)) << bad;
}

// ---- the driver on a line in memory ----------------------------------------------------------------------

// A modem scripted in the test: the commands it took, the answers it gives.
struct TScriptedModem {
    std::string pin; // the SIM's PIN, empty: none asked
    // Tested before the PIN, so a SIM asking for its PUK says so whatever the other PIN fields
    // hold.
    bool puk = false;
    // Set only by a matching AT+CPIN=. ATZ does not clear it, so the SIM stays open for the rest
    // of the test.
    bool pinUnlocked = false;
    std::string gprsClass = "B";
    std::string csq = "20";
    // The second field of the +CGREG answer, which the driver reports through
    // RegistrationStatus().
    std::string registration = "1";
    // The answer to any ATD command. Left empty, the modem says nothing and the driver stays
    // waiting for the call.
    std::string dial = "CONNECT 9600";
    // Works once: the first AT+CPIN? gets a bare OK and clears the flag, the next one gets a real
    // answer.
    bool answerPinQueryWithOkOnly = false;
    bool silentToPin = false;
    int busyAnswers = 0; // "+CME ERROR: 515" this many times to the first command that gets it
    // Must equal the whole command line, parameters included, for the busy answer to be given.
    std::string busyCommand;
    // SIM slot number to the message's hexadecimal text. Slots may have gaps, so the highest slot
    // can be above the number of messages.
    std::map<int, std::string> storage;
    std::vector<std::string> commands;
    std::vector<std::string> pdus;
    std::vector<std::string> cmgsLengths;
    // Switches Serve() from lines ended by a carriage return to a message text ended by Ctrl-Z.
    // Answer() sets it with the prompt, and Serve() clears it once the text is in.
    bool awaitingPdu = false;

    // Gives the bytes the modem sends back for one command, or an empty string for silence. A
    // command is recorded before anything else is decided, so refused and unanswered ones count in
    // Sent() and SentCount() too.
    std::string Answer(const std::string& line)
    {
        // Each line gets its own line ends before and after it, so { "+CPIN: READY", "OK" }
        // travels as "\r\n+CPIN: READY\r\n\r\nOK\r\n", with an empty line between the two that the
        // driver has to pass over.
        auto lines = [](std::initializer_list<std::string> l) {
            std::string s;
            for (const auto& x : l) s += "\r\n" + x + "\r\n";
            return s;
        };
        if (!line.starts_with("AT") && line != "+++") return {}; // the TETRA escape's frame
        commands.push_back(line);
        // Decided before the command has any effect: a PIN met by the busy answer does not unlock
        // the SIM.
        if (line == busyCommand && busyAnswers > 0) {
            --busyAnswers;
            return lines({ "+CME ERROR: 515" });
        }
        if (line == "+++" || line == "ATH" || line == "ATZ" || line == "ATZ0") return lines({ "OK" });
        if (line == "AT+CPIN?") {
            if (answerPinQueryWithOkOnly) {
                answerPinQueryWithOkOnly = false;
                return lines({ "OK" });
            }
            if (puk) return lines({ "+CPIN: SIM PUK", "OK" });
            return lines({ !pin.empty() && !pinUnlocked ? "+CPIN: SIM PIN" : "+CPIN: READY", "OK" });
        }
        if (line.starts_with("AT+CPIN=")) {
            if (silentToPin) return {};
            // "AT+CPIN=" is 8 characters long, so the rest is the PIN: "AT+CPIN=1234" leaves
            // "1234". After a wrong one pinUnlocked stays false, and the next query still asks for
            // a PIN.
            if (line.substr(8) == pin) {
                pinUnlocked = true;
                return lines({ "OK" });
            }
            return lines({ "+CME ERROR: 16" });
        }
        // The model and the release hold answer words on purpose: a driver that searched inside
        // lines would take them for the end of the command.
        if (line == "AT+GMM") return lines({ "FAKE OK RING MODEM", "OK" });
        if (line == "ATI3") return lines({ "V1.0 ERROR FREE", "OK" });
        if (line == "AT+CGCLASS?") return lines({ "+CGCLASS: \"" + gprsClass + "\"", "OK" });
        if (line == "AT+CGREG?") return lines({ "+CGREG: 0," + registration, "OK" });
        if (line == "AT+CSQ") return lines({ "+CSQ: " + csq + ",99", "OK" });
        if (line == "AT+CPMS?") {
            // This is the number of messages, not the highest slot: messages in slots 1, 3 and 4
            // are announced as 3 of 5.
            const std::string n = std::to_string(storage.size());
            return lines({ "+CPMS: \"SM\"," + n + ",5,\"SM\"," + n + ",5", "OK" });
        }
        // The prefix is 16 characters long and the slot number follows it. A plain "AT+CMGF=0"
        // does not match and falls through to the OK at the end.
        if (line.starts_with("AT+CMGF=0;+CMGR=")) {
            const int index = std::stoi(line.substr(16));
            auto it = storage.find(index);
            // An empty slot is no error: the modem answers OK without a +CMGR line, and the driver
            // must go on to the next slot.
            if (it == storage.end()) return lines({ "OK" });
            return lines({ "+CMGR: 0,,23", it->second, "OK" });
        }
        if (line.starts_with("AT+CMGD=")) {
            storage.erase(std::stoi(line.substr(8)));
            return lines({ "OK" });
        }
        if (line.starts_with("AT+CMGF=0;+CMGS=")) {
            cmgsLengths.push_back(line.substr(16));
            awaitingPdu = true;
            // The prompt has no line end after it, so a driver that waited for a complete line
            // would never send its message. The OK comes later, from Serve(), once the message
            // text has arrived.
            return "\r\n> ";
        }
        if (line.starts_with("ATD")) return dial.empty() ? std::string() : lines({ dial });
        // Any other AT command is accepted, so a new initialisation step needs no change here
        // unless the driver reads something from its answer.
        return lines({ "OK" });
    }
};

// Puts the driver under a test network node and plays both ends. What the driver sends gathers in
// modem->wire, Serve() cuts it into commands, and the script's replies go back through
// ReceiveBytes(). Time moves only through Run(), so minutes of waiting take no real time.
class Hayes : public TCommTest {
protected:
    void SetUp() override
    {
        // Comes first because the nodes below are added under root, which this class does not make
        // itself.
        TCommTest::SetUp();
        modem = Add<TTestModemNet>(*root, "Modem");
        // Keeps the bytes in modem->wire; HayesLine turns this off again to use a real terminal.
        modem->memoryLine = true;
        hayes = Add<TNodProtocolHayes>(*modem, "Hayes");
        (void)hayes->SetBool(true);
        QodValue on;
        QodSetBool(on, true);
        (void)modem->SetPropValue(6, on);
        // Keeps each trace as its kind's number, a blank and the text, such as "0
        // HAYES:AT+CPIN=****", so that tests can search everything shown to the user for a PIN.
        modem->SetMonitorHook([this](TNodNet&, TTraceKind kind, TNodConnexion*, int, std::string_view text) {
            monitor.push_back(std::to_string(static_cast<int>(kind)) + " " + std::string(text));
        });
    }
    void Start(std::uint8_t kind)
    {
        // The kind must be set before the network goes on, since it decides which reset and
        // initialisation commands are sent.
        modem->kind = kind;
        (void)modem->SetBool(true);
    }
    // Ticks of 10 ms; after each, the commands on the wire are answered by the scripted modem.
    void Converse(int ms)
    {
        for (int t = 0; t < ms; t += 10) {
            Run(10);
            Serve();
        }
    }
    // The condition is tested before each tick and once more after the last, so one that already
    // holds costs no time. The limit is in simulated seconds: the default of 120 is 12000 ticks.
    bool ConverseUntil(const std::function<bool()>& done, int maxSeconds = 120)
    {
        for (int t = 0; t < maxSeconds * 100; ++t) {
            if (done()) return true;
            Converse(10);
        }
        return done();
    }
    void Serve()
    {
        // Goes on until the wire holds no complete command, so one written while a reply is being
        // handed over is answered in the same call. An unfinished one stays on the wire for the
        // next tick.
        for (;;) {
            std::string& wire = modem->wire;
            if (script.awaitingPdu) {
                // A message text ends with Ctrl-Z, not with a carriage return. Until that has come
                // nothing is taken, or half a message would be read as a command.
                const std::size_t end = wire.find('\x1A');
                if (end == std::string::npos) return;
                script.pdus.push_back(wire.substr(0, end));
                wire.erase(0, end + 1);
                script.awaitingPdu = false;
                hayes->ReceiveBytes("\r\n+CMGS: 4\r\n\r\nOK\r\n");
                continue;
            }
            const std::size_t end = wire.find('\r');
            if (end == std::string::npos) return;
            std::string line = wire.substr(0, end);
            wire.erase(0, end + 1);
            // Ctrl-Z characters outside a message text are dropped, and a line left empty by this
            // is not handed to the script, so it never appears among the commands.
            line.erase(std::remove(line.begin(), line.end(), '\x1A'), line.end());
            if (line.empty()) continue;
            // Silence must not be passed on as an empty reply: the tests of a missing answer rely
            // on the driver receiving nothing.
            const std::string reply = script.Answer(line);
            if (!reply.empty()) hayes->ReceiveBytes(reply);
        }
    }
    bool InState(THayesState state) const { return hayes->State() == state; }
    // Compares the whole command, while SentCount() compares its beginning: "AT+CPIN=" counts the
    // PINs sent and leaves out the "AT+CPIN?" queries.
    bool Sent(std::string_view command) const
    {
        return std::find(script.commands.begin(), script.commands.end(), command) != script.commands.end();
    }
    int SentCount(std::string_view prefix) const
    {
        return static_cast<int>(std::count_if(script.commands.begin(), script.commands.end(),
            [&](const std::string& c) { return c.starts_with(prefix); }));
    }
    // The driver moves between these two states while it watches the modem, so a test that waits
    // for rest must accept both.
    bool Idle() const { return InState(THayesState::S_WatchDog) || InState(THayesState::W_WatchDog); }

    TTestModemNet* modem = nullptr;
    TNodProtocolHayes* hayes = nullptr;
    TScriptedModem script;
    std::vector<std::string> monitor;
};

TEST_F(Hayes, ClassAndProperties)
{
    EXPECT_EQ(TNod::ClassCode(TNodProtocolHayes::StaticClass()), 515);
    EXPECT_EQ(TNod::ClassCaption(TNodProtocolHayes::StaticClass()), "Hayes Protocol");
    EXPECT_EQ(hayes->GetPropName(1), "Phase");
    EXPECT_EQ(hayes->GetPropName(2), "Init");
    EXPECT_EQ(hayes->GetPropName(7), "PSW");
    // Each part between the bars becomes a command of its own with "AT" in front: "S0=1|&K0" is
    // sent as ATS0=1 and then AT&K0.
    const std::map<std::uint8_t, std::string> defaults { { 0, "S0=1|&K0" }, { 1, "S0=2" }, { 2, "S0=1|S2=043" },
        { 3, "S0=2" }, { 4, "S0=1|&K3" }, { 5, "S0=2" }, { 6, "S0=1|&K0" }, { 7, "S0=1|&K0" } };
    for (const auto& [kind, init] : defaults) {
        // The same driver is asked again after each change of kind: an Init text that nobody has
        // set follows the modem's kind.
        modem->kind = kind;
        EXPECT_EQ(hayes->GetPropText(TNodProtocolHayes::kPropInit), init) << int(kind);
    }
    // Each text that ends up inside a command is checked when it is set. A quote would close the
    // APN's quotes, and a semicolon in the prefixes would start another command.
    EXPECT_FALSE(hayes->SetPropText(TNodProtocolHayes::kPropGprsApn, "web\";+CPIN=1"));
    EXPECT_TRUE(hayes->SetPropText(TNodProtocolHayes::kPropGprsApn, "orange.fr"));
    EXPECT_FALSE(hayes->SetPropText(TNodProtocolHayes::kPropPrefixes, "0;"));
    EXPECT_TRUE(hayes->SetPropText(TNodProtocolHayes::kPropPrefixes, "0,"));
    EXPECT_FALSE(hayes->SetPropText(TNodProtocolHayes::kPropGprsEnabled, "3"));
}

// The exact command texts of the reset and initialisation for each kind of modem.
struct TKindCase {
    std::uint8_t kind;
    std::vector<std::string> commands; // up to the first watchdog command
    // Empty when the kind has no watchdog command; its count is then not checked.
    std::string watchdog;
};

// The parameter is mixed in beside the fixture, because Hayes is an ordinary fixture shared with
// the tests that take none.
class HayesKinds : public Hayes, public ::testing::WithParamInterface<TKindCase> { };

TEST_P(HayesKinds, ResetInitialiseAndWatch)
{
    const TKindCase& c = GetParam();
    Start(c.kind);
    // Up to the first watchdog command (kind 7 has none: its list ends with the initialisation).
    ASSERT_TRUE(ConverseUntil([&] { return script.commands.size() >= c.commands.size() && Idle(); }))
        << "state " << HayesStateName(hayes->State()) << ", " << script.commands.size() << " commands";
    // A few ticks may add more watchdog commands before the wait ends. Cutting to the expected
    // length keeps them out of the comparison, and the wait above ensures that at least that many
    // are there.
    script.commands.resize(c.commands.size());
    std::vector<std::string> commands(script.commands.begin(), script.commands.end());
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(hayes->Phase(), TStatus::End);
    // The lists for kinds 2 and 7 hold no AT+GMM, so these have no model to compare.
    if (c.kind != 7 && c.kind != 2) {
        EXPECT_EQ(hayes->Model(), "FAKE OK RING MODEM") << "a model that holds answer words";
    }
    // The watchdog keeps going while the modem answers.
    script.commands.clear();
    // Half a minute of simulated time with the record emptied: what is counted now was sent by the
    // watchdog, not by the initialisation.
    Converse(30000);
    EXPECT_TRUE(modem->closes.empty() || c.kind == 7);
    if (!c.watchdog.empty()) {
        EXPECT_GE(SentCount(c.watchdog), 1);
    }
}

const std::vector<std::string> kReset { "+++", "ATH", "ATZ" };

// The head is taken by value, so the shared kReset stays as it is for the next list.
std::vector<std::string> With(std::vector<std::string> head, std::initializer_list<std::string> rest)
{
    head.insert(head.end(), rest);
    return head;
}

// For kinds 0 and 4 the second ATE0 is already the watchdog's, sent after the initialisation
// texts. Kind 6 resets with ATZ0 instead of ATZ and so spells out its whole list.
INSTANTIATE_TEST_SUITE_P(EveryKind, HayesKinds,
    ::testing::Values(
        TKindCase { 0, With(kReset, { "ATE0", "ATV1", "AT&D0", "AT+GMM", "ATI3", "ATS0=1", "AT&K0", "ATE0" }), "ATE0" },
        TKindCase { 1,
            With(kReset,
                // Without GPRS the modem is detached from it and the other GPRS steps are skipped.
                { "ATE0", "ATV1", "AT+CMEE=1", "AT+CPIN?", "AT&D0", "AT+GMM", "ATI3", "ATS0=2", "AT+CMGF=0",
                    "AT+CGCLASS?", "AT+CGATT=0", "AT+CPMS?" }),
            "AT+CSQ" },
        TKindCase { 2, With(kReset, { "ATE0", "ATV1", "ATS0=1", "ATS2=043", "AT+IO?" }), "AT+IO?" },
        TKindCase { 4, With(kReset, { "ATE0", "ATV1", "AT&D0", "AT+GMM", "ATI3", "ATS0=1", "AT&K3", "ATE0" }), "ATE0" },
        TKindCase { 6,
            { "+++", "ATH", "ATZ0", "ATE0", "ATV1", "AT+CMEE=1", "AT&D0", "AT+GMM", "ATS0=1", "AT&K0", "AT+CSQ" },
            "AT+CSQ" },
        TKindCase { 7, With(kReset, { "ATE0", "ATV1", "AT+CMEE=1", "ATS0=1", "AT&K0" }), "" }));

TEST_F(Hayes, TheGsmStepsCarryTheCentreAndTheApn)
{
    modem->server = "+33609001390";
    modem->pin = "1234";
    script.pin = "1234";
    (void)hayes->SetPropText(TNodProtocolHayes::kPropGprsApn, "orange.fr");
    (void)hayes->SetPropText(TNodProtocolHayes::kPropGprsEnabled, "1");
    Start(1);
    ASSERT_TRUE(ConverseUntil([&] { return Sent("AT+CPMS?"); }));
    // The order matters: the PIN goes before anything that needs the SIM, and the modem is
    // detached from GPRS with AT+CGATT=0 before the APN is set and it is attached again with
    // AT+CGATT=1.
    const std::vector<std::string> expected { "+++", "ATH", "ATZ", "ATE0", "ATV1", "AT+CMEE=1", "AT+CPIN?",
        "AT+CPIN=1234", "AT&D0", "AT+GMM", "ATI3", "ATS0=2", "AT+CMGF=0", "AT+CSCA=\"+33609001390\"", "AT+CGCLASS?",
        "AT+CGATT=0", "AT+CGDCONT=1,\"IP\",\"orange.fr\"", "AT+CGATT=1", "AT+CGREG=0", "AT+CGREG?", "AT+CPMS?" };
    EXPECT_EQ(script.commands, expected);
    EXPECT_EQ(hayes->GprsClass(), "B");
    EXPECT_EQ(hayes->RegistrationStatus(), 1);
    // Leaves time for a watchdog AT+CSQ, which brings the signal strength.
    Converse(12000);
    // 20 x 3.23 is 64.6, and the fraction is cut off, not rounded.
    EXPECT_EQ(hayes->SignalQuality(), 64) << "strength 20 x 3.23";
    EXPECT_EQ(modem->radio, 64);
    // The PIN never reaches the monitor or the phase text.
    for (const auto& line : monitor) EXPECT_EQ(line.find("1234"), std::string::npos) << line;
    // The trace still shows that a PIN was sent, with one star for each of its digits.
    EXPECT_TRUE(std::find(monitor.begin(), monitor.end(), "0 HAYES:AT+CPIN=****") != monitor.end());
    EXPECT_EQ(hayes->PhaseText().find("1234"), std::string::npos);
}

TEST_F(Hayes, WithoutClassBTheGprsStepsAreSkipped)
{
    // The class text has no B in it, so even the detaching AT+CGATT=0, which a class B modem gets
    // with GPRS switched off, is left out.
    script.gprsClass = "CG";
    Start(1);
    ASSERT_TRUE(ConverseUntil([&] { return Idle(); }));
    EXPECT_EQ(SentCount("AT+CGATT"), 0);
    EXPECT_EQ(SentCount("AT+CGREG"), 0);
}

TEST_F(Hayes, AWrongPinIsSentOnceAndStopsTheNetwork)
{
    modem->pin = "9999";
    script.pin = "1234";
    Start(1);
    ASSERT_TRUE(ConverseUntil([&] { return !modem->closes.empty(); }));
    // The vector holds a single 19, so the network was closed once and for this reason alone.
    EXPECT_EQ(modem->closes, (std::vector<int> { 19 }));
    EXPECT_EQ(hayes->State(), THayesState::Nil);
    EXPECT_FALSE(modem->IsOn()) << "a PIN error switches the network off";
    // Another minute passes to show that nothing starts the PIN again. A SIM locks itself after a
    // few wrong PINs, so a second automatic try could shut the user out.
    Converse(60000);
    EXPECT_EQ(SentCount("AT+CPIN="), 1);
    EXPECT_EQ(SentCount("AT&D0"), 0) << "the command after the PIN never took its answer";
}

TEST_F(Hayes, APukOrAMissingPinIsAPinErrorWithoutSendingAnything)
{
    script.puk = true;
    // The PIN is well formed, so it is the SIM's answer alone that holds it back. A SIM that wants
    // its PUK cannot be opened with a PIN.
    modem->pin = "1234";
    Start(1);
    ASSERT_TRUE(ConverseUntil([&] { return !modem->closes.empty(); }));
    EXPECT_EQ(modem->closes, (std::vector<int> { 19 }));
    EXPECT_EQ(SentCount("AT+CPIN="), 0);
}

TEST_F(Hayes, APinOfThreeDigitsIsNeverSent)
{
    // The SIM would take this PIN, so only the driver's own length check can stop it from being
    // sent.
    script.pin = "123";
    modem->pin = "123";
    Start(1);
    ASSERT_TRUE(ConverseUntil([&] { return !modem->closes.empty(); }));
    EXPECT_EQ(modem->closes, (std::vector<int> { 19 }));
    EXPECT_EQ(SentCount("AT+CPIN="), 0);
}

TEST_F(Hayes, APinWithoutAnswerIsNotSentAgain)
{
    modem->pin = "1234";
    script.pin = "1234";
    // The modem drops the PIN without looking at it, so the SIM stays locked. The driver cannot
    // know whether the try was counted, and asks the SIM again instead of repeating the PIN.
    script.silentToPin = true;
    Start(1);
    ASSERT_TRUE(ConverseUntil([&] { return !modem->closes.empty(); }));
    EXPECT_EQ(modem->closes, (std::vector<int> { 19 })) << "the SIM still asks after a PIN left unanswered";
    EXPECT_EQ(SentCount("AT+CPIN="), 1);
    EXPECT_EQ(SentCount("AT+CPIN?"), 2);
}

TEST_F(Hayes, AQueryAnsweredWithOkAloneIsRepeated)
{
    script.answerPinQueryWithOkOnly = true;
    Start(1);
    ASSERT_TRUE(ConverseUntil([&] { return Idle(); }));
    // The bare OK carries no PIN state, so the driver cannot tell whether a PIN is needed and must
    // ask once more before going on.
    EXPECT_EQ(SentCount("AT+CPIN?"), 2);
}

TEST_F(Hayes, ModemBusyIsRetriedAfterThreeSecondsAndThePinIsNotResent)
{
    modem->pin = "1234";
    script.pin = "1234";
    script.busyCommand = "AT+CPIN=1234";
    script.busyAnswers = 1;
    Start(1);
    ASSERT_TRUE(ConverseUntil([&] { return Idle(); }));
    EXPECT_TRUE(modem->closes.empty());
    // The busy modem did not take the PIN: the SIM is asked again, then the PIN goes once more.
    EXPECT_EQ(SentCount("AT+CPIN?"), 2);
    EXPECT_EQ(SentCount("AT+CPIN="), 2);

    script.commands.clear();
    script.busyCommand = "AT+CSQ";
    // Six busy answers in a row to the watchdog: a modem that says it is busy is still answering,
    // so the network must not be closed as it is for silence.
    script.busyAnswers = 6;
    ASSERT_TRUE(ConverseUntil([&] { return SentCount("AT+CSQ") >= 6; }));
    EXPECT_TRUE(modem->closes.empty());
}

TEST_F(Hayes, DialsWithPrefixesAndConnects)
{
    (void)hayes->SetPropText(TNodProtocolHayes::kPropPrefixes, "0,");
    Start(0);
    ASSERT_TRUE(ConverseUntil([&] { return Idle(); }));
    EXPECT_TRUE(hayes->CanDial());
    // A refused number leaves nothing pending, or the next call to SetDialNumber() would be
    // refused too.
    EXPECT_FALSE(hayes->SetDialNumber("0612;+CPIN=0000"));
    EXPECT_TRUE(hayes->SetDialNumber("01 23 45 67 89"));
    EXPECT_FALSE(hayes->CanDial()) << "a number is pending";
    ASSERT_TRUE(ConverseUntil([&] { return modem->connected; }));
    // The prefix "0," goes in front of the number with its blanks removed: "0," and "0123456789"
    // make ATD0,0123456789.
    EXPECT_TRUE(Sent("ATD0,0123456789"));
    EXPECT_TRUE(hayes->IsConnected());
    char kind = 0;
    char result = 0;
    hayes->GetLineState(kind, result);
    EXPECT_EQ(kind, 'C');
    EXPECT_EQ(hayes->Phase(), TStatus::Ok);
}

TEST_F(Hayes, ABusyLineEndsWithNoConnexionAfterEightSeconds)
{
    // The call ends with an answer that is not a connection; the driver notes the result at once
    // but closes the line later.
    script.dial = "NO ANSWER";
    Start(0);
    ASSERT_TRUE(ConverseUntil([&] { return Idle(); }));
    ASSERT_TRUE(hayes->SetDialNumber("0123456789"));
    ASSERT_TRUE(ConverseUntil([&] { return hayes->LineResult() == 9; }));
    char kind = 0;
    char result = 0;
    hayes->GetLineState(kind, result);
    EXPECT_EQ(kind, 'A');
    EXPECT_EQ(result, 'X');
    // Seven seconds must pass without a close, and the next three must bring it, which places the
    // delay without tying the test to an exact tick.
    Converse(7000);
    EXPECT_TRUE(modem->closes.empty());
    ASSERT_TRUE(ConverseUntil([&] { return !modem->closes.empty(); }, 3));
    EXPECT_EQ(modem->closes.front(), 9);
}

TEST_F(Hayes, PermanentGprsDialsTheServiceNumberWithoutPrefix)
{
    (void)hayes->SetPropText(TNodProtocolHayes::kPropPrefixes, "0,");
    (void)hayes->SetPropText(TNodProtocolHayes::kPropGprsEnabled, "2");
    (void)hayes->SetPropText(TNodProtocolHayes::kPropGprsApn, "orange.fr");
    (void)hayes->SetPropText(TNodProtocolHayes::kPropLogOn, "orange");
    (void)hayes->SetPropText(TNodProtocolHayes::kPropPsw, "secret");
    // Nobody calls SetDialNumber() in this test: with GPRS set to "2" and a PPP layer present, the
    // driver starts the call by itself.
    modem->hasPpp = true;
    Start(1);
    ASSERT_TRUE(ConverseUntil([&] { return modem->connected; }));
    EXPECT_TRUE(Sent("ATD*99***1#"));
    // With the prefix "0," applied, the command would have begun with ATD0, and the service number
    // would not have been recognised.
    EXPECT_EQ(SentCount("ATD0"), 0);
    EXPECT_EQ(modem->callMode, 1);
    EXPECT_EQ(modem->pppLogin, "orange:secret");
}

TEST_F(Hayes, WeakSignalPreventsThePermanentGprsDial)
{
    (void)hayes->SetPropText(TNodProtocolHayes::kPropGprsEnabled, "2");
    modem->hasPpp = true;
    // A strength of 99 is not scaled like the others but counts as no signal, quality 0, and the
    // driver then holds back the call it would otherwise make alone.
    script.csq = "99";
    Start(1);
    ASSERT_TRUE(ConverseUntil([&] { return Idle(); }));
    Converse(40000);
    EXPECT_EQ(SentCount("ATD"), 0);
    EXPECT_EQ(hayes->SignalQuality(), 0);
}

TEST_F(Hayes, AnIncomingRingIsAnswered)
{
    Start(0);
    ASSERT_TRUE(ConverseUntil([&] { return Idle(); }));
    hayes->ReceiveBytes("\r\nRING\r\n");
    // The state has changed already when ReceiveBytes() returns, without a tick in between.
    EXPECT_EQ(hayes->State(), THayesState::W_CallIn);
    EXPECT_TRUE(modem->IncomingCallMark());
    EXPECT_EQ(hayes->Phase(), TStatus::Wait);
    hayes->ReceiveBytes("\r\nCONNECT 2400\r\n");
    Converse(20);
    EXPECT_TRUE(modem->connected);
}

TEST_F(Hayes, AWatchdogWithoutAnswerIsATimeOut)
{
    Start(0);
    ASSERT_TRUE(ConverseUntil([&] { return Idle(); }));
    modem->memoryLine = true;
    script.commands.clear();
    // The modem goes silent.
    for (int i = 0; i < 2000; ++i) {
        // Run() is used instead of Converse(), so the script never sees the commands. They are
        // thrown away for 2000 ticks of 10 ms, 20 seconds in all.
        Run(10);
        modem->wire.clear();
    }
    // Exactly one 13: the time-out closes the network once and is not reported again in the time
    // that follows.
    EXPECT_EQ(modem->closes, (std::vector<int> { 13 }));
}

TEST_F(Hayes, SendsAQueuedMessageAsAPduAndCountsIt)
{
    modem->queue.push_back(SmsRecord { TSendState::ToSend, 0, "+33612345678", "Alarm: pump 2 stopped" });
    Start(1);
    ASSERT_TRUE(ConverseUntil([&] { return modem->smsTx == 1; }));
    ASSERT_EQ(script.pdus.size(), 1u);
    // The message is read back field by field, so a failure names the field that is wrong, which a
    // comparison of the whole hexadecimal text would not.
    TSubmitFields f;
    ASSERT_TRUE(ReadSubmit(script.pdus[0], f)) << script.pdus[0];
    EXPECT_EQ(f.serviceCentreLength, 0);
    EXPECT_EQ(f.firstOctet, 0x11);
    // 0x91 marks an international number. The plus is carried by this type and not by the digits,
    // so 11 digits remain.
    EXPECT_EQ(f.addressType, 0x91);
    EXPECT_EQ(f.address, "33612345678");
    EXPECT_EQ(f.addressDigits, 11);
    EXPECT_EQ(f.coding, 0);
    EXPECT_EQ(f.validity, 0xB0);
    EXPECT_EQ(f.text, "Alarm: pump 2 stopped");
    // AT+CMGS takes the number of octets without the service centre part in front. A length that
    // counted it would make the modem refuse the message.
    EXPECT_EQ(script.cmgsLengths, (std::vector<std::string> { std::to_string(f.octetsAfterCentre) }));
    // The queue's message is released at the next watchdog: another may go.
    Converse(12000);
    EXPECT_TRUE(hayes->CanSendSMS());
}

TEST_F(Hayes, SendSmsHandlesAndStates)
{
    Start(1);
    ASSERT_TRUE(ConverseUntil([&] { return Idle(); }));
    // A handle is the next value of the sent counter, so 41 messages sent give handle 42. Zero is
    // kept for a refusal.
    modem->smsTx = 41;
    std::uint32_t handle = hayes->SendSMS(SmsRecord { TSendState::None, 0, "0612345678", "hello" });
    EXPECT_EQ(handle, 42u);
    EXPECT_EQ(hayes->SendSMS(SmsRecord { TSendState::None, 0, "0612345678", "again" }), 0u) << "one at a time";
    EXPECT_EQ(hayes->GetSMSState(handle), TSendState::ToSend);
    ASSERT_TRUE(ConverseUntil([&] { return hayes->GetSMSState(handle) == TSendState::Sent; }));
    TSubmitFields f;
    ASSERT_TRUE(ReadSubmit(script.pdus.back(), f));
    EXPECT_EQ(f.addressType, 0xA1) << "national: the leading 0 goes";
    EXPECT_EQ(f.address, "612345678");
    std::uint32_t other = 7;
    // A handle that is not the current message's is answered with TimeOut and set to 0 through the
    // reference, so the caller does not keep asking about it.
    EXPECT_EQ(hayes->GetSMSState(other), TSendState::TimeOut);
    EXPECT_EQ(other, 0u);
    // A sent message keeps the driver's only place until it is released; after that the next one
    // may go.
    hayes->ReleaseSMS(handle);
    EXPECT_EQ(handle, 0u);
    EXPECT_TRUE(hayes->CanSendSMS());

    // An empty number is given up without a command.
    handle = hayes->SendSMS(SmsRecord { TSendState::None, 0, "", "nobody" });
    // The number is not checked when the message is handed in: the caller gets a valid handle and
    // learns of the failure from the state.
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(ConverseUntil([&] { return hayes->GetSMSState(handle) == TSendState::Parameters; }));
}

// "Hello" from +33612345678, 7-bit; one from "0612..." in UCS2; one 8-bit data message.
const std::string kDeliverHello = "07913396050066F0040B913316325476F800002011301215000005C8329BFD06";
// The blanks only make the fields readable. They must go through NoBlanks() before the text is put
// on the SIM.
const std::string kDeliverUcs2 = "0004 0A81 6021436587 0008 20113012150000 08 00E9007400E920AC";
const std::string kDeliverData = "00040A8160214365870004201130121500000401020304";

std::string NoBlanks(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

TEST_F(Hayes, ReadsHandsOverAndDeletesStoredMessagesButKeepsThoseItCannotRead)
{
    // Slot 2 is left empty, and the modem announces three messages although the highest slot is 4,
    // so the count cannot serve as the last slot to read.
    script.storage = { { 1, kDeliverHello }, { 3, NoBlanks(kDeliverUcs2) }, { 4, kDeliverData } };
    Start(1);
    // Two messages received are not enough to stop at: the wait also needs the reading to be over,
    // or slot 4 might not have been dealt with when its fate is checked.
    ASSERT_TRUE(ConverseUntil([&] { return modem->smsRx == 2 && hayes->NextSmsIndex() == 0 && Idle(); }));
    ASSERT_EQ(modem->received.size(), 2u);
    EXPECT_EQ(modem->received[0].number, "+33612345678");
    EXPECT_EQ(modem->received[0].text, "Hello");
    EXPECT_NE(modem->received[0].time, 0);
    EXPECT_EQ(modem->received[1].number, "0612345678");
    // The UCS2 text arrives as one byte per character in the Windows code page: 00E9 becomes E9,
    // and the euro sign 20AC becomes 80.
    EXPECT_EQ(modem->received[1].text, "\xE9t\xE9\x80");
    EXPECT_TRUE(Sent("AT+CMGF=0;+CMGR=1"));
    EXPECT_TRUE(Sent("AT+CMGF=0;+CMGR=2")) << "empty slots are read too";
    EXPECT_TRUE(Sent("AT+CMGD=1"));
    EXPECT_TRUE(Sent("AT+CMGD=3"));
    EXPECT_FALSE(Sent("AT+CMGD=4")) << "an 8-bit message stays on the SIM";
    EXPECT_EQ(script.storage.count(4), 1u);
}

TEST_F(Hayes, WithoutAReceiverMessagesStayOnTheSim)
{
    modem->receiverReady = false;
    script.storage = { { 1, kDeliverHello } };
    Start(1);
    ASSERT_TRUE(ConverseUntil([&] { return Idle(); }));
    Converse(30000);
    // The messages are not even read: one that nobody can take must stay on the SIM until a
    // receiver is there.
    EXPECT_EQ(SentCount("AT+CMGF=0;+CMGR="), 0);
    EXPECT_EQ(script.storage.size(), 1u);
}

TEST_F(Hayes, PhaseTextAndStatusRows)
{
    Start(0);
    ASSERT_TRUE(ConverseUntil([&] { return Idle(); }));
    EXPECT_EQ(hayes->PhaseText(), "Sleep");
    EXPECT_EQ(HayesStateName(THayesState::W_KSMS), "W_KSMS");
    EXPECT_EQ(HayesStateName(THayesState::Nil), "Nil");
    ASSERT_TRUE(hayes->SetDialNumber("0123"));
    // With no answer to ATD the driver stays in W_Dial, long enough for its text to be read.
    script.dial.clear();
    ASSERT_TRUE(ConverseUntil([&] { return InState(THayesState::W_Dial); }));
    EXPECT_EQ(hayes->PhaseText(), "Call 0123");
}

// Random bytes and random answer lines in every state never crash the driver, never hang it, and the
// line it collects stays bounded.
TEST_F(Hayes, RandomLinesNeverBreakTheDriver)
{
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(31);
    // Proper answers stand beside cut ones such as "+CSQ:" and numbers too large for a 32-bit
    // integer, such as 99999999999, so the parsing of missing and overflowing fields is reached in
    // many states.
    const std::vector<std::string> words { "OK", "ERROR", "RING", "CONNECT", "+CME ERROR: 515",
        "+CMS ERROR:", "+CPIN: SIM PIN", "+CPIN: READY", "+CPMS: \"SM\",9,99999999", "+CMGR: 0,,5",
        "+CSQ: 99999999999,1", "+CSQ:", "+CREG: ,", "+CGCLASS: \"", ">", "NO CARRIER", "BUSY", "+CMGF: 1", "+IO=1",
        "0011000B91", "FFFF" };
    modem->pin = "1234";
    Start(1);
    for (int round = 0; round < 4000; ++round) {
        std::string bytes;
        if (random() % 3 == 0) {
            // About a third of the rounds send 0 to 39 bytes of any value, zero bytes included,
            // often without a line end, so rubbish can run into the next answer.
            for (int n = random() % 40; n > 0; --n) bytes += static_cast<char>(random() % 256);
        } else {
            bytes = "\r\n" + words[random() % words.size()] + "\r\n";
        }
        hayes->ReceiveBytes(bytes);
        // Every fifth round lets 10 to 3000 ms pass, so time-outs and retries mix with the
        // answers.
        if (round % 5 == 0) Run(10 + 10 * static_cast<int>(random() % 300));
        // The script takes no part here. The commands are thrown away so that the wire does not
        // grow over 4000 rounds.
        modem->wire.clear();
    }
    // 5000 characters before a line end must not be kept whole. The limits below hold whatever
    // came before, including the oversized strength and slot count among the words.
    std::string longLine(5000, 'A');
    hayes->ReceiveBytes(longLine + "\r");
    EXPECT_LE(hayes->Note().size(), 63u);
    EXPECT_LE(hayes->Model().size(), 31u);
    EXPECT_GE(hayes->SignalQuality(), 0);
    EXPECT_LE(hayes->SignalQuality(), 100);
    EXPECT_LE(hayes->LastSmsIndex(), 1000);
}

// ---- the driver on a pseudo-terminal, the scripted modem on the far end ------------------------------------

class HayesLine : public Hayes {
protected:
    void SetUp() override
    {
        // The program folder lies in a temporary one, so what the kernel and the settings write
        // there is gone after the test. It is set before the kernel starts.
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        Hayes::SetUp();
        // Must follow Hayes::SetUp(), which turns the line in memory on.
        modem->memoryLine = false;
        TCom::AttachLoop(&m_loop);
    }
    void TearDown() override
    {
        // The peer stops first, then the nodes go while the loop is still attached. The loop is
        // detached before this fixture, which owns it, is destroyed, so the class TCom keeps no
        // pointer to it.
        m_modem.Stop();
        Hayes::TearDown();
        TCom::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
    }
    // The modem program on the far end of a fresh pseudo-terminal pair.
    bool StartModem(const std::vector<std::string>& options)
    {
        if (!m_modem.Start(m_folder.Path(), options)) return false;
        // The peer's terminal gets a new name at each start, so it is written to the settings as
        // COM2 before Start() switches the network on.
        m_hard->WriteString("TELECOM", "COM2", m_modem.ProgramEnd());
        return true;
    }
    // The limit counts real seconds here, because the modem is a separate program that answers in
    // its own time; simulated time alone would run out before it replied.
    bool LineUntil(const std::function<bool()>& done, int realSeconds = 20)
    {
        return RunHayesUntil(
            m_loop, [this](std::int64_t ms) { Run(ms); }, [this] { return hayes; }, done, realSeconds);
    }

    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
    // Declared before the loop, which is built with a reference to it and must be destroyed before
    // it.
    TPlatformLoopClock m_loopClock;
    TEventLoop m_loop { m_loopClock };
    TModemPeer m_modem;
};

TEST_F(HayesLine, AGsmModemWithSlowFragmentedAndUnsolicitedLines)
{
    ASSERT_TRUE(StartModem({ "gsm", "pin=4321", "slow=1", "unsolicited=1", "sms=" + kDeliverHello }));
    modem->pin = "4321";
    modem->server = "+33609001390";
    // The number is written with "00" and blanks, and the text has braces, which lie outside the
    // basic 7-bit alphabet.
    modem->queue.push_back(SmsRecord { TSendState::ToSend, 0, "0033 6 12 34 56 78", "Niveau haut {cuve 3}" });
    Start(1);
    ASSERT_TRUE(
        LineUntil([&] { return modem->smsTx == 1 && modem->smsRx == 1 && hayes->NextSmsIndex() == 0 && Idle(); }, 40))
        << m_modem.Output() << "\nstate " << HayesStateName(hayes->State());
    EXPECT_TRUE(modem->closes.empty());
    const auto commands = m_modem.Lines("CMD ");
    // Slow and broken-up answers must not look like silence and bring a second PIN.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+CPIN=4321"), 1);
    EXPECT_NE(std::find(commands.begin(), commands.end(), "AT+CSCA=\"+33609001390\""), commands.end());
    EXPECT_EQ(hayes->Model(), "FAKE OK RING CONNECT MODEM");
    EXPECT_EQ(hayes->Release(), "REL 1.0 ERROR FREE");
    ASSERT_EQ(modem->received.size(), 1u);
    EXPECT_EQ(modem->received[0].text, "Hello");
    EXPECT_EQ(m_modem.Lines("DEL "), (std::vector<std::string> { "1" }));
    const auto pdus = m_modem.Lines("PDU ");
    ASSERT_EQ(pdus.size(), 1u);
    TSubmitFields f;
    ASSERT_TRUE(ReadSubmit(pdus[0], f)) << pdus[0];
    EXPECT_EQ(f.addressType, 0x91) << "\"00\" makes it international";
    EXPECT_EQ(f.address, "33612345678");
    // The text has 20 characters, and each brace needs an escape before its code, which makes 22.
    EXPECT_EQ(f.userLength, 22) << "the braces take two septets each";
    // Twelve characters come before the opening brace, so its escape, 27, is at index 12 and its
    // own code, 0x28, at index 13.
    EXPECT_EQ(f.septets[12], 27);
    EXPECT_EQ(f.septets[13], 0x28);
    EXPECT_EQ(m_modem.Lines("LEN "), (std::vector<std::string> { std::to_string(f.octetsAfterCentre) }));
}

TEST_F(HayesLine, APstnModemDialsAndConnects)
{
    ASSERT_TRUE(StartModem({ "pstn" }));
    Start(0);
    ASSERT_TRUE(LineUntil([&] { return hayes->State() == THayesState::W_WatchDog; })) << m_modem.Output();
    ASSERT_TRUE(hayes->SetDialNumber("0123456789"));
    ASSERT_TRUE(LineUntil([&] { return modem->connected; })) << m_modem.Output();
    const auto commands = m_modem.Lines("CMD ");
    EXPECT_NE(std::find(commands.begin(), commands.end(), "ATD0123456789"), commands.end());
    // A telephone modem has no SIM, so the PIN query must not be sent to it.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+CPIN?"), 0);
}

TEST_F(HayesLine, AWrongPinStopsAfterOneTry)
{
    ASSERT_TRUE(StartModem({ "gsm", "pin=1111" }));
    modem->pin = "2222";
    Start(1);
    ASSERT_TRUE(LineUntil([&] { return !modem->closes.empty(); })) << m_modem.Output();
    EXPECT_EQ(modem->closes, (std::vector<int> { 19 }));
    // The condition never holds, so this simply lets the line run for one more real second, in
    // which a second PIN would show up in the peer's record.
    LineUntil([] { return false; }, 1);
    const auto commands = m_modem.Lines("CMD ");
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+CPIN=2222"), 1);
}

} // namespace
