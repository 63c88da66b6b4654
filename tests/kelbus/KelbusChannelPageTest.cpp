// The field-bus channels' pages through the web server's own dispatch: a KelBUS digital input's tabs show and
// save its module settings (the integration choices its module's firmware gives, the minimum pulse, the
// falling edge, the inversion) from a POST of the tab's form by an installer, which the next poll request
// carries; an operator's POST changes nothing. The other KelBUS and Nexa channels fill their input and output
// sections by their mode and model, and the chrono-proportional output has its parameters tab.

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/Ress_NexaIO.h"
#include "resources/RessPageFixture.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Page.h"
#include "support/PageText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Drives the channels' pages the way a browser does: a test makes a channel, asks for a tab as a
// given user, posts the tab's form and then looks at the page, the stored properties and the
// request bytes meant for the module. The fixture provides a KelBUS module folder and helpers that
// find a channel on a module, read a select's options and complete a form body. KelBUS channels
// come from module identities, while Nexa channels are made directly as resources. Posts are
// discarded and the tab is fetched again where its new content matters.
constexpr std::int32_t kInputTab = TRessBasicPage::InputProcessing;
constexpr std::int32_t kOutputTab = TRessBasicPage::OutputProcessing;

// Shared ground for the KelBUS and Nexa tests. Each test gets its own fixture object, so modules
// and settings made in one test do not reach the next.
class KelbusChannelPage : public TRessPageTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the registry and the resource folder used below
        // belong to it.
        TRessPageTest::SetUp();
        // The KelBUS classes are registered before the module folder and its sites are created
        // from them.
        RegisterKelbusClasses(registry);
        modules = static_cast<TNodRessKelBusFolder*>(
            folder->CreateResourceNamed(TNodRessKelBusFolder::StaticClass(), nullptr, "KELBUS"));
        // A fatal failure here ends SetUp and keeps the test body from running with a null folder.
        ASSERT_NE(modules, nullptr);
        PastStart();
    }
    // The first channel of the class on a module of the row, of that firmware version.
    template <class T> T* Channel(int row, std::uint32_t id, std::uint8_t version = 0)
    {
        // The catalogue row supplies kind and counts, and the id tells modules apart. The identity
        // comes with version 0, so the firmware version is put in afterwards, before the site is
        // made from it.
        TKelbusIdentity identity = KelbusModuleIdentity(row, id);
        identity.version = version;
        TNodRessKelBusSite* site = modules->SiteForIdentity(identity);
        // Only a non-fatal check is possible: the ASSERT macros return without a value, which a
        // function returning a pointer does not allow. Callers therefore get null and assert on it
        // themselves.
        EXPECT_NE(site, nullptr);
        if (site == nullptr) return nullptr;
        // Looks at the site's direct children in their order and stops at the first one that is a
        // T, so on a module with 8 inputs the first input is returned.
        for (TNod* child = site->FirstChild(); child != nullptr; child = child->NextSibling())
            if (auto* channel = child->As<T>()) {
                SetGroups(*channel, { 1 });
                return channel;
            }
        // Null when the module has no channel of the class. The analogue output test relies on
        // this to go on to the next row.
        return nullptr;
    }
    // The option values and texts of the select named `name`.
    static std::vector<std::string> OptionTexts(const std::string& page, const std::string& name)
    {
        // Stays empty when the select is not on the page, so a comparison with the expected list
        // fails instead of reading elsewhere.
        std::vector<std::string> texts;
        const std::size_t begin = page.find("name=\"" + name + "\"");
        if (begin == std::string::npos) return texts;
        // Bounds the search to this select; without it the options of the following selects would
        // be collected too.
        const std::size_t end = page.find("</select>", begin);
        for (std::size_t at = page.find("<option", begin); at < end; at = page.find("<option", at + 1)) {
            // Skips to the end of the opening tag, whatever attributes it has: from <option
            // value="3" selected>10 ms</option> the text taken is 10 ms.
            const std::size_t open = page.find('>', at) + 1;
            texts.push_back(ShownText(page.substr(open, page.find("</option>", open) - open)));
        }
        return texts;
    }
    // Adds the form's button to the fields, so the body reads as a press of button 12. Pass the
    // fields without a trailing &, since one is put in here.
    static std::string Post(std::string fields) { return fields + "&" + THTMLBuffer::ButtonName(12) + "=1"; }

    // Lives in the resource tree under the base fixture's folder, so nothing here deletes it.
    TNodRessKelBusFolder* modules = nullptr;
};

