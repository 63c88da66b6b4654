#pragma once

#include "platform/vcl/VclControls.h"

#include <string>

// The common dialogs, as components the forms own. Each asks the application's backend, which
// shows the toolkit's dialog, or answers from a test script, or (nobody there) cancels.

class TFileDialog : public TComponent {
public:
    TFileDialog(TComponent* owner, TFileDialogKind kind);
    // Shows the dialog; on OK the chosen name is in FileName and the answer is true.
    [[nodiscard]] bool Execute();

    std::string fileName;
    std::string filter;
    std::string title;
    std::string defaultExt;
    bool overwritePrompt = false;
    bool keepCurrentFolder = false;

private:
    TFileDialogKind m_kind;
};

class TOpenDialog : public TFileDialog {
public:
    explicit TOpenDialog(TComponent* owner)
        : TFileDialog(owner, TFileDialogKind::Open)
    { }
};

class TSaveDialog : public TFileDialog {
public:
    explicit TSaveDialog(TComponent* owner)
        : TFileDialog(owner, TFileDialogKind::Save)
    { }
};

// The colour dialog: `color` is the proposal and, on OK, the choice.
class TColorDialog : public TComponent {
public:
    explicit TColorDialog(TComponent* owner)
        : TComponent(owner)
    { }
    [[nodiscard]] bool Execute();
    TColor color = kClBlack;
};

// Sets the pointer's shape over the whole screen and answers the one it replaces; kCrDefault lets each control
// show its own again.
int SetScreenCursor(int cursor);
void RestoreScreenCursor(int cursor);
// Puts the mouse pointer at a screen point; false where the display cannot move it.
[[nodiscard]] bool SetMousePos(TPoint screen);

// The folder selection of the current application; answers whether a folder was chosen (the
// folder is then in `folder`, else it is left as it was).
[[nodiscard]] bool SelectFolder(const TFolderRequest& request, std::string& folder);
// The system's default beep.
void PlayBeep();
// The keys held at the moment of the call.
[[nodiscard]] TShiftState CurrentShiftState();
