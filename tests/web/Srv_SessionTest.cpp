// Sessions: numbers and paths, variables in their fixed slots, the idle and lifetime expiry swept once a
// minute, the user's bookkeeping, and the page builder's binding rules.

#include "web/WebFixtures.h"
#include "web/WebTestRequest.h"

#include <set>

namespace {

using Sessions = TWebTest;

// A session number is one half of a pair of rules checked here: it is never 0, which stands for no
// session, and it stays below 2^31. The second half of the test opens two sessions of one user and
// follows the user's counter as one of them is killed.
TEST_F(Sessions, NumbersAreRandom31BitAndPathsTenDigits)
{
    // The path pads with zeros to ten digits, which is as wide as the largest number, 2147483647,
    // so a path's number part has one fixed length.
    EXPECT_EQ(WebSessionPath(1234567), "/WSID0001234567");
    EXPECT_EQ(WebSessionPath(0), "");
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 200; ++i) {
        const std::uint32_t number = WebRandomSessionNumber();
        ASSERT_NE(number, 0u);
        ASSERT_LT(number, 0x80000000u);
        seen.insert(number);
    }
    // 200 draws make 19,900 pairs over 2^31 values, a chance of about 1 in 100,000 for even one
    // repeat. The margin of four repeats keeps the test from failing by bad luck, while a
    // generator with few distinct values still fails it.
    EXPECT_GT(seen.size(), 195u) << "200 draws of 31 random bits hardly repeat";
    TSessionItem* a = sessions->OpenSession(admin);
    TSessionItem* b = sessions->OpenSession(admin);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->Number(), b->Number());
    EXPECT_EQ(WebSessionFind(a->Number()), a);
    // With number 0 the search goes by user instead, so of admin's two sessions it returns b, the
    // one opened last.
    EXPECT_EQ(sessions->FindSession(0, admin), b) << "newest first";
    EXPECT_EQ(admin->SessionCount(), 2);
    EXPECT_TRUE(sessions->KillSession(a->Number()));
    EXPECT_FALSE(sessions->KillSession(0));
    EXPECT_EQ(admin->SessionCount(), 1);
}

// Setting, reading and removing must all cut a name the same way, otherwise a variable stored
// under a long name could not be reached again by that name.
TEST_F(Sessions, VariablesLiveInFixedSlotsWithNamesCutTo19)
{
    TSessionItem* s = sessions->OpenSession(guest);
    ASSERT_NE(s, nullptr);
    const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXY"; // 25 characters
    EXPECT_TRUE(s->SessionVarSet(longName, "one"));
    EXPECT_TRUE(s->SessionVarSet("short", "two"));
    std::string value;
    // Reading by the first 19 letters, "ABCDEFGHIJKLMNOPQRS", finds the value stored under all 25,
    // so the cut was made when the name was stored.
    EXPECT_TRUE(s->SessionVarGet(longName.substr(0, 19), "", 255, value));
    EXPECT_EQ(value, "one");
    EXPECT_TRUE(s->SessionVarGet("SHORT", "", 2, value)) << "names ignore case";
    EXPECT_EQ(value, "tw") << "cut to the width asked";
    EXPECT_FALSE(s->SessionVarGet("none", "dflt", 255, value));
    // On a missing name the call returns false but still fills the output with the default, so the
    // earlier "tw" does not linger in it.
    EXPECT_EQ(value, "dflt");
    EXPECT_EQ(s->SlotCount(), 2u);
    EXPECT_TRUE(s->SessionVarRemove(longName));
    EXPECT_TRUE(s->SessionVarSet("third", "3\r\n"));
    EXPECT_EQ(s->SlotCount(), 2u) << "a freed slot is used again";
    // "third" comes first although it was set last, because it took the slot that the long name
    // left and the text follows slot order. Each entry ends with "\r", so a line break inside a
    // value would split the list; the carriage return and the line feed each turn into "_".
    EXPECT_EQ(s->SessionVarText(), "third=3__\rshort=two\r");
    EXPECT_TRUE(s->SessionVarSet("v", std::string(300, 'x')));
    // The width asked, 1000, is larger than the value, so the 255 characters that come back of the
    // 300 show the limit of the variable itself and not that of the reader.
    EXPECT_TRUE(s->SessionVarGet("v", "", 1000, value));
    EXPECT_EQ(value.size(), 255u);
    EXPECT_TRUE(s->SessionVarRemove(""));
    EXPECT_EQ(s->SlotCount(), 0u) << "an empty name removes every variable";
}

