// The journal in the synoptic pages' event actors: the parameters each actor carries, the date window, the
// events listed and counted through the page, acknowledging and deleting only by a POST of the page's form on
// an actor whose Modify is set, the text export, and the reference date kept in UTC.

#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "resources/RessPageFixture.h"
#include "resources/RessToolJrnl.h"
#include "synoptic/Syn_ActJrnl.h"
#include "synoptic/Syn_ActeurNOD.h"
#include "synoptic/Syn_Style.h"
#include "synoptic/Syn_Synoptique.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_AttribZone.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace {

namespace P = TJrnlActParam;

class JrnlActors : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        RegisterSynopticClasses(registry);
        journal = MakeJournal();
        PastStart();
        ASSERT_TRUE(journal->JrnlReady());
        page = TNod::Create(TNodSynoptique::StaticClass(), "Page", *root);
        page->Command(TNodCommand::Start);
        ASSERT_TRUE(page->SetBool(true));
        // Viewed by the users of group 1.
        auto* viewers = static_cast<TNodPropAttribSet*>(page->ChildById(TSynPageProp::Group));
        ASSERT_NE(viewers, nullptr);
        TAttribSet bits {};
        ASSERT_TRUE(AttribSetPut(bits, 1, true));
        ASSERT_TRUE(viewers->Assign(bits));
        source = Make<TNodRessDigital>();
        SetGroups(*source, { 1 });
        root->Run();
        now = NowLocal();
    }
    template <class T> T* Actor(std::string_view name, std::initializer_list<int> groups = { 1 })
    {
        auto* actor = static_cast<T*>(page->CreateChild(T::StaticClass(), name, true));
        actor->Command(TNodCommand::Start);
        auto* set = static_cast<TNodPropAttribSet*>(actor->ParamProp()->ChildById(P::Group));
        TAttribSet bits {};
        for (int id : groups) EXPECT_TRUE(AttribSetPut(bits, id, true));
        if (set != nullptr) {
            (void)set->Assign(bits);
        }
        return actor;
    }
    std::int32_t Event(std::string_view caption, JrnlEventKind kind, std::uint32_t dateOrg = 0,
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
    static std::set<std::int32_t> Listed(const std::string& html)
    {
        std::set<std::int32_t> ids;
        for (const std::string& id : Values(html, "data-event")) ids.insert(std::stoi(id));
        return ids;
    }
    std::string Actors(std::uint32_t session, std::string_view query = {}, std::string_view body = {})
    {
        return Page(session, *page, TSynSubPage::Actors, query, body);
    }

    // A POST of the actors' form as the browser makes it: drawn first (the actors numbered, the revision of
    // their list given), then the fields.
    std::string Post(std::uint32_t session, std::string_view fields)
    {
        const std::vector<std::string> revision = [&] {
            const std::string html = Actors(session);
            std::vector<std::string> found;
            const std::regex pattern("name=\"WSynRev\" value=\"(-?[0-9]+)\"");
            std::smatch match;
            if (std::regex_search(html, match, pattern)) found.push_back(match[1]);
            return found;
        }();
        EXPECT_EQ(revision.size(), 1u);
        return Actors(
            session, {}, "WSynRev=" + (revision.empty() ? std::string() : revision[0]) + "&" + std::string(fields));
    }
    static std::string Command(std::int32_t kind, const TNodWebActeur& actor, std::int32_t value)
    {
        return HTMLCtrlName(kind, actor.Number()) + "=" + std::to_string(value);
    }

    TNodJrnl* journal = nullptr;
    TNod* page = nullptr;
    TNodRessDigital* source = nullptr;
    TKernelTime now = 0;
};

