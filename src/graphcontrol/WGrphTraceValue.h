#pragma once

#include "graphengine/WGrphDraw.h"
#include "winframe/WActive.h"

#include <string>
#include <string_view>

class TComboBox;
class TStringGrid;

// The value form of the graph control: never shown as a window of its own, its grid GridValue is moved into
// the graph window's value panel and shows the value table of the graph (rows of the chosen interval over the
// graph's window, one or three columns per trace). It keeps the table's text, which the export writes.

namespace plotwing {

class TNodPrepaGrph;

class TGrphTraceValueForm : public TWForm {
public:
    TGrphTraceValueForm(TComponent* owner, const TPathMapper& paths);

    // Builds the graph's value table for the interval (a time scale 0..7) and fills the grid with it.
    void Fill(const graphengine::TWGraph& graph, bool minMax, int interval);
    // The text of the last table (empty when none or freed).
    [[nodiscard]] const std::string& ValueText() const { return m_valueText; }

    TStringGrid& GridValue;

protected:
    void Step(TFormStep step) override;

private:
    const TPathMapper& m_paths;
    std::string m_valueText;
};

// The interval list's smallest index for a graph of that time scale: the quarter hour for the week and month,
// the hour for the year, the minute otherwise. A list below it is moved up to it (hidden while it changes) and the
// default beep sounds; answers whether it moved.
bool ClampValueInterval(TComboBox& intervals, int timeScale);

// The export of the value table: with a preparation and a value text, the save dialog proposes the preparation's
// title made safe for a file name; on OK the text is written to the chosen file, a path of this machine. Answers
// whether a file was written.
bool ExportValueText(TNodPrepaGrph* prepa, std::string_view valueText);
// A title made safe for a file name: characters below 32 or above 126 and " * / : < > ? \ | become "_", blanks
// at both ends go, a final "." becomes "_".
std::string ExportFileName(std::string_view title);

} // namespace plotwing
