// The Ethernet network's addresses and the hardware folder: what it makes, its monitoring switch, its page.

#include "ipnet/Net_Hard.h"

#include "comm/Net.h"
#include "comm/Net_Com.h"
#include "html/HTMLText.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Intl.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"
#include "tree/Nod.h"
#include "tree/Nod_BDClass.h"
#include "web/WEB_KeptPages.h"
#include "web/WebContext.h"
#include "web/WebTestRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Builds a bare tree with one hardware folder "Net" under its root, in a network context of its
// own. Tests use the folder directly or through Page, which sends a web request through the same
// tree, so a change made one way shows the other way.
class NetHard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare English captions such as "Network COM", so the language is set before
        // any node is made.
        IntlSetLanguage(kLanguageEnglish);
        // The classes are registered before the folder is created, since creating it already makes
        // the hub and the LAN below it.
        RegisterTreeClasses(registry);
        RegisterComClasses(registry);
        RegisterTcpipClasses(registry);
        RegisterHardClasses(registry);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        hard = static_cast<TNodHard_Win*>(TNod::Create(TNodHard_Win::StaticClass(), "Net", *root));
    }
    void TearDown() override
    {
        root.reset();
        // The language is not part of the fixture's objects and would outlast them, so French is
        // put back for the tests that follow.
        IntlSetLanguage(kLanguageFrench);
    }
    // The page's answer to a request of a user of this level (a POST when a body is given); empty
    // when the user may not read the folder (every node of a bare tree asks for level 4).
    std::string Page(std::uint8_t level, std::string_view body = {}, std::string_view query = {})
    {
        TWebTestRequest request(*root);
        request.Path("/Net").UserLevel(level).Body(body).Query(query);
        std::string page = request.Run();
        // The outcome is checked on every call, so the tests that ignore the returned page still
        // verify it: in a bare tree a level 3 user gets the login answer and level 4 the page.
        EXPECT_EQ(request.Outcome(), level >= hard->ReadLevel() ? TWebOutcome::Page : TWebOutcome::Login);
        return page;
    }
    // Walks the children in the folder's order, so a network added later comes later in the list.
    // The names are copies and stay usable after a node is freed.
    std::vector<std::string> UserNetworkNames() const
    {
        std::vector<std::string> names;
        for (TNod* child = hard->FirstChild(); child != nullptr; child = child->NextSibling())
            if (hard->IsUserNetwork(*child)) names.push_back(child->GetName());
        return names;
    }
    // Encodes one field of the folder's form, usable as a body or as a query. In the tests, column
    // 1 carries the class code of a network to add, column 2 the path of one to duplicate and
    // column 3 the path of one to delete.
    static std::string Field(std::int32_t column, std::string_view value)
    {
        std::string field = UrlParam(HTMLCtrlName(0, column), value);
        field.pop_back(); // the "&" that would join a further field
        return field;
    }

    // Members are destroyed in reverse order, so the context, the registry and the clock declared
    // before the root outlive the tree that uses them.
    TTcpipContext tcpipContext;
    TNodClassRegistry registry;
    TFakeClock clock;
    TNodRootOwner root;
    // Owned by the tree, not by the fixture: once root is reset this pointer must not be followed.
    TNodHard_Win* hard = nullptr;
};

TEST_F(NetHard, IsTheHardwareFolderOfItsOwnIpContextOnly)
{
    ASSERT_EQ(TcpipContext().hard, hard);
    {
        // Constructing a context makes it the current one; the end of the block brings the outer
        // one back, with its folder unchanged.
        TTcpipContext inner;
        EXPECT_EQ(TcpipContext().hard, nullptr) << "a fresh context starts without a folder";
        TNodRootOwner otherRoot = TNodRoot::Create(false);
        TNod* other = TNod::Create(TNodHard_Win::StaticClass(), "Net", *otherRoot);
        EXPECT_EQ(TcpipContext().hard, other);
        // Freed by hand while the inner context is still current. Left to the end of the block,
        // the emptied pointer could no longer be looked at.
        otherRoot.reset();
        EXPECT_EQ(TcpipContext().hard, nullptr) << "a freed folder leaves its context";
    }
    EXPECT_EQ(TcpipContext().hard, hard) << "the outer context kept its own";
    root.reset();
    EXPECT_EQ(TcpipContext().hard, nullptr);
}

