// The guarded folder: the levels its subtree inherits, the clamped level properties, its page for an
// administrator and for others, reads and writes through the server's dispatch and through a real socket
// with curl refused below the levels, and the levels kept by a save and a load.

#include "web/Nod_FolderFireWall.h"

#include "kernel/K2Buffer.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "web/WebFixtures.h"
#include "web/WebSocketFixture.h"
#include "web/WebTestRequest.h"

#include <string>

namespace {

// The tree is Plant (guarded), then the plain folders Line and Deep, then Value, which holds 10.
// The two unguarded folders in between make a level seen at Value one that was inherited through
// several steps. The levels stay at their initial values here, so each test sets the pair it
// needs.
class GuardedFolder : public TWebTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because root, which everything below is added to, is used
        // straight after it.
        TWebTest::SetUp();
        guarded = Add<TNodFolderFireWall>(*root, "Plant");
        auto* line = Add<TNodFolder>(*guarded, "Line");
        auto* deep = Add<TNodFolder>(*line, "Deep");
        value = Add<TNodVarLong>(*deep, "Value");
        EXPECT_TRUE(value->SetLong(10));
        root->Run();
    }
    // Writes both levels through the property ids, the same properties that requests address by
    // name. The results are dropped, so callers check the effect through ReadAccess and
    // WriteAccess.
    void SetLevels(TNodFolderFireWall& folder, int read, int write)
    {
        (void)folder.SetPropLong(TNodFolderFireWall::kReadAccessId, read);
        (void)folder.SetPropLong(TNodFolderFireWall::kWriteAccessId, write);
    }
    TNodFolderFireWall* guarded = nullptr;
    TNodVarLong* value = nullptr;
};

TEST_F(GuardedFolder, SubtreeTakesTheLevelsOfTheNearestGuardedFolder)
{
    // A new guarded folder starts at 4 for both levels, before any SetLevels call.
    EXPECT_EQ(guarded->ReadAccess(), 4);
    EXPECT_EQ(guarded->WriteAccess(), 4);
    // The ids and the spelling with a single final s are both relied on: other tests fetch child
    // 1, and posted fields name :Plant.ReadAcces.
    EXPECT_EQ(guarded->ChildById(1)->GetName(), "ReadAcces");
    EXPECT_EQ(guarded->ChildById(2)->GetName(), "WriteAcces");
    SetLevels(*guarded, 2, 3);
    EXPECT_EQ(value->ReadLevel(), 2);
    EXPECT_EQ(value->WriteLevel(), 3);
    EXPECT_EQ(Add<TNodFolder>(*root, "Outside")->ReadLevel(), 4) << "outside the folder nothing changes";
    // A deeper guarded folder overrides for its own subtree only.
    auto* inner = Add<TNodFolderFireWall>(*guarded->FindPath(".Line"), "Inner");
    auto* innerValue = Add<TNodVarLong>(*inner, "V");
    // Inner gets 3 and 4 while Plant keeps 2 and 3, so a value taken from the wrong folder shows
    // up in the checks on innerValue and value.
    SetLevels(*inner, 3, 4);
    EXPECT_EQ(innerValue->ReadLevel(), 3);
    EXPECT_EQ(innerValue->WriteLevel(), 4);
    EXPECT_EQ(value->ReadLevel(), 2);
}

TEST_F(GuardedFolder, LevelPropertiesAreClampedAndNotifyOnChangeOnly)
{
    // The stored range is 0 to 4: 7 and 1000 become 4, -1 becomes 0, and both ends and 3 pass
    // unchanged.
    const struct {
        int written;
        int stored;
    } rows[] = { { 7, 4 }, { -1, 0 }, { 0, 0 }, { 3, 3 }, { 4, 4 }, { 1000, 4 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.written);
        SetLevels(*guarded, row.written, row.written);
        EXPECT_EQ(guarded->ReadAccess(), row.stored);
        EXPECT_EQ(guarded->WriteAccess(), row.stored);
        // Reading property 1 directly shows that the clamped number is what is stored, not just
        // what the accessor returns.
        EXPECT_EQ(guarded->GetPropLong(1), row.stored);
    }
    // The last row above left both levels at 4. The first SetLevels below therefore moves the read
    // level from 4 to 2 and notifies once; the second writes 2 over 2 and must stay silent.
    int changes = 0;
    TNodCallbackSubscriber counter([&changes](TNod&, TNodReason reason) {
        if (reason == TNodReason::Changed) ++changes;
    });
    EXPECT_TRUE(guarded->ChildById(1)->Subscribe(counter));
    SetLevels(*guarded, 2, 4);
    SetLevels(*guarded, 2, 4);
    EXPECT_EQ(changes, 1);
    // The subscriber and the counter it captures by reference are locals, so the subscription has
    // to end before they go out of scope.
    guarded->ChildById(1)->Unsubscribe(counter);
}