TEST_F(KelbusChannelPage, TheDigitalInputsIntegrationChoicesFollowTheFirmware)
{
    struct TCase {
        std::uint8_t version;
        std::vector<std::string> texts;
    };
    // The list changes between 31 and 32: both sides of the limit are tried, and version 0 stands
    // for the oldest firmware.
    for (const TCase& c : { TCase { 0, { "1 ms", "2 ms", "5 ms", "10 ms", "25 ms", "100 ms", "200 ms", "250 ms" } },
             TCase { 31, { "1 ms", "2 ms", "5 ms", "10 ms", "25 ms", "100 ms", "200 ms", "250 ms" } },
             TCase { 32, { "1 ms", "50 ms", "100 ms", "200 ms", "500 ms", "1000 ms", "2000 ms", "5000 ms" } } }) {
        // The version is added to the id, giving 0x0100, 0x011F and 0x0120, so each case gets a
        // module of its own instead of the site made for the case before.
        auto* di = Channel<TNodRessKelBus_DI>(1, 0x0100 + c.version, c.version);
        ASSERT_NE(di, nullptr);
        const std::string page = Page(Session(admin), *di, kInputTab);
        // The whole vector is compared, so a missing, extra or reordered choice fails as well as a
        // wrong text.
        EXPECT_EQ(OptionTexts(page, di->GetRootPath() + ".Integration"), c.texts) << int { c.version };
    }
}

TEST_F(KelbusChannelPage, EveryTabOfADigitalInputShowsAndSavesAtTheWriteLevelOnly)
{
    auto* di = Channel<TNodRessKelBus_DI>(1, 0x0101);
    ASSERT_NE(di, nullptr);
    const std::string path = di->GetRootPath();
    const std::uint32_t session = Session(admin);
    // Its tabs: the status with the choice of three, its input parameters on the input tab, the delays.
    std::string page = ShownText(Page(session, *di, TRessPage::Status));
    for (const char* text : { "Status:", "Automatique/Manual", "Input processing", "Output processing" })
        EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
    // Each tab is fetched separately because the input parameters and the delays are on different
    // pages.
    page = ShownText(Page(session, *di, kInputTab));
    for (const char* text : { "Input Parameters", "Integration (ms)", "Minimum pulse (s)",
             "Counting on the descending front", "Input inversion", "Operation Value", "True Legend" })
        EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
    EXPECT_EQ(page.find("Beginning Value"), std::string::npos) << "a channel has no link of its own";
    page = ShownText(Page(session, *di, kOutputTab));
    EXPECT_NE(page.find("Delay False>True (s)"), std::string::npos) << page;

    // Three bodies, one for each tab that holds the fields. They are built once so that operator
    // and administrator send exactly the same bytes.
    const std::string inputs = Post(path + ".Integration=3&" + path + ".MinPulse=5&" + path + ".Fall=1&" + path
        + ".Not=1&" + path + ".TrueStr=Open");
    const std::string outputs = Post(path + ".OutUpDelay=4");
    const std::string status = Post(path + ".Manual=1");
    // The operator, below the channel's write level, changes nothing with the same posts.
    const std::uint32_t operSession = Session(oper);
    (void)Page(operSession, *di, kInputTab, {}, inputs);
    (void)Page(operSession, *di, kOutputTab, {}, outputs);
    (void)Page(operSession, *di, TRessPage::Status, {}, status);
    // The operator goes first, while the properties still have their starting values. After the
    // administrator's post, an ignored post and an accepted one would look the same.
    EXPECT_EQ(di->GetPropText(37), "0");
    EXPECT_EQ(di->GetPropText(39), "0");
    EXPECT_EQ(di->GetPropText(TRessDigitalProp::OutUpDelay), "0");
    EXPECT_EQ(di->Manual(), 0);

    (void)Page(session, *di, kInputTab, {}, inputs);
    (void)Page(session, *di, kOutputTab, {}, outputs);
    (void)Page(session, *di, TRessPage::Status, {}, status);
    // The properties are read by number: 37 took the integration and 39 the minimum pulse, and the
    // two ticked boxes are 38 and 40.
    EXPECT_EQ(di->GetPropText(37), "3");
    EXPECT_EQ(di->GetPropText(39), "5");
    EXPECT_TRUE(di->GetPropBool(40));
    EXPECT_TRUE(di->GetPropBool(38));
    EXPECT_EQ(di->GetPropText(TRessDigitalProp::TrueStr), "Open");
    EXPECT_EQ(di->GetPropText(TRessDigitalProp::OutUpDelay), "4");
    EXPECT_EQ(di->Manual(), 1);
    // Read back by the page, and carried by the next poll request: integration 3 in bits 1-3.
    page = Page(session, *di, kInputTab);
    // The page is fetched anew, so the selected option comes from the stored property and not from
    // the posted form.
    EXPECT_NE(page.find("<option value=\"3\" selected>"), std::string::npos) << page;
    EXPECT_NE(page.find("value=\"Open\""), std::string::npos) << page;
    std::string request;
    di->KelbusRequest(request);
    ASSERT_EQ(request.size(), 1u);
    // The mask 0x0E keeps bits 1 to 3. Integration 3 shifted up by one bit is 6, binary 0110; the
    // other bits of the byte are left out of the comparison.
    EXPECT_EQ(static_cast<std::uint8_t>(request[0]) & 0x0E, 3 * 2);
}

