// The object forms of a unit's resources, notifications and functions, driven headless through the
// parameter container as the parametering window opens them: each form's own row table, its state box, the
// reset buttons, values kept with a decimal count, the two-point scaling window, and what reaches the mirror
// when the operator validates.

#include "UnitFormsFixture.h"
#include "entries/FuzzSeeds.h"
#include "entries/FuzzUnitForms.h"
#include "windows/WFormFnct.h"
#include "windows/WFormUnit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Drives the object forms of a unit as an operator would and compares the screen and the nodes
// with what is expected. A typical test adds child nodes to an object, opens its form, acts on
// controls found by row tag or path, then validates and reads the nodes back. The first group of
// tests needs no form and calls the conversion rules directly. Order matters in three places:
// children are added before the form opens, the answer to a message box is set before the click
// that raises it, and stored or refreshed values are read after a tick.
class UnitFormsTest : public TUnitFormsTest {
protected:
    // The captions of the rows shown inside the group titled "Parameters", in build order.
    static std::vector<std::string> ParameterCaptions(TWActiveNodExplore& form)
    {
        std::vector<std::string> captions;
        // The rows form one flat list, so membership follows from the last group header passed:
        // the wanted title sets the flag and the next header clears it.
        bool inside = false;
        for (ParamRow& row : form.Rows()) {
            if (row.kind == TRowKind::GroupBegin) {
                inside = row.control != nullptr && row.control->Caption() == " Parameters ";
                continue;
            }
            // A property the object lacks keeps its row but has no label, and a reset button's row
            // has an empty one; neither counts as a caption.
            if (!inside || row.captionLabel == nullptr || row.captionLabel->Caption().empty()) continue;
            // The comparison ends here: captions from this row on are not part of what the callers
            // list.
            if (row.path == "LCrisis") break;
            captions.push_back(row.captionLabel->Caption());
        }
        return captions;
    }
    // The node class T decides which form Open will find. The object goes under ":Ress", which
    // must already exist because the result of FindPath is dereferenced unchecked.
    template <class T> TNod& Kind(std::string_view name)
    {
        TNod* ress = unit.root->FindPath(":Ress");
        return unit.Add<T>(*ress, name);
    }
    // Creates the holder folder and the link inside it, which a form addresses as "In.Link" for
    // the holder "In". The link itself is returned so that a test can give it a target.
    TNod& Link(TNod& object, std::string_view holder)
    {
        TNod& folder = unit.Folder(object, holder);
        return unit.Add<TNodLinkR>(folder, "Link");
    }
};

// ---- the pure rules -------------------------------------------------------------------------------------

TEST(UnitFormRules, TwoPointScalingGivesTheLineThroughBothPoints)
{
    struct TCase {
        double x1, x2, y1, y2;
        const char* a;
        const char* b;
    };
    // The slope is (y2 - y1) / (x2 - x1) and the offset y1 - a * x1. For 4 to 20 onto 0 to 16 that
    // is 16 / 16 = 1 and 0 - 1 * 4 = -4. Equal ordinates are a valid flat line, 0 and 10, while
    // equal abscissas and an overflowing slope give 0 for both coefficients.
    const TCase cases[] = {
        { 0, 20, 0, 100, "5", "0" }, { 4, 20, 0, 16, "1", "-4" }, { 0, 65535, 0, 1000, "0,01525902", "0" },
        { 4, 20, 10, 10, "0", "10" }, { 7, 7, 0, 100, "0", "0" }, // equal abscissas: no division by zero
        { 0, 1e-320, 0, 1e308, "0", "0" }, // an infinite slope is no line either
    };
    for (const TCase& c : cases) {
        const TTwoPoint line = TwoPointScale(c.x1, c.x2, c.y1, c.y2);
        EXPECT_EQ(line.a, c.a) << c.x1 << " " << c.x2 << " " << c.y1 << " " << c.y2;
        EXPECT_EQ(line.b, c.b) << c.x1 << " " << c.x2 << " " << c.y1 << " " << c.y2;
    }
}

TEST(UnitFormRules, ScaledIntegersRoundToTheNearestAndRefuseWhatDoesNotFit)
{
    struct TCase {
        const char* text;
        int decimals;
        // An empty optional means the value does not fit in 32 bits; text that is no number is not
        // refused but gives 0.
        std::optional<std::int32_t> stored;
    };
    // The text is multiplied by ten to the number of decimals and rounded: "123,45" with 2 gives
    // 12345. Both ends of the range are tried, one step inside and one outside. The lowest value
    // is written as a subtraction because its positive counterpart does not fit in an int.
    const TCase cases[] = {
        { "123,45", 2, 12345 },
        { "1,5", 2, 150 },
        { "0,29", 2, 29 }, // truncated, the product 28.999... would store 28
        { "-0,29", 2, -29 },
        { "12,345", 3, 12345 },
        { "abc", 2, 0 }, // not a number: 0
        { "", 4, 0 },
        { "21474836,47", 2, 2147483647 },
        { "21474836,48", 2, std::nullopt },
        { "-21474836,48", 2, -2147483647 - 1 },
        { "-21474836,49", 2, std::nullopt },
        { "1e30", 0, std::nullopt },
    };
    for (const TCase& c : cases) EXPECT_EQ(ScaledFromText(c.text, c.decimals), c.stored) << c.text;
    EXPECT_EQ(ScaledToText(12345, 2), "123,45");
    EXPECT_EQ(ScaledToText(12345, 3), "12,345");
    // A value below one keeps both its sign and a leading zero: -5 with one decimal is -0,5.
    EXPECT_EQ(ScaledToText(-5, 1), "-0,5");
    EXPECT_EQ(ScaledToText(7, 0), "7");
}

TEST(UnitFormRules, TheLastSmsCodesHaveTheirTextsAndAnyOtherReadsNoSending)
{
    IntlSetLanguage(1);
    // Codes 1 to 5 have texts of their own. Code 0 shares its text with everything outside that
    // range, negative codes included.
    const std::pair<int, const char*> cases[] = { { 0, "Pas d'envoi" }, { 1, "Emission en cours" },
        { 2, "Emission Ok" }, { 3, "Emission en erreur" }, { 4, "Impossible, Pb. m\xE9moire" },
        { 5, "Impossible, pas de num\xE9ro" }, { 6, "Pas d'envoi" }, { -1, "Pas d'envoi" }, { 300, "Pas d'envoi" } };
    for (const auto& [code, text] : cases) EXPECT_EQ(LastSmsText(code), text) << code;
}

