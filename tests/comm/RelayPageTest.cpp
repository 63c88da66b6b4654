// The connection bridge's rows on the connection page: the partner connection (the Domain) and the idle
// limit.

#include "comm/CommFixtures.h"
#include "comm/Mess_Terminal.h"
#include "html/HTMLBuffer.h"

#include <gtest/gtest.h>

namespace {

// Renders the bridge protocol's section of a connection's page and looks in the HTML for the
// partner's path and the idle limit set beforehand.
class BridgePage : public TCommTest { };

TEST_F(BridgePage, ShowsThePartnerConnectionAndTheIdleLimit)
{
    ASSERT_TRUE(RegisterRelayProtocols(ProtocolRegistry()));
    TTestConnexion* a = AddConnexion("A", false);
    TTestConnexion* b = AddConnexion("B", false);
    // B's root path is given to A as its partner, so that path must be the selected option below.
    a->Setup(false, 4, b->GetRootPath(), "", "", kProtocolCnxToCnx, TCnxKind::MonoServer);
    ASSERT_TRUE(a->SetPropLong(TCnxProp::WaitDelay, 30));
    THTMLBuffer html;
    NetProtocolClass(kProtocolCnxToCnx).WriteConnexionSection(html, *a);
    const std::string page = html.ToString();
    EXPECT_NE(page.find("Connected&nbsp;time&nbsp;without&nbsp;exchange&nbsp;(s)"), std::string::npos) << page;
    EXPECT_NE(page.find(">30<"), std::string::npos) << page;
    EXPECT_NE(page.find(b->GetRootPath() + "\" selected"), std::string::npos) << page;
}

} // namespace
