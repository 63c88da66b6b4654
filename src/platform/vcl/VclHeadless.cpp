#include "platform/vcl/VclHeadless.h"

#include "platform/loop/EventLoop.h"
#include "platform/os/Check.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclControls.h"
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
    }
    return "dialog";
}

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

THeadlessBackend::THeadlessBackend()
    : m_terminal([](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    })
{ }

bool THeadlessBackend::TakeAnswer(TDialogKind kind, TDialogAnswer& answer)
{
    if (m_script.empty()) return false;
    Check(m_script.front().kind == kind,
        std::string("the script answers a ") + KindName(m_script.front().kind) + ", but a " + KindName(kind)
            + " was shown");
    answer = std::move(m_script.front());
    m_script.pop_front();
    return true;
}

TModalResult THeadlessBackend::MessageBox(const TMessageBoxRequest& request)
{
    TShownDialog shown { TDialogKind::MessageBox, request.caption, request.text, request.buttons, request.defaultButton,
        request.defaultButton, false };
    TDialogAnswer answer;
    if (TakeAnswer(TDialogKind::MessageBox, answer)) {
        Check(request.buttons.Has(answer.result),
            std::string("the script presses ") + ModalResultName(answer.result)
                + ", which the message box does not offer");
        shown.result = answer.result;
        shown.scripted = true;
    }
    if (m_terminal) {
        std::string out = "[" + TerminalText(request.caption) + "]\n" + TerminalText(request.text) + "\n";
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
        if (answer.act) answer.act(form);
        result = form.ModalResult() != TModalResult::None ? form.ModalResult() : answer.result;
    } else if (TButton* button = FindDefaultButton(form)) {
        // Nobody is there: the form ends as if Enter had been pressed.
        button->Click();
        result = form.ModalResult();
    }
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
        chosen = menu.Items().Find(answer.text);
        Check(chosen != nullptr, "the script chooses a menu entry that the popup menu does not hold");
        shown.result = TModalResult::Ok;
    }
    m_shown.push_back(std::move(shown));
    return chosen;
}

int TVclBackend::RunOnce(TEventLoop& loop, int maxWaitMs) { return loop.RunOnce(maxWaitMs); }

TSize THeadlessBackend::TextExtent(const TFont& font, std::string_view text) const
{
    const int em = (font.size * 96 + 36) / 72;
    const int width = static_cast<int>((static_cast<long long>(text.size()) * em * 6 + 5) / 10);
    return { font.bold ? width + width / 10 : width, (em * 5 + 2) / 4 };
}
