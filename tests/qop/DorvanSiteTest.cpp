// The remote units of the family: their site (made by CreateDorvanSite and by a "2E" block), its login and
// password settings, its resources read from the unit's "|"-separated texts, the appointment kept by every
// build, a saved site loaded back; and the appointment variable: its text forms, the proposals it refuses,
// the exchange with the unit (write, then the read-back of ":Appoint.Cmd" and APT0..APT4), the 300 s rule of
// a kept appointment and its journal event, the lost appointment and the reset.

#include "comm/CommContext.h"
#include "exchange/Ress_IE.h"
#include "exchange/Ress_IETyped.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "platform/os/Files.h"
#include "qop/Ress_IEDorvan.h"
#include "qop/Srv_QOPImport.h"
#include "resources/RessFixtures.h"
#include "support/TempFolder.h"
#include "trace/Fnct_Trace.h"
#include "tree/Nod_PropIO.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Shared ground for the remote unit tests: a started import directory, a journal, and helpers that
// make a site, give it a resource and push a raw block of text into the directory. The helpers
// return null when creation fails, so a test asserts the pointer before using it.
// DorvanAppointment derives from this fixture and adds a ready site with its appointment.
class DorvanSite : public TRessTest {
protected:
    // The base fixture goes first because it provides the tree and the registry used below. The
    // classes are registered before the directory is created, and the directory is started before
    // a test makes a site or sends a block.
    void SetUp() override
    {
        TRessTest::SetUp();
        RegisterIEClasses(registry);
        RegisterFnctTraceClasses(registry);
        RegisterQOPImportClasses(registry);
        RegisterRemoteUnitClasses(registry);
        journal = MakeJournal();
        // Create hands back a general node pointer; the static cast holds because the class asked
        // for on the same line is TNodQOPImport.
        directory = static_cast<TNodQOPImport*>(TNod::Create(TNodQOPImport::StaticClass(), "QOPImport", *root));
        directory->Command(TNodCommand::Start);
        PastStart();
    }
    // Delivers a text as a unit's message would arrive, but without a connection: the bytes go
    // into a buffer, the buffer into a Blob value, and the value to the directory's Receive. The
    // result is Receive's own status; in these tests 0 is a block taken and 3 a block refused.
    std::uint8_t Send(const std::string& text)
    {
        TBuffer blob(64, 256);
        blob.Append(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        QodValue value;
        QodInitType(TQodType::Blob, value);
        // The value is given the address of the local buffer, so the buffer has to stay alive
        // until Receive has returned.
        QodSetBlob(value, &blob);
        return directory->Receive(nullptr, value);
    }
    // Makes a site with no connection behind it, then starts it and switches it on. The exchange
    // tests therefore play the unit's answers by hand.
    TNodRessIESiteDorvan* MakeSite(std::string_view identity = "UNIT-7")
    {
        TNodRessIESiteDorvan* site = CreateDorvanSite(identity, nullptr);
        if (site != nullptr) {
            site->Command(TNodCommand::Start);
            (void)site->SetBool(true);
        }
        return site;
    }
    // Adds a resource below the given site, started and switched on like the site itself, so that
    // it can take imports at once.
    TNodRessIEDorvan* MakeResource(TNodRessIESiteDorvan& site)
    {
        auto* resource = Make<TNodRessIEDorvan>({}, &site);
        if (resource != nullptr) {
            resource->Command(TNodCommand::Start);
            (void)resource->SetBool(true);
        }
        return resource;
    }
    // Collects the state texts from the newest event to the oldest, so front() is the latest
    // event. The strings are copies, which lets a test keep the list while the journal goes on.
    std::vector<std::string> JournalStates() const
    {
        std::vector<std::string> states;
        for (const TJrnlEvent* e = journal->NewestEvent(); e != nullptr; e = e->Older())
            states.push_back(e->Record().State);
        return states;
    }

    // Journal that the appointment events are read back from through JournalStates.
    TNodJrnl* journal = nullptr;
    // The directory under test: Send feeds it, and its AutoCreate property decides whether an
    // unknown unit may get a site.
    TNodQOPImport* directory = nullptr;
    TCommContext commContext;
};

TEST_F(DorvanSite, ANewSiteIsARemoteUnitWithItsAppointmentAndTheBuiltInLoginAsDefaults)
{
    // The blanks around the name are deliberate: identity and title must both come out as
    // "UNIT-7".
    TNodRessIESiteDorvan* site = MakeSite("  UNIT-7 ");
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->Identity(), "UNIT-7");
    EXPECT_EQ(site->Title(), "UNIT-7");
    EXPECT_EQ(site->PeerKind(), kPeerKindDorvan);
    EXPECT_TRUE(site->Build());
    EXPECT_TRUE(site->HasClassOutputs());
    // These two values hold when no settings file says otherwise; the next test replaces them.
    EXPECT_EQ(site->Login(), "SYSTEM");
    EXPECT_EQ(site->Password(), "0");
    TNod* psw = site->ChildById(TIETeleProp::PSW);
    ASSERT_NE(psw, nullptr);
    EXPECT_TRUE(psw->IsSecret()) << "masked on pages, monitors and traces";
    TNodRessIEDorvanAppointment* appointment = site->Appointment();
    ASSERT_NE(appointment, nullptr);
    EXPECT_EQ(appointment->GetName(), "Appoint");
    EXPECT_EQ(appointment->ID(), TNodRessIEDorvanAppointment::kId);
    EXPECT_EQ(appointment->Title(), "Appointment");
    EXPECT_TRUE(appointment->HasVariableOption(TIEOption::Protected));
    EXPECT_EQ(appointment->GetCaption(), "Appointment \"UNIT-7\"");
    EXPECT_NE(site->ChildById(TDorvanSiteProp::APTAgent), nullptr);
}