TEST(UnitFormRules, RandomProgrammesEntriesAndClocksKeepTheirInvariants)
{
    // No expectation stands here: what is checked is checked inside FuzzUnitForms.
    FuzzRandomRounds(&FuzzUnitForms, FuzzSeeds("fuzz_unit_forms"), 93, 3000);
}

// ---- the row tables -------------------------------------------------------------------------------------

TEST_F(UnitFormsTest, EachResourceFormShowsItsOwnRowTableInPlaceOfOneRowPerChild)
{
    struct TCase {
        const char* name;
        std::int32_t code;
        std::vector<const char*> links; // holders of a Link child
        std::vector<const char*> values; // Long children
        std::vector<const char*> texts; // String children
        // The expected order is that of the form's row table, not the order in which the children
        // are added.
        std::vector<std::string> captions;
    };
    const std::vector<TCase> cases = {
        { "Sign", 768, { "In" }, { "Delay", "Junk" }, { "Actif", "Inactif" },
            { "Lien d'entr\xE9"
              "e",
                "Libell\xE9 actif", "Libell\xE9 inactif", "Temporisation d'int\xE9gration" } },
        { "Tele", 769, { "Cmd" }, { "Mode", "Delay", "Tempo" }, { "Actif", "Inactif" },
            { "Lien d'entr\xE9"
              "e",
                "Libell\xE9 actif", "Libell\xE9 inactif", "Mode", "Temporisation d'int\xE9gration",
                "Temporisation de dur\xE9"
                "e" } },
        { "Mes", 771, { "In" }, { "DecCount", "Delay" }, { "CoefA", "CoefB", "Unit", "ThrMax", "ThrMin", "Hyst" },
            { "Lien d'entr\xE9"
              "e",
                "Coefficient A (y=Ax+B)", "Coefficient B (y=Ax+B)",
                "Nombre de d\xE9"
                "cimales",
                "Unit", "Maximum threshold", "Minimum threshold", "Hysteresis", "Temporisation d'int\xE9gration" } },
        { "Cpt", 772, { "In", "Hold", "Rise", "Raz" }, { "RiseDown", "Out", "Coef", "DecCount", "SetVar" }, { "Unit" },
            { "Lien de commande", "Mode", "Valeur du compteur", "Coefficient multiplicateur",
                "Nombre de d\xE9"
                "cimales",
                "Unit", "Valeur \xE9v\xE8nement", "Lien d'inhibition", "Lien de stockage", "RAZ du compteur" } },
        { "Flow", 773, { "InTor", "InAna" }, { "Mode", "Period", "DecCount", "SubCount", "NoFlow" },
            { "Coef", "Unit", "ThrMax", "LibThrMax", "ThrMin", "LibThrMin", "LibNoFlow", "LibLeak", "Inactif" },
            { "Mode",
                "Lien d'entr\xE9"
                "e",
                "Lien d'entr\xE9"
                "e",
                "Period", "Coefficient",
                "Nombre de d\xE9"
                "cimales",
                "Unit", "Maximum threshold", "Legend", "Minimum threshold", "Legend", "P\xE9riode de sous comptage",
                "P\xE9riode de d\xE9"
                "bit nul",
                "Libell\xE9 d\xE9"
                "bit nul",
                "Libell\xE9 fuite", "Libell\xE9 \xE9tat normal" } },
        { "Cath", 774, { "In", "Enabled" }, { "Period", "DecCount", "Delay", "ThrDelay", "CallCount" },
            { "Unit", "ThrMax", "ThrMin", "CallNumber" },
            { "Lien d'entr\xE9"
              "e",
                "Commande Marche/Arr\xEAt", "Period",
                "Nombre de d\xE9"
                "cimales",
                "Unit", "Maximum threshold", "Minimum threshold", "Temporisation d'int\xE9gration", "Tempo hors Seuil",
                "Num\xE9ro d'envoi pour le SMS", "Compteur d'envoi de SMS", "Remise \xE0 0 du compteur" } },
    };
    for (const TCase& c : cases) {
        TNod& ress = unit.At(":Ress");
        TNod* object = nullptr;
        // Add takes the node class as a template argument, so the run-time code has to be turned
        // into a class by hand; 774 is the default branch.
        switch (c.code) {
        case 768:
            object = &unit.Add<TNodDV768Ress_Sign>(ress, c.name);
            break;
        case 769:
            object = &unit.Add<TNodDV769Ress_Sortie>(ress, c.name);
            break;
        case 771:
            object = &unit.Add<TNodDV771Ress_Mesure>(ress, c.name);
            break;
        case 772:
            object = &unit.Add<TNodDV772Ress_Compteur>(ress, c.name);
            break;
        case 773:
            object = &unit.Add<TNodDV773Ress_Debit>(ress, c.name);
            break;
        default:
            object = &unit.Add<TNodDV774Ress_PCathodique>(ress, c.name);
            break;
        }
        for (const char* holder : c.links) Link(*object, holder);
        // The captions depend on which children exist, so all numbers are plain Longs and all
        // texts plain Strings, left without a value.
        for (const char* name : c.values) unit.Add<TNodVarLong>(*object, name);
        for (const char* name : c.texts) unit.Add<TNodVarString>(*object, name);
        TWActiveNodExplore& form = Open(*object);
        // The reset button's text stands on the button, not as a caption.
        std::vector<std::string> shown = ParameterCaptions(form);
        // Tag 7 names different rows in different forms, for instance the decimal count in the
        // measure's, so the button's text is added for 774 only.
        if (ParamRow* reset = form.FindRowByTag(7); reset != nullptr && c.code == 774)
            shown.push_back(reset->control->Caption());
        EXPECT_THAT(shown, ElementsAreArray(c.captions)) << c.name;
        // A null row differs from a row without control: the first means the table does not know
        // the name, the second that the object lacks the property.
        EXPECT_EQ(form.FindRowByPath("Junk"), nullptr) << c.name << ": a child the table does not name has no row";
    }
}

