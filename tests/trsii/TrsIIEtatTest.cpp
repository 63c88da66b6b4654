// The state item of a TRSII client session with a QOR-NET site, on the fake line and the fake clock: the
// summary passes over the addressed resources, the exports and imports of single variables (states,
// "ACTIF!", records), the error codes they keep, and the record variables themselves.

#include "entries/FuzzSeeds.h"
#include "entries/FuzzTrsIIAnswers.h"
#include "exchange/Ress_IETyped.h"
#include "kernel/K2ToolStr.h"
#include "trsii/Ress_QNPA.h"
#include "trsii/Ress_QNR.h"
#include "trsii/TrsIIFixtures.h"
#include "trsii/TrsII_Etat.h"

using trsii_test::WithoutParity;

namespace {

// Drives a logged-in session against a QOR-NET site. A test creates its variables, logs in,
// answers the first summary so that the line is free, then sets a link or asks for an import and
// plays the unit's answers. Run or Seconds lets the item act on an answer before the results are
// checked.
class EtatItem : public TTrsIITest {
protected:
    const TNodClass& SiteClass() const override { return TNodRessIESiteQN::StaticClass(); }
    void SetUp() override
    {
        TTrsIITest::SetUp();
        // A new site would build its variable list at its first session. With that off, the first
        // state request after the login is the summary the tests wait for.
        ASSERT_TRUE(site->SetPropBool(TIESiteProp::Build, false));
        ASSERT_TRUE(site->SetPropBool(TIETeleProp::RecordStatus, true));
    }
    TNodRessIESiteQN& QN() const { return *site->As<TNodRessIESiteQN>(); }
    template <class T> T* Variable(std::string_view name, std::int16_t number)
    {
        // Reports a failure with EXPECT because a function that returns a value cannot use ASSERT;
        // a caller may thus get null. The address is set here so that variables created before the
        // login are covered by the first summary.
        TNodRess* made = folder->CreateResourceNamed(T::StaticClass(), site, name);
        EXPECT_NE(made, nullptr);
        auto* variable = made != nullptr ? made->As<T>() : nullptr;
        if (variable != nullptr) {
            EXPECT_TRUE(variable->AddressProp()->SetPropLong(TNodPropIEAddressQN::kPropAddress, number));
        }
        return variable;
    }
    // "ETAT=" first, then count pairs (code, value) for the resources from first on.
    static std::string Summary(int first, int count, std::string_view code = "A", std::string_view value = "1:ON")
    {
        // Only the first number is written; each further pair belongs to the next number.
        // Summary(5, 2) gives "ETAT=", 5, then "A" and "1:ON" twice, for resources 5 and 6.
        std::string line = "ETAT=\t" + std::to_string(first);
        for (int i = 0; i < count; ++i) line += "\t" + std::string(code) + "\t" + std::string(value);
        return line;
    }
    // The request bodies the line carried since the mark (client lead byte, check and CR removed).
    std::vector<std::string> SentBodies(std::size_t from) const
    {
        std::vector<std::string> bodies;
        // The mark is the size of the sent list at an earlier moment, so only later lines are
        // looked at; a mark equal to the current size gives an empty list.
        for (std::size_t i = from; i < net->sent.size(); ++i) {
            const std::string text = WithoutParity(net->sent[i]);
            // Four characters belong to the frame: the carriage return in front and three at the
            // end. A line that is shorter or begins otherwise is no client request and is skipped.
            if (text.size() < 4 || text[0] != '\r') continue;
            bodies.push_back(text.substr(1, text.size() - 4));
        }
        return bodies;
    }
    // Null while there is no session, so a test may use the result directly only after the login.
    TItemEtat* Item() const { return Session() != nullptr ? Session()->FindItem<TItemEtat>() : nullptr; }
};

} // namespace

TEST(EtatErrorCodes, EveryAnswerCodeGivesItsVariableErrorCode)
{
    struct TCase {
        std::uint8_t answer;
        std::uint8_t error;
    };
    // Many answers share one error code. Answers 0, 1, 2 and 10 are no error, and 200, far outside
    // the listed run of codes, gives 9 like several others.
    const TCase cases[]
        = { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 10, 0 }, { 13, 1 }, { 16, 1 }, { 8, 3 }, { 12, 6 }, { 4, 8 }, { 5, 8 },
              { 7, 8 }, { 9, 8 }, { 14, 8 }, { 15, 8 }, { 3, 9 }, { 6, 9 }, { 11, 9 }, { 17, 9 }, { 200, 9 } };
    for (const TCase& c : cases) EXPECT_EQ(TrsIIErrorCode(c.answer), c.error) << int(c.answer);
}

