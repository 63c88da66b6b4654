// The journal item of a TRSII client session with a QOR-NET site, on the fake line and the fake clock: the
// unit's events brought into the local journal by the list form ("J?"/"J=" with tokens) and one by one
// ("EVEN?"/"EVEN!", "FJRNL?"/"FJRNL!"), never twice, told to users as the site's DiffQN says.

#include "journal/Nod_Jrnl.h"
#include "trsii/TrsIIFixtures.h"
#include "trsii/TrsII_Jrnl.h"

using trsii_test::WithoutParity;

namespace {

// The base fixture builds the tree and the site, and this class adds what a journal exchange
// needs: a journal node to receive the events and a resource below the site for them to name. With
// clock keeping and status reading off, the journal requests are what a test waits for once the
// log-in is over.
class JrnlItem : public TTrsIITest {
protected:
    // The base SetUp() creates "SITE" through this virtual, so the site is already a QOR-NET one
    // when QN() and the JrnlDir properties need it.
    const TNodClass& SiteClass() const override { return TNodRessIESiteQN::StaticClass(); }
    void SetUp() override
    {
        // The base goes first: root, folder and site, used below, are made there.
        TTrsIITest::SetUp();
        journal = static_cast<TNodJrnl*>(TNod::Create(TNodJrnl::StaticClass(), "JRNL", *root));
        journal->Command(TNodCommand::Start);
        ASSERT_TRUE(site->SetPropBool(TIESiteProp::Build, false));
        ASSERT_TRUE(site->SetPropBool(TIETeleProp::RecordJrnl, true));
        ASSERT_TRUE(site->SetPropBool(TIETeleProp::RecordStatus, false));
        TNodRess* made = folder->CreateResourceNamed(TNodRessIEQorNet::StaticClass(), site, "PUMP");
        ASSERT_NE(made, nullptr);
        pump = made->As<TNodRessIEQorNet>();
        // Address 5 ties the resource to the unit's events: the records below carrying number 5
        // must find "PUMP", while 77 finds no resource.
        ASSERT_TRUE(pump->AddressProp()->SetPropLong(TNodPropIEAddressQN::kPropAddress, 5));
    }
    // A list record of ten fields.
    static std::string Record(std::string_view token, std::string_view date, int number, std::string_view kind,
        std::string_view state, std::string_view code = "0000000+")
    {
        // No TAB follows the tenth field. The caller puts one after each record, and Line() adds
        // another before the check character, so a list line ends with an empty field.
        return std::string(token) + "\t" + std::string(date) + "\t-\t-\t" + std::to_string(number) + "\tPump\t"
            + std::string(kind) + "\t" + std::string(state) + "\t" + std::string(code) + "\textra";
    }
    // Follows the order of the journal's index and skips an id that has no event. The pointers
    // lead to records held outside the vector, so the tests call this again after each exchange
    // instead of keeping a result.
    std::vector<const JrnlEventRecord*> Events() const
    {
        std::vector<const JrnlEventRecord*> events;
        for (const TJrnlListEntry& entry : journal->ListIndex())
            if (const TJrnlEvent* e = journal->FindEvent(entry.id)) events.push_back(&e->Record());
        return events;
    }
    // Same steps as LogIn() without sequence numbers, but the unit's reference and kind are chosen
    // by the test, because they decide which journal dialogue follows. An ASSERT here leaves just
    // this helper, hence the ASSERT_NO_FATAL_FAILURE around its calls.
    void LogInAs(std::string_view reference, std::string_view kind)
    {
        Open();
        ASSERT_TRUE(RunUntilSent("IDENT?"));
        Answer("IDENT=\tUNIT1\t" + std::string(reference) + "\t" + std::string(kind));
        ASSERT_TRUE(RunUntilSent("ACCES\tPw1234"));
        Answer("STATUT\t000\tOk");
        Run(10);
        ASSERT_TRUE(Session()->Started());
    }
    TNodRessIESiteQN& QN() const { return *site->As<TNodRessIESiteQN>(); }
    // Null as long as no session is open.
    TItemJrnl* Item() const { return Session() != nullptr ? Session()->FindItem<TItemJrnl>() : nullptr; }

    TNodJrnl* journal = nullptr;
    TNodRessIEQorNet* pump = nullptr;
};

} // namespace

