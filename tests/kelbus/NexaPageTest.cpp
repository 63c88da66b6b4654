// The Nexa pages through the web server's own dispatch: the master's Configuration tab (the slots laid out
// after the mother board, each with the models of its family, the search button), an I/O module's
// Configuration tab (a kind select per channel, the valve taking its pair's second output), a KelBUS site's
// Configuration tab (the Option check boxes) and the regulated valve's sprite. Changes come only from a POST
// of the tab's own form by an installer (level 3): a GET, or a POST by an operator, changes nothing.

#include "html/HTMLText.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/Ress_KelBUS_Nexa.h"
#include "kelbus/Ress_KelBUS_PID.h"
#include "kelbus/Ress_NexaIO.h"
#include "kernel/K2QOD.h"
#include "resources/RessPageFixture.h"
#include "resources/Ress_Page.h"

#include <regex>

namespace {

constexpr std::int32_t kConfigurationTab = 33;

class NexaPage : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        RegisterKelbusClasses(registry);
        modules = static_cast<TNodRessKelBusFolder*>(
            folder->CreateResourceNamed(TNodRessKelBusFolder::StaticClass(), nullptr, "KELBUS"));
        ASSERT_NE(modules, nullptr);
        PastStart();
    }
    TNodRessNEXA507* Master()
    {
        auto* master
            = dynamic_cast<TNodRessNEXA507*>(modules->SiteForIdentity(KelbusModuleIdentity(kKelbusRowNexa, 0x507)));
        EXPECT_NE(master, nullptr);
        return master;
    }
    // The option values of the select named `name`, in order.
    static std::vector<std::string> Options(const std::string& page, const std::string& name)
    {
        const std::size_t begin = page.find("name=\"" + name + "\"");
        if (begin == std::string::npos) return {};
        const std::size_t end = page.find("</select>", begin);
        return Values(page.substr(begin, end - begin), "<option value");
    }
    // The page holds the text (its blanks written as "&nbsp;", as the page writes them).
    static bool Has(const std::string& page, std::string_view text)
    {
        std::string written;
        for (char c : text) written += c == ' ' ? std::string("&nbsp;") : std::string(1, c);
        return page.find(written) != std::string::npos;
    }

    TNodRessKelBusFolder* modules = nullptr;
};

TEST_F(NexaPage, MasterConfigurationLaysOutTheSlotsWithTheirFamilies)
{
    TNodRessNEXA507* master = Master();
    ASSERT_NE(master, nullptr);
    ASSERT_TRUE(master->SetPropText(TNexa507Prop::Config, "04000000000000000002"));
    const std::uint32_t session = Session(admin);
    // Without a mother board, no slot table.
    std::string page = Page(session, *master, kConfigurationTab);
    EXPECT_TRUE(Has(page, "Fixed connector type")) << page;
    EXPECT_FALSE(Has(page, "MASTER NEXA"));
    ASSERT_TRUE(master->SetPropText(TNexa507Prop::MotherKind, "3"));
    page = Page(session, *master, kConfigurationTab);
    EXPECT_TRUE(Has(page, "MASTER NEXA"));
    EXPECT_TRUE(Has(page, "POWER NEXA"));
    // The rail board: I/O slots 4 to 1, no extra slots, no slot 5.
    EXPECT_FALSE(Has(page, "EXTRA NEXA"));
    EXPECT_EQ(page.find(HTMLCtrlName(5, 0)), std::string::npos);
    // An I/O slot offers the I/O models in the catalogue's order, the power slot the two supplies.
    EXPECT_EQ(Options(page, HTMLCtrlName(1, 0)),
        (std::vector<std::string> { "0", "4", "10", "3", "5", "12", "11", "6", "9" }));
    EXPECT_EQ(Options(page, HTMLCtrlName(10, 0)), (std::vector<std::string> { "0", "2", "8" }));
    EXPECT_NE(page.find("<option value=\"4\" selected>NEXA501&nbsp;&nbsp;4.0.0.0"), std::string::npos) << page;
    EXPECT_NE(page.find("<option value=\"2\" selected>NEXA508&nbsp;&nbsp;Power"), std::string::npos);
    // The case board has the extra slots: slot 8 offers nothing, slot 9 the secondary supply.
    ASSERT_TRUE(master->SetPropText(TNexa507Prop::MotherKind, "1"));
    page = Page(session, *master, kConfigurationTab);
    EXPECT_TRUE(Has(page, "EXTRA NEXA N"));
    EXPECT_EQ(Options(page, HTMLCtrlName(8, 0)), (std::vector<std::string> { "0" }));
    EXPECT_EQ(Options(page, HTMLCtrlName(9, 0)), (std::vector<std::string> { "0", "7" }));
    EXPECT_EQ(page.find(HTMLCtrlName(6, 0)), std::string::npos);
}

