// The unit's system form, headless: passwords changed with a confirmation, the clock offset (kept when the
// unit's clock does not read) and the synchronisation with the PC, the time zones, the season label and the
// channel counts.

#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "windows/Exp_Nod2UI.h"
#include "windows/ParamUnit.h"
#include "windows/ShellFixtures.h"
#include "windows/WFormSystem.h"
#include "winframe/Win_DlgTools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Keeps the clock offset the form reports, so that a test can compare it with the one the form
// itself returns.
class TClockDialogue : public TParamDialogue {
public:
    bool IsNodeQueued(const TNod& node) override { return (void)node, false; }
    void SetLink(std::string_view, std::int32_t, std::string_view) override { }
    void SetClockOffset(std::int32_t value) override { offset = value; }
    // Empty until the form first reports an offset, which tells "not reported" from an offset of
    // 0.
    std::optional<std::int32_t> offset;
};

TEST(SystemFormRules, TheUnitsClockReadsOnlyAsDayMonthYearAndTime)
{
    // Built with the same kernel function the other tests use for the PC's time, so the expected
    // values need no hand-computed number of seconds.
    const std::int64_t noon = PartsToSeconds(2026, 12, 17, 12, 0, 0, 0);
    struct TCase {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    // The whole text has to fit the pattern: a two-digit year, other separators, a letter among
    // the digits or a trailing blank gives no value at all, not a partial one.
    const TCase cases[] = {
        { "17/12/2026 12:00:00", noon },
        { "17/12/2026 12:00:07", noon + 7 },
        { "17/12/26 12:00", std::nullopt },
        { "31/02/2026 12:00:00", std::nullopt }, // no such day
        { "17/12/2072 11:00:00", std::nullopt }, // past the kernel's time
        { "17/13/2026 12:00:00", std::nullopt },
        { "17/12/2026 24:00:00", std::nullopt },
        { "17-12-2026 12:00:00", std::nullopt },
        { "1a/12/2026 12:00:00", std::nullopt },
        { "", std::nullopt },
        { "17/12/2026 12:00:00 ", std::nullopt },
    };
    for (const TCase& c : cases) EXPECT_EQ(UnitClockSeconds(c.text), c.seconds) << c.text;
    // Entry i stands for i - 13 hours, so index 13 is zero and the 26 entries run from -13 to +12.
    const std::vector<std::string> zones = TimeZoneTexts();
    ASSERT_EQ(zones.size(), 26u);
    EXPECT_EQ(zones.front(), "-13H");
    EXPECT_EQ(zones[13], "+00H");
    EXPECT_EQ(zones.back(), "+12H");
}

class SystemFormTest : public ShellTest {
protected:
    // Builds the system node with its password, clock and time zone before a form is opened. The
    // clock is set to 11:00:00, an hour and thirty seconds behind the local time that Open gives
    // the form.
    SystemFormTest()
    {
        IntlSetLanguage(1);
        SetParamDialogue(&dialogue);
        system = &unit.At(":System");
        psw = &unit.Add<TNodVarString>(*system, "Psw");
        EXPECT_TRUE(psw->SetValueText("old"));
        clock = &unit.Add<TNodVarString>(*system, "Clock");
        EXPECT_TRUE(clock->SetValueText("17/12/2026 11:00:00"));
        utc = &unit.Add<TNodVarLong>(*clock, "UTC");
        zone = &unit.Add<TNodVarShort>(*clock, "GMT");
        EXPECT_TRUE(zone->SetShort(-5));
        winSum = &unit.Add<TNodVarBoolean>(*clock, "WinSum");
        summer = &unit.Add<TNodVarBoolean>(*system, "Summer");
        unit.Add<TNodVarString>(*system, "Identity");
        // The channels are counted by the start of their names. "do1" is there for the comparison
        // ignoring case, and "AO12" for a number of two digits.
        TNod& card = unit.At(":IO.Card1");
        for (const char* name : { "DI1", "DI2", "DI3", "DI4", "DI5", "AO12", "do1" })
            unit.Add<TNodVarBoolean>(card, name);
    }
    ~SystemFormTest() override
    {
        // Forms are freed while the unit and the dialogue still exist; the base class's destructor
        // runs after both members are gone.
        FreeTopForms();
        SetParamDialogue(nullptr);
    }
    // Opens the system node and hands over a form that has already refreshed once with a known
    // local time.
    TWFormSystem& Open()
    {
        unit.root->Command(TNodCommand::MakePassive);
        TWParamFormStd& container
            = CreateActiveForm<TWParamFormStd>(nullptr, nullptr, TFormBuild::Now, nullptr, system, false);
        container.SetBounds(0, 0, 800, 700);
        container.ShowForm();
        auto* form = dynamic_cast<TWFormSystem*>(container.KindForm());
        if (form == nullptr) throw std::runtime_error("no system form");
        // The local time is set before the refresh is requested, so the first offset is worked out
        // from 12:00:30 and not from the running clock.
        form->SetLocalTime(PartsToSeconds(2026, 12, 17, 12, 0, 30, 0));
        form->RequestRefresh(true);
        Tick();
        return *form;
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) TWForm::StepAllForms(TFormStep::Refresh);
    }
    // Finds a row by its path below the system node. The cast to a reference throws if the row's
    // control is not an edit box, which fails the test at that point.
    static TEdit& Edit(TWActiveNodExplore& form, std::string_view path)
    {
        return dynamic_cast<TEdit&>(*form.FindRowByPath(path)->control);
    }
    // Queues the answer to the next dialog, so it has to be called before the focus change that
    // opens the dialog. The text is captured by value because the answer runs after this function
    // has returned.
    void AnswerConfirmation(std::string text)
    {
        headless->Answer(TDialogAnswer::Form(TModalResult::Ok, [text](TCustomForm& form) {
            auto& dialog = static_cast<TDlgFiche&>(form);
            EXPECT_EQ(dialog.Caption(), "Veuillez confirmer le nouveau mot de passe");
            EXPECT_EQ(dialog.DlgZoneEdite.PasswordChar(), '*');
            dialog.DlgZoneEdite.UserType(text);
            dialog.DlgBpOk.UserClick();
        }));
    }
    TClockDialogue dialogue;
    TParamUnit unit;
    TNod* system = nullptr;
    TNod* psw = nullptr;
    // Hides the base class's fake clock of the same name: in these tests "clock" is the unit's
    // node.
    TNod* clock = nullptr;
    TNod* utc = nullptr;
    TNod* zone = nullptr;
    TNod* winSum = nullptr;
    TNod* summer = nullptr;
};