TEST_F(DorvanSite, TheLoginAndPasswordComeFromTheSettingsFile)
{
    TTempFolder temp;
    // The program folder is moved into the temporary folder before the kernel starts and the
    // settings are written, which keeps the test's settings away from a real installation.
    SetProgramFolder(temp.Path() + "app");
    KernelInit();
    auto hard = THard::Create<THard_Win>();
    hard->WriteString("DORVAN", "SiteLogin", "FIELD");
    hard->WriteString("DORVAN", "SitePassword", "k9");
    // The site is made only after both keys are written, so its login and password can come from
    // them.
    TNodRessIESiteDorvan* site = MakeSite();
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->Login(), "FIELD");
    EXPECT_EQ(site->Password(), "k9");
}

TEST_F(DorvanSite, AResourceReadsTheUnitsTextAndFeedsTheClassOutputs)
{
    TNodRessIESiteDorvan* site = MakeSite();
    ASSERT_NE(site, nullptr);
    TNodRessIEDorvan* resource = MakeResource(*site);
    ASSERT_NE(resource, nullptr);
    std::uint16_t seq = 0;
    // An import takes three steps: request it, let ImportPending fill in the sequence number, then
    // hand over the answer with that same number. The loops below repeat all three for every text.
    resource->RequestImport();
    ASSERT_TRUE(resource->ImportPending(seq));
    // The fields are kind, class, code, value and info. Here that gives 769, 3, 'A', "Open" and
    // "Valve 2"; the value text joins the last two with a blank, and the 16-character label is the
    // info padded with nine blanks.
    ASSERT_TRUE(resource->SetImportedFromString("769|3|A|Open|Valve 2", seq));
    EXPECT_EQ(resource->DNKind(), TDorvanKind::RemoteControl);
    EXPECT_EQ(resource->Kind(), 0) << "a remote control is imported and exported";
    EXPECT_EQ(resource->ClassNumber(), 3);
    EXPECT_EQ(resource->DNCode(), 'A');
    EXPECT_EQ(resource->DNValue(), "Open");
    EXPECT_EQ(resource->DNInfo(), "Valve 2");
    EXPECT_EQ(resource->GetValueText(), "Open Valve 2");
    EXPECT_EQ(resource->GetLabel16(), "Valve 2         ");
    // Time has to pass before the witness and the site's class output are looked at. Code 'A' in
    // class 3 then raises both.
    Advance(5000);
    EXPECT_TRUE(resource->Witness());
    EXPECT_TRUE(site->ClassOutput(3));

    struct TCase {
        const char* text;
        std::int16_t kind;
        std::int16_t cls;
        char code;
        std::uint8_t ieKind;
    };
    // Out-of-range numbers are brought to the nearest limit instead of being refused: class 12
    // becomes 9, class -4 becomes 0 and kind 99999 becomes 10000. A text with no separators is
    // accepted too, and leaves kind 0, class 0 and a blank code. The last column is 1 for import
    // only, against 0 for the remote control above.
    const TCase cases[] = {
        { "768|12|+|x|y", 768, 9, '+', 1 }, // a class above 9 is 9; a signalisation is imported only
        { "99999|-4||v|i", 10000, 0, ' ', 1 }, // an empty code is a blank
        { "garbage", 0, 0, ' ', 1 },
    };
    for (const TCase& c : cases) {
        resource->RequestImport();
        ASSERT_TRUE(resource->ImportPending(seq));
        ASSERT_TRUE(resource->SetImportedFromString(c.text, seq)) << c.text;
        EXPECT_EQ(resource->DNKind(), c.kind) << c.text;
        EXPECT_EQ(resource->ClassNumber(), c.cls) << c.text;
        EXPECT_EQ(resource->DNCode(), c.code) << c.text;
        EXPECT_EQ(resource->Kind(), c.ieKind) << c.text;
    }
    Advance(5000);
    EXPECT_FALSE(resource->Witness()) << "a blank code is no witness";
    // The last text left the resource in class 0 with a blank code, so class 3 has lost the one
    // resource that held it up.
    EXPECT_FALSE(site->ClassOutput(3));
}

