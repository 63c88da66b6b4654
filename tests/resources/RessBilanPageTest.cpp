// The summary's pages served by the web server itself: the record's page and its exports, the status and
// archive tabs with their lists, the parameter tabs, and what a user below level 3 gets.

#include "resources/RessPageFixture.h"
#include "resources/Ress_Bilan.h"
#include "resources/Ress_BilanRecord.h"
#include "resources/Ress_Page.h"

#include <string>

namespace {

namespace B = TRessBilanProp;
namespace K = TBilanPeriod;

// Fixture whose summary has been through two closings before each test: 12.5 in column 0 at 08:00
// and 3 in column 1 at 09:00 of 15 March 2007. The tests read these two values back from the pages
// and the exports.
class BilanPage : public TRessPageTest {
protected:
    // The page with its non-breaking spaces read as blanks (the builder writes the blanks of texts so).
    std::string Page(std::uint32_t session, const TNod& node, std::int32_t mode, std::string_view query = {},
        std::string_view body = {})
    {
        std::string page = TRessPageTest::Page(session, node, mode, query, body);
        // The search resumes where the blank was just written, so two entities in a row are both
        // replaced. Each replacement turns six characters into one.
        for (std::size_t at = page.find("&nbsp;"); at != std::string::npos; at = page.find("&nbsp;", at))
            page.replace(at, 6, " ");
        return page;
    }
    void SetUp() override
    {
        TRessPageTest::SetUp();
        // Seven seconds take the clock past the first six seconds of uptime before the summary is
        // made, so the closings below are not held back.
        Advance(7000);
        clock.SetKernelTime(PartsToSeconds(2007, 3, 15, 7, 30, 0, 0));
        Advance(200);
        ress = Make<TNodRessBilan>("Report");
        ASSERT_NE(ress, nullptr);
        SetGroups(*ress, { 1 });
        // The track's code comes before its link and settings, because writing the code is what
        // makes the track node TR01.
        ASSERT_TRUE(ress->SetPropLong(B::TC01, TBilanTrackCode::Absolute));
        Link(*ress, B::TR01, *number);
        ASSERT_TRUE(ress->Track(1)->SetPropText(TBilanTrackProp::Libelle, "Temp <in>"));
        ASSERT_TRUE(ress->Track(1)->SetPropSmall(TBilanTrackProp::Decimal, 1));
        ASSERT_TRUE(ress->Track(1)->SetPropDouble(TBilanTrackProp::MaxLevel, 12));
        // Each input is written before the clock moves to the hour, since a closing takes the
        // value present at that moment.
        ASSERT_TRUE(number->SetDouble(12.5));
        clock.SetKernelTime(PartsToSeconds(2007, 3, 15, 8, 0, 0, 0));
        Advance(200);
        ASSERT_TRUE(number->SetDouble(3));
        clock.SetKernelTime(PartsToSeconds(2007, 3, 15, 9, 0, 0, 0));
        Advance(200);
        record = ress->LastRecord(K::Day);
        ASSERT_NE(record, nullptr);
    }
    TNodRessBilan* ress = nullptr;
    TNodBilan* record = nullptr;
};

TEST_F(BilanPage, TheSpriteOpensTheLatestRecordFromLevelTwoOnly)
{
    const std::string operPage = Page(Session(oper), *ress, TRessPage::Sprite);
    // The later searches start at this position, so the link and the date found must come after
    // the title, not from something earlier in the page.
    const std::size_t at = operPage.find("title=\"Daily Summary : 15/03/2007\" OnClick='window.open(\"");
    ASSERT_NE(at, std::string::npos) << operPage;
    // The record's own page, by the page builder's link.
    EXPECT_NE(operPage.find("/RESS/Report/BilanDay/D20070315.txt-1\",\"TGrid\",", at), std::string::npos);
    EXPECT_NE(operPage.find(">15/03/2007</span>", at), std::string::npos);
    const std::string guestList = Page(Session(guest), *folder, TRessPage::StatusList);
    // The title must be present before the missing link means anything: a refused or empty page
    // would have no OnClick either.
    const std::size_t shown = guestList.find("title=\"Daily Summary : 15/03/2007\"");
    ASSERT_NE(shown, std::string::npos) << guestList;
    EXPECT_EQ(guestList.find("OnClick='window.open", shown), std::string::npos) << "no link below level 2";
}

TEST_F(BilanPage, RecordPageShowsTheTableAndDownloadsBothExports)
{
    const std::uint32_t session = Session(oper);
    const std::string page = Page(session, *record, 1);
    EXPECT_NE(page.find("Daily Summary : 15/03/2007 (D20070315.txt)"), std::string::npos) << page;
    EXPECT_NE(page.find("Temp &lt;in&gt;"), std::string::npos);
    // 12.5 is above the maximum threshold 12: the above-maximum colour; 3 is between 0 and 12: the background.
    EXPECT_NE(page.find("background-color:#FF7777;\"><nobr>12,5</nobr></td>"), std::string::npos) << page;
    EXPECT_NE(page.find("<nobr>3,0</nobr></td>"), std::string::npos);
    EXPECT_NE(page.find("BP_25"), std::string::npos) << "the export buttons for level 2";
    // body is the posted form, name the file name offered for the download, and content the whole
    // answer, compared to the last character.
    struct TCase {
        const char* body;
        const char* name;
        const char* content;
    };
    const TCase cases[] = {
        { "BP_25=1", "D20070315.txt", "\tTemp <in>\r15/03/07 08:00\t12,5\r15/03/07 09:00\t3,0\r" },
        { "BP_26=1", "D20070315.csv", ";Temp <in>\r15/03/07 08:00;12,5\r15/03/07 09:00;3,0\r" },
        // The field of a button pressed before stays in the page a download left: the last one counts.
        { "BP_25=&BP_26=", "D20070315.csv", ";Temp <in>\r15/03/07 08:00;12,5\r15/03/07 09:00;3,0\r" },
    };
    for (const TCase& c : cases) {
        const std::string body = Page(session, *record, 1, {}, c.body);
        // last is the answer to the latest request, so these checks must follow the call of Page
        // directly, before any other request is made.
        EXPECT_EQ(last->AttachmentName(), c.name);
        EXPECT_NE(last->Header("Content-Type").find("text/plain"), std::string::npos) << last->Answer();
        EXPECT_EQ(body, c.content);
    }
    // A guest sees the table without the buttons.
    const std::string guestPage = Page(Session(guest), *record, 1);
    // The value shows that the guest really got the table; the missing button is then a matter of
    // level and not of an empty page.
    EXPECT_NE(guestPage.find("12,5"), std::string::npos);
    EXPECT_EQ(guestPage.find("BP_25"), std::string::npos);
}

TEST_F(BilanPage, StatusAndArchiveListsChooseByPost)
{
    const std::uint32_t session = Session(admin);
    // Mode 10 is the status tab and mode 11 the archive tab. With no choice stored yet, the status
    // tab offers the titles of the periods that have a record.
    std::string status = Page(session, *ress, 10);
    EXPECT_NE(status.find("Daily Summary : 15/03/2007"), std::string::npos);
    EXPECT_NE(status.find("Weekly Summary : Week 11"), std::string::npos);
    EXPECT_NE(status.find("TGrid"), std::string::npos) << "the bigger window";
    EXPECT_NE(status.find("<nobr>12,5</nobr>"), std::string::npos);
    // The weekly summary chosen by the list's post.
    status = Page(session, *ress, 10, {}, "C_00010001=2");
    // State counts the periods from 1, so 2 is the week; the value text of the resource follows
    // the stored choice.
    EXPECT_EQ(ress->GetPropSmall(B::State), 2);
    EXPECT_EQ(ress->GetValueText(), "Weekly Summary : Week 11");
    // A query names nothing that changes: a GET keeps the choice.
    (void)Page(session, *ress, 10, "C_00010001=1");
    EXPECT_EQ(ress->GetPropSmall(B::State), 2);
    // A level-2 user may not store the choice.
    (void)Page(Session(oper), *ress, 10, {}, "C_00010001=0");
    EXPECT_EQ(ress->GetPropSmall(B::State), 2);

    std::string archives = Page(session, *ress, 11, {}, "C_00020001=1");
    EXPECT_EQ(ress->GetPropSmall(B::Archives), 1);
    // The second request has no body, so the daily list it shows comes from the stored Archives
    // value and not from the post itself.
    archives = Page(session, *ress, 11);
    EXPECT_NE(archives.find("Daily summaries"), std::string::npos);
    EXPECT_NE(archives.find("class=\"BilanRecord\""), std::string::npos);
    EXPECT_NE(archives.find("D20070315.txt"), std::string::npos);
    EXPECT_NE(archives.find("See summary"), std::string::npos);
    EXPECT_NE(archives.find("KillConf"), std::string::npos) << "level 3 may delete";
    // The same tab is asked for at level 2, where the delete command must be missing.
    EXPECT_EQ(Page(Session(oper), *ress, 11).find("KillConf"), std::string::npos);
}

TEST_F(BilanPage, ParameterTabsFromLevelThree)
{
    const std::uint32_t session = Session(admin);
    const std::string parameters = Page(session, *ress, TRessPage::Parameters);
    for (const char* text : { "Summary creation", "Maximum number of summaries", "Event upon summary closing",
             "Day Start Time", "Week Start Day", "Monthly Annual" })
        EXPECT_NE(parameters.find(text), std::string::npos) << text;
    // Rows that depend on a setting are left out until it applies: the joint file needs an event
    // mode that uses it, the start month a yearly period.
    EXPECT_EQ(parameters.find("Attach the summary to the event"), std::string::npos) << "no event mode yet";
    EXPECT_EQ(parameters.find("Year Start Month"), std::string::npos) << "no yearly period";
    // The posted event mode shows the joint-file choice.
    TNod* event = ress->ChildById(B::EventDay);
    (void)Page(session, *ress, TRessPage::Parameters, {}, HTMLSafeUrl(event->GetRootPath()) + "=2");
    EXPECT_EQ(ress->EventMode(K::Day), 2);
    // The tab is asked for again because only a page built after the write can show the row that
    // the new mode brings.
    EXPECT_NE(Page(session, *ress, TRessPage::Parameters).find("Attach the summary to the event"), std::string::npos);

    const std::string table = Page(session, *ress, TNodRessBilan::kPageTable);
    // Column 20 is the last track, so finding it shows that the table was written to its end.
    EXPECT_NE(table.find("Column 20"), std::string::npos);
    EXPECT_NE(table.find("Input change compared to summary start"), std::string::npos);
    const std::string columns = Page(session, *ress, TNodRessBilan::kPageColumns);
    // The legend holds angle brackets, so it must come out escaped here just as in the record's
    // page.
    EXPECT_NE(columns.find("Column 01 = Temp &lt;in&gt;"), std::string::npos) << columns;
    EXPECT_NE(columns.find("Kind : Input value"), std::string::npos);
    EXPECT_NE(columns.find("Minimum threshold"), std::string::npos);
    const std::string presentation = Page(session, *ress, TNodRessBilan::kPagePresentation);
    EXPECT_NE(presentation.find("Colour upon passing of minimum threshold"), std::string::npos);
    EXPECT_NE(presentation.find("#7777FF"), std::string::npos);
    // Below level 3 the tabs are neither offered nor written.
    const std::string operTable = Page(Session(oper), *ress, TNodRessBilan::kPageTable);
    EXPECT_EQ(operTable.find("Column 20"), std::string::npos);
}

} // namespace
