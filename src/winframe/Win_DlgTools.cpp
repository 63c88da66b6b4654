/*
 * Modal questions and input for the rest of the program, plus a few drawing and keyboard helpers.
 * The message boxes go through one function, while text input, file choice and folder choice each
 * run their own dialog; in every case a scoped guard stops the main tick while the user is
 * answering. Each dialog function first checks for a current application and, without one, returns
 * the default button's answer or the same result as a cancel. Output strings are written only
 * after the user accepts. The drawing helpers build on each other, each returning the inner
 * rectangle that the next one draws in.
 */
#include "winframe/Win_DlgTools.h"

#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclDialogs.h"
#include "winframe/ShellTexts.h"
#include "winframe/WActive.h"

namespace {

// Pauses the main tick while a box is open and gives it back as it was.
class TTickPause {
public:
    // Only a running tick is stopped and remembered. When a box opens over another box, the inner
    // guard finds the tick already off and leaves it off, so the outer guard alone restarts it.
    TTickPause()
        : m_form(TWActiveForm::FindBackForm())
        , m_back(dynamic_cast<TWBackFormFace*>(m_form))
    {
        if (m_back == nullptr) return;
        m_wasEnabled = m_back->TickEnabled();
        if (m_wasEnabled) m_back->EnableTick(false);
    }
    ~TTickPause()
    {
        // The back form may have gone while the box was open.
        if (m_back != nullptr && m_wasEnabled && TWActiveForm::IsRegistered(m_form)) m_back->EnableTick(true);
    }
    TTickPause(const TTickPause&) = delete;
    TTickPause& operator=(const TTickPause&) = delete;

private:
    // Must stay declared before m_back, whose initializer casts it. It is also kept for the
    // destructor, because the registry is searched by active-form pointer, not by interface.
    TWActiveForm* m_form;
    TWBackFormFace* m_back;
    bool m_wasEnabled = false;
};

TModalResult Box(std::string_view text, TMsgDlgType type, TMsgButtons buttons, TModalResult defaultButton)
{
    TApplication* application = TApplication::Current();
    // Without an application nobody can answer: the default button stands.
    if (application == nullptr) return defaultButton;
    TMessageBoxRequest request;
    request.caption = std::string(kDlgCaption);
    request.text = std::string(text);
    request.type = type;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    // Lives until MessageBox has returned its result, so the tick stays off for the whole life of
    // the box.
    TTickPause pause;
    return application->MessageBox(std::move(request));
}

// The limit counts bytes: "abcdef" with a limit of 4 becomes "abcd", and shorter text passes
// unchanged.
std::string Cut(std::string text, std::size_t maxLength)
{
    if (text.size() > maxLength) text.resize(maxLength);
    return text;
}

} // namespace

void DlgWarning(std::string_view text)
{
    (void)Box(text, TMsgDlgType::Warning, { TModalResult::Ok }, TModalResult::Ok);
}

bool DlgOkCancel(std::string_view text)
{
    return Box(text, TMsgDlgType::Confirmation, { TModalResult::Ok, TModalResult::Cancel }, TModalResult::Cancel)
        == TModalResult::Ok;
}

// Yes is the default button, so this returns true when there is no application; DlgYesNoDefNo
// returns false there.
bool DlgYesNo(std::string_view text)
{
    return Box(text, TMsgDlgType::Confirmation, { TModalResult::Yes, TModalResult::No }, TModalResult::Yes)
        == TModalResult::Yes;
}

bool DlgYesNoDefNo(std::string_view text)
{
    return Box(text, TMsgDlgType::Confirmation, { TModalResult::Yes, TModalResult::No }, TModalResult::No)
        == TModalResult::Yes;
}

