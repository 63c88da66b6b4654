// The monitor window in the headless model: lines of the networks through the program-wide hook, the
// Ethernet switch, the channel filter, the pause, the cut of long names and the file output.

#include "windows/WMonitor.h"

#include "comm/Net.h"
#include "comm/Net_Monitor.h"
#include "windows/ShellFixtures.h"

namespace {

class MonitorWindowTest : public ShellTest {
protected:
    void SetUp() override
    {
        main = &app->CreateForm<TMainFiche>();
        Run(30);
        lan = dynamic_cast<TNodNet*>(main->Root()->FindPath(":Net.LAN"));
        com = dynamic_cast<TNodNet*>(main->Root()->FindPath(":Net.COM"));
        ASSERT_NE(lan, nullptr);
        ASSERT_NE(com, nullptr);
        monitor = &app->Make<TWMonitor>();
        monitor->ShowForm();
    }
    void TearDown() override
    {
        // Freed here and not at the end of the fixture, so that the release of the hook can be
        // checked after each test.
        TWForm::FreeForm(*monitor);
        EXPECT_FALSE(NetMonitorWindowHook()) << "the window gives the hook back";
    }
    // Sends a line through the hook, as a network's monitoring does.
    void Line(TNodNet& network, int channel, std::string_view text, TTraceKind kind = TTraceKind::Sent)
    {
        // An empty hook cannot be called, so this check must come first. A failure leaves only
        // this helper, not the test that called it.
        ASSERT_TRUE(NetMonitorWindowHook());
        NetMonitorWindowHook()(network, kind, nullptr, channel, text);
    }
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> lines;
        // The shown text starts after the first bar of an item. An item without a bar is kept
        // whole, because npos + 1 wraps to 0.
        for (const std::string& item : monitor->List()->Items()) lines.push_back(item.substr(item.find('|') + 1));
        return lines;
    }

    TMainFiche* main = nullptr;
    TNodNet* lan = nullptr;
    TNodNet* com = nullptr;
    TWMonitor* monitor = nullptr;
};

TEST_F(MonitorWindowTest, EthernetLinesShowOnlyWithTheTcpSwitch)
{
    monitor->List()->SetBounds(0, 0, 400, 400);
    EXPECT_TRUE(monitor->HoldsHook());
    Line(*lan, 1, "GET /");
    Line(*com, 2, "AT");
    // The Ethernet line is dropped and not held back: after the switch only lines sent later
    // appear. Channel 2 is padded to 002.
    EXPECT_EQ(Shown(), (std::vector<std::string> { "(COM:002) AT" }));
    monitor->BpMonitorTCP.UserClick();
    EXPECT_TRUE(monitor->EthernetIncluded());
    Line(*lan, 1, "GET /");
    EXPECT_EQ(Shown().back(), "(LAN:001) GET /");
}

TEST_F(MonitorWindowTest, TheFilterKeepsOneChannelAndThePauseLosesLines)
{
    monitor->List()->SetBounds(0, 0, 400, 400);
    monitor->EdCVFilter.UserType("5");
    Line(*com, 4, "four");
    Line(*com, 5, "five");
    EXPECT_EQ(Shown(), (std::vector<std::string> { "(COM:005) five" }));
    // Neither text is a channel number, so the filter is off and channel 4, blocked by "5" before,
    // passes again.
    for (const char* all : { "abc", "" }) {
        monitor->EdCVFilter.UserType(all);
        Line(*com, 4, all);
        EXPECT_EQ(Shown().back(), "(COM:004) " + std::string(all)) << "filter \"" << all << "\" shows all";
    }
    const std::size_t before = Shown().size();
    monitor->BpMonitorPause.UserClick();
    Line(*com, 4, "lost");
    monitor->BpMonitorPause.UserClick();
    EXPECT_EQ(Shown().size(), before) << "lines arriving while paused are lost";
    monitor->BpMonitorClear.UserClick();
    EXPECT_TRUE(Shown().empty());
}

TEST_F(MonitorWindowTest, LongNamesAndTextsAreCut)
{
    // The 25 letters of the name are cut to 19, ending at S.
    EXPECT_EQ(TWMonitor::ComposeLine("ABCDEFGHIJKLMNOPQRSTUVWXY", 7, "x"), "(ABCDEFGHIJKLMNOPQRS:007) x");
    // The limit covers the whole line: "(COM:001) " takes 10 characters, which leaves room for 245
    // of the 400.
    EXPECT_EQ(TWMonitor::ComposeLine("COM", 1, std::string(400, 'z')).size(), 255u);
}

TEST_F(MonitorWindowTest, SavingAppendsToTheFileOnlyWhenTheOperatorMadeIt)
{
    monitor->List()->SetBounds(0, 0, 400, 400);
    monitor->BpMonitorSave.UserClick();
    EXPECT_TRUE(monitor->Saving());
    Line(*com, 1, "nobody made the file");
    EXPECT_FALSE(folder.Exists("MONITOR.Txt"));

    // An empty file is enough to let the output start. The line sent before it existed is not made
    // up for, so two line ends are expected below.
    folder.Write("MONITOR.Txt", "");
    // Each control character becomes one dot, so the carriage return and line feed give two and
    // the entry stays on one line.
    Line(*com, 1, "AT\r\nOK", TTraceKind::Received);
    Line(*com, 1, "bad", TTraceKind::Error);
    const std::string file = folder.Read("MONITOR.Txt");
    ASSERT_EQ(std::count(file.begin(), file.end(), '\n'), 2) << file;
    EXPECT_EQ(file.substr(0, 5), "Rx> \t");
    EXPECT_NE(file.find("\t(COM:001) AT..OK\r\n"), std::string::npos) << "a peer's line breaks stay inside the line";
    EXPECT_NE(file.find("Err.\t"), std::string::npos);
}

TEST_F(MonitorWindowTest, ASecondWindowDoesNotTakeTheHook)
{
    TWMonitor& second = app->Make<TWMonitor>();
    second.ShowForm();
    EXPECT_FALSE(second.HoldsHook());
    // The second window never held the hook, so freeing it must leave the hook alone. TearDown()
    // then checks that the first window does release it.
    TWForm::FreeForm(second);
    EXPECT_TRUE(NetMonitorWindowHook()) << "the first window keeps it";
}

} // namespace
