#pragma once

#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclHeadless.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"
#include "windows/Main_Fiche.h"
#include "windows/ProgramContext.h"
#include "winframe/WActive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// An application on the program's loop, in a program context of its own, with a fake platform clock
// and the headless backend, whose boxes are written into `terminal`. The program folder is a fresh temporary folder and
// the trees open no sockets. Forms made during a test are freed with FreeForm before the application goes.
class ShellTest : public ::testing::Test {
protected:
    ShellTest()
    {
        SetProgramFolder(folder.Path());
        TWActiveBackForm::SetSocketsEnabled(false);
        auto backend = std::make_unique<THeadlessBackend>();
        headless = backend.get();
        headless->SetTerminal([this](std::string_view text) { terminal += text; });
        app = std::make_unique<TApplication>(loop, std::move(backend));
        app->SetTitle("Dorvan-Tool");
    }
    ~ShellTest() override
    {
        FreeTopForms();
        app.reset();
        SetProgramFolder("");
    }

    // Frees every active form still registered, then the other windows of the application.
    void FreeTopForms()
    {
        while (!TWActiveForm::ActiveRegistry().empty()) TWForm::FreeForm(*TWActiveForm::ActiveRegistry().back());
    }

    // Moves the clock one millisecond at a time and runs one loop pass after each step, until the
    // application ends (its message loop then stops, as in the program).
    void Run(int ms)
    {
        for (int i = 0; i < ms && !app->Terminated(); ++i) {
            TPlatformClock::Advance(1);
            loop.RunOnce(0);
        }
    }

    // The main window made and run through its start, as the program starts it; its start-up lines (which
    // name the temporary folder) are kept off the test's output.
    TMainFiche& StartMainForm()
    {
        testing::internal::CaptureStderr();
        TMainFiche& form = app->CreateForm<TMainFiche>();
        Run(100);
        (void)testing::internal::GetCapturedStderr();
        return form;
    }

    // The message boxes shown so far, by text.
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const TShownDialog& shown : headless->Shown())
            if (shown.kind == TDialogKind::MessageBox) texts.push_back(shown.text);
        return texts;
    }

    TProgramContext context; // first built, last freed: the forms leave its registries as they go
    TFakeClock clock;
    TTempFolder folder;
    TPlatformLoopClock loopClock;
    TEventLoop loop { loopClock };
    THeadlessBackend* headless = nullptr;
    std::string terminal;
    std::unique_ptr<TApplication> app;
};
