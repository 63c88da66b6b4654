// The object forms of a unit's GSM modem, I/O cards, diffusions and traces, driven headless through the
// parameter container as the parametering window opens them: each form's rows, the rules that show and hide
// them, and what reaches the mirror when the operator validates.

#include "UnitFormsFixture.h"
#include "windows/WFormDiffKinds.h"
#include "windows/WFormIO.h"
#include "windows/WFormModem.h"
#include "windows/WFormTrace.h"
#include "windows/WFormUnit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

namespace {

// Each test builds a node in the mirror held by `unit` with the helpers below, opens a form on it
// with Open, drives the controls as an operator would, then calls Validate or Tick and reads the
// mirror back. Traits, language and read-only state have to be set before Open, since the form is
// built from them.
class UnitObjectFormsTest : public TUnitFormsTest {
protected:
    // A missing row, a row without control and a hidden control all count as not shown.
    // EXPECT_FALSE on this therefore passes for an absent row too; a test that needs the row to
    // exist must also read it directly.
    static bool Shown(ParamRow* row) { return row != nullptr && row->control != nullptr && row->control->Visible(); }
    // Adds a child of class T and gives it a value from its text form. An empty text leaves the
    // node at its initial value, so a Boolean added without text starts out false in these tests;
    // a text the class refuses fails the test at once.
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
        // Tests compare against the values set here: level 17, counters 12 and 7, Answer on, Call
        // left off, Info 9. Changing one of them means changing the expectations of the modem
        // tests below.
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

    // A card of the given channels under ":IO": digital inputs with fast mode and integration, digital
    // outputs with a command link, analogue inputs with their settings.
    TNod& Card(std::string_view name, int digitalIn, int digitalOut, int analogIn, bool aiMode = true)
    {
        // The ":IO" folder must already be in the unit, because the result of FindPath is used
        // unchecked. Channel names count from 1 here while IoRowId counts from 0, so "DI2" is
        // channel 1 in the tests.
        TNod& card = unit.Folder(*unit.root->FindPath(":IO"), name);
        for (int i = 1; i <= digitalIn; ++i) {
            TNod& di = Value<TNodVarBoolean>(card, "DI" + std::to_string(i));
            // Speed and Delay hang below the channel itself, not below the card, which gives paths
            // such as ":IO.Card2.DI2.Speed".
            Value<TNodVarBoolean>(di, "Speed");
            Value<TNodVarLong>(di, "Delay", "2");
        }
        for (int i = 1; i <= digitalOut; ++i) {
            TNod& out = Value<TNodVarBoolean>(card, "DO" + std::to_string(i));
            unit.Add<TNodLinkR>(out, "Link");
        }
        for (int i = 1; i <= analogIn; ++i) {
            TNod& ai = Value<TNodVarSingle>(card, "AI" + std::to_string(i), "1,5");
            Value<TNodVarBoolean>(ai, "Enabled", "1");
            // Left out on request, so that a test can see how the form treats an input that has no
            // such property.
            if (aiMode) Value<TNodVarLong>(ai, "Mode", "1");
            Value<TNodVarSingle>(ai, "Offset", "0,25");
            Value<TNodVarLong>(ai, "TimeAcq", "60");
            Value<TNodVarLong>(ai, "PowerDelay", "5");
        }
        return card;
    }
    // The group titles and the channel ids of a form, in build order.
    static std::vector<std::string> Lines(TWActiveNodExplore& form)
    {
        // Keeps the rows whose id is a multiple of ten, which are the channels: 100010 is listed,
        // while the rows for speed, delay or link have another last digit and are passed over. Id
        // 0 means a row without id and has to be excluded by itself, since it is divisible by ten
        // too.
        std::vector<std::string> lines;
        for (ParamRow& row : form.Rows()) {
            if (row.kind == TRowKind::GroupBegin && row.control != nullptr) lines.push_back(row.control->Caption());
            if (row.tag != 0 && row.tag % 10 == 0 && row.control != nullptr) lines.push_back(std::to_string(row.tag));
        }
        return lines;
    }

    // The base rows of a diffusion under ":Diff".
    template <class T> TNod& Diffusion(std::string_view name, int medium)
    {
        // Needs ":Diff" in the unit beforehand. The medium is stored as the number that the medium
        // list uses as its index: 1 shows up as "GSM-IP" in the TrsII test.
        TNod& diff = unit.Add<T>(*unit.root->FindPath(":Diff"), name);
        Value<TNodVarSmall>(diff, "TypeCnx", std::to_string(medium));
        Value<TNodVarString>(diff, "CallNumber", "0612");
        Value<TNodVarString>(diff, "DestIP", "10.0.0.9");
        Value<TNodVarLong>(diff, "DestPort", "80");
        Value<TNodVarLong>(diff, "Repeat", "2");
        Value<TNodVarLong>(diff, "CallDelay", "5");
        Value<TNodVarSmall>(diff, "CallCount", "1");
        Value<TNodVarSmall>(diff, "CallRemain", "1");
        return diff;
    }