TEST_F(NetHard, MakesTheHubAndTheLanWithItsServicesAndKeepsTheMonitoringSwitch)
{
    EXPECT_EQ(TcpipContext().hard, hard);
    EXPECT_EQ(hard->GetPlatformName(), "PC Linux");
    EXPECT_EQ(TNod::ClassCode(hard->Class()), 7);
    // The hub and the LAN are found by their fixed ids 2 and 3, which other tests here rely on
    // too. The names are checked separately.
    TNod* hub = hard->ChildById(2);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->GetName(), "TCPIP");
    EXPECT_TRUE(hub->IsOfClass(TNodTCPIP::StaticClass()));
    auto* lan = hard->ChildById(3)->As<TNodNetTCPEthernet>();
    ASSERT_NE(lan, nullptr);
    EXPECT_EQ(lan->GetName(), "LAN");
    EXPECT_EQ(hard->LocalNetwork(), lan);
    EXPECT_TRUE(lan->IsOn());
    for (const char* service : { "FTP", "TELNET", "HTTP", "QOP", "SMTP", "DNS" }) {
        TNod* node = lan->ChildByName(service);
        ASSERT_NE(node, nullptr) << service;
        // All six services exist, but SMTP is made switched off. The name is turned into a
        // std::string because comparing two char pointers would compare addresses, not text.
        EXPECT_EQ(node->GetBool(), std::string(service) != "SMTP") << service;
    }
    EXPECT_EQ(hard->ChildByName("KelBUS"), nullptr) << "software kind 9 has no field bus";
    EXPECT_FALSE(hard->RingInput());
    EXPECT_FALSE(hard->CarrierInput());

    EXPECT_TRUE(hard->GetPropBool(TNodHard::kPropMonitor));
    EXPECT_TRUE(NetMonitoringOn());
    EXPECT_TRUE(hard->SetPropBool(TNodHard::kPropMonitor, false));
    EXPECT_FALSE(NetMonitoringOn());
    // The switch is off when the folder goes, so the true read afterwards cannot be a leftover of
    // the folder's own value.
    root.reset();
    EXPECT_TRUE(NetMonitoringOn()) << "the folder's reader goes with it";
}

TEST_F(NetHard, TheEthernetNetworkShowsTheMachinesAddressesReadOnly)
{
    auto* lan = hard->ChildById(3)->As<TNodNetTCPEthernet>();
    EXPECT_EQ(TNod::ClassCode(lan->Class()), 513);
    EXPECT_EQ(TNod::ClassCaption(lan->Class()), "Network Ethernet (LAN)");
    EXPECT_EQ(lan->GetPropName(8), "HoteIP");
    EXPECT_EQ(lan->GetPropName(9), "MaskIP");
    EXPECT_EQ(lan->GetPropName(10), "BridgeIP");
    // The address depends on the machine that runs the test, so no fixed value is expected: it
    // must not be zero, and the property and Address() must both agree with it.
    TIPAddr host = lan->HostAddress();
    EXPECT_NE(host, 0u) << "every machine has at least its loopback address";
    EXPECT_EQ(lan->GetPropText(8), IPAddrToText(host));
    EXPECT_EQ(lan->Address(), host);
    lan->SetMask(IPAddrFromText("255.255.255.0"));
    lan->SetBridge(IPAddrFromText("192.168.1.254"));
    EXPECT_EQ(lan->GetPropText(9), "255.255.255.0");
    EXPECT_EQ(lan->GetPropText(10), "192.168.1.254");
    (void)lan->SetPropText(10, "1.2.3.4");
    // The text written through the property is dropped and the value given to SetBridge stays: the
    // mask and the gateway change through their setters, while the property only shows them.
    EXPECT_EQ(lan->GetPropText(10), "192.168.1.254");
}

