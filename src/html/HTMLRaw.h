#pragma once

// Internal to the page builder: the attribute and element fragments that the builder's writers share.
// Each composes its markup from literals, escaped texts and numbers only; other folders use the public
// writers of HTMLBuffer.h and HTMLWriters.h.

#include "html/HTMLBuffer.h"

#include <cstdint>
#include <string_view>

// The escaped form of a text (HTMLEscapeAppend) appended to a buffer, at most limit bytes of it.
void HTMLAppendEscaped(TBuffer& out, std::string_view text, std::size_t limit = static_cast<std::size_t>(-1));

class THTMLWriter {
public:
    // Markup composed by a writer of this folder (never text from outside unescaped).
    static void Raw(THTMLBuffer& html, std::string_view markup) { html.Raw(markup); }
    // ` name="<escaped value>"`.
    static void Attr(THTMLBuffer& html, std::string_view name, std::string_view value);
    // The same, nothing for an empty value.
    static void AttrIf(THTMLBuffer& html, std::string_view name, std::string_view value);
    // ` style="<css>"`, nothing for an empty text; the css is escaped as a script attribute (quotes).
    static void StyleAttr(THTMLBuffer& html, std::string_view css);
    static void SizeAttr(THTMLBuffer& html, std::int32_t n);
    // CR "<input" and the type, with the element style for text, password, button, submit and reset.
    static void InputBegin(THTMLBuffer& html, int type);
    // A text input opened with its id, name, value and size (each left out when empty or 0); the caller
    // adds what else it needs and closes the tag.
    static void TextInputBegin(
        THTMLBuffer& html, std::string_view id, std::string_view name, std::string_view value, std::int32_t size);
};
