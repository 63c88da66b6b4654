/*
 * Passes requests for dialogs, beeps, cursor shapes and mouse moves to the application's backend:
 * the dialog components ask their own application, the free functions the current one. The file
 * and folder dialogs insist on an application, while the others do without one and return a
 * neutral answer. The file and folder dialogs also work on copies, so a cancelled dialog leaves
 * the caller's values alone.
 */
#include "platform/vcl/VclDialogs.h"

#include "platform/os/Check.h"
#include "platform/vcl/VclApplication.h"

TFileDialog::TFileDialog(TComponent* owner, TFileDialogKind kind)
    : TComponent(owner)
    , m_kind(kind)
{ }

bool TFileDialog::Execute()
{
    TApplication* application = Application();
    Check(application != nullptr, "a file dialog needs an application");
    TFileDialogRequest request;
    request.kind = m_kind;
    request.title = title;
    request.fileName = fileName;
    request.filter = filter;
    request.defaultExt = defaultExt;
    request.overwritePrompt = overwritePrompt;
    request.keepCurrentFolder = keepCurrentFolder;
    if (!application->Backend().ExecuteFileDialog(request)) return false;
    // Only the name is taken back; whatever else the backend changed in the request is dropped.
    fileName = std::move(request.fileName);
    return true;
}

bool SelectFolder(const TFolderRequest& request, std::string& folder)
{
    TApplication* application = TApplication::Current();
    Check(application != nullptr, "a folder selection needs an application");
    std::string chosen = folder;
    if (!application->Backend().SelectFolder(request, chosen)) return false;
    folder = std::move(chosen);
    return true;
}

void PlayBeep()
{
    if (TApplication* application = TApplication::Current()) application->Backend().Beep();
}

TShiftState CurrentShiftState()
{
    TApplication* application = TApplication::Current();
    return application ? application->Backend().ShiftState() : TShiftState {};
}

bool TColorDialog::Execute()
{
    TApplication* application = Application();
    return application != nullptr && application->Backend().ExecuteColorDialog(color);
}

namespace {
int g_screenCursor = kCrDefault;
}

// The shape is remembered even without an application, so nested callers can each hand the
// returned value to RestoreScreenCursor, in reverse order.
int SetScreenCursor(int cursor)
{
    const int previous = g_screenCursor;
    g_screenCursor = cursor;
    if (TApplication* application = TApplication::Current()) application->Backend().SetScreenCursor(cursor);
    return previous;
}

void RestoreScreenCursor(int cursor) { (void)SetScreenCursor(cursor); }

bool SetMousePos(TPoint screen)
{
    TApplication* application = TApplication::Current();
    return application != nullptr && application->Backend().SetMousePos(screen);
}
