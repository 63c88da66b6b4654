/*
 * Answers dialogs without a screen, prints into memory and measures text by arithmetic, so results
 * do not depend on a display or installed fonts. Each dialog takes the next answer from the
 * script; once the script is empty, a message box gives its default button, a form is ended
 * through its default button and the rest are cancelled. Every completed dialog is logged in
 * m_shown, and every print job in m_printJobs. Script answers are used strictly in order, so they
 * must match the sequence in which the program opens its dialogs.
 */
#include "platform/vcl/VclHeadless.h"

#include "platform/loop/EventLoop.h"
#include "platform/os/Check.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclControls.h"
#include "platform/vcl/VclPrinter.h"
#include "platform/vcl/VclStdCtrls.h"
#include "platform/vcl/VclText.h"

#include <cstdio>

namespace {

const char* KindName(TDialogKind kind)
{
    switch (kind) {
    case TDialogKind::MessageBox:
        return "message box";
    case TDialogKind::ModalForm:
        return "modal form";
    case TDialogKind::FileDialog:
        return "file dialog";
    case TDialogKind::Folder:
        return "folder selection";
    case TDialogKind::PopupMenu:
        return "popup menu";
    case TDialogKind::Color:
        return "colour dialog";
    }
    return "dialog";
}

// Searches depth first in child order, looking through a container's children before its next
// sibling; the first enabled default button wins. Null means that the form has none.
TButton* FindDefaultButton(TWinControl& parent)
{
    for (std::size_t i = 0; i < parent.ControlCount(); ++i) {
        TControl& control = parent.Control(i);
        if (auto* button = dynamic_cast<TButton*>(&control); button && button->Default() && button->Enabled())
            return button;
        if (auto* inner = dynamic_cast<TWinControl*>(&control))
            if (TButton* found = FindDefaultButton(*inner)) return found;
    }
    return nullptr;
}

} // namespace

TDialogAnswer TDialogAnswer::Button(TModalResult button) { return { TDialogKind::MessageBox, button, {}, {} }; }

// `result` is a fallback: ShowModal uses it only when the form still has no modal result after
// `act` has run.
TDialogAnswer TDialogAnswer::Form(TModalResult result, std::function<void(TCustomForm&)> act)
{
    return { TDialogKind::ModalForm, result, {}, std::move(act) };
}

TDialogAnswer TDialogAnswer::File(std::string fileName)
{
    return { TDialogKind::FileDialog, TModalResult::Ok, std::move(fileName), {} };
}

TDialogAnswer TDialogAnswer::Folder(std::string folder)
{
    return { TDialogKind::Folder, TModalResult::Ok, std::move(folder), {} };
}

TDialogAnswer TDialogAnswer::Cancel(TDialogKind kind) { return { kind, TModalResult::Cancel, {}, {} }; }

TDialogAnswer TDialogAnswer::Menu(std::string caption)
{
    return { TDialogKind::PopupMenu, TModalResult::Ok, std::move(caption), {} };
}

TDialogAnswer TDialogAnswer::Colour(TColor color)
{
    TDialogAnswer answer { TDialogKind::Color, TModalResult::Ok, {}, {} };
    // Set separately because the initialiser above covers just the kind, result, text and action.
    answer.color = color;
    return answer;
}

THeadlessBackend::THeadlessBackend()
    : m_terminal([](std::string_view text) {
        // Written by length, since a string_view need not end in a zero byte.
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    })
{ }

// False means that the script is used up and the caller applies its own default. A next answer of
// another kind fails the check instead of being skipped, so a script that has got out of step
// shows up at the first wrong dialog.
bool THeadlessBackend::TakeAnswer(TDialogKind kind, TDialogAnswer& answer)
{
    if (m_script.empty()) return false;
    Check(m_script.front().kind == kind,
        std::string("the script answers a ") + KindName(m_script.front().kind) + ", but a " + KindName(kind)
            + " was shown");
    answer = std::move(m_script.front());
    // Removed before the caller acts on it, so a dialog opened from within a form's action finds
    // the following answer at the front.
    m_script.pop_front();
    return true;
}

