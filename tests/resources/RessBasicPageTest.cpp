// The value resources' own pages through the web server's dispatch: every tab of a digital, an analogue and a
// text variable shows its rows, and a POST of the tab's form saves what it posts, read back from the node and
// from the page served next; a user below the write level of the resource's properties (the operator, level
// 2, on a tree whose resources an administrator writes) changes nothing with the same POST, and never sees
// the processing tabs.

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "resources/RessPageFixture.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Page.h"
#include "resources/SpriteStr.h"
#include "support/PageText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Typed as std::int32_t, the type a tab has in the case structs, in the post lambda and in the
// loop of the last test, so these two stand beside the TRessPage values in the same tables.
constexpr std::int32_t kInputTab = TRessBasicPage::InputProcessing;
constexpr std::int32_t kOutputTab = TRessBasicPage::OutputProcessing;

// Names a resource without pointing at it. The parameter tables are built before a fixture object
// exists, so a case can hold only the family; Of() turns it into the node once SetUp has run.
enum class TFamily {
    Digital,
    Analog,
    String
};

class RessBasicPage : public TRessPageTest {
protected:
    // An ASSERT that fails here keeps the test body from running, which is why the tests use the
    // three pointers without checking them again.
    void SetUp() override
    {
        TRessPageTest::SetUp();
        // The order of creation matters: the tables below spell out the names, R00001 for the
        // digital, R00002 for the analogue and R00003 for the text resource. A resource made
        // before these, or a swap of two lines, would break the field names they look for.
        digital = Make<TNodRessDigital>();
        analog = Make<TNodRessAnalog>();
        text = Make<TNodRessString>();
        ASSERT_NE(digital, nullptr);
        ASSERT_NE(analog, nullptr);
        ASSERT_NE(text, nullptr);
        // The casts give the list one element type, without which it could not be deduced. Group 1
        // is also what the group tab test expects to find kept, and what the installer of the
        // markup test is given.
        for (TNodRess* ress :
            { static_cast<TNodRess*>(digital), static_cast<TNodRess*>(analog), static_cast<TNodRess*>(text) })
            SetGroups(*ress, { 1 });
        PastStart();
    }
    TNodRess* Of(TFamily family) const
    {
        // There is no default label, so a compiler that warns about unhandled enumerators can
        // point here when a family is added.
        switch (family) {
        case TFamily::Digital:
            return digital;
        case TFamily::Analog:
            return analog;
        case TFamily::String:
            return text;
        }
        // Reached only by a value outside the enumerators.
        return nullptr;
    }
    // The node below the resource at a dotted path of names.
    static TNod* Below(TNod& from, std::string_view path)
    {
        // For "InLink.Link" the first round looks up "InLink" and leaves "Link"; the second finds
        // no dot, takes the whole rest and empties the path, which ends the loop. A name that is
        // not found ends it too, with null as the result, so callers check it. An empty path gives
        // the starting node itself.
        TNod* node = &from;
        while (node != nullptr && !path.empty()) {
            const std::size_t dot = path.find('.');
            node = node->ChildByName(path.substr(0, dot));
            path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
        }
        return node;
    }
    // Builds the name a form field has on the page and in a posted body: for the digital resource
    // and "TrueStr" it is ":RESS.R00001.TrueStr". A dotted name such as "InLink.Link" reaches a
    // field deeper down in the same way.
    static std::string Field(const TNodRess& ress, std::string_view name)
    {
        return ress.GetRootPath() + "." + std::string(name);
    }

    // Filled by SetUp. The framework builds a new fixture object for each test, so what one test
    // saves is not seen through these pointers by the next.
    TNodRessDigital* digital = nullptr;
    TNodRessAnalog* analog = nullptr;
    TNodRessString* text = nullptr;
};

// What each tab of each family shows an administrator, and what it must not show.
struct TShowCase {
    TFamily family;
    std::int32_t tab;
    // Plain, case-sensitive substrings of the page. An entry like name=":RESS.R00001.InLink leaves
    // its closing quote out on purpose: it also matches a field below the link, such as
    // InLink.Link. A short entry like "Link" is met by "InLink" as well and proves little alone.
    std::vector<std::string> shown;
    // Checked on the same page as the shown texts. An entry here proves something only if its
    // spelling is the one the page would use, so take it from a tab that does show it.
    std::vector<std::string> absent;
};