TEST_F(KelbusChannelPage, TheOtherKelbusChannelsFillTheirSections)
{
    // Rows 4 and 5 are the ones the catalogue gives for 8 digital outputs and for 4 analogue
    // inputs.
    auto* dout = Channel<TNodRessKelBus_DO>(4, 0x0401);
    auto* ai = Channel<TNodRessKelBus_AI>(5, 0x0501);
    ASSERT_NE(dout, nullptr);
    ASSERT_NE(ai, nullptr);
    const std::uint32_t session = Session(admin);
    std::string page = ShownText(Page(session, *dout, kInputTab));
    EXPECT_NE(page.find("Command Link"), std::string::npos) << page;
    // The closing quote is left out on purpose, so field names that merely begin with .InLink
    // match too.
    EXPECT_NE(page.find("name=\"" + dout->GetRootPath() + ".InLink"), std::string::npos) << page;
    page = ShownText(Page(session, *dout, kOutputTab));
    for (const char* text : { "Delay False>True (s)", "Output Parameters", "Control Inversion", "Safety output value" })
        EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
    (void)Page(session, *dout, kOutputTab, {}, Post(dout->GetRootPath() + ".NotDO=1"));
    // Property numbers belong to the class: 39 is the control inversion on this output, but the
    // minimum pulse on a digital input.
    EXPECT_TRUE(dout->GetPropBool(39));

    page = ShownText(Page(session, *ai, kInputTab));
    for (const char* text :
        { "Input Parameters", "Noise filter", "Offset adjustment", "Conversion type", "Pt100", "Conversion F(x)=Ax+B" })
        EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
    // A resistance sensor chosen on the page asks the module for its measuring current.
    (void)Page(session, *ai, kInputTab, {}, Post(ai->GetRootPath() + ".Convert=3&" + ai->GetRootPath() + ".Offset=7"));
    EXPECT_EQ(ai->GetPropText(50), "3");
    EXPECT_EQ(ai->GetPropText(49), "7");
    std::string request;
    ai->KelbusRequest(request);
    // One byte with just the top bit set. The offset of 7 posted along with the conversion leaves
    // no trace in it, so the request carries the measuring current demand but not the offset.
    EXPECT_EQ(request, std::string(1, '\x80'));
}