TModalResult THeadlessBackend::MessageBox(const TMessageBoxRequest& request)
{
    // The result starts as the default button, which stands unless the script replaces it.
    TShownDialog shown { TDialogKind::MessageBox, request.caption, request.text, request.buttons, request.defaultButton,
        request.defaultButton, false };
    TDialogAnswer answer;
    if (TakeAnswer(TDialogKind::MessageBox, answer)) {
        // A script can press only a button that the box really has.
        Check(request.buttons.Has(answer.result),
            std::string("the script presses ") + ModalResultName(answer.result)
                + ", which the message box does not offer");
        shown.result = answer.result;
        shown.scripted = true;
    }
    if (m_terminal) {
        std::string out = "[" + TerminalText(request.caption) + "]\n" + TerminalText(request.text) + "\n";
        // Buttons are listed in one fixed order, with a star after the default. The last line then
        // names the result and marks it as the default when no script chose it.
        for (TModalResult button : kMsgButtonOrder) {
            if (!request.buttons.Has(button)) continue;
            out += " [";
            out += ModalResultName(button);
            out += button == request.defaultButton ? "*]" : "]";
        }
        out += std::string(" -> ") + ModalResultName(shown.result) + (shown.scripted ? "\n" : " (default)\n");
        m_terminal(out);
    }
    m_shown.push_back(std::move(shown));
    // `shown` has been moved from, so the result is read from the stored entry.
    return m_shown.back().result;
}

TModalResult THeadlessBackend::ShowModal(TCustomForm& form)
{
    TShownDialog shown { TDialogKind::ModalForm, form.Caption(), {}, {}, TModalResult::None, TModalResult::None,
        false };
    TDialogAnswer answer;
    TModalResult result = TModalResult::None;
    if (TakeAnswer(TDialogKind::ModalForm, answer)) {
        shown.scripted = true;
        // The action may open further dialogs. These take the next answers and are logged before
        // this form, whose entry is added only when it ends: a form whose action opens a message
        // box gives the log message box, then form.
        if (answer.act) answer.act(form);
        // A result set by the form itself, for instance through a button the action clicked,
        // outranks the one in the script.
        result = form.ModalResult() != TModalResult::None ? form.ModalResult() : answer.result;
    } else if (TButton* button = FindDefaultButton(form)) {
        // Nobody is there: the form ends as if Enter had been pressed.
        button->Click();
        result = form.ModalResult();
    }
    // Covers a form without a default button as well as one whose button set no result, so callers
    // never receive None.
    if (result == TModalResult::None) result = TModalResult::Cancel;
    shown.result = result;
    m_shown.push_back(std::move(shown));
    return result;
}

bool THeadlessBackend::ExecuteFileDialog(TFileDialogRequest& request)
{
    TShownDialog shown { TDialogKind::FileDialog, request.title, request.fileName, {}, TModalResult::Cancel,
        TModalResult::Cancel, false };
    TDialogAnswer answer;
    if (TakeAnswer(TDialogKind::FileDialog, answer)) {
        shown.scripted = true;
        shown.result = answer.result;
        // The log keeps the name first proposed, while the request receives the scripted one. On
        // any other result the request is untouched.
        if (answer.result == TModalResult::Ok) request.fileName = answer.text;
    }
    m_shown.push_back(std::move(shown));
    return m_shown.back().result == TModalResult::Ok;
}

bool THeadlessBackend::SelectFolder(const TFolderRequest& request, std::string& folder)
{
    TShownDialog shown { TDialogKind::Folder, request.caption, request.initialFolder, {}, TModalResult::Cancel,
        TModalResult::Cancel, false };
    TDialogAnswer answer;
    if (TakeAnswer(TDialogKind::Folder, answer)) {
        shown.scripted = true;
        shown.result = answer.result;
        if (answer.result == TModalResult::Ok) folder = answer.text;
    }
    m_shown.push_back(std::move(shown));
    return m_shown.back().result == TModalResult::Ok;
}