// Found by the test framework through the argument's type, and used to name a failing case;
// without it the struct would be printed as raw bytes. The family appears as its number: 0
// digital, 1 analogue, 2 text.
void PrintTo(const TShowCase& c, std::ostream* out) { *out << static_cast<int>(c.family) << " tab " << c.tab; }

// The parameter comes in through a second base, so that RessBasicPage itself stays usable for the
// plain TEST_F tests.
class RessBasicTabs : public RessBasicPage, public ::testing::WithParamInterface<TShowCase> { };

TEST_P(RessBasicTabs, EachTabShowsItsRows)
{
    const TShowCase& c = GetParam();
    TNodRess* ress = Of(c.family);
    // ShownText makes the labels searchable with ordinary spaces. The raw page joins the words
    // with a non-breaking space entity, as the save case that looks for "Beginning&nbsp;Value"
    // shows. Attributes such as name="..." are still there to be found afterwards.
    const std::string page = ShownText(Page(Session(admin), *ress, c.tab));
    for (const std::string& text : c.shown) EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
    for (const std::string& text : c.absent) EXPECT_EQ(page.find(text), std::string::npos) << text << "\n" << page;
}

// The two analogue processing tabs check each other: InFA must be on the input tab and missing
// from the output tab, OutFA the other way round, so a page that put both conversions on one tab
// would fail. The input tab of a text is asked for by number although its status page offers no
// such tab, and only the absent rows are checked.
INSTANTIATE_TEST_SUITE_P(Families, RessBasicTabs,
    ::testing::Values(
        // The digital status: its value, the choice of three by the legends; the raw status number is gone.
        TShowCase { TFamily::Digital, TRessPage::Status,
            { "Status:", "OFF", "Automatique/Manual", ">Automatic<", "Forced in Manual Mode: ON",
                "Forced in Manual Mode: OFF", "Input processing", "Output processing" },
            { "StatusID" } },
        TShowCase { TFamily::Digital, kInputTab,
            { "Beginning Value", "Link", "name=\":RESS.R00001.InLink", "Operation Value", "True Legend", "False Legend",
                "name=\":RESS.R00001.TrueStr\"", "name=\":RESS.R00001.Manual\"" },
            {} },
        TShowCase { TFamily::Digital, kOutputTab,
            { "Delay False>True (s)", "Delay True>False (s)", "Minimum Term True (s)", "Maximum Term True (s)",
                "name=\":RESS.R00001.OutMaxDelay\"" },
            { "True Legend" } },
        TShowCase { TFamily::Digital, TRessPage::Witness, { "Witness Management", "Integration apparition (s)" },
            { "Minimum threshold" } },
        TShowCase { TFamily::Analog, TRessPage::Status,
            { "Status:", "Automatique/Manual", "name=\":RESS.R00002.ManualVal\"", "Maximum threshold",
                "Minimum threshold", "Thresholds Hysteresis" },
            { "StatusID" } },
        TShowCase { TFamily::Analog, kInputTab,
            { "Beginning Value", "name=\":RESS.R00002.InLink", "Conversion F(x)=Ax+B", "Coefficients A",
                "name=\":RESS.R00002.InFA\"", "name=\":RESS.R00002.InFB\"", "name=\":RESS.R00002.FArgs\"",
                "Operation Value", "Unit", "Integer Quantity", "Decimal Quantity", "Hysteresis",
                "Limit values, Minimum", "name=\":RESS.R00002.MaxLimit\"" },
            { "name=\":RESS.R00002.OutFA\"" } },
        TShowCase { TFamily::Analog, kOutputTab,
            { "Conversion F(x)=Ax+B", "name=\":RESS.R00002.OutFA\"", "name=\":RESS.R00002.OutFB\"" },
            { "name=\":RESS.R00002.InFA\"" } },
        // The witness window leads the analogue witness rows.
        TShowCase { TFamily::Analog, TRessPage::Witness,
            { "Minimum threshold", "name=\":RESS.R00002.WMin\"", "name=\":RESS.R00002.WHysteresis\"",
                "Integration apparition (s)" },
            {} },
        // A text: the choice and one editor of the manual text; no processing tabs, no delays.
        TShowCase { TFamily::String, TRessPage::Status,
            { "Status:", "Automatique/Manual", "Value", "name=\":RESS.R00003.TrueStr\"" },
            { "Input processing", "Output processing", "StatusID" } },
        TShowCase { TFamily::String, kInputTab, {}, { "Beginning Value", "Operation Value" } },
        TShowCase { TFamily::String, TRessPage::Witness, { "Witness Management" }, { "Integration apparition (s)" } },
        TShowCase { TFamily::String, TRessPage::Identity, { "Legend", "Attributes" }, {} },
        TShowCase { TFamily::Digital, TRessPage::Information, { "Operating Notes", "Descriptive" }, {} },
        TShowCase { TFamily::Analog, TRessPage::Diagram, { "InLink", "Output" }, {} }));