TEST_F(EtatItem, SummaryPassesWalkTheAddressedNumbersInBlocksThenWaitTheCycle)
{
    // The numbers span 5 to 30, which is 26 numbers. With the default of 20 per request that makes
    // two blocks, 5 to 24 and 25 to 30. The gaps are asked for too, as a request names only a
    // start and a count.
    auto* a = Variable<TNodRessIEQorNet>("A", 5);
    auto* b = Variable<TNodRessIEQorNet>("B", 9);
    auto* c = Variable<TNodRessIEQorNet>("C", 30);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntilSent("ETAT?\t5\t20")) << ::testing::PrintToString(SentBodies(0));
    // This entry follows the summaries through the test: 1 while a request is out, 2 between two
    // blocks, 3 when the pass is complete.
    EXPECT_EQ(Session()->ExchangeKinds()[4], 1);
    // Twenty pairs arrive for only two variables of this block; the pairs for numbers without a
    // variable are passed over.
    Answer(Summary(5, 20, ".", "OPEN"));
    Run(10);
    EXPECT_EQ(a->QNStatus(), "OPEN");
    EXPECT_EQ(a->QNCode(), '.');
    EXPECT_EQ(a->Output(), "0");
    EXPECT_EQ(b->QNStatus(), "OPEN");
    EXPECT_EQ(Session()->ExchangeKinds()[4], 2) << "the pass goes on";
    // The block starts at 5 + 20 = 25 and is shortened to 6, so it ends at the highest number in
    // use.
    ASSERT_TRUE(RunUntilSent("ETAT?\t25\t6", 2)) << "an unfinished pass goes on after 1 s";
    Answer(Summary(25, 6, "A", "12:RUN"));
    Run(10);
    EXPECT_EQ(c->Output(), "RUN");
    EXPECT_EQ(c->QNCode(), 'A');
    EXPECT_EQ(Session()->ExchangeKinds()[4], 3) << "a finished pass is done";
    // The next pass waits the connection's EtatCycle (10 s by default).
    const std::size_t mark = net->sent.size();
    // Nine quiet seconds, then a request within two more, put the start of the next pass near the
    // tenth second. It begins again at the lowest number.
    Seconds(9);
    EXPECT_TRUE(SentBodies(mark).empty()) << ::testing::PrintToString(SentBodies(mark));
    EXPECT_TRUE(RunUntilSent("ETAT?\t5\t20", 2));
}

TEST_F(EtatItem, SmallMaxReadRessAndStatusAnswersToASummary)
{
    (void)Variable<TNodRessIEQorNet>("A", 1);
    (void)Variable<TNodRessIEQorNet>("B", 3);
    // Two per request splits the numbers 1 to 3, so the test can see where each request starts.
    ASSERT_TRUE(site->SetPropLong(TQNSiteProp::MaxReadRess, 2));
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntilSent("ETAT?\t1\t2"));
    // Busy: the same summary again; a parameter error drops it; a short answer moves on past what came.
    Answer("STATUT\t005\tBusy");
    ASSERT_TRUE(RunUntilSent("ETAT?\t1\t2", 1));
    // Two states were asked for and one came, so the next request starts at 2. Had it moved on by
    // the count asked, it would start at 3 and resource 2 would be missed.
    Answer("ETAT=\t1\tA\tx");
    ASSERT_TRUE(RunUntilSent("ETAT?\t2\t2", 2));
    Answer("STATUT\t133\tErr.Parameter");
    Run(10);
    EXPECT_FALSE(Item()->Busy());
    // A refused block does not move the position: the same two numbers are asked for again later
    // instead of being skipped.
    ASSERT_TRUE(RunUntilSent("ETAT?\t2\t2", 2)) << "the pass resumes where it stood";
}

TEST_F(EtatItem, SiteWithoutAddressedVariableNeverAsksASummary)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    // Taken after the login, so that the login's own lines do not count.
    const std::size_t mark = net->sent.size();
    // Long enough for several of the default 10 s cycles, so a summary that was merely late would
    // be seen.
    Seconds(30);
    EXPECT_TRUE(SentBodies(mark).empty()) << ::testing::PrintToString(SentBodies(mark));
}

