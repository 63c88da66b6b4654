// The sprite base: the building blocks byte for byte, and the sprite a resource makes, frees and writes.

#include "resources/Sprite.h"

#include "html/HTMLBuffer.h"
#include "kernel/BDRess.h"
#include "resources/RessFixtures.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string_view>

namespace {

// Each call gets a fresh page buffer, so the returned text holds only what that one function
// wrote. This lets the tests compare whole strings instead of searching for parts.
std::string Written(const std::function<void(THTMLPage&)>& write)
{
    THTMLBuffer html;
    write(html);
    return html.ToString();
}

// One row of the table below. The write function receives the page base class, not the buffer, so
// it can use only what any page offers. The expected text is compared in full, blanks and quotes
// included; the name appears only in a failure message.
struct TBlockCase {
    const char* name;
    std::function<void(THTMLPage&)> write;
    std::string expected;
};

TEST(SpriteBlocks, WriteAsTheServedPagesExpect)
{
    // Pictures are addressed as the library path, a dash and the picture number, here 7. Rows with
    // other pictures spell the address out, as the state header does with 2118289.
    const std::string url7 = "/WEB/LIB.gif-7";
    // Picture number 0 means no picture: the bare image writes nothing, but a cell function still
    // writes its empty cell, so a row keeps its columns. A width or height of 0 or less leaves
    // that style out. Colours may come with or without the leading #: "00FF00" is written as
    // #00FF00, while "---", "." and an empty text write none. In the inverse box "12,5" gives
    // three cells, 1, 2 and 5, because the comma only switches the colours; in the plain box "7,"
    // the comma has a cell of its own.
    const std::vector<TBlockCase> cases = {
        { "table", [](THTMLPage& h) { TNodSprite::BeginTable(h); },
            "<table cellspacing=\"0\" cellpadding=\"0\" style=\"height:25px;margin:0px;border:0px;\"><tr>" },
        { "image without title", [](THTMLPage& h) { TNodSprite::WriteImage(h, 7, 0, "0", "3"); },
            "<img style=\"border:0px;margin-left:0px;margin-right:3px;\" src=\"" + url7 + "\" >" },
        { "image 0 writes nothing", [](THTMLPage& h) { TNodSprite::WriteImage(h, 0, 67299, "3", "3"); }, "" },
        { "image, translated title", [](THTMLPage& h) { TNodSprite::WriteImage(h, 7, 67299, "3", "0"); },
            "<img style=\"border:0px;margin-left:3px;margin-right:0px;\" src=\"" + url7 + "\"  title=\"Connected\">" },
        { "image, literal title escaped", [](THTMLPage& h) { TNodSprite::WriteImage2(h, 7, "a\"<b", "3", "3"); },
            "<img style=\"border:0px;margin-left:3px;margin-right:3px;\" src=\"" + url7
                + "\"  title=\"a&quot;&lt;b\">" },
        { "image cell keeps its cell for image 0", [](THTMLPage& h) { TNodSprite::ImageCell(h, 0, 5); }, "<td></td>" },
        { "clickable image without URL", [](THTMLPage& h) { TNodSprite::WriteClickableImage(h, 7, "", "3", "3", ""); },
            "<img style=\"border:0px;cursor:hand;margin-left:3px;margin-right:3px;\" src=\"" + url7 + "\" >" },
        { "clickable image with URL",
            [](THTMLPage& h) { TNodSprite::WriteClickableImage(h, 7, "/a?b=1", "3", "3", "T"); },
            "<img style=\"border:0px;cursor:hand;margin-left:3px;margin-right:3px;\" src=\"" + url7
                + "\"  title=\"T\" OnClick='window.open(\"/a?b=1\",\"TGrid\",\"width=950,height=600,resizable=yes,"
                  "toolbar=no,scrollbars=yes,top=150,left=50\").focus();'>" },
        { "clickable URL cannot leave the script string",
            [](THTMLPage& h) { TNodSprite::WriteClickableImage(h, 7, "x\");alert('1", "3", "3", ""); },
            "<img style=\"border:0px;cursor:hand;margin-left:3px;margin-right:3px;\" src=\"" + url7
                + "\"  OnClick='window.open(\"x&#92;&quot;);alert(&#92;&#39;1\",\"TGrid\",\"width=950,height=600,"
                  "resizable=yes,toolbar=no,scrollbars=yes,top=150,left=50\").focus();'>" },
        { "label escaped", [](THTMLPage& h) { TNodSprite::LabelCell(h, "P<1>"); },
            "<td><span style=\"font-size:12;font-weight:Bold;margin-left:3px;margin-right:3px;\">P&lt;1&gt;"
            "</span></td>" },
        { "image and label", [](THTMLPage& h) { TNodSprite::ImageLabelCells2(h, 0, "", "L"); },
            "<td></td><td><span style=\"font-size:12;font-weight:Bold;margin-left:0px;margin-right:3px;\">L"
            "</span></td>" },
        { "cell 0 x 25", [](THTMLPage& h) { TNodSprite::BeginCell(h, 0, 25); },
            "<td style=\"height:25px;padding-left:3px;padding-right:3px;\">" },
        { "cell 0 x 0", [](THTMLPage& h) { TNodSprite::BeginCell(h, 0, 0); },
            "<td style=\"padding-left:3px;padding-right:3px;\">" },
        { "cell 40 x -1", [](THTMLPage& h) { TNodSprite::BeginCell(h, 40, -1); },
            "<td style=\"width:40px;padding-left:3px;padding-right:3px;\">" },
        { "state header, unconnected", [](THTMLPage& h) { TNodSprite::WriteStateHeader(h, "S", false); },
            "<td><img style=\"border:0px;margin-left:3px;margin-right:0px;\" src=\"/WEB/LIB.gif-2118289\"  "
            "title=\"Unconnected\"></td><td><table cellspacing=\"0\" cellpadding=\"0\" style=\"height:25px;"
            "margin:0px;border:1 Solid #777777;background-color:#CACACA;\"><tr><td><span style=\"font-size:12;"
            "font-weight:Bold;margin-left:3px;margin-right:3px;\">S</span></td></tr></table></td>" },
        { "value box, inverse and boxed: the comma ends the white on black",
            [](THTMLPage& h) { TNodSprite::WriteValueBox(h, "12,5", "#FF0000", "00FF00", true, true); },
            "<td style=\"padding-left:3px;padding-right:3px;\"><table cellspacing=\"0\" cellpadding=\"0\" "
            "style=\"font:bold 12pt Courier;text-align:center;table-layout:fixed;border:1px solid #000000;\"><tr>"
            "<td style=\"border:1px solid #000000;width:15px;background-color:#000000;color:#FFFFFF;\">1</td>"
            "<td style=\"border:1px solid #000000;width:15px;background-color:#000000;color:#FFFFFF;\">2</td>"
            "<td style=\"border:1px solid #000000;width:15px;background-color:#FF0000;color:#00FF00;\">5</td>"
            "</tr></table></td>" },
        { "value box, plain, no colours",
            [](THTMLPage& h) { TNodSprite::WriteValueBox(h, "7,", "---", ".", false, false); },
            "<td style=\"padding-left:3px;padding-right:3px;\"><table cellspacing=\"0\" cellpadding=\"0\" "
            "style=\"font:bold 12pt Courier;text-align:center;table-layout:fixed;border:2px solid #000000;\"><tr>"
            "<td style=\"border:0px;width:10px;\">7</td><td style=\"border:0px;width:10px;\">,</td>"
            "</tr></table></td>" },
        { "digits: a character without a picture is an empty black cell",
            [](THTMLPage& h) { TNodSprite::WriteDigits(h, "1:A"); },
            "<td style=\"padding-left:3px;padding-right:3px;\"><table cellspacing=\"0\" cellpadding=\"0\" "
            "style=\"border:2px solid #000000;font:bold 12pt Courier;text-align:center;\"><tr>"
            "<td style=\"border:0px;background-color:#000000;\"><img align=\"middle\" src=\"/WEB/LIB.gif-1511256\" "
            "Border=\"0\" ></td><td style=\"border:0px;background-color:#000000;\"><img align=\"middle\" "
            "src=\"/WEB/LIB.gif-1512040\" Border=\"0\" ></td><td style=\"border:0px;background-color:#000000;\">"
            "</td></tr></table></td>" },
        { "text field, framed: the frame colour as given",
            [](THTMLPage& h) {
                // With all four flags on, the style carries bold, italic, the background and the
                // frame. The background 445566 gains its #, whereas the frame colour "red" goes
                // out unchanged. The next row passes the same two colours with the flags off, and
                // neither reaches the page.
                TNodSprite::WriteTextField(h, "a&b", "#112233", true, true, true, true, "red", "445566");
            },
            "<td style=\"height:25px;padding-left:3px;padding-right:3px;\"><span style=\"font-size:12;"
            "padding-left:3px;padding-right:3px;color:#112233;font-weight:bold;font-style:italic;"
            "background-color:#445566;border:2px solid red;height:19px;\">a&amp;b</span></td>" },
        { "text field, plain: no background without its flag",
            [](THTMLPage& h) { TNodSprite::WriteTextField(h, "x", "", false, false, false, false, "red", "445566"); },
            "<td style=\"height:25px;padding-left:3px;padding-right:3px;\"><span style=\"font-size:12;"
            "padding-left:3px;padding-right:3px;border:0px;\">x</span></td>" },
    };
    // Titles given by number are translated when written: 67299 becomes "Connected" only in
    // English. The rows hold functions that run in the loop below, so setting the language after
    // building the table is early enough.
    IntlSetLanguage(kLanguageEnglish);
    // A row that differs is reported by name and the loop goes on, so one run shows all the
    // differing rows.
    for (const TBlockCase& c : cases) EXPECT_EQ(Written(c.write), c.expected) << c.name;
}

TEST(SpriteBlocks, EveryDigitCharacterHasItsPicture)
{
    // The comma and the full stop share picture 1511985, so either decimal sign looks the same. A
    // letter or a blank gives 0, which WriteDigits turns into an empty black cell, as the "1:A"
    // row above shows.
    const struct {
        char c;
        std::int32_t image;
    } cases[] = { { '0', 1511169 }, { '9', 1511900 }, { ',', 1511985 }, { '.', 1511985 }, { ':', 1512040 },
        { '"', 1512097 }, { '\'', 1512159 }, { '-', 1512216 }, { '#', 1512279 }, { 'A', 0 }, { ' ', 0 } };
    for (const auto& c : cases) EXPECT_EQ(TNodSprite::DigitImage(c.c), c.image) << c.c;
    // Each of those pictures is in the store, a GIF: a display never shows a broken picture.
    for (const char c : std::string_view("0123456789,.:\"'-#")) {
        const std::span<const std::uint8_t> bytes = StoreItem(TNodSprite::DigitImage(c));
        // This check does not end the test, so the next line also runs for an item that is too
        // short or empty.
        EXPECT_GE(bytes.size(), 6u) << c;
        // The length is capped at the item's own size, so a short item yields a short string that
        // fails the comparison instead of a read past the end of the span.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 6)), "GIF89a") << c;
    }
}

// A digital resource whose class names the sprite base as its sprite class (the sprite kinds come later).
class TSpritedRess : public TNodRessBasicDigital {
public:
    // The class record is built on the first call, which also fetches the parent's record at that
    // moment. No order of static initialisation between source files is therefore needed.
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TSpritedRess", &TNodRessBasicDigital::StaticClass(), ClassInfo(1, 9601, 0, 0),
            &MakeNod<TSpritedRess> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    // Naming a sprite class here is what gives this resource a sprite from the start; the tests
    // below set it against TNodRessDIY, which gets none.
    const TNodClass* SpriteClass() const override { return &TNodSprite::StaticClass(); }
    // Supplies the content that WriteSpriteOrValue puts on the page for a resource with a sprite.
    // The value is passed as it is, because LabelCell escapes it: P<1> would come out as
    // P&lt;1&gt;.
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override
    {
        sprite.BeginTable(html);
        sprite.LabelCell(html, GetValueText());
        // BeginTable opens the table and its first row and leaves both open, so whoever calls it
        // has to close them, the row first.
        html.Tag("</tr></table>");
    }
};

class SpriteOfResource : public TRessTest {
protected:
    // Looks the sprite up anew on each call and gives null when there is none. Since switching the
    // property off removes the node, tests should ask again rather than keep an old pointer.
    TNod* SpriteChild(TNod& ress) { return ress.ChildById(TRessProp::Sprite); }
    // The property is used without a null check, so it has to exist on every resource tested,
    // including one whose class has no sprite.
    bool SpriteEnabled(TNod& ress) { return ress.ChildById(TRessProp::SpriteEnabled)->GetBool(); }
};

TEST_F(SpriteOfResource, ClassWithASpriteMakesItAndEnabledSwitchesItOffAndOn)
{
    auto* ress = Make<TSpritedRess>();
    ASSERT_NE(ress, nullptr);
    EXPECT_TRUE(SpriteEnabled(*ress));
    TNod* sprite = SpriteChild(*ress);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->GetName(), "Sprite");
    EXPECT_EQ(sprite->Attrib(), kRessPropSaved);
    // The resource's own accessor and the search among its children must lead to the same node.
    EXPECT_EQ(ress->Sprite(), sprite);

