// The main window through the Qt backend on Qt's offscreen platform: the menu and the home page are
// widgets with the model's texts, a click on a menu entry reaches the menu, and the grabbed window has the
// home page's size.

#include "QtAppFixture.h"
#include "comm/Net.h"
#include "comm/Net_Monitor.h"
#include "windows/ShellFixtures.h"
#include "windows/WMonitor.h"
#include "windows/WServer.h"
#include "windows/WTopMenu.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace {

using MainWindowQtTest = OffscreenQtTest;

// Width and height of a PNG file, from its IHDR chunk.
std::pair<int, int> PngSize(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A PNG opens with an 8-byte signature, then the length and type of the IHDR chunk, so the
    // width starts at byte 16 and the height at byte 20; 24 bytes are the least that hold both. A
    // file that cannot be opened reads as empty and gives 0 by 0, which no expected size matches.
    if (png.size() < 24 || png.substr(1, 3) != "PNG") return { 0, 0 };
    // The numbers are stored high byte first: 00 00 02 2D is 2 * 256 + 45 = 557. The cast to
    // unsigned char comes before the widening, since a byte such as E6 (230) in a signed char
    // would turn negative and set all the higher bits.
    auto at = [&png](std::size_t i) {
        return static_cast<int>(static_cast<unsigned char>(png[i])) << 24
            | static_cast<int>(static_cast<unsigned char>(png[i + 1])) << 16
            | static_cast<int>(static_cast<unsigned char>(png[i + 2])) << 8
            | static_cast<int>(static_cast<unsigned char>(png[i + 3]));
    };
    return { at(16), at(20) };
}

TEST_F(MainWindowQtTest, TheMenuAndTheHomePageAreDrawnAndTheMenuTakesClicks)
{
    TMainFiche& main = app->CreateForm<TMainFiche>();
    Run(60);
    ASSERT_TRUE(QtWidgetVisible(*qt, main));
    const std::vector<std::string> texts = QtWidgetTexts(*qt, main);
    for (const char* expected : { "Home", "View & Control", "Parametering", "Dorvan-Tool", "03/08/2011  v.4.3.0" })
        EXPECT_TRUE(Shows(texts, expected)) << expected;

    const std::string path = std::string(::testing::TempDir()) + "main_window_offscreen.png";
    ASSERT_TRUE(QtGrabControl(*qt, main, path));
    EXPECT_EQ(PngSize(path), (std::pair<int, int> { 557, 230 }));

    TTopMenuForm* menu = main.FindChildFormOf<TTopMenuForm>();
    ASSERT_NE(menu, nullptr);
    TSubMenu* home = nullptr;
    TSubMenu* parametering = nullptr;
    for (const auto& sub : menu->TopMenus().front()->SubMenus()) {
        if (sub->Caption() == "Home") home = sub.get();
        if (sub->Caption() == "Parametering") parametering = sub.get();
    }
    ASSERT_TRUE(home != nullptr && parametering != nullptr && home->Page() != nullptr);
    // The reference is taken before the click because the page is first hidden and then let go by
    // its sub-menu: it may be used right after the click, but not once Run has processed the
    // events.
    TWActiveForm& page = *home->Page();
    EXPECT_TRUE(QtWidgetVisible(*qt, page));
    ASSERT_TRUE(QtClickControl(*qt, parametering->Panel()->label, 5, 5));
    EXPECT_TRUE(menu->IsCurrentSubMenu(*parametering));
    EXPECT_FALSE(QtWidgetVisible(*qt, page)) << "the home page's widget hides with it";
    Run(30);
    EXPECT_EQ(home->Page(), nullptr);
    EXPECT_FALSE(Shows(QtWidgetTexts(*qt, main), "03/08/2011  v.4.3.0"));
    TWForm::FreeForm(main);
}

TEST_F(MainWindowQtTest, TheMonitorWindowShowsItsToolBarAndTheLines)
{
    TMainFiche& main = app->CreateForm<TMainFiche>();
    Run(30);
    auto* com = dynamic_cast<TNodNet*>(main.Root()->FindPath(":Net.COM"));
    ASSERT_NE(com, nullptr);
    TWMonitor& monitor = app->Make<TWMonitor>();
    monitor.ShowForm();
    ASSERT_TRUE(QtWidgetVisible(*qt, monitor));
    // Five lines over four kinds: i % 4 gives 0, 1, 2, 3 and 0 again.
    for (int i = 0; i < 5; ++i)
        NetMonitorWindowHook()(*com, static_cast<TTraceKind>(i % 4), nullptr, i, "ATD0123456789");
    monitor.EdCVFilter.SetText("3");
    EXPECT_TRUE(Shows(QtWidgetTexts(*qt, monitor), "Form1"));
    EXPECT_TRUE(Shows(QtWidgetTexts(*qt, monitor), "3"));
    const std::string path = std::string(::testing::TempDir()) + "monitor_offscreen.png";
    ASSERT_TRUE(QtGrabControl(*qt, monitor, path));
    EXPECT_EQ(PngSize(path), (std::pair<int, int> { 640, 400 }));
    // The copy for a person to look at is optional: without the variable it is skipped, and a
    // failed grab there does not fail the test.
    if (const char* binary = std::getenv("DORVAN_BINARY_DIR")) {
        const std::string shots = std::string(binary) + "/screenshots";
        (void)::mkdir(shots.c_str(), 0755);
        (void)QtGrabControl(*qt, monitor, shots + "/monitor_offscreen.png");
    }
    // The tool buttons show their pictures: the cross of the clear button is red.
    TBitmap clear;
    ASSERT_TRUE(QtGrabBitmap(*qt, monitor.BpMonitorClear, clear));
    int red = 0;
    // TColor keeps red in its lowest byte, so 0x000000D0 is RGB 208, 0, 0. The match is exact, so
    // blended edge pixels are not counted.
    for (TColor colour : clear.Pixels()) red += colour == 0x000000D0 ? 1 : 0;
    EXPECT_GE(red, 20);
    ASSERT_TRUE(QtClickControl(*qt, monitor.BpMonitorPause, 3, 3));
    EXPECT_TRUE(monitor.Paused());
    // The traced node belongs to the main window's tree, so the monitor goes first.
    TWForm::FreeForm(monitor);
    TWForm::FreeForm(main);
}

} // namespace