TEST_F(NetHard, NetworkParamsComeFromTheResolverConfiguration)
{
    TTempFolder folder;
    folder.Write("resolv.conf",
        "# comment\nnameserver 10.0.0.53\nsearch example\nnameserver 8.8.4.4\n"
        "nameserver 2001:db8::1\nnameserver 300.1.1.1\n");
    TNetworkParams params;
    EXPECT_EQ(TNodHard_Win::ReadNetworkParams(params, folder.File("resolv.conf")), 0);
    EXPECT_EQ(params.dnsServers, (std::vector<std::string> { "10.0.0.53", "8.8.4.4" }));
    EXPECT_FALSE(params.hostName.empty());
    // The same params object is used again while it still holds two servers. The empty list
    // afterwards shows that a failed read clears the old entries as well as returning a nonzero
    // code.
    EXPECT_NE(TNodHard_Win::ReadNetworkParams(params, folder.File("missing")), 0);
    EXPECT_TRUE(params.dnsServers.empty());
}

TEST_F(NetHard, PagesListTheNetworksAndShowTheAddresses)
{
    // Adds a network of another class, so that the list has a row besides the built-in hub and
    // LAN. The page writes blanks as &nbsp;, which is why the expected texts contain it.
    auto* com = static_cast<TNodNetCom*>(TNod::Create(TNodNetCom::StaticClass(), "COM", *hard));
    ASSERT_NE(com, nullptr);
    TWebTestRequest request(*root);
    request.Path("/Net").UserLevel(4);
    std::string page = request.Run();
    EXPECT_EQ(request.Outcome(), TWebOutcome::Page);
    for (const char* text : { "Legend", "Label", "Kind", "Status", "TCPIP", "LAN", "COM", "Network&nbsp;COM",
             "Network&nbsp;Ethernet&nbsp;(LAN)", "PC&nbsp;Linux" })
        EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;

    TWebTestRequest lanRequest(*root);
    lanRequest.Path("/Net/LAN").UserLevel(4);
    std::string lanPage = lanRequest.Run();
    EXPECT_EQ(lanRequest.Outcome(), TWebOutcome::Page);
    for (const char* text : { "IP&nbsp;Address", "Subnet&nbsp;Mask", "Default&nbsp;Gateway" })
        EXPECT_NE(lanPage.find(text), std::string::npos) << text << "\n" << lanPage;
}

TEST_F(NetHard, TheNetworkListIsAGridSortedAndFilteredByItsTitles)
{
    (void)TNod::Create(TNodNetCom::StaticClass(), "COM", *hard);
    const auto list = [&](std::string_view query) {
        TWebTestRequest request(*root);
        return request.Path("/Net").Query(query).UserLevel(4).Run();
    };
    const std::string plain = list({});
    EXPECT_NE(plain.find("<div id=\"NetworkList\">"), std::string::npos);
    // %2D is an encoded minus sign, so the title's link carries -3. The request below asks for 3,
    // which puts COM before LAN.
    EXPECT_NE(plain.find("FieldOrder=%2D3"), std::string::npos) << "the label title sorts";
    // The angle brackets tie the search to the text of an element; the bare name could also match
    // inside a link or an attribute.
    EXPECT_LT(plain.find(">LAN<"), plain.find(">COM<")) << "in the folder's order";
    const std::string sorted = list("FieldOrder=3");
    EXPECT_LT(sorted.find(">COM<"), sorted.find(">LAN<")) << "by label";
    // The kind filter keeps the COM networks only.
    const std::size_t key = plain.find("GF_");
    ASSERT_NE(key, std::string::npos) << "the kind filter";
    // The filter's full name is read from the page instead of being fixed here: from "GF_" up to
    // the first equals sign or quote. Sent back with the value "Network COM", where %20 is the
    // blank, it filters the list.
    const std::string name = plain.substr(key, plain.find_first_of("=\"'", key) - key);
    const std::string com = list(name + "=Network%20COM");
    EXPECT_NE(com.find(">COM<"), std::string::npos);
    EXPECT_EQ(com.find(">LAN<"), std::string::npos) << com;
}