TEST_F(DorvanSite, LabelsFollowTheResourceKind)
{
    TNodRessIESiteDorvan* site = MakeSite();
    ASSERT_NE(site, nullptr);
    TNodRessIEDorvan* resource = MakeResource(*site);
    ASSERT_NE(resource, nullptr);
    struct TCase {
        const char* text;
        const char* label;
    };
    // Every label is exactly 16 characters. Kind 770 keeps the value whole and cuts the info to
    // the room left: 13 characters, a colon and "On". Kinds 771 and 772 pad the value to 10 after
    // the colon, leaving 5 in front: "A Pre" is the code, a blank and three letters of "Pressure",
    // while the code '.' is not shown. Kind 900 joins value and info, and 768 shows the info
    // alone, with the accented capital turned into a plain E.
    const TCase cases[] = {
        { "770|0|.|On|Heating programme", "Heating progr:On" },
        { "771|0|A|12.5 bar|Pressure", "A Pre:12.5 bar  " },
        { "772|0|.|1234|Count", "Count:1234      " },
        { "900|0|.|ab|cd", "ab cd           " },
        { "768|0|.|x|\xC9tat", "Etat            " },
    };
    std::uint16_t seq = 0;
    for (const TCase& c : cases) {
        resource->RequestImport();
        ASSERT_TRUE(resource->ImportPending(seq));
        ASSERT_TRUE(resource->SetImportedFromString(c.text, seq));
        EXPECT_EQ(resource->GetLabel16(), c.label) << c.text;
    }
}

TEST_F(DorvanSite, ARemoteDescriptionKeepsTheAppointment)
{
    TNodRessIESiteDorvan* site = MakeSite();
    ASSERT_NE(site, nullptr);
    TNodRessIEDorvan* resource = MakeResource(*site);
    ASSERT_NE(resource, nullptr);
    // An empty build: nothing is described between its begin and its end, so the appointment is
    // not named by it and must still survive.
    site->BeginBuild();
    site->EndBuild(0);
    Advance(100);
    EXPECT_NE(site->Appointment(), nullptr);
}