    // A trace under ":Trace" with its rows, its state children and a first direction.
    template <class T> TNod& Trace(std::string_view name, bool secondDirection)
    {
        TNod* folder = unit.root->FindPath(":Trace");
        // The folder is created by the first trace when the unit has none and reused by later
        // ones, so a test may build several traces side by side.
        TNod& trace = unit.Add<T>(folder != nullptr ? *folder : unit.Folder(*unit.root, "Trace"), name);
        Value<TNodVarBoolean>(trace, "Enabled", "1");
        Value<TNodVarString>(trace, "Lib", "Level");
        unit.Add<TNodLinkR>(unit.Folder(trace, "In"), "Link");
        Value<TNodVarLong>(trace, "Step", "1024");
        Value<TNodVarLong>(trace, "Top", "5");
        TNod& info = unit.Folder(trace, "Info");
        Value<TNodVarString>(info, "Old", "12");
        Value<TNodVarString>(info, "Last", "99");
        Value<TNodVarString>(trace, "Dir");
        // Direction n gets 40 + n as its last step sent, so Dir1 holds "41" and Dir2 holds "42",
        // and a form line that reads the wrong direction shows a wrong number. Without a second
        // direction there is no "Dir2" folder at all.
        for (int n = 1; n <= (secondDirection ? 2 : 1); ++n) {
            TNod& dir = unit.Folder(trace, "Dir" + std::to_string(n));
            Value<TNodVarString>(dir, "Dir");
            Value<TNodVarBoolean>(dir, "All");
            Value<TNodVarString>(dir, "Last", std::to_string(40 + n));
        }
        return trace;
    }
};

// ---- the GSM modem --------------------------------------------------------------------------------------

TEST(ModemFormRules, LastInfoReadsTenPlacesOfTwoOrThreeDigits)
{
    // `digits` is the width of one place. `codes` has only the places that hold something, so it
    // can be shorter than the number of places in `text`.
    struct TCase {
        std::string text;
        int digits;
        std::vector<int> codes;
    };
    // The second case has the same two codes as the first in three-digit places: 009, 013 and
    // eight times 000. In "3001" the place 300 exceeds 255 and gives the unknown code, and the
    // lone "1" is dropped. "07x9  13" splits into 07, x9, two blanks and 13, which leaves 7 and
    // 13.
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
    // Place 999 does not fit a byte, so it takes a line of its own with an empty text, unlike a
    // place of zeros, which gives no line. The position of the other lines is kept that way.
    EXPECT_THAT(ModemHistoryLines("013999", 3), ElementsAre(GsmStatusText(13), ""));
    EXPECT_THAT(ModemHistoryLines("0913", 3), ElementsAre(GsmStatusText(91)))
        << "three-digit places on a unit of version 3; the place cut short is none";
}

TEST(ModemFormRules, ThePresetsFollowTheLanguage)
{
    // The size is asserted first because the entries are then read by index; a shorter list ends
    // the test here instead of reading past its end. Names and numbers are C strings, so
    // EXPECT_STREQ compares their characters and not their addresses.
    ASSERT_EQ(SmsCentrePresets(kLanguageFrench).size(), 3U);
    EXPECT_STREQ(SmsCentrePresets(kLanguageFrench)[1].name, "SFR");
    EXPECT_STREQ(SmsCentrePresets(kLanguageFrench)[1].number, "+33609001390");
    ASSERT_EQ(SmsCentrePresets(kLanguageItalian).size(), 2U);
    EXPECT_STREQ(SmsCentrePresets(kLanguageItalian)[1].number, "+393492000200");
    EXPECT_TRUE(SmsCentrePresets(kLanguageEnglish).empty());
}

TEST_F(UnitObjectFormsTest, TheModemFormShowsItsRowsThePinMaskedAndTheHistory)
{
    // The stored history is packed in two-digit places. Read in threes, "0913000..." would give 91
    // and then 300, an unknown code, so the version has to be right before the form opens.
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
    // The mirror was changed after the form had loaded, so the form needs to run before its gauge
    // is read. Level 40 must give 0 and not be clamped to the maximum of 31.
    Tick(2);
    EXPECT_EQ(ControlOf<TGauge>(form, TWFormModem::kLevel).Progress(), 0);
}

TEST_F(UnitObjectFormsTest, TheIpRowsShowOnlyWithTheIpOption)
{
    // Both rounds use one modem: the first finds no ":Net.GSM" and builds it, the second takes the
    // existing one. Building it again would add the same properties twice.
    for (const std::uint8_t options : { 0, 8 }) {
        dialogue.traits.options = options;
        auto& form = Open<TWFormModem>(unit.root->FindPath(":Net.GSM") != nullptr ? unit.At(":Net.GSM") : Modem());
        // With the option on, the four rows must exist and be visible. With it off, an absent row
        // would pass as well, because Shown treats both alike.
        for (std::uint32_t id = 9; id <= 12; ++id) EXPECT_EQ(Shown(form.FindRowByTag(id)), options == 8) << id;
        // Row 8 is checked through its label, which has to vanish along with the rows it heads.
        EXPECT_EQ(form.FindRowByTag(8)->captionLabel->Visible(), options == 8);
        FreeTopForms();
    }
}

TEST_F(UnitObjectFormsTest, TheSmsCentreSelectsItsPresetAndWritesItsNumberBack)
{
    // The presets depend on the language, so it is set before the form fills its list.
    IntlSetLanguage(kLanguageFrench);
    TNod& gsm = Modem();
    TNod& centre = *gsm.ChildByName("SMSServer");
    auto& form = Open<TWFormModem>(gsm);
    auto& list = ControlOf<TComboBox>(form, TWFormModem::kSmsCentre);
    // This style has an edit field, which is what lets the box show a number of no preset further
    // down, with no entry selected.
    EXPECT_EQ(list.Style(), TComboStyle::DropDown);
    EXPECT_THAT(list.Items(), ElementsAre("Orange", "SFR", "Bouygtel"));
    // Modem() stores +33609001390, the number of "SFR", and the box finds the entry by that
    // number, since the mirror never holds a preset's name.
    EXPECT_EQ(list.ItemIndex(), 1);
    EXPECT_TRUE(centre.SetValueText("stale"));
    EXPECT_TRUE(centre.SetValueText("+33609001390"));
    Validate(form);
    EXPECT_EQ(centre.GetValueText(), "+33609001390") << "saved without change: the preset's number";

    list.UserSelect(2);
    Validate(form);
    // Entry 2 is "Bouygtel"; what reaches the mirror is its number and not the text shown in the
    // list.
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
    // The answer is queued before the click, because the click itself raises the question and
    // nobody is there to answer it in a headless run.
    headless->Answer(TDialogAnswer::Button(TModalResult::No));
    reset.UserClick();
    // Validating after a No shows that the refused reset has left nothing pending that a later
    // validation would write.
    Validate(form);
    EXPECT_EQ(rx.GetShort(), 12) << "No writes nothing";
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    reset.UserClick();
    // After a Yes no validation is needed: one tick is enough for the 0 to arrive in the mirror.
    // The other counter must keep its 7.
    Tick();
    EXPECT_EQ(rx.GetShort(), 0);
    EXPECT_EQ(gsm.ChildByName("TxSMSCount")->GetShort(), 7);
}

// ---- the I/O card ---------------------------------------------------------------------------------------

TEST_F(UnitObjectFormsTest, ACardShowsOneGroupPerKindOfChannelInChildOrder)
{
    TNod& card = Card("Card2", 4, 2, 0);
    auto& form = Open<TWFormIO>(card);
    EXPECT_EQ(form.ToolButtons(), 22);
    // An id is made of the kind's base plus ten times the channel counted from 0: the fourth
    // digital input is 100000 + 30 and the second output 200000 + 10. No analogue group may
    // appear, since the card has no such channel. The title literal is split after \xE9 because
    // the "e" that follows would otherwise be read as another hex digit.
    EXPECT_THAT(Lines(form),
        ElementsAre(" Entr\xE9"
                    "es digitales ",
            "100000", "100010", "100020", "100030", " Sorties digitales ", "200000", "200010"));
    std::string title;
    form.GetFormTitle(title);
    EXPECT_EQ(title,
        "Carte d'entr\xE9"
        "es/sorties Card2");
    EXPECT_EQ(form.FindRowByTag(IoRowId(TIoKind::DigitalIn, 1, TIoPart::Channel))->captionLabel->Caption(), "DI2");
    auto& link = ControlOf<TComboBox>(form, IoRowId(TIoKind::DigitalOut, 0, TIoPart::Link));
    // The middles are compared and not the tops, because the list and the lamp may differ in
    // height while standing on the same line.
    EXPECT_EQ(link.Top() + link.Height() / 2,
        form.FindRowByTag(IoRowId(TIoKind::DigitalOut, 0, TIoPart::Channel))->control->Top()
            + form.FindRowByTag(IoRowId(TIoKind::DigitalOut, 0, TIoPart::Channel))->control->Height() / 2)
        << "the command link stands on its output's line";
}

TEST_F(UnitObjectFormsTest, FastModeShowsTheIntegrationOfItsOwnChannelOnly)
{
    TNod& card = Card("Card2", 3, 0, 0);
    auto& form = Open<TWFormIO>(card);
    const auto delay
        = [&](std::uint32_t i) { return form.FindRowByTag(IoRowId(TIoKind::DigitalIn, i, TIoPart::Delay)); };
    // The rows and their labels are there from the start and merely hidden; the label is read
    // directly here, so a row that was not built would not go unnoticed.
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(Shown(delay(i))) << i;
        EXPECT_FALSE(delay(i)->captionLabel->Visible());
    }
    auto& fast = ControlOf<TCheckBox>(form, IoRowId(TIoKind::DigitalIn, 1, TIoPart::Speed));
    EXPECT_EQ(fast.Caption(), "Mode rapide");
    fast.UserClick();
    EXPECT_TRUE(Shown(delay(1)));
    EXPECT_EQ(delay(1)->captionLabel->Caption(), "Integration");
    EXPECT_FALSE(Shown(delay(0)));
    EXPECT_FALSE(Shown(delay(2)));
    auto& list = ControlOf<TComboBox>(form, IoRowId(TIoKind::DigitalIn, 1, TIoPart::Delay));
    // The node holds 2, set by Card(), and the box shows the matching entry. The stored value is
    // the index in the list, which is why picking entry 3 below writes 3.
    EXPECT_EQ(list.Text(), "25 mS.");
    list.UserSelect(3);
    Validate(form);
    EXPECT_TRUE(card.FindPath(":IO.Card2.DI2.Speed")->GetBool());
    EXPECT_EQ(card.FindPath(":IO.Card2.DI2.Delay")->GetLong(), 3);
    EXPECT_FALSE(card.FindPath(":IO.Card2.DI1.Speed")->GetBool());
    // A load shows the list of a channel whose box the unit ticked.
    EXPECT_TRUE(card.FindPath(":IO.Card2.DI3.Speed")->SetBool(true));
    // Here the value changes in the mirror and no box is clicked, so the rule that shows the delay
    // has to be applied on loading as well as on a click.
    Tick(2);
    EXPECT_TRUE(Shown(delay(2)));
}