TEST_F(NetHard, AddsNetworksByClassFromThePagesOwnPost)
{
    const std::string page = Page(4);
    for (const char* text : { "Add&nbsp;a&nbsp;Network", "id=\"AddNetwork\"",
             "<option value=\"0\" selected>---</option>", "<option value=\"96\">Network&nbsp;COM</option>" })
        EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
    EXPECT_EQ(page.find("value=\"514\""), std::string::npos) << "a class this program does not hold is not offered";

    (void)Page(4, Field(1, "96"));
    (void)Page(4, Field(1, "96"));
    // The same post sent twice makes two networks, so repeating a request is not taken for a
    // duplicate. The folder has to give each a name of its own.
    ASSERT_EQ(UserNetworkNames().size(), 2u);
    EXPECT_NE(UserNetworkNames()[0], UserNetworkNames()[1]);
    for (const std::string& name : UserNetworkNames()) {
        // rfind with position 0 can only match at the start, so this asks whether the name begins
        // with "Net_".
        EXPECT_EQ(name.rfind("Net_", 0), 0u) << name;
        EXPECT_TRUE(hard->ChildByName(name)->IsOfClass(TNodNetCom::StaticClass())) << name;
    }
}

TEST_F(NetHard, NothingChangesWithoutAPostOfAUserWhoMayChangeTheFolderOrWithABadCode)
{
    // One request that must change nothing: the text shown on failure, the user's level, the
    // posted body and the query. An empty body makes it a GET.
    struct TCase {
        const char* what;
        std::uint8_t level;
        std::string body;
        std::string query;
    };
    // The codes are real ones: 7 is the class of the folder itself and 513 that of the LAN, so a
    // known class alone is not enough to be added. The first two rows use 96, a valid code, and
    // must fail for the level or the method alone.
    const TCase cases[] = {
        { "a user below the folder's levels", 3, Field(1, "96"), "" },
        { "a GET carrying the field", 4, "", Field(1, "96") },
        { "the code of no network class (the folder)", 4, Field(1, "7"), "" },
        { "the Ethernet network, not on the list", 4, Field(1, "513"), "" },
        { "no class chosen", 4, Field(1, "0"), "" },
        { "not a number", 4, Field(1, "COM"), "" },
    };
    // The rows share one tree, which works because each has to leave it as it was. A network added
    // by one row would also fail the rows after it.
    for (const TCase& c : cases) {
        (void)Page(c.level, c.body, c.query);
        EXPECT_TRUE(UserNetworkNames().empty()) << c.what;
    }
    // Changes the kind of the station on the same folder, then asks as a level 4 user, so the
    // missing form cannot come from a lack of rights.
    hard->SetSoftKind(1);
    EXPECT_EQ(Page(4).find("AddNetwork"), std::string::npos) << "a station of software kind 1 adds no network";
}

