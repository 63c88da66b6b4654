#pragma once

#include "platform/os/Files.h"
#include "platform/os/NestedContext.h"
#include "tree/Forward.h"
#include "web/Srv_UserForget.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the request bodies of all connections may hold together unless a setting says otherwise.
inline constexpr std::size_t kHttpBodyBudgetDefault = 64 * 1024 * 1024;
// Bytes one FTP data connection may bring unless a setting says otherwise (an upload is held in memory whole
// before it is stored); the web file store's quotas are smaller unless a setting raises them.
inline constexpr std::size_t kFtpDataMax = 128u * 1024u * 1024u;

// The node pages answered from kept bytes (THTMLBuffer::AnswerKeptPage): a network's page is some 8 KB, one
// kept per session and page asked.
inline constexpr std::size_t kKeptNodePagesMax = 32;
inline constexpr std::size_t kKeptNodePagesBytes = 2 * 1024 * 1024;

class TNetSocket;
class TKeptPages;
class THTTPRequest;
struct THttpDateLines;
class TNodFolderUser;
class TNodSessionFolder;
class TNodFolderExplore;
struct TExploreHooks;
class TUserDiffusionAgents;

// The web server's piece of the program context (see kernel/K2Context.h): the users folder and the
// sessions folder of the running tree (each registers itself when made and leaves when freed), the
// client of the request being served, whether the automatic-language hook of the pages was installed,
// the memory budget of request bodies, the cap of FTP data links, the date lines of the answer heads,
// the library's modification time, the spare request contexts of the web server and its kept node pages. Current from
// its building to its freeing (platform/os/NestedContext.h); the program context owns the program's one, a test builds
// its own. Owns the date lines, the spare request contexts and the kept node pages, and nothing it points at.
// A control package read from its file beside the program (web/WebLib.cpp), with what tells that file's state.
struct TWebLibPackageFile {
    std::int32_t item = 0;
    TFileStamp stamp;
    std::shared_ptr<const std::string> bytes;
    std::string tag;
};

class TWebContext : public TNestedContext<TWebContext> {
public:
    // Out of line (web/Mess_HTTP.cpp), where the type of the pooled request contexts is known.
    TWebContext();
    explicit TWebContext(TNestedBase base);
    ~TWebContext();

    TNodSessionFolder* sessionFolder = nullptr;
    TNodFolderUser* usersFolder = nullptr;
    // The listener told when a user goes (web/Srv_UserForget.h): the key box, while it exists.
    TUserForgetHook userForgetHook = nullptr;
    // The users' week plannings are schedules, whose pages live above this layer: the schedules hand their
    // editor's writer and its posts' handler here when registered (nil while the program has none).
    void (*userPlanningWrite)(THTMLPage& html, TNod& planning, bool editable) = nullptr;
    void (*userPlanningPost)(THTMLPage& html, TNod& planning, std::string_view text, int code) = nullptr;
    // The explorer folder of the pickers (web/WEB_HTMLExplore.h), registered when made, and what the layers
    // above make known to its tree.
    TNodFolderExplore* explorerFolder = nullptr;
    std::shared_ptr<const TExploreHooks> exploreHooks;
    // The client of the request being served (TWebClientScope): its address text, or the socket it
    // is read from when first asked (and the text its link keeps from one request to the next, if any).
    std::string clientAddress;
    const TNetSocket* clientSocket = nullptr;
    std::string* clientAddressKept = nullptr;
    bool languageHookInstalled = false;
    // What the request bodies being received may hold in all, and what they hold now.
    std::size_t bodyBudget = kHttpBodyBudgetDefault;
    std::size_t bodyReserved = 0;
    // What the FTP uploads under way hold before their files take it: together they stay within the room
    // the web file store has left, however many sessions upload at once.
    std::size_t uploadsHeld = 0;
    // What one FTP data connection may bring (web/Mess_FTP.h).
    std::size_t ftpDataMax = kFtpDataMax;
    // The date lines of the answer heads, each kept for the time it was made for (web/Mess_HTTP.cpp).
    std::unique_ptr<THttpDateLines> dateLines;
    // The time the served script library and pictures are said to be modified: the first time they were
    // asked for.
    std::optional<std::int32_t> libraryModified;
    // The control packages read from their files beside the program, kept while the file stays the same
    // (web/WebLib.cpp).
    std::vector<TWebLibPackageFile> packages;
    // Request contexts given back by connections that closed or went quiet, taken again by the next
    // connections (web/Mess_HTTP.cpp); only a context of a stacked web context is kept.
    std::vector<std::unique_ptr<THTTPRequest>> requestPool;
    // The node pages kept for the GETs asked again (THTTPRequest::AnswerKeptPage), made at the first.
    std::unique_ptr<TKeptPages> nodePages;
    // The object path of the last page path looked up (WebFindPageNod): the same pages are asked again
    // and again, and a path's text gives the same object path whatever the tree holds.
    std::string pagePath;
    std::string pageObjectPath;
    bool pagePathKnown = false;
    // What the users' alarm diffusion asks of the layers above: the tele-alarm agents (given by the
    // telegestion folder while it exists) and the journal's newest event id (given by the journal; -1
    // while there is none).
    TUserDiffusionAgents* diffusionAgents = nullptr;
    std::int32_t (*journalNewestEventId)() = nullptr;
};

// The current web context (an empty base one while none exists).
TWebContext& WebContext();
