#include "graphcontrol/ControlRoadCheck.h"

#include "graphcontrol/Main.h"
#include "graphcontrol/WGrphGraphic.h"
#include "graphcontrol/WGrphPrepa.h"

#include <cstdlib>

namespace plotwing {

TControlRoadCheck TControlRoadCheck::FromEnvironment()
{
    TControlRoadCheck check;
    if (const char* shot = std::getenv("DORVAN_PLOTWING_TEST_SHOT")) check.shotPath = shot;
    const char* print = std::getenv("DORVAN_PLOTWING_TEST_PRINT");
    check.print = print != nullptr && *print != '\0';
    return check;
}

void TControlRoadCheck::Tick(TMainGraphFiche& main, const TGrab& grab)
{
    if (m_done || (shotPath.empty() && !print)) return;
    TGraphicForm* window = main.GraphicForm();
    const graphengine::TWGraph* graph = window != nullptr ? window->Graph() : nullptr;
    if (graph == nullptr || !graph->LayoutDone() || window->CurrentPrepa() == nullptr) return;
    bool samples = false;
    for (int i = 1; i <= graphengine::kGraphCurveMax && !samples; ++i) {
        const graphengine::TGraphListStep* list = graph->List(i);
        samples = list != nullptr && list->Count > 0;
    }
    if (!samples) return;
    m_done = true;
    if (!shotPath.empty() && grab) (void)grab(main, shotPath);
    if (print) {
        TPrintSettings settings = main.PrintSettings();
        settings.fileName.clear();
        std::string title = window->CurrentPrepa()->Title();
        const std::string memo = window->CurrentPrepa()->GetPropText(TNodPrepaGrph::kPropMemo);
        if (!memo.empty()) title += " (" + memo + ")";
        TPrintOutcome outcome;
        std::string error;
        (void)PrintForm(*window, title, settings, outcome, error);
    }
}

} // namespace plotwing
