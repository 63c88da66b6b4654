// The journal table through the journal's own page, served by the web server: the filters of the request
// and the session, acknowledging and deleting only by a POST of the page's form and by a user whose level
// and journal groups allow it, acknowledge-all and delete-all, the text export, and every event text
// escaped.

#include "resources/RessToolJrnl.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"
#include "resources/RessPageFixture.h"
#include "tree/Nod_Set.h"

#include <algorithm>
#include <regex>
#include <set>

namespace {

class JrnlGrid : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        journal = MakeJournal();
        PastStart();
        ASSERT_TRUE(journal->JrnlReady());
        for (int i = 0; i < 4; ++i) {
            TNodRessDigital* ress = Make<TNodRessDigital>();
            ASSERT_NE(ress, nullptr);
            SetGroups(*ress, { 1 });
            sources.push_back(ress);
        }
        now = NowLocal();
    }
    // An event of the source in the groups; its id.
    std::int32_t Event(TNod* source, std::string_view caption, JrnlEventKind kind, std::uint32_t dateOrg = 0,
        std::initializer_list<int> groups = { 1 })
    {
        JrnlEventRecord record;
        JrnlEventClear(record);
        record.Caption = caption;
        record.State = "On";
        record.Kind = kind;
        record.DateOrg = dateOrg != 0 ? dateOrg : static_cast<std::uint32_t>(now);
        for (int id : groups) EXPECT_TRUE(AttribSetPut(record.GroupSet, id, true));
        const TJrnlEvent* event = journal->AddEvent(source, record);
        EXPECT_NE(event, nullptr);
        return event != nullptr ? event->Id() : 0;
    }
    // The ids of the listed rows, in their order.
    static std::set<std::int32_t> Listed(const std::string& page)
    {
        std::set<std::int32_t> ids;
        for (const std::string& id : Values(page, "data-event")) ids.insert(std::stoi(id));
        return ids;
    }

    TNodJrnl* journal = nullptr;
    std::vector<TNodRessDigital*> sources;
    TKernelTime now = 0;
};

constexpr JrnlEventKind kA = JrnlEventKind::Appearance;
constexpr JrnlEventKind kD = JrnlEventKind::Disappearance;
constexpr JrnlEventKind kPulse = JrnlEventKind::Pulse;

TEST_F(JrnlGrid, TheInRunFilterChoosesAmongTheNewestStateOfEachSource)
{
    // Source 0 appeared, not acknowledged; 1 appeared and acknowledged; 2 ended, not acknowledged; 3 ended
    // and acknowledged. An older appearance of source 2 is hidden behind its newer disappearance.
    const std::int32_t old2 = Event(sources[2], "Old", kA);
    const std::int32_t a0 = Event(sources[0], "A0", kA);
    const std::int32_t a1 = Event(sources[1], "A1", kA);
    const std::int32_t d2 = Event(sources[2], "D2", kD);
    const std::int32_t d3 = Event(sources[3], "D3", kD);
    ASSERT_TRUE(journal->Acknowledge(a1, oper));
    ASSERT_TRUE(journal->Acknowledge(d3, oper));
    const std::uint32_t session = Session(oper);
    struct TCase {
        const char* value;
        std::set<std::int32_t> listed;
    };
    const TCase cases[] = {
        { "0", { a0, a1 } }, // both kinds of appeared events, no ended one
        { "1", { a1 } },
        { "2", { a0 } },
        { "3", { d2 } },
        { "9", { a0, a1 } },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Listed(Page(session, *journal, 1, std::string("JrnlEnCoursAck=") + c.value)), c.listed)
            << "JrnlEnCoursAck=" << c.value;
    EXPECT_FALSE(Listed(Page(session, *journal, 0)).empty());
    EXPECT_TRUE(Listed(Page(session, *journal, 0)).contains(old2)) << "the event list shows every event";
}