TEST_F(UnitObjectFormsTest, AnAnalogueInputShowsItsAcquisitionOnlyOnUnitsBeforeVersionTwo)
{
    for (const bool version2 : { true, false }) {
        // The version is set before each form is built, and each round has its own card, "New" or
        // "Old", so that the channels of one do not mix with the other's.
        dialogue.traits.version2 = version2;
        TNod& card = Card(version2 ? "New" : "Old", 0, 0, 1);
        auto& form = Open<TWFormIO>(card);
        EXPECT_NE(form.FindRowByTag(IoRowId(TIoKind::AnalogIn, 0, TIoPart::Mode)), nullptr);
        EXPECT_EQ(Shown(form.FindRowByTag(IoRowId(TIoKind::AnalogIn, 0, TIoPart::TimeAcq))), !version2);
        EXPECT_EQ(Shown(form.FindRowByTag(IoRowId(TIoKind::AnalogIn, 0, TIoPart::PowerDelay))), !version2);
        EXPECT_EQ(ControlOf<TEdit>(form, IoRowId(TIoKind::AnalogIn, 0, TIoPart::Channel)).Text(), "1,5");
        EXPECT_EQ(ControlOf<TComboBox>(form, IoRowId(TIoKind::AnalogIn, 0, TIoPart::Mode)).Text(), "Tension 0-20V");
        EXPECT_TRUE(ControlOf<TCheckBox>(form, IoRowId(TIoKind::AnalogIn, 0, TIoPart::Enabled)).Checked());
        FreeTopForms();
    }
    // Without "Mode" there is no "Mode" label either.
    TNod& bare = Card("Bare", 0, 0, 1, false);
    auto& form = Open<TWFormIO>(bare);
    // Only the label is missing. The row can still be found by its id, and it is read here without
    // a check for null.
    EXPECT_EQ(form.FindRowByTag(IoRowId(TIoKind::AnalogIn, 0, TIoPart::Mode))->captionLabel, nullptr);
}

