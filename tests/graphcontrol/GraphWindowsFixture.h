#pragma once

// The graph control's small windows on the headless backend: a control applied to a record (its tree, its work
// folder "d:\data\Site A" under a fresh data folder, the windows the main form makes at an apply beside its
// graph window), the preparations loaded once (none yet on the server), and the dialogs answered from the test's
// script. Texts are read in English unless a test says otherwise.

#include "graphcontrol/Main.h"
#include "graphcontrol/Plotwing_Impl.h"
#include "graphcontrol/WGrphGraphic.h"
#include "graphcontrol/WGrphPrepa.h"
#include "graphcontrol/WGrphPrepaForm.h"
#include "graphcontrol/WGrphProcess.h"
#include "graphcontrol/WGrphWindows.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclHeadless.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace plotwing::testing {

class TWindowsClock final : public TLoopClock {
public:
    [[nodiscard]] std::int64_t NowMs() const override { return now; }
    std::int64_t now = 1000;
};

class GraphWindowsTest : public ::testing::Test {
protected:
    GraphWindowsTest()
    {
        auto backend = std::make_unique<THeadlessBackend>();
        headless = backend.get();
        headless->SetTerminal([](std::string_view) {});
        app = std::make_unique<TApplication>(loop, std::move(backend));
        IntlSetLanguage(kLanguageEnglish);
    }
    ~GraphWindowsTest() override { IntlSetLanguage(kLanguageFrench); }

    void SetUp() override
    {
        control = new TPlotwing(TPathMapper(folder.File("data"), folder.File("config")));
        IntlSetLanguage(kLanguageEnglish); // after the control's start, which takes the language kept (none: French)
        record.host = "127.0.0.1";
        record.port = 8080;
        record.session = 12;
        record.site = "Site A";
        record.folder = "d:\\data";
    }
    void TearDown() override { control->Release(); }

    // Applies the record with the option list (the main form makes its windows), then, unless told not to,
    // answers the start's load with an empty folder and lets the windows settle.
    void Apply(std::string_view acxParams = "", bool loaded = true)
    {
        Main().Apply(record, acxParams);
        if (!loaded) return;
        ASSERT_TRUE(Folder().LoadFromQOD(nullptr));
        Tick();
        Tick();
    }
    TMainGraphFiche& Main() { return *control->MainForm(); }
    TNodPrepaFolder& Folder() { return *Main().Process()->PrepaFolder(); }
    TPrepaForm& Editor() { return dynamic_cast<TPrepaForm&>(*Main().PrepaEditor()); }
    TGraphicForm& Graphic() { return *Main().GraphicForm(); }
    // The work folder on this machine.
    std::string WorkFolder() { return folder.File("data/d/data/Site A"); }
    // Runs the refresh step of every window, as the control's tick does.
    static void Tick() { TWForm::StepAllForms(TFormStep::Refresh); }

    TKernelContext kernel;
    TFakeClock fakeClock; // 2007-05-15, after the samples the tests write
    TWindowsClock clock;
    TEventLoop loop { clock };
    THeadlessBackend* headless = nullptr;
    std::unique_ptr<TApplication> app;
    TTempFolder folder;
    TPlotwing* control = nullptr;
    GraphParamRecord record;
};

} // namespace plotwing::testing