TEST_F(NexaPage, SlotSelectAndSearchButtonWorkOnlyFromAnInstallersPost)
{
    TNodRessNEXA507* master = Master();
    ASSERT_NE(master, nullptr);
    ASSERT_TRUE(master->SetPropText(TNexa507Prop::MotherKind, "3"));
    ASSERT_TRUE(master->SetPropText(TNexa507Prop::Config, "04000000000000000000"));
    const std::string slot3 = HTMLCtrlName(3, 0) + "=5";
    // A GET carrying the select, and an operator's POST, change nothing.
    (void)Page(Session(admin), *master, kConfigurationTab, slot3);
    (void)Page(Session(oper), *master, kConfigurationTab, {}, slot3);
    EXPECT_EQ(master->Slot(3), nullptr);
    // The installer's POST places a 502 in slot 3, and "0" empties slot 1.
    const std::uint32_t session = Session(admin);
    (void)Page(session, *master, kConfigurationTab, {}, slot3 + "&" + HTMLCtrlName(1, 0) + "=0");
    ASSERT_NE(master->Slot(3), nullptr);
    EXPECT_EQ(master->Slot(3)->ModelIndex(), 5);
    EXPECT_EQ(master->Slot(3)->GetName(), "NEXA03");
    EXPECT_EQ(master->Slot(1), nullptr);
    EXPECT_EQ(master->GetPropText(TNexa507Prop::Config), "00000500000000000000");
    // A slot number outside 1..10 is ignored.
    (void)Page(session, *master, kConfigurationTab, {}, HTMLCtrlName(11, 0) + "=4");
    EXPECT_EQ(master->GetPropText(TNexa507Prop::Config), "00000500000000000000");
    // The search button: launched, then stopped; its caption follows.
    const bool searching = master->Searching();
    std::string page = Page(session, *master, kConfigurationTab);
    EXPECT_TRUE(Has(page, searching ? "Stop Nexa search" : "Launch Nexa search")) << page;
    page = Page(session, *master, kConfigurationTab, {}, THTMLBuffer::ButtonName(25) + "=1");
    EXPECT_NE(master->Searching(), searching);
    EXPECT_TRUE(Has(page, searching ? "Launch Nexa search" : "Stop Nexa search")) << page;
    (void)Page(Session(oper), *master, kConfigurationTab, {}, THTMLBuffer::ButtonName(25) + "=1");
    EXPECT_NE(master->Searching(), searching);
    (void)Page(session, *master, kConfigurationTab, THTMLBuffer::ButtonName(25) + "=1");
    EXPECT_NE(master->Searching(), searching);
}