// Closing a session keeps its GP_, GO_ and GF_ variables for the user, and the user's next session
// starts with them. Other names, such as JrnlItemSet, end with the session.
TEST_F(Sessions, TheGridsOfAUserAreFoundAgainAtTheirNextLogin)
{
    TSessionItem* first = sessions->OpenSession(admin);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->SessionVarSet("GP_0A1B2C3D_1", "2"));
    ASSERT_TRUE(first->SessionVarSet("GO_0A1B2C3D_1", "-3"));
    ASSERT_TRUE(first->SessionVarSet("GF_0A1B2C3D_1", "Guest"));
    ASSERT_TRUE(first->SessionVarSet("JrnlItemSet", "7")) << "a value of another page";
    const std::uint32_t number = first->Number();
    // The session has to end before the next login, as this test relies on the state left behind
    // by a closed session and not on one shared with a session still open.
    ASSERT_TRUE(sessions->KillSession(number));

    TSessionItem* other = sessions->OpenSession(guest);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->SlotCount(), 0u) << "another user starts afresh";
    TSessionItem* again = sessions->OpenSession(admin);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->SessionVarText(), "GP_0A1B2C3D_1=2\rGO_0A1B2C3D_1=-3\rGF_0A1B2C3D_1=Guest\r")
        << "the grids' state only";

    // A user that goes takes its grids along.
    TSessionItem* guests = sessions->OpenSession(guest);
    ASSERT_TRUE(guests->SessionVarSet("GP_0A1B2C3D_1", "1"));
    // KillUserSessions differs from KillSession above: it ends the user's sessions and drops the
    // kept grid state too. Guest had GP_0A1B2C3D_1 set a moment ago, yet the next session has no
    // slot in use.
    sessions->KillUserSessions(guest);
    EXPECT_EQ(guest->SessionCount(), 0);
    TSessionItem* fresh = sessions->OpenSession(guest);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->SlotCount(), 0u);
}

// Ending a session changes state, so the page acts on SessKill only when it comes in a body. A
// link or a reloaded address that carries the same field in its query must leave the session
// alone.
TEST_F(Sessions, TheListIsAGridAndOnlyAPostEndsASession)
{
    TSessionItem* visitor = sessions->OpenSession(guest);
    ASSERT_NE(visitor, nullptr);
    // The angle brackets are no real address; they are there to show that the list escapes this
    // column before it goes into the HTML.
    visitor->SetClientAddress("10.0.0.<9>");
    const std::uint32_t number = visitor->Number();
    // A body makes a POST.
    const auto list = [&](std::uint8_t level, std::string_view body, std::string_view query = {}) {
        TWebTestRequest request(*root);
        return request.Path("/System/Session-2").Query(query).UserLevel(level).Body(body).Run();
    };
    const std::string page = list(4, {});
    for (const char* title : { "Number", "User", "Begin", "Refresh", "User&nbsp;action", "Length", "Temporizing" })
        EXPECT_NE(page.find(title), std::string::npos) << title;
    EXPECT_NE(page.find("FieldOrder"), std::string::npos) << "the titles sort";
    EXPECT_NE(page.find("10.0.0.&lt;9&gt;"), std::string::npos) << "the address is escaped";
    EXPECT_EQ(page.find("10.0.0.<9>"), std::string::npos);
    EXPECT_NE(page.find("name=\"SessKill\" value=\"" + std::to_string(number) + "\""), std::string::npos);

    // The same name and number go first into the query and then into the body, so the request
    // method is the only thing that differs between the two calls.
    const std::string kill = "SessKill=" + std::to_string(number);
    (void)list(4, {}, kill);
    EXPECT_EQ(sessions->FindSession(number, nullptr), visitor) << "a GET ends nothing";
    (void)list(4, kill);
    EXPECT_EQ(sessions->FindSession(number, nullptr), nullptr);
}