    // Writing "0" takes effect within the call, with no clock step between. Both the child and the
    // resource's own reference must be gone afterwards, and the local sprite pointer must not be
    // used from here on.
    ASSERT_TRUE(ress->ChildById(TRessProp::SpriteEnabled)->SetValueText("0"));
    EXPECT_EQ(SpriteChild(*ress), nullptr);
    EXPECT_EQ(ress->Sprite(), nullptr);
    ASSERT_TRUE(ress->ChildById(TRessProp::SpriteEnabled)->SetValueText("1"));
    ASSERT_NE(SpriteChild(*ress), nullptr);
    // The sprite made again has to be running as soon as the property is set, since nothing here
    // starts it or advances the clock.
    EXPECT_EQ(SpriteChild(*ress)->State(), TNodState::Running);
}

TEST_F(SpriteOfResource, ClassWithoutASpriteNeverMakesOne)
{
    auto* ress = Make<TNodRessDIY>();
    ASSERT_NE(ress, nullptr);
    EXPECT_FALSE(SpriteEnabled(*ress));
    EXPECT_EQ(SpriteChild(*ress), nullptr);
    // The write itself succeeds, yet no sprite appears: the property can only switch a sprite that
    // the class provides for.
    ASSERT_TRUE(ress->ChildById(TRessProp::SpriteEnabled)->SetValueText("1"));
    EXPECT_EQ(SpriteChild(*ress), nullptr);
}