// Lays out one edit line above two buttons with 4 pixel margins: 4 + 100 + 4 + 100 + 4 fills the
// client width of 212. The captions are left to DlgInput.
TDlgFiche::TDlgFiche(TComponent* owner)
    : TForm(owner)
    , DlgZoneEdite(Make<TEdit>())
    , DlgBpOk(Make<TButton>())
    , DlgBpCancel(Make<TButton>())
{
    SetName("DlgFiche");
    SetBorderStyle(TFormBorderStyle::Dialog);
    SetFormStyle(TFormStyle::StayOnTop);
    SetPosition(TPosition::ScreenCenter);
    SetClientWidth(212);
    SetClientHeight(55);
    TFont font;
    font.name = "Arial";
    font.size = 10; // 13 pixels at 96 dpi
    SetFont(font);

    DlgZoneEdite.SetName("DlgZoneEdite");
    DlgZoneEdite.SetParent(this);
    DlgZoneEdite.SetBounds(4, 4, 204, 22);

    DlgBpOk.SetName("DlgBpOk");
    DlgBpOk.SetParent(this);
    DlgBpOk.SetBounds(4, 29, 100, 24);
    DlgBpOk.SetModalResult(TModalResult::Ok);
    DlgBpOk.SetDefault(true);

    DlgBpCancel.SetName("DlgBpCancel");
    DlgBpCancel.SetParent(this);
    DlgBpCancel.SetBounds(108, 29, 100, 24);
    DlgBpCancel.SetModalResult(TModalResult::Cancel);
    DlgBpCancel.SetCancel(true);

    // Focus is set on showing, since a window that is not yet visible cannot take it.
    OnShow = [this] { DlgZoneEdite.SetFocus(); };
}

// The text is both the initial value and the result, and a cancel leaves it untouched. editLimit
// bounds what can be typed, with zero or less passed on as 0; maxLength separately cuts what is
// handed back.
bool DlgInput(std::string_view caption, std::string& text, std::size_t maxLength, bool password, int editLimit)
{
    TApplication* application = TApplication::Current();
    if (application == nullptr) return false;
    TDlgFiche& dialog = application->Make<TDlgFiche>();
    dialog.SetCaption(std::string(caption));
    dialog.DlgZoneEdite.SetMaxLength(editLimit > 0 ? editLimit : 0);
    dialog.DlgZoneEdite.SetText(text);
    if (password) dialog.DlgZoneEdite.SetPasswordChar('*');
    dialog.DlgBpOk.SetCaption("Ok");
    dialog.DlgBpCancel.SetCaption(ShellText(TShellText::Cancel));
    dialog.DlgZoneEdite.SelectAll();
    TModalResult result = TModalResult::Cancel;
    {
        // The inner scope gives the tick back as soon as the dialog closes, before the text is
        // read and the dialog freed.
        TTickPause pause;
        result = dialog.ShowModal();
    }
    const bool ok = result == TModalResult::Ok;
    // Must come before FreeComponent, because the edit control belongs to the dialog and goes with
    // it.
    if (ok) text = Cut(dialog.DlgZoneEdite.Text(), maxLength);
    application->FreeComponent(dialog);
    return ok;
}

// The name passed in preselects a file and is replaced only when the dialog is accepted.
bool DlgOpenFile(std::string& fileName, std::size_t maxLength, std::string_view title, std::string_view filter)
{
    if (TApplication::Current() == nullptr) return false;
    TOpenDialog dialog(nullptr);
    dialog.fileName = fileName;
    dialog.filter = std::string(filter);
    dialog.title = std::string(title);
    dialog.keepCurrentFolder = true;
    TTickPause pause;
    if (!dialog.Execute()) return false;
    fileName = Cut(dialog.fileName, maxLength);
    return true;
}

bool DlgSaveFile(std::string& fileName, std::size_t maxLength, std::string_view title, std::string_view defaultExt,
    std::string_view filter)
{
    if (TApplication::Current() == nullptr) return false;
    TSaveDialog dialog(nullptr);
    dialog.fileName = fileName;
    dialog.filter = std::string(filter);
    dialog.title = std::string(title);
    dialog.defaultExt = std::string(defaultExt);
    dialog.overwritePrompt = true;
    dialog.keepCurrentFolder = true;
    TTickPause pause;
    if (!dialog.Execute()) return false;
    fileName = Cut(dialog.fileName, maxLength);
    return true;
}

