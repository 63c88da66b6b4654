// The pages of networks and connections, requested as a browser would through the test request: the
// general tab, the connections list, the monitor view with its export, the page commands and their
// rights, and a connection's tab.

#include "comm/CommFixtures.h"
#include "web/WebTestRequest.h"

#include <gtest/gtest.h>

namespace {

// Runs each page request through the same tree the fixture builds and keeps the latest one, so a
// test can still read its headers, outcome and attachment name after Get has returned the page
// text.
class NetPage : public TCommTest {
protected:
    // Builds a new request for each call, so nothing carries over from the page before except what
    // changed in the tree. The outcome check is not fatal: the page is returned even when it
    // fails, and the caller's own checks still print it. Level 4 has the rights the commands need;
    // tests pass 1 for a guest.
    std::string Get(std::string_view path, std::string_view body = {}, std::uint8_t level = 4)
    {
        request = std::make_unique<TWebTestRequest>(*root);
        request->Path(path).UserLevel(level).Body(body);
        std::string page = request->Run();
        EXPECT_EQ(request->Outcome(), TWebOutcome::Page) << path;
        return page;
    }
    void TearDown() override
    {
        // The request was built on the tree's root, so it has to go before the base fixture takes
        // the tree down.
        request.reset();
        TCommTest::TearDown();
    }
    static bool Has(const std::string& page, std::string_view text) { return page.find(text) != std::string::npos; }
    // Where the page's form posts: its node's path and page mode (the tab the page shows).
    static std::string FormAction(const std::string& page)
    {
        const std::size_t at = page.find("action=\"");
        // A page without a form gives an empty text, which fails the callers' ends_with checks
        // instead of cutting at a false position.
        if (at == std::string::npos) return {};
        // The 8 is the length of action=" itself. For action="/LAN-8" found at 0 the closing quote
        // is at 14, and 14 - 0 - 8 leaves the 6 characters /LAN-8.
        return page.substr(at + 8, page.find('"', at + 8) - at - 8);
    }

