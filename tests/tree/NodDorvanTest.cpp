// The remote unit's object kinds: codes, icons and captions, the registry's mapping, and their values.

#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Dorvan.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

namespace {

// One row of expectations. Classes are held by address, because a class is one static object and
// the tests compare identity, not names.
struct TKindCase {
    const TNodClass* cls;
    const TNodClass* base;
    std::int32_t code;
    std::int32_t icon;
    const char* caption; // English field, or the French text where the store has no English one
};

// The code column is what counts, not the digits in a class name: TNodDV334Diff_QipSMS has code
// 820. The rows need not follow the order of DorvanKindClasses, since just the two sizes are
// compared.
const TKindCase kKinds[] = {
    { &TNodDV768Ress_Sign::StaticClass(), &TNodRessDV::StaticClass(), 768, 2109141, "Signalling Input" },
    { &TNodDV769Ress_Sortie::StaticClass(), &TNodRessDV::StaticClass(), 769, 2109275, "Remote control Output" },
    { &TNodDV770Ress_Plan::StaticClass(), &TNodRessDV::StaticClass(), 770, 2109379, "Weekly/Monthly schedule" },
    { &TNodDV771Ress_Mesure::StaticClass(), &TNodRessDV::StaticClass(), 771, 2109516, "Linear mesure Input" },
    { &TNodDV772Ress_Compteur::StaticClass(), &TNodRessDV::StaticClass(), 772, 2109608, "Counter Input" },
    { &TNodDV773Ress_Debit::StaticClass(), &TNodRessDV::StaticClass(), 773, 2109748, "Flowrate calculation" },
    { &TNodDV774Ress_PCathodique::StaticClass(), &TNodRessDV::StaticClass(), 774, 2109887, "Protection Cathodique" },
    { &TNodDVDiff_Brant::StaticClass(), &TNodDVDiff::StaticClass(), 816, 2110009,
        "Control to a remote Brant or Dorvan" },
    { &TNodDVDiff_WExport::StaticClass(), &TNodDVDiff::StaticClass(), 817, 2110175, "QOP Export notification" },
    { &TNodDVDiff_SMS2H::StaticClass(), &TNodDVDiff::StaticClass(), 818, 2110734, "SMS notification" },
    { &TNodDVDiff_TrsII::StaticClass(), &TNodDVDiff::StaticClass(), 819, 2110924, "TrsII notification" },
    { &TNodDV334Diff_QipSMS::StaticClass(), &TNodDVDiff::StaticClass(), 820, 2111292, "Diffusion QIP v2 par SMS" },
    { &TNodDV848Fnct_Porte::StaticClass(), &TNodDVFnct::StaticClass(), 848, 2111876, "Logical door" },
    { &TNodDV849Fnct_Pulse::StaticClass(), &TNodDVFnct::StaticClass(), 849, 2111969, "Pulse generator" },
    { &TNodDV850Fnct_Table::StaticClass(), &TNodDVFnct::StaticClass(), 850, 2112074, "Transfer table" },
    { &TNodDV851Fnct_Periode::StaticClass(), &TNodDVFnct::StaticClass(), 851, 2112959, "Plage Horaire" },
    { &TNodDVTrace_Multi::StaticClass(), &TNodDVTrace::StaticClass(), 892, 2111461, "Historical" },
    { &TNodDVTrace_Digital::StaticClass(), &TNodDVTrace::StaticClass(), 893, 2111563, "Digital historical" },
    { &TNodDVTrace_AnaReal::StaticClass(), &TNodDVTrace::StaticClass(), 894, 2111672, "Real analogue historical" },
    { &TNodDVTrace_AnaLong::StaticClass(), &TNodDVTrace::StaticClass(), 895, 2111774, "Integer analogue historical" },
};

class DorvanKinds : public TTreeTest {
protected:
    void SetUp() override
    {
        TTreeTest::SetUp();
        RegisterTreeClasses(registry);
        RegisterDorvanClasses(registry);
        root->SetRegistry(&registry);
        // The language is read before it is changed, so TearDown can put it back. The captions in
        // the table hold for the language set here.
        m_language = IntlLanguage();
        IntlSetLanguage(1);
    }
    void TearDown() override
    {
        IntlSetLanguage(m_language);
        TTreeTest::TearDown();
    }
    TNodClassRegistry registry;
    int m_language = 0;
};

TEST_F(DorvanKinds, EachCodeGivesItsClassAndEachClassReportsItsCodeIconAndCaption)
{
    // The loop below sees the rows of the table alone. This count is what fails when a kind is
    // added to the program without a row here, and the test stops on it.
    ASSERT_EQ(DorvanKindClasses().size(), std::size(kKinds));
    for (const TKindCase& kind : kKinds) {
        // Adds the code to a failure message, as the checks in the loop are the same lines for 20
        // kinds.
        SCOPED_TRACE(kind.code);
        EXPECT_EQ(&registry.NodClassFromCode(kind.code), kind.cls);
        EXPECT_EQ(kind.cls->Code(), kind.code);
        EXPECT_EQ(kind.cls->Info().kind, 1);
        EXPECT_EQ(kind.cls->Info().icon, kind.icon);
        // Two steps of the ancestry are checked: the family base from the row, then the Boolean
        // variable that the families share.
        EXPECT_TRUE(kind.cls->InheritsFrom(*kind.base));
        EXPECT_TRUE(kind.cls->InheritsFrom(TNodVarBoolean::StaticClass()));
        EXPECT_TRUE(IsDorvanObjectClass(*kind.cls));
        EXPECT_EQ(TNod::ClassCaption(*kind.cls), kind.caption);
        TNod* node = TNod::Create(*kind.cls, "Obj", *root);
        EXPECT_EQ(node->GetClassCode(), kind.code);
        // The node is removed again, so the next row can create its own "Obj" under a root without
        // one.
        EXPECT_TRUE(root->DeleteChild(node));
    }
    // The bases add nothing of their own: they read as Boolean variables.
    for (const TNodClass* base : { &TNodRessDV::StaticClass(), &TNodDVDiff::StaticClass(), &TNodDVTrace::StaticClass(),
             &TNodDVFnct::StaticClass() })
        EXPECT_EQ(base->Code(), TNodVarBoolean::StaticClass().Code());
    // Descending from the Boolean variable is not enough in the other direction: the plain
    // variable itself is no Dorvan object.
    EXPECT_FALSE(IsDorvanObjectClass(TNodVarBoolean::StaticClass()));
}

TEST_F(DorvanKinds, AKindHoldsABooleanAndSavesAndReloadsItLikeABooleanVariable)
{
    TNod* sign = TNod::Create(TNodDV768Ress_Sign::StaticClass(), "Door", *root);
    ASSERT_TRUE(sign->SetBool(true));
    EXPECT_TRUE(sign->GetBool());
    EXPECT_EQ(sign->GetValueText(), "True");
    TBuffer saved(0, 256);
    // The whole tree is written from the root, because the buffer is loaded into another root
    // below.
    ASSERT_TRUE(root->WriteQOD(saved, true));

    TNodRootOwner fresh = TNodRoot::Create(false);
    fresh->SetClock(clock);
    // Without the registry the new root could not map the saved code 768 back to its class, so it
    // is set before the load.
    fresh->SetRegistry(&registry);
    ASSERT_TRUE(fresh->LoadFromBuffer(saved));
    TNod* back = fresh->FindPath(":Door");
    ASSERT_NE(back, nullptr);
    // The class is compared as well as the value: a plain Boolean variable would also read back as
    // true, so the value alone would not show that the kind survived.
    EXPECT_EQ(&back->Class(), &TNodDV768Ress_Sign::StaticClass());
    EXPECT_TRUE(back->GetBool());
}

} // namespace