TEST_F(RessBasicPage, TheTextHasOneEditorOfItsManualText)
{
    const std::string page = Page(Session(admin), *text, TRessPage::Status);
    // The closing quote belongs to the search text, so that a field whose name merely begins with
    // TrueStr is not counted.
    const std::string name = "name=\"" + Field(*text, "TrueStr") + "\"";
    const std::size_t first = page.find(name);
    ASSERT_NE(first, std::string::npos) << page;
    // The search resumes one character after the first hit, so a hit here is a second field of the
    // same name. A browser would post both values under that one name.
    EXPECT_EQ(page.find(name, first + 1), std::string::npos) << page;
}

// A field posted on a tab, and how the node and the page served next read it back.
struct TSaveCase {
    TFamily family;
    std::int32_t tab;
    // A dotted path that Below() follows to the node and Field() turns into the posted name, so
    // both sides of the check come from one string.
    std::string field; // below the resource
    std::string posted;
    // Differs from the posted text where the node converts it: a WHysteresis posted as -2 reads
    // back as 2, a WAlarm posted as 1 reads back as True.
    std::string readBack; // the node's value text afterwards
    // Searched in the raw page, not in ShownText, so a label of several words has to be written
    // with its &nbsp; here.
    std::string onPage; // what the tab shows of it afterwards
};

void PrintTo(const TSaveCase& c, std::ostream* out) { *out << c.field << " on tab " << c.tab; }

class RessBasicSaves : public RessBasicPage, public ::testing::WithParamInterface<TSaveCase> { };

// One body is sent three times: as an operator's POST, as the fields of an administrator's GET and
// as an administrator's POST. Only the last may change the node, so the first two have to come
// before it.
TEST_P(RessBasicSaves, APostSavesAndReadsBackOnlyAtTheWriteLevel)
{
    const TSaveCase& c = GetParam();
    TNodRess* ress = Of(c.family);
    TNod* node = Below(*ress, c.field);
    ASSERT_NE(node, nullptr) << c.field;
    const std::string before = node->GetValueText();
    // Keeps a case from proving nothing: if the node already read as expected before the post, the
    // final comparison would pass without a save. A new case therefore needs a value other than
    // the one a new resource has.
    ASSERT_NE(before, c.readBack);
    // The field goes together with button 12, the one the other saving posts of these tests also
    // press. The value is URL-coded, since some cases contain spaces, such as " bar" or "Door
    // open". In the calls below, the fourth argument of Page carries the fields of a GET and the
    // fifth the body of a POST.
    const std::string body
        = Field(*ress, c.field) + "=" + UrlSpaceCode(c.posted) + "&" + THTMLBuffer::ButtonName(12) + "=1";
    // An operator's POST, and an administrator's GET carrying the field, change nothing.
    (void)Page(Session(oper), *ress, c.tab, {}, body);
    (void)Page(Session(admin), *ress, c.tab, body);
    // One check covers both attempts; if it fails, the message does not tell which of the two got
    // through.
    EXPECT_EQ(node->GetValueText(), before);
    (void)Page(Session(admin), *ress, c.tab, {}, body);
    EXPECT_EQ(node->GetValueText(), c.readBack);
    // A fresh GET, so the text found comes from what the node holds now and cannot be an echo of
    // the posted body.
    const std::string page = Page(Session(admin), *ress, c.tab);
    EXPECT_NE(page.find(c.onPage), std::string::npos) << c.onPage << "\n" << page;
}