// Expiry is judged only by the sweep, so a session can outlive its limit by up to a minute. Both
// sessions are opened at the same second, which makes them due together and shows that removing
// one does not make the sweep pass over the next.
TEST_F(Sessions, IdleSessionsEndAfter930SecondsAllInTheSameSweep)
{
    TSessionItem* first = sessions->OpenSession(admin);
    TSessionItem* second = sessions->OpenSession(admin);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The clock starts at 05:33:29; the sweeps run at every change of minute.
    Seconds(900); // 05:48:29
    // The last sweep so far was that of 05:48:00, when both sessions had been idle for 871 s,
    // still under the limit of 930.
    EXPECT_EQ(sessions->SessionCount(), 2u);
    Seconds(40); // the sweep of 05:49:00 finds both idle for 931 s
    EXPECT_EQ(sessions->SessionCount(), 0u) << "every expired session goes in the same sweep";
    EXPECT_EQ(admin->SessionCount(), 0);
}

// The user's SessionTL is in minutes and the session's LifeTime in seconds: 10 becomes 600. The
// property is set before the login because the session under test is opened by that login.
TEST_F(Sessions, ShortLifetimeEndsTheSessionEarlierAndRequestsRenewIt)
{
    QodValue v;
    QodSetShort(v, 10);
    ASSERT_TRUE(guest->SetPropValue(TUserProp::SessionTL, v));
    const THttpAnswer login = Get("/Net?WLOG=Visitor:guestpw");
    ASSERT_EQ(sessions->SessionCount(), 1u);
    const std::uint32_t number = sessions->Sessions().front()->Number();
    EXPECT_EQ(sessions->Sessions().front()->LifeTime(), 600);
    Seconds(500);
    (void)Get(WebSessionPath(number) + "/Net"); // renews
    Seconds(500);
    // 1000 s have passed since the login, more than the 600 allowed, so the session can only be
    // alive because the request in between restarted its time.
    EXPECT_NE(WebSessionFind(number), nullptr) << "renewed 500 s ago";
    // This brings the idle time to 670 s, 70 past the limit. As sweeps are 60 s apart, one of them
    // must have fallen in those 70 s, whatever second the clock started at.
    Seconds(170);
    EXPECT_EQ(WebSessionFind(number), nullptr) << "600 s after the last request, within a minute's sweep";
    EXPECT_EQ(Get(WebSessionPath(number) + "/Net").body, "PAGE Net mode=0 query= level=0")
        << "an expired number serves the request anonymously";
}

// OpenSession itself accepts the system account; the refusal comes when a request uses the number.
// That request is served at level 0 and the session is removed on the way.
TEST_F(Sessions, SessionOfTheSystemAccountIsRefusedAndFreed)
{
    auto* system = static_cast<TNodUser*>(users->ChildByName("System"));
    TSessionItem* session = sessions->OpenSession(system);
    ASSERT_NE(session, nullptr);
    const std::uint32_t number = session->Number();
    EXPECT_EQ(Get(WebSessionPath(number) + "/Net").body, "PAGE Net mode=0 query= level=0");
    EXPECT_EQ(WebSessionFind(number), nullptr);
}

TEST_F(Sessions, LogOffEndsTheSession)
{
    (void)Get("/Net?WLOG=Admin:Secret1");
    ASSERT_EQ(sessions->SessionCount(), 1u);
    const std::uint32_t number = sessions->Sessions().front()->Number();
    // The page is already built at level 0, so the log-off takes effect before the page and not
    // after it. The page still receives DoLogOff in its query.
    EXPECT_EQ(Get(WebSessionPath(number) + "/Net?DoLogOff").body, "PAGE Net mode=0 query=DoLogOff=& level=0");
    EXPECT_EQ(sessions->SessionCount(), 0u);
}