TEST_F(EtatItem, ExportsAStateThenReadsItBack)
{
    auto* pump = Variable<TNodRessIEQorNet>("PUMP", 7);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntilSent("ETAT?\t7\t1"));
    // The first summary must be answered before the write can go: the line carries one request at
    // a time.
    Answer(Summary(7, 1, ".", "STOP"));
    ASSERT_TRUE(pump->ChildById(TQNRessProp::InLink)->SetValueText("START"));
    ASSERT_TRUE(RunUntilSent("ETAT!\t7\tSTART"));
    // Sending does not end an export; it stays pending until the unit's STATUT arrives, here 000
    // for success.
    EXPECT_TRUE(pump->ExportPending());
    Answer("STATUT\t000\tOk");
    // The read of a single variable names no count, which tells it from the summary "ETAT?\t7\t1"
    // for the same number.
    ASSERT_TRUE(RunUntilSent("ETAT?\t7")) << "a write is read back";
    EXPECT_FALSE(pump->ExportPending());
    EXPECT_EQ(pump->ExportErrorCode(), 0);
    // The unit reports RUNNING although START was written: the status shows what is read back, not
    // what was sent.
    Answer("ETAT=\t7\tA\tRUNNING");
    Run(10);
    EXPECT_EQ(pump->QNStatus(), "RUNNING");
    EXPECT_EQ(pump->QNCode(), 'A');
    std::uint16_t seq = 0;
    EXPECT_FALSE(pump->ImportPending(seq));

    // Refused by the unit: an export error with its code, and the value is read back all the same.
    ASSERT_TRUE(pump->ChildById(TQNRessProp::InLink)->SetValueText("JUNK"));
    ASSERT_TRUE(RunUntilSent("ETAT!\t7\tJUNK"));
    Answer("STATUT\t133\tErr.Parameter");
    ASSERT_TRUE(RunUntilSent("ETAT?\t7"));
    EXPECT_TRUE(pump->ExportErrorFlag());
    EXPECT_EQ(pump->ExportErrorCode(), 8);
    // Refusing the read as well shows that the two errors are kept apart: 8 for the export, 3 for
    // the import.
    Answer("STATUT\t132\tErr.Acces");
    Run(10);
    EXPECT_TRUE(pump->ImportErrorFlag());
    EXPECT_EQ(pump->ImportErrorCode(), 3);
}

TEST_F(EtatItem, ActifResourcesAreWrittenAsActiveOrInactive)
{
    auto* pump = Variable<TNodRessIEQorNet>("PUMP", 12);
    // The flag belongs to the address, not to the resource, and changes single writes and reads
    // from ETAT to ACTIF.
    ASSERT_TRUE(pump->AddressProp()->SetPropBool(TNodPropIEAddressQN::kPropCmdActif, true));
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntilSent("ETAT?\t12\t1")) << "summaries stay ETAT?";
    Answer(Summary(12, 1));
    struct TCase {
        const char* input;
        const char* sent;
    };
    // The input is reduced to one letter: "0" and "off" give I, while "1", "true" and "Auto" give
    // A.
    for (const TCase c : { TCase { "0", "I" }, TCase { "Auto", "A" }, TCase { "1", "A" }, TCase { "off", "I" },
             TCase { "true", "A" } }) {
        ASSERT_TRUE(pump->ChildById(TQNRessProp::InLink)->SetValueText(c.input));
        ASSERT_TRUE(RunUntilSent(std::string("ACTIF!\t12\t") + c.sent)) << c.input;
        Answer("STATUT\t000\tOk");
        // The read back has to be awaited and answered in every round, or it would hold up the
        // next write.
        ASSERT_TRUE(RunUntilSent("ACTIF?\t12")) << c.input;
        Answer(std::string("ACTIF=\t12\tA\t") + c.sent);
    }
}