TEST_F(JrnlActors, EachActorCarriesItsParametersWithTheirDefaults)
{
    auto* list = Actor<TNodWebActEventList>("List");
    auto* count = Actor<TNodWebActEventCount>("Count");
    TNod* params = list->ParamProp();
    for (std::int32_t id = 1; id <= 32; ++id) {
        const bool loadingOnly = id >= P::WantDiff && id <= P::RessInfoSyn;
        EXPECT_EQ(params->ChildById(id) != nullptr, !loadingOnly) << id;
    }
    const std::set<std::int32_t> listOnly { P::Rows, P::Title, P::Footer, P::ColorOneShot, P::ColorBegin, P::ColorEnd,
        P::ColorSystem, P::AckSameOrg, P::IconAckAll, P::PopupSite, P::ShowFilter, P::ShowPrefJrnl };
    for (std::int32_t id = 1; id <= 32; ++id)
        if (id < P::WantDiff || id > P::RessInfoSyn) {
            EXPECT_EQ(count->ParamProp()->ChildById(id) != nullptr, !listOnly.contains(id)) << id;
        }
    const std::pair<std::int32_t, std::string> defaults[] = {
        { P::ColorOneShot, HTMLColorText(0xFFFF00) },
        { P::ColorBegin, HTMLColorText(0xFF8080) },
        { P::ColorEnd, HTMLColorText(0x80FF80) },
        { P::ColorSystem, HTMLColorText(0xC0C0C0) },
        { P::Equipment, "-1" },
        { P::EventKind, "0" },
    };
    for (const auto& [id, text] : defaults) EXPECT_EQ(params->ChildById(id)->GetValueText(), text) << id;
    EXPECT_NE(params->ChildById(P::ColorBegin)->As<TNodPropWSColor>(), nullptr);
    EXPECT_EQ(params->ChildById(P::ColorBegin)->As<TNodPropWSColor>()->Color(), 0xFF8080);
}

TEST_F(JrnlActors, TheDateWindowComesFromTheReferenceDateTheDelayOrTheRange)
{
    auto* list = Actor<TNodWebActEventList>("List");
    TNod* params = list->ParamProp();
    const std::uint32_t at = 2'000'000'000u;
    const std::int32_t begin = 1'800'000'000;
    const auto local = static_cast<std::uint32_t>(UtcToLocal(static_cast<TKernelTime>(begin)));
    struct Case {
        std::int32_t begin, delay;
        std::uint32_t from, to;
    };
    const Case cases[] = {
        { 0, 3600, at - 3600, 0 }, // the last hour, no upper bound
        { begin, 0, 0, local }, // up to the reference date
        { begin, 600, local - 600, local }, // ten minutes before it
        { 0, 0, 0, 0 }, // no range chosen: open
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(params->ChildById(P::ActDateDebut)->SetLong(c.begin));
        ASSERT_TRUE(params->ChildById(P::ActDateDelai)->SetLong(c.delay));
        std::uint32_t from = 7;
        std::uint32_t to = 7;
        JrnlActorDates(params, at, from, to);
        EXPECT_EQ(from, c.from) << c.begin << " " << c.delay;
        EXPECT_EQ(to, c.to) << c.begin << " " << c.delay;
    }
    // Both 0: the predefined range (2: today) starts at the day's start.
    ASSERT_TRUE(params->ChildById(P::SelDate)->SetSmall(2));
    std::uint32_t from = 0;
    std::uint32_t to = 7;
    JrnlActorDates(params, at, from, to);
    EXPECT_EQ(from, DayStart(NowLocal()));
    EXPECT_EQ(to, 0u);
}