TEST_F(JrnlGrid, DateChoicesStartWhereTheirNameSays)
{
    ASSERT_EQ(TimeZone(), 0);
    // Wednesday 13 January 2027, 10:00: "Mois dernier" starts on the first of December of the year before.
    clock.SetKernelTime(PartsToSeconds(2027, 1, 13, 10, 0, 0, 0));
    ClockUpdate();
    struct TCase {
        std::int32_t choice;
        TKernelTime from;
    };
    const TKernelTime t = PartsToSeconds(2027, 1, 13, 10, 0, 0, 0);
    const TCase cases[] = {
        { 0, 0 },
        { 1, t - 86400 },
        { 2, PartsToSeconds(2027, 1, 13, 0, 0, 0, 0) },
        { 3, PartsToSeconds(2027, 1, 12, 0, 0, 0, 0) },
        { 4, PartsToSeconds(2027, 1, 11, 0, 0, 0, 0) },
        { 5, PartsToSeconds(2027, 1, 4, 0, 0, 0, 0) },
        { 6, PartsToSeconds(2027, 1, 1, 0, 0, 0, 0) },
        { 7, PartsToSeconds(2026, 12, 1, 0, 0, 0, 0) },
    };
    for (const TCase& c : cases) {
        std::uint32_t from = 12345;
        std::uint32_t to = 99;
        JrnlDateRange(c.choice, from, to);
        EXPECT_EQ(from, static_cast<std::uint32_t>(c.from)) << "choice " << c.choice;
        EXPECT_EQ(to, 0u) << "the end stays open";
    }
    std::uint32_t from = 12345;
    std::uint32_t to = 99;
    JrnlDateRange(8, from, to);
    EXPECT_EQ(from, 12345u) << "an unknown choice leaves the start";

    // Through the page: "Yesterday" lists yesterday and today, not the day before.
    now = NowLocal();
    const std::int32_t today = Event(sources[0], "Today", kPulse, static_cast<std::uint32_t>(t));
    const std::int32_t yesterday = Event(sources[0], "Yesterday", kPulse, static_cast<std::uint32_t>(t - 86400));
    const std::int32_t before = Event(sources[0], "Before", kPulse, static_cast<std::uint32_t>(t - 2 * 86400));
    const std::uint32_t session = Session(oper);
    EXPECT_EQ(Listed(Page(session, *journal, 0, "JrnlDate=3")), (std::set<std::int32_t> { today, yesterday }));
    EXPECT_EQ(Listed(Page(session, *journal, 0)), (std::set<std::int32_t> { today, yesterday }))
        << "the choice stays the session's";
    EXPECT_EQ(Listed(Page(session, *journal, 0, "JrnlClear=1")), (std::set<std::int32_t> { today, yesterday, before }));
}

TEST_F(JrnlGrid, ASetSelectionListsItsMembersAndAMissingNodeKeepsTheSelection)
{
    const std::int32_t e0 = Event(sources[0], "In set", kPulse);
    const std::int32_t e1 = Event(sources[1], "Out of set", kPulse);
    TNodFolderSet* sets = static_cast<TNodFolderSet*>(TNod::Create(TNodFolderSet::StaticClass(), "SETS", *root));
    sets->Command(TNodCommand::Start);
    TNodSet* set = sets->CreateSet("Watched", { sources[0] }, true);
    ASSERT_NE(set, nullptr);
    const std::uint32_t session = Session(oper);
    EXPECT_EQ(Listed(Page(session, *journal, 0, "JrnlItemSet=" + set->GetRootPath())), (std::set<std::int32_t> { e0 }));
    EXPECT_EQ(Listed(Page(session, *journal, 0, "JrnlItemSet=:Nowhere.Gone")), (std::set<std::int32_t> { e0 }))
        << "a selection naming nothing keeps the previous one";
    EXPECT_EQ(Listed(Page(session, *journal, 0, "JrnlItemSet=")), (std::set<std::int32_t> { e0, e1 }));
}

TEST_F(JrnlGrid, TheSiteSelectFiltersByTheSiteOfEachEvent)
{
    const std::int32_t e0 = Event(sources[0], "Here", kPulse);
    const std::uint32_t session = Session(oper);
    const std::string page = Page(session, *journal, 0);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(page, found, std::regex("'(GS[0-9A-F]{8})'")))
        << "the site select names its parameter";
    const std::string name = found[1];
    // Without import/export sites every resource belongs to the station itself.
    EXPECT_EQ(Listed(Page(session, *journal, 0, name + "=%3A")), (std::set<std::int32_t> { e0 }));
    EXPECT_TRUE(Listed(Page(session, *journal, 0, name + "=%3ANorth")).empty());
    EXPECT_EQ(Listed(Page(session, *journal, 0, name + "=")), (std::set<std::int32_t> { e0 }));
}

