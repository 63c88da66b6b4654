#pragma once

// The small shared tools of the window forms: message and question boxes with the program's
// caption, the one-line input dialog, the open and save file dialogs with their filters, the folder
// selection, the beep and key state, and the drawing operations of owner-drawn grids. A box asked
// while the main tick runs pauses the tick until it is answered.

#include "platform/vcl/VclControls.h"
#include "platform/vcl/VclStdCtrls.h"

#include <cstddef>
#include <string>
#include <string_view>

// The caption of every box of the program.
inline constexpr std::string_view kDlgCaption = "Dorvan-Tool";

// OK; warning icon.
void DlgWarning(std::string_view text);
// OK and Cancel, default Cancel; true on OK.
[[nodiscard]] bool DlgOkCancel(std::string_view text);
// Yes and No, default Yes; true on Yes.
[[nodiscard]] bool DlgYesNo(std::string_view text);
// Yes and No, default No; true on Yes.
[[nodiscard]] bool DlgYesNoDefNo(std::string_view text);

// The input dialog: a form with one edit and the OK and Cancel buttons.
class TDlgFiche : public TForm {
public:
    explicit TDlgFiche(TComponent* owner);
    TEdit& DlgZoneEdite;
    TButton& DlgBpOk;
    TButton& DlgBpCancel;
};

// Shows the input dialog with the text; on OK the edited text (cut to maxLength) is copied back and
// the answer is true; otherwise the text is left as it was. editLimit bounds what can be typed (0:
// no bound).
[[nodiscard]] bool DlgInput(
    std::string_view caption, std::string& text, std::size_t maxLength, bool password, int editLimit);

// The open dialog: on OK the chosen name (cut to maxLength) is copied back and the answer is true.
[[nodiscard]] bool DlgOpenFile(
    std::string& fileName, std::size_t maxLength, std::string_view title, std::string_view filter);
// The save dialog: the same, with a default extension and a question before a file is overwritten.
[[nodiscard]] bool DlgSaveFile(std::string& fileName, std::size_t maxLength, std::string_view title,
    std::string_view defaultExt, std::string_view filter);
// "Text File|*.TXT" and "UpDate File|*.HEX" in the current language.
[[nodiscard]] std::string TxtFileFilter();
[[nodiscard]] std::string HexFileFilter();
// The chosen folder, or the initial folder when cancelled.
[[nodiscard]] std::string DlgSelectFolder(std::string_view caption, std::string_view root, std::string_view initial);

void PlayDefaultBeep();
// Bit 0 Shift, bit 1 Alt, bit 2 Ctrl, from the keys held now.
[[nodiscard]] int GetShiftState();

// Drawing of owner-drawn grids.
[[nodiscard]] TRect RectInflate(const TRect& rect, int margin);
[[nodiscard]] TPoint MakePoint(int x, int y);
// Draws the 3D frame of a cell; answers the inner rectangle (the rectangle shrunk by 2).
TRect DrawFrame3D(TCanvas& canvas, const TRect& rect, bool pressed);
// A button face (filled unless withoutFill) with its frame; the brush is restored. Answers the
// inner rectangle.
TRect DrawButtonFace(TCanvas& canvas, const TRect& rect, bool pressed, bool withoutFill);
void DrawCheckBox(TCanvas& canvas, const TRect& rect, bool checked, bool enabled);
// A raised header cell with its text in bold, cut off at the cell.
void DrawHeaderCell(TCanvas& canvas, const TRect& rect, std::string_view text);