TEST_F(UnitFormsTest, AMissingPropertyTakesNoRowAndNoSpaceButALinkWhoseHolderExistsIsOffered)
{
    TNod& sign = Kind<TNodDV768Ress_Sign>("Sign");
    unit.Folder(sign, "In"); // the holder alone: the link can be made
    unit.Add<TNodVarString>(sign, "Actif");
    unit.Add<TNodVarLong>(sign, "Delay");
    TWActiveNodExplore& form = Open(sign);
    ParamRow* link = form.FindRowByPath("In.Link");
    ASSERT_TRUE(link != nullptr && link->control != nullptr);
    // A link that does not exist yet is shown as "...", which leaves the operator a control to
    // create it with.
    EXPECT_EQ(dynamic_cast<TComboBox&>(*link->control).Text(), "...");
    ParamRow* active = form.FindRowByPath("Actif");
    ParamRow* delay = form.FindRowByPath("Delay");
    ASSERT_TRUE(active->control && delay->control);
    // The table names "Inactif", so the row is found, but without the child it has received no
    // label.
    EXPECT_EQ(form.FindRowByPath("Inactif")->captionLabel, nullptr);
    // One line takes 23 pixels; a gap left for the missing row would make the distance 46.
    EXPECT_EQ(delay->control->Top() - active->control->Top(), 23) << "no gap where \"Inactif\" would stand";

    TNod& bare = Kind<TNodDV768Ress_Sign>("Bare");
    TWActiveNodExplore& without = Open(bare);
    EXPECT_EQ(without.FindRowByPath("In.Link")->control, nullptr) << "no holder: no link row";
}

// ---- the resource base ----------------------------------------------------------------------------------

TEST_F(UnitFormsTest, TheStateBoxShowsStatusCodeAndDelaysThatExist)
{
    struct TCase {
        const char* name;
        // Each flag adds one child to the object: "Code", "VDelay", the "In" folder and "VTempo".
        bool code, vdelay, in, vtempo;
        std::vector<std::string> lines;
    };
    // "VDelay" changes its caption with the "In" folder: an integration delay when the folder
    // exists, as in the first case, and a plain delay when it does not, as in the second. In the
    // third the folder alone adds no line.
    const std::vector<TCase> cases = {
        { "All", true, true, true, true,
            { "Status :|Alarm", "Code d'\xE9tat :|7", "Tp. d'int\xE9gration :|65535",
                "Tp. de dur\xE9"
                "e :|12" } },
        { "NoIn", false, true, false, false, { "Status :|Alarm", "Tp. de retard :|65535" } },
        { "NoDelay", true, false, true, false, { "Status :|Alarm", "Code d'\xE9tat :|7" } },
    };
    for (const TCase& c : cases) {
        TNod& sign = Kind<TNodDV768Ress_Sign>(c.name);
        EXPECT_TRUE(unit.Add<TNodVarString>(sign, "State").SetValueText("Alarm"));
        if (c.code) {
            EXPECT_TRUE(unit.Add<TNodVarSmall>(sign, "Code").SetSmall(7));
        }
        if (c.vdelay) {
            EXPECT_TRUE(unit.Add<TNodVarShort>(sign, "VDelay").SetShort(-1)); // unsigned 65535
        }
        if (c.in) unit.Folder(sign, "In");
        if (c.vtempo) {
            EXPECT_TRUE(unit.Add<TNodVarShort>(sign, "VTempo").SetShort(12));
        }
        auto& form = Open<TWFormRess>(sign);
        TStateBox& box = *form.StateBox();
        EXPECT_EQ(box.Box().Caption(), " Status ");
        std::vector<std::string> lines;
        for (int i = 0; i < box.LineCount(); ++i)
            lines.push_back(box.Caption(i).Caption() + "|" + box.Value(i).Caption());
        EXPECT_THAT(lines, ElementsAreArray(c.lines)) << c.name;
        // The first line is included in the 48 pixels and each further one adds 21: four lines
        // make 48 + 63 = 111.
        EXPECT_EQ(box.Box().Height(), 48 + 21 * (box.LineCount() - 1)) << c.name;
        EXPECT_EQ(box.Box().BoundsRect().left, 495);
        // The value column is not fixed but follows the captions present, so the expected position
        // is computed from the widest of them.
        int widest = 0;
        for (int i = 0; i < box.LineCount(); ++i) widest = std::max(widest, box.Caption(i).Width());
        EXPECT_EQ(box.Value(0).Left(), 10 + widest + 5) << "values stand 5 pixels right of the widest caption";
    }
}

TEST_F(UnitFormsTest, TheCounterOffersThreeEventModesAndTheOthersSix)
{
    TNod& meter = Kind<TNodDV772Ress_Compteur>("Cpt");
    unit.Add<TNodVarLong>(meter, "Event");
    TNod& sign = Kind<TNodDV768Ress_Sign>("Sign");
    unit.Add<TNodVarLong>(sign, "Event");
    // Tag 100 is the event row in both forms; only the class of the object makes the number of
    // choices differ.
    EXPECT_EQ(ControlOf<TComboBox>(Open(meter), 100).Count(), 3);
    EXPECT_EQ(ControlOf<TComboBox>(Open(sign), 100).Count(), 6);
}