TEST_F(SystemFormTest, ANewPasswordIsAskedAgainAndOnlyTheSameTextIsKept)
{
    TWFormSystem& form = Open();
    TEdit& password = Edit(form, "Psw");
    TEdit& identity = Edit(form, "Identity");
    EXPECT_EQ(password.PasswordChar(), '*');
    EXPECT_EQ(password.MaxLength(), 15);
    // The confirmation is tied to leaving the password field, so moving the focus to another edit
    // box is what triggers it.
    password.SetFocus();
    identity.SetFocus();
    EXPECT_TRUE(headless->Shown().empty()) << "left unchanged: nothing asked";

    password.SetFocus();
    password.UserType("new1");
    // The answer differs from the typed text on purpose. The form then shows one box and puts the
    // old password back.
    AnswerConfirmation("new2");
    identity.SetFocus();
    EXPECT_EQ(password.Text(), "old") << "two different texts bring the old one back";
    ASSERT_EQ(BoxTexts().size(), 1u);
    // The text is in a single-byte encoding, where E9 is the accented e.
    EXPECT_EQ(BoxTexts().back(), "Mots de passe diff\xE9rents");

    password.SetFocus();
    password.UserType("new1");
    // The queued answer presses the dialog's Cancel button without typing anything.
    headless->Answer(TDialogAnswer::Form(
        TModalResult::Cancel, [](TCustomForm& form) { static_cast<TDlgFiche&>(form).DlgBpCancel.UserClick(); }));
    identity.SetFocus();
    EXPECT_EQ(password.Text(), "old") << "a cancelled confirmation counts as a different text";

    password.SetFocus();
    password.UserType("new1");
    AnswerConfirmation("new1");
    identity.SetFocus();
    EXPECT_EQ(password.Text(), "new1");
    // A confirmed password is held in the edit box only. The node keeps the old one until the
    // validation button is pressed.
    EXPECT_EQ(psw->GetValueText(), "old") << "written at the validation only";
    form.ToolBar()->SpBValider.UserClick();
    Tick();
    EXPECT_EQ(psw->GetValueText(), "new1");
    // Looks through the boxes shown and then the terminal, where the headless backend writes its
    // boxes, since either could carry the typed text.
    for (const TShownDialog& shown : headless->Shown()) EXPECT_EQ(shown.text.find("new1"), std::string::npos);
    EXPECT_EQ(terminal.find("new1"), std::string::npos) << "a password never reaches the terminal";
}

