/*
 * Drives the application object, its forms and their events on a headless backend, with the test
 * acting as the user and turning the message loop by hand. Posted work and the freeing of released
 * forms wait in the loop, so a test first posts, closes or releases, then runs the loop, then
 * looks at the result. The application owns the forms made through it, and its component count
 * shows when a deferred free has really happened. Error boxes are recorded by the headless backend
 * instead of waiting for a click.
 */
#include "platform/vcl/VclApplication.h"

#include "platform/VclFixture.h"
#include "platform/vcl/VclStdCtrls.h"
#include "platform/vcl/VclTimer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using VclApplicationTest = VclFixture;

TEST_F(VclApplicationTest, TheFirstFormMadeIsTheMainFormAndClosingItEndsTheApplication)
{
    EXPECT_EQ(TApplication::Current(), app.get());
    TForm& main = app->CreateForm<TForm>();
    TForm& other = app->CreateForm<TForm>();
    EXPECT_EQ(app->MainForm(), &main);
    main.Show();
    other.Show();

    bool mayClose = false;
    std::vector<std::string> log;
    // The query handler runs first and can refuse; OnClose follows when it agrees.
    main.OnCloseQuery = [&](bool& canClose) {
        log.push_back("query");
        canClose = mayClose;
    };
    main.OnClose = [&](TCloseAction&) { log.push_back("close"); };
    EXPECT_FALSE(main.Close());
    EXPECT_TRUE(main.Visible());
    EXPECT_FALSE(app->Terminated());

    EXPECT_TRUE(other.Close());
    EXPECT_FALSE(other.Visible());
    EXPECT_FALSE(app->Terminated()) << "only the main form ends the application";

    mayClose = true;
    EXPECT_TRUE(main.Close());
    // The refused close logged one "query" and stopped there; the accepted one added "query" and
    // "close".
    EXPECT_EQ(log, (std::vector<std::string> { "query", "query", "close" }));
    EXPECT_FALSE(main.Visible());
    EXPECT_TRUE(app->Terminated());
}

TEST_F(VclApplicationTest, ACloseActionOfNoneKeepsTheFormOpen)
{
    TForm& main = app->CreateForm<TForm>();
    main.Show();
    // This is a second way to refuse, after the query stage: the action None makes Close return
    // false, and the application goes on although this is the main form.
    main.OnClose = [](TCloseAction& action) { action = TCloseAction::None; };
    EXPECT_FALSE(main.Close());
    EXPECT_TRUE(main.Visible());
    EXPECT_FALSE(app->Terminated());
}

TEST_F(VclApplicationTest, RunHandlesMessagesUntilTheMainFormCloses)
{
    TForm& main = app->CreateForm<TForm>();
    main.Show();
    int passes = 0;
    // The type is written out because a lambda held in an auto variable could not name itself. It
    // captures step by reference, so step must outlive Run. Passes 1 and 2 post it again, and pass
    // 3 closes the form.
    std::function<void()> step = [&] {
        if (++passes < 3)
            app->Post(step);
        else
            main.UserClose();
    };
    app->Post(step);
    // Run comes back because the main form closes; without that close the test would hang here.
    app->Run();
    EXPECT_EQ(passes, 3);
    EXPECT_TRUE(app->Terminated());
}

// A form that frees itself on close is freed after the event that closed it, never inside it.
TEST_F(VclApplicationTest, AFormFreedOnCloseGoesAfterTheEvent)
{
    // Made first so that it takes the place of main form, and closing the child does not end the
    // application.
    TForm& form = app->CreateForm<TForm>();
    TForm& child = app->Make<TForm>();
    child.Show();
    child.OnClose = [](TCloseAction& action) { action = TCloseAction::Free; };
    TButton& button = child.Make<TButton>();
    button.SetParent(&child);
    bool aliveAfterClose = false;
    button.OnClick = [&] {
        (void)child.Close();
        // The count of 1 is the button, whose OnClick is running at this moment. Freeing the form
        // inside Close would destroy the button and this handler while it still executes.
        aliveAfterClose = child.ComponentCount() == 1; // still whole here
    };
    button.UserClick();
    EXPECT_TRUE(aliveAfterClose);
    EXPECT_EQ(app->ComponentCount(), 2u);
    // The turn of the loop does the free: the count goes from 2, the main form and the child, to
    // 1.
    loop.RunOnce(0);
    EXPECT_EQ(app->ComponentCount(), 1u);
    EXPECT_EQ(app->MainForm(), &form);
}

TEST_F(VclApplicationTest, AReleasedMainFormIsForgotten)
{
    TForm& main = app->CreateForm<TForm>();
    main.Release();
    // A second release before the loop turns must not lead to a second free of the same form.
    main.Release();
    loop.RunOnce(0);
    EXPECT_EQ(app->MainForm(), nullptr);
    EXPECT_EQ(app->ComponentCount(), 0u);
}

