/*
 * Prints a form as a PDF page: works out the form's place on the page, the job title, the header
 * and the file name, then hands these to the application's backend. The set-up dialog and the
 * print function meet only in the caller's settings: a file chosen in the dialog is stored there,
 * and later prints then write to it instead of to a file in the folder. A print command, when set,
 * starts only after the backend has reported success.
 */
#include "platform/vcl/VclPrinter.h"

#include "platform/os/Spawn.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclDialogs.h"

#include <algorithm>
#include <ctime>
#include <sys/stat.h>

namespace {

std::string LocalNowText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
    return text;
}

// A file name made of the title: what could leave the folder or trouble a program reading the name is
// replaced.
std::string PageFileName(std::string_view title)
{
    std::string name;
    for (const char c : title) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == ' '
            || c == '-' || c == '_';
        // Works byte by byte, so dots and slashes go too: "Map 1/2" becomes "Map 1_2".
        name += plain ? c : '_';
    }
    // A title such as "///" has become "___" by now, which names nothing, so it gets the fixed
    // name.
    if (name.empty() || name.find_first_not_of(" _") == std::string::npos) name = "Copie Ecran";
    return name + ".pdf";
}

std::string InFolder(const std::string& folder, const std::string& name)
{
    // "/tmp" and "/tmp/" both give "/tmp/a.pdf".
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

TPrintPlacement PrintPlacement(int formWidth, int formHeight)
{
    TPrintPlacement placement;
    // At least 1, so that the divisions below never meet a zero size.
    const int width = std::max(1, formWidth);
    const int height = std::max(1, formHeight);
    const double pageWidth = kPrintPageWidth - 2 * kPrintMargin;
    const double pageHeight = kPrintPageHeight - kPrintFormTop - kPrintMargin;
    // The room is 585 by 807 points. A form of 1170 by 600 would fit the height at 1.345 but then
    // be far too wide, so the width decides: scale 0.5, form from 5,30 to 590,330.
    placement.scale = pageHeight / height;
    if (width * placement.scale > pageWidth) placement.scale = pageWidth / width;
    placement.form = { kPrintMargin, kPrintFormTop, kPrintMargin + static_cast<int>(width * placement.scale),
        kPrintFormTop + static_cast<int>(height * placement.scale) };
    return placement;
}

bool PrinterSetupDialog(TPrintSettings& settings)
{
    TApplication* application = TApplication::Current();
    if (application == nullptr) return false;
    TFileDialogRequest request;
    request.kind = TFileDialogKind::Save;
    request.title = "PDF";
    request.fileName
        = settings.fileName.empty() ? InFolder(settings.folder, PageFileName(settings.copyText)) : settings.fileName;
    request.filter = "PDF|*.pdf";
    request.defaultExt = "pdf";
    request.overwritePrompt = true;
    request.keepCurrentFolder = true;
    // A cancelled dialog leaves the settings as they were.
    if (!application->Backend().ExecuteFileDialog(request) || request.fileName.empty()) return false;
    settings.fileName = request.fileName;
    return true;
}

bool PrintForm(TCustomForm& form, std::string_view title, const TPrintSettings& settings, TPrintOutcome& outcome,
    std::string& error, std::string_view now)
{
    TApplication* application = form.Application();
    if (application == nullptr) {
        error = "no application";
        return false;
    }
    const std::string shown = title.empty() ? settings.applicationTitle : std::string(title);
    TPrintRequest request;
    request.jobTitle = settings.copyText + " " + shown;
    request.header = (now.empty() ? LocalNowText() : std::string(now)) + "   " + settings.applicationTitle + "   \""
        + shown + "\"";
    // A chosen file wins over the folder, which is then not even looked at.
    if (!settings.fileName.empty()) {
        request.fileName = settings.fileName;
    } else {
        struct stat info { };
        if (settings.folder.empty() || ::stat(settings.folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            error = "no work folder to print into";
            return false;
        }
        request.fileName = InFolder(settings.folder, PageFileName(shown));
    }
    if (!application->Backend().PrintForm(form, request, error)) return false;
    // Set before the command starts: when the command fails, the result is false but the outcome
    // still names the page that was written.
    outcome.fileName = request.fileName;
    outcome.command = -1;
    if (!settings.printCommand.empty()) {
        std::vector<std::string> argv = settings.printCommand;
        argv.push_back(request.fileName);
        outcome.command = OsSpawn(argv, {}, true);
        if (outcome.command < 0) {
            error = "the print command could not start";
            return false;
        }
    }
    return true;
}