TEST_F(SpriteOfResource, ValueCellIsTheSpriteOrTheEscapedDisplayValue)
{
    auto* plain = Make<TNodRessDIY>();
    auto* sprited = Make<TSpritedRess>();
    ASSERT_TRUE(plain->ChildById(TRessProp::Title)->SetValueText("x"));
    const std::string value = Written([&](THTMLPage& h) { plain->WriteSpriteOrValue(h); });
    // The middle part is built from the resource's current display value through the page's own
    // text function. The test thus checks the wrapping and the escaping without fixing what the
    // value is.
    EXPECT_EQ(value,
        "<Font style=\"font-size:12;font-weight:Bold;font-style:italic;\"><nobr>"
            + Written([&](THTMLPage& h) { h.Text(plain->GetDisplayValue()); }) + "</nobr></font>");
    const std::string sprite = Written([&](THTMLPage& h) { sprited->WriteSpriteOrValue(h); });
    // Searching backwards from position 0 can match only at the very start, so this is a "begins
    // with" test. The prefix is the one BeginTable writes, which shows that the sprite's output
    // replaced the plain value.
    EXPECT_EQ(sprite.rfind("<table cellspacing=\"0\" cellpadding=\"0\" style=\"height:25px;", 0), 0u) << sprite;
    EXPECT_NE(sprite.find("</tr></table>"), std::string::npos);
}

} // namespace