TEST_F(UnitObjectFormsTest, ACardOfMoreThanTenChannelsOfAKindKeepsEveryRowApart)
{
    TNod& card = Card("Big", 12, 12, 0);
    auto& form = Open<TWFormIO>(card);
    std::vector<std::uint32_t> ids;
    // Rows with id 0 carry no id and several may occur, so they are left out; otherwise they would
    // be reported as duplicates.
    for (ParamRow& row : form.Rows())
        if (row.tag != 0) ids.push_back(row.tag);
    std::vector<std::uint32_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    // Equal ids stand next to each other once sorted, so adjacent_find reaching the end proves
    // that no two are the same. With twelve channels the inputs run up to 100110 and stay clear of
    // the outputs from 200000.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "two rows share an id";
    // The twelfth input's fast mode drives its own list, not an output's.
    ControlOf<TCheckBox>(form, IoRowId(TIoKind::DigitalIn, 11, TIoPart::Speed)).UserClick();
    EXPECT_TRUE(Shown(form.FindRowByTag(IoRowId(TIoKind::DigitalIn, 11, TIoPart::Delay))));
    EXPECT_EQ(form.FindRowByTag(IoRowId(TIoKind::DigitalIn, 11, TIoPart::Channel))->captionLabel->Caption(), "DI12");
    EXPECT_EQ(form.FindRowByTag(IoRowId(TIoKind::DigitalOut, 11, TIoPart::Channel))->captionLabel->Caption(), "DO12");
}

TEST_F(UnitObjectFormsTest, AWritableOutputLampSwitchesItAndAnInputLampShowsInverted)
{
    TNod& card = Card("Card2", 1, 1, 0);
    // The channel is locked before the form opens, because the choice between a plain image and a
    // button is made when the row is built.
    ReadOnly(*card.ChildByName("DI1"));
    auto& form = Open<TWFormIO>(card);
    EXPECT_NE(
        dynamic_cast<TImage*>(form.FindRowByTag(IoRowId(TIoKind::DigitalIn, 0, TIoPart::Channel))->control), nullptr)
        << "a read-only channel shows the lamp image";
    auto& lamp = ControlOf<TSpeedButton>(form, IoRowId(TIoKind::DigitalOut, 0, TIoPart::Channel));
    // The output is false and its button is up: outputs are shown as they are, whereas the input
    // lamps of the next test are inverted.
    EXPECT_FALSE(lamp.Down());
    lamp.UserClick();
    Validate(form);
    EXPECT_TRUE(card.ChildByName("DO1")->GetBool()) << "the unlinked command's box follows the lamp";
    // The output has a link that points nowhere. In that state the box on the link's row takes the
    // state of the lamp, and both must agree after validating.
    EXPECT_TRUE(form.FindRowByTag(IoRowId(TIoKind::DigitalOut, 0, TIoPart::Link))->reverseBox->Checked());
}