TEST_F(KelbusChannelPage, TheAnalogueOutputSaysItsLimitAndTakesItsSafetyValueInPercent)
{
    // A module with analogue outputs: the first row that has one.
    TNodRessKelBus_AO* ao = nullptr;
    // Stops at the first row that yields a channel. The identity with id 0 serves to read the
    // counts; the module itself gets 0x7000 plus its row, for example 0x700B for row 11. The mixed
    // and visual rows are passed over although they may count analogue outputs.
    for (int row = 1; row < kKelbusRowCount && ao == nullptr; ++row)
        if (KelbusModuleIdentity(row, 0).ao > 0 && row != kKelbusRowMixed10 && row != kKelbusRowVisual)
            ao = Channel<TNodRessKelBus_AO>(row, 0x7000 + static_cast<std::uint32_t>(row));
    ASSERT_NE(ao, nullptr);
    const std::uint32_t session = Session(admin);
    const std::string page = ShownText(Page(session, *ao, kOutputTab));
    for (const char* text : { "Output is limited to 0..100%", "Output Parameters", "Safety output value (%)" })
        EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
    (void)Page(session, *ao, kOutputTab, {}, Post(ao->GetRootPath() + ".DefAO=100"));
    std::string request;
    ao->KelbusRequest(request);
    // 100 percent fills the byte: the safety value is sent scaled to 0..255, not as the number
    // typed.
    EXPECT_EQ(request, std::string(1, '\xFF'));
}

// The Nexa channels, made as resources of the folder: their sections by mode.
class NexaChannelPage : public KelbusChannelPage { };

TEST_F(NexaChannelPage, TheDigitalOutputsRowsFollowItsWorkingMode)
{
    // Made without a module, so Channel is not involved and the group it would set has to be set
    // here.
    auto* dout = Make<TNodRessNexaDO>();
    ASSERT_NE(dout, nullptr);
    SetGroups(*dout, { 1 });
    const std::uint32_t session = Session(admin);
    const std::string path = dout->GetRootPath();
    // One line for each mode with the rows it must show. Modes 2 and 3 differ in behaviour but
    // share the same rows, and mode 4 has the inversion back together with its on-time limit.
    struct TCase {
        int mode;
        bool inversion;
        bool pulse; // the pulse time in ms
        bool breaker; // the tele-breaker's longest on-time in s
    };
    for (const TCase& c : { TCase { 1, true, false, false }, TCase { 2, false, true, false },
             TCase { 3, false, true, false }, TCase { 4, true, false, true } }) {
        (void)Page(session, *dout, kOutputTab, {}, Post(path + ".Kind=" + std::to_string(c.mode)));
        // Fatal, because the row checks below mean nothing if the posted mode was not taken.
        ASSERT_EQ(dout->Mode(), c.mode);
        const std::string page = ShownText(Page(session, *dout, kOutputTab));
        EXPECT_NE(page.find("Working mode"), std::string::npos) << page;
        EXPECT_NE(page.find("<option value=\"" + std::to_string(c.mode) + "\" selected>"), std::string::npos);
        // Comparing presence with the expected flag checks both directions: in mode 2 an inversion
        // row still shown fails just as a missing one does in mode 1.
        EXPECT_EQ(page.find("Control Inversion") != std::string::npos, c.inversion) << c.mode;
        EXPECT_EQ(page.find("Pulse duration (ms)") != std::string::npos, c.pulse) << c.mode;
        EXPECT_EQ(page.find("Maximum duration of") != std::string::npos, c.breaker) << c.mode;
    }
    // Asked after the loop, so the command link is checked with the output in mode 4.
    EXPECT_NE(ShownText(Page(session, *dout, kInputTab)).find("Command Link"), std::string::npos);
}

