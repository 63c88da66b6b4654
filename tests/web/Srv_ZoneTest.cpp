// The zone folder's page served by the web server: an editor drags a zone's state icon onto another row to
// move it there, which the page takes from a POST of its own form as the attribute menu does; every refusal
// leaves the zones where they are and says why.

#include "web/Srv_Zone.h"

#include "kernel/K2Intl.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribZone.h"
#include "web/Srv_Attrib.h"
#include "web/WebFixtures.h"
#include "web/WebTestRequest.h"

namespace {

class ZonePages : public TWebTest {
protected:
    void SetUp() override
    {
        TWebTest::SetUp();
        IntlSetLanguage(kLanguageEnglish);
        InstallAttribPages(root->Context());
        attributes = Add<TNodAttribFolderSet>(*system, "Attribute");
        zones = AttribZoneFolder(attributes);
        ASSERT_NE(zones, nullptr);
        hall = zones->CreateZone(*zones);
        pumps = zones->CreateZone(*zones);
        tank = zones->CreateZone(*hall);
        ASSERT_TRUE(hall != nullptr && pumps != nullptr && tank != nullptr);
    }
    void TearDown() override
    {
        root->Context().SetAttribPages(nullptr);
        IntlSetLanguage(m_language);
        TWebTest::TearDown();
    }
    // A posted (body) or linked (query) request of the zone folder's list.
    std::string Run(std::string_view fields, std::uint8_t level, bool post = true)
    {
        TWebTestRequest request(*root);
        request.Path("/System/Attribute/Zone").UserLevel(level);
        if (post)
            request.Body(fields);
        else
            request.Query(fields);
        return request.Run();
    }
    static std::string Coded(std::string_view text)
    {
        std::string out;
        for (char c : text) out += c == '^' ? std::string("%5E") : c == ':' ? std::string("%3A") : std::string(1, c);
        return out;
    }
    static std::string Drop(TNod& source, TNod& target)
    {
        return Coded(source.GetRootPath() + "^" + target.GetRootPath());
    }
    // The note of the page, as its text reads there.
    static bool HasNote(const std::string& page, std::int32_t text)
    {
        std::string shown;
        for (char c : IntlText(text))
            shown += c == ' ' ? std::string("&nbsp;") : c == '\'' ? std::string("&#39;") : std::string(1, c);
        const std::size_t at = page.find("id=\"WDropNote\"");
        return at != std::string::npos && page.find(shown, at) != std::string::npos;
    }