// Decimal values are posted and read back with a comma, as "2,5". The unit " bar" keeps its
// leading space, which matters because the value text puts the unit directly after the number.
INSTANTIATE_TEST_SUITE_P(EveryTab, RessBasicSaves,
    ::testing::Values(
        TSaveCase { TFamily::Digital, TRessPage::Identity, "Title", "Pump A", "Pump A", "value=\"Pump A\"" },
        TSaveCase { TFamily::Digital, TRessPage::Information, "Info.URLInfo", "http://plant/p1", "http://plant/p1",
            "value=\"http://plant/p1\"" },
        TSaveCase { TFamily::Digital, TRessPage::Witness, "WUpDelay", "7", "7", "value=\"7\"" },
        TSaveCase { TFamily::Digital, TRessPage::Status, "Manual", "2", "2", "value=\"2\" selected" },
        TSaveCase { TFamily::Digital, kInputTab, "TrueStr", "Open", "Open", "value=\"Open\"" },
        TSaveCase { TFamily::Digital, kInputTab, "FalseStr", "Shut", "Shut", "value=\"Shut\"" },
        TSaveCase { TFamily::Digital, kInputTab, "InLink.Link", ":Plant.B", ":Plant.B", "Beginning&nbsp;Value" },
        TSaveCase { TFamily::Digital, kOutputTab, "OutUpDelay", "12", "12", "value=\"12\"" },
        TSaveCase { TFamily::Digital, kOutputTab, "OutMaxDelay", "3600", "3600", "value=\"3600\"" },
        TSaveCase { TFamily::Analog, TRessPage::Status, "WMax", "80", "80", "value=\"80\"" },
        TSaveCase { TFamily::Analog, TRessPage::Status, "ManualVal", "42", "42", "value=\"42\"" },
        TSaveCase { TFamily::Analog, TRessPage::Witness, "WMin", "-5", "-5", "value=\"-5\"" },
        // The window's return band is kept as its size.
        TSaveCase { TFamily::Analog, TRessPage::Witness, "WHysteresis", "-2", "2", "value=\"2\"" },
        TSaveCase { TFamily::Analog, kInputTab, "InFA", "2,5", "2,5", "value=\"2,5\"" },
        TSaveCase { TFamily::Analog, kInputTab, "InFB", "-10", "-10", "value=\"-10\"" },
        TSaveCase { TFamily::Analog, kInputTab, "Unit", " bar", " bar", "value=\" bar\"" },
        TSaveCase { TFamily::Analog, kInputTab, "Decimal", "1", "1", "value=\"1\"" },
        TSaveCase { TFamily::Analog, kInputTab, "MaxLimit", "100", "100", "value=\"100\"" },
        TSaveCase { TFamily::Analog, kOutputTab, "OutFA", "0,5", "0,5", "value=\"0,5\"" },
        TSaveCase { TFamily::Analog, kOutputTab, "OutFB", "3", "3", "value=\"3\"" },
        TSaveCase { TFamily::String, TRessPage::Status, "TrueStr", "Door open", "Door open", "value=\"Door open\"" },
        TSaveCase { TFamily::String, TRessPage::Status, "Manual", "1", "1", "value=\"1\" selected" },
        TSaveCase { TFamily::String, TRessPage::Witness, "WAlarm", "1", "True", "WAlarm" }));

// The tabs without a field of their own (the diagram, the children, the log): the administrator's post of the
// page's button answers the tab again and changes nothing of the resource.
TEST_F(RessBasicPage, ATabWithoutFieldsAnswersAPostAndKeepsTheResource)
{
    // Each case posts the button alone, without a field, so a change of the resource could come
    // only from the handling of the button itself.
    struct {
        std::int32_t tab;
        std::string shown; // besides the tab's own form
    } cases[] = { { TRessPage::Diagram, "InLink" }, { TRessPage::Children, "The search reads the columns" },
        { TRessPage::Log, "" } };
    // Two values stand for the whole resource: the title from the identity tab and the input
    // factor from a processing tab. They are read before the first post and compared after each
    // one.
    const std::string title = analog->ChildByName("Title")->GetValueText();
    const std::string scale = analog->ChildByName("InFA")->GetValueText();
    for (const auto& c : cases) {
        const std::string page
            = ShownText(Page(Session(admin), *analog, c.tab, {}, THTMLBuffer::ButtonName(12) + "=1"));
        // The form's target ends in the resource name, a dash and the tab number, so finding it
        // with the number that was posted to shows that the same tab answered and not the status
        // tab or an error page.
        EXPECT_NE(page.find("/" + analog->GetName() + "-" + std::to_string(c.tab) + "\" OnSubmit"), std::string::npos)
            << c.tab << "\n"
            << page;
        EXPECT_NE(page.find(c.shown), std::string::npos) << c.tab << "\n" << page;
        EXPECT_EQ(analog->ChildByName("Title")->GetValueText(), title) << c.tab;
        EXPECT_EQ(analog->ChildByName("InFA")->GetValueText(), scale) << c.tab;
    }
}

