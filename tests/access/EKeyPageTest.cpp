// The key box pages through the web server's own dispatch: what changes a key comes only from a POST of an
// administrator (level 4), a GET never changes anything; the editor refuses a code another key holds; the
// export answers a text file and the upload imports one; the badge reader's tabs list its keys.

#include "access/Srv_EKey.h"
#include "access/Srv_EKeyPage.h"
#include "html/HTMLText.h"
#include "kelbus/Ress_KelBUS_KeyReader.h"
#include "kernel/K2Intl.h"
#include "resources/RessPageFixture.h"

#include <gtest/gtest.h>

namespace {

class EKeyPages : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        RegisterEKeyClasses(registry);
        keys = static_cast<TNodEKeyFolder*>(TNod::Create(TNodEKeyFolder::StaticClass(), "EKey", *root));
        keys->Command(TNodCommand::Start);
        root->Run();
        gate = Add("GATE1", "Gate", TKeyStatus::Disabled);
        visitor = Add("VIS2", "Visitor", TKeyStatus::Enabled);
        adminSession = Session(admin);
        operSession = Session(oper);
    }
    TEKeyRecord* Add(std::string_view code, std::string_view label, std::uint8_t status)
    {
        TEKeyRecord* key = keys->Box()->AddKey(code, admin);
        key->Label = label;
        key->KeyStatus = status;
        return key;
    }
    std::string Query(const TEKeyRecord* key) { return "ID=" + std::to_string(key->Slot); }
    TEKeyBox& Box() { return *keys->Box(); }

    TNodEKeyFolder* keys = nullptr;
    TEKeyRecord* gate = nullptr;
    TEKeyRecord* visitor = nullptr;
    std::uint32_t adminSession = 0;
    std::uint32_t operSession = 0;
};

} // namespace

TEST_F(EKeyPages, ActionsNeedAPostOfAnAdministrator)
{
    struct {
        std::int32_t page;
        std::uint32_t* session;
        bool post;
        bool changes;
    } cases[] = {
        { TEKeyPage::NextStatus, &adminSession, false, false },
        { TEKeyPage::NextStatus, &operSession, true, false },
        { TEKeyPage::NextStatus, &adminSession, true, true },
        { TEKeyPage::Delete, &adminSession, false, false },
        { TEKeyPage::Delete, &operSession, true, false },
    };
    for (const auto& c : cases) {
        const std::uint8_t before = gate->KeyStatus;
        (void)Page(*c.session, *keys, c.page, Query(gate), c.post ? "x=1" : "");
        ASSERT_NE(Box().FindKey("GATE1"), 0) << c.page;
        EXPECT_EQ(gate->KeyStatus != before, c.changes && c.page == TEKeyPage::NextStatus) << c.page << c.post;
    }
    EXPECT_EQ(gate->KeyStatus, TKeyStatus::Enabled);
    // Groups added and removed, by POST only.
    (void)Page(adminSession, *keys, TEKeyPage::AddGroup, Query(gate) + "&GROUPID=7");
    EXPECT_FALSE(AttribSetHas(gate->Group, 7));
    (void)Page(adminSession, *keys, TEKeyPage::AddGroup, Query(gate) + "&GROUPID=7", "x=1");
    EXPECT_TRUE(AttribSetHas(gate->Group, 7));
    (void)Page(adminSession, *keys, TEKeyPage::RemoveGroup, Query(gate) + "&GROUPID=7", "x=1");
    EXPECT_FALSE(AttribSetHas(gate->Group, 7));
    (void)Page(adminSession, *keys, TEKeyPage::Delete, Query(gate), "x=1");
    EXPECT_EQ(Box().FindKey("GATE1"), 0);
    EXPECT_EQ(Box().Count(), 1);
}