TEST_F(Sessions, FolderStopFreesEverySessionAndItsValueCountsThem)
{
    (void)sessions->OpenSession(admin);
    (void)sessions->OpenSession(guest);
    // The folder's own value is its number of open sessions, here one of admin and one of guest.
    EXPECT_EQ(sessions->GetLong(), 2);
    Run(10); // the first scheduler pass starts the tree
    sessions->Command(TNodCommand::Stop);
    EXPECT_EQ(sessions->SessionCount(), 0u);
    EXPECT_EQ(guest->SessionCount(), 0);
}

// The recording belongs to the user while a session is open and moves to the sessions folder as a
// text node when the session closes. LogRecord is switched on before the session opens, since the
// opening is what starts the recording and writes its first "Connection" line.
TEST_F(Sessions, RecordingOfAUserGoesToTheFolderWhenItsSessionCloses)
{
    QodValue on;
    QodSetBool(on, true);
    ASSERT_TRUE(guest->SetPropValue(TUserProp::LogRecord, on));
    TSessionItem* session = sessions->OpenSession(guest);
    ASSERT_NE(guest->Recording(), nullptr);
    guest->RecordAction(*label, 9);
    ASSERT_TRUE(sessions->KillSession(session->Number()));
    // After the close the user no longer holds a recording; its text is now found only in the
    // folder's child node, whose name begins with "SR".
    EXPECT_EQ(guest->Recording(), nullptr);
    auto* record = sessions->FirstChildOfClass(TNodVarBLOBText::StaticClass());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetName().substr(0, 2), "SR");
    const std::string text = static_cast<TNodVarBLOB*>(record)->Buffer()->ToString();
    EXPECT_NE(text.find("\tConnection\tVisitor\t\t:System.User.U1\r"), std::string::npos) << text;
    EXPECT_NE(text.find("\tModify\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\tdisconnection\r"), std::string::npos) << text;
    sessions->ClearRecordings();
    EXPECT_EQ(sessions->FirstChildOfClass(TNodVarBLOBText::StaticClass()), nullptr);
}

// ---- numbers, caps, binding to the client address, the slow-down of failures

TEST(SessionNumbers, OnlyPlainDecimalsOfTheSignedRangeAreNumbers)
{
    struct TCase {
        const char* text;
        std::uint32_t number; // 0: refused
    };
    // The limits are the point of these cases: 2147483647 passes and the next number fails, ten
    // digits pass and eleven fail even if their value is small. Signs and blanks are refused
    // rather than skipped.
    const TCase cases[] = {
        { "1", 1 }, { "0000000042", 42 }, { "2147483647", 2147483647u }, { "2147483648", 0 },
        { "4294967338", 0 }, // would wrap to 42 in 32 bits
        { "0", 0 }, { "0000000000", 0 }, { "", 0 }, { "12a", 0 }, { " 12", 0 }, { "12 ", 0 }, { "+12", 0 },
        { "00000000012", 0 }, // 11 digits
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from 99 shows that a refused text also writes 0 to the output, so a caller
        // cannot go on with an old number.
        std::uint32_t number = 99;
        EXPECT_EQ(WebParseSessionNumber(c.text, number), c.number != 0);
        EXPECT_EQ(number, c.number);
    }
}