TEST_F(UnitObjectFormsTest, AWritableInputLampValidatedUnchangedKeepsItsValue)
{
    TNod& card = Card("Card2", 1, 0, 0);
    TNod& input = *card.ChildByName("DI1");
    // The value is turned round when it is loaded and again when it is written. For true the lamp
    // is up and true must come back; were only one of the two inverted, each validation would flip
    // the input. Both values are tried, so a constant result cannot pass.
    for (const bool value : { true, false }) {
        EXPECT_TRUE(input.SetBool(value));
        auto& form = Open<TWFormIO>(card);
        auto& lamp = ControlOf<TSpeedButton>(form, IoRowId(TIoKind::DigitalIn, 0, TIoPart::Channel));
        EXPECT_EQ(lamp.Down(), !value) << "an input lamp shows its value inverted";
        form.SetEditMode(true);
        Validate(form);
        EXPECT_EQ(input.GetBool(), value) << "and writes it back the same way";
        FreeTopForms();
    }
}

TEST_F(UnitObjectFormsTest, EveryCommandLinkListsTheUnitsSourcesAsTheyAreAtEachLoad)
{
    TNod& card = Card("Card2", 0, 3, 0);
    auto& form = Open<TWFormIO>(card);
    // The lambda returns a copy of the list, so `before` keeps the state from before the refresh
    // while later calls read the box anew.
    const auto items = [&](std::uint32_t i) {
        return ControlOf<TComboBox>(form, IoRowId(TIoKind::DigitalOut, i, TIoPart::Link)).Items();
    };
    EXPECT_EQ(items(0), items(2));
    const std::vector<std::string> before = items(1);
    // The card's own outputs are offered as sources too, written as the channel's name with its
    // card in brackets.
    EXPECT_NE(std::find(before.begin(), before.end(), "DO3 [Card2]"), before.end());
    EXPECT_EQ(std::find(before.begin(), before.end(), "Spare [Card1]"), before.end());
    // The source is added once the form is open, so it can only show up if the lists are filled
    // again on a load and not just when the form is built.
    unit.Add<TNodVarBoolean>(unit.At(":IO.Card1"), "Spare");
    form.RequestRefresh(true);
    Tick(2);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::vector<std::string> now = items(i);
        EXPECT_NE(std::find(now.begin(), now.end(), "Spare [Card1]"), now.end()) << "a source added since the build";
    }
    ControlOf<TComboBox>(form, IoRowId(TIoKind::DigitalOut, 1, TIoPart::Link)).UserSelect(1);
    Validate(form);
    // The count is asserted because the second record is read next. Records follow the order of
    // the outputs, and each holds the link's path, the code of its class and the path of the
    // source, separated by bars.
    ASSERT_EQ(dialogue.links.size(), 3u) << "every output's link is written, the chosen one to its source";
    EXPECT_EQ(
        dialogue.links[1], ":IO.Card2.DO2.Link|" + std::to_string(TNodLinkR::StaticClass().Code()) + "|:IO.Card1.In1");
}

TEST_F(UnitObjectFormsTest, ACardWithoutChannelsShowsAnEmptyForm)
{
    TNod& card = Card("Empty", 0, 0, 0);
    auto& form = Open<TWFormIO>(card);
    // Empty lines mean that neither a channel nor a group title was built.
    EXPECT_TRUE(Lines(form).empty());
}

// ---- the diffusions ------------------------------------------------------------------------------------

TEST(SmsPreview, TheTextWrapsEveryTwentyCharactersAndStopsAt255)
{
    const std::string a20(20, 'a');
    const std::string b20(20, 'b');
    struct TCase {
        std::string message;
        std::string shown;
    };
    // The count runs over twenty characters and starts again after a CR, whether it was in the
    // message or was inserted. In the fourth case the LF does not restart it: "abc", the LF and 16
    // times "d" make 20, so the break falls before the last "d" and the "e".
    const TCase cases[] = {
        { a20 + b20 + "ccccc", a20 + "\r" + b20 + "\rccccc" }, // 45 characters: 20, 20 and 5
        { a20 + b20, a20 + "\r" + b20 }, // no break after the last character
        { "abc\r" + a20 + "x", "abc\r" + a20 + "\rx" }, // counted from the last CR
        { "abc\n" + std::string(17, 'd') + "e", "abc\n" + std::string(16, 'd') + "\rde" }, // a LF is a character
        { "", "" },
    };
    for (const TCase& c : cases) EXPECT_EQ(SmsPreviewText(c.message), c.shown) << c.message;
    const std::string wrapped = SmsPreviewText(std::string(300, 'z'));
    // The limit includes the inserted breaks. Each full line takes 21 places, so 255 holds twelve
    // lines with their breaks and three more characters, and the rest of the 300 is dropped.
    EXPECT_EQ(wrapped.size(), kSmsPreviewMax) << "cut, not overrun";
    EXPECT_EQ(wrapped.substr(0, 42), std::string(20, 'z') + "\r" + std::string(20, 'z') + "\r");
    // A message of CRs alone never reaches twenty characters in a line, so no break is inserted
    // and the 255 characters come out as 255.
    EXPECT_EQ(SmsPreviewText(std::string(255, '\r')).size(), kSmsPreviewMax);
}