TEST_F(NetHard, DuplicatesAndDeletesUserNetworksButNeverTheHubOrBuiltInOnes)
{
    TNod* com = hard->AddNetwork(96);
    ASSERT_NE(com, nullptr);
    const std::string page = Page(4);
    // One duplicate and one delete button, both for the user's network: the hub and the LAN have none.
    for (int column : { 2, 3 }) {
        // The name is built by the same function as the page uses, quotes included, so a longer
        // control name cannot match by accident.
        const std::string name = "name=\"" + HTMLCtrlName(0, column) + "\"";
        const std::size_t at = page.find(name);
        ASSERT_NE(at, std::string::npos) << column << "\n" << page;
        // Searching again from just after the first hit proves that the button appears once, so
        // neither the hub nor the LAN has one.
        EXPECT_EQ(page.find(name, at + 1), std::string::npos) << column;
        EXPECT_NE(page.find("value=\"" + com->GetRootPath() + "\"", at), std::string::npos);
    }

    (void)Page(4, Field(2, com->GetRootPath()));
    ASSERT_EQ(UserNetworkNames().size(), 2u);
    // The copy is added after the original, so it is the second name in the folder's order.
    TNod* copy = hard->ChildByName(UserNetworkNames()[1]);
    EXPECT_TRUE(copy->IsOfClass(TNodNetCom::StaticClass()));
    EXPECT_EQ(copy->GetName().rfind("Net_", 0), 0u);

    // A request can name any path, even one for which the page shows no button, so the folder
    // itself has to turn these down.
    for (TNod* builtIn : { hard->ChildById(2), hard->ChildById(3) }) {
        (void)Page(4, Field(2, builtIn->GetRootPath()));
        (void)Page(4, Field(3, builtIn->GetRootPath()));
        EXPECT_EQ(UserNetworkNames().size(), 2u) << builtIn->GetName();
    }
    // The count above covers user networks only and would not notice a lost built-in one, so both
    // are looked up by name.
    EXPECT_NE(hard->ChildByName("LAN"), nullptr);
    EXPECT_NE(hard->ChildByName("TCPIP"), nullptr);
    (void)Page(4, Field(3, ":Net/Nothing"));
    (void)Page(3, Field(3, com->GetRootPath()));
    (void)Page(4, "", Field(3, com->GetRootPath()));
    EXPECT_EQ(UserNetworkNames().size(), 2u) << "unknown path, level 3, GET: nothing deleted";

    // Copied now because the next request frees the node; com must not be used after it.
    const std::string comName = com->GetName();
    const std::string after = Page(4, Field(3, com->GetRootPath()));
    EXPECT_EQ(hard->ChildByName(comName), nullptr) << "freed once the request was over";
    EXPECT_EQ(UserNetworkNames(), (std::vector<std::string> { copy->GetName() }));
    EXPECT_EQ(after.find(">" + comName + "<"), std::string::npos) << "the page no longer lists it";
}

} // namespace

// The LAN's general tab asked again in one session: from the kept bytes while nothing it shows moves, and
// the page built anew, the same as one built from nothing, as soon as any value it shows does.
class NetHardKeptPage : public NetHard {
protected:
    void SetUp() override
    {
        // The base class comes first, since the LAN is looked up in the tree that it builds.
        NetHard::SetUp();
        server = TWebTestServer::Shared();
        lan = hard->ChildById(3)->As<TNodNetTCPEthernet>();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use lan and
        // session without checking them.
        ASSERT_NE(lan, nullptr);
        TSessionItem* item = SessionFolder()->OpenSession(UsersFolder()->AdminUser());
        ASSERT_NE(item, nullptr);
        session = item->Number();
        // The kept pages belong to the web context, not to this fixture, so the store is emptied
        // for a start that does not depend on what was asked before.
        Forget();
    }
    void TearDown() override
    {
        // The session is ended while the tree still stands; the base class frees it last.
        if (SessionFolder() != nullptr) (void)SessionFolder()->KillSession(session);
        Forget();
        NetHard::TearDown();
    }
    static void Forget()
    {
        if (WebContext().nodePages != nullptr) WebContext().nodePages->Forget();
    }
    // Counts the requests answered from kept bytes, with 0 when there is no store. The tests
    // compare two readings, not the number itself.
    static std::uint64_t Answers() { return WebContext().nodePages != nullptr ? WebContext().nodePages->Answers() : 0; }
    // The page with its time taken out (a kept page gets the time of its answer).
    std::string Ask()
    {
        TWebTestRequest request(*root);
        request.Path(WebSessionPath(session) + "/Net/LAN");
        std::string page = request.Run();
        EXPECT_EQ(request.Outcome(), TWebOutcome::Page);
        const std::string mark = "gWSiteTime=\"";
        const std::size_t at = page.find(mark);
        // Removes only what stands between the quotes, so gWSiteTime="12:30" becomes
        // gWSiteTime="". Without this, two equal pages asked at different times would compare as
        // different.
        if (at != std::string::npos) page.erase(at + mark.size(), page.find('"', at + mark.size()) - at - mark.size());
        return page;
    }
    // With the store emptied first, this page has to be built from the tree. It is the reference
    // for what a page should say at this moment.
    std::string Fresh()
    {
        Forget();
        return Ask();
    }

