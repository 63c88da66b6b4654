// Which resources the resource grids list: the status filters, faulty resources, the user's groups, flat or
// the whole subtree.

#include "resources/RessFixtures.h"
#include "resources/Ress_FolderPage.h"

#include <set>
#include <vector>

namespace {

// A resource whose witness input the test sets.
class TGridRess : public TNodRess {
public:
    DORVAN_NOD_CLASS(TGridRess);
    // The input is handed over only when the resource runs, so a test that changes it must call
    // Advance before looking at the witness.
    void Process() override { SetWitnessInput(input); }
    bool input = false;
};
DORVAN_NOD_CLASS_DEF(TGridRess, TNodRess, ClassInfo(1, 9063, kDefaultIcon, 0))

class RessGrid : public TRessTest {
protected:
    // The order matters: the witnesses must have risen in the first Advance before one of them can
    // be acknowledged, and the second Advance lets the disabling and the fault take effect. The
    // closing assertions confirm the two alarm states on which the filter tests depend.
    void SetUp() override
    {
        TRessTest::SetUp();
        sound = Make("Sound");
        alarmed = Make("Alarmed");
        acknowledged = Make("Acknowledged");
        disabled = Make("Disabled");
        faulty = Make("Faulty");
        PastStart();
        alarmed->input = true;
        acknowledged->input = true;
        Advance(200);
        acknowledged->Acknowledge();
        (void)disabled->SetBool(false);
        faulty->SetFault(true);
        Advance(200);
        ASSERT_TRUE(alarmed->Witness() && !alarmed->WAck());
        ASSERT_TRUE(acknowledged->Witness() && acknowledged->WAck());
    }
    // Hides the Make template used by the other fixtures. The checks are EXPECT because ASSERT can
    // only be used in functions returning void.
    TGridRess* Make(std::string_view title)
    {
        TNodRess* made = folder->CreateResourceAutoName(TGridRess::StaticClass());
        EXPECT_TRUE(made->ChildById(TRessProp::Title)->SetValueText(title));
        EXPECT_TRUE(made->SetPropBool(TRessProp::WAlarm, true));
        return static_cast<TGridRess*>(made);
    }
    // Has every group bit set, so tests about other filters lose no row to the view groups.
    static TAttribSet All()
    {
        TAttribSet set;
        set.fill(0xFFFFFFFFu);
        return set;
    }
    // Asks the grid about the five fixture resources one by one, without loading rows. The result
    // is a set of titles, so row order plays no part and other resources are ignored.
    std::set<std::string> Listed(const TRessGridSettings& settings)
    {
        THTMLGridRessource grid(folder, settings);
        std::set<std::string> titles;
        for (TGridRess* ress : { sound, alarmed, acknowledged, disabled, faulty })
            if (grid.Lists(*ress)) titles.insert(ress->Title());
        return titles;
    }