// A description and its pattern separated by a bar, the form that the filter of the file dialogs
// takes.
std::string TxtFileFilter() { return ShellText(TShellText::TextFile) + "|*.TXT"; }

std::string HexFileFilter() { return ShellText(TShellText::UpdateFile) + "|*.HEX"; }

std::string DlgSelectFolder(std::string_view caption, std::string_view root, std::string_view initial)
{
    std::string folder(initial);
    if (TApplication::Current() == nullptr) return folder;
    TFolderRequest request { std::string(caption), std::string(root), std::string(initial) };
    TTickPause pause;
    // Returns the starting folder itself, so a cancel does not depend on what the call left in the
    // local variable.
    if (!SelectFolder(request, folder)) return std::string(initial);
    return folder;
}

void PlayDefaultBeep()
{
    if (TApplication::Current() != nullptr) PlayBeep();
}

// Packs the keys as bits: Shift 1, Alt 2, Ctrl 4, so Shift with Ctrl gives 5.
int GetShiftState()
{
    if (TApplication::Current() == nullptr) return 0;
    const TShiftState state = CurrentShiftState();
    return (state.shift ? 1 : 0) | (state.alt ? 2 : 0) | (state.ctrl ? 4 : 0);
}

// A negative margin shrinks: {10, 10, 50, 30} with -2 gives {12, 12, 48, 28}.
TRect RectInflate(const TRect& rect, int margin)
{
    return { rect.left - margin, rect.top - margin, rect.right + margin, rect.bottom + margin };
}

TPoint MakePoint(int x, int y) { return { x, y }; }

TRect DrawFrame3D(TCanvas& canvas, const TRect& rect, bool pressed)
{
    if (pressed) {
        canvas.DrawEdge(rect, TEdge::SunkenInner, kSideTop | kSideLeft);
        canvas.DrawEdge(rect, TEdge::SunkenOuter, kSideBottom | kSideRight);
    } else {
        canvas.DrawEdge(rect, TEdge::RaisedOuter, kSideBottom | kSideRight);
        // One pixel shorter at the right and bottom, so the inner top and left lines stop before
        // the outer edge already drawn there.
        const TRect inner { rect.left, rect.top, rect.right - 1, rect.bottom - 1 };
        canvas.DrawEdge(inner, TEdge::RaisedInner, kSideTop | kSideLeft);
    }
    // The frame is two pixels thick on each side; what is left is the caller's to fill.
    return RectInflate(rect, -2);
}

TRect DrawButtonFace(TCanvas& canvas, const TRect& rect, bool pressed, bool withoutFill)
{
    // The brush belongs to the caller's canvas, so its colour and clear flag are put back after
    // the frame is drawn.
    const TColor savedColor = canvas.brushColor;
    const bool savedClear = canvas.brushClear;
    if (!withoutFill) {
        canvas.brushColor = kClButtonFace;
        canvas.brushClear = false;
        canvas.FillRect(rect);
    }
    const TRect inner = DrawFrame3D(canvas, rect, pressed);
    canvas.brushColor = savedColor;
    canvas.brushClear = savedClear;
    return inner;
}

void DrawCheckBox(TCanvas& canvas, const TRect& rect, bool checked, bool enabled)
{
    canvas.DrawCheckBox(rect, checked, enabled);
}

void DrawHeaderCell(TCanvas& canvas, const TRect& rect, std::string_view text)
{
    // Drawn raised and without a fill, so the background must already be painted. For a cell at
    // {0, 0, 100, 20} the inside is {2, 2, 98, 18} and the text starts at 6, 3.
    const TRect inner = DrawButtonFace(canvas, rect, false, true);
    const bool savedBold = canvas.font.bold;
    canvas.font.bold = true;
    canvas.TextRect(inner, inner.left + 4, inner.top + 1, text);
    canvas.font.bold = savedBold;
}