TEST_F(EKeyPages, TheEditorAppliesPostedFieldsAndRefusesATakenCode)
{
    const auto field = [](int n) { return HTMLCtrlName(0, n) + "="; };
    // An operator's post changes nothing.
    (void)Page(operSession, *keys, TEKeyPage::Key, Query(gate), "BP_12=1&" + field(2) + "Hacked");
    EXPECT_EQ(gate->Label, "Gate");
    std::string page = Page(adminSession, *keys, TEKeyPage::Key, Query(gate),
        "BP_12=1&" + field(1) + "2&" + field(2) + "Main+gate&" + field(3) + "vis2&" + field(7) + "3&" + field(9) + "1&"
            + field(12) + "1");
    EXPECT_NE(page.find("WEKeyCodeTaken"), std::string::npos);
    EXPECT_EQ(gate->Code, "GATE1");
    EXPECT_EQ(gate->Label, "Main gate");
    EXPECT_EQ(gate->KeyStatus, TKeyStatus::Enabled);
    EXPECT_EQ(gate->KeyUseLimit, 3u);
    EXPECT_EQ(gate->KeyApplic, TKeyRight::Duplicate | TKeyRight::Passing);
    // A free code is taken, cleaned; the key is found by it.
    (void)Page(adminSession, *keys, TEKeyPage::Key, Query(gate), "BP_12=1&" + field(3) + "g+1");
    EXPECT_EQ(gate->Code, "G1");
    EXPECT_EQ(Box().FindKey("g1"), gate->Slot);
    EXPECT_EQ(Box().FindKey("GATE1"), 0);
    // A used-up key is not enabled again; "Initialization" resets its uses, after which it is.
    gate->KeyUseCount = 3;
    gate->KeyStatus = TKeyStatus::Obsolete;
    (void)Page(adminSession, *keys, TEKeyPage::Key, Query(gate), "BP_12=1&" + field(1) + "2");
    EXPECT_EQ(gate->KeyStatus, TKeyStatus::Obsolete);
    (void)Page(adminSession, *keys, TEKeyPage::Key, Query(gate), "BP_12=1&" + field(1) + "-1");
    (void)Page(adminSession, *keys, TEKeyPage::Key, Query(gate), "BP_12=1&" + field(1) + "2");
    EXPECT_EQ(gate->KeyStatus, TKeyStatus::Enabled);
    EXPECT_EQ(gate->KeyUseCount, 0u);
    // Granting K takes every other right.
    (void)Page(adminSession, *keys, TEKeyPage::Key, Query(gate), "BP_12=1&" + field(10) + "1&" + field(12) + "1");
    EXPECT_EQ(gate->KeyApplic, TKeyRight::Suppress);
}

TEST_F(EKeyPages, ExportAnswersTheKeysAndNewKeyButtonMakesOne)
{
    std::string page = Page(adminSession, *keys, TEKeyPage::Management, {}, "BP_25=1");
    EXPECT_NE(page.find("[VIS2]\tVisitor\t"), std::string::npos) << page.substr(0, 400);
    EXPECT_EQ(page.rfind("Code\tLegend\tGroup\t", 0), 0u) << page.substr(0, 400); // the file alone
    page = Page(operSession, *keys, TEKeyPage::Management, {}, "BP_25=1");
    EXPECT_EQ(page.find("[VIS2]"), std::string::npos);
    // "New key": a key coded "?" of the session's user, New, labelled by its slot; taken again next time.
    (void)Page(adminSession, *keys, TEKeyPage::Activated, {}, "BP_13=1");
    const std::int32_t slot = Box().FindKey("?");
    ASSERT_NE(slot, 0);
    EXPECT_EQ(Box().KeyByIndex(slot)->KeyStatus, TKeyStatus::New);
    EXPECT_EQ(Box().KeyByIndex(slot)->Label, "Key " + std::to_string(slot));
    (void)Page(adminSession, *keys, TEKeyPage::Activated, {}, "BP_13=1");
    EXPECT_EQ(Box().Count(), 3);
    // The lists: the enabled key on tab 1, the new one on tab 3; the title counts the keys.
    page = Page(adminSession, *keys, TEKeyPage::Activated);
    EXPECT_NE(page.find("[VIS2]"), std::string::npos);
    EXPECT_EQ(page.find("[GATE1]"), std::string::npos);
    EXPECT_NE(page.find("(3/10000)"), std::string::npos);
    EXPECT_NE(Page(adminSession, *keys, TEKeyPage::NewKeys).find("[?]"), std::string::npos);
}

