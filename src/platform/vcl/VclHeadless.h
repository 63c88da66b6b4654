#pragma once

#include "platform/vcl/VclBackend.h"
#include "platform/vcl/VclControls.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class TDialogKind : std::uint8_t {
    MessageBox,
    ModalForm,
    FileDialog,
    Folder,
    PopupMenu,
    Color,
};

// One scripted answer: what the operator would do with the next dialog, which must be of the kind
// named (a script that meets another kind of dialog is a broken test, and stops it).
struct TDialogAnswer {
    TDialogKind kind = TDialogKind::MessageBox;
    TModalResult result = TModalResult::None;
    std::string text; // file name, folder, or the menu entry's caption
    std::function<void(TCustomForm&)> act; // modal form: what the operator does before it ends
    TColor color = 0; // colour dialog

    // A message box answered with this button (one of its buttons).
    static TDialogAnswer Button(TModalResult button);
    // A modal form: act runs on the shown form (type into its edits, click its buttons); the
    // form's modal result after act is the answer, else `result`.
    static TDialogAnswer Form(TModalResult result, std::function<void(TCustomForm&)> act = {});
    static TDialogAnswer File(std::string fileName);
    static TDialogAnswer Folder(std::string folder);
    static TDialogAnswer Cancel(TDialogKind kind);
    static TDialogAnswer Menu(std::string caption);
    static TDialogAnswer Colour(TColor color);
};

// What a dialog asked and how it was answered.
struct TShownDialog {
    TDialogKind kind = TDialogKind::MessageBox;
    std::string caption;
    std::string text;
    TMsgButtons buttons;
    TModalResult defaultButton = TModalResult::None;
    TModalResult result = TModalResult::None;
    bool scripted = false;
};

// A page the headless backend printed: what it would hold, as drawing operations (the header line, then
// the form's canvases copied to where the page shows them), and the file it would have been written to.
struct THeadlessPrintJob {
    TPrintRequest request;
    std::vector<TCanvasOp> ops;
    std::vector<TPoint> points;
};

// The backend with no display. Controls live only in the model. A dialog takes the next answer of
// the script; with none, nobody is there to answer: a message box answers its default button, a
// modal form the click of its default button (else Cancel), file and folder dialogs and popup
// menus are cancelled. Every message box is also written to the terminal (stderr unless a test
// catches it), so that a "Fatal Error" box can be read where the program runs.
class THeadlessBackend final : public TVclBackend {
public:
    using TTerminal = std::function<void(std::string_view utf8)>;

    THeadlessBackend();

    void Answer(TDialogAnswer answer) { m_script.push_back(std::move(answer)); }
    [[nodiscard]] std::size_t PendingAnswers() const { return m_script.size(); }
    [[nodiscard]] const std::vector<TShownDialog>& Shown() const { return m_shown; }
    void ClearShown() { m_shown.clear(); }
    // Where message boxes are written; an empty function writes nowhere.
    void SetTerminal(TTerminal terminal) { m_terminal = std::move(terminal); }
    void SetShiftState(TShiftState state) { m_shift = state; }
    void SetScreenSize(TSize size) { m_screen = size; }
    [[nodiscard]] int Beeps() const { return m_beeps; }

    [[nodiscard]] bool HasDisplay() const override { return false; }
    TModalResult MessageBox(const TMessageBoxRequest& request) override;
    TModalResult ShowModal(TCustomForm& form) override;
    [[nodiscard]] bool ExecuteFileDialog(TFileDialogRequest& request) override;
    [[nodiscard]] bool SelectFolder(const TFolderRequest& request, std::string& folder) override;
    TMenuItem* PopupMenu(TPopupMenu& menu, TPoint at) override;
    [[nodiscard]] bool ExecuteColorDialog(TColor& color) override;
    // Keeps the page as drawing operations; writes no file.
    [[nodiscard]] bool PrintForm(TCustomForm& form, const TPrintRequest& request, std::string& error) override;
    [[nodiscard]] const std::vector<THeadlessPrintJob>& PrintJobs() const { return m_printJobs; }
    void SetScreenCursor(int cursor) override { m_screenCursor = cursor; }
    [[nodiscard]] int ScreenCursor() const { return m_screenCursor; }
    // No pointer to move, unless a test stands in for a display that lets programs move it: then the pointer
    // is where SetMousePos put it last.
    void SetPointerMovable(bool movable) { m_pointerMovable = movable; }
    [[nodiscard]] TPoint MousePos() const { return m_mousePos; }
    [[nodiscard]] bool SetMousePos(TPoint screen) override
    {
        if (!m_pointerMovable) return false;
        m_mousePos = screen;
        return true;
    }
    void Beep() override { ++m_beeps; }
    [[nodiscard]] TShiftState ShiftState() const override { return m_shift; }
    [[nodiscard]] TSize ScreenSize() const override { return m_screen; }
    // A fixed-pitch estimate: 0.6 em per character, 1.25 em per line (em = points at 96 dpi).
    [[nodiscard]] TSize TextExtent(const TFont& font, std::string_view text) const override;

private:
    // The next answer when the script has one for this kind; a script of another kind fails.
    [[nodiscard]] bool TakeAnswer(TDialogKind kind, TDialogAnswer& answer);

    std::deque<TDialogAnswer> m_script;
    std::vector<TShownDialog> m_shown;
    TTerminal m_terminal;
    TShiftState m_shift;
    TSize m_screen { 1280, 1024 };
    int m_beeps = 0;
    int m_screenCursor = 0;
    bool m_pointerMovable = false;
    TPoint m_mousePos;
    std::vector<THeadlessPrintJob> m_printJobs;
};
