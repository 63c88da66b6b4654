// The object forms of a unit's GSM modem, I/O cards, diffusions and traces, driven headless through the
// parameter container as the parametering window opens them: each form's rows, the rules that show and hide
// them, and what reaches the mirror when the operator validates.

#include "kernel/K2Intl.h"
#include "windows/Exp_Nod2UI.h"
#include "windows/ParamUnit.h"
#include "windows/ShellFixtures.h"
#include "windows/WFormModem.h"
#include "windows/WFormUnit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

namespace {

class TUnitDialogue : public TParamDialogue {
public:
    bool IsNodeQueued(const TNod& node) override { return (void)node, false; }
    void SetLink(std::string_view linkPath, std::int32_t code, std::string_view target) override
    {
        links.push_back(std::string(linkPath) + "|" + std::to_string(code) + "|" + std::string(target));
    }
    TUnitTraits UnitTraits() override { return traits; }
    TUnitTraits traits;
    std::vector<std::string> links;
};

class UnitObjectFormsTest : public ShellTest {
protected:
    UnitObjectFormsTest()
    {
        IntlSetLanguage(1);
        SetParamDialogue(&dialogue);
    }
    ~UnitObjectFormsTest() override
    {
        FreeTopForms();
        SetParamDialogue(nullptr);
        IntlSetLanguage(1);
    }
    template <class T = TWActiveNodExplore> T& Open(TNod& node)
    {
        unit.root->Command(TNodCommand::MakePassive);
        TWParamFormStd& container
            = CreateActiveForm<TWParamFormStd>(nullptr, nullptr, TFormBuild::Now, nullptr, &node, false);
        container.SetBounds(0, 0, 800, 700);
        Tick();
        auto* form = dynamic_cast<T*>(container.KindForm());
        if (form == nullptr) throw std::runtime_error("no form of that class");
        return *form;
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) TWForm::StepAllForms(TFormStep::Refresh);
    }
    void Validate(TWActiveNodExplore& form)
    {
        form.ToolBar()->SpBValider.UserClick();
        Tick();
    }
    template <class C> static C& ControlOf(TWActiveNodExplore& form, std::uint32_t id)
    {
        ParamRow* row = form.FindRowByTag(id);
        C* control = row != nullptr ? dynamic_cast<C*>(row->control) : nullptr;
        if (control == nullptr) throw std::runtime_error("no control of that row");
        return *control;
    }
    template <class C> static C& ControlAt(TWActiveNodExplore& form, std::string_view path)
    {
        ParamRow* row = form.FindRowByPath(path);
        C* control = row != nullptr ? dynamic_cast<C*>(row->control) : nullptr;
        if (control == nullptr) throw std::runtime_error("no control at that path");
        return *control;
    }
    static bool Shown(ParamRow* row) { return row != nullptr && row->control != nullptr && row->control->Visible(); }
    static void ReadOnly(TNod& node) { node.SetAttrib(static_cast<std::uint8_t>(node.Attrib() & ~kAttrWritable)); }
    template <class T> TNod& Value(TNod& parent, std::string_view name, std::string_view text = {})
    {
        TNod& node = unit.Add<T>(parent, name);
        if (!text.empty()) {
            EXPECT_TRUE(node.SetValueText(text));
        }
        return node;
    }

    // ":Net.GSM" with every property of its form.
    TNod& Modem()
    {
        TNod& net = unit.Folder(*unit.root, "Net");
        TNod& gsm = unit.Folder(net, "GSM");
        Value<TNodVarString>(gsm, "CPin", "1234");
        Value<TNodVarBoolean>(gsm, "AskOff");
        Value<TNodVarBoolean>(gsm, "AskLevel");
        Value<TNodVarLong>(gsm, "Level", "17");
        Value<TNodVarLong>(gsm, "MaxDelay", "30");
        Value<TNodVarString>(gsm, "SMSServer", "+33609001390");
        unit.Add<TNodLinkR>(unit.Folder(gsm, "AskSMS"), "Link");
        Value<TNodVarShort>(gsm, "RxSMSCount", "12");
        Value<TNodVarShort>(gsm, "TxSMSCount", "7");
        for (const char* name : { "GSMPhone", "GPRSAPN", "LogOn", "Psw" }) Value<TNodVarString>(gsm, name, "x");
        Value<TNodVarBoolean>(gsm, "Call");
        Value<TNodVarBoolean>(gsm, "Answer", "1");
        Value<TNodVarSmall>(gsm, "Info", "9");
        Value<TNodVarString>(gsm, "LastInfo", "0913" + std::string(16, '0'));
        return gsm;
    }

    TParamUnit unit;
    TUnitDialogue dialogue;
};

// ---- the GSM modem --------------------------------------------------------------------------------------

TEST(ModemFormRules, LastInfoReadsTenPlacesOfTwoOrThreeDigits)
{
    struct TCase {
        std::string text;
        int digits;
        std::vector<int> codes;
    };
    const TCase cases[] = {
        { "0913" + std::string(16, '0'), 2, { 9, 13 } },
        { "009013" + std::string(24, '0'), 3, { 9, 13 } },
        { "0100000000000000000099", 2, { 1 } }, // an eleventh place is no place
        { "3001", 3, { kLastInfoUnknown } }, // a code beyond a byte; the cut place after it is none
        { "07x9  13", 2, { 7, 13 } }, // places with anything but digits read as empty
        { "", 2, {} },
        { "5", 2, {} },
    };
    for (const TCase& c : cases) EXPECT_EQ(ReadLastInfo(c.text, c.digits), c.codes) << c.text;
}

