#pragma once

#include "platform/os/NestedContext.h"
#include "tree/Nod.h"

#include <cstdint>
#include <memory>
#include <string>

class TNodConfig;
class TNodProcess;
class TNodSystem;
class TNodSystemPreferences;

// The system layer's piece of the program context (see kernel/K2Context.h): the configuration, system and
// preferences nodes and the process folder of the running tree, the browser's work area size, why the saved
// tree could not be read, whether the trees the program builds may open sockets, the object explorer's page
// writer and the program tree's context. Current from its building to its freeing
// (platform/os/NestedContext.h); the program context owns the program's one, a test builds its own. Owns
// nothing it points at but the page writer.
class TSystemContext : public TNestedContext<TSystemContext> {
public:
    TSystemContext() = default;
    explicit TSystemContext(TNestedBase base)
        : TNestedContext(base)
    { }

    TNodConfig* configNode = nullptr; // registers itself when made, leaves when freed
    // The system node and its preferences of the running tree: each registers itself when it runs and
    // leaves when it stops or goes. The work area size is the preferences' (0 to 3).
    TNodSystem* systemNode = nullptr;
    TNodSystemPreferences* preferencesNode = nullptr;
    std::uint8_t workAreaSize = 0;
    TNodProcess* processNode = nullptr; // the process folder, from its creation to its stop
    std::string unreadableConfigReason;
    // On by default; tests switch it off, so that the base tree's servers do not take the machine's
    // service ports.
    bool socketsEnabled = true;
    // The object explorer's page writer, installed in the program tree's context (Main_ExplorePage.h).
    std::unique_ptr<TNodPageWriter> explorePageWriter;
    // The context the program's trees live in (the program context's tree piece).
    TTreeContext* programTree = nullptr;
};

// The current system context (an empty base one while none exists).
TSystemContext& SystemContext();
