// QOR-NET sites: their settings and limits, their variables' addresses, and what a TRSII session learns of
// the unit at its start (release, peer kind, numbered lines), on the fake line and the fake clock.

#include "exchange/Ress_IETyped.h"
#include "ipnet/Net_Hard.h"
#include "ipstack/TcpipContext.h"
#include "trsii/TrsIIFixtures.h"

using trsii_test::WithoutParity;

namespace {

// Has the base fixture work with a QOR-NET site: SiteClass names the class and QN() casts to it,
// so the two must stay in step. Settings tests call the site and its folder directly; session
// tests open a line with Open, wait for a request with RunUntilSent and play the unit with Answer.
class QorNet : public TTrsIITest {
protected:
    const TNodClass& SiteClass() const override { return TNodRessIESiteQN::StaticClass(); }
    // Dereferences without a check, so it may be called only while site points to a live site; the
    // peer test sets site to null at its end and must not call it afterwards.
    TNodRessIESiteQN& QN() const { return *site->As<TNodRessIESiteQN>(); }
    // Reads through the property, not the getter, so a test sees the value as a settings page
    // would. A failed read is reported but does not stop the test.
    std::int32_t ReadLong(TNod& node, std::int32_t id) const
    {
        QodValue value;
        EXPECT_TRUE(node.GetPropValue(id, value));
        return QodGetLong(value);
    }
};

} // namespace

TEST_F(QorNet, NewSiteSettingsAndTheirLimits)
{
    TNodRessIESiteQN& qn = QN();
    EXPECT_EQ(qn.Reference(), "?");
    EXPECT_TRUE(qn.Build()) << "a new site builds its variable list at its first session";
    EXPECT_EQ(qn.MaxReadRess(), 20);
    struct TCase {
        std::int32_t written;
        std::int32_t read;
    };
    // Values out of range are clamped to 1..1000, not refused: writing -3 succeeds and reads back
    // as 1, while 300 lies inside and stays.
    for (const TCase c : { TCase { 0, 1 }, TCase { 5000, 1000 }, TCase { -3, 1 }, TCase { 300, 300 } }) {
        ASSERT_TRUE(qn.SetPropLong(TQNSiteProp::MaxReadRess, c.written));
        EXPECT_EQ(ReadLong(qn, TQNSiteProp::MaxReadRess), c.read) << c.written;
    }
    // Eighteen characters are written and fifteen kept, so "FGH" is lost without an error.
    ASSERT_TRUE(qn.SetPropText(TQNSiteProp::Reference, "1234567890ABCDEFGH"));
    EXPECT_EQ(qn.Reference(), "1234567890ABCDE");
    // Trimming comes before cutting. In the other order the three leading blanks would use up part
    // of the 15 characters and only "A very long" would be left.
    qn.SetIdentity("   A very long unit name  ");
    EXPECT_EQ(qn.Identity(), "A very long uni") << "trimmed, then 15 characters";
    EXPECT_EQ(qn.GetLogin(), qn.Identity());
    ASSERT_TRUE(qn.SetPropText(TQNSiteProp::LastEventDate, "20261215083000"));
    QodValue date;
    ASSERT_TRUE(qn.GetPropValue(TQNSiteProp::LastEventDate, date));
    EXPECT_EQ(QodValueToText(date), "20261215083000");
}