// Joins what the other tests check singly: three tabs are posted, then the source changes, and the
// value, the output and the text have to follow from the saved settings.
TEST_F(RessBasicPage, AnAnalogueSetUpFromItsTabsComputesWithWhatWasSaved)
{
    const std::uint32_t session = Session(admin);
    // Adds the button to whatever fields it is given and throws the answered page away. It
    // captures by reference, which holds because it is used only inside this test.
    const auto post = [&](std::int32_t tab, const std::string& fields) {
        (void)Page(session, *analog, tab, {}, fields + "&" + THTMLBuffer::ButtonName(12) + "=1");
    };
    const std::string r = analog->GetRootPath();
    // Several fields travel in one body, so this also shows that one post saves more than its
    // first field. The unit is already coded by hand: %20bar is " bar".
    post(kInputTab,
        r + ".InLink.Link=" + UrlSpaceCode(number->GetRootPath()) + "&" + r + ".InFA=2&" + r + ".InFB=1&" + r
            + ".Unit=%20bar&" + r + ".Decimal=1");
    post(kOutputTab, r + ".OutFA=10&" + r + ".OutFB=0");
    post(TRessPage::Witness, r + ".WMin=0&" + r + ".WMax=20&" + r + ".WHysteresis=1");
    // Written only after the settings are saved; Advance then gives the resource time to compute
    // with both.
    ASSERT_TRUE(number->SetValueText("12"));
    Advance(500);
    // 12 x 2 + 1 = 25, above the window's 20; the output ten times the value.
    EXPECT_DOUBLE_EQ(analog->Value(), 25.0);
    EXPECT_DOUBLE_EQ(analog->Output(), 250.0);
    // One decimal comes from the posted Decimal=1, the space before "bar" from the unit itself,
    // and the alarm text from 25 being above the posted WMax of 20.
    EXPECT_EQ(analog->GetValueText(), "25,0 bar Max. Threshold Alarm");
    EXPECT_NE(
        ShownText(Page(session, *analog, TRessPage::Status)).find("25,0 bar Max. Threshold Alarm"), std::string::npos);
}

TEST_F(RessBasicPage, TheStatusTabStillOffersTheAcknowledgement)
{
    Link(*digital, TRessDigitalProp::InLink, *variable);
    // Set before the input rises, so that the witness comes on with the alarm already enabled and
    // waits for an acknowledgement.
    ASSERT_TRUE(digital->SetPropBool(TRessProp::WAlarm, true));
    ASSERT_TRUE(variable->SetBool(true));
    Advance(500);
    // A precondition: with nothing to acknowledge, the search for the ItemAck element below would
    // fail for the wrong reason.
    ASSERT_FALSE(digital->WAck());
    const std::uint32_t session = Session(admin);
    EXPECT_NE(Page(session, *digital, TRessPage::Status).find("id=\"ItemAck\""), std::string::npos);
    (void)Page(session, *digital, TRessPage::Status, {},
        "ItemAck=" + UrlSpaceCode(digital->GetRootPath()) + "&" + THTMLBuffer::ButtonName(7) + "=1");
    // The acknowledgement names the resource by its path and uses button 7, not the saving button
    // 12. The element then has to go from the page as well, which the next line checks.
    EXPECT_TRUE(digital->WAck());
    EXPECT_EQ(Page(session, *digital, TRessPage::Status).find("id=\"ItemAck\""), std::string::npos);
}

