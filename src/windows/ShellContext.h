#pragma once

#include "platform/os/NestedContext.h"
#include "windows/DragDrop.h"

#include <cstdint>
#include <functional>
#include <vector>

class TAboutFiche;
class TNod;
class TParamDialogue;
class TWActiveForm;
class TWActiveNodExplore;
class TWinControl;

// The shell windows' piece of the program context (see kernel/K2Context.h): the about box, the drag under way
// and the parameter forms with their reading turn (the window framework's registries are winframe/WActive.h's,
// the system nodes' piece is system/SystemContext.h). Current from its building to its freeing
// (platform/os/NestedContext.h); the program context owns the program's one, a test builds its own.
class TShellContext : public TNestedContext<TShellContext> {
public:
    TShellContext() = default;
    explicit TShellContext(TNestedBase base)
        : TNestedContext(base)
    { }

    TAboutFiche* aboutBox = nullptr; // the about box while it exists
    // The parameter forms' dialogue with the remote unit (none: nothing to read), the forms whose watched
    // nodes it reads, in build order, and the form whose nodes are being read (none between two turns).
    TParamDialogue* paramDialogue = nullptr;
    std::vector<TWActiveNodExplore*> paramForms;
    TWActiveNodExplore* paramReadingForm = nullptr;
    TDragState drag; // the one drag of the windows (windows/DragDrop.h)
    // The page of the main menu's "Parametering" entry, set by the program (the remote-unit window lives in a
    // folder above this one); none: the stand-in page of the structure explorer (windows/WParamPage.h).
    std::function<TWActiveForm&(TWinControl& parent, TWActiveForm& owner, TNod* root)> parameteringPage;
    std::uint32_t qodFormat = 0; // the clipboard format "QOD", registered at start
};
// The current shell windows' context (an empty base one while none exists).
TShellContext& ShellContext();