TEST_F(JrnlGrid, OddParametersServeThePageAndChangeNothing)
{
    const std::int32_t id = Event(sources[0], "A", kA);
    const std::uint32_t session = Session(admin);
    const char* const queries[] = { "ITEM=abc", "ITEM=99999999999", "ITEM=-4", "JrnlDate=-5", "JrnlDate=99",
        "JrnlGroup=5000", "JrnlEquipment=x", "JrnlZone=%00", "JrnlItemSet=..", "JrnlEnCoursAck=-1",
        "EvKill="
        "1&EvKillAll=1&EvAcqAll=1",
        "FieldOrder=99", "JrnlLibelle=%FF%FE" };
    for (const char* query : queries) {
        const std::string page = Page(session, *journal, 0, query);
        EXPECT_NE(page.find("Events&nbsp;log"), std::string::npos) << query;
        (void)Page(session, *journal, 0, "JrnlClear=1");
    }
    // Posted commands naming no event, or a number that is no event, change nothing either.
    for (const char* body : { "C_00010000=", "C_00010000=abc", "C_00020000=999999", "C_00090000=1", "BP_39=1" })
        EXPECT_NE(Page(session, *journal, 0, {}, body).find("Events&nbsp;log"), std::string::npos) << body;
    ASSERT_NE(journal->FindEvent(id), nullptr);
    EXPECT_TRUE(journal->FindEvent(id)->Record().AckInfo.empty());
}

TEST_F(JrnlGrid, EventsShowOnlyInTheUsersJournalGroupsAndTheirTextsAreEscaped)
{
    const std::int32_t mine = Event(sources[0], "<img src=x onerror=alert(1)>", kA, 0, { 1 });
    const std::int32_t other = Event(sources[1], "Other group", kA, 0, { 2 });
    const std::string page = Page(Session(oper), *journal, 0);
    EXPECT_EQ(Listed(page), (std::set<std::int32_t> { mine })) << page << last->Answer();
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_EQ(Listed(Page(Session(admin), *journal, 0)), (std::set<std::int32_t> { mine, other }));
}

TEST_F(JrnlGrid, AcknowledgingNeedsAPostOfTheFormAndTheUsersLevel)
{
    const std::int32_t id = Event(sources[0], "Alarm", kA);
    const std::string command = "C_00010000=" + std::to_string(id);
    const TJrnlEvent* event = journal->FindEvent(id);
    ASSERT_NE(event, nullptr);
    // A link that carries the command, the old "EvAcq" parameter, and a guest's post change nothing.
    (void)Page(Session(oper), *journal, 0, command + "&EvAcq=" + std::to_string(id));
    (void)Page(Session(guest), *journal, 0, {}, command);
    EXPECT_TRUE(event->Record().AckInfo.empty());
    const std::string page = Page(Session(oper), *journal, 0, {}, command);
    EXPECT_TRUE(event->Record().AckInfo.starts_with("Oper:")) << event->Record().AckInfo;
    EXPECT_EQ(page.find("C_00010000"), std::string::npos) << "an acknowledged event has no button left";
}

TEST_F(JrnlGrid, AcknowledgeAllTwiceAppendsTheUsersTextOnce)
{
    const std::int32_t a = Event(sources[0], "A", kA);
    const std::int32_t b = Event(sources[1], "B", kA);
    const std::uint32_t session = Session(admin);
    const std::string page = Page(session, *journal, 0);
    EXPECT_NE(page.find("WJrnlAckAll"), std::string::npos);
    (void)Page(session, *journal, 0, {}, "BP_27=1");
    (void)Page(session, *journal, 0, {}, "BP_27=1");
    for (std::int32_t id : { a, b }) {
        const std::string& info = journal->FindEvent(id)->Record().AckInfo;
        EXPECT_TRUE(info.starts_with("Admin:")) << info;
        EXPECT_EQ(std::count(info.begin(), info.end(), '|'), 1) << info;
    }
    EXPECT_EQ(Page(Session(oper), *journal, 0).find("WJrnlAckAll"), std::string::npos)
        << "acknowledge-all is offered from level 3";
}

