// The import/export site: its exchanges and the 60 s rule under the fake clock, and the build protocol by
// which a remote description rebuilds the site's variables.

#include "exchange/IEFixtures.h"

namespace {

// A variable that no build may delete (as the remote-unit appointment is).
class TNodTestProtectedVariable : public TNodRessIEDigital {
public:
    DORVAN_NOD_CLASS(TNodTestProtectedVariable);
    // Set in the constructor, so the variable is protected from the moment it exists, before a
    // build or a cleanup can reach it.
    TNodTestProtectedVariable() { AddVariableOptions(TIEOption::Protected); }
};
DORVAN_NOD_CLASS_DEF(TNodTestProtectedVariable, TNodRessIEDigital, ClassInfoFixed(1, 0, kDefaultIcon, 0))

// A site that shows NeedExport, which its variables' Mode bits raise and lower.
class TNodTestNeedExportSite : public TNodRessIESite {
public:
    DORVAN_NOD_CLASS(TNodTestNeedExportSite);
    // The option makes the NeedExport property exist on the site; the test asserts that child
    // before using it.
    TNodTestNeedExportSite() { AddSiteOptions(TIESiteOption::NeedExport); }
};
DORVAN_NOD_CLASS_DEF(TNodTestNeedExportSite, TNodRessIESite, ClassInfoFixed(1, 0, kDefaultIcon, 0))

class RessIESite : public TIETest {
protected:
    void SetUp() override
    {
        TIETest::SetUp();
        registry.Register(TNodTestProtectedVariable::StaticClass());
        registry.Register(TNodTestNeedExportSite::StaticClass());
        site = Make<TNodRessIESite>("Site");
        ASSERT_NE(site, nullptr);
        // The order of creation matters: VariableNames() reports siblings in order, and the tests
        // expect A, B, C as the starting point.
        for (const char* name : { "A", "B", "C" }) variables.push_back(MakeIn<TNodRessIEString>(*site, name));
        PastStart();
    }
    // Walks the site's direct children in sibling order and skips those that aren't variables. A
    // variable inside a folder isn't reported.
    std::vector<std::string> VariableNames()
    {
        std::vector<std::string> names;
        for (TNod* child = site->FirstChild(); child != nullptr; child = child->NextSibling())
            if (child->As<TNodRessImportExport>() != nullptr) names.push_back(child->GetName());
        return names;
    }
    TNodRessIESite* site = nullptr;
    // Plain pointers to nodes that live under the site. They dangle once a test frees the
    // variables, so the build test looks its variables up by name instead.
    std::vector<TNodRessImportExport*> variables;
};

TEST_F(RessIESite, SixtyOneSecondsWithoutExchangeMakeItUnconnectedAndRaiseTheWitness)
{
    EXPECT_FALSE(site->Connected());
    // The witness follows the connection in a cycle and not at once, hence a clock step before
    // each check of it.
    Advance(1000);
    EXPECT_TRUE(site->Witness()) << "unconnected at start, and active";
    site->OnExchange();
    EXPECT_EQ(site->CountExchange(), 1u);
    EXPECT_EQ(site->GetValueText(), "Connected");
    Advance(1000);
    EXPECT_FALSE(site->Witness());
    // With the second advanced above, this makes 59 s since the exchange, and the next step makes
    // 61 s. The limit lies between the two.
    Advance(58'000);
    EXPECT_TRUE(site->Connected()) << "59 s after the exchange";
    Advance(2'000);
    EXPECT_FALSE(site->Connected()) << "61 s after the exchange";
    EXPECT_EQ(site->GetValueText(), "Unconnected");
    Advance(200);
    EXPECT_TRUE(site->Witness());
    // The remark is appended in brackets while the site is unconnected. With no remark, the bare
    // word was shown above.
    site->SetRemark("line down");
    EXPECT_EQ(site->GetValueText(), "Unconnected (line down)");
}

TEST_F(RessIESite, AnExchangeAtTheTopCountStillConnectsAndDates)
{
    // 2e9 would fit in 32 unsigned bits, so it is the counter's own top that cuts it to
    // 999,999,999, and the write still succeeds.
    ASSERT_TRUE(site->SetPropDouble(TIESiteProp::CountExchange, 2e9));
    EXPECT_EQ(site->CountExchange(), 999'999'999u) << "written clamped";
    // A full counter must not stop the rest of the work: the connection and the date are updated
    // while the count stays where it is.
    site->OnExchange();
    EXPECT_TRUE(site->Connected());
    EXPECT_EQ(site->DateExchange(), static_cast<std::uint32_t>(root->ClockLocal()));
    EXPECT_EQ(site->CountExchange(), 999'999'999u);
}

TEST_F(RessIESite, BuildDescriptionsKeepOrReplaceTheVariables)
{
    struct TCase {
        const char* what;
        bool build;
        std::vector<std::string> sent; // the variables the description names, in its order
        std::int32_t announced;
        std::vector<std::string> after;
        bool buildAfter;
    };
    const TCase cases[] = {
        { "5 announced, 4 sent: nothing deleted, Build kept", true, { "C", "A" }, 5, { "A", "B", "C" }, true },
        { "count 0 ends the build whatever was sent", true, { "C", "A" }, 0, { "C", "A" }, false },
        { "the count matches: the order of the description", true, { "C", "B", "A" }, 3, { "C", "B", "A" }, false },
        { "no build asked: nothing made, nothing freed", false, { "C" }, 1, { "A", "B", "C" }, false },
    };
    for (const TCase& c : cases) {
        // A fresh set of variables for each case.
        while (TNod* child = site->LastChildOfClass(TNodRessImportExport::StaticClass())) site->FreeChild(*child);
        for (const char* name : { "A", "B", "C" }) (void)MakeIn<TNodRessIEString>(*site, name);
        // Must come before BeginBuild(), which opens a build only when Build is set. In the last
        // case it is off, and AddFound() and EndBuild() then leave the variables alone.
        ASSERT_TRUE(site->SetPropBool(TIESiteProp::Build, c.build));
        site->BeginBuild();
        EXPECT_EQ(site->IsBuilding(), c.build) << c.what;
        // The order of these calls is the order the variables end up in. When C, B, A are found
        // and 3 are announced, the children are reordered to C, B, A.
        for (const std::string& name : c.sent)
            if (auto* variable = site->ChildByName(name)->As<TNodRessImportExport>()) site->AddFound(*variable);
        // A matching count, or 0, completes the build: unreported variables are freed and Build is
        // cleared. With 0 announced and C and A found, B goes. If another number is announced, the
        // variables and Build stay as they were so the build can be asked for again, but
        // IsBuilding() ends in either case.
        site->EndBuild(c.announced);
        EXPECT_EQ(VariableNames(), c.after) << c.what;
        EXPECT_EQ(site->Build(), c.buildAfter) << c.what;
        EXPECT_FALSE(site->IsBuilding()) << c.what;
    }
}

TEST_F(RessIESite, DeleteDevalidatedSparesProtectedVariables)
{
    auto* kept = MakeIn<TNodTestProtectedVariable>(*site, "Appointment");
    // Both this variable and B are disabled, so the protection option is the only thing that
    // separates their fates. A and C stay because they are enabled.
    ASSERT_TRUE(kept->SetBool(false));
    ASSERT_TRUE(variables[1]->SetBool(false));
    site->DeleteDevalidated();
    EXPECT_EQ(VariableNames(), (std::vector<std::string> { "A", "C", "Appointment" }));
}

TEST_F(RessIESite, NumbersFindVariablesButMinusOneFindsNothing)
{
    // New variables carry no QorNet number (-1).
    EXPECT_EQ(site->FindVariableByNumber(-1), nullptr);
    // The number comes from the label: "R012" is found as 12. Variables without a label share -1,
    // so a search for -1 must not return one of them.
    ASSERT_TRUE(variables[2]->SetPropText(TRessProp::QNVarLabel, "R012"));
    EXPECT_EQ(site->FindVariableByNumber(12), variables[2]);
}

TEST_F(RessIESite, ModeBitsRaiseAndLowerTheSitesNeedExport)
{
    auto* needing = Make<TNodTestNeedExportSite>("Needing");
    ASSERT_NE(needing, nullptr);
    ASSERT_NE(needing->ChildById(TIESiteProp::NeedExport), nullptr);
    auto* v = MakeIn<TNodRessIEInteger>(*needing, "V");
    struct TCase {
        std::int32_t mode;
        bool afterRequest;
        bool afterAck;
    };
    // Bit 2 of Mode raises NeedExport when an export is requested, and bit 4 lowers it when the
    // export is acknowledged. Mode 6 has both, so it goes up and comes down again; mode 2 leaves
    // it up; modes 0 and 4 don't raise it.
    const TCase cases[] = { { 0, false, false }, { 2, true, true }, { 6, true, false }, { 4, false, false } };
    for (const TCase& c : cases) {
        ASSERT_TRUE(needing->SetPropBool(TIESiteProp::NeedExport, false)) << "a write is taken and changes nothing";
        ASSERT_TRUE(v->SetPropLong(TIEProp::Mode, c.mode));
        v->RequestExport();
        EXPECT_EQ(needing->NeedExport(), c.afterRequest) << c.mode;
        std::uint16_t seq = 0;
        // Gives the sequence of the pending export, which the acknowledgement must quote.
        ASSERT_TRUE(v->ExportPending(seq));
        ASSERT_TRUE(v->ExportAcknowledged(seq));
        EXPECT_EQ(needing->NeedExport(), c.afterAck) << c.mode;
        // Mode 2 leaves the flag raised, and writing false to the property doesn't lower it. A
        // round with mode 4 does. Otherwise the case with mode 6 would start with the flag up, and
        // its request would prove nothing.
        if (needing->NeedExport()) {
            ASSERT_TRUE(v->SetPropLong(TIEProp::Mode, 4));
            v->RequestExport();
            (void)v->ExportPending(seq);
            ASSERT_TRUE(v->ExportAcknowledged(seq));
        }
    }
}

TEST_F(RessIESite, BuildAllFreesTheVariablesAndAsksForABuild)
{
    // The write acts at once: the variables are gone and Build is set without a cycle. Pointers to
    // the old variables must not be used after it.
    ASSERT_TRUE(site->SetPropBool(TIESiteProp::BuildAll, true));
    EXPECT_TRUE(VariableNames().empty());
    EXPECT_TRUE(site->Build());
}

TEST_F(RessIESite, ImportAllAndExportAllReachVariablesInFolders)
{
    // The folder puts the variable one level below the site's direct children, so both calls have
    // to descend to reach it.
    TNod* group = folder->CreateFolder(site);
    ASSERT_NE(group, nullptr);
    auto* deep = MakeIn<TNodRessIEInteger>(*group, "Deep");
    site->ImportAll();
    std::uint16_t seq = 0;
    EXPECT_TRUE(deep->ImportPending(seq));
    site->ExportAll();
    EXPECT_TRUE(deep->ExportPending());
}

} // namespace
