// The network form on the headless backend: the network's values in its controls, the tabs that follow the
// connections, a connection's rows by its mode, "Ajouter", "Supprimer" and "Valider".

#include "NetTCPFormFixture.h"
#include "platform/loop/LoopClock.h"
#include "platform/vcl/VclHeadless.h"

#include <gtest/gtest.h>

namespace {

using namespace corvane;

// Drives the network form through its own accessors and compares its controls with the nodes of a
// small network tree. Each test gets a fresh clock, loop, tree, application and form, built in the
// order declared because each takes an earlier one. Item 0 is the network itself and the items
// after it are the tabs of its connections. What is typed into a control is checked on the node
// after Apply, and a change made directly in the tree is checked after Refresh.
class WNetTCPTest : public ::testing::Test {
protected:
    TPlatformLoopClock clock;
    TEventLoop loop { clock };
    net_form_test::TNetTree tree { loop };
    TApplication app { loop, std::make_unique<THeadlessBackend>() };
    TNetTCPForm form { app, *tree.lan };
};

TEST_F(WNetTCPTest, TheNetworkTabShowsItsSwitchStateAndProxy)
{
    EXPECT_EQ(form.SelectedItem(), 0);
    EXPECT_TRUE(form.OnLine().Checked());
    EXPECT_EQ(form.StateText().Text(), "Run, Ok");
    EXPECT_TRUE(form.ProxyUsed().Checked());
    EXPECT_EQ(form.ProxyIP().Text(), "10.0.0.1");
    EXPECT_EQ(form.ProxyPort().Text(), "3128");
    EXPECT_TRUE(form.ProxyIP().Visible());
    ASSERT_EQ(form.Tabs().PageCount(), 4);
    EXPECT_EQ(form.Tabs().Page(1).Text(), "Moniteur");
    EXPECT_EQ(form.Tabs().Page(2).Text(), "HTTPC");
    EXPECT_EQ(form.Tabs().Page(3).Text(), "QOP");

    form.ProxyUsed().Click(); // the proxy rows go with the box
    EXPECT_FALSE(form.ProxyIP().Visible());
    form.Apply();
    EXPECT_FALSE(tree.lan->GetPropBool(TNodNetTCP::kProxyUsed));
    EXPECT_EQ(tree.lan->GetPropText(TNodNetTCP::kProxyHIP), "10.0.0.1") << "hidden rows keep their values";
}

TEST_F(WNetTCPTest, AConnectionShowsTheRowsOfItsMode)
{
    form.Select(2);
    EXPECT_EQ(form.ConnectionPortLabel().Text(), "Port Destination");
    EXPECT_EQ(form.ConnectionPort().Text(), "8080");
    EXPECT_EQ(form.ConnectionAddress().Text(), "192.168.1.10");
    EXPECT_TRUE(form.ConnectionAddress().Visible());
    form.ConnectionPort().SetText("99999");
    form.ConnectionAddress().SetText("10.1.2.300");
    form.Apply();
    EXPECT_EQ(tree.client->DestPort(), 65535);
    EXPECT_EQ(tree.client->DestIP(), 0x0A0102FFU);

    form.Select(3);
    EXPECT_EQ(form.ConnectionPortLabel().Text(), "Port Hote");
    EXPECT_EQ(form.ConnectionPort().Text(), "81");
    EXPECT_FALSE(form.ConnectionAddress().Visible());
    form.ConnectionPort().SetText("x");
    form.Apply();
    EXPECT_EQ(tree.server->HotePort(), 0) << "what is no number reads 0";
}

TEST_F(WNetTCPTest, AddAndDeleteFollowTheSelection)
{
    form.Select(2);
    EXPECT_EQ(form.AddConnection(), nullptr) << "no add while a connection is shown";
    form.Select(0);
    TNodConnexionTCP* added = form.AddConnection();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetName(), "Cnx_1");
    EXPECT_EQ(added->State(), TNodState::Running);
    // The four items 0 to 3 were there before, so the new connection is item 4 and is selected at
    // once.
    EXPECT_EQ(form.SelectedItem(), 4);
    EXPECT_EQ(form.Tabs().ActivePage()->Text(), "Cnx_1");

    EXPECT_TRUE(form.DeleteSelected());
    EXPECT_EQ(tree.lan->ChildByName("Cnx_1"), nullptr);
    EXPECT_EQ(form.SelectedItem(), 0);
    EXPECT_EQ(form.Tabs().PageCount(), 4);
    // The first delete moved the selection back to item 0, which is why the second finds no
    // connection to delete.
    EXPECT_FALSE(form.DeleteSelected()) << "the network itself is not deleted";

    // A connection freed elsewhere only loses its tab.
    tree.lan->FreeChild(*tree.server);
    // The form took no part in freeing the QOP node, so it has to read the tree again: four pages
    // become three.
    form.Refresh();
    EXPECT_EQ(form.Tabs().PageCount(), 3);
}

} // namespace
