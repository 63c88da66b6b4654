// The Qt backend of the window model, on Qt's offscreen platform: forms and controls become widgets
// that show the model's texts and draw something, the operator's clicks reach the model, dialogs are
// answered, and Qt and the event loop share the one thread without spinning.

#include "platform/vcl/qt/VclQt.h"

#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclControls.h"
#include "platform/vcl/VclGraphics.h"
#include "platform/vcl/VclStdCtrls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

// Qt's platform libraries (D-Bus, fontconfig) keep allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1\nleak:libfontconfig\nleak:libQt6\n"; }

namespace {

class VclQtTest : public ::testing::Test {
protected:
    VclQtTest()
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto backend = CreateQtBackend(loop);
        EXPECT_NE(backend, nullptr);
        qt = backend.get();
        app = std::make_unique<TApplication>(loop, std::move(backend));
        app->SetTitle("Dorvan-Tool");
    }

    // Runs the message loop until the condition holds or a second has gone.
    template <class F> bool RunUntil(F condition)
    {
        for (int pass = 0; pass < 200 && !condition(); ++pass) {
            const TTimerId timer = loop.AddTimer(
                5, [] {}, TTimerMode::Once);
            app->ProcessMessages();
            (void)app->Backend().RunOnce(loop, -1);
            loop.RemoveTimer(timer);
        }
        return condition();
    }

    TPlatformLoopClock clock;
    TEventLoop loop { clock };
    TVclBackend* qt = nullptr;
    std::unique_ptr<TApplication> app;
};

TEST_F(VclQtTest, AShownFormBecomesAWindowWithTheModelsTexts)
{
    TForm& form = app->CreateForm<TForm>();
    form.SetBounds(10, 10, 300, 160);
    form.SetCaption("Param\xE8tres");
    TLabel& label = form.Make<TLabel>();
    label.SetParent(&form);
    label.SetBounds(8, 8, 200, 20);
    label.SetCaption("Num\xE9ro de s\xE9rie");
    TButton& button = form.Make<TButton>();
    button.SetParent(&form);
    button.SetBounds(8, 40, 90, 26);
    button.SetCaption("OK");
    int clicks = 0;
    button.OnClick = [&clicks] { ++clicks; };
    EXPECT_FALSE(QtWidgetVisible(*qt, form)) << "nothing is made before the form shows";
    form.Show();
    ASSERT_TRUE(RunUntil([&] { return QtWidgetVisible(*qt, form); }));

    const std::vector<std::string> texts = QtWidgetTexts(*qt, form);
    for (const char* expected : { "Paramètres", "Numéro de série", "OK" })
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;

    // A control added to the shown form appears at once; a caption change follows.
    TEdit& edit = form.Make<TEdit>();
    edit.SetParent(&form);
    edit.SetBounds(8, 80, 120, 22);
    edit.SetText("COM1");
    label.SetCaption("Port");
    const std::vector<std::string> after = QtWidgetTexts(*qt, form);
    EXPECT_NE(std::find(after.begin(), after.end(), "COM1"), after.end());
    EXPECT_NE(std::find(after.begin(), after.end(), "Port"), after.end());

    EXPECT_TRUE(QtClickControl(*qt, button, 5, 5));
    EXPECT_EQ(clicks, 1) << "the operator's click reaches the model";
    button.SetEnabled(false);
    EXPECT_TRUE(QtClickControl(*qt, button, 5, 5));
    EXPECT_EQ(clicks, 1) << "a disabled button takes no click";
}