TEST_F(QorNet, VariablesAreAddressedByClampedResourceNumbers)
{
    // Plain digital and integer variables, not QOR-NET resources: the class of the address depends
    // on the site they are created for, not on their own class.
    auto* pump = folder->CreateResourceNamed(TNodRessIEDigital::StaticClass(), site, "PUMP")->As<TNodRessIEDigital>();
    auto* level = folder->CreateResourceNamed(TNodRessIEInteger::StaticClass(), site, "LEVEL")->As<TNodRessIEInteger>();
    ASSERT_NE(pump, nullptr);
    ASSERT_NE(level, nullptr);
    auto* address = pump->AddressProp() != nullptr ? pump->AddressProp()->As<TNodPropIEAddressQN>() : nullptr;
    ASSERT_NE(address, nullptr) << "the site gives its variables its own address class";
    // Numbers end at 999, so 1200 is stored as 999, and it is under 999 that the lookup below
    // finds the variable.
    ASSERT_TRUE(address->SetPropLong(TNodPropIEAddressQN::kPropAddress, 1200));
    EXPECT_EQ(address->Address(), 999);
    EXPECT_EQ(address->AddressText(), "999");
    // An address can also be given as text; the blanks around the number are ignored.
    level->AddressProp()->ParseAddress(" 7 ");
    EXPECT_EQ(QN().FindByResourceNumber(7), level);
    EXPECT_EQ(QN().FindByResourceNumber(999), pump);
    EXPECT_EQ(QN().FindByResourceNumber(8), nullptr);

    // A TRSII command variable speaks to a number without being its variable; a second variable of a number
    // comes after the first. The table of every number answers as the lookup of each.
    TNodRess* command = folder->CreateResourceNamed(TNodRessCmdTrsII::StaticClass(), site, "CMD");
    // AGAIN gets the same number 7 as LEVEL but is created later, so LEVEL must remain the answer
    // for 7.
    TNodRess* again = folder->CreateResourceNamed(TNodRessIEInteger::StaticClass(), site, "AGAIN");
    ASSERT_NE(command, nullptr);
    ASSERT_NE(again, nullptr);
    // Number 8 had no variable in the lookup above and must still have none once the command
    // carries it.
    command->As<TNodRessImportExport>()->AddressProp()->ParseAddress("8");
    again->As<TNodRessImportExport>()->AddressProp()->ParseAddress("7");
    // The index is the resource number itself, 0 to 999, with null where no variable has the
    // number. It is taken after the last address is set, as this copy does not follow later
    // changes.
    const std::vector<TNodRessImportExport*> byNumber = QN().VariablesByResourceNumber();
    ASSERT_EQ(byNumber.size(), 1000u);
    EXPECT_EQ(byNumber[7], level);
    EXPECT_EQ(byNumber[8], nullptr);
    EXPECT_EQ(byNumber[999], pump);
    for (std::int32_t n = 0; n < 1000; ++n)
        EXPECT_EQ(byNumber[static_cast<std::size_t>(n)], QN().FindByResourceNumber(n)) << n;
}

TEST_F(QorNet, PeerSitesAreNewSitesOrTheOneSiteOfABrantStation)
{
    const auto password = [](TNodRessIESiteQN& s) {
        QodValue value;
        EXPECT_TRUE(s.GetPropValue(TIETeleProp::PSW, value));
        return QodValueToText(value);
    };
    // Name and password are both cut to 15 characters, but only the name loses its outer blanks:
    // the password keeps the blank that the cut leaves at its end.
    TNodRessIESiteQN* first = CreateQNPeerSite("  UNIT7 OF THE NORTH SIDE ", "a password far too long", 4, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Identity(), "UNIT7 OF THE NO");
    EXPECT_EQ(first->Title(), "UNIT7 OF THE NO");
    EXPECT_EQ(password(*first), "a password far ");
    EXPECT_EQ(first->PeerKind(), 4);
    EXPECT_TRUE(first->Build());
    // The automatic name has nothing to do with the peer's identity, so two peers never compete
    // for one node name through what they call themselves.
    EXPECT_EQ(first->GetName().size(), 6u);
    EXPECT_EQ(first->GetName()[0], 'R') << "named by the resource folder";
    TNodRessIESiteQN* second = CreateQNPeerSite("UNIT8", ".", 6, false);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first) << "every peer its own site";
    EXPECT_FALSE(second->Build());

    // A Brant station (software kind 1) has one site for its unit, whoever calls.
    TTcpipContext tcpip;
    auto* hard = static_cast<TNodHard*>(TNod::Create(TNodHard::StaticClass(), "Net", *root));
    hard->SetSoftKind(kSoftKindBrant);
    TNodRessIESiteQN* brant = CreateQNPeerSite("???", "x", 7, true);
    ASSERT_NE(brant, nullptr);
    EXPECT_EQ(brant->GetName(), "BRANT");
    // The second call returns the same site but takes over the new password, so the site holds
    // what the latest caller gave.
    EXPECT_EQ(CreateQNPeerSite("???", "y", 7, true), brant);
    EXPECT_EQ(password(*brant), "y");
    root->FreeChild(*hard);

    // Without a resource folder there is no site for the peer.
    root->FreeChild(*folder);
    // Freeing the folder does not clear the fixture's own pointers. They are set to null by hand
    // so that nothing later follows them into freed nodes.
    folder = nullptr;
    site = nullptr;
    EXPECT_EQ(CreateQNPeerSite("UNIT9", ".", 5, true), nullptr);
}