TEST_F(NexaPage, ChannelKindsOfAnIOModule)
{
    TNodRessNEXA507* master = Master();
    ASSERT_NE(master, nullptr);
    ASSERT_TRUE(master->SetPropText(TNexa507Prop::Config, "05000000000000000000"));
    auto* module = dynamic_cast<TNodRessNEXAIO*>(master->Slot(1));
    ASSERT_NE(module, nullptr);
    const std::uint32_t session = Session(admin);
    std::string page = Page(session, *module, TRessPage::Parameters);
    EXPECT_TRUE(Has(page, "Type of resource")) << page;
    EXPECT_TRUE(Has(page, "DO1"));
    const std::string valve = ObjRefText(TNexaChannelCode::Valve);
    // Channels 1 and 3 may hold a valve, 2 and 4 not.
    EXPECT_EQ(Options(page, HTMLCtrlName(1, 0)),
        (std::vector<std::string> { "0", ObjRefText(TNexaChannelCode::DO), ObjRefText(TNexaChannelCode::DOCP),
            ObjRefText(TNexaChannelCode::PIDValve), valve }));
    EXPECT_EQ(Options(page, HTMLCtrlName(2, 0)).size(), 3u);
    // An operator's POST changes nothing; the installer's puts a valve on channel 1, which takes channel 2.
    (void)Page(Session(oper), *module, TRessPage::Parameters, {}, HTMLCtrlName(1, 0) + "=" + valve);
    EXPECT_EQ(module->Channel(1).selected, TNexaChannelCode::DO);
    page = Page(session, *module, TRessPage::Parameters, {},
        HTMLCtrlName(1, 0) + "=" + valve + "&" + HTMLCtrlName(2, 0) + "=" + ObjRefText(TNexaChannelCode::DO));
    EXPECT_EQ(module->Channel(1).selected, TNexaChannelCode::Valve);
    ASSERT_NE(module->ChildByName("SV1"), nullptr);
    EXPECT_EQ(module->Channel(2).resource, nullptr);
    EXPECT_EQ(module->ChildByName("DO2"), nullptr);
    // Channel 2's row is the valve's: no select.
    EXPECT_TRUE(Has(page, "---")) << page;
    EXPECT_EQ(page.find("name=\"" + HTMLCtrlName(2, 0) + "\""), std::string::npos);
    EXPECT_EQ(module->GetPropText(kNexaIOKindProp).substr(0, 22), valve + "|" + ObjRefText(0) + "|");
    // A class the channel does not offer (an analogue input) leaves it empty; "0" too.
    (void)Page(
        session, *module, TRessPage::Parameters, {}, HTMLCtrlName(3, 0) + "=" + ObjRefText(TNexaChannelCode::AI));
    EXPECT_EQ(module->Channel(3).resource, nullptr);
    (void)Page(session, *module, TRessPage::Parameters, {}, HTMLCtrlName(4, 0) + "=0");
    EXPECT_EQ(module->ChildByName("DO4"), nullptr);
    // Chosen again, the channel has its resource again.
    (void)Page(
        session, *module, TRessPage::Parameters, {}, HTMLCtrlName(3, 0) + "=" + ObjRefText(TNexaChannelCode::DO));
    EXPECT_NE(module->ChildByName("DO3"), nullptr);
}

TEST_F(NexaPage, SiteOptionCheckBoxesTurnAValveIntoTwoOutputs)
{
    auto* site = modules->SiteForIdentity(KelbusModuleIdentity(kKelbusRowRegulator, 0x1400));
    ASSERT_NE(site, nullptr);
    TNod* valve = nullptr;
    for (std::size_t i = 1; i <= site->ChildCount() && valve == nullptr; ++i)
        if (site->ChildAt(static_cast<int>(i))->As<TNodRessKelBus_PID_SVA>() != nullptr)
            valve = site->ChildAt(static_cast<int>(i));
    ASSERT_NE(valve, nullptr);
    const int index = valve->CreationTag();
    const std::string name = valve->GetName();
    const std::string box = HTMLCtrlName(index, 0);
    const std::uint32_t session = Session(admin);
    std::string page = Page(session, *site, kConfigurationTab);
    EXPECT_TRUE(Has(page, "Configure 2 outputs as resource")) << page;
    EXPECT_TRUE(Has(page, "name=\"" + box + "\""));
    // Not from a GET, nor from an operator.
    (void)Page(session, *site, kConfigurationTab, box + "=1");
    (void)Page(Session(oper), *site, kConfigurationTab, {}, box + "=1");
    EXPECT_EQ(site->Option(), 0);
    (void)Page(session, *site, kConfigurationTab, {}, box + "=1");
    EXPECT_EQ(site->Option(), 1 << (index - 1));
    Advance(200);
    EXPECT_NE(dynamic_cast<TNodRessKelBus_SV2DO*>(site->ChildByName(name)), nullptr);
    page = Page(session, *site, kConfigurationTab);
    EXPECT_TRUE(std::regex_search(page, std::regex("<input[^>]* checked[^>]*name=\"" + box + "\"[^>]*value=\"1\"")))
        << page;
    // Unticked: the valve comes back.
    (void)Page(session, *site, kConfigurationTab, {}, box + "=0");
    EXPECT_EQ(site->Option(), 0);
    Advance(200);
    EXPECT_NE(dynamic_cast<TNodRessKelBus_PID_SVA*>(site->ChildByName(name)), nullptr);
    // A site without such channels has no Configuration tab.
    auto* plain = modules->SiteForIdentity(KelbusModuleIdentity(kKelbusRowDIFault, 0x200));
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(Has(Page(session, *plain, TRessPage::Identity), "Configuration"));
}