TEST_F(JrnlGrid, DeletingIsTheAdministratorsAndDeleteAllTakesTheListedEventsOnly)
{
    const std::int32_t a = Event(sources[0], "A", kPulse);
    const std::int32_t b = Event(sources[1], "B", kPulse);
    const std::int32_t old = Event(sources[2], "Old", kPulse, static_cast<std::uint32_t>(now - 3 * 86400));
    EXPECT_EQ(Page(Session(oper), *journal, 0).find("C_00020000"), std::string::npos);
    (void)Page(Session(oper), *journal, 0, {}, "C_00020000=" + std::to_string(a));
    EXPECT_NE(journal->FindEvent(a), nullptr) << "a level-2 user deletes nothing";
    const std::uint32_t session = Session(admin);
    (void)Page(session, *journal, 0, "C_00020000=" + std::to_string(a));
    EXPECT_NE(journal->FindEvent(a), nullptr) << "a link deletes nothing";
    (void)Page(session, *journal, 0, {}, "C_00020000=" + std::to_string(a));
    EXPECT_EQ(journal->FindEvent(a), nullptr);
    // Today's events are listed, the old one is not: delete-all leaves it.
    const std::string page = Page(session, *journal, 0, "JrnlDate=2", "BP_28=1");
    EXPECT_EQ(journal->FindEvent(b), nullptr);
    EXPECT_NE(journal->FindEvent(old), nullptr);
    EXPECT_TRUE(Listed(page).empty());
}

TEST_F(JrnlGrid, TheExportKeepsItsFieldsWhateverTheCaptionHolds)
{
    (void)Event(sources[0], "Tab\there", kPulse);
    (void)Event(sources[1], "Line\r\nbreak", kPulse);
    const std::string text = Page(Session(oper), *journal, 0, {}, "BP_25=1");
    EXPECT_NE(last->AttachmentName().find("JRNL"), std::string::npos) << last->Answer();
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
        const std::string line = text.substr(at, end - at);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        at = end + 2;
        ++lines;
    }
    EXPECT_EQ(lines, 3u);
    EXPECT_NE(text.find("Tab here"), std::string::npos);
}

TEST_F(JrnlGrid, ASmallScreenGetsNoDeleteNorAcknowledgeAllAndPlainDateHeaders)
{
    (void)Event(sources[0], "A", kA);
    const std::uint32_t session = Session(admin);
    const std::string wide = Page(session, *journal, 0);
    EXPECT_NE(wide.find("WJrnlKillAll"), std::string::npos);
    EXPECT_NE(wide.find("FieldOrder=3"), std::string::npos) << "the origin date sorts on a wide screen";
    SessionFolder()->FindSession(session, nullptr)->SetScreenFlags(false, true);
    const std::string small = Page(session, *journal, 0);
    EXPECT_EQ(small.find("WJrnlKillAll"), std::string::npos);
    EXPECT_EQ(small.find("WJrnlAckAll"), std::string::npos);
    EXPECT_EQ(small.find("C_00020000"), std::string::npos);
    EXPECT_EQ(small.find("FieldOrder="), std::string::npos);
}

TEST_F(JrnlGrid, AResourcesLogTabIsTheJournalTableOfItsOwnEvents)
{
    std::vector<std::int32_t> own;
    for (int i = 0; i < 10; ++i) own.push_back(Event(sources[0], "Pump", kPulse));
    const std::int32_t other = Event(sources[1], "Valve", kPulse);
    const std::uint32_t session = Session(admin);
    std::string page = Page(session, *sources[0], 6);
    // The newest of its own events, a page of them; another resource's never.
    EXPECT_EQ(Listed(page), (std::set<std::int32_t>(own.end() - kResourceLogRows, own.end())));
    EXPECT_NE(page.find("Page&nbsp;1/2"), std::string::npos);
    EXPECT_NE(page.find(sources[0]->GetPath() + "-5"), std::string::npos) << "the page keeps its tabs around the table";
    EXPECT_EQ(page.find("WJrnlAckAll"), std::string::npos) << "no acknowledge-all on a resource's tab";

    // Acknowledging comes from a post of the tab's form, by a user of level 2 or more.
    const std::string ack = "C_00010000=" + std::to_string(own.back());
    (void)Page(Session(oper), *sources[0], 6, ack);
    (void)Page(Session(guest), *sources[0], 6, {}, ack);
    EXPECT_TRUE(journal->FindEvent(own.back())->Record().AckInfo.empty());
    (void)Page(Session(oper), *sources[0], 6, {}, ack);
    EXPECT_TRUE(journal->FindEvent(own.back())->Record().AckInfo.starts_with("Oper:"));

    // Delete-all: not by a link to sub-page 25, nor by an operator; the administrator's post takes this
    // resource's events only.
    (void)Page(session, *sources[0], 25);
    (void)Page(Session(oper), *sources[0], 6, {}, "BP_28=1");
    EXPECT_NE(journal->FindEvent(own.front()), nullptr);
    page = Page(session, *sources[0], 6, {}, "BP_28=1");
    for (std::int32_t id : own) EXPECT_EQ(journal->FindEvent(id), nullptr) << id;
    EXPECT_NE(journal->FindEvent(other), nullptr);
    EXPECT_TRUE(Listed(page).empty());
    EXPECT_EQ(page.find(sources[0]->GetPath() + "-25"), std::string::npos) << "the form posts to the tab again";
}