TEST(ModemFormRules, TheHistoryShowsTheModemTextsInOrderAndAnUnknownCodeEmpty)
{
    EXPECT_THAT(ModemHistoryLines("0913" + std::string(16, '0'), 2), ElementsAre(GsmStatusText(9), GsmStatusText(13)));
    EXPECT_THAT(ModemHistoryLines("013999", 3), ElementsAre(GsmStatusText(13), ""));
    EXPECT_THAT(ModemHistoryLines("0913", 3), ElementsAre(GsmStatusText(91)))
        << "three-digit places on a unit of version 3; the place cut short is none";
}

TEST(ModemFormRules, ThePresetsFollowTheLanguage)
{
    ASSERT_EQ(SmsCentrePresets(kLanguageFrench).size(), 3U);
    EXPECT_STREQ(SmsCentrePresets(kLanguageFrench)[1].name, "SFR");
    EXPECT_STREQ(SmsCentrePresets(kLanguageFrench)[1].number, "+33609001390");
    ASSERT_EQ(SmsCentrePresets(kLanguageItalian).size(), 2U);
    EXPECT_STREQ(SmsCentrePresets(kLanguageItalian)[1].number, "+393492000200");
    EXPECT_TRUE(SmsCentrePresets(kLanguageEnglish).empty());
}

TEST_F(UnitObjectFormsTest, TheModemFormShowsItsRowsThePinMaskedAndTheHistory)
{
    dialogue.traits.major = 2;
    TNod& gsm = Modem();
    auto& form = Open<TWFormModem>(gsm);
    EXPECT_EQ(form.ToolButtons(), 22);
    auto& pin = ControlAt<TEdit>(form, "CPin");
    EXPECT_EQ(pin.PasswordChar(), '*');
    EXPECT_EQ(ControlAt<TEdit>(form, "Psw").PasswordChar(), '*') << "the IP access password is masked too";
    EXPECT_EQ(ControlOf<TGauge>(form, TWFormModem::kLevel).Progress(), 17);
    EXPECT_EQ(ControlOf<TGauge>(form, TWFormModem::kLevel).MaxValue(), 31);
    EXPECT_EQ(ControlAt<TLabel>(form, "Answer").Caption(), "Yes");
    EXPECT_EQ(ControlAt<TLabel>(form, "Call").Caption(), "No");
    EXPECT_EQ(ControlAt<TLabel>(form, "Info").Caption(), GsmStatusText(9));
    ASSERT_NE(form.History(), nullptr);
    EXPECT_THAT(form.History()->Items(), ElementsAre(GsmStatusText(9), GsmStatusText(13)));
    EXPECT_EQ(form.HistoryBox()->Caption(), " Historique modem ");
    EXPECT_EQ(form.FindRowByTag(2)->captionLabel->Font().color, kClBlack) << "the SMS header is drawn black";

    // A level outside 1 to 31 shows an empty gauge.
    EXPECT_TRUE(gsm.ChildByName("Level")->SetLong(40));
    Tick(2);
    EXPECT_EQ(ControlOf<TGauge>(form, TWFormModem::kLevel).Progress(), 0);
}

TEST_F(UnitObjectFormsTest, TheIpRowsShowOnlyWithTheIpOption)
{
    for (const std::uint8_t options : { 0, 8 }) {
        dialogue.traits.options = options;
        auto& form = Open<TWFormModem>(unit.root->FindPath(":Net.GSM") != nullptr ? unit.At(":Net.GSM") : Modem());
        for (std::uint32_t id = 9; id <= 12; ++id)
            EXPECT_EQ(Shown(form.FindRowByTag(id)), options == 8) << id;
        EXPECT_EQ(form.FindRowByTag(8)->captionLabel->Visible(), options == 8);
        FreeTopForms();
    }
}

TEST_F(UnitObjectFormsTest, TheSmsCentreSelectsItsPresetAndWritesItsNumberBack)
{
    IntlSetLanguage(kLanguageFrench);
    TNod& gsm = Modem();
    TNod& centre = *gsm.ChildByName("SMSServer");
    auto& form = Open<TWFormModem>(gsm);
    auto& list = ControlOf<TComboBox>(form, TWFormModem::kSmsCentre);
    EXPECT_EQ(list.Style(), TComboStyle::DropDown);
    EXPECT_THAT(list.Items(), ElementsAre("Orange", "SFR", "Bouygtel"));
    EXPECT_EQ(list.ItemIndex(), 1);
    EXPECT_TRUE(centre.SetValueText("stale"));
    EXPECT_TRUE(centre.SetValueText("+33609001390"));
    Validate(form);
    EXPECT_EQ(centre.GetValueText(), "+33609001390") << "saved without change: the preset's number";

    list.UserSelect(2);
    Validate(form);
    EXPECT_EQ(centre.GetValueText(), "+33660003000");

    EXPECT_TRUE(centre.SetValueText("+4179499"));
    Tick(2);
    EXPECT_EQ(list.ItemIndex(), -1);
    EXPECT_EQ(list.Text(), "+4179499") << "a number of no preset is shown as it is";
    Validate(form);
    EXPECT_EQ(centre.GetValueText(), "+4179499") << "and saved unchanged";
}

TEST_F(UnitObjectFormsTest, TheSmsCounterResetsOnlyWhenConfirmed)
{
    TNod& gsm = Modem();
    TNod& rx = *gsm.ChildByName("RxSMSCount");
    auto& form = Open<TWFormModem>(gsm);
    auto& reset = ControlOf<TSpeedButton>(form, 5);
    headless->Answer(TDialogAnswer::Button(TModalResult::No));
    reset.UserClick();
    Validate(form);
    EXPECT_EQ(rx.GetShort(), 12) << "No writes nothing";
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    reset.UserClick();
    Tick();
    EXPECT_EQ(rx.GetShort(), 0);
    EXPECT_EQ(gsm.ChildByName("TxSMSCount")->GetShort(), 7);
}

} // namespace