TEST_F(DorvanSite, ARemoteUnitsBlockMakesARemoteUnitSiteOnlyWhereAutoCreationIsOn)
{
    // The header line carries the unit's name, its login and password joined by a colon, and the
    // block type "2E"; the lines end with a carriage return and their fields are separated by
    // tabs. SYSTEM:0 matches the built-in login, which is why this block can pass once
    // auto-creation is on.
    const std::string block = "UNIT-9\tSYSTEM:0\t2E\t3600\tFalse\t\r"
                              "20260101000000\tSITE\tPumping station\tV7...\tBuildBegin\r"
                              "20260101000000\t:DN.R1.Status\tPump\tV7.R.\t768|1|A|On|Pump\r"
                              "20260101000000\t:DN.R1.Name\tPump name\tV7.R.\tPump\r"
                              "20260101000000\tSITE\tPumping station\tV7...|2\tBuildEnd\r";
    EXPECT_EQ(Send(block), 3) << "auto-creation is off in a new tree";
    // The refusal must leave no half-made site behind.
    EXPECT_EQ(TNodQOPImport::FindSite("UNIT-9"), nullptr);
    ASSERT_TRUE(directory->SetPropBool(TQOPImportProp::AutoCreate, true));
    EXPECT_EQ(Send("UNIT-9\tSYSTEM:wrong\t2E\t3600\tFalse\t\r"), 3) << "the new site requires its login";
    ASSERT_EQ(Send(block), 0);
    auto* site = TNodQOPImport::FindSite("UNIT-9");
    ASSERT_NE(site, nullptr);
    // FindSite returns the general site type, so the class is checked before the unit's own
    // methods are used.
    auto* dorvan = site->As<TNodRessIESiteDorvan>();
    ASSERT_NE(dorvan, nullptr) << site->Class().Name();
    std::vector<TNodRessImportExport*> variables;
    dorvan->ForEachVariable([&](TNodRessImportExport& v) { variables.push_back(&v); });
    // Three variables come from two described lines: the site's own appointment stands first, then
    // the Status line's resource and the Name line's plain string, in the order of the block.
    ASSERT_EQ(variables.size(), 3u);
    EXPECT_NE(variables[0]->As<TNodRessIEDorvanAppointment>(), nullptr) << "kept by the build";
    ASSERT_NE(variables[1]->As<TNodRessIEDorvan>(), nullptr) << "a state line is a resource of the unit";
    EXPECT_EQ(variables[1]->As<TNodRessIEDorvan>()->DNInfo(), "Pump");
    EXPECT_EQ(&variables[2]->Class(), &TNodRessIEString::StaticClass());
    // A publication ("15") still makes a QOP site.
    ASSERT_EQ(Send("STATION-B\t\t15\t3600\tFalse\t\r"), 0);
    ASSERT_NE(TNodQOPImport::FindSite("STATION-B"), nullptr);
    EXPECT_NE(TNodQOPImport::FindSite("STATION-B")->As<TNodRessIESiteQOP>(), nullptr);
}

