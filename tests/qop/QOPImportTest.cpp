// The subscription directory: finding or creating the sender's site, the login check, the lines of a block
// (SITE, V, E, J, T), bad and cut blocks, NextPendingVariable, and a publication's own blocks read back.

#include "comm/CommContext.h"
#include "exchange/Ress_IE.h"
#include "exchange/Ress_IETyped.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "qop/Srv_QOPExport.h"
#include "qop/Srv_QOPImport.h"
#include "resources/RessFixtures.h"
#include "trace/Fnct_Trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds hand-written blocks to the subscription directory and checks the status it returns, along
// with the sites, variables and journal events that result. In these tests 0 means the block was
// taken, 3 that the sender was refused and 8 that the block could not be read.
class QOPImport : public TRessTest {
protected:
    void SetUp() override
    {
        TRessTest::SetUp();
        RegisterIEClasses(registry);
        RegisterFnctTraceClasses(registry);
        RegisterQOPExportClasses(registry);
        RegisterQOPImportClasses(registry);
        journal = MakeJournal();
        directory = static_cast<TNodQOPImport*>(TNod::Create(TNodQOPImport::StaticClass(), "QOPImport", *root));
        ASSERT_NE(directory, nullptr);
        directory->Command(TNodCommand::Start);
        PastStart();
    }
    // Hands the text over as a BLOB, the form in which a publisher's block arrives. The value
    // refers to the local buffer, which therefore has to live until Receive returns.
    std::uint8_t Send(const std::string& text)
    {
        TBuffer blob(64, 256);
        blob.Append(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        QodValue value;
        QodInitType(TQodType::Blob, value);
        QodSetBlob(value, &blob);
        return directory->Receive(nullptr, value);
    }
    // Identity, login as "name:password", kind 15, zone seconds, summer flag and an empty last
    // field, closed by CR. Without that CR the directory finds no header and answers 8.
    static std::string Header(const std::string& identity, const std::string& login)
    {
        return identity + "\t" + login + "\t15\t3600\tFalse\t\r";
    }
    // Newest first: front() is the event just written, which the tests count on.
    std::vector<std::string> JournalStates() const
    {
        std::vector<std::string> states;
        for (const TJrnlEvent* e = journal->NewestEvent(); e != nullptr; e = e->Older())
            states.push_back(e->Record().State);
        return states;
    }
    // The pointers belong to the site, and the list is a snapshot: variables created later are not
    // in it.
    static std::vector<TNodRessImportExport*> Variables(TNodRessIESite& site)
    {
        std::vector<TNodRessImportExport*> out;
        site.ForEachVariable([&out](TNodRessImportExport& v) { out.push_back(&v); });
        return out;
    }
    void AutoCreate(bool on) { ASSERT_TRUE(directory->SetPropBool(TQOPImportProp::AutoCreate, on)); }

    TNodJrnl* journal = nullptr;
    TNodQOPImport* directory = nullptr;
    TCommContext commContext;
};

TEST_F(QOPImport, StrangerIsRefusedAndJournalledWhileAutoCreationIsOff)
{
    EXPECT_FALSE(directory->AutoCreate()) << "off in a new tree";
    // The block also carries a well-formed value line, so the refusal must cover the whole block
    // and not just the header.
    EXPECT_EQ(Send(Header("STATION-A", "ops:Secret9") + "20260101000000\t:P.X\tLevel\tV6WR.\t1,5\r"), 3);
    EXPECT_EQ(TNodQOPImport::FindSite("STATION-A"), nullptr);
    const auto states = JournalStates();
    ASSERT_FALSE(states.empty());
    EXPECT_NE(states.front().find("STATION-A"), std::string::npos) << states.front();
    EXPECT_NE(states.front().find("ops"), std::string::npos) << states.front();
    // The login name may be journalled, the password may not, and that holds for each event rather
    // than just the newest.
    for (const auto& state : states) EXPECT_EQ(state.find("Secret9"), std::string::npos) << state;
}

TEST_F(QOPImport, FirstBlockCreatesTheSiteAndItsLoginThenRequiresIt)
{
    AutoCreate(true);
    ASSERT_EQ(Send(Header("STATION-A", "ops:Secret9")), 0);
    // Asked in lower case on purpose: sites are found whatever the case of the identity.
    TNodRessIESiteTeleQOPImport* site = TNodQOPImport::FindSite("station-a");
    ASSERT_NE(site, nullptr);
    ASSERT_NE(site->As<TNodRessIESiteQOP>(), nullptr);
    EXPECT_EQ(site->Login(), "ops");
    EXPECT_EQ(site->Password(), "Secret9");
    EXPECT_EQ(directory->LastSite(), site->GetRootPath());
    // The password property is a secret: monitors, the console, FTP and the pages mask it.
    TNod* psw = site->ChildById(TIETeleProp::PSW);
    ASSERT_NE(psw, nullptr);
    EXPECT_TRUE(psw->IsSecret());
    struct TCase {
        const char* login;
        std::uint8_t status;
    };
    // Identity ignoring case, password exactly.
    const TCase cases[] = { { "OPS:Secret9", 0 }, { "ops:secret9", 3 }, { "ops:Secret", 3 }, { "ops", 3 }, { "", 3 },
        { "other:Secret9", 3 } };
    // With creation off again, a status of 0 can only come from the existing site. A name without
    // password, or no login at all, is refused once the site has one.
    AutoCreate(false);
    for (const TCase& c : cases) EXPECT_EQ(Send(Header("Station-A", c.login)), c.status) << c.login;
}

// A flood of refused blocks is one journal event per sender and address a minute, then a count: the
// journal's other events stay.
TEST_F(QOPImport, RefusalsOfOneSenderAreOneEventAMinuteWithTheirCount)
{
    // Counts the refusals of all senders together, so the expected numbers below add up across
    // STRANGER and OTHER.
    auto refusals = [this] {
        int n = 0;
        for (const std::string& state : JournalStates()) n += state.find("refused") != std::string::npos ? 1 : 0;
        return n;
    };
    // The first of the 700 is journalled and the other 699 are only counted; that is the number
    // the next event must name.
    for (int i = 0; i < 700; ++i) ASSERT_EQ(Send(Header("STRANGER", "ops:pw") + "\r"), 3);
    EXPECT_EQ(refusals(), 1);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(Send(Header("OTHER", "")), 3);
    EXPECT_EQ(refusals(), 2) << "another sender has its own note";
    // Just past the minute, so the next refusal of STRANGER may be journalled again and brings the
    // count with it.
    Advance(61'000);
    ASSERT_EQ(Send(Header("STRANGER", "ops:pw")), 3);
    // Two events for STRANGER and one for OTHER.
    EXPECT_EQ(refusals(), 3);
    EXPECT_NE(JournalStates().front().find("699 more refused before"), std::string::npos) << JournalStates().front();
    // The notes are bounded whatever the number of names a stranger makes up.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(Send(Header("S" + std::to_string(i), "")), 3);
    // Each made-up name would otherwise keep a note of its own, and memory would grow with the
    // number of names sent.
    EXPECT_LE(directory->RefusalNoteCount(), TNodQOPImport::kRefusalNotesMax);
}

// A site the installer made without login and password takes blocks without a login; a block that brings
// one is refused (its login does not become the site's) unless the site's page allows adopting the first.
TEST_F(QOPImport, ASiteWithoutLoginIsNotTheFirstComers)
{
    TNodRessIESiteQOP* site = TNodQOPImport::CreateQOPSite("PLANT", nullptr);
    ASSERT_NE(site, nullptr);
    EXPECT_FALSE(site->AdoptLogin()) << "off by default";
    // Refused without a trace in the site: had the login been stored, the publisher that sends
    // none would be locked out from then on.
    EXPECT_EQ(Send(Header("PLANT", "evil:secret")), 3);
    EXPECT_TRUE(site->Login().empty());
    EXPECT_TRUE(site->Password().empty());
    EXPECT_NE(JournalStates().front().find("PLANT"), std::string::npos) << JournalStates().front();
    EXPECT_EQ(Send(Header("PLANT", "")), 0) << "the publisher without login still gets in";

    // The permission is used up by the login it lets in. After that the site behaves like any site
    // with a login: another login and an empty one both get 3.
    site->SetAdoptLogin(true);
    EXPECT_EQ(Send(Header("PLANT", "pub:Secret7")), 0);
    EXPECT_EQ(site->Login(), "pub");
    EXPECT_EQ(site->Password(), "Secret7");
    EXPECT_FALSE(site->AdoptLogin()) << "the first login only";
    EXPECT_EQ(Send(Header("PLANT", "evil:secret")), 3);
    EXPECT_EQ(Send(Header("PLANT", "")), 3);
    EXPECT_EQ(Send(Header("PLANT", "pub:Secret7")), 0);
    EXPECT_EQ(site->Login(), "pub");
}

TEST_F(QOPImport, ValueLinesCreateVariablesByTypeAndDescriptorOnlyWhenBuilding)
{
    AutoCreate(true);
    ASSERT_EQ(Send(Header("STATION-A", "")), 0);
    TNodRessIESiteTeleQOPImport* site = TNodQOPImport::FindSite("STATION-A");
    ASSERT_NE(site, nullptr);
    // The descriptor's letter and digit choose what is made: V1 a digital, V4 an integer, V7 a
    // string. V0 and the unknown letter Q make nothing, and the lines around them are still
    // applied.
    const std::string lines = "20260101000000\t:P.B\tPump\tV1.R.\tTrue\r"
                              "20260101000000\t:P.N\tCount\tV4WR.\t42\r"
                              "20260101000000\t:P.S\tNote\tV7W..\thello\r"
                              "20260101000000\t:P.Z\tZero\tV0...\tskipped\r"
                              "20260101000000\t:P.Q\tOdd\tQ1...\tunknown kind\r";
    // A new QOP site builds from its source; once that is off and no build is asked, nothing is created.
    EXPECT_TRUE(site->BuildAsked());
    ASSERT_TRUE(site->SetPropBool(TIESiteProp::BuildBySrc, false));
    // Values for variables that do not exist are still answered with 0, so the publisher drops
    // those records instead of sending them again.
    ASSERT_EQ(Send(Header("STATION-A", "") + lines), 0);
    EXPECT_TRUE(Variables(*site).empty());
    // An explicit request is enough, although building from the source stays off.
    ASSERT_TRUE(site->SetPropBool(TIESiteProp::Build, true));
    ASSERT_EQ(Send(Header("STATION-A", "") + lines), 0);
    const auto variables = Variables(*site);
    ASSERT_EQ(variables.size(), 3u);
    struct TExpected {
        const TNodClass& cls;
        std::uint8_t kind;
        const char* title;
    };
    // The kind follows the flags W and R: ".R" gives 1, "WR" gives 0 and "W." gives 2. The
    // variables are expected in the order of their lines.
    const TExpected expected[] = { { TNodRessIEDigital::StaticClass(), 1, "Pump" },
        { TNodRessIEInteger::StaticClass(), 0, "Count" }, { TNodRessIEString::StaticClass(), 2, "Note" } };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(&variables[i]->Class(), &expected[i].cls) << i;
        EXPECT_EQ(variables[i]->Kind(), expected[i].kind) << i;
        EXPECT_EQ(variables[i]->Title(), expected[i].title) << i;
    }
    // The line that creates a variable also delivers its first value.
    EXPECT_EQ(variables[0]->GetImportText(), "True");
}

TEST_F(QOPImport, BadValuesAndCutBlocksLoseNothingAndApplyCompleteLines)
{
    AutoCreate(true);
    QodValue text;
    QodInitType(TQodType::String, text);
    // The content looks like a header, so the answer 8 is due to the type of the value alone.
    QodSetString(text, "STATION-A\t\t15\r");
    EXPECT_EQ(directory->Receive(nullptr, text), 8) << "no BLOB: an error, so that the publisher keeps its records";
    EXPECT_EQ(Send(""), 8);
    EXPECT_EQ(Send("STATION-A\tno end of header"), 8);
    // Creation is on here, yet a header that is cut short must not leave a site behind.
    EXPECT_EQ(TNodQOPImport::FindSite("STATION-A"), nullptr);
    // The last line has no CR: it is not applied.
    ASSERT_EQ(Send(Header("STATION-A", "")), 0);
    TNodRessIESiteTeleQOPImport* site = TNodQOPImport::FindSite("STATION-A");
    ASSERT_NE(site, nullptr);
    ASSERT_TRUE(site->SetPropBool(TIESiteProp::Build, true));
    // Two value lines, of which only the first ends with CR. The block still gets 0 and the site
    // ends up with A alone.
    ASSERT_EQ(
        Send(Header("STATION-A", "") + "20260101000000\t:P.A\tA\tV4WR.\t1\r20260101000000\t:P.B\tB\tV4WR.\t2"), 0);
    ASSERT_EQ(Variables(*site).size(), 1u);
    EXPECT_EQ(Variables(*site)[0]->Title(), "A");
}

TEST_F(QOPImport, EventLinesGoToTheJournalWithTheSiteLabel)
{
    AutoCreate(true);
    // Taken before the block that also creates the site. Expecting exactly one more event
    // therefore shows too that the creation adds none.
    const std::size_t before = JournalStates().size();
    // The value of an E line is itself split at the bars: from "20260101093000|High|A" the journal
    // event takes "High" as its state, and its caption is the line's label "Pressure".
    ASSERT_EQ(Send(Header("STATION-A", "") + "20260101000000\t:RESS.R00001\tPressure\tE7.R.\t20260101093000|High|A\r"
                  + "20260101000000\t:RESS.R00001\tPressure\tJ7.R.\t20260101093000|Build|#\r"),
        0);
    const auto states = JournalStates();
    ASSERT_EQ(states.size(), before + 1) << "E goes to the journal, J does not";
    EXPECT_EQ(states.front(), "High");
    EXPECT_EQ(journal->NewestEvent()->Record().Caption, "Pressure");
}

TEST_F(QOPImport, NextPendingVariableLooksAtFiveAtATime)
{
    AutoCreate(true);
    ASSERT_EQ(Send(Header("STATION-A", "")), 0);
    TNodRessIESiteTeleQOPImport* site = TNodQOPImport::FindSite("STATION-A");
    ASSERT_NE(site, nullptr);
    std::vector<TNodRessImportExport*> made;
    for (int n = 0; n < 12; ++n) {
        TNodRess* v = folder->CreateResourceAutoName(TNodRessIEInteger::StaticClass(), site);
        ASSERT_NE(v, nullptr);
        made.push_back(v->As<TNodRessImportExport>());
    }
    // Index 10 lies in the third group of five: the calls look at 0 to 4, 5 to 9, then 10 and 11.
    made[10]->SetSynchro(true);
    // Carries the place from one call to the next, so the caller must keep it. A null result means
    // nothing was found in this group, not that nothing is pending.
    std::int32_t position = 0;
    EXPECT_EQ(TNodQOPImport::NextPendingVariable(*site, position), nullptr);
    EXPECT_EQ(TNodQOPImport::NextPendingVariable(*site, position), nullptr);
    EXPECT_EQ(TNodQOPImport::NextPendingVariable(*site, position), made[10]);
}

TEST_F(QOPImport, APublicationsBlocksBuildTheSubscribersSite)
{
    // One tree plays both stations: its publication's blocks go to its own subscription directory.
    AutoCreate(true);
    auto* pub = folder->CreateResourceAutoName(TNodRessQOPExport::StaticClass())->As<TNodRessQOPExport>();
    ASSERT_NE(pub, nullptr);
    ASSERT_TRUE(pub->SetPropText(TQOPExportProp::PushIdentity, "STATION-A"));
    ASSERT_TRUE(pub->SetBool(true));
    ASSERT_TRUE(number->SetDouble(3.5));
    // Added after its value was set, so 3.5 makes no change record of its own and travels with the
    // full build requested below.
    pub->AddItem(number);
    TBuffer block(64, 256);
    // Plays the connection between the two stations: each block goes to the directory and the
    // status goes back to the publication, which frees the records on 0. It ends when no block is
    // left to build and returns how many were sent.
    const auto push = [&] {
        int blocks = 0;
        while (pub->BuildBlock(block)) {
            QodValue value;
            QodInitType(TQodType::Blob, value);
            QodSetBlob(value, &block);
            pub->OnPushResult(directory->Receive(nullptr, value));
            ++blocks;
        }
        return blocks;
    };
    EXPECT_EQ(push(), 1); // START creates the site, which builds from its source
    TNodRessIESiteTeleQOPImport* site = TNodQOPImport::FindSite("STATION-A");
    ASSERT_NE(site, nullptr);
    pub->RequestPushAll();
    Advance(200);
    // The build's two markers and the value fit in one block.
    EXPECT_EQ(push(), 1);
    const auto variables = Variables(*site);
    // The markers name SITE rather than a path and create no variable.
    ASSERT_EQ(variables.size(), 1u);
    // Values travel as text with a decimal comma: 3.5 arrives as "3,5".
    EXPECT_EQ(variables[0]->GetImportText(), "3,5");
    ASSERT_TRUE(number->SetDouble(4.25));
    EXPECT_EQ(push(), 1);
    // Read through the pointer taken earlier: the change must update the existing variable, not
    // create another.
    EXPECT_EQ(variables[0]->GetImportText(), "4,25");
    EXPECT_EQ(pub->Pending(), 0);
}

} // namespace