TEST_F(JrnlItem, ListFormBringsTheUnitsEventsOnceAndFollowsTheirTokens)
{
    // Lower case counts as upper: "qi" gives the same Q12345 as "QX" in the directions test.
    ASSERT_TRUE(site->SetPropText(TQNSiteProp::JrnlDir, "qi"));
    ASSERT_TRUE(site->SetPropBool(TQNSiteProp::Correlation, true));
    ASSERT_TRUE(site->SetPropLong(TIETeleProp::DiffQN, 2));
    ASSERT_NO_FATAL_FAILURE(LogIn());
    // No event of the site here yet, and the journal asks for the old ones: no date.
    ASSERT_TRUE(RunUntilSent("J?\t\tQ12345"));
    // An appearance, a disappearance of the same number a minute later, and a system event without
    // a usable token. The blanks around " ON " must be gone in the recorded state.
    Answer("J=\t" + Record("#101", "20261215083000", 5, "A", " ON ") + "\t"
        + Record("#102", "20261215083100", 5, "D", "OFF", "0000000.") + "\t"
        + Record("--", "20261215083200", 77, "#", "RESET", "") + "\t");
    Run(10);
    ASSERT_EQ(Events().size(), 3u);
    const JrnlEventRecord& first = *Events()[0];
    // The number is padded to four digits and put before the record's own caption field: 5 and
    // "Pump" give "0005 Pump".
    EXPECT_EQ(first.Caption, "0005 Pump");
    EXPECT_EQ(first.State, "ON");
    EXPECT_EQ(first.Kind, JrnlEventKind::Appearance);
    EXPECT_EQ(first.Site, "UNIT1");
    EXPECT_EQ(first.DateOrg, static_cast<std::uint32_t>(TextToSeconds("20261215083000", kDateCompactLong)));
    EXPECT_TRUE(first.Diff);
    // Number 5 was matched to the resource's address, so the event links to the pump and not just
    // to its site.
    EXPECT_NE(first.URL.find(pump->GetURL()), std::string::npos) << first.URL;
    EXPECT_EQ(Events()[2]->Kind, JrnlEventKind::System);
    EXPECT_FALSE(Events()[2]->Diff) << "system events are never told";
    EXPECT_EQ(Events()[2]->Caption, "0077 Pump") << "a number without variable: the site is the source";
    // Correlation: the resource follows the last event that named it.
    EXPECT_EQ(pump->QNCode(), '.');
    EXPECT_EQ(pump->QNStatus(), "OFF");
    // The system event moves this date too, although no resource stands behind it: 08:32 is the
    // third record's time.
    EXPECT_EQ(QN().LastEventDate(), TextToSeconds("20261215083200", kDateCompactLong));
    // Slot 0 is the journal's: 2 while lists are still being fetched, 3 once the unit has said
    // End, 4 when the journal is given up.
    EXPECT_EQ(Session()->ExchangeKinds()[0], 2);

    // The token of the last record that had one; the same event again is not recorded twice.
    ASSERT_TRUE(RunUntilSent("J?\t#102\tQ12345\t5", 1));
    Answer("J=\t" + Record("#102", "20261215083100", 5, "D", "OFF", "0000000.") + "\t"
        + Record("#103", "20261215083300", 5, "A", "ON") + "\t");
    Run(10);
    // Three events plus #103 make four; #102 came back with the same contents and adds nothing.
    EXPECT_EQ(Events().size(), 4u);
    ASSERT_TRUE(RunUntilSent("J?\t#103\tQ12345\t5", 1));
    Answer("STATUT\t001\tEnd");
    Run(10);
    EXPECT_EQ(Session()->ExchangeKinds()[0], 3);
    // Counts records as they arrive, repeats included: 3 + 2 = 5, against 4 events kept.
    EXPECT_EQ(Item()->Received(), 5);
    // JrnlCycle later, from the date of the newest event of the site here.
    const std::size_t mark = net->sent.size();
    // Silence for 8 s and a request within the next 4 place the new cycle between 8 and 12 s after
    // the End.
    Seconds(8);
    EXPECT_EQ(net->sent.size(), mark);
    ASSERT_TRUE(RunUntilSent("J?\t20261215083300\tQ12345", 4));
}

TEST_F(JrnlItem, RefusedTokenStartsAgainFromTheNewestLocalEventAfterFiveSeconds)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntilSent("J?\t\t"));
    Answer("J=\t" + Record("#7", "20261215080000", 5, "A", "ON") + "\t");
    ASSERT_TRUE(RunUntilSent("J?\t#7\t\t5", 1));
    // 146 is the status that TrsIIAnswerCode() turns into Token; other refusals do not lead to
    // this restart.
    Answer("STATUT\t146\tToken Incorrect");
    Run(10);
    const std::size_t mark = net->sent.size();
    Seconds(4);
    EXPECT_EQ(net->sent.size(), mark) << WithoutParity(net->sent.back());
    // The date of event #7 takes the token's place. With the 4 s of silence above, the request
    // falls between 4 and 6 s after the refusal.
    ASSERT_TRUE(RunUntilSent("J?\t20261215080000\t", 2));
}