    int m_language = IntlLanguage();
    TNodAttribFolderSet* attributes = nullptr;
    TNodFolderAttribZone* zones = nullptr;
    TNodAttribZone* hall = nullptr;
    TNodAttribZone* pumps = nullptr;
    TNodAttribZone* tank = nullptr;
};

TEST_F(ZonePages, FolderPageMovesADroppedZoneForAnEditorsPost)
{
    TNodAttribFolderGroup* groups = attributes->GroupFolder();
    ASSERT_NE(groups, nullptr);
    struct TRefused {
        std::string what;
        std::string fields;
        std::uint8_t level;
        bool post;
        std::int32_t note;
    };
    const std::string pumpsIntoHall = Drop(*pumps, *hall);
    for (const TRefused& row : {
             TRefused { "a guest", "WTreeDrop=" + pumpsIntoHall, 1, true, TDropText::NotAllowed },
             TRefused { "a user of level 2", "C_00020001=" + pumpsIntoHall, 2, true, TDropText::NotAllowed },
             TRefused { "a link", "WTreeDrop=" + pumpsIntoHall, 4, false, TDropText::NotPosted },
             TRefused { "a zone onto itself", "WTreeDrop=" + Drop(*hall, *hall), 4, true, TDropText::MoveIntoItself },
             TRefused {
                 "a zone into its own child", "C_00020001=" + Drop(*hall, *tank), 4, true, TDropText::MoveIntoItself },
             TRefused { "a zone under a group", "WTreeDrop=" + Drop(*pumps, *groups), 4, true, TDropText::OnlyZones },
             TRefused { "a zone into a zone's property", "WTreeDrop=" + Drop(*pumps, *hall->ChildById(2)), 4, true,
                 TDropText::OnlyZones },
             TRefused { "a group into a zone", "WTreeDrop=" + Drop(*groups->AttribById(3), *hall), 4, true,
                 TDropText::OnlyZones },
             TRefused { "the folder into a zone", "WTreeDrop=" + Drop(*zones, *hall), 4, true, TDropText::OnlyZones },
             TRefused {
                 "a relative path", "WTreeDrop=" + Coded("Z_2^" + hall->GetRootPath()), 4, true, TDropText::NotFound },
             TRefused { "an unknown zone", "WTreeDrop=" + Coded(":System.Attribute.Zone.Z_9^" + hall->GetRootPath()), 4,
                 true, TDropText::NotFound },
             TRefused { "a zone where it is", "WTreeDrop=" + Drop(*tank, *hall), 4, true, TDropText::AlreadyThere },
         }) {
        const std::string page = Run(row.fields, row.level, row.post);
        EXPECT_EQ(pumps->Parent(), zones) << row.what;
        EXPECT_EQ(hall->Parent(), zones) << row.what;
        EXPECT_EQ(tank->Parent(), hall) << row.what;
        EXPECT_EQ(groups->AttribById(3)->Parent(), groups) << row.what;
        EXPECT_TRUE(HasNote(page, row.note)) << row.what << "\n" << page;
    }

    // The drop text in the command field 2/1 (as the attribute menu posts it) moves the zone and marks its row.
    std::string page = Run("C_00020001=" + pumpsIntoHall, 4);
    EXPECT_EQ(pumps->Parent(), hall);
    EXPECT_TRUE(HasNote(page, TDropText::Moved)) << page;
    EXPECT_NE(page.find("<tr class=\"WZoneRow\" bgcolor=\"#FFFFC0\" ondragover=\"WDD2()\" ondrop=\"WZoneDrop(&#39;"
                  + pumps->GetRootPath()),
        std::string::npos)
        << page;
    // The rows' own drop field: back to the folder, where its name is free again.
    (void)Run("WTreeDrop=" + Drop(*pumps, *zones), 4);
    EXPECT_EQ(pumps->Parent(), zones);
    EXPECT_EQ(pumps->GetName(), "Z_2");
    // A moved node comes first among its new siblings. The same command field without a drop text is still
    // the first row's "down" button.
    ASSERT_EQ(zones->Zones().front(), pumps);
    (void)Run("C_00020001=1", 4);
    EXPECT_EQ(zones->Zones().front(), hall);
    EXPECT_EQ(pumps->Parent(), zones);
}

TEST_F(ZonePages, EditorsRowsAreDragSourcesAndDropTargets)
{
    const std::string page = Run("", 4, false);
    // The first row stands for the folder: a zone dropped there goes to the top.
    EXPECT_NE(
        page.find(
            "<tr class=\"WZoneTop\" ondragover=\"WDD2()\" ondrop=\"WZoneDrop(&#39;:System.Attribute.Zone&#39;);\""),
        std::string::npos)
        << page;
    // Each zone's state icon carries its path for the drag; its row takes a drop for the zone.
    for (TNodAttribZone* zone : { hall, pumps, tank }) {
        EXPECT_NE(
            page.find("class=\"WDD\" draggable=\"true\" style=\"cursor:move;\" value=\"" + zone->GetRootPath() + "\""),
            std::string::npos)
            << zone->GetRootPath();
        EXPECT_NE(page.find("ondrop=\"WZoneDrop(&#39;" + zone->GetRootPath() + "&#39;);\""), std::string::npos);
    }
    // The handler posts "dragged^row" in the rows' drop field.
    EXPECT_NE(page.find("function WZoneDrop(d)"), std::string::npos);
    EXPECT_NE(page.find("i.name=\"WTreeDrop\";i.value=v+\"^\"+d;"), std::string::npos);

    // A viewer's list neither drags nor takes drops.
    const std::string viewer = Run("", 1, false);
    EXPECT_NE(viewer.find("WZoneRow"), std::string::npos) << viewer;
    EXPECT_EQ(viewer.find("WZoneDrop"), std::string::npos);
    EXPECT_EQ(viewer.find("draggable"), std::string::npos);
}

} // namespace