TEST(QorNetPeers, IdentificationFieldsNameThePeerKind)
{
    struct TCase {
        std::string_view field;
        std::uint8_t kind;
    };
    // Several fields can share a kind: "29" and "2a" both give 7. Hexadecimal letters are accepted
    // in lower case ("2a") and upper case ("2B"), and an empty or unknown field gives 0, not an
    // error.
    const TCase cases[] = { { "29", 7 }, { "2a", 7 }, { "15", 2 }, { "16", 4 }, { "13", 3 }, { "20", 6 }, { "28", 6 },
        { "25", 0 }, { "2B", 5 }, { "2C", 9 }, { "", 0 }, { "999", 0 } };
    for (const TCase& c : cases) EXPECT_EQ(QNPeerKindOf(c.field), c.kind) << c.field;
}

TEST_F(QorNet, SessionStartTakesTheUnitsReleaseAndKind)
{
    Open();
    ASSERT_TRUE(RunUntilSent("IDENT?"));
    // The fields after the name are the release, kept as the site's reference, and the
    // identification, from which the peer kind is taken.
    Answer("IDENT=\tUNIT1\t4.3.0\t15");
    EXPECT_EQ(QN().Reference(), "4.3.0");
    EXPECT_EQ(QN().PeerKind(), TQNPeer::PC);
    ASSERT_TRUE(RunUntilSent("ACCES\tPw1234")) << "a PC is not asked its reference";
    // The value -1 marks a session without numbered lines, which agrees with the ACCES line above
    // going out with no "#" prefix.
    EXPECT_EQ(Session()->Sequence(), -1);
}

// BRANT units from release 96 and VEXO units from release 4.0 number their lines; the others do not.
struct TNumberedCase {
    // Sent as the release field of the IDENT= answer; the kind below is its identification field,
    // and the two together decide the numbering.
    const char* reference;
    const char* kind;
    bool numbered;
};
// Numbering is settled once, at the start of a session, so each case needs a fresh site and
// session, which a parameterised fixture gives it.
class QorNetNumbers : public QorNet, public ::testing::WithParamInterface<TNumberedCase> { };

TEST_P(QorNetNumbers, SwitchTheSessionToNumberedLines)
{
    const TNumberedCase c = GetParam();
    Open();
    ASSERT_TRUE(RunUntilSent("IDENT?"));
    // IDENT? and its answer carry no number in any case, because the choice depends on what this
    // answer says.
    Answer(std::string("IDENT=\tUNIT1\t") + c.reference + "\t" + c.kind);
    // A unit of kind "29" is asked for its full reference before the login; the others go straight
    // to ACCES. The first line that can carry a number therefore differs.
    const bool brant = std::string_view(c.kind) == "29";
    const std::string next = brant ? "REF?" : "ACCES\tPw1234";
    ASSERT_TRUE(RunUntilSent(c.numbered ? "#00001\t" + next : next)) << WithoutParity(net->sent.back());
    if (brant) {
        // In a numbered session the answer carries the number of its request. The reference it
        // brings replaces the one from IDENT=, so "96" becomes "96.2".
        Answer(c.numbered ? "#00001\tREF=\t" + std::string(c.reference) + ".2"
                          : "REF=\t" + std::string(c.reference) + ".2");
        EXPECT_EQ(QN().Reference(), std::string(c.reference) + ".2");
    }
}
// The pairs 95/96 and 3.9/4.0 stand on both sides of each limit. Release 260 is kept in eight bits
// and counts as 4, so it is numbered; 96 with kind "15" shows that the release alone is not
// enough.
INSTANTIATE_TEST_SUITE_P(Releases, QorNetNumbers,
    ::testing::Values(TNumberedCase { "96", "29", true }, TNumberedCase { "95", "29", false },
        TNumberedCase { "4.0", "2C", true }, TNumberedCase { "3.9", "2C", false },
        TNumberedCase { "260.0", "2C", true } /* 260 mod 256 */, TNumberedCase { "96", "15", false }));

