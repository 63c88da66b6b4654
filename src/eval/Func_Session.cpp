// The web session functions (group "Session"): the session of the request that the current page builder
// serves. Without a builder or without a session they answer false, 0 or an empty text; names are cut at
// 19 characters and values at 255, as the session keeps them.

#include "eval/Func_Call.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLContext.h"
#include "html/HTMLSession.h"
#include "kernel/K2ToolStr.h"
#include "tree/Nod.h"

#include <string>

namespace {

// Gives null when there is no session service or the builder's session number is 0, so callers
// test the pointer before using it.
THTMLSessionRecord* SessionOf(const THTMLBuffer& html)
{
    THTMLSessionService* service = HTMLSessionService();
    return service != nullptr && html.SessionNumber() != 0 ? service->FindSession(html.SessionNumber()) : nullptr;
}

} // namespace

bool FuncCallSession(TEvalFunction function, TFuncCall& call)
{
    // Relies on the session functions standing together in the enumeration, from SessStop to
    // SessVarClear.
    if (function < TEvalFunction::SessStop || function > TEvalFunction::SessVarClear) return false;
    // The default answer is written first, so the exits below can leave without setting a result
    // of their own.
    switch (function) {
    case TEvalFunction::SessStop:
        break; // no result: the error item
    case TEvalFunction::SessStartDate:
        call.SetAnalog(0);
        break;
    case TEvalFunction::SessUserPath:
    case TEvalFunction::SessVarRead:
        call.SetText({});
        break;
    default:
        call.SetDigital(false);
        break;
    }
    THTMLBuffer* html = HTMLContext().current;
    if (html == nullptr) return true;
    THTMLSessionRecord* session = SessionOf(*html);
    switch (function) {
    case TEvalFunction::SessStop:
        html->EndSession();
        break;
    case TEvalFunction::SessStartDate:
        if (session != nullptr) call.SetAnalog(session->CreationTime());
        break;
    case TEvalFunction::SessUserPath:
        if (session != nullptr && session->User() != nullptr) call.SetText(session->User()->GetRootPath());
        break;
    case TEvalFunction::SessVarExiste: {
        // The name is cut the same way in each variable function, so a 25-character name is
        // written and looked up by its same first 19 characters.
        const std::string name = StrCut(call.NextText(), kSessionNameMax);
        call.SetDigital(session != nullptr && !name.empty() && session->HasValue(name));
        break;
    }
    case TEvalFunction::SessVarWrite: {
        const std::string name = StrCut(call.NextText(), kSessionNameMax);
        bool present = false;
        const std::string value = call.NextText(&present);
        // A missing value is refused, while an empty text given as the value still reaches
        // SetSessionVar.
        call.SetDigital(session != nullptr && !name.empty() && present && html->SetSessionVar(name, value));
        break;
    }
    case TEvalFunction::SessVarRead: {
        const std::string name = StrCut(call.NextText(), kSessionNameMax);
        // The second argument is the fallback: it is the answer when there is no session or the
        // name is empty.
        std::string value = call.NextText();
        if (session != nullptr && !name.empty()) (void)session->GetValue(name, value);
        call.SetText(value);
        break;
    }
    case TEvalFunction::SessVarClear: {
        bool present = false;
        const std::string name = StrCut(call.NextText(&present), kSessionNameMax);
        // A name given but empty answers false and clears nothing; only a missing argument passes
        // the empty name on to ClearSessionVar.
        if (present && name.empty()) break;
        call.SetDigital(session != nullptr && html->ClearSessionVar(name));
        break;
    }
    default:
        break;
    }
    return true;
}