TEST_F(RessBasicPage, TheGroupTabSavesItsChecksAtTheWriteLevelOnly)
{
    // The lookup is given the class as well as the id, and the static_cast relies on that.
    auto* groups
        = static_cast<TNodPropAttribSet*>(analog->ChildByIdOfClass(TRessProp::Group, TNodPropAttribSet::StaticClass()));
    ASSERT_NE(groups, nullptr);
    // The field name comes from HTMLCtrlName and not from a node path, because a group is one bit
    // of a set and not a node of its own.
    const std::string body = HTMLCtrlName(2, 0) + "=1&" + THTMLBuffer::ButtonName(12) + "=1";
    (void)Page(Session(oper), *analog, TRessPage::Group, {}, body);
    EXPECT_FALSE(AttribSetHas(groups->Masked(), 2));
    (void)Page(Session(admin), *analog, TRessPage::Group, {}, body);
    EXPECT_TRUE(AttribSetHas(groups->Masked(), 2));
    // SetUp put the resource in group 1 and the body names only group 2, so a save that rebuilt
    // the set from the posted fields would lose group 1 here.
    EXPECT_TRUE(AttribSetHas(groups->Masked(), 1)) << "a group not posted is kept";
}

// The string sprite's "HTML": offered to an administrator only and changed by him only; on, the box shows its
// text as markup, whole; off, escaped.
TEST_F(RessBasicPage, OnlyAnAdministratorLetsAStringSpriteShowMarkup)
{
    // Yields null both when the text has no sprite and when the sprite is of another class; the
    // ASSERT below catches either.
    auto* sprite = text->Sprite() != nullptr ? text->Sprite()->As<TNodSpriteStr>() : nullptr;
    ASSERT_NE(sprite, nullptr);
    TNod* html = Below(*text, std::string(sprite->GetName()) + ".HTML");
    ASSERT_NE(html, nullptr);
    const std::string field = html->GetRootPath();
    // The installer gets view and command rights on group 1, the group of the resource, so that a
    // refusal below can be put down to his level and not to a missing group.
    TNodUser* installer = MakeUser("Inst", TUserLevel::Installer);
    SetGroups(*installer, TUserProp::GroupView, { 1 });
    SetGroups(*installer, TUserProp::GroupCmd, { 1 });
    const std::string body = field + "=1&" + THTMLBuffer::ButtonName(12) + "=1";

    // The node's path is also its field name, so the plain path is enough to tell whether the page
    // offers the switch.
    EXPECT_EQ(Page(Session(installer), *text, TRessPage::Sprite).find(field), std::string::npos);
    EXPECT_NE(Page(Session(admin), *text, TRessPage::Sprite).find(field), std::string::npos);
    (void)Page(Session(installer), *text, TRessPage::Sprite, {}, body);
    EXPECT_EQ(html->GetValueText(), "False");
    // Writes into a new buffer on each call, so the box can be rendered before and after the
    // change without old output in the result.
    const auto box = [&] {
        THTMLBuffer out;
        sprite->WriteStringBox(out, "<b>Door</b> open");
        return out.ToString();
    };
    // With the switch off the angle brackets come out as entities and the space as &nbsp;; with it
    // on, further down, the same text has to appear unchanged, plain space included.
    EXPECT_NE(box().find("<td>&lt;b&gt;Door&lt;/b&gt;&nbsp;open</td>"), std::string::npos) << box();

    (void)Page(Session(admin), *text, TRessPage::Sprite, {}, body);
    EXPECT_EQ(html->GetValueText(), "True");
    EXPECT_NE(box().find("<td><b>Door</b> open</td>"), std::string::npos) << box();
}

TEST_F(RessBasicPage, TheProcessingTabsAreForInstallersOnly)
{
    ASSERT_TRUE(analog->SetPropText(TRessAnalogProp::Unit, "bar"));
    const std::uint32_t session = Session(oper);
    EXPECT_EQ(Page(session, *analog, TRessPage::Status).find("Input processing"), std::string::npos);
    // Hiding the links to the tabs is not enough: the operator also asks for both by number, and
    // neither answer may contain a processing field.
    for (std::int32_t tab : { kInputTab, kOutputTab }) {
        const std::string page = Page(session, *analog, tab);
        EXPECT_EQ(page.find(Field(*analog, "Unit")), std::string::npos) << page;
        EXPECT_EQ(page.find(Field(*analog, "OutFA")), std::string::npos) << page;
    }
}

} // namespace
