// The sprite kinds of the plain resources: analog, Boolean, string and counter sprites, byte for byte from
// their settings and the live values, the resources that make and feed them, and values a sprite must
// survive (not numbers, infinite, reversed scales, out-of-range pictures, markup and control characters).

#include "html/HTMLBuffer.h"
#include "kernel/BDRess.h"
#include "resources/RessFixtures.h"
#include "resources/Ress_Chrono.h"
#include "resources/Ress_Consigne.h"
#include "resources/Ress_Counter.h"
#include "resources/Ress_LT.h"
#include "resources/SpriteAna.h"
#include "resources/SpriteBool.h"
#include "resources/SpriteChrono.h"
#include "resources/SpriteCpt.h"
#include "resources/SpriteStr.h"

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <string>

namespace {

// Calls the sprite writers with chosen values and checks the HTML they produce, either whole or by
// telling fragments. A test usually makes a resource, takes its sprite with SpriteOf, changes
// settings with Set, and captures one call with Written. Import/export sprites are instead created
// straight under plant. Settings stay on the sprite between calls, so later steps of a test build
// on earlier ones. The opening markup held here is the shared prefix that exact comparisons, the
// first-cell check and the random test all rely on.
constexpr std::string_view kTable
    = "<table cellspacing=\"0\" cellpadding=\"0\" style=\"height:25px;margin:0px;border:0px;\"><tr>";
// This is also the offset of the first cell, because the prefix ends with the opening row tag.
constexpr std::size_t kTableSize = kTable.size();

// Each call gets a fresh buffer, so the result holds the output of one write and nothing from an
// earlier one.
std::string Written(const std::function<void(THTMLPage&)>& write)
{
    THTMLBuffer html;
    write(html);
    return html.ToString();
}

// Whether the sprite's first cell holds `part` (the icon before the picture).
bool FirstCellHas(std::string_view out, std::string_view part)
{
    // The part must begin before the first closing cell tag, which keeps a picture in a later cell
    // from passing as the icon. The output must be at least as long as the prefix, since substr
    // throws when it starts past the end.
    const std::size_t cell = out.find("</td>");
    const std::size_t at = out.find(part);
    return out.substr(kTableSize, 8) == "<td><img" && at != std::string_view::npos && at < cell;
}

// How many times `part` stands in `text`.
std::size_t Count(std::string_view text, std::string_view part)
{
    std::size_t n = 0;
    // The search goes on after the whole match, so overlapping matches count once. The part must
    // not be empty, or the position would never advance.
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class SpriteKinds : public TRessTest {
protected:
    // Fatal assertions need a function that returns void, so failures here are recorded with
    // EXPECT and end in a null result. That is why the tests assert the returned pointer before
    // they use it.
    template <class TSprite, class TRess> TSprite* SpriteOf(TRess* ress)
    {
        EXPECT_NE(ress, nullptr);
        if (ress == nullptr) return nullptr;
        TNodSprite* sprite = ress->Sprite();
        EXPECT_NE(sprite, nullptr);
        return sprite != nullptr ? sprite->template As<TSprite>() : nullptr;
    }
    // Writes a setting as text through the child node that has this id. A failed assertion leaves
    // just this function: the test is marked as failed but runs on.
    static void Set(TNod& nod, std::int32_t id, std::string_view text)
    {
        TNod* child = nod.ChildById(id);
        ASSERT_NE(child, nullptr) << id;
        ASSERT_TRUE(child->SetValueText(text)) << id << " " << text;
    }
};

// ---- the scale and the zones

TEST(SpriteScale, ZonesOfLevelsOnAScaleOf200)
{
    // In the expected zones -1 means that the zone is not drawn, which differs from a width of
    // zero. With levels 20 and 80 on 0 to 100 over 200 pixels the levels fall at 40 and 160: low
    // is 40 less one separator pixel, 39; neutral is 160 - 40 - 1 = 119; high is 200 - 160 = 40. A
    // level at or beyond an end of the scale removes the zone on that side.
    const struct {
        const char* name;
        double low, high;
        TSpriteZones zones;
    } cases[] = {
        { "levels 20 and 80", 20, 80, { 39, 119, 40 } },
        { "low level below the minimum", -5, 80, { -1, 159, 40 } },
        { "high level above the maximum", 20, 120, { 39, 160, -1 } },
        { "equal levels", 50, 50, { 99, -1, 100 } },
        { "both below the minimum", -20, -10, { -1, 200, -1 } },
        { "both above the maximum", 110, 120, { -1, 200, -1 } },
        { "one on each side", -10, 110, { -1, 200, -1 } },
        { "high level at the minimum", -10, 0, { -1, 200, -1 } },
        { "low level at the maximum", 100, 120, { -1, 200, -1 } },
        { "reversed levels: no neutral zone", 80, 20, { 159, -1, 40 } },
        { "levels not numbers", std::nan(""), std::numeric_limits<double>::infinity(), { -1, 200, -1 } },
    };
    for (const auto& c : cases) {
        const TSpriteZones z = SpriteZones(200, 0, 100, c.low, c.high);
        EXPECT_EQ(z.low, c.zones.low) << c.name;
        EXPECT_EQ(z.neutral, c.zones.neutral) << c.name;
        EXPECT_EQ(z.high, c.zones.high) << c.name;
        // The zones and their separators fill the bar exactly.
        const int total = std::max(z.low, 0) + (z.low >= 0 ? 1 : 0) + std::max(z.neutral, 0)
            + (z.neutral >= 0 && z.high >= 0 ? 1 : 0) + std::max(z.high, 0);
        // For levels 20 and 80 the sum is 39 + 1 + 119 + 1 + 40. For equal levels it is 99 + 1 +
        // 100: without a neutral zone one separator remains, so the second must not be counted.
        EXPECT_EQ(total, 200) << c.name;
    }
}

// The arguments are the length in pixels, the minimum, the maximum and the value. The result stays
// within 0 and the length, so a caller can put it into a style without another check.
TEST(SpriteScale, TheValuePinsAtTheEndsAndAFlatScaleCountsAsOne)
{
    EXPECT_EQ(SpriteValuePos(200, 0, 100, 50), 100);
    EXPECT_EQ(SpriteValuePos(200, 0, 100, -1), 0);
    EXPECT_EQ(SpriteValuePos(200, 0, 100, 1e300), 200);
    EXPECT_EQ(SpriteValuePos(23, 0, 100, 100), 23);
    // Minimum and maximum are both 5, and the span is taken as 1 to avoid dividing by zero. So 5
    // gives 0, and 6 gives (6 - 5) / 1 * 200 = 200.
    EXPECT_EQ(SpriteValuePos(200, 5, 5, 5), 0);
    EXPECT_EQ(SpriteValuePos(200, 5, 5, 6), 200);
    // Not-a-number fails every ordered comparison, so clamping alone would not catch it; the
    // expected position is the low end.
    EXPECT_EQ(SpriteValuePos(200, 0, 100, std::nan("")), 0);
    EXPECT_EQ(SpriteValuePos(200, 0, 100, -std::numeric_limits<double>::infinity()), 0);
    // With minimum 100 and maximum 0, the value 50 lies below the minimum and gives 0, while 150
    // lies above it and gives the full length.
    EXPECT_EQ(SpriteValuePos(200, 100, 0, 50), 0) << "a reversed scale pins the value at one end";
    EXPECT_EQ(SpriteValuePos(200, 100, 0, 150), 200);
}

// ---- the pictures

TEST(SpritePictures, EveryPictureIsAGifOfItsStatedSize)
{
    // Each row pairs a store item with the width and height its picture must have. Sprite markup
    // refers to pictures by these same numbers, so a wrong item would show a different picture
    // without any error from the writer.
    const struct {
        std::int32_t item;
        int width, height;
    } pictures[] = {
        { 2113770, 9, 25 },
        { 2113708, 7, 25 },
        { 2113948, 12, 25 },
        { 2113847, 12, 25 },
        { 1516632, 21, 21 },
        { 1516840, 21, 21 },
        { 1517050, 21, 21 },
        { 1531329, 23, 17 },
        { 1532200, 23, 14 },
        { 1532342, 23, 22 },
        { 1532515, 23, 22 },
        { 1529526, 15, 15 },
        { 1529655, 15, 15 },
        { 1517583, 24, 4 },
        { 1517655, 24, 11 },
        { 1517741, 34, 23 },
        { 1517996, 34, 23 },
        { 1518247, 31, 21 },
        { 1518595, 31, 21 },
        { 1518422, 31, 21 },
        { 1518769, 31, 21 },
        { 1522561, 29, 23 },
        { 1522885, 29, 23 },
        { 1522076, 26, 23 },
        { 1522370, 26, 23 },
        { 1518940, 36, 25 },
        { 1519201, 36, 25 },
        { 1521262, 31, 22 },
        { 1521446, 31, 22 },
        { 1524157, 34, 23 },
        { 1524940, 34, 23 },
        { 1525237, 38, 24 },
        { 1525801, 26, 24 },
        { 1523068, 12, 23 },
        { 1523193, 12, 23 },
        { 1523317, 21, 21 },
        { 1523557, 21, 21 },
        { 1523654, 23, 21 },
        { 1523790, 23, 21 },
        { 1523907, 19, 21 },
        { 1524043, 19, 21 },
        { 1514531, 23, 23 },
        { 1512360, 23, 23 },
        { 1531466, 23, 17 },
        { 1533417, 17, 19 },
        { 1533308, 17, 19 },
        { 1533608, 24, 18 },
        { 1533518, 13, 13 },
        // The LEDs.
        { 1504087, 21, 21 },
        { 1506193, 21, 21 },
        { 1507276, 21, 21 },
        { 1505139, 21, 21 },
        { 1503740, 21, 21 },
        { 1505843, 21, 21 },
        { 1506927, 21, 21 },
        { 1504792, 21, 21 },
        { 1504340, 21, 21 },
        { 1506453, 21, 21 },
        { 1507532, 21, 21 },
        { 1505397, 21, 21 },
    };
    for (const auto& p : pictures) {
        const std::span<const std::uint8_t> bytes = StoreItem(p.item);
        // The checks below read up to byte 9, so a shorter item has to end the test here.
        ASSERT_GE(bytes.size(), 10u) << p.item;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a") << p.item;
        // A GIF header keeps its width in bytes 6 and 7 and its height in bytes 8 and 9, low byte
        // first. A width of 21 is therefore stored as 21, 0.
        EXPECT_EQ(bytes[6] | (bytes[7] << 8), p.width) << p.item;
        EXPECT_EQ(bytes[8] | (bytes[9] << 8), p.height) << p.item;
    }
}

// ---- analog sprites

TEST_F(SpriteKinds, SetPointBargraphTankAndThermometer)
{
    auto* point = Make<TNodRessSetPointAnalog>();
    auto* sprite = SpriteOf<TNodSpriteAna>(point);
    ASSERT_NE(sprite, nullptr);
    // The arguments after the page are unit, maximum, minimum and value. The value 50 lies at
    // pixel 100 of 200, and the pointer is drawn 3 pixels further left to centre it, hence
    // left:97px. The whole output is compared here, so a change in any attribute or space shows
    // up.
    const std::string bar = Written([&](THTMLPage& h) { sprite->WriteSetPointBarSprite(h, "m3", 100, 0, 50); });
    EXPECT_EQ(bar,
        std::string(kTable)
            + "<td style=\"width:204px;padding-left:3px;padding-right:3px;\"><div style=\"z-index:2;position:absolute;"
              "margin-top:3px;\"><table cellspacing=\"0\" cellpadding=\"0\" style=\"width:200px;height:19px;border:2px "
              "solid #000000;table-layout:fixed;\"><tr><td style=\"width:200px;background-color:#77FF77;\"></td></tr>"
              "</table></div><div style=\"left:97px;width:5px;height:25px;z-index:3;position:relative;\"><img "
              "align=\"middle\" src=\"/WEB/LIB.gif-2113770\" Border=\"0\" ></div></td>"
              "<td><span style=\"font-size:12;font-weight:Bold;margin-left:3px;margin-right:3px;\">50</span></td>"
              "<td><span style=\"font-size:12;font-weight:Bold;margin-left:3px;margin-right:3px;\">m3</span></td>"
              "</tr></table>");
    // Value chooses the drawing: a new sprite draws the bargraph, 1 the tank and 2 the
    // thermometer. Unit 0 hides the unit, although the next call still passes one.
    Set(*sprite, TSpriteAnaProp::Value, "1");
    Set(*sprite, TSpriteAnaProp::Unit, "0");
    // The value -4 is below the scale and pins at position 0, yet one pixel of fill remains, with
    // a margin of 23 above it. At the maximum the fill is 24 and the margin 0, so the two add up
    // to 24 in both cases.
    const std::string low = Written([&](THTMLPage& h) { sprite->WriteSetPointBarSprite(h, "m3", 100, 0, -4); });
    EXPECT_NE(low.find("height:1px;overflow:hidden;margin-top:23px;background-color:#77FF77;"), std::string::npos)
        << low;
    EXPECT_EQ(low.find("m3"), std::string::npos);
    const std::string full = Written([&](THTMLPage& h) { sprite->WriteSetPointBarSprite(h, "", 100, 0, 100); });
    EXPECT_NE(full.find("height:24px;overflow:hidden;margin-top:0px;"), std::string::npos) << full;
    Set(*sprite, TSpriteAnaProp::Value, "2");
    const std::string thermo = Written([&](THTMLPage& h) { sprite->WriteSetPointBarSprite(h, "", 100, 0, 100); });
    EXPECT_NE(thermo.find("<tr><td style=\"height:6px;\"></td></tr>"), std::string::npos);
    EXPECT_NE(thermo.find("LIB.gif-2113948"), std::string::npos);
}

// One value structure serves three drawings in turn. Changes to it and to the sprite carry over,
// so the alarm switched on for the bargraph is still on for the tank and the thermometer.
TEST_F(SpriteKinds, AnalogBargraphDrawsItsZonesAndAlarmFrame)
{
    auto* ress = Make<TNodRessAnalog>();
    auto* sprite = SpriteOf<TNodSpriteVAna>(ress);
    ASSERT_NE(sprite, nullptr);
    // The fields are integer digits, decimals, alarm, unit, manual, low level, high level,
    // maximum, minimum and value. The maximum stands before the minimum.
    TSpriteAnalogValues v { 3, 1, false, "bar", false, 20, 80, 100, 0, 0 };
    const std::string at0 = Written([&](THTMLPage& h) { sprite->WriteAnalogBarSprite(h, v); });
    const std::string sep = "<td style=\"width:1px;background-color:#000000;\">";
    EXPECT_NE(at0.find("border:2px solid #000000;table-layout:fixed;\"><tr>"
                       "<td style=\"width:39px;background-color:#7777FF;\"></td>"
                  + sep + "<td style=\"width:119px;background-color:#77FF77;\"></td>" + sep
                  + "<td style=\"width:40px;background-color:#FF7777;\"></td></tr>"),
        std::string::npos)
        << at0;
    // The value 0 lies at pixel 0, and the 3 pixels that centre the pointer take it to -3.
    EXPECT_NE(at0.find("left:-3px;"), std::string::npos);
    // Three integer digits and one decimal pad zero to 000,0, with a comma as the separator.
    EXPECT_NE(at0.find(">000,0</span>"), std::string::npos);
    EXPECT_NE(at0.find(">bar</span>"), std::string::npos);
    v.alarm = true;
    // The value 90 is above the high level of 80, which the tank drawn below needs for its high
    // colour. The red frame comes from the alarm flag.
    v.value = 90;
    const std::string alarm = Written([&](THTMLPage& h) { sprite->WriteAnalogBarSprite(h, v); });
    EXPECT_NE(alarm.find("border:2px solid #FF0000;table-layout:fixed;"), std::string::npos);

    // Tank and thermometer: the fill turns to the high zone's colour above the high level, the low one's below.
    Set(*sprite, TSpriteVAnaProp::Value, "1");
    // On a height of 23 pixels the value 90 gives 20.7, cut to 20, which leaves the 3 pixels of
    // margin above the fill.
    const std::string tank = Written([&](THTMLPage& h) { sprite->WriteAnalogBarSprite(h, v); });
    EXPECT_NE(tank.find("margin-top:3px;background-color:#FF7777;\"></div>"), std::string::npos) << tank;
    EXPECT_NE(tank.find("border:2px solid #FF0000;border-top:0px;"), std::string::npos);
    // The value 5 is below the low level of 20, so the thermometer's fill takes the low colour.
    v.value = 5;
    Set(*sprite, TSpriteVAnaProp::Value, "2");
    // The level marks add up like those of the bargraph, from top to bottom: 4 + 1 + 11 + 1 + 2 =
    // 19.
    const std::string thermo = Written([&](THTMLPage& h) { sprite->WriteAnalogBarSprite(h, v); });
    EXPECT_NE(thermo.find("background-color:#7777FF;\"></div>"), std::string::npos) << thermo;
    EXPECT_NE(thermo.find("LIB.gif-2113847"), std::string::npos);
    // Thermometer rows for levels 20/80 on 19 pixels: E = 3, K = 15 -> high 4, neutral 11, low 2.
    EXPECT_NE(thermo.find("<tr><td style=\"height:4px;\"></td></tr><tr><td style=\"height:1px;background-color:#000000;"
                          "\"></td></tr><tr><td style=\"height:11px;\"></td></tr><tr><td style=\"height:1px;"
                          "background-color:#000000;\"></td></tr><tr><td style=\"height:2px;\"></td></tr>"),
        std::string::npos)
        << thermo;
}

TEST_F(SpriteKinds, AnalogGaugeMeterAndManualIcon)
{
    auto* sprite = SpriteOf<TNodSpriteVAna>(Make<TNodRessAnalog>());
    ASSERT_NE(sprite, nullptr);
    Set(*sprite, TSpriteVAnaProp::Value, "3");
    Set(*sprite, TSpriteVAnaProp::Manual, "1");
    // The levels are 20 and 80. The values 20 and 19 share the low picture and 80 already has the
    // high one, so each level belongs to its outer zone, and 50 gets the picture between.
    const struct {
        double value;
        std::int32_t image;
    } gauges[] = { { 20, 1516632 }, { 19, 1516632 }, { 50, 1516840 }, { 80, 1517050 } };
    for (const auto& g : gauges) {
        const std::string out = Written([&](THTMLPage& h) {
            sprite->WriteAnalogBarSprite(h, { 0, 0, false, "", true, 20, 80, 100, 0, g.value });
        });
        EXPECT_NE(out.find("LIB.gif-" + std::to_string(g.image)), std::string::npos) << g.value;
        // Non-breaking spaces join the words of the title. The icon has to be in the first cell,
        // ahead of the gauge picture.
        EXPECT_TRUE(FirstCellHas(out, "LIB.gif-1532200\"  title=\"Forced&nbsp;in&nbsp;Manual&nbsp;Mode\">")) << out;
    }
    // The digit meter replaces the gauge. The manual icon and the unit are switched off so that
    // the digits are the sole content and the whole output can be compared.
    Set(*sprite, TSpriteVAnaProp::Value, "4");
    Set(*sprite, TSpriteVAnaProp::Count, "1");
    Set(*sprite, TSpriteVAnaProp::Manual, "0");
    Set(*sprite, TSpriteVAnaProp::Unit, "0");
    // Four integer digits and two decimals turn 12.5 into 0012 and 50, which makes six cells. The
    // separator has no cell of its own: the change of colours marks where the decimals begin.
    const std::string meter = Written([&](THTMLPage& h) {
        sprite->WriteAnalogBarSprite(h, { 4, 2, false, "", false, 20, 80, 100, 0, 12.5 });
    });
    const std::string white
        = "<td style=\"border:1px solid #000000;width:15px;background-color:#000000;color:#FFFFFF;\">";
    const std::string mine
        = "<td style=\"border:1px solid #000000;width:15px;background-color:#7777FF;color:#77FF77;\">";
    EXPECT_EQ(meter,
        std::string(kTable)
            + "<td style=\"padding-left:3px;padding-right:3px;\"><table cellspacing=\"0\" cellpadding=\"0\" "
              "style=\"font:bold 12pt Courier;text-align:center;table-layout:fixed;border:1px solid #000000;\"><tr>"
            + white + "0</td>" + white + "0</td>" + white + "1</td>" + white + "2</td>" + mine + "5</td>" + mine
            + "0</td></tr></table></td></tr></table>");
}

TEST_F(SpriteKinds, ImportExportAnalogShowsTheChosenValueAndFollowsTheExchangeKind)
{
    // The sprite is made directly, with no resource to feed it, so what it shows comes from the
    // structure passed to each call.
    auto* own = TNod::Create(TNodSpriteIEAna::StaticClass(), "Sprite", *plant);
    ASSERT_NE(own, nullptr);
    auto* sprite = own->As<TNodSpriteIEAna>();
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->Kind(), 3);
    // The four values differ, so the digit in the output tells which one was drawn.
    TSpriteIEAnalogValues v;
    v.output = 1;
    v.import = 2;
    v.exportValue = 3;
    v.input = 4;
    v.outputMaximum = 10;
    v.inputMaximum = 100;
    v.outputManual = true;
    v.importAlarm = true;
    Set(*sprite, TSpriteVAnaProp::Manual, "1");
    Set(*sprite, TSpriteVAnaProp::Unit, "0");
    // The pointer shows which scale was used. Input 4 and export 3 on a maximum of 100 lie at
    // pixels 8 and 6; import 2 and output 1 on a maximum of 10 lie at 40 and 20. Less the 3 pixels
    // of centring, that makes 5, 3, 37 and 17.
    const struct {
        int kind;
        const char* text;
        const char* pointer;
        const char* icon;
        const char* frame;
    } cases[] = {
        { 0, ">4</span>", "left:5px;", nullptr, "#000000" },
        { 1, ">3</span>", "left:3px;", "title=\"Export:&nbsp;Automatic\"", "#000000" },
        { 2, ">2</span>", "left:37px;", nullptr, "#000000" },
        { 3, ">1</span>", "left:17px;", "title=\"Output:&nbsp;Forced&nbsp;in&nbsp;Manual&nbsp;Mode\"", "#FF0000" },
    };
    for (const auto& c : cases) {
        Set(*sprite, TSpriteVAnaProp::Kind, std::to_string(c.kind));
        const std::string out = Written([&](THTMLPage& h) { sprite->WriteIEAnalogSprite(h, v); });
        EXPECT_NE(out.find(c.text), std::string::npos) << c.kind << out;
        EXPECT_NE(out.find(c.pointer), std::string::npos) << c.kind << out;
        EXPECT_NE(out.find(std::string("border:2px solid ") + c.frame), std::string::npos) << c.kind;
        // Input and import have no manual state to show, so a title anywhere in their output would
        // mean a stray icon.
        if (c.icon != nullptr)
            EXPECT_NE(out.find(c.icon), std::string::npos) << c.kind << out;
        else
            EXPECT_EQ(out.find("title="), std::string::npos) << c.kind << out;
    }
    // Update adapts a chosen kind that the exchange no longer offers. With import only, 0 becomes
    // 2; with export only, 2 becomes 1, and so does 3. The steps depend on each other, because
    // each starts from the kind the last one left.
    Set(*sprite, TSpriteVAnaProp::Kind, "0");
    sprite->Update(1);
    EXPECT_EQ(sprite->Kind(), 2) << "import only: the input becomes the import";
    sprite->Update(2);
    EXPECT_EQ(sprite->Kind(), 1) << "export only: the import becomes the export";
    Set(*sprite, TSpriteVAnaProp::Kind, "3");
    sprite->Update(2);
    EXPECT_EQ(sprite->Kind(), 1);
    const std::string settings = Written([&](THTMLPage& h) { sprite->WriteSettings(h); });
    EXPECT_NE(settings.find(">Input<"), std::string::npos);
    EXPECT_EQ(settings.find(">Import<"), std::string::npos) << "export only offers input and export";
}

// ---- Boolean sprites

TEST_F(SpriteKinds, NewDigitalResourceDrawsItsCheckboxExactly)
{
    auto* ress = Make<TNodRessDigital>();
    ASSERT_NE(ress, nullptr);
    EXPECT_TRUE(ress->ChildById(TRessProp::SpriteEnabled)->GetBool());
    auto* sprite = SpriteOf<TNodSpriteVBool>(ress);
    ASSERT_NE(sprite, nullptr);
    const std::string off = Written([&](THTMLPage& h) { ress->WriteSpriteOrValue(h); });
    EXPECT_NE(off.find("LIB.gif-1529655\"  title=\"OFF\""), std::string::npos) << off;
    // Manual mode on its own does not change the drawing at once: the resource has to get past its
    // start and run for a while before its value turns true. The value is asserted first, so that
    // a failure there is not mistaken for a wrong picture.
    Set(*ress, TRessDigitalProp::Manual, "1");
    PastStart();
    Advance(1000);
    ASSERT_TRUE(ress->Value());
    EXPECT_EQ(Written([&](THTMLPage& h) { ress->WriteSpriteOrValue(h); }),
        "<table cellspacing=\"0\" cellpadding=\"0\" style=\"height:25px;margin:0px;border:0px;\"><tr><td><img "
        "style=\"border:0px;margin-left:3px;margin-right:3px;\" src=\"/WEB/LIB.gif-1529526\"  title=\"ON\"></td></tr>"
        "</table>");
}

TEST_F(SpriteKinds, BooleanStylesLEDsAndManualIcons)
{
    auto* sprite = SpriteOf<TNodSpriteVBool>(Make<TNodRessDigital>());
    ASSERT_NE(sprite, nullptr);
    // Returns the item number of the last picture in the output. Searching from the end skips an
    // icon that may stand before it, and the numbers used here have seven digits. Without a
    // picture the result is empty.
    const auto image = [&](bool state) {
        const std::string out
            = Written([&](THTMLPage& h) { sprite->WriteDigitalSprite(h, state, "Stopped", 0, "Running"); });
        const std::size_t at = out.rfind("LIB.gif-");
        return at == std::string::npos ? std::string() : out.substr(at + 8, 7);
    };
    // Each style must give its own pair of pictures, so a mix-up of the two states fails as surely
    // as a wrong style.
    const struct {
        const char* style;
        const char* on;
        const char* off;
    } styles[] = { { "0", "1529526", "1529655" }, { "4", "1505843", "1506193" }, { "5", "1522561", "1522885" },
        { "14", "1514531", "1512360" }, { "9", "1525237", "1525801" } };
    for (const auto& s : styles) {
        Set(*sprite, TSpriteBoolProp::Value, s.style);
        EXPECT_EQ(image(true), s.on) << s.style;
        EXPECT_EQ(image(false), s.off) << s.style;
    }
    // Some styles have a setting of their own that picks a variant: Breaker for style 3, Valve for
    // style 7 and LEDTrue for style 4. With style 4 the true picture was 1505843 above, and
    // LEDTrue 11 changes it to 1505397.
    Set(*sprite, TSpriteBoolProp::Value, "3");
    Set(*sprite, TSpriteBoolProp::Breaker, "1");
    EXPECT_EQ(image(true), "1518595");
    Set(*sprite, TSpriteBoolProp::Value, "7");
    Set(*sprite, TSpriteBoolProp::Valve, "1");
    EXPECT_EQ(image(false), "1521446");
    Set(*sprite, TSpriteBoolProp::Value, "4");
    Set(*sprite, TSpriteBoolProp::LEDTrue, "11");
    EXPECT_EQ(image(true), "1505397");

    // Back to the checkbox, now with the manual icon and the label switched on; both settings hold
    // for the whole table below.
    Set(*sprite, TSpriteBoolProp::Value, "0");
    Set(*sprite, TSpriteBoolProp::Manual, "1");
    Set(*sprite, TSpriteBoolProp::Libelle, "1");
    // Mode changes both the wording and the picture for the same manual state. State 1 reads Work
    // in mode 0 and Fault in mode 1, and the two pictures swap places, so neither value tells the
    // icon alone. The unknown state 7 must draw no icon.
    const struct {
        int manual;
        const char* mode;
        const char* icon;
    } icons[] = {
        { 0, "0", "LIB.gif-1531329\"  title=\"Automatic\"" },
        { 1, "0", "LIB.gif-1532342\"  title=\"Forced&nbsp;in&nbsp;Manual&nbsp;Mode&nbsp;(Work)\"" },
        { 2, "0", "LIB.gif-1532515\"  title=\"Forced&nbsp;in&nbsp;Manual&nbsp;Mode&nbsp;(Stop)\"" },
        { 1, "1", "LIB.gif-1532515\"  title=\"Forced&nbsp;in&nbsp;Manual&nbsp;Mode&nbsp;(Fault)\"" },
        { 2, "1", "LIB.gif-1532342\"  title=\"Forced&nbsp;in&nbsp;Manual&nbsp;Mode&nbsp;(Normal)\"" },
        { 7, "1", nullptr },
    };
    for (const auto& c : icons) {
        Set(*sprite, TSpriteBoolProp::Mode, c.mode);
        const std::string out
            = Written([&](THTMLPage& h) { sprite->WriteDigitalSprite(h, false, "Off<", c.manual, "On"); });
        if (c.icon != nullptr)
            EXPECT_TRUE(FirstCellHas(out, c.icon)) << out;
        else
            EXPECT_EQ(Count(out, "<img"), 1u) << out;
        EXPECT_NE(out.find(">Off&lt;</span></td></tr></table>"), std::string::npos) << "the label, escaped";
    }
}

TEST_F(SpriteKinds, CustomPicturesAreCheckedAndMinusOneStoresTheCustomStyle)
{
    auto* point = Make<TNodRessSetPointDigital>();
    auto* sprite = SpriteOf<TNodSpriteBool>(point);
    ASSERT_NE(sprite, nullptr);
    // The setting is a single byte, so -1 is stored as 255. The casts below make the comparison
    // independent of whether the byte is read as signed, and the settings page has to turn it back
    // into -1 to mark the right option.
    Set(*sprite, TSpriteBoolProp::Value, "-1");
    EXPECT_EQ(static_cast<std::uint8_t>(sprite->Style()), 255);
    EXPECT_EQ(static_cast<std::uint8_t>(sprite->ChildById(TSpriteBoolProp::Value)->GetSmall()), 255);
    const std::string settings = Written([&](THTMLPage& h) {
        h.SetPageNod(sprite);
        sprite->WriteSettings(h);
    });
    EXPECT_NE(settings.find("<option value=\"-1\" selected"), std::string::npos) << settings;
    EXPECT_NE(settings.find("False&nbsp;status&nbsp;icon"), std::string::npos);
    EXPECT_NE(settings.find("True&nbsp;status&nbsp;icon"), std::string::npos);

    // The numbers test both ends of the accepted range: 1 and 506 are inside, 0 and 507 just
    // outside, and 9999 far beyond.
    const struct {
        const char* number;
        bool drawn;
    } pictures[] = { { "0", false }, { "1", true }, { "506", true }, { "507", false }, { "9999", false } };
    Set(*sprite, TSpriteBoolProp::Libelle, "1");
    for (const auto& p : pictures) {
        Set(*sprite, TSpriteBoolProp::IconTrue, p.number);
        const std::string out = Written([&](THTMLPage& h) { sprite->WriteBoolSprite(h, true, "no", "yes"); });
        // A number inside the range may still have no picture in the store, which comes back as 0.
        // Such a number is then expected to behave like one outside the range.
        const std::int32_t item = static_cast<std::int32_t>(StoreImageItem(std::stoi(p.number)));
        if (p.drawn && item != 0) {
            EXPECT_NE(out.find("LIB.gif-" + std::to_string(item) + "\"  title=\"yes\""), std::string::npos)
                << p.number << out;
        } else {
            EXPECT_EQ(out.find("<img"), std::string::npos) << p.number;
            EXPECT_EQ(out.find("<td></td>"), std::string::npos) << "no empty cell either";
        }
        EXPECT_NE(out.find(">yes</span>"), std::string::npos) << "the label stays";
    }
}

TEST_F(SpriteKinds, ImportExportBooleanShowsItsValueWithTheExportPrefix)
{
    auto* own = TNod::Create(TNodSpriteIEBool::StaticClass(), "Sprite", *plant);
    auto* sprite = own != nullptr ? own->As<TNodSpriteIEBool>() : nullptr;
    ASSERT_NE(sprite, nullptr);
    Set(*sprite, TSpriteBoolProp::Manual, "1");
    Set(*sprite, TSpriteBoolProp::Kind, "1");
    // The state drawn is the export value, passed as true while the value before it is false. The
    // ON picture with the title T therefore proves that kind 1 picks the right one.
    const std::string out
        = Written([&](THTMLPage& h) { sprite->WriteIEDigitalSprite(h, false, true, 0, "T", "F", false, false); });
    EXPECT_NE(out.find("LIB.gif-1531329\"  title=\"Export:&nbsp;Automatic\""), std::string::npos) << out;
    EXPECT_NE(out.find("LIB.gif-1529526\"  title=\"T\""), std::string::npos) << out;
    // With import only, the export shown until now is no longer offered, so kind 1 becomes 2.
    sprite->Update(1);
    EXPECT_EQ(sprite->Kind(), 2);
    const std::string settings = Written([&](THTMLPage& h) { sprite->WriteSettings(h); });
    EXPECT_NE(settings.find("Import&nbsp;value"), std::string::npos);
    EXPECT_EQ(settings.find(">Export<"), std::string::npos);
}

// ---- string sprites

TEST_F(SpriteKinds, StringBoxCutsEscapesAndStylesItsText)
{
    auto* point = Make<TNodRessSetPointString>();
    auto* sprite = SpriteOf<TNodSpriteStr>(point);
    ASSERT_NE(sprite, nullptr);
    // The markup around the text is kept in two pieces, so each case below can be compared whole
    // and differs just in its text.
    const std::string open = "<td style=\"padding-left:3px;padding-right:3px;\"><table cellspacing=\"0\" "
                             "style=\"text-align:center;font-size:12;color:#000000;border:0px;\"><tr><td>";
    const std::string close = "</td></tr></table></td></tr></table>";
    const std::string forty(40, 'a');
    // Forty characters fit. With 41 the text is cut to 37 and three dots are added, which is 40
    // again. Control characters vanish without leaving a space, markup is escaped, and an empty
    // text still draws its box.
    const struct {
        std::string text;
        std::string shown;
    } texts[] = {
        { forty, forty },
        { forty + "b", std::string(37, 'a') + "..." },
        { "<b>", "&lt;b&gt;" },
        { "a\x01\nb\tc", "abc" },
        { "", "" },
    };
    for (const auto& t : texts)
        EXPECT_EQ(Written([&](THTMLPage& h) { sprite->WriteStringSprite(h, t.text); }),
            std::string(kTable) + open + t.shown + close)
            << t.text;

    // Font style 3 combines bold and italic. The background colour is given without its number
    // sign and still comes out as #FFFF00.
    Set(*sprite, TSpriteStrProp::FontStyle, "3");
    Set(*sprite, TSpriteStrProp::Background, "1");
    Set(*sprite, TSpriteStrProp::BackColor, "FFFF00");
    Set(*sprite, TSpriteStrProp::Border, "1");
    // A colour name and a number sign with six hex digits pass. Other texts leave the colour empty
    // while the width and line style stay. The fourth case shows why: copied as it is, its
    // semicolon would add a second property to the style.
    const struct {
        const char* frame;
        const char* style;
    } frames[] = { { "red", "border:2px solid red;" }, { "#00ff00", "border:2px solid #00ff00;" },
        { "---", "border:2px solid ;" }, { "red;background:url(x)", "border:2px solid ;" },
        { "#12345", "border:2px solid ;" } };
    for (const auto& f : frames) {
        Set(*sprite, TSpriteStrProp::FrameColor, f.frame);
        const std::string out = Written([&](THTMLPage& h) { sprite->WriteStringSprite(h, "x"); });
        EXPECT_NE(out.find(std::string("color:#000000;background-color:#FFFF00;") + f.style
                      + "font-weight:Bold;font-style:italic;\">"),
            std::string::npos)
            << f.frame << out;
    }
}

TEST_F(SpriteKinds, StringResourceAndExchangeIcons)
{
    auto* ress = Make<TNodRessString>();
    auto* sprite = SpriteOf<TNodSpriteVStr>(ress);
    ASSERT_NE(sprite, nullptr);
    // The state icon is off until this setting turns it on. The last argument then chooses between
    // forced and automatic.
    Set(*sprite, TSpriteStrProp::State, "1");
    EXPECT_NE(Written([&](THTMLPage& h) {
        sprite->WriteStringValueSprite(h, "t", true);
    }).find("LIB.gif-1532200\"  title=\"Forced&nbsp;in&nbsp;Manual&nbsp;Mode\""),
        std::string::npos);
    EXPECT_NE(Written([&](THTMLPage& h) {
        sprite->WriteStringValueSprite(h, "t", false);
    }).find("LIB.gif-1531329\"  title=\"Automatic\""),
        std::string::npos);

    auto* own = TNod::Create(TNodSpriteIEStr::StaticClass(), "Sprite", *plant);
    auto* ie = own != nullptr ? own->As<TNodSpriteIEStr>() : nullptr;
    ASSERT_NE(ie, nullptr);
    // The icon setting is on from here, so its absence for the output comes from the kind and not
    // from the setting. Switching to kind 1 then shows the same forced flag with the export
    // prefix.
    Set(*ie, TSpriteStrProp::IEState, "1");
    const std::string output
        = Written([&](THTMLPage& h) { ie->WriteIEStringSprite(h, "in", "ex", true, "out", "im"); });
    EXPECT_EQ(output.find("<img"), std::string::npos) << "the output text has no icon";
    EXPECT_NE(output.find("<td>out</td>"), std::string::npos);
    Set(*ie, TSpriteStrProp::Kind, "1");
    const std::string exported
        = Written([&](THTMLPage& h) { ie->WriteIEStringSprite(h, "in", "ex", true, "out", "im"); });
    EXPECT_NE(exported.find("title=\"Export:&nbsp;Forced&nbsp;in&nbsp;Manual&nbsp;Mode\""), std::string::npos)
        << exported;
    EXPECT_NE(exported.find("<td>ex</td>"), std::string::npos);
    // Import only turns the chosen export into the import, as it does for the analog and Boolean
    // sprites.
    ie->Update(1);
    EXPECT_EQ(ie->Kind(), 2);
}

// ---- the counter sprite

TEST_F(SpriteKinds, CounterBoxIconsShotAndDelta)
{
    auto* counter = Make<TNodRessCptDcpt>();
    auto* sprite = SpriteOf<TNodSpriteCpt>(counter);
    ASSERT_NE(sprite, nullptr);
    // The settings are addressed by their raw ids and all set to 1, so every optional part checked
    // below can appear in a single output.
    for (const char* id : { "2", "3", "4", "5", "6", "7" }) Set(*sprite, std::stoi(id), "1");
    // Set and inhibit are both active, which puts their order of precedence to the test. The last
    // two numbers are rounded to whole ones: 3.7 is shown as 4 and -2.2 as -2.
    TSpriteCounterValues v { "0012,5", "kWh", true, false, true, true, 3.7, -2.2 };
    const std::string out = Written([&](THTMLPage& h) { sprite->WriteCounterSprite(h, v); });
    const std::string white = "width:15px;background-color:#000000;color:#FFFFFF;\">";
    const std::string mine = "width:15px;background-color:#FFFFFF;color:#000000;\">";
    EXPECT_NE(out.find(white + "0</td>"), std::string::npos);
    // The cell of the 2 is followed directly by that of the 5, so the comma of 0012,5 gets no
    // cell. The digit after it has the two colours exchanged.
    EXPECT_NE(out.find(white + "2</td><td style=\"border:1px solid #000000;" + mine + "5</td>"), std::string::npos)
        << out;
    EXPECT_NE(out.find("LIB.gif-1532342\"  title=\"Set\""), std::string::npos) << "set wins over inhibit";
    EXPECT_NE(out.find(">kWh</span>"), std::string::npos);
    EXPECT_NE(out.find("LIB.gif-1533417\"  title=\"Countdown\""), std::string::npos);
    EXPECT_NE(out.find("LIB.gif-1533608\"  title=\"Shot\"></td><td><span style=\"font-size:12;font-weight:Bold;"
                       "margin-left:0px;margin-right:3px;\">4</span>"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("margin-right:3px;\">-2</span>"), std::string::npos);

    // Through the resource: the value formatted with its digits.
    Set(*counter, TRessCounterProp::Integer, "4");
    Set(*counter, TRessCounterProp::Decimal, "1");
    Set(*counter, TRessCounterProp::Value, "12.5");
    const std::string cell = Written([&](THTMLPage& h) { counter->WriteSpriteOrValue(h); });
    EXPECT_EQ(Count(cell, "width:15px;background-color:#000000;color:#FFFFFF;\">"), 4u) << cell;
    EXPECT_NE(cell.find(mine + "5</td>"), std::string::npos) << cell;
}

// ---- the chronometer's sprite

TEST_F(SpriteKinds, ChronometerShowsItsCountInItsDisplayMode)
{
    auto* sprite = SpriteOf<TNodSpriteChrono>(Make<TNodRessChrono>());
    ASSERT_NE(sprite, nullptr);
    Set(*sprite, TSpriteChronoProp::State, "1");
    Set(*sprite, TSpriteChronoProp::Direction, "1");
    // A count of 90 with the next two flags on gives the titles Run and Countdown checked below.
    // The structure is used again for the seven-segment display.
    const TSpriteChronoValues running { 90, true, true, false, false };
    const std::string seconds = Written([&](THTMLPage& h) { sprite->WriteChronoSprite(h, running); });
    const std::string cell
        = "<td style=\"border:1px solid #000000;width:15px;background-color:#000000;color:#FFFFFF;\">";
    // In seconds the count fills five places, so 90 becomes 00090.
    EXPECT_NE(seconds.find(cell + "0</td>" + cell + "0</td>" + cell + "0</td>" + cell + "9</td>" + cell + "0</td>"),
        std::string::npos)
        << seconds;
    EXPECT_NE(seconds.find(">Seconds</span>"), std::string::npos);
    EXPECT_NE(seconds.find("LIB.gif-1531329\"  title=\"Run\""), std::string::npos);
    EXPECT_NE(seconds.find("LIB.gif-1533417\"  title=\"Countdown\""), std::string::npos);
    // In this mode 90 seconds read 00:01, that is no hours and one minute; the remaining 30
    // seconds are not shown. The colon takes a cell like a digit.
    Set(*sprite, TSpriteChronoProp::Value, "5");
    const std::string clock = Written([&](THTMLPage& h) {
        sprite->WriteChronoSprite(h, { 90, false, false, true, true });
    });
    EXPECT_NE(clock.find(cell + "0</td>" + cell + "0</td>" + cell + ":</td>" + cell + "0</td>" + cell + "1</td>"),
        std::string::npos)
        << clock;
    EXPECT_NE(clock.find("title=\"Reset\""), std::string::npos) << "reset wins over set";
    Set(*sprite, TSpriteChronoProp::Value, "12");
    const std::string segments = Written([&](THTMLPage& h) { sprite->WriteChronoSprite(h, running); });
    // Two colons mean three groups, so this mode adds a third group to the two of the clock above.
    EXPECT_EQ(Count(segments, "LIB.gif-1512040"), 2u) << "two colons in seven segments" << segments;
    // Of the modes 0 to 14, mode 0 alone has no format.
    for (int mode = 0; mode <= 14; ++mode) EXPECT_EQ(TNodSpriteChrono::ModeFormat(mode) == 0, mode == 0) << mode;
}

// ---- every resource with a sprite, and values a sprite must survive

TEST_F(SpriteKinds, EveryBoundResourceMakesItsSpriteKindAndWritesOneTable)
{
    // The table pairs each resource with the sprite class it must make by itself; the test never
    // creates a sprite. The resources are made while the table is filled, so a failed one shows up
    // as null in the loop.
    const struct {
        const char* name;
        TNodRess* ress;
        const TNodClass& sprite;
    } cases[] = {
        { "digital", Make<TNodRessDigital>(), TNodSpriteVBool::StaticClass() },
        { "analog", Make<TNodRessAnalog>(), TNodSpriteVAna::StaticClass() },
        { "string", Make<TNodRessString>(), TNodSpriteVStr::StaticClass() },
        { "transfer law", Make<TNodRessLT>(), TNodSpriteVAna::StaticClass() },
        { "digital set point", Make<TNodRessSetPointDigital>(), TNodSpriteBool::StaticClass() },
        { "analog set point", Make<TNodRessSetPointAnalog>(), TNodSpriteAna::StaticClass() },
        { "string set point", Make<TNodRessSetPointString>(), TNodSpriteStr::StaticClass() },
        { "counter", Make<TNodRessCptDcpt>(), TNodSpriteCpt::StaticClass() },
        { "chronometer", Make<TNodRessChrono>(), TNodSpriteChrono::StaticClass() },
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.ress, nullptr) << c.name;
        EXPECT_TRUE(c.ress->ChildById(TRessProp::SpriteEnabled)->GetBool()) << c.name;
        TNodSprite* sprite = c.ress->Sprite();
        ASSERT_NE(sprite, nullptr) << c.name;
        // Comparing the addresses of the class objects demands exactly this class, so a derived
        // sprite class would not pass.
        EXPECT_EQ(&sprite->Class(), &c.sprite) << c.name;
        const std::string cell = Written([&](THTMLPage& h) { c.ress->WriteSpriteOrValue(h); });
        // A search from the end that may start no later than position 0 is a test for a prefix and
        // does not scan the rest of the text.
        EXPECT_EQ(cell.rfind(kTable, 0), 0u) << c.name << cell;
        EXPECT_TRUE(cell.ends_with("</tr></table>")) << c.name << cell;
    }
}

TEST_F(SpriteKinds, SettingsTravelWithACopyOfTheResource)
{
    auto* ress = Make<TNodRessAnalog>("Level");
    auto* sprite = SpriteOf<TNodSpriteVAna>(ress);
    ASSERT_NE(sprite, nullptr);
    // One number and one text are changed, so the copy is checked for both sorts of value. They
    // are read from the copy's own sprite child, which shows that the sprite is duplicated along
    // with its resource.
    Set(*sprite, TSpriteVAnaProp::Value, "4");
    Set(*sprite, TSpriteVAnaProp::ColorZone1, "#123456");
    TNod* copy = ress->Duplicate("Level2");
    ASSERT_NE(copy, nullptr);
    TNod* copied = copy->ChildById(TRessProp::Sprite);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->ChildById(TSpriteVAnaProp::Value)->GetSmall(), 4);
    EXPECT_EQ(copied->ChildById(TSpriteVAnaProp::ColorZone1)->GetValueText(), "#123456");
}

