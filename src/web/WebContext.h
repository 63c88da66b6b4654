#pragma once

#include "platform/os/NestedContext.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// What the request bodies of all connections may hold together unless a setting says otherwise.
inline constexpr std::size_t kHttpBodyBudgetDefault = 64 * 1024 * 1024;

class TNetSocket;
class THTTPRequest;
class TNodFolderUser;
class TNodSessionFolder;

// The web server's piece of the program context (see kernel/K2Context.h): the users folder and the
// sessions folder of the running tree (each registers itself when made and leaves when freed), the
// client of the request being served, whether the automatic-language hook of the pages was installed,
// the memory budget of request bodies, and the spare request contexts of the web server. Current from
// its building to its freeing (platform/os/NestedContext.h); the program context owns the program's
// one, a test builds its own. Owns the spare request contexts and nothing it points at.
class TWebContext : public TNestedContext<TWebContext> {
public:
    // Out of line (web/Mess_HTTP.cpp), where the type of the pooled request contexts is known.
    TWebContext();
    explicit TWebContext(TNestedBase base);
    ~TWebContext();

    TNodSessionFolder* sessionFolder = nullptr;
    TNodFolderUser* usersFolder = nullptr;
    // The client of the request being served (TWebClientScope): its address text, or the socket it
    // is read from when first asked.
    std::string clientAddress;
    const TNetSocket* clientSocket = nullptr;
    bool languageHookInstalled = false;
    // What the request bodies being received may hold in all, and what they hold now.
    std::size_t bodyBudget = kHttpBodyBudgetDefault;
    std::size_t bodyReserved = 0;
    // What the FTP uploads under way hold before their files take it: together they stay within the room
    // the web file store has left, however many sessions upload at once.
    std::size_t uploadsHeld = 0;
    // Request contexts given back by connections that closed or went quiet, taken again by the next
    // connections (web/Mess_HTTP.cpp); only a context of a stacked web context is kept.
    std::vector<std::unique_ptr<THTTPRequest>> requestPool;
};

// The current web context (an empty base one while none exists).
TWebContext& WebContext();