TEST_F(SystemFormTest, TheClockOffsetIsTakenFromAReadableClockAndKeptOtherwise)
{
    TWFormSystem& form = Open();
    ASSERT_TRUE(form.ClockOffset().has_value());
    // 12:00:30 less 11:00:00 is 3600 + 30 = 3630 s, positive when the unit is behind the PC.
    EXPECT_EQ(*form.ClockOffset(), 3630) << "PC 12:00:30 against the unit's 11:00:00";
    EXPECT_EQ(dialogue.offset, 3630);
    EXPECT_TRUE(clock->SetValueText("garbage"));
    Tick(2);
    EXPECT_EQ(dialogue.offset, 3630) << "an unreadable clock leaves the offset as it was";
    ASSERT_EQ(BoxTexts().size(), 1u);
    // The box quotes the text that did not read.
    EXPECT_THAT(BoxTexts().front(), ::testing::HasSubstr("\"garbage\""));
    // A forced refresh reads the same text again, so the form has to remember which unreadable
    // text it has already told the operator about.
    form.RequestRefresh(true);
    Tick(2);
    EXPECT_EQ(BoxTexts().size(), 1u) << "the same unreadable clock is told once";

    // A typed clock is written only when it reads, and only when changed.
    EXPECT_TRUE(clock->SetValueText("17/12/2026 11:00:00"));
    Tick(2);
    // 31 February has the right shape but is no date. The validation leaves the node alone and the
    // form stays in edit mode, so the operator can correct the text.
    Edit(form, "Clock").UserType("31/02/2026 10:00:00");
    form.ToolBar()->SpBValider.UserClick();
    Tick();
    EXPECT_EQ(clock->GetValueText(), "17/12/2026 11:00:00");
    EXPECT_TRUE(form.EditMode());
    Edit(form, "Clock").UserType("17/12/2026 12:00:30");
    form.ToolBar()->SpBValider.UserClick();
    Tick(2);
    EXPECT_EQ(clock->GetValueText(), "17/12/2026 12:00:30");
    // The clock written equals the local time given in Open, so the next reading brings the offset
    // to 0.
    EXPECT_EQ(dialogue.offset, 0);
}

TEST_F(SystemFormTest, SynchronisingWritesThePcsTimeOnlyWhenConfirmed)
{
    TWFormSystem& form = Open();
    auto& sync = dynamic_cast<TSpeedButton&>(*form.FindRowByTag(6)->control);
    // An easily recognised starting value: if it is still 5 afterwards, nothing was written.
    EXPECT_TRUE(utc->SetLong(5));
    // The answer is queued before the click, because the click itself brings up the question.
    headless->Answer(TDialogAnswer::Button(TModalResult::No));
    sync.UserClick();
    Tick();
    EXPECT_EQ(utc->GetLong(), 5) << "No: unchanged";
    EXPECT_EQ(BoxTexts().back(), "Synchronisation avec l'heure du PC");
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    sync.UserClick();
    Tick();
    // An exact comparison is possible because these steps do not advance the fixture's fake clock.
    EXPECT_EQ(utc->GetLong(), Now());
    Tick();
    EXPECT_FALSE(sync.Down()) << "the load releases the button";
}

TEST_F(SystemFormTest, TimeZoneSeasonAndChannelCounts)
{
    TWFormSystem& form = Open();
    auto& zones = dynamic_cast<TComboBox&>(*form.FindRowByPath("Clock.GMT")->control);
    // -5 is entry 8 of the list, since 8 - 13 = -5.
    EXPECT_EQ(zones.Text(), "-05H");
    // 20 is beyond the last zone, +12, so no entry matches and the list keeps the one it had.
    EXPECT_TRUE(zone->SetShort(20));
    Tick(2);
    EXPECT_EQ(zones.Text(), "-05H") << "a value outside the list leaves the selection";
    // Entry 14 is 14 - 13 = +1, the number the node receives.
    zones.UserSelect(14);
    form.ToolBar()->SpBValider.UserClick();
    Tick();
    EXPECT_EQ(zone->GetShort(), 1);

    TLabel* season = nullptr;
    // The season label has no row of its own to look up, so it is found by name among the controls
    // that share a parent with the WinSum control.
    for (std::size_t i = 0; i < form.FindRowByPath("Clock.WinSum")->control->Parent()->ControlCount(); ++i)
        if (auto* label = dynamic_cast<TLabel*>(&form.FindRowByPath("Clock.WinSum")->control->Parent()->Control(i));
            label != nullptr && label->Name() == "HE")
            season = label;
    ASSERT_NE(season, nullptr);
    EXPECT_EQ(season->Caption(), "") << "neither summer nor the flag";
    EXPECT_TRUE(summer->SetBool(true));
    Tick(2);
    EXPECT_EQ(season->Caption(), "Et\xE9");
    // With summer off, the WinSum flag alone decides between "Hiver" and an empty label.
    EXPECT_TRUE(summer->SetBool(false));
    EXPECT_TRUE(winSum->SetBool(true));
    Tick(2);
    EXPECT_EQ(season->Caption(), "Hiver");

    EXPECT_EQ(form.ChannelLabel(0)->Caption(), "DI: 5");
    EXPECT_EQ(form.ChannelLabel(1)->Caption(), "DO: 1") << "names are compared ignoring case";
    EXPECT_EQ(form.ChannelLabel(2)->Caption(), "AI: 1");
    EXPECT_EQ(form.ChannelLabel(3)->Caption(), "AO: 1");
    // The labels stand side by side, 40 pixels from the start of one to the start of the next.
    EXPECT_EQ(form.ChannelLabel(1)->Left() - form.ChannelLabel(0)->Left(), 40);
}

} // namespace
