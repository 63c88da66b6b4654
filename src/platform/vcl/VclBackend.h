#pragma once

#include "platform/vcl/VclTypes.h"

#include <string>
#include <string_view>

class TControl;
class TCustomForm;
class TEventLoop;
class TMenuItem;
class TPopupMenu;

// What changed on a control, so that a backend that shows controls updates only that.
enum class TControlChange : std::uint8_t {
    Bounds,
    Visible,
    Enabled,
    Text, // caption, text, hint
    Items,
    State, // checked, item index, selection, progress, active page, down
    Parent,
    Style, // font, colour, border, alignment
};

// A message box: the caption, the text (Windows-1252 bytes, lines separated by CR LF), its buttons
// and the one that answers when the operator just presses Enter, or when nobody is there to answer.
struct TMessageBoxRequest {
    std::string caption;
    std::string text;
    TMsgDlgType type = TMsgDlgType::Information;
    TMsgButtons buttons { TModalResult::Ok };
    TModalResult defaultButton = TModalResult::Ok;
};

enum class TFileDialogKind : std::uint8_t {
    Open,
    Save,
};

// An open or save dialog. The file name goes in as the proposal and comes out as the choice.
struct TFileDialogRequest {
    TFileDialogKind kind = TFileDialogKind::Open;
    std::string title;
    std::string fileName;
    std::string filter; // "Text File|*.TXT" pairs joined by "|"
    std::string defaultExt;
    bool overwritePrompt = false;
    bool keepCurrentFolder = false;
};

// One page printed: the form's image under a header line, made into a PDF file.
struct TPrintRequest {
    std::string jobTitle; // the document's title
    std::string header; // the line written at 5,10 in 12 points
    std::string fileName; // the PDF file to write
};

// The form scaled onto a page: by the page height, or by the page width when it would be wider.
// `top` is where the form's image begins (below the header line).
struct TPrintPlacement {
    TRect form;
    double scale = 1;
};

struct TFolderRequest {
    std::string caption;
    std::string root;
    std::string initialFolder;
};

// What shows the window model to a person, or stands in for one. Exactly one backend serves an
// application. The headless backend (always built) keeps nothing on a screen and answers dialogs
// from a script or with their default button; a toolkit backend mirrors the controls into widgets.
// No toolkit type ever appears in this interface.
class TVclBackend {
public:
    virtual ~TVclBackend() = default;

    [[nodiscard]] virtual bool HasDisplay() const = 0;

    // Modal interaction. Each returns only once the question has been answered.
    virtual TModalResult MessageBox(const TMessageBoxRequest& request) = 0;
    // Shows the (already visible) form modally until its modal result is set; answers that result.
    virtual TModalResult ShowModal(TCustomForm& form) = 0;
    [[nodiscard]] virtual bool ExecuteFileDialog(TFileDialogRequest& request) = 0;
    [[nodiscard]] virtual bool SelectFolder(const TFolderRequest& request, std::string& folder) = 0;
    // Shows a popup menu at a screen point; answers the item chosen, or none.
    virtual TMenuItem* PopupMenu(TPopupMenu& menu, TPoint at) = 0;
    // The colour dialog: the colour goes in as the proposal and comes out as the choice.
    [[nodiscard]] virtual bool ExecuteColorDialog(TColor& color) = 0;
    // Prints the form as one page (see TPrintRequest); false and a reason when the page could not be made.
    [[nodiscard]] virtual bool PrintForm(TCustomForm& form, const TPrintRequest& request, std::string& error) = 0;
    // The pointer's shape over the whole screen (kCrHourGlass while busy, ...), kCrDefault to let each
    // control show its own.
    virtual void SetScreenCursor(int cursor) { (void)cursor; }
    // A point of a control (its own coordinates) on the screen. The model's answer adds up the places of the
    // control and its parents, the top form's being its place on the screen; a toolkit asks its windows.
    [[nodiscard]] virtual TPoint ClientToScreen(TControl& control, TPoint at);
    // Puts the mouse pointer at a screen point; false where the display cannot move it (it then stays where the
    // operator left it). Without a display there is no pointer to move.
    [[nodiscard]] virtual bool SetMousePos(TPoint screen)
    {
        (void)screen;
        return false;
    }

    // The model tells the backend what changed; a headless backend ignores it.
    virtual void ControlChanged(TControl& control, TControlChange what)
    {
        (void)control;
        (void)what;
    }
    virtual void ControlDestroyed(TControl& control) { (void)control; }

    // One pass of the message loop: waits at most maxWaitMs (-1: until something happens) for the
    // loop's descriptors and timers and, with a toolkit, for its own events, then runs what is ready.
    // Answers the loop's handlers run. The headless backend is the loop alone.
    virtual int RunOnce(TEventLoop& loop, int maxWaitMs);

    // The system clipboard, one MIME type per registered format (see TClipboard). A backend without a
    // system clipboard answers false and the clipboard keeps its data inside the program.
    [[nodiscard]] virtual bool ClipboardPut(const std::string& mimeType, std::string_view bytes)
    {
        (void)mimeType;
        (void)bytes;
        return false;
    }
    // Whether the backend answered (then `found` says whether the system clipboard holds the type).
    [[nodiscard]] virtual bool ClipboardTake(const std::string& mimeType, bool& found, std::string& bytes)
    {
        (void)mimeType;
        (void)found;
        (void)bytes;
        return false;
    }

    virtual void Beep() = 0;
    [[nodiscard]] virtual TShiftState ShiftState() const = 0;
    [[nodiscard]] virtual TSize ScreenSize() const = 0;
    [[nodiscard]] virtual TSize TextExtent(const TFont& font, std::string_view text) const = 0;
};
