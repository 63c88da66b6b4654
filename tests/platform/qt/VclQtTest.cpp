// The Qt backend of the window model, on Qt's offscreen platform: forms and controls become widgets
// that show the model's texts and draw something, the operator's clicks reach the model, dialogs are
// answered, and Qt and the event loop share the one thread without spinning.

#include "platform/vcl/qt/VclQt.h"

#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclControls.h"
#include "platform/vcl/VclGraphics.h"
#include "platform/vcl/VclStdCtrls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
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

} // namespace