TEST_F(UnitFormsTest, TheOutputModeDecidesTheDelayCaptions)
{
    TNod& tele = Kind<TNodDV769Ress_Sortie>("Tele");
    // A Boolean stands behind a list of two entries: false is index 0 and true is index 1.
    unit.Add<TNodVarBoolean>(tele, "Mode");
    unit.Add<TNodVarLong>(tele, "Delay");
    unit.Add<TNodVarShort>(tele, "VDelay");
    auto& form = Open<TWFormRess_Tele>(tele);
    // The line is looked up by property name once and kept as an index, because its caption is the
    // very thing that changes below.
    const int line = form.StateLine("VDelay");
    ASSERT_GE(line, 0);
    auto& mode = ControlOf<TComboBox>(form, 1);
    EXPECT_THAT(mode.Items(), ElementsAre("Etat", "Front montant"));
    EXPECT_EQ(mode.ItemIndex(), 0);
    EXPECT_EQ(form.FindRowByTag(2)->captionLabel->Caption(), "Temporisation d'int\xE9gration");
    EXPECT_EQ(form.StateBox()->Caption(line).Caption(), "Tp. d'int\xE9gration :");
    // Both captions follow the choice at once; the node still holds the old mode until the
    // validation.
    mode.UserSelect(1);
    EXPECT_TRUE(form.EdgeMode());
    EXPECT_EQ(form.FindRowByTag(2)->captionLabel->Caption(), "Temporisation de retard");
    EXPECT_EQ(form.StateBox()->Caption(line).Caption(), "Tp. de retard :");
    Validate(form);
    EXPECT_TRUE(tele.GetBoolByName("Mode"));
    Tick();
    EXPECT_EQ(ControlOf<TComboBox>(form, 1).ItemIndex(), 1) << "read back";
}

// ---- values kept with a decimal count -------------------------------------------------------------------

TEST_F(UnitFormsTest, CounterValuesAreScaledIntegersShownAndStoredWithTheDecimalCount)
{
    TNod& meter = Kind<TNodDV772Ress_Compteur>("Cpt");
    // With two decimals the stored 12345 reads 123,45, 100 reads 1 and -250 reads -2,5: trailing
    // zeros are dropped.
    EXPECT_TRUE(unit.Add<TNodVarLong>(meter, "Out").SetLong(12345));
    EXPECT_TRUE(unit.Add<TNodVarLong>(meter, "Coef").SetLong(100));
    EXPECT_TRUE(unit.Add<TNodVarLong>(meter, "SetVar").SetLong(-250));
    EXPECT_TRUE(unit.Add<TNodVarLong>(meter, "DecCount").SetLong(2));
    auto& form = Open<TWFormRess_Cpt>(meter);
    auto& out = ControlOf<TEdit>(form, 2);
    EXPECT_EQ(out.Text(), "123,45");
    EXPECT_EQ(ControlOf<TEdit>(form, 3).Text(), "1");
    EXPECT_EQ(ControlOf<TEdit>(form, 5).Text(), "-2,5");
    ControlOf<TSpinEdit>(form, 4).UserSetValue(3);
    EXPECT_EQ(out.Text(), "12,345") << "a new count shows the same stored integers again";
    // The count goes back to 2 before anything is typed, since a typed text is scaled by the count
    // in force at the validation: 0,29 becomes 29 and 1,5 becomes 150.
    ControlOf<TSpinEdit>(form, 4).UserSetValue(2);
    out.UserType("0,29");
    ControlOf<TEdit>(form, 3).UserType("1,5");
    Validate(form);
    EXPECT_EQ(meter.GetLongByName("Out"), 29) << "rounded to the nearest, not truncated to 28";
    EXPECT_EQ(meter.GetLongByName("Coef"), 150);
    // This field was not typed in, yet the count was changed twice around it; its integer must
    // survive both changes.
    EXPECT_EQ(meter.GetLongByName("SetVar"), -250);
    EXPECT_EQ(meter.GetLongByName("DecCount"), 2);
}

TEST_F(UnitFormsTest, ACounterValueBeyondThirtyTwoBitsIsRefusedAndNothingIsWritten)
{
    TNod& meter = Kind<TNodDV772Ress_Compteur>("Cpt");
    EXPECT_TRUE(unit.Add<TNodVarLong>(meter, "Out").SetLong(5));
    EXPECT_TRUE(unit.Add<TNodVarLong>(meter, "Coef").SetLong(1));
    EXPECT_TRUE(unit.Add<TNodVarLong>(meter, "DecCount").SetLong(2));
    auto& form = Open<TWFormRess_Cpt>(meter);
    // A valid edit beside the invalid one shows that the refusal covers the whole form and not
    // just the offending row.
    ControlOf<TEdit>(form, 3).UserType("7");
    // 30000000 times 100 is three thousand million, above the limit of 2147483647.
    ControlOf<TEdit>(form, 2).UserType("30000000");
    Validate(form);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts().front(), "Valeur du compteur: \"30000000\" exceeds the counter's 32-bit range");
    EXPECT_EQ(meter.GetLongByName("Out"), 5);
    EXPECT_EQ(meter.GetLongByName("Coef"), 1) << "a refused validation writes no row";
    // The form stays in edit mode and keeps what was typed, so correcting one field is enough: the
    // 7 entered earlier is stored as 700 by the next validation.
    EXPECT_TRUE(form.EditMode());
    ControlOf<TEdit>(form, 2).UserType("3");
    Validate(form);
    EXPECT_EQ(meter.GetLongByName("Out"), 300);
    EXPECT_EQ(meter.GetLongByName("Coef"), 700);
}

TEST_F(UnitFormsTest, MeasureThresholdsAreSinglesShownWithTheDecimalCount)
{
    TNod& measure = Kind<TNodDV771Ress_Mesure>("Level");
    // Unlike the counter's integers, the thresholds are stored as they are; the decimal count only
    // shapes their text, 12.5 being shown as 12,50.
    EXPECT_TRUE(unit.Add<TNodVarSmall>(measure, "DecCount").SetSmall(2));
    EXPECT_TRUE(unit.Add<TNodVarSingle>(measure, "ThrMax").SetSingle(12.5f));
    EXPECT_TRUE(unit.Add<TNodVarSingle>(measure, "ThrMin").SetSingle(-1.0f));
    TNod& hyst = unit.Add<TNodVarSingle>(measure, "Hyst");
    EXPECT_TRUE(hyst.SetSingle(0.25f));
    // The attribute is set before the form opens, because it decides whether the row gets an edit
    // or a label.
    ReadOnly(hyst);
    auto& form = Open<TWFormRess_Mes>(measure);
    EXPECT_EQ(ControlOf<TEdit>(form, 4).Text(), "12,50");
    EXPECT_EQ(ControlOf<TEdit>(form, 3).Text(), "-1,00");
    EXPECT_EQ(ControlOf<TLabel>(form, 5).Caption(), "0,25") << "a read-only threshold is a label";
    ControlOf<TEdit>(form, 3).UserType("abc");
    ControlOf<TEdit>(form, 4).UserType("99,125");
    // The count drops to one decimal in the same validation, yet 99.125 is stored whole; only the
    // text is shortened, to 99,1.
    ControlOf<TSpinEdit>(form, 7).UserSetValue(1);
    Validate(form);
    EXPECT_FLOAT_EQ(measure.GetSingleByName("ThrMax"), 99.125f);
    EXPECT_FLOAT_EQ(measure.GetSingleByName("ThrMin"), 0.0f) << "not a number: 0";
    EXPECT_FLOAT_EQ(measure.GetSingleByName("Hyst"), 0.25f) << "never written";
    EXPECT_EQ(measure.GetSmallByName("DecCount"), 1);
    Tick();
    EXPECT_EQ(ControlOf<TEdit>(form, 4).Text(), "99,1") << "the new count applies at the next load";
}

