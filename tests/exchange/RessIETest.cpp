// The import/export variable's handshake as a protocol drives it: sequences, pending marks, answers with
// old or wrong sequences, answers for the wrong direction, errors, counters that stop, records handed over
// by type, and what leaving the active state clears.

#include "exchange/IEFixtures.h"
#include "kernel/K2QOD.h"

namespace {

class RessIE : public TIETest {
protected:
    void SetUp() override
    {
        TIETest::SetUp();
        site = Make<TNodRessIESite>("Site");
        ASSERT_NE(site, nullptr);
        // Left at the default kind, which exchanges both ways; tests that need one direction call
        // SetKind().
        real = MakeIn<TNodRessIEReal>(*site, "Real");
        PastStart();
    }
    TNodRessIESite* site = nullptr;
    TNodRessIEReal* real = nullptr;
};

TEST(IESequence, WrapsAt60000ToOneAndNeverGivesZero)
{
    struct TCase {
        std::uint16_t from;
        std::uint16_t next;
    };
    // 0 is "never"; anything above 60000 (an older program wrapped at 65535) starts again at 1.
    const TCase cases[] = { { 0, 1 }, { 1, 2 }, { 59999, 60000 }, { 60000, 1 }, { 60001, 1 }, { 65535, 1 } };
    for (const TCase& c : cases) EXPECT_EQ(IENextSequence(c.from), c.next) << c.from;
}

TEST(IECounter, StopsAt999999999)
{
    // Starts one below the top, so the first call is the last that still counts.
    std::uint32_t counter = 999'999'998;
    EXPECT_TRUE(IECountUp(counter));
    EXPECT_EQ(counter, 999'999'999u);
    EXPECT_FALSE(IECountUp(counter)) << "at the top it stays and says so";
    EXPECT_EQ(counter, 999'999'999u);
}

TEST_F(RessIE, SixtyThousandRequestsReachTheTopAndTheNextGivesOne)
{
    std::uint16_t seq = 0;
    EXPECT_FALSE(real->ImportPending(seq)) << "a new variable has nothing pending";
    EXPECT_FALSE(real->ExportPending(seq));
    // Each request takes the next sequence even though none is answered. From 0, 60000 requests
    // give 60000, and one more gives 1, skipping 0. The requests don't queue up: just the latest
    // sequence is pending.
    for (int i = 0; i < 60000; ++i) real->RequestImport();
    EXPECT_EQ(real->ImportSequence(), 60000);
    real->RequestImport();
    EXPECT_EQ(real->ImportSequence(), 1);
    EXPECT_TRUE(real->ImportPending(seq));
    EXPECT_EQ(seq, 1);
}

TEST_F(RessIE, AnAnswerToAnOlderRequestLeavesTheNewerOnePending)
{
    real->RequestImport();
    std::uint16_t sent = 0;
    // The protocol keeps this number with the read it sends, and the answer must carry it back so
    // the variable can tell which request was served.
    ASSERT_TRUE(real->ImportPending(sent));
    real->RequestImport(); // asked again while the read was under way
    // The first request had sequence 1 and the second has 2. The answer to 1 still delivers its
    // value and is counted, but it can't clear the pending mark, which now stands for 2.
    EXPECT_TRUE(real->SetImportedFromReal(sent, 12.5));
    EXPECT_EQ(real->Import(), 12.5);
    std::uint16_t seq = 0;
    EXPECT_TRUE(real->ImportPending(seq)) << "the newer request is still to serve";
    EXPECT_EQ(seq, sent + 1);
    EXPECT_TRUE(real->SetImportedFromReal(seq, 13));
    EXPECT_FALSE(real->ImportPending(seq));
    EXPECT_EQ(real->ImportCount(), 2u);
}

TEST_F(RessIE, AnAnswerForTheWrongDirectionChangesNothingAndSaysFalse)
{
    struct TCase {
        int kind;
        bool importAnswers; // Imported, ImportError and the typed setters
        bool exportAnswers; // ExportAcknowledged, ExportError
    };
    // Kind 0 exchanges both ways, 1 imports only and 2 exports only. An answer for a direction the
    // kind lacks returns false and leaves value, flag and counters alone.
    const TCase cases[] = { { 0, true, true }, { 1, true, false }, { 2, false, true } };
    for (const TCase& c : cases) {
        SetKind(*real, c.kind);
        // Clears the counters and flags of the previous case, so a count of 1 below comes from
        // this case alone.
        real->ResetExchange();
        // Read after the reset, so the comparison holds whatever value the previous case left.
        const double before = real->Import();
        // No request was made here, so the answers carry sequence 0, and a kind that has the
        // direction still accepts them.
        EXPECT_EQ(real->SetImportedFromReal(0, before + 1), c.importAnswers) << c.kind;
        EXPECT_EQ(real->Import(), c.importAnswers ? before + 1 : before) << c.kind;
        EXPECT_EQ(real->Imported(0), c.importAnswers) << c.kind;
        EXPECT_EQ(real->ImportError(), c.importAnswers) << c.kind;
        EXPECT_EQ(real->ImportErrorFlag(), c.importAnswers) << c.kind;
        EXPECT_EQ(real->ImportErrorCount(), c.importAnswers ? 1u : 0u) << c.kind;
        EXPECT_EQ(real->ExportAcknowledged(0), c.exportAnswers) << c.kind;
        EXPECT_EQ(real->ExportError(), c.exportAnswers) << c.kind;
        EXPECT_EQ(real->ExportErrorCount(), c.exportAnswers ? 1u : 0u) << c.kind;
        // Stays 1 after an acknowledgement and an error: a failed export isn't counted as an
        // export.
        EXPECT_EQ(real->ExportCount(), c.exportAnswers ? 1u : 0u) << c.kind;
    }
}

TEST_F(RessIE, AFailureKeepsTheRequestPendingAndMakesTheVariableFaultyUntilTheNextSuccess)
{
    real->RequestImport();
    std::uint16_t seq = 0;
    ASSERT_TRUE(real->ImportPending(seq));
    // The error doesn't consume the sequence, so the answer further down can use the same seq and
    // still clear the request.
    ASSERT_TRUE(real->ImportError());
    EXPECT_EQ(real->ImportErrorCode(), 9);
    EXPECT_TRUE(real->ImportPending(seq)) << "the next scan retries";
    // The error code is set at once, but Fault and Synchro are worked out in a cycle. The same
    // holds for the recovery: the code drops to 0 with the good answer, and the flags follow after
    // the clock step.
    Advance(200);
    EXPECT_TRUE(real->Fault());
    EXPECT_TRUE(real->Synchro());
    EXPECT_TRUE(site->Synchro()) << "the site's Synchro follows its variables";
    EXPECT_TRUE(real->SetImportedFromReal(seq, 1));
    EXPECT_EQ(real->ImportErrorCode(), 0);
    Advance(200);
    EXPECT_FALSE(real->Fault());
    EXPECT_FALSE(real->Synchro());
    EXPECT_FALSE(site->Synchro());
}

TEST_F(RessIE, RecordsAreHandedOverByTypeAndBlobsOrTypelessOnesAreRefused)
{
    struct TCase {
        const char* what;
        void (*fill)(QodValue&);
        bool taken;
        double import;
    };
    // The real values have exact binary forms, so they can be compared for equality. The BLOB case
    // is filled as a string and then retyped, so it has content and is refused for its type alone.
    const TCase cases[] = {
        { "Boolean", [](QodValue& v) { QodSetBool(v, true); }, true, 1 },
        { "Small", [](QodValue& v) { QodSetSmall(v, -5); }, true, -5 },
        { "Short", [](QodValue& v) { QodSetShort(v, 3000); }, true, 3000 },
        { "Long", [](QodValue& v) { QodSetLong(v, 70000); }, true, 70000 },
        { "Single", [](QodValue& v) { QodSetSingle(v, 2.5F); }, true, 2.5 },
        { "Double", [](QodValue& v) { QodSetDouble(v, -0.125); }, true, -0.125 },
        { "String", [](QodValue& v) { QodSetString(v, "42.5"); }, true, 42.5 },
        { "BLOB", [](QodValue& v) { QodSetString(v, "x"), v.type = TQodType::Blob; }, false, 0 },
        { "no type", [](QodValue& v) { QodClear(v); }, false, 0 },
    };
    for (const TCase& c : cases) {
        // Back to 0 first, so a refused record shows up as 0 and not as the 42.5 left by the
        // string case.
        ASSERT_TRUE(real->SetPropDouble(TIEAnalogProp::Import, 0));
        // A new request for each case. After the refused BLOB the old one is still pending, and
        // this one replaces it with a newer sequence.
        real->RequestImport();
        std::uint16_t seq = 0;
        ASSERT_TRUE(real->ImportPending(seq));
        QodValue value;
        c.fill(value);
        EXPECT_EQ(IEDispatchImportedValue(*real, value, seq), c.taken) << c.what;
        EXPECT_EQ(real->Import(), c.import) << c.what;
        EXPECT_EQ(real->ImportPending(seq), !c.taken) << c.what << ": a refused record leaves the import pending";
    }
}

TEST_F(RessIE, AKindChangeToImportOnlyDropsAnUnacknowledgedExportAtOnce)
{
    real->RequestExport();
    EXPECT_TRUE(real->ExportPending());
    // No clock step follows: the pending export must be dropped by the kind change itself, since
    // an import-only variable refuses the acknowledgement that would clear it.
    SetKind(*real, 1);
    EXPECT_FALSE(real->ExportPending());
}

TEST_F(RessIE, LeavingTheActiveStateClearsFaultSynchroAndStatistics)
{
    real->RequestImport();
    ASSERT_TRUE(real->ImportError());
    // Lets the fault really appear first; otherwise finding it cleared below would show nothing.
    // The clearing itself is checked without a clock step.
    Advance(200);
    ASSERT_TRUE(real->Fault());
    ASSERT_TRUE(real->SetBool(false)); // Enabled
    EXPECT_FALSE(real->Fault());
    EXPECT_FALSE(real->Synchro());
    EXPECT_EQ(real->ImportErrorCount(), 0u);
    std::uint16_t seq = 0;
    EXPECT_FALSE(real->ImportPending(seq));
    EXPECT_EQ(seq, 0);
}

TEST_F(RessIE, UpdateFromSourceMakesTheVariableImportOnlyAndStoresTheValue)
{
    ASSERT_TRUE(real->SetPropText(TRessProp::Title, "Level ?"));
    // The value arrives as text and is converted, and the variable turns from both ways to import
    // only. The fault flag is set directly, which is why the error counter stays 0.
    real->UpdateFromSource("7.25", "", "Tank level", true, false);
    EXPECT_EQ(real->Kind(), 1);
    EXPECT_EQ(real->Title(), "Tank level") << "a title holding \"?\" takes the label";
    EXPECT_EQ(real->Import(), 7.25);
    EXPECT_TRUE(real->ImportErrorFlag()) << "the line's fault flag";
    EXPECT_EQ(real->ImportErrorCount(), 0u) << "without counting";
    // "Tank level" holds no "?", so the new label is ignored, while a title still holding one
    // would be replaced.
    real->UpdateFromSource("8", "", "Other", false, true);
    EXPECT_EQ(real->Title(), "Tank level") << "a set title stays";
}

} // namespace