TEST_F(JrnlActors, TheListAndTheCountShowTheEventsOfTheirGroupsForTheUser)
{
    const std::int32_t mine = Event("Mine", JrnlEventKind::Appearance);
    const std::int32_t other = Event("Other <b>", JrnlEventKind::Appearance, 0, { 2 });
    const std::int32_t old = Event("Old", JrnlEventKind::Pulse, static_cast<std::uint32_t>(now - 7200));
    auto* list = Actor<TNodWebActEventList>("List");
    auto* count = Actor<TNodWebActEventCount>("Count");
    auto* none = Actor<TNodWebActEventList>("None", {});
    ASSERT_TRUE(count->ParamProp()->ChildById(P::ActDateDelai)->SetLong(3600));

    const std::string html = Actors(Session(admin));
    // The admin's journal groups are 1 and 2; the list's Group is 1: group 2's event stays out.
    EXPECT_EQ(Listed(html), (std::set<std::int32_t> { mine, old })) << html;
    EXPECT_EQ(html.find("Other <b>"), std::string::npos);
    EXPECT_EQ(list->ParamProp()->ChildById(P::EventCount)->GetLong(), 2);
    // The count's last hour holds one of them.
    EXPECT_EQ(count->ParamProp()->ChildById(P::EventCount)->GetLong(), 1);
    EXPECT_NE(html.find("<table cellspacing=0 cellpadding=0 border=0 "), std::string::npos) << html;
    EXPECT_NE(html.find("><tr><td>1</td></tr></table>"), std::string::npos) << html;
    // An actor without groups lists nothing.
    EXPECT_EQ(none->ParamProp()->ChildById(P::EventCount)->GetLong(), 0);
    // A user without journal groups sees nothing.
    const std::string seen = Actors(Session(MakeUser("NoGroups", TUserLevel::Administrator)));
    EXPECT_NE(seen.find("WSynRev"), std::string::npos);
    EXPECT_TRUE(Listed(seen).empty());
    EXPECT_EQ(list->ParamProp()->ChildById(P::EventCount)->GetLong(), 0);
    (void)other;
}

TEST_F(JrnlActors, AcknowledgingAndDeletingNeedAPostOnAModifiableList)
{
    const std::int32_t id = Event("Alarm", JrnlEventKind::Appearance);
    const TJrnlEvent* event = journal->FindEvent(id);
    ASSERT_NE(event, nullptr);
    auto* list = Actor<TNodWebActEventList>("List");
    const std::uint32_t session = Session(admin);
    (void)Actors(session);
    ASSERT_NE(list->Number(), 0);
    const std::string ack = Command(TJrnlActorKind::Ack, *list, id);
    // Modify off: the post changes nothing.
    (void)Post(session, ack);
    EXPECT_TRUE(event->Record().AckInfo.empty());
    ASSERT_TRUE(list->ChildById(TActNodProp::Modify)->SetBool(true));
    // The table names its buttons as the actor's elements.
    EXPECT_NE(
        Actors(session).find("name=\"" + HTMLCtrlName(TJrnlActorKind::Ack, list->Number()) + "\""), std::string::npos);
    // A link carrying the command, and a post without the page's revision, change nothing.
    (void)Actors(session, ack);
    (void)Actors(session, {}, ack);
    EXPECT_TRUE(event->Record().AckInfo.empty());
    const std::string html = Post(session, ack);
    EXPECT_TRUE(event->Record().AckInfo.starts_with("Admin:")) << event->Record().AckInfo;
    EXPECT_EQ(html.find(HTMLCtrlName(TJrnlActorKind::Ack, list->Number())), std::string::npos)
        << "no button left on an acknowledged event";
    // Deleting: not on a list whose Modify is off, then by the administrator's post.
    ASSERT_TRUE(list->ChildById(TActNodProp::Modify)->SetBool(false));
    (void)Post(session, Command(TJrnlActorKind::Kill, *list, id));
    EXPECT_NE(journal->FindEvent(id), nullptr);
    ASSERT_TRUE(list->ChildById(TActNodProp::Modify)->SetBool(true));
    (void)Post(session, Command(TJrnlActorKind::Kill, *list, id));
    EXPECT_EQ(journal->FindEvent(id), nullptr);
}