TEST_F(UnitObjectFormsTest, TheQopExportTypeAndMediumDecideItsRows)
{
    // `v22` stands for row 16, `repeat` for rows 6 and 7, `events` for row 23 and the label of row
    // 22, and `identity` is the caption expected on row 18.
    struct TCase {
        int medium;
        int type;
        bool v22, repeat, events;
        const char* identity;
    };
    // In these cases the V22 row needs medium 0 and the repeat rows need type 0. The events show
    // for type 0, or for medium 3 whatever the type; medium 3 also keeps the site caption where
    // type 1 would otherwise give the appointment label.
    const TCase cases[] = {
        { 0, 0, true, true, true,
            "Identit\xE9 du site r\xE9"
            "cepteur" },
        { 0, 1, true, false, false, "Label du Rendez-vous" },
        { 1, 0, false, true, true,
            "Identit\xE9 du site r\xE9"
            "cepteur" },
        { 2, 1, false, false, false, "Label du Rendez-vous" },
        { 3, 1, false, false, true,
            "Identit\xE9 du site r\xE9"
            "cepteur" }, // a local line shows the events
    };
    TNod& qop = Diffusion<TNodDVDiff_WExport>("Export", 0);
    Value<TNodVarBoolean>(qop, "V22B");
    TNod& type = Value<TNodVarLong>(qop, "Type");
    Value<TNodVarString>(qop, "Identity", "SITE");
    Value<TNodVarBoolean>(qop, "Sync");
    Value<TNodVarBoolean>(qop, "AllEvent");
    for (const TCase& c : cases) {
        // One node serves all the cases, so both properties are written before each opening and
        // the form is freed at the end of each round.
        EXPECT_TRUE(qop.ChildByName("TypeCnx")->SetSmall(static_cast<std::int8_t>(c.medium)));
        EXPECT_TRUE(type.SetLong(c.type));
        auto& form = Open<TWFormDiff>(qop);
        const std::string at = std::to_string(c.medium) + "/" + std::to_string(c.type);
        EXPECT_EQ(Shown(form.FindRowByTag(16)), c.v22) << at;
        EXPECT_EQ(Shown(form.FindRowByTag(6)), c.repeat) << at;
        EXPECT_EQ(Shown(form.FindRowByTag(7)), c.repeat) << at;
        EXPECT_EQ(Shown(form.FindRowByTag(23)), c.events) << at;
        EXPECT_EQ(form.FindRowByTag(22)->captionLabel->Visible(), c.events) << at;
        EXPECT_EQ(form.FindRowByTag(18)->captionLabel->Caption(), c.identity) << at;
        EXPECT_EQ(ControlOf<TEdit>(form, 18).MaxLength(), 20);
        FreeTopForms();
    }
    // Picking the appointment type hides the rows at once, and the choice is written as its index.
    EXPECT_TRUE(qop.ChildByName("TypeCnx")->SetSmall(0));
    // The last case left medium 3 and type 1 behind; both are put back so that the repeat rows are
    // visible before the choice is made.
    EXPECT_TRUE(type.SetLong(0));
    auto& form = Open<TWFormDiff>(qop);
    ControlOf<TComboBox>(form, 17).UserSelect(1);
    // Checked before Validate, while the mirror still holds type 0, so the rule must follow the
    // list and not the stored value.
    EXPECT_FALSE(Shown(form.FindRowByTag(6)));
    Validate(form);
    EXPECT_EQ(type.GetLong(), 1);
}

TEST_F(UnitObjectFormsTest, TrsIIHasNoLocalLineAndItsDestinationSharesTheCallNumberLine)
{
    dialogue.traits.options = 8;
    TNod& trs = Diffusion<TNodDVDiff_TrsII>("Trs", 1);
    Value<TNodVarBoolean>(trs, "V22B");
    Value<TNodVarString>(trs, "NumQN", "7");
    auto& form = Open<TWFormDiff>(trs);
    // Medium 1, given to Diffusion() above, is the second entry of this list, "GSM-IP", which is
    // why the destination is the visible one below.
    EXPECT_THAT(ControlOf<TComboBox>(form, 2).Items(), ElementsAre("GSM-DATA", "GSM-IP", "GPRS-IP"));
    const TControl& number = *form.FindRowByTag(3)->control;
    const TControl& destination = *form.FindRowByTag(4)->control;
    // Both controls occupy the same place, so no more than one of them may be visible at a time.
    EXPECT_EQ(destination.Top(), number.Top());
    EXPECT_TRUE(destination.Visible());
    EXPECT_FALSE(number.Visible()) << "GSM-IP shows the destination in the call number's place";
    EXPECT_EQ(form.FindRowByTag(5)->control->Top(), number.Top() + 23) << "the port follows on the next line";
}

TEST_F(UnitObjectFormsTest, TheSmsFormShowsTheEscapeLegendInTwoColumns)
{
    TNod& sms = Diffusion<TNodDVDiff_SMS2H>("Sms", 0);
    Value<TNodVarString>(sms, "Msg", "Alarme ^4");
    auto& form = Open<TWFormDiff_SMS2H>(sms);
    EXPECT_EQ(ControlOf<TEdit>(form, 16).Width(), 350);
    EXPECT_EQ(ControlOf<TEdit>(form, 16).MaxLength(), 64);
    // The eleven lines are laid out in columns of six: entries 0 to 5 go down the left in steps of
    // 18, and entry 6 starts again at the top, 200 to the right. The size is asserted since
    // entries up to 10 are read.
    ASSERT_EQ(form.Legend().size(), 11U);
    EXPECT_EQ(form.Legend()[0]->Caption(), "^R=Retour chariot");
    EXPECT_EQ(form.Legend()[5]->Caption(), "^3=Groupe de l'\xE9v\xE8nement");
    EXPECT_EQ(form.Legend()[10]->Caption(), "^8=Identit\xE9 du site");
    EXPECT_EQ(form.Legend()[1]->Top() - form.Legend()[0]->Top(), 18);
    EXPECT_EQ(form.Legend()[6]->Left() - form.Legend()[0]->Left(), 200);
    EXPECT_EQ(form.Legend()[6]->Top(), form.Legend()[0]->Top());
}