// The ids of the listed rows in their order, the title's count, and the options of the select whose
// script names the grid parameter (GP_ or GF_ and its state id).
std::vector<std::int32_t> RowsInOrder(const std::string& page)
{
    std::vector<std::int32_t> ids;
    const std::regex row(R"re(data-event="([0-9]+)")re");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it)
        ids.push_back(std::stoi((*it)[1]));
    return ids;
}
int TitleCount(const std::string& page)
{
    std::smatch found;
    return std::regex_search(page, found, std::regex(R"(log(?:&nbsp;| )\((\d+)\))")) ? std::stoi(found[1]) : -1;
}
std::vector<std::string> SelectOptions(
    const std::string& page, std::string_view prefix, std::string* selected = nullptr)
{
    std::vector<std::string> values;
    const std::size_t at = page.find("'" + std::string(prefix));
    if (at == std::string::npos) return values;
    const std::string select = page.substr(at, page.find("</select>", at) - at);
    const std::regex option(R"re(<option value="([^"]*)"( selected)?)re");
    for (auto it = std::sregex_iterator(select.begin(), select.end(), option); it != std::sregex_iterator(); ++it) {
        values.push_back((*it)[1]);
        if (selected != nullptr && (*it)[2].matched) *selected = (*it)[1];
    }
    return values;
}
std::string StateParam(const std::string& page, std::string_view prefix)
{
    std::smatch found;
    return std::regex_search(page, found, std::regex("'(" + std::string(prefix) + "[0-9A-F]{8}_[0-9]+)'"))
        ? found[1].str()
        : std::string();
}

// The page walked from the journal lists what loading every event would: the events of the user's groups,
// newest first (or by number either way, or by date through the full load), a page of ITEM rows, the count
// of them all in the title, the captions of them all in the caption filter, and the last page for a page
// past the end. The export and acknowledge-all act on every listed event, not only the page's.
TEST_F(JrnlGrid, APageWalkedFromTheJournalListsWhatTheWholeListWould)
{
    std::vector<std::int32_t> visible; // oldest first
    std::vector<std::int32_t> alpha;
    for (int i = 0; i < 60; ++i) {
        const bool hidden = i % 5 == 0;
        const char* caption = hidden ? "Secret.X" : i % 3 == 0 ? "Alpha.P" : i % 3 == 1 ? "Beta.Q" : "beta.R";
        const std::int32_t id
            = Event(sources[static_cast<std::size_t>(i) % sources.size()], caption, i % 2 == 0 ? kA : kPulse,
                static_cast<std::uint32_t>(now) - 1000 + static_cast<std::uint32_t>(i), { hidden ? 2 : 1 });
        if (hidden) continue;
        visible.push_back(id);
        if (i % 3 == 0) alpha.push_back(id);
    }
    const std::vector<std::int32_t> newest(visible.rbegin(), visible.rend());
    auto slice = [](const std::vector<std::int32_t>& ids, std::size_t from) {
        return std::vector<std::int32_t>(ids.begin() + static_cast<std::ptrdiff_t>(std::min(from, ids.size())),
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(from + 5, ids.size())));
    };
    const std::string first = Page(Session(oper), *journal, 0, "ITEM=5");
    const std::string pageParam = StateParam(first, "GP_");
    const std::string filterParam = StateParam(first, "GF_");
    ASSERT_FALSE(pageParam.empty()) << first;
    ASSERT_FALSE(filterParam.empty()) << first;
    EXPECT_EQ(RowsInOrder(first), slice(newest, 0));
    EXPECT_EQ(TitleCount(first), static_cast<int>(visible.size()));
    // The caption filter offers the first level of every listed caption once, another group's never.
    EXPECT_EQ(SelectOptions(first, "GF_"), (std::vector<std::string> { "", "Alpha", "Beta" }));
    EXPECT_EQ(first.find("Secret"), std::string::npos);

    const std::vector<std::int32_t> alphaNewest(alpha.rbegin(), alpha.rend());
    struct TCase {
        std::string query;
        std::vector<std::int32_t> rows;
        int count;
    };
    const TCase cases[] = {
        { pageParam + "=3", slice(newest, 15), static_cast<int>(visible.size()) },
        { pageParam + "=999", slice(newest, (visible.size() - 1) / 5 * 5), static_cast<int>(visible.size()) },
        { filterParam + "=Alpha", slice(alphaNewest, 0), static_cast<int>(alpha.size()) },
        { filterParam + "=Alpha&" + pageParam + "=1", slice(alphaNewest, 5), static_cast<int>(alpha.size()) },
        { filterParam + "=Gamma", {}, 0 },
        // By number without the number's column: the order stays the journal's.
        { "FieldOrder=1", slice(newest, 0), static_cast<int>(visible.size()) },
        // By origin date, oldest first: every event loaded and sorted.
        { "FieldOrder=3", slice(visible, 0), static_cast<int>(visible.size()) },
        { "FieldOrder=-3&" + pageParam + "=2", slice(newest, 10), static_cast<int>(visible.size()) },
    };
    for (const TCase& c : cases) {
        const std::string page = Page(Session(oper), *journal, 0, "ITEM=5&" + c.query);
        EXPECT_EQ(RowsInOrder(page), c.rows) << c.query;
        EXPECT_EQ(TitleCount(page), c.count) << c.query;
    }
    // A chosen filter that lists nothing says so beside the select.
    EXPECT_NE(Page(Session(oper), *journal, 0, "ITEM=5&" + filterParam + "=Gamma").find("(Gamma)"), std::string::npos);

    // With the number's column in the layout, by number either way.
    auto* layout = static_cast<TNodPropGridPrefJrnl*>(journal->ChildById(TJrnlProp::PrefJrnl));
    ASSERT_NE(layout, nullptr);
    layout->PutSlot(1, static_cast<std::uint8_t>(TJrnlColumn::ID));
    EXPECT_EQ(RowsInOrder(Page(Session(oper), *journal, 0, "ITEM=5&FieldOrder=1")), slice(visible, 0));
    EXPECT_EQ(RowsInOrder(Page(Session(oper), *journal, 0, "ITEM=5&FieldOrder=-1")), slice(newest, 0));

    // Not acknowledged: the walk asks each event; acknowledge-all then takes every listed one.
    const std::uint32_t session = Session(oper);
    ASSERT_TRUE(journal->Acknowledge(newest[0], oper));
    EXPECT_EQ(RowsInOrder(Page(session, *journal, 0, "ITEM=5&JrnlAck=1")), slice(newest, 1));
    const std::string text = Page(session, *journal, 0, "ITEM=5", "BP_25=1");
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), visible.size())
        << "a header, then every waiting event but one";
    (void)Page(Session(admin), *journal, 0, "ITEM=5", "BP_27=1");
    for (std::int32_t id : visible) EXPECT_FALSE(journal->FindEvent(id)->Record().AckInfo.empty()) << id;
}