// ---- the two-point scaling window -----------------------------------------------------------------------

TEST_F(UnitFormsTest, TheScalingWindowTakesTheChannelsRangeAndWritesBothCoefficients)
{
    TNod& card = unit.At(":IO.Card1");
    TNod& ai = unit.Add<TNodVarSingle>(card, "AI2");
    EXPECT_TRUE(unit.Add<TNodVarSmall>(ai, "Mode").SetSmall(2));
    struct TCase {
        const char* target;
        const char* xMax;
    };
    // The linked channel proposes the upper abscissa: with its mode set to 2, AI2 gives 20. The
    // other targets, an empty one among them, fall back to 65535.
    const TCase cases[]
        = { { ":IO.Card1.AI2", "20" }, { ":IO.Card1.AI1", "65535" }, { "", "65535" }, { ":Ress.Door.Out", "65535" } };
    int n = 0;
    for (const TCase& c : cases) {
        // The counter gives each case an object of its own, so no coefficient of the previous case
        // is left in it.
        TNod& measure = Kind<TNodDV771Ress_Mesure>("M" + std::to_string(n++));
        EXPECT_TRUE(Link(measure, "In").SetValueText(c.target));
        unit.Add<TNodVarString>(measure, "CoefA");
        // Making only the second coefficient read-only shows that validating the window respects
        // each target separately.
        ReadOnly(unit.Add<TNodVarString>(measure, "CoefB"));
        auto& form = Open<TWFormRess_Mes>(measure);
        ASSERT_NE(form.ScaleButton(), nullptr);
        EXPECT_EQ(form.ScaleButton()->Hint(), "Aide au Calcul");
        form.ScaleButton()->UserClick();
        TFormInterpreter* window = form.Interpreter();
        ASSERT_NE(window, nullptr);
        // The window exists as soon as the button is clicked, but its fields are read only after a
        // tick.
        Tick();
        EXPECT_EQ(window->Caption(), "Aide au Calcul");
        EXPECT_EQ(window->EdXMin.Text(), "0") << c.target;
        EXPECT_EQ(window->EdXMax.Text(), c.xMax) << c.target;
        EXPECT_TRUE(form.ScaleButton()->Down());
        form.ScaleButton()->UserClick();
        EXPECT_EQ(form.Interpreter(), window) << "a second press shows the window already open";
        // Both results are recomputed from the fields as they are typed in. The final values give
        // a slope of 16 / 16 = 1 and an offset of -4.
        window->EdXMin.UserType("4");
        window->EdXMax.UserType("20");
        window->EdY1.UserType("0");
        window->EdY2.UserType("16");
        EXPECT_EQ(window->EdA.Text(), "1");
        EXPECT_EQ(window->EdB.Text(), "-4");
        EXPECT_FALSE(window->EdA.Enabled());
        window->BpValider.UserClick();
        // The form gives up the window during these ticks, so the window pointer is not used again
        // below.
        Tick(2);
        EXPECT_EQ(measure.GetTextByName("CoefA"), "1");
        EXPECT_EQ(measure.GetTextByName("CoefB"), "") << "read-only: never written";
        EXPECT_EQ(form.Interpreter(), nullptr);
        EXPECT_FALSE(form.ScaleButton()->Down()) << "released when the window goes";
    }
}

TEST_F(UnitFormsTest, CancellingTheScalingWindowWritesNothing)
{
    TNod& measure = Kind<TNodDV771Ress_Mesure>("M");
    EXPECT_TRUE(unit.Add<TNodVarString>(measure, "CoefA").SetValueText("3"));
    auto& form = Open<TWFormRess_Mes>(measure);
    form.ScaleButton()->UserClick();
    TFormInterpreter& window = *form.Interpreter();
    Tick();
    // With the first point left at zero, the line is 100 / 20 = 5 with no offset.
    window.EdY2.UserType("100");
    window.EdXMax.UserType("20");
    EXPECT_EQ(window.EdA.Text(), "5");
    EXPECT_EQ(window.EdB.Text(), "0");
    // Equal abscissas can arise half-way through typing; the fields then fall to 0 and the window
    // stays usable.
    window.EdXMin.UserType("20");
    EXPECT_EQ(window.EdA.Text(), "0") << "X1 = X2";
    window.BpAnnuler.UserClick();
    Tick(2);
    // The results shown in the window were different from 3, so an unchanged coefficient proves
    // that nothing was carried over.
    EXPECT_EQ(measure.GetTextByName("CoefA"), "3");
    EXPECT_EQ(form.Interpreter(), nullptr);
}

// ---- the flow-rate modes --------------------------------------------------------------------------------

