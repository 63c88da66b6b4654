/*
 * Answers the pages' questions about settings, skin, time and start page through the functions
 * stored in the current context's environment. Each helper looks its function up at the call and
 * falls back to a neutral value or the kernel's clock when none is set, so another current context
 * changes the answers at once.
 */
#include "html/HTMLEnvironment.h"

#include "html/HTMLContext.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"

THTMLContext& HTMLContext()
{
    if (THTMLContext* current = THTMLContext::Current()) return *current;
    // Built at the first call that finds no current context and kept until the program ends, so
    // references to it stay valid and settings put there last between such calls.
    static THTMLContext base { TNestedBase {} };
    return base;
}

THTMLEnvironment& HTMLEnvironment() { return HTMLContext().environment; }

std::string HTMLSiteIdentity()
{
    const auto& f = HTMLEnvironment().siteIdentity;
    return f ? f() : std::string();
}

bool HTMLAutoLanguage()
{
    const auto& f = HTMLEnvironment().autoLanguage;
    return f ? f() : false;
}

std::string HTMLHelpLink()
{
    const auto& f = HTMLEnvironment().helpLink;
    return f ? f() : std::string();
}

bool HTMLHelpLinkIsDefault()
{
    const auto& f = HTMLEnvironment().helpLinkIsDefault;
    return f ? f() : true;
}

std::string GUISkinValue(int id)
{
    const auto& f = HTMLEnvironment().skinValue;
    return f ? f(id) : std::string();
}

std::string HTMLLocalTimeText(int format)
{
    const auto& f = HTMLEnvironment().localTimeText;
    return f ? f(format) : SecondsToText(NowLocal(), format);
}

std::string HTMLTimeText(std::int32_t time, int format)
{
    const auto& f = HTMLEnvironment().timeText;
    return f ? f(time, format) : SecondsToText(time, format);
}

std::string HTMLTimeTextOrNever(std::int32_t time, int format)
{
    return time == 0 ? IntlPick("Jamais|Never|Nie|Mai|Nunca") : HTMLTimeText(time, format);
}

std::int32_t HTMLNowSeconds()
{
    const auto& f = HTMLEnvironment().nowSeconds;
    return f ? f() : Now();
}

std::string WebStartPagePath()
{
    const auto& f = HTMLEnvironment().startPagePath;
    return f ? f() : std::string("/");
}