TEST_F(DorvanSite, ASavedSiteComesBackWithItsResourcesAndOneAppointment)
{
    TNodRessIESiteDorvan* site = MakeSite();
    ASSERT_NE(site, nullptr);
    TNodRessIEDorvan* resource = MakeResource(*site);
    ASSERT_NE(resource, nullptr);
    // The fields are set directly instead of by an import, to values the reloaded copy can be
    // recognised by.
    ASSERT_TRUE(resource->SetPropText(TDorvanProp::DNInfo, "Level"));
    ASSERT_TRUE(resource->SetPropLong(TDorvanProp::DNKind, 771));
    // The event option is off unless set, as NoKeptEventWithoutEventOnAck shows, so finding it on
    // after the load proves that the appointment's settings were saved.
    ASSERT_TRUE(site->Appointment()->SetPropBool(TAppointProp::EventOnAck, true));
    TBuffer saved;
    ASSERT_TRUE(site->WriteQOD(saved, true));
    // Writing leaves the buffer positioned after the data; the import has to read from the start.
    saved.Seek(0);
    // The copy goes into a folder of its own, so the original site stays in place beside it.
    TNod* elsewhere = TNod::Create(TNodFolder::StaticClass(), "Copy", *root);
    TNod* loaded = elsewhere->ImportChild(saved, "", false);
    ASSERT_NE(loaded, nullptr);
    auto* again = loaded->As<TNodRessIESiteDorvan>();
    ASSERT_NE(again, nullptr) << loaded->Class().Name();
    int appointments = 0;
    TNodRessIEDorvan* copy = nullptr;
    // Counts the appointments instead of just finding one: a new site brings its own, and the
    // saved one must not end up as a second beside it.
    again->ForEachVariable([&](TNodRessImportExport& v) {
        if (v.As<TNodRessIEDorvanAppointment>() != nullptr) ++appointments;
        if (v.As<TNodRessIEDorvan>() != nullptr) copy = v.As<TNodRessIEDorvan>();
    });
    EXPECT_EQ(appointments, 1);
    ASSERT_NE(again->Appointment(), nullptr);
    EXPECT_TRUE(again->Appointment()->GetPropBool(TAppointProp::EventOnAck));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->DNInfo(), "Level");
    EXPECT_EQ(copy->DNKind(), 771);
    EXPECT_EQ(again->Password(), "0");
}

// ---- the appointment variable ------------------------------------------------------------------------------

class DorvanAppointment : public DorvanSite {
protected:
    // Runs the whole site fixture first, since MakeSite needs the started directory. The tests
    // then find a site that is switched on and an appointment with nothing proposed yet.
    void SetUp() override
    {
        DorvanSite::SetUp();
        site = MakeSite();
        ASSERT_NE(site, nullptr);
        appointment = site->Appointment();
        ASSERT_NE(appointment, nullptr);
        // Its events go to the journal as its journal mode says: appearances here.
        ASSERT_TRUE(appointment->SetPropLong(TRessProp::Jrnl, 1));
        // Taken once, at the end of the set-up. A test that moves the clock has to call Now()
        // again, because this value does not follow.
        now = static_cast<std::uint32_t>(Now());
    }
    TNodRessIESiteDorvan* site = nullptr;
    TNodRessIEDorvanAppointment* appointment = nullptr;
    // Start time in seconds, the base for proposal dates in tests that leave the clock alone.
    std::uint32_t now = 0;
};