TEST_F(JrnlActors, AcknowledgeAllIsOfferedByItsParameterAndTakesTheListedEvents)
{
    const std::int32_t a = Event("A", JrnlEventKind::Appearance);
    const std::int32_t b = Event("B", JrnlEventKind::Appearance);
    const std::int32_t outside = Event("C", JrnlEventKind::Appearance, 0, { 2 });
    auto* list = Actor<TNodWebActEventList>("List");
    ASSERT_TRUE(list->ChildById(TActNodProp::Modify)->SetBool(true));
    const std::uint32_t session = Session(admin);
    (void)Actors(session);
    (void)Post(session, Command(TJrnlActorKind::AckAll, *list, 1));
    EXPECT_TRUE(journal->FindEvent(a)->Record().AckInfo.empty()) << "IconAckAll off";
    ASSERT_TRUE(list->ParamProp()->ChildById(P::IconAckAll)->SetBool(true));
    ASSERT_TRUE(list->ParamProp()->ChildById(P::Title)->SetBool(true));
    EXPECT_NE(Actors(session).find("id=\"WJrnlAckAll\" name=\"" + HTMLCtrlName(TJrnlActorKind::AckAll, list->Number())),
        std::string::npos);
    (void)Post(session, Command(TJrnlActorKind::AckAll, *list, 1));
    EXPECT_FALSE(journal->FindEvent(a)->Record().AckInfo.empty());
    EXPECT_FALSE(journal->FindEvent(b)->Record().AckInfo.empty());
    EXPECT_TRUE(journal->FindEvent(outside)->Record().AckInfo.empty()) << "not listed by this actor";
    EXPECT_FALSE(list->acknowledgeAll);
    // Delete-all takes the listed events, the others stay.
    (void)Post(session, Command(TJrnlActorKind::KillAll, *list, 1));
    EXPECT_EQ(journal->FindEvent(a), nullptr);
    EXPECT_EQ(journal->FindEvent(b), nullptr);
    EXPECT_NE(journal->FindEvent(outside), nullptr);
    EXPECT_FALSE(list->killAll);
}

TEST_F(JrnlActors, TheExportIsTheListAsText)
{
    (void)Event("Tab\there", JrnlEventKind::Pulse);
    (void)Event("Hidden", JrnlEventKind::Pulse, 0, { 2 });
    auto* list = Actor<TNodWebActEventList>("List");
    const std::uint32_t session = Session(admin);
    (void)Actors(session); // numbers the actors
    ASSERT_NE(list->Number(), 0);
    const std::string text = Page(session, *page, TSynSubPage::Export, "ITEM=" + HTMLCtrlName(0, list->Number()));
    EXPECT_NE(last->AttachmentName().find("JRNL"), std::string::npos) << last->Answer();
    EXPECT_NE(text.find("Tab here"), std::string::npos) << text;
    EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;
    EXPECT_EQ(text.find("<"), std::string::npos) << "the text alone";
}

TEST_F(JrnlActors, TheReferenceDateIsShownLocalAndStoredInUtc)
{
    auto* list = Actor<TNodWebActEventList>("List");
    TNod* begin = list->ParamProp()->ChildById(P::ActDateDebut);
    const TKernelTime local = TextToSeconds("17/12/2026", kDateDay);
    ASSERT_GT(local, 0);
    const std::uint32_t session = Session(admin);
    struct Case {
        std::string posted;
        std::int32_t stored;
    };
    const Case cases[] = {
        { "17/12/2026", static_cast<std::int32_t>(LocalToUtc(local)) },
        { "not a date", static_cast<std::int32_t>(LocalToUtc(local)) }, // kept
        { "", 0 }, // cleared
    };
    for (const Case& c : cases) {
        (void)Page(session, *list, 0, {}, "C_00000002=" + c.posted);
        EXPECT_EQ(begin->GetLong(), c.stored) << c.posted;
    }
    ASSERT_TRUE(begin->SetLong(static_cast<std::int32_t>(LocalToUtc(local))));
    const std::string rows = Page(session, *list, 0);
    EXPECT_NE(rows.find("value=\"17/12/2026\""), std::string::npos) << rows;
    // The parameter rows: the acknowledgement filter outside the in-run mode, the in-run states in it; the
    // presentation on the list alone.
    for (const char* shown : { "In&nbsp;run&quot;&nbsp;Mode", "Not&nbsp;acquired", "Lines&nbsp;per&nbsp;page",
             "Events&nbsp;Colour", "Pulse" })
        EXPECT_NE(rows.find(shown), std::string::npos) << shown;
    ASSERT_TRUE(list->ParamProp()->ChildById(P::Witness)->SetBool(true));
    const std::string inRun = Page(session, *list, 0);
    EXPECT_NE(inRun.find("Restored&nbsp;&amp;&nbsp;not&nbsp;acquired"), std::string::npos) << inRun;
    EXPECT_EQ(inRun.find("Not&nbsp;acquired"), std::string::npos);
    EXPECT_EQ(inRun.find("Pulse"), std::string::npos);
    auto* count = Actor<TNodWebActEventCount>("Count");
    const std::string counted = Page(session, *count, 0);
    EXPECT_NE(counted.find("Not&nbsp;acquired"), std::string::npos);
    EXPECT_EQ(counted.find("Lines&nbsp;per&nbsp;page"), std::string::npos);
}