TEST_F(VclApplicationTest, AReleaseStillPendingWhenTheApplicationGoesIsHarmless)
{
    TForm& form = app->CreateForm<TForm>();
    TTimer& timer = form.Make<TTimer>();
    timer.SetInterval(2);
    timer.SetOnTimer([] {});
    form.Release();
    // The application goes before the loop has turned, so the free posted by Release is still
    // queued when its form no longer exists.
    app.reset();
    EXPECT_EQ(TApplication::Current(), nullptr);
    EXPECT_EQ(loop.MsUntilNextTimer(), -1) << "the form's timer left the loop with the form";
    loop.RunOnce(0); // the posted free finds no application
}

TEST_F(VclApplicationTest, AnExceptionThatReachesTheLoopShowsTheErrorBoxAndTheLoopGoesOn)
{
    bool after = false;
    app->Post([] { throw std::runtime_error("Access violation"); });
    // Posted behind the throwing one, to show that the exception does not drop the rest of the
    // queue.
    app->Post([&] { after = true; });
    loop.RunOnce(0);
    EXPECT_TRUE(after);
    ASSERT_EQ(headless->Shown().size(), 1u);
    EXPECT_EQ(headless->Shown()[0].text, "Access violation");
    EXPECT_EQ(headless->Shown()[0].buttons, TMsgButtons { TModalResult::Ok });

    std::vector<std::string> handled;
    app->OnException = [&](const std::string& message) { handled.push_back(message); };
    // An int carries no message as a std::exception does, so the handler receives a fixed text.
    app->Post([] { throw 42; });
    loop.RunOnce(0);
    EXPECT_EQ(handled, (std::vector<std::string> { "Unknown exception" }));
    // Still the one box from before: with OnException set, the message goes to the handler
    // instead.
    EXPECT_EQ(headless->Shown().size(), 1u);
}

TEST_F(VclApplicationTest, ProcessMessagesRunsWhatWaitsAndTheHook)
{
    std::vector<std::string> log;
    app->SetProcessMessagesHook([&] { log.push_back("hook"); });
    app->Post([&] { log.push_back("posted"); });
    // "inner" is posted while "outer" is running, and the nested ProcessMessages handles it before
    // returning. The hook comes last, once the waiting work is done.
    app->Post([&] {
        log.push_back("outer");
        app->Post([&] { log.push_back("inner"); });
        app->ProcessMessages(); // a modal wait inside a handler still serves the loop
    });
    loop.RunOnce(0);
    EXPECT_EQ(log, (std::vector<std::string> { "posted", "outer", "inner", "hook" }));
}

// The rectangle holds left, top, right and bottom, whereas SetBounds takes left, top, width and
// height.
struct TPlaceCase {
    TPosition position;
    TRect expected;
};

TEST_F(VclApplicationTest, AFormPlacesItselfByItsPositionWhenFirstShown)
{
    headless->SetScreenSize({ 1280, 1024 });
    TForm& main = app->CreateForm<TForm>();
    main.SetBounds(100, 100, 557, 230);
    main.Show();
    // For a form of 200 by 100, the screen centre gives left (1280 - 200) / 2 = 540 and top (1024
    // - 100) / 2 = 462. The main form's centre gives 100 + (557 - 200) / 2 = 278, the half pixel
    // dropped, and 100 + (230 - 100) / 2 = 165.
    const TPlaceCase cases[] = {
        { TPosition::Designed, { 10, 20, 210, 120 } },
        { TPosition::ScreenCenter, { 540, 462, 740, 562 } },
        { TPosition::MainFormCenter, { 278, 165, 478, 265 } },
    };
    for (const TPlaceCase& each : cases) {
        TForm& form = app->Make<TForm>();
        form.SetBounds(10, 20, 200, 100);
        form.SetPosition(each.position);
        form.Show();
        EXPECT_EQ(form.BoundsRect(), each.expected) << static_cast<int>(each.position);
        form.Hide();
        // Moved while hidden: a form centred again on its second show would jump back, to 540 in
        // the screen case.
        form.SetLeft(0);
        form.Show();
        EXPECT_EQ(form.Left(), 0) << "placed on the first show only";
    }

    TPanel& panel = main.Make<TPanel>();
    panel.SetParent(&main);
    TForm& embedded = main.Make<TForm>();
    // Set on purpose to conflict with the parent: once the form sits in a panel, its alignment
    // decides the bounds and the screen position has no effect.
    embedded.SetPosition(TPosition::ScreenCenter);
    embedded.SetParent(&panel);
    embedded.SetAlign(TAlign::Client);
    embedded.Show();
    EXPECT_EQ(embedded.BoundsRect(), (TRect { 0, 0, panel.Width(), panel.Height() }))
        << "an embedded form fills its parent";
}

TEST_F(VclApplicationTest, ShowAndHideEventsFireOnChangesOnly)
{
    TForm& form = app->CreateForm<TForm>();
    int shows = 0;
    int hides = 0;
    form.OnShow = [&] { ++shows; };
    form.OnHide = [&] { ++hides; };
    // The second call of each pair finds the form already in that state and must not fire the
    // event again.
    form.Show();
    form.Show();
    form.Hide();
    form.Hide();
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(hides, 1);
}

} // namespace
