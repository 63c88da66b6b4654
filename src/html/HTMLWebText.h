#pragma once

// The texts of HTMLText.h that read the request of the current response builder or the tree: the
// session path, node and path URLs, node parameters and the script call that loads a node's page.

#include "tree/Forward.h"

#include <cstdint>
#include <string>
#include <string_view>

// "/WSID" and the session number of the current request in 10 digits; empty without a session.
std::string HTMLSessionPath();
// The session form of a URL: unchanged when empty, already "/WSID..." or starting with "http"
// (ignoring case); otherwise the session path in front, cut at 255 characters.
std::string HTMLSessionFormUrl(std::string_view url);
// The session path, the node's web path and "-<mode>" for a mode above 0; empty without a node.
std::string WebNodUrl(const TNod* node, std::int32_t pageMode);
// The same from the node's web path (TNod::GetPath) where the caller has it already.
std::string WebNodPathUrl(std::string_view nodPath, std::int32_t pageMode);
// Unchanged when empty or holding "//" or "/WEB/LIB" (ignoring case); otherwise its session form.
std::string WebLinkUrl(std::string_view url);
// The session path and a dotted path in URL form (":a.b~c" gives "/a/b.c").
std::string WebPathUrl(std::string_view path);
std::string UrlParamNod(std::string_view key, const TNod* node);
std::string UrlParamBack(const TNod* node, std::int32_t pageMode);
// The script call that loads a node's page into a frame, with the page's back link.
std::string JSSrcLoadNod(
    const THTMLPage& html, std::string_view frame, const TNod* node, std::int32_t pageMode, std::string_view query);