// The area select offers the zones of the zone folder by path and sets the Zone alias; the list then keeps
// the events of that zone's resources. The rows' captions are stored texts, in the page's language.
TEST_F(JrnlActors, TheAreaSelectChoosesAZoneAndTheRowsSpeakThePageLanguage)
{
    auto* list = Actor<TNodWebActEventList>("List");
    const std::uint32_t session = Session(admin);
    TNod* alias = list->ParamProp()->ChildById(P::Zone);
    ASSERT_NE(alias, nullptr);
    const std::string name = alias->GetRootPath();
    // No zone: no area row.
    EXPECT_EQ(Page(session, *list, 0).find("name=\"" + name + "\""), std::string::npos);
    TNodFolderAttribZone* zones = AttribZoneFolder(root.get());
    ASSERT_NE(zones, nullptr);
    TNodAttribZone* hall = zones->CreateZone(*zones);
    TNodAttribZone* roof = zones->CreateZone(*hall);
    ASSERT_NE(roof, nullptr);
    const std::string rows = Page(session, *list, 0);
    EXPECT_NE(rows.find("Events&nbsp;List"), std::string::npos) << "the first section names the actor's kind";
    const std::size_t select = rows.find("name=\"" + name + "\"");
    ASSERT_NE(select, std::string::npos) << rows;
    EXPECT_NE(rows.rfind(">Area<", select), std::string::npos);
    for (const TNod* zone : { static_cast<TNod*>(hall), static_cast<TNod*>(roof) })
        EXPECT_NE(rows.find("<option value=\"" + zone->GetRootPath() + "\""), std::string::npos) << zone->GetRootPath();
    // Choosing one posts its path to the alias, which then designates it; "..." clears it.
    (void)Page(session, *list, 0, {}, name + "=" + roof->GetRootPath());
    EXPECT_EQ(AliasFinalTarget(alias), roof);
    EXPECT_NE(
        Page(session, *list, 0).find("<option value=\"" + roof->GetRootPath() + "\" selected"), std::string::npos);
    (void)Page(session, *list, 0, {}, name + "=%01");
    EXPECT_NE(AliasFinalTarget(alias), roof);

    // In French: the stored texts of the rows, with their French fields where the English one is empty.
    const int language = IntlLanguage();
    IntlSetLanguage(kLanguageFrench);
    const std::string french = Page(session, *list, 0);
    IntlSetLanguage(language);
    for (const char* shown :
        { "Mode&nbsp;&quot;En&nbsp;cours&quot;", "Groupes&nbsp;de&nbsp;consultation&nbsp;du&nbsp;journal",
            "Lignes&nbsp;par&nbsp;page", ">Avec<", ">Plage<" })
        EXPECT_NE(french.find(shown), std::string::npos) << shown;
    EXPECT_EQ(french.find("Lines&nbsp;per&nbsp;page"), std::string::npos);
}

