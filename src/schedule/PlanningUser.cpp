// The users' week plannings: a user's DiffPlanning is a weekly schedule whose period chooses the user's
// diffusion argument. The user page (a layer below) shows and posts it through these two.

#include "html/HTMLBuffer.h"
#include "schedule/Planning.h"
#include "web/WebContext.h"

namespace {

void WriteUserPlanning(THTMLPage& html, TNod& node, bool editable)
{
    auto* planning = node.As<TNodPlanning>();
    if (planning == nullptr) return;
    // The user's week has no manual hold: the periods are the arguments, chosen by the plan alone.
    TPlanningActor actor;
    actor.editable = editable && planning->MayEdit(html.Request());
    actor.manualControls = false;
    planning->WriteEditor(html, &actor);
}

void PostUserPlanning(THTMLPage& html, TNod& node, std::string_view text, int code)
{
    auto* planning = node.As<TNodPlanning>();
    if (planning == nullptr || !planning->MayEdit(html.Request())) return;
    planning->OnWebCommand(html, text, code, html.CommandA(), html.CommandB());
}

} // namespace

void RegisterUserPlanningPages()
{
    WebContext().userPlanningWrite = &WriteUserPlanning;
    WebContext().userPlanningPost = &PostUserPlanning;
}