TEST_F(DorvanAppointment, TextFormsRoundTrip)
{
    TDorvanAppointment record;
    record.date = static_cast<std::uint32_t>(TextToSeconds("20070516000000", kDateCompactLong));
    record.kind = 1;
    record.delay = 5;
    record.label = "APRDV";
    record.phone = "0102030405";
    record.status = 6;
    record.sms = true;
    record.entry = static_cast<std::uint32_t>(TextToSeconds("20070515053329", kDateCompactLong));
    // The short form has six fields, with the delay written in two digits. The full form adds the
    // SMS mark and the entry time.
    EXPECT_EQ(record.ShortText(), "20070516000000;1;05;APRDV;0102030405;6");
    EXPECT_EQ(record.FullText(), "20070516000000;1;05;APRDV;0102030405;6;SMS;20070515053329");
    const TDorvanAppointment back = ParseAppointment(record.FullText(), TAppointmentForm::Full, 0);
    EXPECT_EQ(back.FullText(), record.FullText());
    // The short form has no room for the entry time or the SMS mark: the entry is taken from the
    // third argument, and the mark is lost.
    const TDorvanAppointment shortForm = ParseAppointment(record.ShortText(), TAppointmentForm::Short, 1234);
    EXPECT_FALSE(shortForm.sms);
    EXPECT_EQ(shortForm.entry, 1234u);
    struct TCase {
        const char* text;
        const char* full;
    };
    // A text without a readable date gives an empty record. Otherwise each field is limited on its
    // own: kind 7 becomes 2, delay 250 and status 300 become 99, the label is cut to 20 characters
    // and the phone to 15. The SMS mark counts only in capitals, so "sms" is dropped. A date alone
    // is enough, the other fields then being zero or empty.
    const TCase cases[] = {
        { "", "" },
        { "not a date;1;2", "" },
        { "20070516000000;7;250;ABCDEFGHIJKLMNOPQRSTUVWXYZ;01234567890123456789;300;sms;",
            "20070516000000;2;99;ABCDEFGHIJKLMNOPQRST;012345678901234;99;;" },
        { "20070516000000", "20070516000000;0;00;;;0;;" },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ParseAppointment(c.text, TAppointmentForm::Full, 0).FullText(), c.full) << c.text;
    // The number is written in two digits before the text. The texts are single-byte Latin-1,
    // hence the escaped accent. Zero and an unknown number such as 42 have fallback texts of their
    // own.
    EXPECT_EQ(AppointmentStatusText(1), "01:Rendez-vous enregistr\xE9");
    EXPECT_EQ(AppointmentStatusText(17), "17:Erreur de diffusion");
    EXPECT_EQ(AppointmentStatusText(0), "00:---");
    EXPECT_EQ(AppointmentStatusText(42), "42:Error");
}

TEST_F(DorvanAppointment, ProposalsOutsideTheNext40DaysOrWithoutLabelOrWhileHeldAreRefused)
{
    struct TCase {
        std::int64_t ahead;
        const char* label;
        bool taken;
    };
    // Both ends are exclusive: a date equal to now is refused, and so is one exactly kHorizon
    // ahead, while one second less is taken. The last row is taken although the row before it is
    // still pending, so a new proposal replaces a waiting one.
    const TCase cases[] = {
        { -1, "AP", false },
        { 0, "AP", false },
        { 41 * 86400, "AP", false },
        { TNodRessIEDorvanAppointment::kHorizon, "AP", false },
        { 3600, "", false },
        { TNodRessIEDorvanAppointment::kHorizon - 1, "AP", true },
        { 3600, "AP", true },
    };
    for (const TCase& c : cases) {
        const bool taken
            = appointment->ProposeAppointment(static_cast<std::uint32_t>(now + c.ahead), 1, false, "0102", c.label, 0);
        EXPECT_EQ(taken, c.taken) << c.ahead << " " << c.label;
    }
    // A zero date is an empty appointment, not a time in the past to be compared.
    EXPECT_FALSE(appointment->ProposeAppointment(0, 1, false, "0102", "AP", 0));
    TNod* hold = appointment->ChildById(TAppointProp::Hold);
    ASSERT_NE(hold, nullptr);
    // Holds the last accepted proposal, the one 3600 s ahead, to compare with after the refusal.
    const std::string before = appointment->Pending().FullText();
    ASSERT_TRUE(hold->SetBool(true));
    EXPECT_FALSE(appointment->ProposeAppointment(now + 7200, 1, false, "0102", "AP", 0));
    EXPECT_EQ(appointment->Pending().FullText(), before) << "a refused proposal changes nothing";
}