TEST_F(UnitObjectFormsTest, TheQipPreviewExpandsTheMessageWithTheStatesOfItsResources)
{
    // This diffusion comes from the fixture's unit and not from Diffusion(), so it has only the
    // properties added here and whatever the fixture gave it.
    TNod& qip = *unit.root->FindPath(":Diff.Qip");
    for (const char* name : { "TypeCnx", "CallRemain" }) Value<TNodVarSmall>(qip, name);
    // In the message, ^1 and ^2 stand for the states of the resources named by In1 and In2, and ^R
    // for a CR. The door gets a state below and the meter gets none, so the preview shows one real
    // text and one placeholder.
    TNod& message = Value<TNodVarString>(qip, "Msg", "Porte ^1^R^2");
    TNod& header = Value<TNodVarBoolean>(qip, "Header");
    Value<TNodVarString>(qip, "In1", ":Ress.Door");
    Value<TNodVarString>(qip, "In2", ":Ress.Meter");
    Value<TNodVarString>(qip, "AliasIn1", "P1");
    Value<TNodVarString>(unit.At(":Ress.Door"), "State", "ouverte");
    auto& form = Open<TWFormDiff_QipSMS>(qip);
    EXPECT_EQ(form.FindRowByTag(13), nullptr) << "no calls-per-hour header";
    EXPECT_EQ(ControlOf<TEdit>(form, 19).Top(), ControlOf<TComboBox>(form, 18).Top())
        << "the alias beside its resource";
    EXPECT_EQ(ControlOf<TEdit>(form, 19).MaxLength(), 8);
    EXPECT_EQ(form.PreviewMessage(), "Porte ouverte\r(Non parametre !)") << "the meter has no state";

    EXPECT_TRUE(header.SetBool(true));
    Tick(2);
    EXPECT_EQ(form.PreviewMessage(), "QIP>\"\">Porte ouverte\r(Non parametre !)") << "no identity: an empty one";
    // The identity in the header is read from ":System" and not from the diffusion. The message
    // set next uses ^r in lower case, which has to give a CR just as ^R does.
    Value<TNodVarString>(unit.At(":System"), "Identity", "Site9");
    EXPECT_TRUE(message.SetValueText("Niveau ^1 ^r"));
    Tick(2);
    EXPECT_EQ(form.PreviewMessage(), "QIP>\"Site9\">Niveau ouverte \r");

    // The button validates what the operator typed, then opens one preview.
    ControlAt<TEdit>(form, "Msg").UserType("Porte ^1");
    ASSERT_NE(form.PreviewButton(), nullptr);
    // The typed text is still only in the edit field at this point. The click must validate first,
    // or the preview would be made from the old message in the mirror.
    form.PreviewButton()->UserClick();
    EXPECT_EQ(message.GetValueText(), "Porte ^1") << "validated before the preview";
    ASSERT_NE(form.Preview(), nullptr);
    TFormMsgSMS& preview = *form.Preview();
    EXPECT_EQ(preview.Caption(), "Simulation SMS");
    // The header counts towards the width: QIP>"Site9"> takes 12 characters and "Porte ou" the
    // other 8, so the break falls inside the word.
    EXPECT_EQ(preview.Label1.Caption(), "QIP>\"Site9\">Porte ou\rverte") << "wrapped at 20 characters";
    EXPECT_EQ(preview.BpOk.Caption(), "Close");
    EXPECT_TRUE(form.PreviewButton()->Down());
    form.PreviewButton()->UserClick();
    EXPECT_EQ(form.Preview(), &preview) << "a second press shows the same window";
    preview.BpOk.UserClick();
    // The form lets go of the preview and releases the button once it has run again, so both are
    // checked after the ticks. The `preview` reference must not be used beyond this point.
    Tick(2);
    EXPECT_EQ(form.Preview(), nullptr);
    EXPECT_FALSE(form.PreviewButton()->Down()) << "closing the preview releases its button";
}

TEST_F(UnitObjectFormsTest, TheRemoteControlFormAddsItsGroupAfterTheBase)
{
    TNod& brant = Diffusion<TNodDVDiff_Brant>("Remote", 0);
    Value<TNodVarBoolean>(brant, "Rtc", "1");
    Value<TNodVarString>(brant, "Psw", "0000");
    Value<TNodVarString>(brant, "RessNum", "12");
    auto& form = Open<TWFormDiff>(brant);
    EXPECT_TRUE(ControlAt<TCheckBox>(form, "Rtc").Checked());
    EXPECT_EQ(ControlAt<TEdit>(form, "Psw").PasswordChar(), '*') << "the other unit's access code is masked";
    ControlAt<TEdit>(form, "RessNum").UserType("13");
    Validate(form);
    EXPECT_EQ(brant.ChildByName("RessNum")->GetValueText(), "13");
    std::vector<std::string> groups;
    for (ParamRow& row : form.Rows())
        if (row.kind == TRowKind::GroupBegin) groups.push_back(row.control->Caption());
    // The order matters: the base group is built first and the group of the kind follows it. The
    // literal is split before "commande" because "c" is a hex digit and would be taken into the
    // escape.
    EXPECT_THAT(groups,
        ElementsAre(" Broadcast ",
            " Diffusion de T\xE9l\xE9"
            "commande "));
}

