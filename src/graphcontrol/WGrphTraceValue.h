#pragma once

#include "graphengine/WGrphDraw.h"
#include "winframe/WActive.h"

#include <string>

class TStringGrid;

// The value form of the graph control: never shown as a window of its own, its grid GridValue is moved into
// the graph window's value panel and shows the value table of the graph (rows of the chosen interval over the
// graph's window, one or three columns per trace). It keeps the table's text, which the export writes.

namespace plotwing {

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

} // namespace plotwing
