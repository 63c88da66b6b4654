// The program's wiring of the monitor console: the protocols it registers at start, the console's user
// check over the users folder, and the platform's device.

#include "comm/CommContext.h"
#include "comm/K2Monitor.h"
#include "comm/Mess_Monitor.h"
#include "comm/Mess_Terminal.h"
#include "shell/Main_Explore.h"
#include "web/WebFixtures.h"

#include <gtest/gtest.h>

namespace {

using ConsoleWiring = TWebTest;

TEST_F(ConsoleWiring, TheConsoleLogsInTheUsersFolderAdministratorsOnly)
{
    // The later checks read the shared CommContext after this call: the protocol handlers, the
    // login callback and the device list.
    RegisterProgramProtocols();
    for (int protocol : { kProtocolTelnet, kProtocolScriptDriver, kProtocolTerminal, kProtocolCnxToCnx })
        EXPECT_TRUE(ProtocolRegistry().HasHandler(protocol)) << protocol;
    const TConsoleLogin& login = CommContext().consoleLogin;
    ASSERT_TRUE(login);
    // The callback answers with a level, not a yes or no: 4 for the administrator, 0 for a wrong
    // password, 1 for a guest. The console below admits 4 and refuses 1, so a non-zero answer
    // alone is not enough.
    EXPECT_EQ(login("Admin", kAdminPassword), 4);
    EXPECT_EQ(login("Admin", "secret1"), 0);
    EXPECT_EQ(login("Visitor", "guestpw"), 1);
    ASSERT_NE(CommContext().monitorDevices.Handler(1), nullptr) << "the platform's device";

    RegisterProgramProtocols(); // a second start
    EXPECT_EQ(CommContext().monitorDevices.Handler(2), nullptr) << "registered once";

    std::string out;
    TMonitor console(
        [&out](std::string_view text) { out.append(text); }, root.get(), &CommContext().monitorDevices, login);
    Run(2000);
    // Each carriage return ends one entry, first the name and then the password. The same console
    // takes the second attempt, so a refused login must leave it able to start another.
    for (char c : std::string("Visitor\rguestpw\r")) console.Input(static_cast<std::uint8_t>(c));
    EXPECT_FALSE(console.LoggedIn()) << "a guest may not use the console";
    console.Poll();
    for (char c : "Admin\r" + std::string(kAdminPassword) + "\r") console.Input(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(console.LoggedIn()) << out;
    EXPECT_EQ(console.SelectedDevice(), 1);
}

} // namespace