// A header of the form "#<n>" only names a session and the function returns its number without
// looking it up: 123 comes back although no session is open. Text in any other form leaves the
// current number, 7, in place.
TEST_F(Sessions, AuthorizationNamesASessionOnlyInItsExactForms)
{
    struct TCase {
        const char* decoded;
        std::uint32_t result; // with current 7
    };
    // After the digits may come nothing, a second "#" with any text behind it, or a single ":"
    // that ends the text. "#123:pw" therefore fails, and so does "#4294967338", which is 2^32 + 42
    // and must not wrap to session 42.
    const TCase cases[] = {
        { "#123", 123 },
        { "#123#", 123 },
        { "#123#anything", 123 },
        { "#0000000123:", 123 },
        { "#123:pw", 7 },
        { "#12a", 7 },
        { "# 123", 7 },
        { "#", 7 },
        { "##123", 7 },
        { "#0", 7 },
        { "#4294967338", 7 },
        { "#123 ", 7 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.decoded);
        // Set to 1 beforehand so that the check for 0 proves the function resets it. A number
        // other than 0 here tells the caller that this very request opened the session.
        std::uint32_t opened = 1;
        EXPECT_EQ(WebSessionFromAuthorization(c.decoded, true, 7, opened), c.result);
        EXPECT_EQ(opened, 0u);
    }
    EXPECT_EQ(sessions->SessionCount(), 0u) << "no form above logs in";
    std::uint32_t opened = 0;
    const std::uint32_t number = WebSessionFromAuthorization("Visitor:guestpw", true, 0, opened);
    EXPECT_NE(number, 0u);
    EXPECT_EQ(opened, number) << "Basic credentials open a session for the request";
    EXPECT_EQ(WebSessionFromAuthorization("Visitor:guestpw", false, 0, opened), 0u) << "other schemes log nobody in";
}

// Reaching a cap does not refuse the login; it ends another session to make room. The first part
// fills the cap of one user, the second the cap of the whole folder.
TEST_F(Sessions, CapsReplaceTheSessionIdleTheLongest)
{
    std::vector<std::uint32_t> numbers;
    for (std::size_t i = 0; i < kSessionMaxPerUser; ++i) {
        numbers.push_back(sessions->OpenSession(guest)->Number());
        // One second between the logins gives each session its own idle time, so which one is idle
        // the longest is never a tie.
        Seconds(1);
    }
    sessions->FindSession(numbers[0], nullptr)->Touch(false); // the first one is used again
    TSessionItem* extra = sessions->OpenSession(guest);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(guest->SessionCount(), static_cast<std::int32_t>(kSessionMaxPerUser));
    EXPECT_NE(sessions->FindSession(numbers[0], nullptr), nullptr) << "used lately: kept";
    EXPECT_EQ(sessions->FindSession(numbers[1], nullptr), nullptr) << "idle the longest: replaced";
    EXPECT_NE(sessions->OpenSession(admin), nullptr) << "another user's cap is its own";

    // The total: many users, each under its own cap.
    for (int u = 0; sessions->SessionCount() < kSessionMaxTotal; ++u) {
        TNodUser* user = users->CreateUser("Bulk" + std::to_string(u), TUserLevel::Guest);
        // The count is tested in the inner loop as well, so filling stops exactly at the total.
        // One session too many would already push out numbers[2], which the next check needs
        // alive.
        for (std::size_t i = 0; i < 20 && sessions->SessionCount() < kSessionMaxTotal; ++i)
            (void)sessions->OpenSession(user);
    }
    ASSERT_NE(sessions->FindSession(numbers[2], nullptr), nullptr);
    ASSERT_NE(sessions->OpenSession(admin), nullptr);
    EXPECT_EQ(sessions->SessionCount(), kSessionMaxTotal);
    EXPECT_EQ(sessions->FindSession(numbers[2], nullptr), nullptr) << "idle since the start: replaced";
}

// FindRequestSession is the lookup for requests and compares the session's address with that of
// the current client scope; WebSessionFind looks by number alone. That is why the second still
// finds the session that the first has just denied.
TEST_F(Sessions, ASessionIsFoundOnlyFromTheAddressItWasOpenedFrom)
{
    std::uint32_t number = 0;
    {
        const TWebClientScope client("10.0.0.1");
        number = sessions->OpenSession(guest)->Number();
        EXPECT_NE(sessions->FindRequestSession(number), nullptr);
    }
    {
        const TWebClientScope client("10.0.0.2");
        EXPECT_EQ(sessions->FindRequestSession(number), nullptr) << "another address: unknown";
        // A number used from the wrong address counts as a failure of that address, just like a
        // wrong password, so trying out numbers is slowed down too.
        EXPECT_EQ(sessions->Guard().Failures("10.0.0.2"), 1);
        EXPECT_NE(WebSessionFind(number), nullptr) << "and the owner's session lives on";
        sessions->SetBindAddress(false);
        EXPECT_NE(sessions->FindRequestSession(number), nullptr) << "binding switched off";
        sessions->FindRequestSession(number)->Touch(true);
        EXPECT_EQ(WebSessionFind(number)->ClientAddress(), "10.0.0.2") << "the list shows the last client";
    }
}

