#pragma once

#include "platform/os/NestedContext.h"

#include <cstddef>
#include <string>

// What the request bodies of all connections may hold together unless a setting says otherwise.
inline constexpr std::size_t kHttpBodyBudgetDefault = 64 * 1024 * 1024;

class TNetSocket;
class TNodFolderUser;
class TNodSessionFolder;

// The web server's piece of the program context (see kernel/K2Context.h): the users folder and the
// sessions folder of the running tree (each registers itself when made and leaves when freed), the
// client of the request being served, and whether the automatic-language hook of the pages was
// installed, and the memory budget of request bodies. Current from its building to its freeing
// (platform/os/NestedContext.h); the program context owns the program's one, a test builds its own. Owns nothing it
// points at.
class TWebContext : public TNestedContext<TWebContext> {
public:
    TWebContext() = default;
    explicit TWebContext(TNestedBase base)
        : TNestedContext(base)
    { }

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
};

// The current web context (an empty base one while none exists).
TWebContext& WebContext();
