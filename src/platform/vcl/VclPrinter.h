#pragma once

#include "platform/vcl/VclBackend.h"
#include "platform/vcl/VclControls.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Printing a form. The page is a PDF file (A4, in points) in the work folder the caller names, or the file the
// printer set-up dialog chose; a print command gets it only when the settings name one, and runs from its
// argument vector with the file as its last argument, never through a shell.
struct TPrintSettings {
    std::string folder; // where pages go unless a file was chosen
    std::string fileName; // the file chosen in the set-up dialog (empty: one in the folder)
    std::vector<std::string> printCommand; // program and arguments; empty: the PDF is kept, nothing runs
    std::string copyText = "Copie Ecran"; // the job title's first word, in the current language
    std::string applicationTitle;
};

struct TPrintOutcome {
    std::string fileName; // the page written
    pid_t command = -1; // the print command started, or -1
};

// The page is A4 in points; the header line stands at 5,10 and the form's image begins below it.
constexpr int kPrintPageWidth = 595;
constexpr int kPrintPageHeight = 842;
constexpr int kPrintHeaderSize = 12;
constexpr int kPrintFormTop = 30;
constexpr int kPrintMargin = 5;

// Where the form goes on the page: scaled to the height left, or to the width when it would be wider.
[[nodiscard]] TPrintPlacement PrintPlacement(int formWidth, int formHeight);

// The printer set-up: a save dialog proposing the page's file; the choice is kept in the settings.
[[nodiscard]] bool PrinterSetupDialog(TPrintSettings& settings);

// Prints a screen copy of the form: the job titled copyText + " " + title (the application title when the title
// is empty), the header line now + three blanks + application title + three blanks + the title in double quotes,
// then the form. `now` is the date and time as the caller writes it (empty: dd/mm/yyyy hh:nn:ss of the local
// clock). False and a reason when no page could be made or the folder is missing.
[[nodiscard]] bool PrintForm(TCustomForm& form, std::string_view title, const TPrintSettings& settings,
    TPrintOutcome& outcome, std::string& error, std::string_view now = {});