TEST_F(UnitFormsTest, TheFlowModeShowsItsRowsAndClosesTheGapsOfTheOthers)
{
    TNod& flow = Kind<TNodDV773Ress_Debit>("Flow");
    EXPECT_TRUE(unit.Add<TNodVarSmall>(flow, "Mode").SetSmall(0));
    Link(flow, "InTor");
    Link(flow, "InAna");
    for (const char* name : { "Period", "SubCount", "NoFlow" }) unit.Add<TNodVarLong>(flow, name);
    for (const char* name : { "Coef", "ThrMax", "LibThrMax", "ThrMin", "LibThrMin", "LibNoFlow", "LibLeak", "Inactif" })
        unit.Add<TNodVarString>(flow, name);
    auto& form = Open<TWFormRess_CDebit>(flow);
    // The lambda dereferences both the row and its control, so it may be asked only for tags whose
    // property was added above.
    const auto shown = [&form](std::uint32_t id) { return form.FindRowByTag(id)->control->Visible(); };
    // Controls of different kinds have different heights and share a middle line rather than a top
    // edge, so positions are compared by their centres.
    const auto centre = [&form](std::string_view path) {
        TControl& control = *form.FindRowByPath(path)->control;
        return control.Top() + control.Height() / 2;
    };
    EXPECT_TRUE(shown(2) && shown(4) && shown(5) && shown(8));
    EXPECT_FALSE(shown(3));
    EXPECT_EQ(centre("LibThrMax"), centre("ThrMax")) << "the legend stands beside its threshold";
    const TControl& legend = *form.FindRowByTag(9)->control;
    EXPECT_EQ(legend.Left(), form.FindRowByPath("ThrMax")->control->Left() + 190);
    // Kept from before the mode changes, as the reference for how far the row moves up.
    const int inactive = centre("Inactif");

    ControlOf<TComboBox>(form, 1).UserSelect(3); // "Tendance"
    EXPECT_TRUE(shown(3));
    for (const std::uint32_t id : { 2u, 4u, 5u, 6u, 7u, 8u }) EXPECT_FALSE(shown(id)) << id;
    // The net loss is five lines of 23 pixels, 115 in all.
    EXPECT_EQ(centre("Inactif"), inactive - 5 * 23) << "five rows hidden, one shown: the rows below move up";
    EXPECT_EQ(centre("Period"), centre("InAna.Link") + 23);
    // Closing gaps also shortens the group, so the one below it must follow. Both headers are
    // searched by title because they are rows like the others.
    ParamRow* params = nullptr;
    ParamRow* broadcast = nullptr;
    for (ParamRow& row : form.Rows()) {
        if (row.kind != TRowKind::GroupBegin) continue;
        if (row.control->Caption() == " Parameters ") params = &row;
        if (row.control->Caption() == " Broadcast ") broadcast = &row;
    }
    ASSERT_TRUE(params && broadcast);
    EXPECT_EQ(broadcast->control->Top(), params->control->Top() + params->control->Height() + 2);
    // The layout has followed the list since the selection, but the node receives the mode only
    // now.
    Validate(form);
    EXPECT_EQ(flow.GetSmallByName("Mode"), 3);
}

// ---- the cathodic protection ----------------------------------------------------------------------------

TEST_F(UnitFormsTest, TheCathodicProtectionShowsItsStatisticsWithTheDecimalCount)
{
    TNod& cath = Kind<TNodDV774Ress_PCathodique>("Cath");
    unit.Folder(cath, "In");
    // Three decimals apply to the statistics as well: -1.5 is shown as -1,500 and 2.25 as 2,250.
    EXPECT_TRUE(unit.Add<TNodVarLong>(cath, "DecCount").SetLong(3));
    EXPECT_TRUE(unit.Add<TNodVarShort>(cath, "VDelay").SetShort(9));
    EXPECT_TRUE(unit.Add<TNodVarString>(cath, "VPeriod").SetValueText("60"));
    EXPECT_TRUE(unit.Add<TNodVarString>(cath, "VThrDelay").SetValueText("3"));
    EXPECT_TRUE(unit.Add<TNodVarSingle>(cath, "Min").SetSingle(-1.5f));
    EXPECT_TRUE(unit.Add<TNodVarSingle>(cath, "Max").SetSingle(2.25f));
    EXPECT_TRUE(unit.Add<TNodVarString>(cath, "MinCount").SetValueText("4"));
    TNod& last = unit.Add<TNodVarLong>(cath, "LastInfo");
    auto& form = Open<TWFormRess_PCathodique>(cath);
    TStateBox& state = *form.StateBox();
    EXPECT_EQ(state.Box().Width(), 280);
    std::vector<std::string> lines;
    for (int i = 0; i < state.LineCount(); ++i)
        if (state.Caption(i).Visible()) lines.push_back(state.Caption(i).Caption() + "|" + state.Value(i).Caption());
    EXPECT_THAT(
        lines, ElementsAre("Status :|", "Tp. P\xE9riode :|60", "Tp. d'int\xE9gration :|9", "Tp. Hors Seuil :|3"));
    TStateBox& stats = *form.Statistics();
    EXPECT_EQ(stats.Box().Caption(), " Result ");
    EXPECT_EQ(stats.Value(0).Caption(), "-1,500");
    EXPECT_EQ(stats.Value(1).Caption(), "2,250");
    EXPECT_EQ(stats.Value(2).Caption(), "") << "no Moy: empty";
    EXPECT_EQ(stats.Value(4).Caption(), "4");
    EXPECT_EQ(stats.Caption(8).Caption(), "Dernier SMS envoy\xE9 :");
    EXPECT_EQ(stats.Value(8).Caption(), "Pas d'envoi");
    EXPECT_EQ(stats.Value(8).Left(), 140);
    // The value is changed under an open form, which shows it after the following ticks without
    // being opened again.
    EXPECT_TRUE(last.SetLong(2));
    Tick(2);
    EXPECT_EQ(stats.Value(8).Caption(), "Emission Ok");
    // 258 is 256 + 2: cut down to a byte it would be 2 and read as a successful sending, so the
    // full value has to be compared.
    EXPECT_TRUE(last.SetLong(258));
    Tick(2);
    EXPECT_EQ(stats.Value(8).Caption(), "Pas d'envoi") << "a code beyond a byte is no known code";
}

// ---- reset buttons --------------------------------------------------------------------------------------