    std::shared_ptr<TWebTestServer> server;
    TNodNetTCPEthernet* lan = nullptr;
    std::uint32_t session = 0;
};

TEST_F(NetHardKeptPage, EveryLiveValueOfTheGeneralTabShowsItsNewValueOnTheNextAnswer)
{
    // Set by the step that opens the link and used by the one that closes it. It is only borrowed,
    // as the network takes the channel over, and is not used again after Reap.
    TWebTestCv* channel = nullptr;
    TNodConnexion* ftp = lan->ChildByName("FTP")->As<TNodConnexion>();
    ASSERT_NE(ftp, nullptr);
    struct TStep {
        const char* what;
        // Returns nothing because a fatal assertion needs a void function. A failing one leaves
        // only this lambda, and the loop goes on to its own checks.
        std::function<void()> change;
        const char* shown; // what the page says afterwards (its blanks as blanks); empty: only that it moved
    };
    // The steps run in order on one network and build on each other: the link must be open before
    // it can go, Extra and Spare must exist before one is moved and the other removed, and the
    // monitor must be on before the switch can hide its window. A new step has to fit the state
    // left by those before it.
    const TStep steps[] = {
        { "the status", [&] { lan->SetStatus(TRunState::Start); }, "Start, " },
        { "the error", [&] { lan->SetError(TStatus::Refused); }, "" },
        { "a link opened (the counts)",
            [&] {
                ConnParams params;
                params.ProtocolId = kProtocolHTTP;
                channel = &static_cast<TWebTestCv&>(lan->AdoptChannel(std::make_unique<TWebTestCv>(params)));
            },
            "(Cv=1" },
        { "the link gone",
            [&] {
                channel->Close(TStatus::End);
                lan->Reap();
            },
            "(Cv=0" },
        { "the network switched off", [&] { ASSERT_TRUE(lan->SetBool(false)); }, "" },
        { "the network switched on", [&] { ASSERT_TRUE(lan->SetBool(true)); }, "" },
        { "the legend (and the caption)", [&] { lan->SetTitle("Office"); }, "Office" },
        { "a connection's title (its tab)", [&] { ftp->SetTitle("Files"); }, "Files" },
        { "connections added (new tabs)",
            [&] {
                ASSERT_NE(lan->NewConnection("Extra"), nullptr);
                ASSERT_NE(lan->NewConnection("Spare"), nullptr);
            },
            ">Spare<" },
        { "a connection moved (the tabs' order)",
            [&] { ASSERT_TRUE(lan->ChildByName("Spare")->MoveBefore(lan->ChildByName("Extra"))); }, "" },
        { "a connection on its way out (no tab)", [&] { ASSERT_TRUE(lan->ChildByName("Extra")->FreeLater()); }, "" },
        { "the subnet mask", [&] { lan->SetMask(IPAddrFromText("255.255.255.0")); }, "255.255.255.0" },
        { "the gateway", [&] { lan->SetBridge(IPAddrFromText("10.1.2.3")); }, "10.1.2.3" },
        { "the network's monitor on", [&] { ASSERT_TRUE(lan->SetPropBool(6, true)); }, "NetMonitor" },
        { "the monitoring switch off (the monitor's window)",
            [&] { ASSERT_TRUE(hard->SetPropBool(TNodHard::kPropMonitor, false)); }, "" },
        { "the monitoring switch on", [&] { ASSERT_TRUE(hard->SetPropBool(TNodHard::kPropMonitor, true)); },
            "NetMonitor" },
        { "the network's monitor off", [&] { ASSERT_TRUE(lan->SetPropBool(6, false)); }, "" },
    };
    for (const TStep& step : steps) {
        const std::string before = Ask();
        (void)Ask(); // the values held still since the last request: kept
        // Read after two requests, so that only the third is counted. Equal text alone could also
        // come from a page built again; the counter rising by exactly 1 shows that the store
        // answered.
        const std::uint64_t answers = Answers();
        ASSERT_EQ(Ask(), before) << step.what << ": kept";
        ASSERT_EQ(Answers(), answers + 1) << step.what << ": answered from the kept bytes";
        step.change();
        const std::string after = Ask();
        EXPECT_NE(after, before) << step.what;
        // The page writes its blanks as &nbsp;, so they are turned back first; otherwise "Start, "
        // with its final blank would not be found.
        EXPECT_NE(NbspAsBlanks(after).find(step.shown), std::string::npos) << step.what << "\n" << after;
        // A changed page could still carry an old value somewhere else. Comparing it with a page
        // built from nothing catches that, and also leaves the store freshly filled for the next
        // step.
        EXPECT_EQ(after, Fresh()) << step.what << ": the same as a page built anew";
    }
    // The connection on its way out freed: the page asked again names no freed node.
    const std::string before = Ask();
    // FreeLater only marked Extra, and the node goes here. Its tab had already disappeared with
    // the marking, so the page must stay the same.
    root->ReapDoomed();
    EXPECT_EQ(lan->ChildByName("Extra"), nullptr);
    EXPECT_EQ(Ask(), before);
}