// A key never presented has no validation date: its row says so, where the date of time 0 (01/01/2000) would
// read as a use at the turn of the century.
TEST_F(EKeyPages, AKeyNeverPresentedReadsNeverInTheValidationDateColumn)
{
    IntlSetLanguage(kLanguageEnglish);
    TEKeyRecord* used = Add("USED3", "Used", TKeyStatus::Enabled);
    used->LastUse = (366 + 31) * 86400 + 12 * 3600; // 1 February 2001 at noon, UTC
    visitor->LastUse = 0;
    const std::string page = Page(adminSession, *keys, TEKeyPage::Activated);
    const auto row = [&](std::string_view code) {
        const std::size_t at = page.find(code);
        const std::size_t end = at == std::string::npos ? at : page.find("</tr>", at);
        return at == std::string::npos ? std::string() : page.substr(at, end - at);
    };
    EXPECT_NE(row("[VIS2]").find(">Never<"), std::string::npos) << row("[VIS2]");
    EXPECT_EQ(page.find("01/01/2000"), std::string::npos);
    EXPECT_NE(row("[USED3]").find("/02/2001"), std::string::npos) << row("[USED3]");
    EXPECT_EQ(row("[USED3]").find("Never"), std::string::npos);
}

TEST_F(EKeyPages, TheBadgeReaderTabsListItsKeys)
{
    auto* reader = Make<TNodRessKBKeyReader>("READER");
    ASSERT_NE(reader, nullptr);
    TEKeyRecord* own = Box().AddKey("RD9", reader);
    own->KeyStatus = TKeyStatus::New;
    for (std::int32_t tab : { 10, 13, 32, 33, 34, 35, 36 }) {
        const std::string page = Page(adminSession, *reader, tab);
        EXPECT_NE(page.find("</html>"), std::string::npos) << tab;
        EXPECT_EQ(page.find("[RD9]") != std::string::npos, tab == 35) << tab;
        EXPECT_EQ(page.find("[VIS2]"), std::string::npos) << tab;
    }
    // Self-learning from the "New keys" tab, by a POST of level 3.
    (void)Page(operSession, *reader, 35, {}, "BP_14=1");
    EXPECT_FALSE(reader->Learning());
    (void)Page(adminSession, *reader, 35, {}, "BP_14=1");
    EXPECT_TRUE(reader->Learning());
    (void)Page(adminSession, *reader, 35, {}, "BP_14=1");
    EXPECT_FALSE(reader->Learning());
}

TEST_F(EKeyPages, UsersKeysAreSavedWithTheFolderAndGoWithTheUser)
{
    TEKeyRecord* own = Box().AddKey("OPER7", oper);
    own->Label = "Oper's";
    own->KeyStatus = TKeyStatus::Enabled;
    QodValue saved;
    ASSERT_TRUE(keys->GetPropValue(TNodEKeyFolder::kPropUserKeys, saved));
    Box().Clear();
    ASSERT_TRUE(keys->SetPropValue(TNodEKeyFolder::kPropUserKeys, saved));
    TEKeyRecord* back = Box().KeyByIndex(Box().FindKey("OPER7"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->KeyOwner, oper);
    EXPECT_EQ(back->Label, "Oper's");
    EXPECT_NE(Box().FindKey("VIS2"), 0); // Admin's keys too
    // A part that runs past the end loads nothing more.
    TBuffer cut(0, 0);
    cut.AddStr(std::string(1, '\x40') + "short");
    QodValue broken;
    QodSetBlob(broken, &cut);
    EXPECT_FALSE(keys->SetPropValue(TNodEKeyFolder::kPropUserKeys, broken));
    // The user goes: its keys leave the box, nobody keeps a dangling owner.
    ASSERT_TRUE(users->DeleteChild(oper));
    root->Run();
    EXPECT_EQ(Box().FindKey("OPER7"), 0);
    EXPECT_NE(Box().FindKey("VIS2"), 0);
}