TEST_F(VclQtTest, TheGrabbedWindowIsDrawn)
{
    TForm& form = app->CreateForm<TForm>();
    form.SetBounds(0, 0, 200, 100);
    form.SetColor(kClWhite);
    TPanel& panel = form.Make<TPanel>();
    panel.SetParent(&form);
    panel.SetBounds(0, 0, 200, 40);
    panel.SetColor(0x00804020);
    TImage& image = form.Make<TImage>();
    image.SetParent(&form);
    image.SetBounds(10, 50, 20, 20);
    TBitmap picture;
    ASSERT_TRUE(picture.SetSize(20, 20, 0x0000FF));
    image.SetPicture(picture);
    form.Show();
    ASSERT_TRUE(RunUntil([&] { return QtWidgetVisible(*qt, form); }));
    const std::string path = std::string(::testing::TempDir()) + "vclqt_form.png";
    ASSERT_TRUE(QtGrabControl(*qt, form, path));
    std::ifstream file(path, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // Width and height in the IHDR chunk, big-endian at offsets 16 and 20.
    auto at = [&png](std::size_t i) {
        return static_cast<int>(static_cast<unsigned char>(png[i])) << 24
            | static_cast<int>(static_cast<unsigned char>(png[i + 1])) << 16
            | static_cast<int>(static_cast<unsigned char>(png[i + 2])) << 8
            | static_cast<int>(static_cast<unsigned char>(png[i + 3]));
    };
    EXPECT_EQ(at(16), 200);
    EXPECT_EQ(at(20), 100);
}

// Where the test's pictures go for a person to look at: the build's screenshots folder under ctest, the
// test's temporary folder otherwise.
std::string ShotPath(const std::string& name)
{
    const char* binary = std::getenv("DORVAN_BINARY_DIR");
    if (binary == nullptr || *binary == '\0') return std::string(::testing::TempDir()) + name;
    const std::string folder = std::string(binary) + "/screenshots";
    (void)::mkdir(folder.c_str(), 0755);
    return folder + "/" + name;
}

// The pixels of a part of a picture that have the colour.
int CountColour(const TBitmap& picture, TRect part, TColor colour)
{
    int count = 0;
    for (int y = part.top; y < part.bottom && y < picture.Height(); ++y)
        for (int x = part.left; x < part.right && x < picture.Width(); ++x)
            count += picture.Pixel(x, y) == colour ? 1 : 0;
    return count;
}

std::set<TColor> Colours(const TBitmap& picture, TRect part)
{
    std::set<TColor> colours;
    for (int y = part.top; y < part.bottom && y < picture.Height(); ++y)
        for (int x = part.left; x < part.right && x < picture.Width(); ++x) colours.insert(picture.Pixel(x, y));
    return colours;
}

bool Has(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(VclQtTest, ThePageControlShowsItsTabRowAndButtonsTheirPictures)
{
    TForm& form = app->CreateForm<TForm>();
    form.SetBounds(0, 0, 320, 200);
    form.SetColor(kClWhite);
    TPageControl& pages = form.Make<TPageControl>();
    pages.SetParent(&form);
    pages.SetBounds(0, 30, 320, 170);
    std::vector<TTabSheet*> sheets;
    for (const char* caption : { "List", "Recording", "Hidden" }) {
        TTabSheet& sheet = form.Make<TTabSheet>();
        sheet.SetPageControl(&pages);
        sheet.SetCaption(caption);
        TLabel& label = form.Make<TLabel>();
        label.SetParent(&sheet);
        label.SetBounds(8, 8, 150, 20);
        label.SetCaption(std::string("On ") + caption);
        sheets.push_back(&sheet);
    }
    sheets[2]->SetTabVisible(false);
    // A speed button with a red picture framed by its transparent colour, and a bit button with a blue
    // picture beside its caption.
    TBitmap red;
    ASSERT_TRUE(red.SetSize(20, 20, 0x00FF00FF));
    for (int y = 2; y < 18; ++y)
        for (int x = 2; x < 18; ++x) red.SetPixel(x, y, 0x000000FF);
    red.transparent = true;
    red.transparentColor = 0x00FF00FF;
    TSpeedButton& speed = form.Make<TSpeedButton>();
    speed.SetParent(&form);
    speed.SetBounds(2, 2, 26, 26);
    speed.SetGlyph(red);
    TBitmap blue;
    ASSERT_TRUE(blue.SetSize(16, 16, 0x00FF0000));
    TButton& bit = form.Make<TButton>();
    bit.SetParent(&form);
    bit.SetBounds(40, 2, 110, 26);
    bit.SetCaption("Export");
    bit.SetGlyph(blue);
    form.Show();
    ASSERT_TRUE(RunUntil([&] { return QtWidgetVisible(*qt, form); }));

    const std::vector<std::string> texts = QtWidgetTexts(*qt, form);
    for (const char* shown : { "List", "Recording", "On List", "Export" }) EXPECT_TRUE(Has(texts, shown)) << shown;
    EXPECT_FALSE(Has(texts, "Hidden")) << "a page whose tab is hidden has no tab";
    EXPECT_FALSE(Has(texts, "On Recording")) << "only the active page shows";

    TBitmap shot;
    ASSERT_TRUE(QtGrabBitmap(*qt, form, shot));
    ASSERT_TRUE(QtGrabControl(*qt, form, ShotPath("vclqt_tabs_and_glyphs.png")));
    EXPECT_EQ(shot.Width(), 320);
    EXPECT_EQ(shot.Height(), 200);
    const TRect tabRow { 0, 30, 320, 30 + TPageControl::kTabHeight };
    EXPECT_GE(Colours(shot, tabRow).size(), 4u) << "the tabs and their texts are drawn";
    EXPECT_GE(CountColour(shot, { 2, 2, 28, 28 }, 0x000000FF), 200) << "the speed button shows its picture";
    EXPECT_EQ(CountColour(shot, { 2, 2, 28, 28 }, 0x00FF00FF), 0) << "its transparent colour does not show";
    EXPECT_GE(CountColour(shot, { 40, 2, 150, 28 }, 0x00FF0000), 200) << "the bit button shows its picture";

    // A click on a tab changes the page; a change the model refuses leaves the tabs as they were.
    int changes = 0;
    bool allow = true;
    pages.OnChanging = [&allow](bool& allowChange) { allowChange = allow; };
    pages.OnChange = [&changes] { ++changes; };
    ASSERT_TRUE(QtClickTab(*qt, pages, 1));
    EXPECT_EQ(pages.ActivePageIndex(), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(Has(QtWidgetTexts(*qt, form), "On Recording"));
    TBitmap before;
    ASSERT_TRUE(QtGrabBitmap(*qt, pages, before));
    allow = false;
    ASSERT_TRUE(QtClickTab(*qt, pages, 0));
    EXPECT_EQ(pages.ActivePageIndex(), 1);
    EXPECT_EQ(changes, 1);
    TBitmap after;
    ASSERT_TRUE(QtGrabBitmap(*qt, pages, after));
    EXPECT_EQ(after.Pixels(), before.Pixels()) << "the refused tab is not shown as chosen";
    EXPECT_FALSE(QtClickTab(*qt, pages, 2)) << "two tabs show";

    // The tab follows its page's caption; a page shown by the model is the current tab.
    sheets[0]->SetCaption("Records");
    pages.SetActivePageIndex(0);
    const std::vector<std::string> renamed = QtWidgetTexts(*qt, form);
    EXPECT_TRUE(Has(renamed, "Records"));
    EXPECT_TRUE(Has(renamed, "On List"));
    ASSERT_TRUE(QtGrabControl(*qt, form, ShotPath("vclqt_tabs_renamed.png")));
}

TEST_F(VclQtTest, TheLoopsTimersAndDescriptorsRunUnderQtWithoutSpinning)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::string read;
    const TWatchId watch = loop.AddWatch(pipeFds[0], POLLIN, [&](TPollEvents) {
        char buffer[16];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) read.append(buffer, static_cast<std::size_t>(n));
        app->Terminate();
    });
    int ticks = 0;
    const TTimerId tick = loop.AddTimer(10, [&] {
        if (++ticks == 5) (void)::write(pipeFds[1], "x", 1);
    });
    const std::uint64_t passesBefore = loop.PassCount();
    app->Run();
    EXPECT_EQ(read, "x");
    EXPECT_EQ(ticks, 5);
    // About 50 ms of waiting: a pass per tick and the descriptor, give or take Qt's own events; a spinning
    // loop would run thousands.
    EXPECT_LT(loop.PassCount() - passesBefore, 60u);
    loop.RemoveTimer(tick);
    loop.RemoveWatch(watch);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST_F(VclQtTest, QtsOwnTimersAndPostedEventsRunWhileTheProgramWaitsInItsLoop)
{
    // The loop has nothing of its own to wake it but a guard far away: Qt's timer (or posted event) has to
    // end its wait, in a pass or two, not thousands.
    for (const int delayMs : { 0, 15 }) {
        bool ran = false;
        bool guard = false;
        QtRunLater(*qt, delayMs, [&ran] { ran = true; });
        const TTimerId guardTimer = loop.AddTimer(
            5000, [&guard] { guard = true; }, TTimerMode::Once);
        const std::uint64_t passesBefore = loop.PassCount();
        while (!ran && !guard) (void)qt->RunOnce(loop, -1);
        EXPECT_TRUE(ran) << "delay " << delayMs;
        EXPECT_FALSE(guard) << "Qt's work of delay " << delayMs << " waited for the loop's next timer";
        EXPECT_LT(loop.PassCount() - passesBefore, 10u) << "delay " << delayMs;
        loop.RemoveTimer(guardTimer);
    }
}

TEST_F(VclQtTest, AModalFormEndsWithTheButtonPressed)
{
    TForm& form = app->CreateForm<TForm>();
    form.SetBounds(0, 0, 200, 100);
    TButton& ok = form.Make<TButton>();
    ok.SetParent(&form);
    ok.SetBounds(10, 10, 80, 24);
    ok.SetCaption("OK");
    ok.SetModalResult(TModalResult::Ok);
    // The operator presses OK a little after the form shows.
    loop.AddTimer(
        20, [&] { (void)QtClickControl(*qt, ok, 3, 3); }, TTimerMode::Once);
    EXPECT_EQ(form.ShowModal(), TModalResult::Ok);
    EXPECT_FALSE(form.Visible());
}

TEST_F(VclQtTest, AMessageBoxAnswersTheButtonPressed)
{
    loop.AddTimer(
        20, [&] { EXPECT_TRUE(QtPressBoxButton(*qt, "No")); }, TTimerMode::Once);
    TMessageBoxRequest request;
    request.text = "Do you really want to quit";
    request.buttons = { TModalResult::Yes, TModalResult::No };
    request.defaultButton = TModalResult::Yes;
    EXPECT_EQ(app->MessageBox(request), TModalResult::No);
}

// Each widget writes in its control's font, whatever its parent's: a bold group box's title is bold, its children
// are not; a combo box in it has not made its drop-down list for that (a font set on it would); a parent's later
// font reaches no child whose own font differs.
TEST_F(VclQtTest, EachWidgetKeepsItsControlsFontWhateverItsParents)
{
    TForm& form = app->CreateForm<TForm>();
    form.SetBounds(0, 0, 320, 160);
    TGroupBox& group = form.Make<TGroupBox>();
    group.SetParent(&form);
    group.SetBounds(8, 8, 300, 100);
    group.SetCaption("Channel settings");
    TFont bold = group.Font();
    bold.bold = true;
    group.SetFont(bold);
    TComboBox& combo = form.Make<TComboBox>();
    combo.SetParent(&group);
    combo.SetBounds(8, 24, 140, 22);
    combo.AddItem("Counter");
    TLabel& label = form.Make<TLabel>();
    label.SetParent(&group);
    label.SetBounds(160, 24, 120, 20);
    label.SetCaption("Scaled");
    TLabel& outside = form.Make<TLabel>();
    outside.SetParent(&form);
    outside.SetBounds(8, 120, 200, 20);
    outside.SetCaption("Below the box");
    form.Show();
    ASSERT_TRUE(RunUntil([&] { return QtWidgetVisible(*qt, form); }));
    ASSERT_TRUE(QtGrabControl(*qt, form, ShotPath("vclqt_group_fonts.png")));

    struct TCase {
        const char* what;
        TControl* control;
        int size;
        bool bold;
    };
    const auto check = [&](const std::vector<TCase>& cases) {
        for (const TCase& c : cases) {
            TQtWidgetStyle style;
            ASSERT_TRUE(QtWidgetStyle(*qt, *c.control, style)) << c.what;
            EXPECT_EQ(style.family, "Tahoma") << c.what;
            EXPECT_EQ(style.pointSize, c.size) << c.what;
            EXPECT_EQ(style.bold, c.bold) << c.what;
        }
    };
    check({ { "the group's title", &group, 8, true }, { "the combo box", &combo, 8, false },
        { "the label in the group", &label, 8, false }, { "the label outside", &outside, 8, false } });
    TQtWidgetStyle comboStyle;
    ASSERT_TRUE(QtWidgetStyle(*qt, combo, comboStyle));
    EXPECT_FALSE(comboStyle.dropDownMade) << "the combo box's list is made when it is first opened";

    TFont large = form.Font();
    large.size = 12;
    form.SetFont(large);
    check({ { "the group's title", &group, 8, true }, { "the combo box", &combo, 8, false },
        { "the label in the group", &label, 8, false }, { "the label outside", &outside, 8, false } });
    TFont larger = label.Font();
    larger.size = 10;
    label.SetFont(larger);
    check({ { "the label made larger", &label, 10, false }, { "the combo box beside it", &combo, 8, false } });
}

} // namespace
