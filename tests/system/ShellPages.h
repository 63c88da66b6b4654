#pragma once

// Pages of a program's tree served by the web server's own dispatch, for the shell's tests (whose window
// model and the page builder both name a "TButton", so they never meet in one file).

#include "tree/Forward.h"

#include <cstdint>
#include <string>
#include <string_view>

struct TShellPage {
    std::string bytes;
    std::string attachment; // the download's file name, empty for a page
};

TShellPage ShellPage(
    TNod& root, std::string_view path, std::uint8_t level, std::string_view body = {}, std::string_view query = {});