// The list's table keeps its page under the actor's own key: a page turned from the view (its pager link, the
// page's click sub-page naming the actor's element) is the page the refresh answer and the next view show, for
// that session only.
TEST_F(JrnlActors, ThePageTurnedInTheViewIsThePageTheRefreshShows)
{
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(Event("E" + std::to_string(i), JrnlEventKind::Appearance));
    auto* list = Actor<TNodWebActEventList>("List");
    ASSERT_TRUE(list->ParamProp()->ChildById(P::Rows)->SetLong(2));
    ASSERT_TRUE(list->ParamProp()->ChildById(P::Footer)->SetBool(true));
    ASSERT_TRUE(page->SetPropShort(TSynPageProp::Refresh, 5));
    // Newest first, two to a page.
    const std::set<std::int32_t> first { ids[4], ids[3] };
    const std::set<std::int32_t> second { ids[2], ids[1] };
    const std::uint32_t session = Session(admin);

    const std::string view = Actors(session);
    EXPECT_EQ(Listed(view), first) << view;
    // The next page's link: a GET of the page's click sub-page naming the actor's element 3.
    std::string next;
    const std::regex links(R"re(href="([^"]*)")re");
    for (auto it = std::sregex_iterator(view.begin(), view.end(), links); it != std::sregex_iterator(); ++it) {
        std::string href = (*it)[1];
        for (std::size_t at = href.find("&amp;"); at != std::string::npos; at = href.find("&amp;", at + 1))
            href.replace(at, 5, "&");
        if (href.find("GP_") != std::string::npos) next = href;
    }
    ASSERT_NE(next.find("-7?"), std::string::npos) << view;
    EXPECT_NE(next.find("ITEM=" + HTMLCtrlName(3, list->Number())), std::string::npos) << next;
    std::string query = next.substr(next.find('?') + 1);
    const std::size_t key = query.find("GP_");
    const std::size_t value = query.find('=', key) + 1;
    query.replace(
        value, query.find('&', value) == std::string::npos ? std::string::npos : query.find('&', value) - value, "1");
    EXPECT_EQ(Listed(Page(session, *page, TSynSubPage::Click, query)), second);

    // The refresh answer and the next view show the page chosen; another session keeps its own.
    const std::string refresh = Page(session, *page, TSynSubPage::Refresh);
    EXPECT_EQ(Listed(refresh), second) << refresh;
    EXPECT_EQ(Listed(Actors(session)), second);
    EXPECT_EQ(Listed(Actors(Session(admin))), first);
    // The count still counts the whole list.
    EXPECT_EQ(list->ParamProp()->ChildById(P::EventCount)->GetLong(), 5);
}

} // namespace

namespace {

// A list saved by an older configuration carries the four Booleans 23..26: they are read while the tree
// loads, and the start puts the columns they showed into the layout, then drops them.
TEST_F(JrnlActors, OlderColumnSettingsBecomeLayoutColumnsAtTheStart)
{
    root->SetLoading(true);
    auto* list = static_cast<TNodWebActEventList*>(page->CreateChild(TNodWebActEventList::StaticClass(), "Old", false));
    root->SetLoading(false);
    TNod* params = list->ParamProp();
    for (std::int32_t id = P::WantDiff; id <= P::RessInfoSyn; ++id) ASSERT_NE(params->ChildById(id), nullptr) << id;
    auto* layout = params->ChildById(P::ShowPrefJrnl)->As<TNodPropGridPrefJrnl>();
    ASSERT_NE(layout, nullptr);
    const std::uint8_t slot6 = layout->Slot(6);
    ASSERT_TRUE(params->ChildById(P::WantDiff)->SetBool(true));
    ASSERT_TRUE(params->ChildById(P::RessInfoSyn)->SetBool(true));
    list->Command(TNodCommand::Start);
    for (std::int32_t id = P::WantDiff; id <= P::RessInfoSyn; ++id) EXPECT_EQ(params->ChildById(id), nullptr) << id;
    ASSERT_GE(layout->SlotCount(), 8u);
    EXPECT_EQ(layout->Slot(2), 13);
    EXPECT_EQ(layout->Slot(8), 21);
    EXPECT_EQ(layout->Slot(6), slot6) << "JFile was off";
    // A list made now never has them.
    auto* fresh = Actor<TNodWebActEventList>("New");
    EXPECT_EQ(fresh->ParamProp()->ChildById(P::WantDiff), nullptr);
}

} // namespace