// Five failures are free; the sixth refuses the address for 1 s and each further one doubles the
// delay. Nothing sleeps: a refused call returns at once, and only the clock moved by Seconds ends
// the refusal.
TEST_F(Sessions, FailuresOfAnAddressAreSlowedDownWithoutWaiting)
{
    const TWebClientScope client("10.0.0.9");
    testing::internal::CaptureStderr();
    for (int i = 0; i < kGuardFreeFailures; ++i) {
        EXPECT_EQ(sessions->CheckLogin("Visitor", "wrong"), nullptr);
        EXPECT_FALSE(sessions->Guard().Refused("10.0.0.9")) << i;
    }
    EXPECT_EQ(sessions->CheckLogin("Visitor", "wrong"), nullptr);
    EXPECT_TRUE(sessions->Guard().Refused("10.0.0.9"));
    EXPECT_EQ(sessions->CheckLogin("Visitor", "guestpw"), nullptr) << "refused: not even checked";
    EXPECT_FALSE(sessions->Guard().Refused("10.0.0.8")) << "other addresses go on";
    Seconds(1);
    EXPECT_EQ(sessions->CheckLogin("Visitor", "wrong"), nullptr);
    // This attempt falls inside the delay, so it is turned away without being counted and does not
    // lengthen the delay of 2 s set by the line before.
    EXPECT_EQ(sessions->CheckLogin("Visitor", "wrong"), nullptr) << "refused again at once";
    Seconds(1);
    EXPECT_TRUE(sessions->Guard().Refused("10.0.0.9")) << "the 7th failure doubled the delay to 2 s";
    Seconds(1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("from 10.0.0.9"), std::string::npos) << said;
    EXPECT_EQ(said.find("from 10.0.0.9", said.find("from 10.0.0.9") + 1), std::string::npos) << "once a burst";
    EXPECT_EQ(sessions->CheckLogin("Visitor", "guestpw"), guest);
    EXPECT_EQ(sessions->Guard().Failures("10.0.0.9"), 0) << "a login clears its account's failures, all of them here";

    // Unknown session numbers: the same number from a page's frames counts once; numbers that ended
    // here are no guesses.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sessions->FindRequestSession(1234567), nullptr);
    // The count was 0 after the good login, so ten lookups of one unknown number added just 1.
    // Otherwise a single page with many frames and an old number could lock out its own user.
    EXPECT_EQ(sessions->Guard().Failures("10.0.0.9"), 1);
    const std::uint32_t ended = sessions->OpenSession(guest)->Number();
    ASSERT_TRUE(sessions->KillSession(ended));
    EXPECT_EQ(sessions->FindRequestSession(ended), nullptr);
    EXPECT_EQ(sessions->Guard().Failures("10.0.0.9"), 1);
    // Different unknown numbers do count one by one: with the 1 already noted, the fifth of them
    // makes six failures, one more than is free.
    for (std::uint32_t n = 1; n <= 6; ++n) (void)sessions->FindRequestSession(n);
    EXPECT_TRUE(sessions->Guard().Refused("10.0.0.9"));
    const std::uint32_t live = sessions->OpenSession(guest)->Number();
    EXPECT_EQ(sessions->FindRequestSession(live), nullptr) << "a refused address finds no session";
    // The sweep runs once a minute, so 61 s beyond the time to forget ensure that one sweep has
    // come after it.
    Seconds(kGuardForget + 61);
    EXPECT_EQ(sessions->Guard().AddressCount(), 0u) << "forgotten by the sweep";
}

