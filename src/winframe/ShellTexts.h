#pragma once

#include <string>

// The texts of the program's own windows and boxes, in the five languages of the text store
// ("fr|en|de|it|es"); ShellText picks the current language's field (the French one where a field is
// missing), as every translated text of the store is read.
enum class TShellText : unsigned char {
    FatalError, // "Fatal Error"
    WouldYouQuit, // "Would you like to quit ?"
    ReallyQuit, // "Do you really want to quit"
    SaveChanges, // "Would you like to save changes ?"
    TextFile, // "Text File"
    UpdateFile, // "UpDate File" (no German field)
    Cancel, // "Cancel"
};

[[nodiscard]] std::string ShellText(TShellText text);