TEST_F(NetHardKeptPage, AnotherSessionATabAQueryAndAPostAreNeverAnsweredFromTheKeptBytes)
{
    const std::string page = Ask();
    (void)Ask();
    // First shows that the store does answer for this session. Without that, a counter that stands
    // still at the end would prove nothing.
    const std::uint64_t answers = Answers();
    ASSERT_EQ(Ask(), page);
    ASSERT_EQ(Answers(), answers + 1);
    // Another session of the same user: its own links.
    TSessionItem* other = SessionFolder()->OpenSession(UsersFolder()->AdminUser());
    ASSERT_NE(other, nullptr);
    TWebTestRequest otherRequest(*root);
    const std::string otherPage = otherRequest.Path(WebSessionPath(other->Number()) + "/Net/LAN").Run();
    // The links of a page contain the session's path, so bytes kept for one session would send
    // another user's clicks into it. The page must hold the new path and no trace of the first.
    EXPECT_NE(otherPage.find(WebSessionPath(other->Number()) + "/Net/LAN"), std::string::npos);
    EXPECT_EQ(otherPage.find(WebSessionPath(session)), std::string::npos);
    (void)SessionFolder()->KillSession(other->Number());
    // The connections' tab, a query and a post are written as they are.
    const std::uint64_t before = Answers();
    TWebTestRequest tab(*root);
    EXPECT_NE(tab.Path(WebSessionPath(session) + "/Net/LAN-6").Run(), page);
    TWebTestRequest query(*root);
    (void)query.Path(WebSessionPath(session) + "/Net/LAN").Query("x=1").Run();
    TWebTestRequest post(*root);
    (void)post.Path(WebSessionPath(session) + "/Net/LAN").Body("x=1").Run();
    // One look covers all three requests: had the tab, the query or the post been answered from
    // the store, the counter would be above the value read before them.
    EXPECT_EQ(Answers(), before);
}