TEST_F(JrnlItem, DirectionsOfTheListForm)
{
    struct TCase {
        const char* jrnlDir;
        const char* sent;
    };
    // The journal is empty in each round, so the date field stays empty and the last field alone
    // shows the direction.
    for (const TCase c : { TCase { "DI", "J?\t\t" }, TCase { "QX", "J?\t\tQ12345" }, TCase { "D1", "J?\t\tD1" },
             TCase { "Q", "J?\t\tQ" } }) {
        SCOPED_TRACE(c.jrnlDir);
        ASSERT_TRUE(site->SetPropText(TQNSiteProp::JrnlDir, c.jrnlDir));
        // The first round has no connection yet. Later ones stop the old one, let it close, free
        // it, and clear the pointer, because Session() reads cnx and would follow a freed node.
        if (cnx != nullptr) {
            cnx->SetStatus(TRunState::Stop);
            Run(20);
            net->FreeChild(*cnx);
            cnx = nullptr;
            Run(20);
        }
        ASSERT_NO_FATAL_FAILURE(LogIn());
        EXPECT_TRUE(RunUntilSent(c.sent, 2));
    }
}

TEST_F(JrnlItem, DiffQNDecidesWhichEventsUsersAreToldOf)
{
    struct TCase {
        int diffQN;
        const char* kind;
        bool told;
    };
    // At 0 nothing is told, at 1 "A" and "." are, at 2 "D" as well; "#" stays untold even at 2.
    const TCase cases[] = { { 0, "A", false }, { 1, "A", true }, { 1, "D", false }, { 1, ".", true }, { 2, "D", true },
        { 2, "#", false } };
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntilSent("J?\t\t"));
    int minute = 0;
    for (const TCase& c : cases) {
        // Changed while the session runs: the setting counts when the event is received, not at
        // log-in.
        ASSERT_TRUE(site->SetPropLong(TIETeleProp::DiffQN, c.diffQN));
        char date[32];
        // Each round gets its own minute so that no event passes for a repeat: round 0 gives
        // 20261215090000, round 5 gives 20261215090500. The hour has one digit after the fixed 0,
        // which holds for the first hour.
        std::snprintf(date, sizeof date, "202612150%d%02d00", 9 + minute / 60, minute % 60);
        ++minute;
        Answer("J=\t" + Record("#" + std::to_string(minute), date, 5, c.kind, "S") + "\t");
        Run(10);
        ASSERT_FALSE(Events().empty());
        EXPECT_EQ(Events().back()->Diff, c.told) << c.diffQN << " " << c.kind;
        // Waiting for the next request, which carries the token just given, makes sure the item is
        // ready for the next round's answer.
        ASSERT_TRUE(RunUntilSent("J?\t#" + std::to_string(minute) + "\t\t5", 1));
    }
}

// Which dialogue a unit gets, by its kind and release.
TEST_F(JrnlItem, OneByOneForOlderMardoUnits)
{
    struct TCase {
        const char* reference;
        const char* kind;
        const char* first;
    };
    // Both values count. 1.76 and 1.77 lie on either side of a release limit, yet kind 13 still
    // gets "EVEN?" at 1.99, and kind 2B gets the list form with a reference of just "1".
    for (const TCase c : { TCase { "1.76", "20", "EVEN?\t" }, TCase { "1.77", "21", "FJRNL?\t" },
             TCase { "2.80", "22", "J?\t\t" }, TCase { "1.99", "13", "EVEN?\t" }, TCase { "1", "2B", "J?\t\t" } }) {
        SCOPED_TRACE(c.reference);
        if (cnx != nullptr) {
            cnx->SetStatus(TRunState::Stop);
            Run(20);
            net->FreeChild(*cnx);
            cnx = nullptr;
            Run(20);
        }
        ASSERT_NO_FATAL_FAILURE(LogInAs(c.reference, c.kind));
        EXPECT_TRUE(RunUntilSent(c.first, 2));
    }
}