TEST_F(DorvanAppointment, TheUnitIsWrittenThenReadBack)
{
    ASSERT_TRUE(appointment->ProposeAppointment(now + 3600, 1, false, "0102030405", "APRDV", 0));
    EXPECT_EQ(appointment->Pending().status, 6);
    QodValue value;
    std::uint16_t seq = 0;
    std::string address;
    // Delivers the value to write, the address to write it to and the sequence number that the
    // acknowledgement must give back.
    ASSERT_TRUE(appointment->GetExportAsRecord(value, seq, address));
    EXPECT_EQ(address, ":Appoint.Cmd");
    EXPECT_EQ(QodValueToText(value), appointment->Pending().ShortText());
    // Kept aside because the acknowledgement empties the pending record.
    const std::uint32_t date = appointment->Pending().date;
    // The acknowledgement moves the pending appointment to the current one, changes its status
    // from 6 to 1 and opens the round of six reads that follows.
    ASSERT_TRUE(appointment->ExportAcknowledged(seq));
    EXPECT_EQ(appointment->Current().date, date);
    EXPECT_EQ(appointment->Current().status, 1);
    EXPECT_TRUE(appointment->Pending().Empty());
    EXPECT_FALSE(appointment->AppointmentFault() && appointment->CptAck() != 0);
    // The unit's status of the appointment first, then its five appointments in turn.
    std::vector<std::string> addresses;
    std::uint16_t importSeq = 0;
    // One answer per address, in reading order. The first is a bare status number, the others are
    // short-form appointments; "" and "junk" both leave an empty slot.
    const std::vector<std::string> answers = { "2", "20070516000000;1;00;APRDV;0102030405;1", "", "", "", "junk" };
    for (const std::string& answer : answers) {
        ASSERT_TRUE(appointment->ImportPending(importSeq)) << answer;
        // The address is noted before the answer is given, because taking the answer moves the
        // round on to the next address.
        addresses.push_back(appointment->GetImportAddress());
        ASSERT_TRUE(appointment->SetImportedFromString(answer, importSeq));
    }
    EXPECT_FALSE(appointment->ImportPending(importSeq)) << "after APT4 nothing more is read";
    const std::vector<std::string> expected
        = { ":Appoint.Cmd", ":Appoint.APT0", ":Appoint.APT1", ":Appoint.APT2", ":Appoint.APT3", ":Appoint.APT4" };
    EXPECT_EQ(addresses, expected);
    // The answer "2" from ":Appoint.Cmd" has replaced the status 1 set by the acknowledgement.
    EXPECT_EQ(appointment->Current().status, 2);
    EXPECT_FALSE(appointment->AppointmentFault()) << "registered by the unit, ahead";
    EXPECT_EQ(appointment->Unit(0).label, "APRDV");
    // The unit's short text carries no entry time, so the station must have filled it in on
    // reading.
    EXPECT_NE(appointment->Unit(0).entry, 0u);
    EXPECT_TRUE(appointment->Unit(4).Empty());
    EXPECT_EQ(appointment->GetPropText(TAppointProp::APT0), appointment->Unit(0).FullText());
}

TEST_F(DorvanAppointment, AConfirmationWithin300SecondsCountsAsKept)
{
    ASSERT_TRUE(appointment->SetPropBool(TAppointProp::EventOnAck, true));
    struct TCase {
        std::int64_t late;
        std::uint32_t kept;
    };
    // The count runs on through the loop: it rises at 299 and at -299 and stays put at 300 and
    // -300. The distance must therefore be under 300 s, on either side of the appointment.
    const TCase cases[] = { { 299, 1 }, { 300, 1 }, { -299, 2 }, { -300, 2 } };
    for (const TCase& c : cases) {
        // The current appointment lies c.late seconds before now: the unit confirms at that distance.
        ASSERT_TRUE(appointment->ProposeAppointment(Now() + 600, 1, false, "01", "AP", 0));
        std::uint16_t seq = appointment->ExportSequence();
        ASSERT_TRUE(appointment->ExportAcknowledged(seq));
        const std::uint32_t current = appointment->Current().date;
        // Proposing 600 s ahead keeps this step forward in time even for the early cases: at -300
        // the clock still advances by 300 s.
        clock.SetKernelTime(current + c.late);
        ASSERT_TRUE(appointment->ProposeAppointment(Now() + 3600, 1, false, "01", "AP", 0));
        seq = appointment->ExportSequence();
        // This is the acknowledgement that is judged, against the appointment still current at
        // that moment. The one at the top of the next round meets an appointment 3600 s away and
        // adds nothing.
        ASSERT_TRUE(appointment->ExportAcknowledged(seq));
        EXPECT_EQ(appointment->CptAck(), c.kept) << c.late;
        EXPECT_FALSE(appointment->Pending().date != 0) << "the new appointment is taken all the same";
        EXPECT_EQ(appointment->Current().date, static_cast<std::uint32_t>(Now() + 3600)) << c.late;
    }
    const auto states = JournalStates();
    // Of the eight acknowledgements in the loop, only those at 299 and -299 may have written this
    // event. It is found by its prefix, since the date follows.
    const auto kept = std::count_if(
        states.begin(), states.end(), [](const std::string& s) { return s.rfind("Rendez-vous r\xE9ussi: ", 0) == 0; });
    EXPECT_EQ(kept, 2);
    ASSERT_FALSE(states.empty());
    EXPECT_NE(states.front().find(" UTC"), std::string::npos) << states.front();
}