TMenuItem* THeadlessBackend::PopupMenu(TPopupMenu& menu, TPoint at)
{
    (void)at;
    TShownDialog shown { TDialogKind::PopupMenu, menu.Name(), {}, {}, TModalResult::Cancel, TModalResult::Cancel,
        false };
    TDialogAnswer answer;
    TMenuItem* chosen = nullptr;
    if (TakeAnswer(TDialogKind::PopupMenu, answer)) {
        shown.scripted = true;
        shown.text = answer.text;
        // The entry is looked up by the scripted caption and returned to the caller, not clicked
        // here. Without a script the answer is null and the log says Cancel.
        chosen = menu.Items().Find(answer.text);
        Check(chosen != nullptr, "the script chooses a menu entry that the popup menu does not hold");
        shown.result = TModalResult::Ok;
    }
    m_shown.push_back(std::move(shown));
    return chosen;
}

bool THeadlessBackend::ExecuteColorDialog(TColor& color)
{
    TShownDialog shown { TDialogKind::Color, {}, {}, {}, TModalResult::Cancel, TModalResult::Cancel, false };
    TDialogAnswer answer;
    if (TakeAnswer(TDialogKind::Color, answer)) {
        shown.scripted = true;
        shown.result = answer.result;
        // The top byte is dropped, leaving the three colour bytes.
        if (answer.result == TModalResult::Ok) color = answer.color & 0xFFFFFF;
    }
    m_shown.push_back(std::move(shown));
    return m_shown.back().result == TModalResult::Ok;
}

namespace {

// The canvases of the form's painted controls, each copied to where the page shows it.
void CollectPainted(TWinControl& parent, int left, int top, const TPrintPlacement& placement, TCanvas& page)
{
    for (std::size_t i = 0; i < parent.ControlCount(); ++i) {
        TControl& control = parent.Control(i);
        // Skipping a hidden control skips everything inside it too.
        if (!control.Visible()) continue;
        const int x = left + control.Left();
        const int y = top + control.Top();
        if (auto* box = dynamic_cast<TPaintBox*>(&control)) {
            // Painted right before the copy, so that the operations taken below reflect the
            // control's present state.
            box->Paint();
            TCanvasImage image;
            image.width = box->Width();
            image.height = box->Height();
            image.ops = box->Canvas().Ops();
            image.points = box->Canvas().Points();
            // Both edges are scaled from form coordinates instead of scaling the width, so
            // neighbours meet without a gap. At scale 1.5 and origin 100, a box from 11 to 21
            // covers 116 to 131, and one starting at 21 also begins at 131.
            const auto at = [&](int v, int origin) { return origin + static_cast<int>(v * placement.scale); };
            page.CopyRect({ at(x, placement.form.left), at(y, placement.form.top),
                              at(x + image.width, placement.form.left), at(y + image.height, placement.form.top) },
                image, { 0, 0, image.width, image.height });
        }
        // Children are placed relative to their parent, so the position summed so far is handed
        // down.
        if (auto* inner = dynamic_cast<TWinControl*>(&control)) CollectPainted(*inner, x, y, placement, page);
    }
}

} // namespace

// Records a page instead of printing it. The order matters, as later operations cover earlier
// ones: header, form background, then the paint boxes, which are the only controls copied to the
// page. The job keeps the operations together with the points they index.
bool THeadlessBackend::PrintForm(TCustomForm& form, const TPrintRequest& request, std::string& error)
{
    (void)error;
    const TPrintPlacement placement = PrintPlacement(form.Width(), form.Height());
    TCanvas page(form);
    page.BeginPaint();
    page.font.size = kPrintHeaderSize;
    // The header is written without a background; the brush is made solid again for the fill that
    // follows.
    page.brushClear = true;
    page.TextOut(kPrintMargin, 10, request.header);
    page.brushClear = false;
    page.brushColor = form.Color();
    page.FillRect(placement.form);
    CollectPainted(form, 0, 0, placement, page);
    m_printJobs.push_back({ request, page.Ops(), page.Points() });
    return true;
}

int TVclBackend::RunOnce(TEventLoop& loop, int maxWaitMs) { return loop.RunOnce(maxWaitMs); }

TSize THeadlessBackend::TextExtent(const TFont& font, std::string_view text) const
{
    const int em = (font.size * 96 + 36) / 72;
    const int width = static_cast<int>((static_cast<long long>(text.size()) * em * 6 + 5) / 10);
    return { font.bold ? width + width / 10 : width, (em * 5 + 2) / 4 };
}