TEST_F(QorNet, MultiplexedSiteAddressesEveryLine)
{
    // Must be set before Open, since the very first request already carries the address: the
    // site's identity in quotes, then a tab.
    ASSERT_TRUE(site->SetPropBool(TQNSiteProp::MultiM, true));
    Open();
    ASSERT_TRUE(RunUntilSent("\"UNIT1\"\tIDENT?"));
    // Only the answers for the site's address reach the session.
    Answer("\"OTHER\"\tIDENT=\tUNIT1\t4.3.0\t15");
    // The first answer differs from the good one only by its address, so the request still pending
    // shows that the address alone made it be ignored.
    EXPECT_TRUE(Session()->Pending());
    Answer("\"UNIT1\"\tIDENT=\tUNIT1\t4.3.0\t15");
    EXPECT_TRUE(RunUntilSent("\"UNIT1\"\tACCES\tPw1234"));
}

// ---- the QOR-NET resource -------------------------------------------------------------------------------

TEST(QorNetOutput, StatusTextAndCodeGiveTheOutput)
{
    struct TCase {
        std::string_view status;
        char code;
        std::string_view output;
    };
    // The text after the last colon wins, trimmed: "a:b: 7 " gives "7". Twelve characters without
    // a colon lose their first four. "OPEN" leaves the choice to the code, '.' giving 0 and a
    // letter 1. An empty status stays empty whatever the code.
    const TCase cases[] = {
        { "12:ON", 'X', "ON" },
        { "OPEN", '.', "0" },
        { "OPEN", 'a', "1" },
        { "OPEN", 'P', "1" },
        { "ABCDEFGHIJKL", 'X', "EFGHIJKL" },
        { "12:", 'A', "1" }, // the last field empty: the code decides
        { "a:b: 7 ", '.', "7" },
        { "", '+', "" },
    };
    for (const TCase& c : cases) EXPECT_EQ(QNOutputOf(c.status, c.code), c.output) << c.status << " " << c.code;
}

// Adds one QOR-NET resource and opens no session: Import gives it texts directly, so these tests
// check the resource apart from the protocol.
class QorNetResource : public QorNet {
protected:
    void SetUp() override
    {
        QorNet::SetUp();
        TNodRess* made = folder->CreateResourceNamed(TNodRessIEQorNet::StaticClass(), site, "PUMP");
        ASSERT_NE(made, nullptr);
        pump = made->As<TNodRessIEQorNet>();
        ASSERT_NE(pump, nullptr);
        Seconds(4); // past the start, when the resources run their cycles
    }
    // One import of the text, as the state item hands it over.
    bool Import(std::string_view text)
    {
        // The request makes the import pending, and ImportPending then gives the sequence number
        // that must come back with the text.
        pump->RequestImport();
        std::uint16_t seq = 0;
        if (!pump->ImportPending(seq)) return false;
        return pump->SetImportedFromString(text, seq);
    }
    TNodRessIEQorNet* pump = nullptr;
};

TEST_F(QorNetResource, ImportedStatusGivesOutputAndTheCodeTheWitness)
{
    EXPECT_EQ(pump->ValueKind(), 3);
    std::int32_t code = 0;
    // The same variable receives both request codes, so the first must be checked before the
    // second call overwrites it.
    EXPECT_TRUE(pump->GetImportRequest(code));
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(pump->GetExportRequest(code));
    EXPECT_EQ(code, 1);

    pump->SetQNCode('+');
    ASSERT_TRUE(Import("12:ON"));
    EXPECT_EQ(pump->QNStatus(), "12:ON");
    EXPECT_EQ(pump->Output(), "ON");
    EXPECT_EQ(pump->GetValueText(), "12:ON") << "without HyperStatus the value is the status text";
    // The witness is worked out in the resource's cycle, not when the code is set, so time must
    // pass before each check.
    Seconds(1);
    EXPECT_TRUE(pump->Witness()) << "the code '+' raises the witness";
    pump->SetQNCode('.');
    Seconds(1);
    EXPECT_FALSE(pump->Witness());

    // An import differing only by case replaces the text; an event's text does not.
    ASSERT_TRUE(Import("12:on"));
    EXPECT_EQ(pump->QNStatus(), "12:on");
    // The comparison ignores case here, so "12:ON" counts as the text already held and "12:on"
    // stays.
    pump->SetQNStatus("12:ON");
    EXPECT_EQ(pump->QNStatus(), "12:on");
    // Cut to 16 characters with no trimming, which leaves the blank after MORE.
    pump->SetQNStatus("OPENED AND MORE THAN SIXTEEN");
    EXPECT_EQ(pump->QNStatus(), "OPENED AND MORE ");
}

