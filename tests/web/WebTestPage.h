#pragma once

// A page node for the web server tests, with read and write levels the test sets.

#include "html/HTMLBuffer.h"
#include "tree/Nod.h"

#include <cstdint>
#include <string>

// A node with a page of its own: "PAGE <name> mode=<n> query=<q> level=<l>",
// after applying the posted form.
class TTestPage : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TTestPage", &TNodFolder::StaticClass(), ClassInfo(0, 9401, 98, 0),
            &MakeNod<TTestPage> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    std::uint8_t ReadLevel() const override { return readLevel; }
    std::uint8_t WriteLevel() const override { return writeLevel; }
    void WriteHTMLPage(THTMLPage& html) override
    {
        ++pages;
        (void)html.FindQueryParam("A", parameterA);
        (void)html.ProcessPostedForm();
        html.Clear();
        if (lastModified != 0) html.SetLastModified(lastModified);
        if (!attachment.empty()) html.SetAttachment(2, attachment, false, "txt");
        // Raw bytes, so that tests read the request's facts as they are.
        html.AppendRequestBytes("PAGE " + GetName() + " mode=" + std::to_string(html.PageMode())
            + " query=" + html.Query() + " level=" + std::to_string(html.UserLevel()) + tail);
    }

    TNod* MenuMainPage() override { return mainPage; }

    std::uint8_t readLevel = 0;
    std::uint8_t writeLevel = 0;
    TNod* mainPage = nullptr; // the page the main frame shows beside the node's menu (nil: its own)
    std::int32_t lastModified = 0;
    std::string attachment; // the attachment name the page sets (none when empty)
    std::string tail; // bytes written after the page's facts (a large page)
    int pages = 0;
    std::string parameterA; // the value of the query parameter "A" as the page read it
};
