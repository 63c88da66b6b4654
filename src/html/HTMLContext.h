#pragma once

#include "html/HTMLEnvironment.h"
#include "platform/os/NestedContext.h"
#include "tree/NodPathStamp.h"

#include <array>
#include <cstdint>
#include <string>

class THTMLBuffer;
class THTMLSessionService;
class TNodGUI;
class TNodGUIMenuFolder;
class TNodGUISkin;
class TNod;

// The page builder's piece of the program context (see kernel/K2Context.h): which builder is serving
// a request (the current builder), the session service the web server installed, the services of
// other subsystems that pages read and the time text the page heads share. Per-page state (script
// sections, the page's colour, the controls) belongs to each builder, not here. Current from its building
// to its freeing (platform/os/NestedContext.h); the program context owns the program's one, a test builds
// its own. Owns nothing it points at.
class THTMLContext : public TNestedContext<THTMLContext> {
public:
    THTMLContext() = default;
    explicit THTMLContext(TNestedBase base)
        : TNestedContext(base)
    { }

    THTMLBuffer* current = nullptr;
    THTMLSessionService* sessions = nullptr;
    THTMLEnvironment environment;
    // The browser shell of the tree (the first GUI node made), its menu folder and the current skin; each
    // is cleared by its node when it stops or goes.
    TNodGUI* gui = nullptr;
    TNodGUIMenuFolder* menuFolder = nullptr;
    TNodGUISkin* currentSkin = nullptr;
    // Moved by everything that may change what the current skin gives pages (GUISkinGeneration): another
    // current skin, a skin started, stopped or freed, a value of a skin changed.
    std::uint64_t skinGeneration = 1;
    // The local time of the page heads, escaped for a script, and the second it was made for: the pages of
    // one second share it.
    struct TSiteTime {
        std::int32_t second = 0;
        bool made = false;
        std::string text;
    } siteTime;
    // The web paths (TNod::GetPath) of the last nodes whose URLs pages wrote (WebNodUrl) and the root paths
    // (TNod::GetRootPath) of the last nodes whose fields they wrote, each with the path stamp it was made
    // under and given again only while the node's stamp is still that one: a page names its own node many
    // times (its form, its tabs, its toolbar windows). A node freed or moved, a rename, another store text
    // area or language moves the stamp; a node without a valid stamp is never kept.
    enum class TNodPathForm : std::uint8_t {
        Web,
        Root
    };
    struct TKeptNodPath {
        const TNod* node = nullptr;
        TNodPathForm form = TNodPathForm::Web;
        TNodPathStamp stamp;
        std::string path;
    };
    std::array<TKeptNodPath, 8> nodPaths;
    std::uint8_t nextNodPath = 0;
    // A tab's markup before and after its link (THTMLBuffer::WriteTab), plain and selected, as the first tab
    // of each kind wrote it: it names library pictures only, whose URLs change with nothing but the store's
    // items, so it is kept for the store area it was made from.
    struct TKeptTabParts {
        const std::uint8_t* store = nullptr; // the binary area of the store the parts name; nil: not made
        std::uint32_t storeSize = 0;
        std::string before;
        std::string after;
    };
    std::array<TKeptTabParts, 2> tabParts; // [selected]
};

// The current page builder context (an empty base one while none exists).
THTMLContext& HTMLContext();

// The node's web path (TNod::GetPath) or its root path (TNod::GetRootPath), from the paths kept while their
// stamp holds (THTMLContext::nodPaths); a node that cannot be kept gets its path made into scratch.
const std::string& HTMLKeptNodPath(const TNod& node, std::string& scratch);
const std::string& HTMLKeptNodRootPath(const TNod& node, std::string& scratch);