TEST_F(UnitObjectFormsTest, AKindWithoutAnyOfItsPropertiesShowsNoEmptyGroup)
{
    TNod& bare = Diffusion<TNodDVDiff_Brant>("Bare", 0);
    auto& form = Open<TWFormDiff>(bare);
    std::vector<std::string> groups;
    for (ParamRow& row : form.Rows())
        if (row.kind == TRowKind::GroupBegin) groups.push_back(row.control->Caption());
    // Only the base properties exist on this node, so the title of the kind's own group must be
    // left out together with its rows.
    EXPECT_THAT(groups, ElementsAre(" Broadcast "));
}

// ---- the traces -----------------------------------------------------------------------------------------

TEST_F(UnitObjectFormsTest, ADigitalTraceListsOnlyBooleanChannelsAsItsInput)
{
    struct TCase {
        bool digital;
        bool listsAnalogue;
    };
    for (const TCase c : { TCase { true, false }, TCase { false, true } }) {
        // The two traces have different names, as both end up in the same ":Trace" folder.
        TNod& trace = c.digital ? Trace<TNodDVTrace_Digital>("Dig", true) : Trace<TNodDVTrace_AnaReal>("Ana", true);
        auto& form = Open<TWFormTrace>(trace);
        // This refers to the list inside the box, so it may not be used after the form is freed at
        // the end of the round.
        const auto& items = ControlOf<TComboBox>(form, 1).Items();
        EXPECT_NE(std::find(items.begin(), items.end(), "In1 [Card1]"), items.end()) << c.digital;
        // One comparison covers both cases: the analogue channel must be listed for the analogue
        // trace and must be absent for the digital one.
        EXPECT_EQ(std::find(items.begin(), items.end(), "AI1 [Card1]") != items.end(), c.listsAnalogue) << c.digital;
        EXPECT_EQ(form.FindRowByTag(1)->reverseBox, nullptr) << "no Inverted box on the input";
        FreeTopForms();
    }
}

TEST_F(UnitObjectFormsTest, TheTraceBoxesShowItsStateAndTheLastStepsSent)
{
    TNod& trace = Trace<TNodDVTrace_Multi>("Multi", false);
    // The trace's own Boolean value is its running state, separate from its "Enabled" child; the
    // first information line follows it.
    EXPECT_TRUE(trace.SetBool(true));
    auto& form = Open<TWFormTrace>(trace);
    EXPECT_EQ(form.ToolButtons(), 30);
    EXPECT_EQ(form.InformationBox()->Caption(), " Information ");
    EXPECT_EQ(form.InfoValue(0).Caption(), "Trace en fonctionnement");
    EXPECT_EQ(form.InfoValue(2).Caption(), "12");
    EXPECT_EQ(form.InfoValue(3).Caption(), "99");
    EXPECT_EQ(form.InfoValue(4).Caption(), "41");
    EXPECT_EQ(form.InfoValue(5).Caption(), "") << "no second direction: its line stays empty";
    for (const char* path : { "Dir2.Dir", "Dir2.All" }) {
        // The form may omit the row or keep it without a control; either is accepted, as long as
        // nothing appears for the operator.
        ParamRow* row = form.FindRowByPath(path);
        EXPECT_TRUE(row == nullptr || row->control == nullptr) << path << ": no second-direction rows";
    }
    EXPECT_TRUE(trace.SetBool(false));
    Tick(2);
    EXPECT_EQ(form.InfoValue(0).Caption(), "Trace \xE0 l'arr\xEAt");
}

TEST_F(UnitObjectFormsTest, TheTraceCapacityMovesBy512AndWorkIsWrittenLast)
{
    TNod& trace = Trace<TNodDVTrace_AnaLong>("Long", true);
    auto& form = Open<TWFormTrace>(trace);
    auto& capacity = ControlAt<TSpinEdit>(form, "Step");
    EXPECT_EQ(capacity.Increment(), 512);
    // Row 3 is marked for the second pass, so validation writes it after the rows of the first.
    EXPECT_EQ(form.FindRowByTag(3)->secondPass, 1);
    EXPECT_EQ(ControlAt<TComboBox>(form, "Top").Text(), "Toutes les minutes");
    // The directions below the trace list only the QOP-export diffusions.
    const auto& direction1 = ControlAt<TComboBox>(form, "Dir1.Dir").Items();
    EXPECT_THAT(direction1, ElementsAre("...", "Qop1 (QOP)"));
    // The general direction offers the Brant diffusion as well, while the list of Dir1 above is
    // narrowed to the QOP one. Both begin with "..." as their first entry.
    const auto& direction = ControlAt<TComboBox>(form, "Dir").Items();
    EXPECT_THAT(direction, ElementsAre("...", "Brant1 (Brant)", "Qop1 (QOP)"));

    // The answer is queued ahead of the click that asks for it. After a Yes a single tick brings
    // the value to the mirror without a call to Validate, and Dir1 must stay as it was.
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    ControlAt<TSpeedButton>(form, "Dir2.All").UserClick();
    Tick();
    EXPECT_TRUE(trace.FindPath(":Trace.Long.Dir2.All")->GetBool()) << "written at the immediate validation";
    EXPECT_FALSE(trace.FindPath(":Trace.Long.Dir1.All")->GetBool());
}

} // namespace