TEST_F(EtatItem, StatesGoToEveryKindOfVariable)
{
    auto* text = Variable<TNodRessIEString>("TEXT", 1);
    auto* qn = Variable<TNodRessIEQorNet>("QN", 2);
    struct TCase {
        std::string_view code;
        std::string_view value;
        std::string_view imported;
    };
    // The text after the last colon comes first, then the tail of a long text, then the code,
    // where a small letter such as 'p' counts like a capital. With no code at all, "SHORT" is
    // imported whole.
    const TCase cases[] = {
        { "A", "12:ON", "ON" }, { "A", "a:b:c", "c" }, { "A", "OPEN", "1" }, { "p", "OPEN", "1" }, { ".", "OPEN", "0" },
        { "X", "ABCDEFGHIJKL", "EFGHIJKL" }, { "", "SHORT", "SHORT" },
        { "A", "12:", "1" }, // the part after the colon is empty: the code decides
    };
    for (const TCase& c : cases) {
        // Each state consumes its import, as checked at the end of the round, so every case needs
        // a new request and its sequence number.
        text->RequestImport();
        std::uint16_t seq = 0;
        ASSERT_TRUE(text->ImportPending(seq));
        TItemEtat::ApplyState(*text, c.code, c.value, seq);
        EXPECT_EQ(text->Import(), c.imported) << c.code << " " << c.value;
        EXPECT_FALSE(text->ImportPending(seq));
    }
    qn->RequestImport();
    std::uint16_t seq = 0;
    ASSERT_TRUE(qn->ImportPending(seq));
    // ApplyState is static and needs no session. A plain text variable receives only the derived
    // part, whereas this class stores code and full text and derives its output itself.
    TItemEtat::ApplyState(*qn, "+", "12:ALARM", seq);
    EXPECT_EQ(qn->QNCode(), '+');
    EXPECT_EQ(qn->QNStatus(), "12:ALARM") << "a QOR-NET resource keeps the whole text";
    EXPECT_EQ(qn->Output(), "ALARM");
}

TEST_F(EtatItem, CommandLinesGoAsTheyAreAndKeepTheirAnswer)
{
    // The command is created first and bears the same number, so finding PUMP below is not just a
    // matter of order.
    auto* command = Variable<TNodRessCmdTrsII>("CMD", 4);
    auto* pump = Variable<TNodRessIEQorNet>("PUMP", 4);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->Kind(), 0);
    EXPECT_EQ(QN().FindByResourceNumber(4), pump) << "a command variable is never the resource it names";
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntilSent("ETAT?\t4\t1"));
    Answer(Summary(4, 1));
    Run(10);
    EXPECT_EQ(command->Output(), "") << "a summary never goes to a command variable";
    // In a command's text '|' stands for the tab of the line, in both directions: "CFG?|3" goes
    // out with a tab, and the tabs of the answer come back as '|'.
    ASSERT_TRUE(command->ChildById(TQNCmdProp::InLink)->SetValueText("CFG?|3"));
    ASSERT_TRUE(RunUntilSent("CFG?\t3"));
    Answer("CFG=\t3\tON\t12");
    Run(10);
    EXPECT_EQ(command->Output(), "CFG=|3|ON|12");
    EXPECT_FALSE(command->ExportPending());
    EXPECT_EQ(command->GetValueText(), "CFG=|3|ON|12");
    // Each ^n takes the nth part between the bars. In "CFG=|3|ON|12" the third is ON and the
    // fourth 12, hence "ON (12)". Only the value text changes; the output keeps the whole answer.
    ASSERT_TRUE(command->SetPropText(TIEProp::HyperStatus, "^3 (^4)"));
    EXPECT_EQ(command->GetValueText(), "ON (12)");
    // The same text again sends nothing; an empty one neither.
    const std::size_t mark = net->sent.size();
    ASSERT_TRUE(command->ChildById(TQNCmdProp::InLink)->SetValueText(""));
    Seconds(2);
    // The empty text in between does not make the old command count as new: the comparison is with
    // the last command sent, not with the last value of the link.
    ASSERT_TRUE(command->ChildById(TQNCmdProp::InLink)->SetValueText("CFG?|3"));
    Seconds(2);
    EXPECT_EQ(SentBodies(mark).size(), 0u) << ::testing::PrintToString(SentBodies(mark));
    // Refused: an export error, not sent again and again.
    ASSERT_TRUE(command->ChildById(TQNCmdProp::InLink)->SetValueText("BAD"));
    ASSERT_TRUE(RunUntilSent("BAD"));
    Answer("STATUT\t131\tErr.Cmd");
    Run(10);
    EXPECT_TRUE(command->ExportErrorFlag());
    EXPECT_EQ(command->ExportErrorCode(), 8);
    EXPECT_FALSE(command->ExportPending());
    // A refused command leaves the previous answer in the output, so the error flag must be read
    // to know that it is old.
    EXPECT_EQ(command->Output(), "CFG=|3|ON|12");
}