TEST_F(QorNetResource, CodeKeepsOneCharacter)
{
    ASSERT_TRUE(pump->SetPropText(TQNRessProp::QNCode, "ABC"));
    EXPECT_EQ(pump->QNCode(), 'A');
    // An empty text stores a blank, so the code is one printable character even when nothing was
    // given.
    ASSERT_TRUE(pump->SetPropText(TQNRessProp::QNCode, ""));
    EXPECT_EQ(pump->QNCode(), ' ');
}

TEST_F(QorNetResource, ImportKindNeverExports)
{
    // The link's value reaches Input, and becomes an export, only at the next cycle.
    ASSERT_TRUE(pump->ChildById(TQNRessProp::InLink)->SetValueText("START"));
    Seconds(1);
    EXPECT_EQ(pump->Input(), "START");
    EXPECT_TRUE(pump->ExportPending());
    std::string text;
    std::uint16_t seq = 0;
    EXPECT_TRUE(pump->GetExportAsText(text, 255, seq));
    EXPECT_EQ(text, "START");
    // The acknowledgement names the number that came with the text. Without it START would still
    // be pending, and the last check below could not tell that STOP was held back.
    ASSERT_TRUE(pump->ExportAcknowledged(seq));

    // With kind 1 the input no longer follows its link: it keeps START instead of taking STOP, so
    // no export arises.
    pump->SetKind(1);
    ASSERT_TRUE(pump->ChildById(TQNRessProp::InLink)->SetValueText("STOP"));
    Seconds(1);
    EXPECT_EQ(pump->Input(), "START");
    EXPECT_FALSE(pump->ExportPending());
}

// What an installer set is saved with the tree and comes back at the next load.
TEST_F(QorNetResource, SiteAndResourceComeBackFromASavedTree)
{
    // The values differ from those of a new site, where this limit is 20, so a setting lost in the
    // saved tree shows up as its default.
    ASSERT_TRUE(site->SetPropLong(TQNSiteProp::MaxReadRess, 50));
    ASSERT_TRUE(site->SetPropText(TQNSiteProp::JrnlDir, "out"));
    ASSERT_TRUE(site->SetPropBool(TQNSiteProp::MultiM, true));
    ASSERT_TRUE(site->SetPropBool(TQNSiteProp::Correlation, true));
    QN().SetReference("4.3.0");
    QN().SetLastEventDate(TextToSeconds("20261215083000", 8));
    ASSERT_TRUE(pump->AddressProp()->SetPropLong(TNodPropIEAddressQN::kPropAddress, 42));
    ASSERT_TRUE(pump->SetPropText(TQNRessProp::QNCode, "A"));
    ASSERT_TRUE(Import("1:RUN"));
    TBuffer buffer(0, 0);
    ASSERT_TRUE(site->WriteQOD(buffer, true));

    // Loaded into a new site, as a load of the tree makes one.
    TNod* copies = TNod::Create(TNodFolder::StaticClass(), "Copies", *root);
    auto* loaded = static_cast<TNodRessIESiteQN*>(TNod::Create(TNodRessIESiteQN::StaticClass(), "SITE", *copies));
    root->SetLoading(true);
    ASSERT_TRUE(loaded->LoadFromBuffer(buffer));
    root->SetLoading(false);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->MaxReadRess(), 50);
    EXPECT_EQ(loaded->JrnlDir(), "out");
    EXPECT_TRUE(loaded->MultiM());
    EXPECT_TRUE(loaded->Correlation());
    EXPECT_EQ(loaded->Reference(), "4.3.0");
    EXPECT_EQ(loaded->LastEventDate(), TextToSeconds("20261215083000", 8));
    auto* again
        = loaded->ChildByName("PUMP") != nullptr ? loaded->ChildByName("PUMP")->As<TNodRessIEQorNet>() : nullptr;
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->QNCode(), 'A');
    EXPECT_EQ(again->QNStatus(), "1:RUN");
    EXPECT_EQ(again->Output(), "RUN");
    // The original pump also has number 42, but under the other site; getting the copy shows that
    // each site searches its own variables.
    EXPECT_EQ(loaded->FindByResourceNumber(42), again);
}
