/*
 * Checks how a unit is described and its password compared, on a small tree built by hand under a
 * System folder. Text adds the values a unit would send; DescribeUnit turns them into version,
 * name style, options and kind, and CheckUnitPassword compares the stored password with the typed
 * one, asking again through a callback. The fixture creates the vocabulary without a root, so each
 * test sets the mirror in it first.
 */
#include "unitforms/WParamDVMain.h"

#include "tree/Nod_Variable.h"

#include <gtest/gtest.h>

namespace {

class UnitDescription : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_owner = TNodRoot::Create(false);
        mirror = m_owner.get();
        system = TNod::Create(TNodFolder::StaticClass(), "System", *mirror);
    }
    // Creates a text variable below System. A path may have one dot: Struc.File gives a folder
    // Struc, reused if it exists, with File in it; further dots would stay in the name.
    TNod* Text(std::string_view path, std::string_view value)
    {
        TNod* parent = system;
        std::string_view name = path;
        if (const std::size_t dot = path.find('.'); dot != std::string_view::npos) {
            parent = system->ChildByName(path.substr(0, dot));
            if (parent == nullptr) parent = TNod::Create(TNodFolder::StaticClass(), path.substr(0, dot), *system);
            name = path.substr(dot + 1);
        }
        TNod* node = TNod::Create(TNodVarString::StaticClass(), name, *parent);
        // EXPECT and not ASSERT: a fatal assertion returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(node->SetValueText(value));
        return node;
    }

    TNodRootOwner m_owner;
    TNodRoot* mirror = nullptr;
    TNod* system = nullptr;
    TUnitVocabulary window { false, nullptr };
};

} // namespace

TEST_F(UnitDescription, VersionOptionsAndKindComeFromTheUnitsSystemObject)
{
    window.mirrorRoot = mirror;
    EXPECT_EQ(DescribeUnit(*mirror, window).version, 0);
    Text("Vers", "1.02.01 xx/03/2009 beta");
    Text("Info.SOption", "6");
    Text("Kind", "896");
    TUnitDescription unit = DescribeUnit(*mirror, window);
    EXPECT_EQ(unit.version, 10201);
    EXPECT_TRUE(unit.shortNames);
    EXPECT_FALSE(unit.version2);
    EXPECT_EQ(unit.options, 1 + 4 + 8);
    EXPECT_EQ(unit.remoteKind, 2);
    ASSERT_TRUE(system->ChildByName("Vers")->SetValueText("2.01.00 17/11/2010"));
    Text("Struc.File", "");
    unit = DescribeUnit(*mirror, window);
    EXPECT_EQ(unit.version, 20100);
    EXPECT_FALSE(unit.shortNames);
    EXPECT_TRUE(unit.version2);
    // Kind still holds 896, which gave 2 above: the Struc.File node takes precedence over it.
    EXPECT_EQ(unit.remoteKind, 4) << "a unit with a structure transfer node is of kind 4";
}

TEST_F(UnitDescription, ThePasswordIsAskedAgainThreeTimesAtMost)
{
    window.mirrorRoot = mirror;
    Text("Psw", "Pw1");
    int asked = 0;
    std::vector<std::string> answers;
    // Plays the operator: gives the next prepared answer and counts it, or returns false, as a
    // cancelled question, when none is left.
    const auto ask = [&](std::string& text) {
        if (asked >= static_cast<int>(answers.size())) return false;
        text = answers[static_cast<std::size_t>(asked++)];
        return true;
    };
    std::string typed = "Pw1";
    EXPECT_EQ(CheckUnitPassword(*mirror, window, typed, std::nullopt, ask), TPasswordCheck::Accepted);
    EXPECT_EQ(asked, 0);

    typed = "pw1"; // exact comparison
    answers = { "x", "Pw1" };
    // The typed pw1 fails, x fails, Pw1 passes: two questions, and the accepted text is left in
    // typed.
    EXPECT_EQ(CheckUnitPassword(*mirror, window, typed, std::nullopt, ask), TPasswordCheck::Accepted);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(typed, "Pw1");

    asked = 0;
    typed = "a";
    // The right password stands fourth and is never reached, since the third failed answer ends
    // the check.
    answers = { "b", "c", "d", "Pw1" };
    EXPECT_EQ(CheckUnitPassword(*mirror, window, typed, std::nullopt, ask), TPasswordCheck::Refused);
    EXPECT_EQ(asked, 3);

    asked = 0;
    answers = {};
    EXPECT_EQ(CheckUnitPassword(*mirror, window, typed, std::nullopt, ask), TPasswordCheck::Cancelled);

    // The marker password of unattended updates passes only where it is set and the unit has ":System.System".
    typed = "#";
    // No answers are prepared, so a marker that does not pass ends in a question and in Cancelled.
    EXPECT_EQ(CheckUnitPassword(*mirror, window, typed, std::string("#"), ask), TPasswordCheck::Cancelled);
    Text("System", "1");
    EXPECT_EQ(CheckUnitPassword(*mirror, window, typed, std::string("#"), ask), TPasswordCheck::Accepted);
    EXPECT_EQ(CheckUnitPassword(*mirror, window, typed, std::nullopt, ask), TPasswordCheck::Cancelled);
    EXPECT_FALSE(UpdateMarkerPassword().has_value()) << "no marker until the settings give one";
}

TEST_F(UnitDescription, AShortNamesUnitIsReadInItsOwnNames)
{
    window = { true, mirror };
    Text("PSW", "Old");
    std::string typed = "Old";
    // No callback is given: a match needs none, and a mismatch counts as cancelled.
    EXPECT_EQ(CheckUnitPassword(*mirror, window, typed, std::nullopt, {}), TPasswordCheck::Accepted);
    typed = "New";
    EXPECT_EQ(CheckUnitPassword(*mirror, window, typed, std::nullopt, {}), TPasswordCheck::Cancelled);
}

TEST_F(UnitDescription, AUnitThatMasksItsPasswordLeavesTheCheckToItsOwnLogin)
{
    window.mirrorRoot = mirror;
    TNod* psw = Text("Psw", "****");
    const auto never = [](std::string&) {
        ADD_FAILURE() << "no question for a password the unit does not show";
        return false;
    };
    for (const char* shown : { "****", "*", "" }) {
        ASSERT_TRUE(psw->SetValueText(shown));
        std::string typed = "anything";
        EXPECT_EQ(CheckUnitPassword(*mirror, window, typed, std::nullopt, never), TPasswordCheck::Accepted) << shown;
    }
    ASSERT_TRUE(psw->SetValueText("**x*"));
    std::string typed = "anything";
    EXPECT_EQ(CheckUnitPassword(*mirror, window, typed, std::nullopt, {}), TPasswordCheck::Cancelled)
        << "a password with other characters is compared";
}
