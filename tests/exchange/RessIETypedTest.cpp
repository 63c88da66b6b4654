// The typed variables' processing under the fake clock: the export side (link, scaling, hysteresis,
// limits, manual forcing), the import side (scaling, rounding, limits), the thresholds of the witness, the
// conversions of received values, and the text variable's length.

#include "exchange/IEFixtures.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2ToolNumber.h"
#include "resources/SpriteAna.h"
#include "resources/SpriteBool.h"
#include "resources/SpriteStr.h"

#include <cmath>

namespace {

class RessIETyped : public TIETest {
protected:
    void SetUp() override
    {
        TIETest::SetUp();
        site = Make<TNodRessIESite>("Site");
        ASSERT_NE(site, nullptr);
        PastStart();
    }
    // Makes the variable under the site and sets its kind before it is linked or receives
    // anything: 0 both ways, 1 import only, 2 export only.
    template <class T> T* Variable(int kind)
    {
        auto* made = MakeIn<T>(*site);
        SetKind(*made, kind);
        return made;
    }
    // The clock step lets the variables linked to the number process the new value. A failed
    // assertion in this helper or in Receive() leaves the helper only, not the calling test.
    void SetX(double x)
    {
        ASSERT_TRUE(number->SetDouble(x));
        Advance(200);
    }
    // Imports the value through the protocol's road, then lets a cycle run.
    template <class V> void Receive(TNodRessImportExport& variable, V value)
    {
        // The request comes first so that there is a pending sequence for the answer to quote.
        variable.RequestImport();
        std::uint16_t seq = 0;
        ASSERT_TRUE(variable.ImportPending(seq));
        // The order of the branches matters: bool is an integral type too, so it has to be caught
        // before the integer branch or true would arrive as 1. Note that SetImportedFromReal takes
        // the sequence first, unlike the other setters, and that the two arguments convert into
        // each other implicitly.
        if constexpr (std::is_same_v<V, bool>)
            ASSERT_TRUE(variable.SetImportedFromBool(value, seq));
        else if constexpr (std::is_convertible_v<V, std::string_view>)
            ASSERT_TRUE(variable.SetImportedFromString(value, seq));
        else if constexpr (std::is_integral_v<V>)
            ASSERT_TRUE(variable.SetImportedFromInteger(value, seq));
        else
            ASSERT_TRUE(variable.SetImportedFromReal(seq, value));
        Advance(200);
    }
    TNodRessIESite* site = nullptr;
};

TEST_F(RessIETyped, IntegerExportSideScalesTruncatesAndFiltersByItsHysteresis)
{
    auto* v = Variable<TNodRessIEInteger>(2);
    Link(*v, TIEProp::InLink, *number);
    ASSERT_TRUE(v->SetPropDouble(TIEAnalogProp::InFA, 2));
    SetX(3.7);
    EXPECT_EQ(v->Export(), 7) << "3.7 x 2 = 7.4, truncated";
    EXPECT_TRUE(v->ExportPending()) << "a changed Export asks for an export";

    // The factor returns to 1 and the export settles at 10 before the hysteresis is set, so the
    // next two steps are measured from a known value.
    ASSERT_TRUE(v->SetPropDouble(TIEAnalogProp::InFA, 1));
    SetX(10);
    ASSERT_EQ(v->Export(), 10);
    // A change passes when twice its size reaches the hysteresis, so 4 means a step of 2 in either
    // direction. The comparison is with the last Export, not with the last input.
    ASSERT_TRUE(v->SetPropLong(TIEAnalogProp::InHyst, 4));
    SetX(11);
    EXPECT_EQ(v->Export(), 10) << "|11 - 10| x 2 = 2 < 4";
    SetX(12);
    EXPECT_EQ(v->Export(), 12) << "|12 - 10| x 2 = 4";
}

TEST_F(RessIETyped, ExportLimitsApplyOnlyWhenOneIsSet)
{
    auto* v = Variable<TNodRessIEInteger>(2);
    Link(*v, TIEProp::InLink, *number);
    SetX(-5);
    EXPECT_EQ(v->Export(), -5) << "both limits 0: no clamp";
    // One limit that isn't 0 switches both on, so the untouched InLMin now acts as a real lower
    // bound of 0.
    ASSERT_TRUE(v->SetPropLong(TIEAnalogProp::InLMax, 100));
    // A new input, not -5 again, so the check doesn't depend on an unmoved input being processed
    // anew.
    SetX(-6);
    EXPECT_EQ(v->Export(), 0) << "InLMin 0 with InLMax 100 clamps negative values to 0";
    SetX(250);
    EXPECT_EQ(v->Export(), 100);
}

TEST_F(RessIETyped, ManualForcingAndItsReleaseKeepTheManualValueUntilTheInputMoves)
{
    auto* v = Variable<TNodRessIEInteger>(2);
    Link(*v, TIEProp::InLink, *number);
    SetX(3);
    // The manual value is written before manual mode is switched on, so the first forced cycle
    // already finds 55.
    ASSERT_TRUE(v->SetPropLong(TIEAnalogProp::InMVal, 55));
    ASSERT_TRUE(v->SetPropSmall(TIEProp::InManual, 1));
    Advance(200);
    EXPECT_EQ(v->Export(), 55);
    // Releasing the forcing doesn't bring back the linked value 3. The export stays at 55 through
    // the wait and takes the link's value when the input goes from 3 to 4.
    ASSERT_TRUE(v->SetPropSmall(TIEProp::InManual, 0));
    Advance(500);
    EXPECT_EQ(v->Export(), 55) << "back to automatic: the export waits for the input to move";
    SetX(4);
    EXPECT_EQ(v->Export(), 4);
}

TEST_F(RessIETyped, RealImportSideRoundsToItsDecimals)
{
    auto* v = Variable<TNodRessIEReal>(1);
    Receive(*v, 1.2345);
    EXPECT_DOUBLE_EQ(v->Import(), 1.2345) << "the Import keeps what came";
    EXPECT_DOUBLE_EQ(v->Output(), 1.23) << "Decimal 2";
    // No new value is received from here on. The output is worked out again from the stored Import
    // when its settings change: 1.2345 x 10 = 12.345, which the limits 0 to 5 cut to 5.
    ASSERT_TRUE(v->SetPropDouble(TIEAnalogProp::OutFA, 10));
    ASSERT_TRUE(v->SetPropDouble(TIEAnalogProp::OutLMin, 0));
    ASSERT_TRUE(v->SetPropDouble(TIEAnalogProp::OutLMax, 5));
    Advance(200);
    EXPECT_DOUBLE_EQ(v->Output(), 5) << "12.345 clamped to OutLMax";
    ASSERT_TRUE(v->SetPropDouble(TIEAnalogProp::OutMVal, 2.5));
    ASSERT_TRUE(v->SetPropSmall(TIEProp::OutManual, 1));
    Advance(200);
    EXPECT_DOUBLE_EQ(v->Output(), 2.5) << "a manual value takes effect at once";
}

TEST_F(RessIETyped, ThresholdsOfTheWitness)
{
    auto* v = Variable<TNodRessIEReal>(1);
    // The limits are deliberately crossed, 10 above 5. The cycle repairs this by lifting WMax to
    // 10 and leaves WMin as it is.
    ASSERT_TRUE(v->SetPropDouble(TIEAnalogProp::WMin, 10));
    ASSERT_TRUE(v->SetPropDouble(TIEAnalogProp::WMax, 5));
    Advance(200);
    EXPECT_EQ(v->WMax(), 10) << "WMax is raised to WMin";
    ASSERT_TRUE(v->SetPropDouble(TIEAnalogProp::WMax, 90));
    struct TCase {
        double import;
        char state;
    };
    // With limits 10 and 90, 50 and 90 are normal, 90.5 is above and 9 is below. Going back to 50
    // between the two alarms shows that the state returns to normal.
    const TCase cases[] = { { 50, '=' }, { 90, '=' }, { 90.5, '+' }, { 50, '=' }, { 9, '-' } };
    for (const TCase& c : cases) {
        Receive(*v, c.import);
        EXPECT_EQ(v->GetStateChar(), c.state) << c.import << ": a value exactly at WMax is not above it";
        EXPECT_EQ(v->Witness(), c.state != '=') << c.import;
    }
}

TEST_F(RessIETyped, ReceivedValuesAreConvertedToTheVariablesKind)
{
    auto* digital = Variable<TNodRessIEDigital>(1);
    auto* integer = Variable<TNodRessIEInteger>(1);
    auto* text = Variable<TNodRessIEString>(1);
    // Set to true first, because a new variable could already be false and the next check would
    // pass without a conversion. The same is done before -1, and 0.5 serves that purpose before
    // NaN.
    Receive(*digital, true);
    Receive(*digital, "FALSE");
    EXPECT_FALSE(digital->Import()) << "the text FALSE";
    Receive(*digital, true);
    Receive(*digital, -1);
    EXPECT_FALSE(digital->Import()) << "an integer -1 is not above 0";
    // Compared with 0 as a real. Truncating it to an integer first would give 0 and therefore
    // false.
    Receive(*digital, 0.5);
    EXPECT_TRUE(digital->Import());
    Receive(*digital, std::nan(""));
    EXPECT_FALSE(digital->Import()) << "NaN is false";
    // Truncation goes towards zero: -7.9 gives -7, where rounding down would give -8.
    Receive(*integer, -7.9);
    EXPECT_EQ(integer->Import(), -7) << "a real is truncated";
    Receive(*integer, "123");
    EXPECT_EQ(integer->Import(), 123);
    Receive(*text, true);
    EXPECT_EQ(text->Import(), "True");
    Receive(*text, 2.5);
    EXPECT_EQ(text->Import(), FloatToStrS(2.5)) << "the program's own number text";
    std::uint16_t seq = 0;
    std::string out;
    // A new request leaves the stored value alone, so the text is still that of the last import
    // while the answer is awaited.
    integer->RequestImport();
    EXPECT_TRUE(integer->ImportPending(seq));
    EXPECT_EQ(integer->GetImportText(), "123");
    EXPECT_EQ(digital->GetImportText(), "False");
}

TEST_F(RessIETyped, TheTextVariableOutputsLenCharactersAndKeepsTheWholeImport)
{
    auto* v = Variable<TNodRessIEString>(1);
    // 26 letters and 4 digits, longer than the 20 characters put out by default. The output
    // therefore ends at "t", while Import and the value text keep the full 30.
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    Receive(*v, thirty.c_str());
    EXPECT_EQ(v->Import(), thirty);
    EXPECT_EQ(v->Output(), thirty.substr(0, 20));
    EXPECT_TRUE(v->Witness()) << "Import not empty";
    // The space that separates the value from the HyperStatus is written even when the status is
    // empty.
    EXPECT_EQ(v->GetValueText(), thirty + " ") << "no HyperStatus: ^5 ^7";
}

TEST_F(RessIETyped, DigitalExportFollowsItsLinkOrItsManualChoiceAndAsksForAnExport)
{
    auto* v = Variable<TNodRessIEDigital>(2);
    // The lower-case variable is the fixture's own digital node, not the Variable<T>() helper
    // above.
    Link(*v, TIEProp::InLink, *variable);
    ASSERT_TRUE(variable->SetBool(true));
    Advance(200);
    EXPECT_TRUE(v->Export());
    bool value = false;
    std::uint16_t seq = 0;
    // Hands over the value together with the sequence to acknowledge, so value and number belong
    // to the same export.
    ASSERT_TRUE(v->GetExportAsBool(value, seq));
    EXPECT_TRUE(value);
    EXPECT_TRUE(v->ExportAcknowledged(seq));
    EXPECT_FALSE(v->ExportPending());
    // The link still says true, but manual choice 2 forces false. As this changes Export, a new
    // export becomes pending after the one just acknowledged.
    ASSERT_TRUE(v->SetPropSmall(TIEProp::InManual, 2));
    Advance(200);
    EXPECT_FALSE(v->Export());
    EXPECT_TRUE(v->ExportPending());
    EXPECT_FALSE(v->Witness()) << "export only: the witness is Export";
}

// ---- the sprites

TEST_F(RessIETyped, EachVariableDrawsTheValueItsSpriteChoosesWithinItsExchangeKind)
{
    auto* real = Variable<TNodRessIEReal>(0);
    auto* digital = Variable<TNodRessIEDigital>(0);
    auto* text = Variable<TNodRessIEString>(0);
    ASSERT_TRUE(real != nullptr && digital != nullptr && text != nullptr);
    ASSERT_NE(real->Sprite(), nullptr);
    auto* ana = real->Sprite()->As<TNodSpriteIEAna>();
    auto* boolean = digital->Sprite() != nullptr ? digital->Sprite()->As<TNodSpriteIEBool>() : nullptr;
    auto* str = text->Sprite() != nullptr ? text->Sprite()->As<TNodSpriteIEStr>() : nullptr;
    ASSERT_TRUE(ana != nullptr && boolean != nullptr && str != nullptr);
    // Drawing has a side effect: it adapts the sprite's Kind to the variable's exchange kind. That
    // is why the cases below draw the cell, sometimes discarding the text, before they read
    // Kind().
    const auto cell = [](TNodRess& ress) {
        THTMLBuffer html;
        ress.WriteSpriteOrValue(html);
        return html.ToString();
    };
    // Both ways: the output shown, whatever the sprite showed before.
    ASSERT_TRUE(ana->ChildById(TSpriteVAnaProp::Kind)->SetValueText("0"));
    // With exchange both ways, the 0 written above is left as it is.
    EXPECT_NE(cell(*real).find("</tr></table>"), std::string::npos);
    EXPECT_EQ(ana->Kind(), 0);
    // Import only: the input becomes the import; export only: the output becomes the export.
    SetKind(*real, 1);
    (void)cell(*real);
    // Drawing moved the sprite from 0 to 2 because the variable now only imports. An export-only
    // variable ends at 1.
    EXPECT_EQ(ana->Kind(), 2);
    SetKind(*digital, 2);
    (void)cell(*digital);
    EXPECT_EQ(boolean->Kind(), 1);
    SetKind(*text, 1);
    Receive(*text, std::string_view("<i>x"));
    // Chosen explicitly before drawing, so the cell shows the received text. Its angle brackets
    // must come out as entities, or received text could add markup to the page.
    ASSERT_TRUE(str->ChildById(TSpriteStrProp::Kind)->SetValueText("2"));
    EXPECT_NE(cell(*text).find("<td>&lt;i&gt;x</td>"), std::string::npos) << cell(*text);
}

} // namespace