TEST_F(JrnlItem, EventsOneByOneAreAcknowledgedUntilNoneIsLeft)
{
    // The list form sends this direction as D1; here the letter is left out and "1" is sent.
    ASSERT_TRUE(site->SetPropText(TQNSiteProp::JrnlDir, "D1"));
    ASSERT_NO_FATAL_FAILURE(LogInAs("1.50", "20"));
    ASSERT_TRUE(RunUntilSent("EVEN?\t1"));
    Answer("EVEN=\t0\t15/12/26 08:30:00\t5\t+\t HIGH ");
    ASSERT_TRUE(RunUntilSent("EVEN!\t1", 1));
    ASSERT_EQ(Events().size(), 1u);
    // An "EVEN=" line has no caption field, so the resource found by number 5 lends its own.
    EXPECT_EQ(Events()[0]->Caption, "0005 " + pump->GetCaption()) << "the number and the source's caption";
    EXPECT_EQ(Events()[0]->State, "HIGH");
    EXPECT_EQ(Events()[0]->Kind, JrnlEventKind::Appearance);
    // The unit writes the day first, 15/12/26; the compact text here has the year first, 261215,
    // for the same moment.
    EXPECT_EQ(Events()[0]->DateOrg, static_cast<std::uint32_t>(TextToSeconds("261215083000", kDateCompact)));
    Answer("STATUT\t000\tOk");
    ASSERT_TRUE(RunUntilSent("EVEN?\t1", 1));
    // The same event again (the acknowledgement was lost): recorded once.
    Answer("EVEN=\t0\t15/12/26 08:30:00\t5\t+\t HIGH ");
    // The repeat is acknowledged although it is not recorded, so that the dialogue moves on to the
    // next "EVEN?".
    ASSERT_TRUE(RunUntilSent("EVEN!\t1", 1));
    EXPECT_EQ(Events().size(), 1u);
    Answer("STATUT\t000\tOk");
    ASSERT_TRUE(RunUntilSent("EVEN?\t1", 1));
    Answer("STATUT\t001\tEnd");
    Run(10);
    EXPECT_EQ(Session()->ExchangeKinds()[0], 3);
    const std::size_t mark = net->sent.size();
    Seconds(4);
    EXPECT_EQ(net->sent.size(), mark) << WithoutParity(net->sent.back());
    // The one-by-one form asks again 4 to 6 s after the End, sooner than the list form does.
    EXPECT_TRUE(RunUntilSent("EVEN?\t1", 2));
}

TEST_F(JrnlItem, FJrnlEventsCarryTheirDateResourceAndState)
{
    // Kind 20 again, as with "1.76" in the test above, so the release alone moves the unit from
    // "EVEN?" to "FJRNL?".
    ASSERT_NO_FATAL_FAILURE(LogInAs("1.77", "20"));
    ASSERT_TRUE(RunUntilSent("FJRNL?\t"));
    // Fields 11 date, 12 number, 14 state character, 15 state, 16 caption, 17 extra.
    Answer("FJRNL=\t2\t3\t4\t5\t6\t7\t8\t9\t10\t15/12/26 07:00:00\t5\t13\t=\t CLOSED \tValve\tmore");
    ASSERT_TRUE(RunUntilSent("FJRNL!\t", 1));
    ASSERT_EQ(Events().size(), 1u);
    // Unlike "EVEN=", this line brings a caption, and "Valve" is used in place of the pump's.
    EXPECT_EQ(Events()[0]->Caption, "0005 Valve");
    EXPECT_EQ(Events()[0]->State, "CLOSED");
    // The state character decides the kind: '=' is a disappearance here, as '+' is an appearance
    // in "EVEN=".
    EXPECT_EQ(Events()[0]->Kind, JrnlEventKind::Disappearance);
    EXPECT_EQ(Events()[0]->DateOrg, static_cast<std::uint32_t>(TextToSeconds("261215070000", kDateCompact)));
}

// A unit that refuses every list: the journal is given up after three failures and taken up again 120 s
// later, without a request in between.
TEST_F(JrnlItem, RefusedListsGiveTheJournalUpFor120Seconds)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    for (int n = 0; n < 3; ++n) {
        // Each new request comes within a second, so the three refusals follow one another without
        // the pause a refused token brings.
        ASSERT_TRUE(RunUntilSent("J?\t\t", 1)) << n;
        Answer("STATUT\t131\tErr.Cmd");
        Run(10);
    }
    EXPECT_EQ(Session()->ExchangeKinds()[0], 4);
    // The session idles out without exchanges; the journal asks nothing meanwhile.
    const std::size_t mark = net->sent.size();
    // Ten seconds stay below the 15 s after which an idle session ends, so the silence is seen on
    // an open session.
    Seconds(10);
    EXPECT_EQ(net->sent.size(), mark) << WithoutParity(net->sent.back());
}
