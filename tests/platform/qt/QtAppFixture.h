#pragma once

// A shell test whose application runs on the Qt backend, on Qt's offscreen platform, and the folder its
// images go to for a person to look at (build/test/screenshots/).

#include "platform/vcl/qt/VclQt.h"
#include "support/Screenshots.h"
#include "windows/ShellFixtures.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

class OffscreenQtTest : public ShellTest {
protected:
    OffscreenQtTest()
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app.reset();
        headless = nullptr;
        auto backend = CreateQtBackend(loop);
        EXPECT_NE(backend, nullptr);
        qt = backend.get();
        app = std::make_unique<TApplication>(loop, std::move(backend));
    }

    static std::string ShotPath(const std::string& name) { return ::ShotPath(name); }

    static bool Shows(const std::vector<std::string>& texts, const std::string& text)
    {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    TVclBackend* qt = nullptr;
};
