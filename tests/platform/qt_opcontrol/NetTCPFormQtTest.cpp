// The operating control's network form rendered by the Qt backend on Qt's offscreen platform: the network tab
// (switch, state, proxy rows) and a client connection's tab. The images go to the screenshots folder for a
// person to look at.

#include "opcontrol/NetTCPFormFixture.h"
#include "platform/loop/LoopClock.h"
#include "platform/vcl/qt/VclQt.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(NetTCPFormQt, TheNetworkAndAConnectionTabRender)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TPlatformLoopClock clock;
    TEventLoop loop { clock };
    auto backend = CreateQtBackend(loop);
    ASSERT_NE(backend, nullptr);
    TVclBackend* qt = backend.get();
    TApplication app(loop, std::move(backend));
    net_form_test::TNetTree tree { loop };
    corvane::TNetTCPForm form { app, *tree.lan };
    form.Form().Show();
    app.ProcessMessages();

    const std::string network = ShotPath("opcontrol_network_form.png");
    ASSERT_TRUE(QtGrabControl(*qt, form.Form(), network));
    EXPECT_GT(std::filesystem::file_size(network), 1000U);

    form.Select(2);
    app.ProcessMessages();
    const std::string connection = ShotPath("opcontrol_network_connection.png");
    ASSERT_TRUE(QtGrabControl(*qt, form.Form(), connection));
    EXPECT_GT(std::filesystem::file_size(connection), 1000U);
}

} // namespace