TEST_F(SpriteKinds, RandomValuesAlwaysGiveOneClosedTable)
{
    auto* ana = SpriteOf<TNodSpriteVAna>(Make<TNodRessAnalog>());
    auto* point = SpriteOf<TNodSpriteAna>(Make<TNodRessSetPointAnalog>());
    auto* boolean = SpriteOf<TNodSpriteVBool>(Make<TNodRessDigital>());
    auto* text = SpriteOf<TNodSpriteVStr>(Make<TNodRessString>());
    auto* counter = SpriteOf<TNodSpriteCpt>(Make<TNodRessCptDcpt>());
    ASSERT_TRUE(ana && point && boolean && text && counter);
    // The fixed seed makes the generator give the same numbers on each run, so a failure can be
    // repeated.
    std::mt19937 random(94);
    // These values tend to break scaling: not-a-number, both infinities, numbers so large that
    // their difference overflows, both zeros and the smallest positive double.
    const double special[] = { std::nan(""), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 1e308, -1e308, 0, -0.0, 5e-324 };
    // About one pick in three is a special value; the others are spread between minus and plus one
    // million. Levels and limits are picked independently, so reversed and overlapping scales turn
    // up as well.
    const auto pick = [&]() -> double {
        if (random() % 3 == 0) return special[random() % std::size(special)];
        return std::uniform_real_distribution<double>(-1e6, 1e6)(random);
    };
    for (int n = 0; n < 400; ++n) {
        Set(*ana, TSpriteVAnaProp::Value, std::to_string(random() % 5));
        Set(*point, TSpriteAnaProp::Value, std::to_string(random() % 3));
        // The range is -1 to 14, so the custom style is drawn as well as the built-in ones.
        Set(*boolean, TSpriteBoolProp::Value, std::to_string(static_cast<int>(random() % 16) - 1));
        std::string junk;
        // Up to 59 bytes of any value, including zero bytes, quotes, angle brackets and sequences
        // that are not valid text.
        for (int i = random() % 60; i > 0; --i) junk += static_cast<char>(random() % 256);
        const std::string outputs[] = {
            Written([&](THTMLPage& h) {
                // The digit counts run from -2 to 17 and the decimals from -2 to 9, so negative
                // counts have to be handled by the writer.
                ana->WriteAnalogBarSprite(h,
                    { static_cast<int>(random() % 20) - 2, static_cast<int>(random() % 12) - 2, random() % 2 == 0, junk,
                        true, pick(), pick(), pick(), pick(), pick() });
            }),
            Written([&](THTMLPage& h) { point->WriteSetPointBarSprite(h, junk, pick(), pick(), pick()); }),
            Written([&](THTMLPage& h) {
                // The manual state runs from -1 to 3, which takes in values on both sides of the
                // states 0, 1 and 2 that have icons.
                boolean->WriteDigitalSprite(h, random() % 2 == 0, junk, static_cast<int>(random() % 5) - 1, junk);
            }),
            Written([&](THTMLPage& h) { text->WriteStringValueSprite(h, junk, random() % 2 == 0); }),
            Written([&](THTMLPage& h) {
                counter->WriteCounterSprite(h, { junk, junk, true, false, false, false, pick(), pick() });
            }),
        };
        for (const std::string& out : outputs) {
            // Only the frame is checked, since the contents are random: the shared prefix at the
            // start and the closing row and table at the end. A fatal assertion stops at the first
            // bad output and prints it.
            ASSERT_EQ(out.rfind(kTable, 0), 0u) << out;
            ASSERT_TRUE(out.ends_with("</tr></table>")) << out;
            ASSERT_EQ(out.find('<', kTable.size()) == std::string::npos, false);
            ASSERT_EQ(out.find("<script"), std::string::npos);
        }
    }
}

} // namespace