TEST_F(NexaPage, RegulatedValveSpriteShowsModeMotionAndTemperatures)
{
    auto* valve = Make<TNodRess_PID_SVA>();
    ASSERT_NE(valve, nullptr);
    ASSERT_NE(valve->Sprite(), nullptr) << "a regulated valve has its sprite";
    ASSERT_TRUE(valve->SetPropDouble(TRessPIDProp::Measure, 21.26));
    ASSERT_TRUE(valve->SetPropDouble(TRessPIDProp::SetPoint, 19));
    ASSERT_TRUE(valve->SetBool(true));
    Advance(1000); // the regulator's first step (held closed) is made
    const std::uint32_t session = Session(admin);
    std::string page = Page(session, *valve, TRessPage::Sprite);
    // A new regulator holds its valve closed: closing; no mode icon by default, the two temperatures with one
    // decimal.
    EXPECT_TRUE(Has(page, WebLibImageUrl(TNodSpriteSVA::kClosingImage))) << page;
    EXPECT_FALSE(Has(page, WebLibImageUrl(TNodSpriteSVA::kForcedClosedImage)));
    EXPECT_TRUE(Has(page,
        "21,3\xB0"
        "C"));
    EXPECT_TRUE(Has(page,
        "19,0\xB0"
        "C"));
    EXPECT_TRUE(Has(page,
        "Measured temperature (\xB0"
        "C)"));
    // The mode icon on: a new regulator is held closed.
    ASSERT_TRUE(valve->Sprite()->SetPropBool(TSpriteSVAProp::Manual, true));
    ASSERT_TRUE(valve->Sprite()->SetPropBool(TSpriteSVAProp::Measure, false));
    page = Page(session, *valve, TRessPage::Sprite);
    EXPECT_TRUE(Has(page, WebLibImageUrl(TNodSpriteSVA::kForcedClosedImage)));
    EXPECT_TRUE(Has(page, "title=\"Forced closed\""));
    EXPECT_FALSE(Has(page, "21,3"));
    // Opening wins over closing.
    valve->SetValveCommand(+30);
    Advance(200);
    page = Page(session, *valve, TRessPage::Sprite);
    EXPECT_TRUE(Has(page, WebLibImageUrl(TNodSpriteSVA::kOpeningImage))) << page;
}

} // namespace

namespace {

// The module folder's summary and its input buttons reach the channels of a Nexa master's slot modules.
TEST_F(NexaPage, TheFolderCountsAndEnablesTheNexaInputs)
{
    TNodRessNEXA507* master = Master();
    ASSERT_NE(master, nullptr);
    // A 501 (4 DI) in slot 1, a 502 (4 DO) in slot 2.
    ASSERT_TRUE(master->SetPropText(TNexa507Prop::Config, "04050000000000000000"));
    auto* inputs = dynamic_cast<TNodRessNEXAIO*>(master->Slot(1));
    auto* outputs = dynamic_cast<TNodRessNEXAIO*>(master->Slot(2));
    ASSERT_TRUE(inputs != nullptr && outputs != nullptr);
    std::vector<TNodRess*> dis;
    for (const char* name : { "DI1", "DI2", "DI3", "DI4" }) {
        auto* di = dynamic_cast<TNodRessNexaDI*>(inputs->ChildByName(name));
        ASSERT_NE(di, nullptr) << name;
        ASSERT_TRUE(di->SetBool(false));
        dis.push_back(di);
    }
    auto* do1 = dynamic_cast<TNodRessNexaDO*>(outputs->ChildByName("DO1"));
    ASSERT_NE(do1, nullptr);
    ASSERT_TRUE(do1->SetBool(true));
    EXPECT_EQ(modules->Summary().total[0], 4);
    EXPECT_EQ(modules->Summary().enabled[0], 0);
    const std::uint32_t session = Session(admin);
    (void)Page(session, *modules, 32, {}, THTMLBuffer::ButtonName(25) + "=1");
    for (TNodRess* di : dis) EXPECT_TRUE(di->Enabled()) << di->GetName();
    EXPECT_EQ(modules->Summary().enabled[0], 4);
    // The output buttons are the KelBUS outputs': a Nexa output is left as it is.
    (void)Page(session, *modules, 32, {}, THTMLBuffer::ButtonName(28) + "=1");
    EXPECT_TRUE(do1->Enabled());
    (void)Page(session, *modules, 32, {}, THTMLBuffer::ButtonName(26) + "=1");
    for (TNodRess* di : dis) EXPECT_FALSE(di->Enabled()) << di->GetName();
}

} // namespace