// Thousands of pages or captions: the selects offer the neighbours of the current choice, the first, the last
// and landmarks between, in order; the current choice among them.
TEST_F(JrnlGrid, LongPageAndCaptionListsOfferAWindowAroundTheChoice)
{
    for (int i = 0; i < 300; ++i) {
        char caption[16];
        std::snprintf(caption, sizeof caption, "C%03d", i / 2);
        (void)Event(sources[0], caption, kPulse);
    }
    const std::string first = Page(Session(oper), *journal, 0, "ITEM=2");
    const std::string pageParam = StateParam(first, "GP_");
    const std::string filterParam = StateParam(first, "GF_");
    std::string selected;
    std::vector<std::string> pages
        = SelectOptions(Page(Session(oper), *journal, 0, "ITEM=2&" + pageParam + "=75"), "GP_", &selected);
    EXPECT_EQ(selected, "75");
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.front(), "0");
    EXPECT_EQ(pages.back(), "149");
    EXPECT_LE(pages.size(), 40u) << "not 150 pages";
    for (int page = 65; page <= 85; ++page)
        EXPECT_NE(std::find(pages.begin(), pages.end(), std::to_string(page)), pages.end()) << page;
    EXPECT_TRUE(std::is_sorted(pages.begin(), pages.end(),
        [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); }));

    selected.clear();
    const std::vector<std::string> values
        = SelectOptions(Page(Session(oper), *journal, 0, "ITEM=2&" + filterParam + "=C100"), "GF_", &selected);
    EXPECT_EQ(selected, "C100");
    ASSERT_GE(values.size(), 3u);
    EXPECT_EQ(values[0], "") << "the whole list first";
    EXPECT_EQ(values[1], "C000");
    EXPECT_EQ(values.back(), "C149");
    EXPECT_LE(values.size(), 1u + 2u + 101u + 10u);
    for (const char* near : { "C050", "C099", "C101", "C149" })
        EXPECT_NE(std::find(values.begin(), values.end(), near), values.end()) << near;
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
}

