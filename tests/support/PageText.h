#pragma once

#include <string>
#include <string_view>
#include <utility>

// A page as a person reads it: its blanks are written as non-breaking spaces, its signs escaped.
inline std::string ShownText(std::string page)
{
    for (const auto& [coded, plain] : { std::pair { "&nbsp;", " " }, std::pair { "&gt;", ">" },
             std::pair { "&lt;", "<" }, std::pair { "&quot;", "\"" } }) {
        const std::size_t width = std::string_view(coded).size();
        for (std::size_t at = page.find(coded); at != std::string::npos; at = page.find(coded, at + 1))
            page.replace(at, width, plain);
    }
    return page;
}