TEST_F(NexaChannelPage, TheAnalogueChannelsConversionsAndSignal)
{
    auto* ai = Make<TNodRessNexaAI>();
    auto* ao = Make<TNodRessNexaAO>();
    ASSERT_NE(ai, nullptr);
    ASSERT_NE(ao, nullptr);
    const std::uint32_t session = Session(admin);
    std::string page = Page(session, *ai, kInputTab);
    // The untouched page goes in here because the option tags are needed; the helper converts each
    // text itself.
    EXPECT_EQ(OptionTexts(page, ai->GetRootPath() + ".Convert"),
        (std::vector<std::string> { "0-1 Volts", "0-20 Volts", "0-20 mA", "0-200 Ohms", "0-2000 Ohms", "Pt100",
            "Pt1000", "Ni1000 (6180 ppm/K)", "Ni1000 (5000 ppm/K)" }));
    // Without a 503 or 511 of a recent firmware, no filter row.
    EXPECT_EQ(ShownText(page).find("Filtre 50-60 Hz"), std::string::npos);
    (void)Page(session, *ai, kInputTab, {}, Post(ai->GetRootPath() + ".Convert=5"));
    EXPECT_EQ(ai->GetPropText(TNexaAIProp::Convert), "5");

    // The safety value's unit follows the signal and the percent choice.
    struct TCase {
        // A field with its trailing &, without the path. The post puts the path in front and adds
        // a title after it, so the first body starts with the path and .Convert=0, then the path
        // and .Title=AO.
        const char* fields;
        const char* label;
    };
    const std::string path = ao->GetRootPath();
    // The same output goes through all the cases in turn. The last one posts the percent choice
    // alone, after the signal was set to mA, and the label must then read % and no longer mA.
    for (const TCase& c :
        { TCase { ".Convert=0&", "Safety output value (V)" }, TCase { ".Convert=1&", "Safety output value (mA)" },
            TCase { ".Average=1&", "Safety output value (%)" } }) {
        (void)Page(session, *ao, kOutputTab, {}, Post(path + c.fields + path + ".Title=AO"));
        page = ShownText(Page(session, *ao, kOutputTab));
        EXPECT_NE(page.find(c.label), std::string::npos) << c.label << "\n" << page;
        EXPECT_NE(page.find("Output signal"), std::string::npos);
    }
}

TEST_F(NexaChannelPage, TheChronoProportionalOutputHasItsParametersTab)
{
    auto* docp = Make<TNodRessNexaDOCP>();
    ASSERT_NE(docp, nullptr);
    SetGroups(*docp, { 1 });
    const std::uint32_t session = Session(admin);
    std::string page = ShownText(Page(session, *docp, TRessPage::Status));
    // The status page is checked for the tab's title, which shows that the tab is offered to the
    // administrator.
    EXPECT_NE(page.find("Parameters"), std::string::npos) << page;
    EXPECT_NE(page.find("Automatique/Manual"), std::string::npos) << page;
    page = ShownText(Page(session, *docp, TRessPage::Parameters));
    for (const char* text : { "Operation Value", "Command Link", "Safety output value", "Period (ms)" })
        EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
    // Shared by both users, so the user's level is the one difference between the two posts.
    const std::string body = Post(docp->GetRootPath() + ".Period=5000&" + docp->GetRootPath() + ".DefValue=1");
    (void)Page(Session(oper), *docp, TRessPage::Parameters, {}, body);
    // Still the starting value. This has to be read before the administrator's post, which sets
    // the period to 5000.
    EXPECT_EQ(docp->GetPropText(TNexaDOCPProp::Period), "0");
    (void)Page(session, *docp, TRessPage::Parameters, {}, body);
    EXPECT_EQ(docp->GetPropText(TNexaDOCPProp::Period), "5000");
    EXPECT_TRUE(docp->GetPropBool(TNexaDOCPProp::DefValue));
    // Operators get neither the tab nor its rows.
    page = ShownText(Page(Session(oper), *docp, TRessPage::Parameters));
    // Asks for the tab directly, as someone typing its address could, and checks that the period
    // row is withheld even then.
    EXPECT_EQ(page.find("Period (ms)"), std::string::npos) << page;
}

} // namespace