// The event's attached files: page 4 lists them, page 5 answers one under its own name; details on page 2.
// An event of groups the user does not meet, a missing number or file, close the window and show nothing.
TEST_F(JrnlGrid, AnEventsAttachedFilesAndDetailsArePagesOfTheirOwn)
{
    const std::int32_t id = Event(sources[0], "Pump <A>", kA);
    const std::int32_t bare = Event(sources[0], "Pump", kA);
    const std::int32_t hidden = Event(sources[1], "Other", kA, 0, { 2 });
    TBuffer data;
    data.AddStr("line 1\r\nline 2");
    ASSERT_TRUE(journal->AddJointFile(id, "summary.txt", data));
    ASSERT_TRUE(journal->AddJointFile(hidden, "secret.txt", data));
    const std::uint32_t session = Session(oper);
    const std::string event = "EvID=" + std::to_string(id);
    EXPECT_NE(Page(session, *journal, 0).find(event), std::string::npos) << "the table links the list";

    const std::string list = Page(session, *journal, 4, event);
    EXPECT_NE(list.find("#" + std::to_string(id)), std::string::npos) << list;
    EXPECT_NE(list.find("Pump&nbsp;&lt;A&gt;"), std::string::npos) << "escaped";
    EXPECT_NE(list.find(">summary.txt<"), std::string::npos);
    EXPECT_NE(list.find("EvJFileID=1"), std::string::npos);
    EXPECT_NE(list.find("FrJFile"), std::string::npos);

    EXPECT_EQ(Page(session, *journal, 5, event + "&EvJFileID=1"), "line 1\r\nline 2");
    EXPECT_EQ(last->AttachmentName(), "summary.txt");

    const std::string closes = "window.close()";
    struct TCase {
        std::int32_t mode;
        std::string query;
    };
    const TCase cases[] = {
        { 4, "" },
        { 4, "EvID=" + std::to_string(bare) },
        { 4, "EvID=" + std::to_string(hidden) },
        { 4, "EvID=abc" },
        { 5, event + "&EvJFileID=2" },
        { 5, event + "&EvJFileID=0" },
        { 5, event },
        { 5, "EvID=" + std::to_string(hidden) + "&EvJFileID=1" },
        { 5, "EvID=99999&EvJFileID=1" },
    };
    for (const TCase& c : cases) {
        const std::string page = Page(session, *journal, c.mode, c.query);
        EXPECT_NE(page.find(closes), std::string::npos) << c.mode << " " << c.query;
        EXPECT_EQ(page.find("line 1"), std::string::npos) << c.mode << " " << c.query;
        EXPECT_TRUE(last->AttachmentName().empty()) << c.mode << " " << c.query;
    }

    // Details: the groups' fieldset for an event the user's groups meet, nothing for another.
    EXPECT_NE(Page(session, *journal, 2, "ITEM=" + std::to_string(id)).find("<fieldset"), std::string::npos);
    EXPECT_EQ(Page(session, *journal, 2, "ITEM=" + std::to_string(hidden)).find("<fieldset"), std::string::npos);
    EXPECT_EQ(Page(session, *journal, 3, "ITEM=" + std::to_string(id)).find("<fieldset"), std::string::npos);
}

} // namespace