TEST_F(DorvanAppointment, NoKeptEventWithoutEventOnAck)
{
    ASSERT_TRUE(appointment->ProposeAppointment(Now() + 600, 1, false, "01", "AP", 0));
    ASSERT_TRUE(appointment->ExportAcknowledged(appointment->ExportSequence()));
    // Ten seconds late is well inside the limit, so the appointment counts as kept. The option
    // governs the journal event and not the counter.
    clock.SetKernelTime(appointment->Current().date + 10);
    ASSERT_TRUE(appointment->ProposeAppointment(Now() + 3600, 1, false, "01", "AP", 0));
    ASSERT_TRUE(appointment->ExportAcknowledged(appointment->ExportSequence()));
    EXPECT_EQ(appointment->CptAck(), 1u);
    for (const std::string& state : JournalStates()) EXPECT_EQ(state.find("Rendez-vous"), std::string::npos) << state;
}

TEST_F(DorvanAppointment, ALostAppointmentCountsAndAResetClearsEverything)
{
    ASSERT_TRUE(appointment->SetPropBool(TAppointProp::EventOnLost, true));
    // Proposed with the SMS flag on, which is what puts "(SMS)" at the end of the event's text.
    ASSERT_TRUE(appointment->ProposeAppointment(now + 600, 1, true, "01", "AP", 0));
    ASSERT_TRUE(appointment->ExportAcknowledged(appointment->ExportSequence()));
    // Losing the appointment empties the current record, adds one to the counter and raises the
    // fault; the event is written with EventOnLost set above.
    appointment->LoseAppointment();
    EXPECT_EQ(appointment->CptLost(), 1u);
    EXPECT_TRUE(appointment->AppointmentFault());
    EXPECT_TRUE(appointment->Current().Empty());
    ASSERT_FALSE(JournalStates().empty());
    EXPECT_EQ(JournalStates().front().rfind("Rendez-vous perdu: ", 0), 0u) << JournalStates().front();
    EXPECT_NE(JournalStates().front().find(" UTC (SMS)"), std::string::npos) << JournalStates().front();
    // A fresh proposal gives the reset something pending to clear, besides the counter left at 1.
    ASSERT_TRUE(appointment->ProposeAppointment(now + 600, 1, false, "01", "AP", 0));
    appointment->ResetAppointments();
    EXPECT_EQ(appointment->CptLost(), 0u);
    EXPECT_EQ(appointment->CptAck(), 0u);
    EXPECT_TRUE(appointment->Pending().Empty());
    for (int n = 0; n < 5; ++n) EXPECT_TRUE(appointment->Unit(n).Empty());
    EXPECT_TRUE(appointment->AppointmentFault()) << "no current appointment is a broken cycle";
    // The witness is read after some time has passed, and is up while the fault stands.
    Advance(1000);
    EXPECT_TRUE(appointment->Witness());
}

} // namespace