TEST_F(UnitFormsTest, AResetButtonWritesZeroOnlyWhenConfirmedAndOnlyIntoAWritableCounter)
{
    TNod& brant = unit.At(":Diff.Brant1");
    TNod& count = unit.Add<TNodVarSmall>(brant, "CallCount");
    EXPECT_TRUE(count.SetSmall(42));
    TNod& remain = unit.Add<TNodVarSmall>(brant, "CallRemain");
    EXPECT_TRUE(remain.SetSmall(5));
    ReadOnly(remain);
    auto& form = Open<TWFormDiff>(brant);
    // Tag 12 is the button that belongs to the counter in row 11; tag 10, used further down,
    // belongs to the read-only one.
    auto& reset = ControlOf<TSpeedButton>(form, 12);
    EXPECT_EQ(reset.Caption(), "Remise \xE0 0 du compteur");
    EXPECT_EQ(reset.Width(), 190);
    EXPECT_EQ(reset.Left(), form.FindRowByTag(11)->control->Left() + 60);
    EXPECT_EQ(form.FindRowByTag(12)->captionLabel->Caption(), "");

    // The answer is set beforehand because the question is asked within the click itself.
    headless->Answer(TDialogAnswer::Button(TModalResult::No));
    reset.UserClick();
    EXPECT_FALSE(reset.Down());
    // Validating after a No makes sure that the refused reset has not stayed behind as a pending
    // edit.
    Validate(form);
    EXPECT_EQ(count.GetSmall(), 42) << "No: untouched";

    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    reset.UserClick();
    EXPECT_EQ(count.GetSmall(), 42) << "written at the next tick, not at the click";
    Tick();
    EXPECT_EQ(count.GetSmall(), 0);
    // Two separate steps: the first tick writes the zero, and this one loads the value again,
    // which releases the button.
    Tick();
    EXPECT_FALSE(reset.Down()) << "the load releases the button";

    // Yes is given here too, so it is the node's attribute and not the answer that keeps the 5.
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    ControlOf<TSpeedButton>(form, 10).UserClick();
    Tick(2);
    EXPECT_EQ(remain.GetSmall(), 5) << "a counter the unit marks read-only is never written";
}

TEST_F(UnitFormsTest, TheCathodicResetIsLeftToTheGenericSaveAsABoolean)
{
    TNod& cath = Kind<TNodDV774Ress_PCathodique>("Cath");
    TNod& count = unit.Add<TNodVarLong>(cath, "CallCount");
    EXPECT_TRUE(count.SetLong(3));
    auto& form = Open<TWFormRess_PCathodique>(cath);
    EXPECT_FALSE(ControlOf<TSpeedButton>(form, 7).Down()) << "released at load although the count is not 0";
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    // No validation follows: once confirmed, the pressed button is saved by the next tick, and its
    // true state becomes 1 in the Long.
    ControlOf<TSpeedButton>(form, 7).UserClick();
    Tick();
    EXPECT_EQ(count.GetLong(), 1) << "the button's state, as a Boolean";
}

// ---- notifications --------------------------------------------------------------------------------------

TEST_F(UnitFormsTest, TheCallsPerHourWarningShowsFromTenCalls)
{
    TNod& brant = unit.At(":Diff.Brant1");
    TNod& remain = unit.Add<TNodVarSmall>(brant, "CallRemain");
    auto& form = Open<TWFormDiff>(brant);
    TControl& action = *form.FindRowByTag(1)->control;
    // The values cross the limit in both directions, so the text and the colour must also go back
    // once the number falls below ten.
    const std::pair<int, const char*> cases[] = { { 10, "No, Bloqu\xE9 par la limite de 10 appels par heure !" },
        { 9, "No" }, { 11, "No, Bloqu\xE9 par la limite de 10 appels par heure !" }, { 0, "No" } };
    for (const auto& [calls, text] : cases) {
        EXPECT_TRUE(remain.SetSmall(static_cast<std::int8_t>(calls)));
        // The caption depends on a value changed outside the form, so a refresh is requested
        // before the ticks.
        form.RequestRefresh(true);
        Tick(2);
        EXPECT_EQ(action.Caption(), text) << calls;
        EXPECT_EQ(action.Font().color, calls > 9 ? kClRed : kClBlack) << calls;
    }
    EXPECT_EQ(form.FindRowByTag(13)->captionLabel->Font().color, kClBlack) << "the header is drawn black";
}

TEST_F(UnitFormsTest, TheDestinationOfGsmIpMustBeAnAddressAndTheIpRowsNeedTheIpOption)
{
    struct TCase {
        std::uint8_t options;
        int medium;
        const char* typed;
        const char* stored;
    };
    const TCase cases[] = {
        { 8, 1, "10.0.0.5", "10.0.0.5" }, { 8, 1, "0.0.0.0", "" }, { 8, 1, "host.example", "" },
        { 8, 2, "host.example", "host.example" }, // GPRS-IP takes a name
        { 0, 1, "10.0.0.5", "10.0.0.5" }, // the medium decides from the first load on
    };
    int n = 0;
    for (const TCase& c : cases) {
        // The options are put into the dialogue before the form opens, because the form takes them
        // from there while it is built.
        dialogue.traits.options = c.options;
        TNod& diff = unit.Add<TNodDVDiff_Brant>(unit.At(":Diff"), "B" + std::to_string(n++));
        EXPECT_TRUE(unit.Add<TNodVarSmall>(diff, "TypeCnx").SetSmall(static_cast<std::int8_t>(c.medium)));
        // The earlier text separates the two outcomes: an empty result means that the entry was
        // rejected and cleared, not that the node was left alone.
        EXPECT_TRUE(unit.Add<TNodVarString>(diff, "DestIP").SetValueText("old"));
        auto& form = Open<TWFormDiff>(diff);
        EXPECT_TRUE(form.FindRowByTag(4)->control->Visible());
        ControlOf<TEdit>(form, 4).UserType(c.typed);
        Validate(form);
        EXPECT_EQ(diff.GetTextByName("DestIP"), c.stored) << c.typed << " medium " << c.medium;
    }
    // Without the IP option the rows wait hidden until a medium shows them.
    dialogue.traits.options = 0;
    TNod& diff = unit.Add<TNodDVDiff_Brant>(unit.At(":Diff"), "Late");
    unit.Add<TNodVarString>(diff, "DestIP");
    // Built directly and without a tick, the form is seen before its first load. Open would tick,
    // and the medium would then show the rows.
    auto& form = CreateActiveForm<TWFormDiff>(
        nullptr, nullptr, TFormBuild::Now, &diff, std::string("TWFormDiff_Brant"), TKindLayout {});
    EXPECT_FALSE(form.FindRowByTag(4)->control->Visible());
}