namespace {

// Writes the journal's menu pane as its page, in the session of the request.
class TJrnlMenuProbe : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TJrnlMenuProbe", &TNodFolder::StaticClass(), ClassInfo(0, 9414, 98, 0),
            &MakeNod<TJrnlMenuProbe> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    void WriteHTMLPage(THTMLPage& html) override
    {
        if (journal == nullptr) return;
        (void)journal->WriteHTMLMenu(html);
        // The trees' items come in the page's script, as the choice panel writes it.
        html.PageBegin("", 0);
        html.PageEnd();
    }
    TNodJrnl* journal = nullptr;
};

TEST_F(JrnlGrid, TheMenuPaneSelectsTheWholeJournalASetOrASiteAndFiltersByLabel)
{
    TNodFolderSet* sets = static_cast<TNodFolderSet*>(TNod::Create(TNodFolderSet::StaticClass(), "SETS", *root));
    sets->Command(TNodCommand::Start);
    TNodSet* set = sets->CreateSet("Watched <b>", { sources[0] }, true);
    ASSERT_NE(set, nullptr);
    auto* probe = static_cast<TJrnlMenuProbe*>(TNod::Create(TJrnlMenuProbe::StaticClass(), "Probe", *root));
    ASSERT_NE(probe, nullptr);
    probe->journal = journal;
    const std::uint32_t session = Session(admin);
    const std::string menu = Page(session, *probe, 0);
    const std::size_t all = menu.find("Tout&nbsp;le&nbsp;journal");
    const std::size_t watched = menu.find("Watched&nbsp;&lt;b&gt;");
    ASSERT_NE(all, std::string::npos) << menu;
    ASSERT_NE(watched, std::string::npos) << "the set, escaped:\n" << menu;
    EXPECT_LT(all, watched) << "the whole journal first, then the sets";
    EXPECT_EQ(menu.find("Watched <b>"), std::string::npos);
    EXPECT_EQ(menu.find("Watched&nbsp;<b>"), std::string::npos);
    EXPECT_NE(menu.find(UrlParam("JrnlItemSet", set->GetRootPath())), std::string::npos) << menu;
    // The label chosen on the list shows in the pane's field, escaped; the clear link clears it.
    (void)Page(session, *journal, 0, UrlParam("JrnlLibelle", "a\"<b>"));
    const std::string again = Page(session, *probe, 0);
    EXPECT_NE(again.find("name=\"JrnlLibelle\""), std::string::npos) << again;
    EXPECT_NE(again.find("value=\"a&quot;&lt;b&gt;\""), std::string::npos) << again;
    EXPECT_NE(again.find("JrnlClear=1"), std::string::npos);
    // An accordion: the group "Selection" open with the whole journal in it; the label's group is open while a
    // label is chosen, the dates' closed while none is.
    const auto opened = [](const std::string& pane, std::string_view title) {
        const std::size_t at = pane.find(std::string(title) + "</td>");
        const std::size_t row = at == std::string::npos ? std::string::npos : pane.rfind("WOpened=", at);
        return row == std::string::npos ? '?' : pane[row + 8];
    };
    EXPECT_NE(again.find("WClass=\"WSlide\""), std::string::npos);
    EXPECT_EQ(opened(again, "Selection"), '1') << again;
    const std::size_t selection = again.find("Selection</td>");
    const std::size_t tree = again.find("WJrnlSelection", selection);
    EXPECT_LT(tree, again.find("Labels&nbsp;filter</td>")) << "the selection tree inside its group";
    EXPECT_EQ(opened(again, "Labels&nbsp;filter"), '1') << again;
    EXPECT_EQ(opened(again, "Dates&nbsp;filter"), '0') << again;
}

} // namespace