TEST_F(GuardedFolder, AdministratorSeesAuthorizationOthersOnlyTheList)
{
    // With levels 1 and 3 an installer passes both, so the missing Authorization part further down
    // depends on not being administrator rather than on being refused the folder.
    SetLevels(*guarded, 1, 3);
    auto* helper = users->CreateUser("Fitter", TUserLevel::Installer);
    ASSERT_NE(helper, nullptr);
    TWebTestRequest asAdmin(*root);
    const std::string adminPage = asAdmin.Path("/Plant").UserLevel(4).Run();
    ASSERT_EQ(asAdmin.Outcome(), TWebOutcome::Page) << adminPage;
    EXPECT_NE(adminPage.find("Authorization"), std::string::npos) << adminPage;
    EXPECT_NE(adminPage.find("Read"), std::string::npos);
    EXPECT_NE(adminPage.find("Write"), std::string::npos);
    // The leading > ties each name to the start of an element's text, so a name in the middle of
    // other text does not count.
    for (const char* level : { "Anonymous", "Guest", "User", "Installer", "Administrator" })
        EXPECT_NE(adminPage.find(std::string(">") + level), std::string::npos) << level;
    EXPECT_NE(adminPage.find("/Plant/Line"), std::string::npos);
    // Only the name as an element's whole text is excluded; a form field whose name contains
    // ReadAcces would not match.
    EXPECT_EQ(adminPage.find(">ReadAcces<"), std::string::npos) << "the level properties are not listed";

    TWebTestRequest asInstaller(*root);
    const std::string page = asInstaller.Path("/Plant").UserLevel(3).Run();
    ASSERT_EQ(asInstaller.Outcome(), TWebOutcome::Page) << page;
    EXPECT_EQ(page.find("Authorization"), std::string::npos) << page;
    EXPECT_NE(page.find("/Plant/Line"), std::string::npos) << page;
    EXPECT_EQ(page.find("<select"), std::string::npos);
}

TEST_F(GuardedFolder, DispatchRefusesReadsAndWritesBelowTheLevels)
{
    // Levels 2 and 3 separate the cases: user level 1 cannot read, 2 reads without writing, 3
    // writes below the folder, 4 also changes the levels.
    SetLevels(*guarded, 2, 3);
    // Below the read level: the login page instead of the node's page.
    TWebTestRequest guest(*root);
    guest.Path("/Plant/Line/Deep/Value").UserLevel(1).Run();
    EXPECT_EQ(guest.Outcome(), TWebOutcome::Login);
    // A reader below the write level writes nothing, by the query or by a posted field, from this page or
    // from a page outside the folder.
    struct TWrite {
        const char* path;
        // Null for query or body means that part is not sent. Each row sets exactly one, and the
        // trace text below needs this because it falls back to body when query is null.
        const char* query;
        const char* body;
    };
    const TWrite writes[] = {
        { "/Plant/Line/Deep/Value", ":Plant.Line.Deep.Value=99", nullptr },
        { "/Plant", nullptr, ":Plant.Line.Deep.Value=99&BP_12=x" },
        { "/Net", ":Plant.Line.Deep.Value=99", nullptr },
        { "/Net", nullptr, ":Plant.Line.Deep.Value=99&BP_12=x" },
        { "/Plant", nullptr, ":Plant.ReadAcces=0&:Plant.WriteAcces=0&BP_12=x" },
    };
    for (const TWrite& w : writes) {
        SCOPED_TRACE(std::string(w.path) + " " + (w.query ? w.query : w.body));
        TWebTestRequest request(*root);
        request.Path(w.path).UserLevel(2);
        if (w.query != nullptr) request.Query(w.query);
        if (w.body != nullptr) request.Body(w.body);
        request.Run();
        // Only the state of the tree is checked, not the outcome of the request. A refused row
        // leaves it as it was, so every row starts from 10, 2 and 3.
        EXPECT_EQ(value->GetLong(), 10);
        EXPECT_EQ(guarded->ReadAccess(), 2);
        EXPECT_EQ(guarded->WriteAccess(), 3);
    }
    // An installer may write below the folder, but not unlock the folder itself.
    TWebTestRequest installer(*root);
    // The refused field stands first on purpose to the check: Value must still become 5, so one
    // refused field does not discard the rest of the body.
    installer.Path("/Plant").UserLevel(3).Body(":Plant.ReadAcces=0&:Plant.Line.Deep.Value=5&BP_12=x").Run();
    EXPECT_EQ(value->GetLong(), 5);
    EXPECT_EQ(guarded->ReadAccess(), 2);
    // The administrator's select changes the level.
    TWebTestRequest admin(*root);
    // Posted levels are clamped like direct writes, so 7 is stored as 4.
    admin.Path("/Plant").UserLevel(4).Body(":Plant.ReadAcces=0&:Plant.WriteAcces=7&BP_12=x").Run();
    EXPECT_EQ(guarded->ReadAccess(), 0);
    EXPECT_EQ(guarded->WriteAccess(), 4);
}