TEST_F(UnitFormsTest, ANotificationWithoutDestinationTakesNoLineForIt)
{
    dialogue.traits.options = 8;
    // Measures the distance from row 3 to row 6, which spans the place of the destination: two
    // lines of 23 pixels with it, one without.
    const auto repeatTop = [this](std::string_view name, bool destination) {
        TNod& diff = unit.Add<TNodDVDiff_Brant>(unit.At(":Diff"), name);
        unit.Add<TNodVarSmall>(diff, "TypeCnx");
        unit.Add<TNodVarString>(diff, "CallNumber");
        if (destination) unit.Add<TNodVarString>(diff, "DestIP");
        unit.Add<TNodVarLong>(diff, "Repeat");
        auto& form = Open<TWFormDiff>(diff);
        return form.FindRowByTag(6)->control->Top() - form.FindRowByTag(3)->control->Top();
    };
    EXPECT_EQ(repeatTop("With", true), 46);
    EXPECT_EQ(repeatTop("Without", false), 23);
}

// ---- functions ------------------------------------------------------------------------------------------

TEST_F(UnitFormsTest, AFunctionShowsItsExitInItsStateBox)
{
    TNod& gate = unit.Add<TNodDV848Fnct_Porte>(unit.At(":Fnct"), "Gate");
    EXPECT_TRUE(unit.Add<TNodVarString>(gate, "Lib").SetValueText("Pump"));
    auto& form = Open<TWFormFnct>(gate);
    TStateBox& box = *form.StateBox();
    EXPECT_EQ(box.Box().Caption(), " Exit ");
    EXPECT_EQ(box.Caption(0).Caption(), "Exit :");
    EXPECT_EQ(box.Value(0).Left(), 105);
    // The exit is the value of the function's own node, which is itself a Boolean; no child is
    // needed for this line.
    EXPECT_EQ(box.Value(0).Caption(), "False");
    EXPECT_TRUE(gate.SetBool(true));
    Tick(2);
    EXPECT_EQ(box.Value(0).Caption(), "True");
    EXPECT_EQ(ControlAt<TEdit>(form, "Lib").Text(), "Pump");
}

} // namespace

namespace {

TEST_F(UnitFormsTest, TheUnitsSecretsAreTypedBehindAsterisks)
{
    TNod& system = unit.At(":System");
    EXPECT_TRUE(unit.Add<TNodVarString>(system, "Psw").SetValueText("s3cret"));
    EXPECT_TRUE(unit.Add<TNodVarString>(system, "Identity").SetValueText("Station"));
    TWActiveNodExplore& form = Open(system);
    // The mask depends on the property: the password's edit shows asterisks, while a null
    // character leaves the station's name readable.
    EXPECT_EQ(ControlAt<TEdit>(form, "Psw").PasswordChar(), '*');
    EXPECT_EQ(ControlAt<TEdit>(form, "Identity").PasswordChar(), '\0');
    // Masking the edit is not enough: the text must not turn up in the terminal either.
    EXPECT_TRUE(terminal.find("s3cret") == std::string::npos);
}

} // namespace

namespace {

TEST_F(UnitFormsTest, AGateShowsAsManyInputsAsItsCountAndAPulseItsCountdown)
{
    TNod& gate = unit.Add<TNodDV848Fnct_Porte>(unit.At(":Fnct"), "Gate");
    EXPECT_TRUE(unit.Add<TNodVarLong>(gate, "Mode").SetLong(3));
    EXPECT_TRUE(unit.Add<TNodVarLong>(gate, "InCount").SetLong(3));
    for (const char* input : { "In1", "In2", "In3", "In4", "In5" }) Link(gate, input);
    auto& form = Open<TWFormFnct_Porte>(gate);
    EXPECT_EQ(ControlOf<TComboBox>(form, 6).Text(), "NAND");
    // Links exist for all five inputs, so it is the count of 3 alone that hides the last two.
    for (std::uint32_t n = 1; n <= 5; ++n) EXPECT_EQ(form.FindRowByTag(n)->control->Visible(), n <= 3) << n;
    // The rows follow the spin control at once, before any validation, so the node still holds 3
    // when the form is opened again below.
    ControlOf<TSpinEdit>(form, 7).UserSetValue(5);
    EXPECT_TRUE(form.FindRowByTag(5)->control->Visible());
    // Once the count cannot be edited it no longer limits the display: all five inputs are visible
    // although the stored count is 3.
    ReadOnly(*gate.ChildByName("InCount"));
    auto& readOnly = Open<TWFormFnct_Porte>(gate);
    for (std::uint32_t n = 1; n <= 5; ++n) EXPECT_TRUE(readOnly.FindRowByTag(n)->control->Visible()) << n;

    TNod& pulse = unit.Add<TNodDV849Fnct_Pulse>(unit.At(":Fnct"), "Pulse");
    // All 32 bits set: read as unsigned this is 4294967295, where a signed reading would show -1.
    EXPECT_TRUE(unit.Add<TNodVarLong>(pulse, "VDelay").SetLong(-1));
    auto& pulseForm = Open<TWFormFnct_Pulse>(pulse);
    ASSERT_EQ(pulseForm.StateBox()->LineCount(), 2);
    EXPECT_EQ(pulseForm.StateBox()->Caption(1).Caption(),
        "D\xE9"
        "compte :");
    EXPECT_EQ(pulseForm.StateBox()->Value(1).Caption(), "4294967295") << "unsigned";

    TNod& range = unit.Add<TNodDV851Fnct_Periode>(unit.At(":Fnct"), "Range");
    unit.Add<TNodVarLong>(range, "Mode");
    auto& rangeForm = Open<TWFormFnct_Periode>(range);
    EXPECT_THAT(ControlOf<TComboBox>(rangeForm, 1).Items(), ElementsAre("Aucun", "Chaque Jour", "Chaque Semaine"));
    // Two lines in the box: the 48 pixels cover the first, and the second adds 21.
    EXPECT_EQ(rangeForm.StateBox()->Box().Height(), 48 + 21);
}

} // namespace