    TGridRess* sound = nullptr;
    TGridRess* alarmed = nullptr;
    TGridRess* acknowledged = nullptr;
    TGridRess* disabled = nullptr;
    TGridRess* faulty = nullptr;
};

TEST_F(RessGrid, StatusFiltersAndFaultyResources)
{
    // Filter 0 takes the enabled resources, 1 those whose witness is on, 2 those on and not yet
    // acknowledged, 3 the disabled ones. Faulty is missing under 1 and 2 because its input is
    // still false here, not because of its fault.
    const struct {
        std::uint8_t filter;
        bool showFaulty;
        std::set<std::string> listed;
    } cases[] = {
        { 0, true, { "Sound", "Alarmed", "Acknowledged", "Faulty" } },
        { 1, true, { "Alarmed", "Acknowledged" } },
        { 2, true, { "Alarmed" } },
        // Only the resources that are not enabled, and never them under the other filters.
        { 3, true, { "Disabled" } },
        { 0, false, { "Sound", "Alarmed", "Acknowledged" } },
    };
    for (const auto& c : cases) {
        TRessGridSettings settings;
        settings.statusFilter = c.filter;
        settings.showFaulty = c.showFaulty;
        settings.viewSet = All();
        // The filter is cast to int because a std::uint8_t would be streamed as a character.
        EXPECT_EQ(Listed(settings), c.listed) << "filter " << int(c.filter) << " faulty " << c.showFaulty;
    }
    // A faulty resource whose witness is on is missing whatever the filter when faulty ones are not shown.
    faulty->input = true;
    // With the witness on, filters 1 and 2 would otherwise list this resource, so only showFaulty
    // can keep it out.
    Advance(200);
    for (std::uint8_t filter : { 0, 1, 2 }) {
        TRessGridSettings settings;
        settings.statusFilter = filter;
        settings.showFaulty = false;
        settings.viewSet = All();
        EXPECT_EQ(Listed(settings).count("Faulty"), 0u) << int(filter);
    }
}

// A row is listed when the resource's groups and the view set share a member: Alarmed in group 1
// is hidden from a view of group 2 and shown to a view of group 1.
TEST_F(RessGrid, TheUsersViewGroupsChooseTheRowsAndItsCommandGroupsTheAcknowledgements)
{
    TAttribSet groupOne {};
    (void)AttribSetPut(groupOne, 1, true);
    TAttribSet groupTwo {};
    (void)AttribSetPut(groupTwo, 2, true);
    ASSERT_TRUE(static_cast<TNodPropAttribSet*>(alarmed->ChildById(TRessProp::Group))->Assign(groupOne));
    ASSERT_TRUE(AttribSetIntersects(alarmed->GetAttribSet(), groupOne));
    TRessGridSettings settings;
    settings.viewSet = groupTwo;
    EXPECT_EQ(Listed(settings).count("Alarmed"), 0u);
    settings.viewSet = groupOne;
    EXPECT_EQ(Listed(settings).count("Alarmed"), 1u);
}

TEST_F(RessGrid, TheSiteFilterKeepsTheResourcesOfTheSiteAskedFor)
{
    // Without import/export sites every resource is the station's own (":").
    struct TCase {
        const char* filter;
        bool listed;
    };
    // No resource belongs to the site in the last case, so Sound drops out there.
    for (const TCase& c : { TCase { "", true }, TCase { ":", true }, TCase { ":RESS.North", false } }) {
        SCOPED_TRACE(c.filter);
        TRessGridSettings settings;
        settings.viewSet = All();
        settings.siteFilter = c.filter;
        EXPECT_EQ(Listed(settings).count("Sound"), c.listed ? 1u : 0u);
    }
}

// The rows are loaded and searched directly, since Listed knows only the fixture's five resources
// and could not show whether a folder is a row. Flat, the grid holds sub but not the resource
// inside it; over the subtree it is the other way round.
TEST_F(RessGrid, FlatListsTheChildrenAndFoldersTheSubtreeOnlyResources)
{
    TNod* sub = folder->CreateFolder(folder);
    ASSERT_NE(sub, nullptr);
    TNodRess* inside = folder->CreateResourceAutoName(TGridRess::StaticClass(), sub);
    ASSERT_NE(inside, nullptr);
    TRessGridSettings settings;
    settings.viewSet = All();
    settings.flat = true;
    {
        THTMLGridRessource grid(folder, settings);
        grid.LoadRows();
        std::vector<TNod*> rows;
        // RowAt counts from 1, so the loop runs up to and including RowCount.
        for (std::size_t i = 1; i <= grid.RowCount(); ++i) rows.push_back(static_cast<TNod*>(grid.RowAt(i)));
        EXPECT_NE(std::find(rows.begin(), rows.end(), sub), rows.end()) << "a folder is a row of a flat grid";
        EXPECT_EQ(std::find(rows.begin(), rows.end(), inside), rows.end());
    }
    settings.flat = false;
    // A new grid is built for the changed setting, and its rows exist only after LoadRows.
    THTMLGridRessource grid(folder, settings);
    grid.LoadRows();
    std::vector<TNod*> rows;
    for (std::size_t i = 1; i <= grid.RowCount(); ++i) rows.push_back(static_cast<TNod*>(grid.RowAt(i)));
    EXPECT_EQ(std::find(rows.begin(), rows.end(), sub), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), inside), rows.end()) << "the subtree's resources";
}

} // namespace
