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

// A session that lasts over several requests, as a browser's does: opened for the user of the level (made
// when there is none; `name` makes a user of its own), asked by ShellSessionPage, ended by ShellEndSession.
std::uint32_t ShellOpenSession(std::uint8_t level, std::string_view name = {});
void ShellEndSession(std::uint32_t session);
// A GET (a POST with a body) of the page in the session; host "" the default one.
TShellPage ShellSessionPage(TNod& root, std::uint32_t session, std::string_view path, std::string_view query = {},
    std::string_view host = {}, std::string_view body = {});