TEST_F(GuardedFolder, BackButtonGoesToTheParentsPage)
{
    auto* outer = Add<TNodFolderFireWall>(*root, "Outer");
    auto* innerFolder = Add<TNodFolderFireWall>(*outer, "Inner");
    (void)innerFolder;
    TWebTestRequest request(*root);
    const std::string page = request.Path("/Outer/Inner").UserLevel(4).Body("BP_19=x").Run();
    EXPECT_EQ(request.Outcome(), TWebOutcome::Page);
    EXPECT_NE(page.find("/Outer"), std::string::npos) << page;
    // The text /Outer is also part of /Outer/Inner, so the check above would pass on the inner
    // folder's address alone; this one rules that out.
    EXPECT_EQ(page.find("/Outer/Inner"), std::string::npos) << page;
}

TEST_F(GuardedFolder, SaveAndLoadKeepTheLevels)
{
    // 1 and 2 differ from the initial 4 and from each other, so levels that were lost or swapped
    // would be noticed.
    SetLevels(*guarded, 1, 2);
    TBuffer saved(0, 1024);
    ASSERT_TRUE(guarded->WriteQOD(saved, true));
    // The guarded folder's class is registered in addition to the tree classes. The registry is
    // declared before the second root, so it outlives the root that is given its address.
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    registry.Register(TNodFolderFireWall::StaticClass());
    TNodRootOwner copy = TNodRoot::Create(false);
    static_cast<TNodRoot&>(*copy).SetRegistry(&registry);
    TNod* target = TNod::Create(TNodFolderFireWall::StaticClass(), "Plant", *copy);
    ASSERT_TRUE(target->LoadFromBuffer(saved));
    auto* loaded = target->As<TNodFolderFireWall>();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->ReadAccess(), 1);
    EXPECT_EQ(loaded->WriteAccess(), 2);
    // The target was created with its class before loading, so the saved properties have to land
    // on the existing two; adding them again would give more.
    EXPECT_EQ(loaded->CountChildrenOfClass(TNodPropUserKind::StaticClass()), 2u) << "matched, not doubled";
    TNod* deepValue = copy->FindPath(":Plant.Line.Deep.Value");
    ASSERT_NE(deepValue, nullptr);
    EXPECT_EQ(deepValue->ReadLevel(), 1);
    EXPECT_EQ(deepValue->WriteLevel(), 2);
}

// The same through a real socket: curl as a guest below the levels, and as the administrator.
class GuardedFolderCurl : public TWebSocketTest {
protected:
    // Value sits directly under Plant here, and both nodes are started by their own command, where
    // GuardedFolder runs the whole root.
    void SetUp() override
    {
        TWebSocketTest::SetUp();
        guarded = Add<TNodFolderFireWall>(*root, "Plant");
        value = Add<TNodVarLong>(*guarded, "Value");
        value->Command(TNodCommand::Start);
        guarded->Command(TNodCommand::Start);
        EXPECT_TRUE(value->SetLong(10));
        (void)guarded->SetPropLong(TNodFolderFireWall::kReadAccessId, 2);
        (void)guarded->SetPropLong(TNodFolderFireWall::kWriteAccessId, 3);
    }
    TNodFolderFireWall* guarded = nullptr;
    TNodVarLong* value = nullptr;
};

TEST_F(GuardedFolderCurl, GuestIsRefusedAdministratorIsServed)
{
    const std::string refused = Curl({ "-u", "Visitor:guestpw", Url("/Plant/Value") });
    EXPECT_EQ(refused.find(">10<"), std::string::npos) << refused;
    (void)Curl({ "-u", "Visitor:guestpw", Url("/Net?:Plant.Value=99") });
    (void)Curl({ "-u", "Visitor:guestpw", "-d", ":Plant.Value=99&BP_12=x", Url("/Plant") });
    (void)Curl({ "-u", "Visitor:guestpw", "-d", ":Plant.ReadAcces=0&BP_12=x", Url("/Plant") });
    (void)Curl({ "-d", ":Plant.Value=99&BP_12=x", Url("/Net") });
    // By now four writes have been tried: a guest's query, a guest's post to the value, a guest's
    // post to the read level, and a post without credentials.
    EXPECT_EQ(value->GetLong(), 10);
    EXPECT_EQ(guarded->ReadAccess(), 2);

    const std::string page = Curl({ "-u", "admin:Secret1", Url("/Plant") });
    EXPECT_NE(page.find("Authorization"), std::string::npos) << page;
    (void)Curl({ "-u", "admin:Secret1", "-d", ":Plant.Value=42&BP_12=x", Url("/Plant") });
    // The same form of post that left 10 in place for the guest now stores 42, so the earlier
    // refusals came from the level and not from a malformed request.
    EXPECT_EQ(value->GetLong(), 42);
}

} // namespace