// ---- record variables ------------------------------------------------------------------------------------

TEST(QNRecord, ParsesTheRecordFieldsOfAnAnswer)
{
    EXPECT_EQ(QNHexBytes("4142", 31), "AB");
    // A zero byte is data like any other. The expected string is given its length of 2, because a
    // plain literal would end at the zero.
    EXPECT_EQ(QNHexBytes("ff00", 31), std::string("\xff\0", 2));
    // Decoding stops at the first pair that is not two hexadecimal digits and keeps what came
    // before. A lone last digit is dropped in the same way, and 100 digits, or 50 bytes, are cut
    // to the limit of 31.
    EXPECT_EQ(QNHexBytes("41G2", 31), "A");
    EXPECT_EQ(QNHexBytes("414", 31), "A");
    EXPECT_EQ(QNHexBytes(std::string(100, 'F'), 31).size(), 31u);
}

TEST_F(EtatItem, RecordIsReadThenWrittenOnlyOnceTheUnitDescribedIt)
{
    auto* record = Variable<TNodRessQNR24CC>("REC", 12);
    ASSERT_NE(record, nullptr);
    // A new record has kind 0 until the unit's first R= answer, and until then there is no form in
    // which it could be written.
    std::int32_t code = 0;
    EXPECT_FALSE(record->GetExportRequest(code)) << "a record kind 0 never exports";
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntilSent("ETAT?\t12\t1"));
    Answer(Summary(12, 1));
    ASSERT_TRUE(record->ChildById(TQNRessProp::InLink)->SetValueText("A|B"));
    Seconds(2);
    EXPECT_FALSE(record->ExportPending()) << "acknowledged at once: nothing to send";

    // The summary does not fetch the record's content; only an import request makes the item send
    // R?.
    record->RequestImport();
    ASSERT_TRUE(RunUntilSent("R?\t12"));
    // After the number come the kind 3 and the second value 0, then three data fields in
    // hexadecimal and a plain text. "4142" becomes "AB", the empty field stays empty, and "FF" is
    // one byte.
    Answer("R=\t12\t3\t0\t4142\t\tFF\tTXT");
    Run(10);
    EXPECT_EQ(record->RecordKind(), 3);
    EXPECT_EQ(record->RecordSecond(), 0);
    EXPECT_EQ(record->RecordData(1), "AB");
    EXPECT_EQ(record->RecordData(2), "");
    EXPECT_EQ(record->RecordData(3), "\xff");
    EXPECT_EQ(record->RecordText(), "TXT");
    std::uint16_t seq = 0;
    EXPECT_FALSE(record->ImportPending(seq));

    // Now that the kind is known the text goes out, its bars turned into tabs. Only "C|D" is sent:
    // "A|B" was used up while the kind was 0 and does not come back.
    ASSERT_TRUE(record->ChildById(TQNRessProp::InLink)->SetValueText("C|D"));
    ASSERT_TRUE(RunUntilSent("R!\t12\tC\tD"));
    Answer("STATUT\t000\tOk");
    ASSERT_TRUE(RunUntilSent("R?\t12"));
    // An answer that is not a record consumes the import and keeps the record.
    Answer("X=\t1\t2");
    Run(10);
    EXPECT_FALSE(record->ImportPending(seq));
    EXPECT_EQ(record->RecordKind(), 3);
    record->RequestImport();
    ASSERT_TRUE(RunUntilSent("R?\t12"));
    Answer("STATUT\t131\tErr.Cmd");
    Run(10);
    EXPECT_TRUE(record->ImportErrorFlag());
    EXPECT_EQ(record->ImportErrorCode(), 8);
}