// Guesses at one account interleaved with good logins of another: the good logins clear nothing of the
// guesses, so the address is slowed down as if they were not there; the guessed account's own good login
// (after the delay) is taken and clears its failures.
TEST_F(Sessions, AGoodLoginClearsOnlyItsOwnAccountsFailures)
{
    const TWebClientScope client("10.0.0.7");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sessions->CheckLogin("Admin", "wrong"), nullptr);
    EXPECT_EQ(sessions->CheckLogin("Visitor", "guestpw"), guest);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(sessions->CheckLogin("Admin", "wrong"), nullptr);
    // The login matches the account Visitor despite the small letter and the blank at the end.
    // Clearing has to compare names in the same way, or a failure could stay under another
    // spelling.
    EXPECT_EQ(sessions->CheckLogin("visitor ", "guestpw"), guest) << "identities compare as the users folder's";
    EXPECT_EQ(sessions->Guard().Failures("10.0.0.7"), 5);
    EXPECT_FALSE(sessions->Guard().Refused("10.0.0.7")) << "five failures are free";
    EXPECT_EQ(sessions->CheckLogin("Admin", "wrong"), nullptr);
    EXPECT_TRUE(sessions->Guard().Refused("10.0.0.7")) << "the sixth guess at Admin, whatever came between";
    EXPECT_EQ(sessions->CheckLogin("Visitor", "guestpw"), nullptr) << "refused for every account";
    Seconds(1);
    EXPECT_EQ(sessions->CheckLogin("Admin", "wrong"), nullptr);
    Seconds(1);
    EXPECT_TRUE(sessions->Guard().Refused("10.0.0.7")) << "the seventh doubled the delay";
    Seconds(1);

    // A failure that names no account (an unknown session number) and one that names another: a good
    // Admin login leaves both.
    EXPECT_EQ(sessions->FindRequestSession(987654), nullptr);
    // The unknown number was the eighth failure and set a delay of 4 s; the ninth, at Nobody, sets
    // 8 s. Each delay must run out first, or the next attempt would be refused and not counted.
    Seconds(4);
    EXPECT_EQ(sessions->CheckLogin("Nobody", "x"), nullptr);
    EXPECT_EQ(sessions->Guard().Failures("10.0.0.7"), 9);
    Seconds(8);
    EXPECT_EQ(sessions->CheckLogin("ADMIN", kAdminPassword), admin);
    // Of the nine failures the seven at Admin go, leaving the one for the session number and the
    // one for Nobody. The next failure makes three, within the five free ones.
    EXPECT_EQ(sessions->Guard().Failures("10.0.0.7"), 2);
    EXPECT_EQ(sessions->CheckLogin("Nobody", "y"), nullptr);
    EXPECT_FALSE(sessions->Guard().Refused("10.0.0.7")) << "three failures left: free again";
}

// The guard keeps failures apart for at most kGuardMaxAccounts names per address. A failure for
// one more name is added to the address's total without a name, so no later login can take it away
// again.
TEST(LoginGuard, FailuresForMoreAccountsThanItKeepsApartStillCountAndNoLoginClearsThem)
{
    TWebLoginGuard guard;
    for (std::size_t i = 0; i < kGuardMaxAccounts; ++i) guard.NoteFailedLogin("10.0.0.6", "Other" + std::to_string(i));
    guard.NoteFailedLogin("10.0.0.6", "Visitor");
    const int all = static_cast<int>(kGuardMaxAccounts) + 1;
    EXPECT_EQ(guard.Failures("10.0.0.6"), all);
    guard.NoteSuccess("10.0.0.6", "Visitor");
    EXPECT_EQ(guard.Failures("10.0.0.6"), all) << "beyond the cap: kept for the address";
    // Other0 was among the names kept apart, so its login takes back its one failure, in small
    // letters too.
    guard.NoteSuccess("10.0.0.6", "other0");
    EXPECT_EQ(guard.Failures("10.0.0.6"), all - 1);
    guard.NoteSuccess("10.0.0.7", "Other1");
    EXPECT_EQ(guard.Failures("10.0.0.6"), all - 1) << "another address's login";
    // A good login from an address without failures adds no entry for it.
    EXPECT_EQ(guard.AddressCount(), 1u);
}

} // namespace