    std::unique_ptr<TWebTestRequest> request;
};

TEST_F(NetPage, GeneralTabShowsStatusCountsAndTheResetButton)
{
    TTestConnexion* cnx = AddConnexion("PLC", false);
    Run(20);
    cnx->SetStatus(TRunState::Start);
    std::string page = Get("/LAN");
    // Spaces in page texts come out as &nbsp; entities, so the expected text has to carry them
    // too; plain blanks would not be found.
    EXPECT_TRUE(Has(page, "Start,&nbsp;Ok&nbsp;&nbsp;&nbsp;(Cv=1&nbsp;&nbsp;Mess.=1&nbsp;&nbsp;Socket=1)")) << page;
    EXPECT_TRUE(Has(page, "PLC")) << "the connection's tab";
}

TEST_F(NetPage, ConnectionsListTab)
{
    TTestConnexion* cnx = AddConnexion("PLC", false);
    Run(20);
    // Only Start is written, but the row below reads Run: the test link completes its opening
    // without further help.
    cnx->SetStatus(TRunState::Start);
    std::string page = Get("/LAN-6");
    EXPECT_TRUE(Has(page, "Connections&nbsp;List"));
    EXPECT_TRUE(Has(page, "<th>CV (1)</th><th>PROTOCOL</th><th>SOCKET</th><th>Statistics</th>")) << page;
    // The adjacent literals join into one table row, so a missing or reordered cell breaks the
    // match. The state's angle brackets must arrive escaped, or a browser would take them for a
    // tag.
    EXPECT_TRUE(Has(page,
        "<tr><td>1</td><td>&lt;Run&gt;&nbsp;&nbsp;&nbsp;Customer&nbsp;Out&nbsp;Nb.Mess:1&nbsp;&nbsp;</td>"
        "<td>TRSII</td><td></td><td>(Mess.=1&nbsp;&nbsp;Socket=1)</td></tr>"))
        << page;
}

TEST_F(NetPage, MonitorViewShowsTheFiftyNewestLines)
{
    Run(20);
    // Writes line1 to line60, each ending in the control byte 0x02, which the page must show as a
    // small [STX] mark. With room for fifty lines, line11 to line60 are left and line10 is the
    // first to drop out.
    for (int i = 1; i <= 60; ++i) net->MonitorLine(TTraceKind::Event, "line" + std::to_string(i) + "\x02", nullptr, 1);
    std::string page = Get("/LAN-7");
    EXPECT_TRUE(Has(page, "Monitor&nbsp;of&nbsp;the&nbsp;network&nbsp;&quot;LAN&quot;")) << page.substr(0, 400);
    EXPECT_TRUE(Has(page, "line60<small>[STX]</small>"));
    EXPECT_TRUE(Has(page, "line11<small>[STX]</small>"));
    EXPECT_FALSE(Has(page, "line10<small>"));
    EXPECT_LT(page.find("line60"), page.find("line59")) << "newest first";
}

TEST_F(NetPage, MonitorExportCommandAnswersATextFile)
{
    Run(20);
    // The tab inside the data must come out as a backslash and a t, because a real tab separates
    // the columns of the export.
    net->MonitorLine(TTraceKind::Received, "a\tb", nullptr, 1);
    std::string page = Get("/LAN-7", "BP_25=1");
    EXPECT_EQ(request->Header("Content-Type"), " text/plain; charset=windows-1252");
    EXPECT_EQ(request->AttachmentName(), "NetMonitor_LAN.Txt");
    // Records end in a lone carriage return. The exact time can be expected because the fixture
    // runs on a fake clock.
    EXPECT_TRUE(page.starts_with("KIND\tTIME\tDATA\rRx>\t05:33:29\ta\\tb\r")) << page;

    // The underscore is needed: export is a C++ keyword.
    QodValue export_;
    ASSERT_TRUE(net->GetPropValue(7, export_));
    ASSERT_NE(export_.blob, nullptr);
    // The property is compared only as far as the start of the data column, leaving out the time
    // and the data.
    EXPECT_TRUE(export_.blob->ToString().starts_with("KIND\tTIME\tDATA\rRx>\t")) << "the MonitorExport property";
}

TEST_F(NetPage, MonitorClearAndAutoRefreshCommands)
{
    Run(20);
    net->MonitorLine(TTraceKind::Event, "old", nullptr, 1);
    (void)Get("/LAN-7", "BP_26=1", 1);
    // The line written above must still be there. The guest's try comes first, since after a
    // permitted clear there would be nothing left to tell a refusal by.
    EXPECT_EQ(net->NetMonitor()->UsedCount(), 1u) << "a guest may not clear the monitor";
    std::string page = Get("/LAN-7", "BP_26=1");
    EXPECT_EQ(net->NetMonitor()->UsedCount(), 0u);
    // Refresh is already on here although no command asked for it, so the BP_27 command that
    // follows switches it off, in the network's monitor as well as in the page header.
    EXPECT_TRUE(Has(page, "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"5; URL=")) << page;
    page = Get("/LAN-7", "BP_27=1");
    EXPECT_FALSE(net->NetMonitor()->AutoRefresh());
    EXPECT_FALSE(Has(page, "HTTP-EQUIV=\"Refresh\"")) << page;
}

TEST_F(NetPage, RestartCommandNeedsTheRightToWriteTheNetwork)
{
    Run(20);
    (void)Get("/LAN", "BP_1=1", 1);
    // Checked before the permitted command, because a restart already pending would hide a wrongly
    // accepted one.
    EXPECT_FALSE(net->RestartPending()) << "a guest may not restart a network";
    (void)Get("/LAN", "BP_1=1", 4);
    EXPECT_TRUE(net->RestartPending());
}

TEST_F(NetPage, AddAndDeleteConnectionsFromThePage)
{
    Run(20);
    // The add command creates a node of the class named here, so it must be set before the page is
    // asked to add one.
    net->SetConnexionClass(&TTestConnexion::StaticClass());
    std::string page = Get("/LAN", "BP_13=1");
    TNod* added = net->ChildByName("Cnx_1");
    ASSERT_NE(added, nullptr);
    // After adding, the answer is already the new connection's tab. Only the end of the action is
    // compared, so a prefix before the network's path does no harm.
    EXPECT_TRUE(FormAction(page).ends_with("/LAN-" + std::to_string(kNetFirstConnectionTab))) << FormAction(page);
    (void)Get("/LAN-8", "BP_15=1", 1);
    EXPECT_NE(net->ChildByName("Cnx_1"), nullptr) << "a guest may not delete";
    (void)Get("/LAN-8", "BP_15=1");
    EXPECT_EQ(net->ChildByName("Cnx_1"), nullptr);
}

TEST_F(NetPage, ConnectionPageIsItsTabOnTheNetworkPage)
{
    TTestConnexion* cnx = AddConnexion("PLC", false);
    Run(20);
    std::string page = Get("/LAN/PLC");
    // The connection was asked for by its own path, yet the form posts to the network's path with
    // the tab number: both addresses lead to the same page.
    EXPECT_TRUE(FormAction(page).ends_with("/LAN-" + std::to_string(kNetFirstConnectionTab))) << FormAction(page);
    EXPECT_TRUE(Has(page, "Connection&nbsp;mode")) << page;
    EXPECT_TRUE(Has(page, "Customer")) << "the protocol forces a client link";
    EXPECT_TRUE(Has(page, "<option value=\"2\" selected")) << page;
    EXPECT_TRUE(Has(page, "value=\"3\"")) << "every protocol with a handler is offered";
    EXPECT_FALSE(Has(page, "Attente")) << "no server idle limit for a client";

    QodValue on;
    QodSetBool(on, true);
    // The monitor has to be switched on before the link opens, otherwise the greeting sent during
    // the opening would not be among its lines.
    ASSERT_TRUE(cnx->SetPropValue(TCnxProp::Monitor, on));
    cnx->SetStatus(TRunState::Start);
    // Page mode 1000 on the connection's own path gives its monitor view instead of its settings
    // tab.
    page = Get("/LAN/PLC-1000");
    EXPECT_TRUE(Has(page, "Monitor&nbsp;of&nbsp;Connection")) << page.substr(0, 600);
    EXPECT_TRUE(Has(page, "HELLO&nbsp;PC1"));
}

} // namespace

namespace {

// Calls the list writers directly on a buffer, without a page request, so the text checked holds
// nothing but the list.
class SelectRows : public TCommTest {
protected:
    std::string Write(const std::function<void(THTMLBuffer&)>& writer)
    {
        THTMLBuffer html;
        writer(html);
        return html.ToString();
    }
};

TEST_F(SelectRows, ConnectionListFiltersByProtocolAndKindAndKeepsTheTarget)
{
    TTestConnexion* a = AddConnexion("A", false);
    TTestConnexion* b = AddConnexion("B", false);
    TTestConnexion* c = AddConnexion("C", false);
    // B misses the filter twice, by protocol 3 and by its kind. A keeps the default protocol 2 and
    // kind Customer, and C changes only its kind, so both pass.
    b->SetProtocol(3);
    b->SetKind(TCnxKind::MultiServer);
    c->SetKind(TCnxKind::MonoServer);
    auto* choice = Add<TNodVarString>(*root, "Choice");
    Run(20);
    // Kept as a lambda because the same list is written twice, before and after the choice gets a
    // target; it reads the choice afresh each time.
    auto list = [&] {
        return Write([&](THTMLBuffer& html) {
            WriteConnexionSelect(
                html, 47113, *choice, TProtocolSet { 2 }, TTestConnexion::StaticClass(), TCnxKindSet("1010"));
        });
    };
    std::string page = list();
    // With no target chosen yet, the empty option is the selected one.
    EXPECT_NE(page.find("<option value=\"\" selected"), std::string::npos) << page;
    EXPECT_NE(page.find(a->GetRootPath()), std::string::npos);
    EXPECT_NE(page.find(c->GetRootPath()), std::string::npos);
    EXPECT_EQ(page.find(b->GetRootPath()), std::string::npos);
    (void)choice->SetValueText(b->GetRootPath());
    // B still fails the filter, but its path is now the stored value. Leaving it out would make
    // the page show, and on posting store, a different target.
    page = list();
    EXPECT_NE(page.find(b->GetRootPath()), std::string::npos) << "the current target is always offered";
    EXPECT_NE(page.find("selected"), std::string::npos);
}

TEST_F(SelectRows, NetworkListOffersTheNetworksOfTheClass)
{
    auto* other = Add<TTestNet>(*root, "WAN");
    auto* choice = Add<TNodVarString>(*root, "Choice");
    Run(20);
    (void)choice->SetValueText(other->GetRootPath());
    std::string page
        = Write([&](THTMLBuffer& html) { WriteNetSelect(html, 47177, *choice, TTestNet::StaticClass(), true); });
    EXPECT_NE(page.find(net->GetRootPath()), std::string::npos) << page;
    // WAN is the current choice and still comes after LAN, which was created first: being selected
    // does not move an entry to the front.
    EXPECT_LT(page.find(net->GetRootPath()), page.find(other->GetRootPath())) << "tree order";
    EXPECT_NE(page.find("selected"), std::string::npos);
}

} // namespace