// A yearly planning goes back month by month, each month's first day counted from January 1st; an edit made
// while it goes is not taken for sent: the year goes again. A month the unit refuses ends the write with
// its error code, and the planning is read back.
TEST_F(EtatItem, PlanningWriteGoesMonthByMonthAndKeepsAnEditMadeMeanwhile)
{
    auto* planning = Variable<TNodRessQNPA>("PLAN", 3);
    ASSERT_NE(planning, nullptr);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntilSent("ETAT?\t3\t1"));
    // Even a refusal ends the first summary and frees the line; no state is needed for this test.
    Answer("STATUT\t133\tErr.Parameter");
    const int year = planning->CurrentYear();
    // Builds the expected line from the planning itself: its number, the days before the month,
    // and the month's text with tabs for bars. January has #0, February #31, and March #59 or #60
    // depending on the year.
    const auto month = [&](int m, int offset) {
        return "PA!\t3\t#" + std::to_string(offset) + "\t" + StrReplaceChar(planning->MonthText(m), '|', '\t');
    };
    planning->RequestExport();
    int offset = 0;
    for (int m = 1; m <= 12; ++m) {
        ASSERT_TRUE(RunUntilSent(month(m, offset))) << m;
        // The edit comes while March waits for its answer. The months up to December still go out
        // in order before the year starts again.
        if (m == 3) planning->RequestExport(); // an operator's edit while the year goes
        Answer("STATUT\t000\tOk");
        offset += DaysInMonth(year, m);
    }
    // Written again from January before it is read back.
    ASSERT_TRUE(RunUntilSent(month(1, 0)));
    // The twelve accepted months do not clear the export, because the request made in March is
    // newer than the write they belong to.
    EXPECT_TRUE(planning->ExportPending());
    Answer("STATUT\t131\tErr.Cmd");
    // The refusal of January ends the second write at once: February is not sent, and the read
    // starts from the first day of the year.
    ASSERT_TRUE(RunUntilSent("PA?\t3\t#0"));
    EXPECT_FALSE(planning->ExportPending()) << "refused: not asked again";
    EXPECT_TRUE(planning->ExportErrorFlag());
    EXPECT_EQ(planning->ExportErrorCode(), 8);
}

// A record variable saved with the tree comes back as a record variable; one saved as a QOR-NET resource
// comes back as that.
TEST_F(EtatItem, RecordVariableKeepsItsClassInASavedTree)
{
    // The code must lead to the class and the class to the code: a saved tree can restore the
    // right class only while both directions agree.
    EXPECT_EQ(TNodRessQNR24CC::StaticClass().Info().code, 661);
    EXPECT_EQ(&registry.NodClassFromCode(661), &TNodRessQNR24CC::StaticClass());
    EXPECT_EQ(&registry.NodClassFromCode(650), &TNodRessIEQorNet::StaticClass());
    (void)Variable<TNodRessQNR24CC>("REC", 12);
    (void)Variable<TNodRessIEQorNet>("RES", 13);
    TBuffer buffer(0, 0);
    ASSERT_TRUE(site->WriteQOD(buffer, true));
    TNod* copies = TNod::Create(TNodFolder::StaticClass(), "Copies", *root);
    auto* loaded = static_cast<TNodRessIESiteQN*>(TNod::Create(TNodRessIESiteQN::StaticClass(), "SITE", *copies));
    root->SetLoading(true);
    ASSERT_TRUE(loaded->LoadFromBuffer(buffer));
    root->SetLoading(false);
    ASSERT_NE(loaded->ChildByName("REC"), nullptr);
    EXPECT_NE(loaded->ChildByName("REC")->As<TNodRessQNR>(), nullptr);
    ASSERT_NE(loaded->ChildByName("RES"), nullptr);
    // A record variable also passes as a TNodRessIEQorNet, so that cast alone could not tell the
    // classes apart; the null here proves that RES did not come back as a record.
    EXPECT_EQ(loaded->ChildByName("RES")->As<TNodRessQNR>(), nullptr);
    EXPECT_NE(loaded->ChildByName("RES")->As<TNodRessIEQorNet>(), nullptr);
    // The resource number is restored along with the class, so the loaded site can find the record
    // by it.
    EXPECT_EQ(loaded->FindByResourceNumber(12), loaded->ChildByName("REC"));
}

// ---- robustness ------------------------------------------------------------------------------------------

TEST(TrsIIFuzz, RandomAnswersNeverBreakTheStateAndJournalItems)
{
    // No expectation stands here: the answers grown from the seed inputs go through the fuzz
    // target, and the test passes when it comes back from all rounds without a failure.
    FuzzRandomRounds(FuzzTrsIIAnswers, FuzzSeeds("fuzz_trsii_answers"), 20261216, 150);
}
