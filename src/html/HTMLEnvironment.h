#pragma once

// Settings and services of other subsystems that pages read: the system node's identity, language
// and help settings, the skin values of the browser shell, the local time texts and the start page.
// The program fills these at start; each one left empty answers a neutral default, so that the page
// builder works (and is tested) on its own.

#include "tree/Forward.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class THTMLBuffer;

struct THTMLEnvironment {
    std::function<std::string()> siteIdentity; // default ""
    std::function<bool()> autoLanguage; // default false
    std::function<std::string()> helpLink; // default "" (no help button)
    std::function<bool()> helpLinkIsDefault; // default true
    std::function<std::string(int id)> skinValue; // default ""
    std::function<std::string(int format)> localTimeText; // default: the kernel's local time in that format
    std::function<std::string(std::int32_t time, int format)> timeText; // default: the kernel's date text
    std::function<std::int32_t()> nowSeconds; // default: the kernel's time
    // The link-target editor of the web explorer for an alias or a node with a link child; answers false
    // when it wrote nothing (no explorer, or the node has no link), and the plain value editor is written.
    std::function<bool(THTMLBuffer& html, TNod& node, std::int32_t size, int pickerOption)> linkedValueEditor;
    // The picker input of the web explorer for a node (the form rows' picker); answers false when it wrote
    // nothing (no explorer), and the row is left empty.
    std::function<bool(THTMLBuffer& html, TNod& node, std::int32_t size)> pickerInput;
    // The picture explorer's drop icon beside the page's text input of id "<id>_" (a picture dragged onto it
    // puts its path there); nothing without explorer.
    std::function<void(THTMLBuffer& html, std::string_view id)> pictureDropIcon;
    // The bytes of a picture of the web file store named by its path ("/WEB/IMG/a.gif") that a reader of the
    // level may read; false when there is none.
    std::function<bool(std::string_view path, std::uint8_t level, std::string& bytes)> webPictureBytes;
    std::function<std::string()> startPagePath; // default "/"
    // The class of the compact pages of small screens (a layer above makes it known); nil: none.
    const TNodClass* compactPageClass = nullptr;
};

// The environment of the current page builder context (html/HTMLContext.h).
THTMLEnvironment& HTMLEnvironment();

// The helpers below answer the defaults when a function is not set.
std::string HTMLSiteIdentity();
[[nodiscard]] bool HTMLAutoLanguage();
std::string HTMLHelpLink();
[[nodiscard]] bool HTMLHelpLinkIsDefault();
std::string GUISkinValue(int id);
std::string HTMLLocalTimeText(int format);
std::string HTMLTimeText(std::int32_t time, int format);
// A date a page shows that may never have been set: kernel time 0 (2000-01-01 00:00:00, the value of "not yet")
// reads "Never" in the page's language, any other time as HTMLTimeText.
std::string HTMLTimeTextOrNever(std::int32_t time, int format);
std::int32_t HTMLNowSeconds();
std::string WebStartPagePath();
