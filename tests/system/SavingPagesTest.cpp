// Every page with fields saves them, through the web server's own dispatch over the program's own tree. As
// Admin, the test follows every top menu and every entry (the main page each entry opens and every item of the
// trees of its choice panel), and every tab of each page reached, as the browser shell offers them. Each page
// answers 200; a field named by a node (the fields a post writes) that the page offers must have a way to be
// posted: a Validate button, or a list that posts on its change. On each page one field is changed to a safe
// value, the page's form posted as a browser posts it (every field of the form, the button that was pressed),
// the page asked again and the value found; then the old value is posted back from the page the post answered
// and found the same way. The explorer's views, which show any node, are only checked, not changed. Fields that
// would cut the program off from its users (the web server and its network, the accounts, the languages) are
// never changed. The browser's walk over the same pages (tests/browser/menus.mjs, DORVAN_MENUS=pages) keeps
// what needs a browser: the fields a page shows once its scripts have run, script errors, the clicks, the
// pictures; tests/browser/saving.mjs moves a service's port through its page and a restart.

#include "kernel/K2Intl.h"
#include "system/ShellPages.h"
#include "web/WebTestRequest.h"
#include "windows/ShellFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// ---- A page read as the browser reads its markup (without running its scripts)

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Character references as the page's charset (windows-1252) reads them: "&nbsp;" is the byte A0.
std::string Decoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t end = text.find(';', i);
        if (end == std::string_view::npos || end - i > 8) {
            out += '&';
            continue;
        }
        const std::string name(text.substr(i + 1, end - i - 1));
        std::optional<unsigned> code;
        if (name == "amp")
            code = '&';
        else if (name == "lt")
            code = '<';
        else if (name == "gt")
            code = '>';
        else if (name == "quot")
            code = '"';
        else if (name == "apos")
            code = '\'';
        else if (name == "nbsp")
            code = 0xA0;
        else if (name.size() > 1 && name[0] == '#')
            code = static_cast<unsigned>(std::strtoul(name.c_str() + 1, nullptr, 10));
        if (!code || *code > 0xFF) {
            out += '&';
            continue;
        }
        out += static_cast<char>(*code);
        i = end;
    }
    return out;
}

// A text as a person reads it: decoded, its non-breaking spaces plain ones.
std::string Plain(std::string_view text)
{
    std::string out = Decoded(text);
    std::replace(out.begin(), out.end(), '\xA0', ' ');
    return out;
}

struct TTag {
    std::string name; // lower case; "/td" for an end tag
    std::vector<std::pair<std::string, std::string>> attributes; // names lower case, values decoded
    std::string text; // a textarea's content (decoded); else the markup that follows the tag up to the next one

    bool Has(std::string_view attribute) const
    {
        return std::any_of(attributes.begin(), attributes.end(), [&](const auto& a) { return a.first == attribute; });
    }
    std::string Get(std::string_view attribute) const
    {
        for (const auto& [name, value] : attributes)
            if (name == attribute) return value;
        return {};
    }
    bool StyleHides() const
    {
        std::string style = Lower(Get("style"));
        std::erase(style, ' ');
        return style.find("display:none") != std::string::npos;
    }
};

// The tags of a page in order; what scripts and styles hold is no markup.
std::vector<TTag> Tags(const std::string& page)
{
    std::vector<TTag> tags;
    std::size_t at = 0;
    while ((at = page.find('<', at)) != std::string::npos) {
        if (page.compare(at, 4, "<!--") == 0) {
            const std::size_t end = page.find("-->", at);
            at = end == std::string::npos ? page.size() : end + 3;
            continue;
        }
        std::size_t i = at + 1;
        const bool closing = i < page.size() && page[i] == '/';
        if (closing) ++i;
        std::size_t nameEnd = i;
        while (
            nameEnd < page.size() && (std::isalnum(static_cast<unsigned char>(page[nameEnd])) || page[nameEnd] == '!'))
            ++nameEnd;
        if (nameEnd == i) {
            ++at;
            continue;
        }
        TTag tag;
        tag.name = (closing ? "/" : "") + Lower(std::string_view(page).substr(i, nameEnd - i));
        i = nameEnd;
        while (i < page.size() && page[i] != '>') {
            if (std::isspace(static_cast<unsigned char>(page[i])) || page[i] == '/') {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < page.size() && !std::isspace(static_cast<unsigned char>(page[end])) && page[end] != '='
                && page[end] != '>')
                ++end;
            std::string name = Lower(std::string_view(page).substr(i, end - i));
            i = end;
            while (i < page.size() && std::isspace(static_cast<unsigned char>(page[i]))) ++i;
            std::string value;
            if (i < page.size() && page[i] == '=') {
                ++i;
                while (i < page.size() && std::isspace(static_cast<unsigned char>(page[i]))) ++i;
                if (i < page.size() && (page[i] == '"' || page[i] == '\'')) {
                    const std::size_t close = page.find(page[i], i + 1);
                    const std::size_t stop = close == std::string::npos ? page.size() : close;
                    value = Decoded(std::string_view(page).substr(i + 1, stop - i - 1));
                    i = std::min(stop + 1, page.size());
                } else {
                    std::size_t stop = i;
                    while (stop < page.size() && !std::isspace(static_cast<unsigned char>(page[stop]))
                        && page[stop] != '>')
                        ++stop;
                    value = Decoded(std::string_view(page).substr(i, stop - i));
                    i = stop;
                }
            }
            if (!name.empty()) tag.attributes.emplace_back(std::move(name), std::move(value));
        }
        at = std::min(i + 1, page.size());
        // Raw text: up to its own end tag.
        if (tag.name == "script" || tag.name == "style" || tag.name == "textarea" || tag.name == "title") {
            const std::string lower = Lower(std::string_view(page).substr(at));
            const std::size_t end = lower.find("</" + tag.name);
            const std::size_t stop = end == std::string::npos ? page.size() : at + end;
            if (tag.name == "textarea") {
                std::string content = Decoded(std::string_view(page).substr(at, stop - at));
                // The newline just after the start tag is not the field's.
                if (content.starts_with("\r\n"))
                    content.erase(0, 2);
                else if (content.starts_with("\n"))
                    content.erase(0, 1);
                tag.text = std::move(content);
            }
            at = stop;
        } else {
            const std::size_t next = page.find('<', at);
            tag.text = page.substr(at, (next == std::string::npos ? page.size() : next) - at);
        }
        tags.push_back(std::move(tag));
    }
    return tags;
}

// A form control as the page writes it, with what the markup says of it being shown: an element hidden by
// its style or by a container's, or a row of a folded group (the page's start script folds them).
struct TControl {
    std::string name, kind; // kind: "text", "password", "checkbox", "select", "textarea", "hidden", "image", ...
    std::string value;
    bool checked = false;
    bool disabled = false, readOnly = false, shown = true;
    bool postsOnChange = false;
    bool companion = false; // the hidden twin of a check box that posts its cleared state
    std::vector<std::pair<std::string, bool>> options; // a list's values, and which is chosen
    int form = -1; // the form it belongs to (its index), -1 for none
};

struct TForm {
    std::string action;
};

struct TLink {
    std::string text, href;
};

struct TPageMarkup {
    std::vector<TForm> forms;
    std::vector<TControl> controls;
    std::vector<TLink> tabs; // the links of the tab strip: tables held by a heading cell
};

TPageMarkup ReadMarkup(const std::string& page)
{
    struct TOpen {
        std::string name;
        bool hidden = false;
        bool slideTable = false;
        bool slideClosed = false;
    };
    static const std::set<std::string> containers { "div", "span", "table", "tbody", "tr", "td", "th", "form", "font",
        "nobr", "center", "p", "fieldset", "body" };
    TPageMarkup markup;
    std::vector<TOpen> open;
    int form = -1;
    TControl* select = nullptr;
    std::string linkText;
    bool inTab = false;
    auto hiddenNow = [&] { return !open.empty() && open.back().hidden; };
    auto nearest = [&](std::string_view name) -> TOpen* {
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            if (it->name == name) return &*it;
            if (it->name == "table" && name != "table") return nullptr;
        }
        return nullptr;
    };
    const std::vector<TTag> tags = Tags(page);
    std::string href;
    for (const TTag& tag : tags) {
        const std::string& name = tag.name;
        if (name.starts_with("/")) {
            const std::string what = name.substr(1);
            if (what == "form") form = -1;
            if (what == "select") select = nullptr;
            if (what == "a" && inTab) {
                markup.tabs.push_back({ Plain(linkText), href });
                inTab = false;
            }
            if (containers.contains(what))
                for (std::size_t i = open.size(); i-- > 0;)
                    if (open[i].name == what) {
                        open.resize(i);
                        break;
                    }
            continue;
        }
        if (inTab) linkText += tag.text;
        if (name == "form") {
            form = static_cast<int>(markup.forms.size());
            markup.forms.push_back({ tag.Get("action") });
        }
        if (containers.contains(name)) {
            // A cell ends the last cell of its row, a row the last row of its table.
            if (name == "td" || name == "th" || name == "tr") {
                const std::string stop = name == "tr" ? "table" : "tr";
                for (std::size_t i = open.size(); i-- > 0;) {
                    if (open[i].name == stop || open[i].name == "table") break;
                    if (open[i].name == name || (name != "tr" && (open[i].name == "td" || open[i].name == "th"))) {
                        open.resize(i);
                        break;
                    }
                }
            }
            TOpen entry { name, hiddenNow() || tag.StyleHides() };
            if (name == "table") entry.slideTable = tag.Get("wclass") == "WSlide";
            if (name == "tr")
                if (TOpen* table = nearest("table"); table != nullptr && table->slideTable) {
                    if (tag.Has("wopened"))
                        table->slideClosed = tag.Get("wopened") == "0";
                    else if (table->slideClosed)
                        entry.hidden = true;
                }
            open.push_back(entry);
            continue;
        }
        if (name == "a" && tag.Has("href")) {
            bool inHeading = false, inTable = false;
            for (auto it = open.rbegin(); it != open.rend(); ++it) {
                if (it->name == "table") inTable = true;
                if (it->name == "th" && inTable) inHeading = true;
            }
            if (inHeading) {
                inTab = true;
                href = tag.Get("href");
                linkText = tag.text;
            }
            continue;
        }
        if (name == "option" && select != nullptr) {
            const std::string value = tag.Has("value") ? tag.Get("value") : Decoded(tag.text);
            select->options.emplace_back(value, tag.Has("selected"));
            continue;
        }
        if (name != "input" && name != "select" && name != "textarea") continue;
        TControl control;
        control.name = tag.Get("name");
        control.kind = name == "input" ? Lower(tag.Get("type")) : name;
        if (control.kind.empty()) control.kind = "text";
        control.value = name == "textarea" ? tag.text : tag.Get("value");
        if (control.kind == "checkbox" && !tag.Has("value")) control.value = "on";
        control.checked = tag.Has("checked");
        control.disabled = tag.Has("disabled");
        control.readOnly = tag.Has("readonly");
        control.shown = control.kind != "hidden" && !hiddenNow() && !tag.StyleHides();
        control.companion = control.kind == "checkbox" && tag.StyleHides();
        const std::string onChange = tag.Get("onchange") + tag.Get("onclick");
        control.postsOnChange = onChange.find("submit()") != std::string::npos;
        control.form = form;
        markup.controls.push_back(std::move(control));
        if (name == "select") select = &markup.controls.back();
    }
    // A list with nothing chosen shows (and posts) its first entry.
    for (TControl& control : markup.controls)
        if (control.kind == "select" && !control.options.empty()
            && std::none_of(control.options.begin(), control.options.end(), [](const auto& o) { return o.second; }))
            control.options.front().second = true;
    for (TControl& control : markup.controls)
        if (control.kind == "select")
            for (const auto& [value, chosen] : control.options)
                if (chosen) control.value = value;
    return markup;
}

// ---- The form posted as a browser posts it

std::string FormEncoded(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '*' || c == '-' || c == '.' || c == '_')
            out += c;
        else if (c == ' ')
            out += '+';
        else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

// The body of the form `form`: every named control that is not disabled, check boxes when checked, a list's
// chosen entry; the image button `button` (none: the list's own change posts it) as the pressed one.
std::string FormBody(const TPageMarkup& markup, int form, std::string_view button)
{
    std::string body;
    auto add = [&](std::string_view name, std::string_view value) {
        if (!body.empty()) body += '&';
        body += FormEncoded(name) + "=" + FormEncoded(value);
    };
    for (const TControl& control : markup.controls) {
        if (control.form != form || control.name.empty() || control.disabled) continue;
        const std::string& kind = control.kind;
        if (kind == "checkbox" || kind == "radio") {
            if (control.checked) add(control.name, control.value);
        } else if (kind == "image") {
            if (control.name == button) {
                add(control.name + ".x", "5");
                add(control.name + ".y", "5");
            }
        } else if (kind == "submit") {
            if (control.name == button) add(control.name, control.value);
        } else if (kind != "button" && kind != "reset" && kind != "file") {
            add(control.name, control.value);
        }
    }
    return body;
}

// ---- The walk

// Fields never changed, with the reason (they are still checked for a way to post them).
struct TSkip {
    std::regex pattern;
    const char* reason;
};
const std::vector<TSkip>& Skipped()
{
    static const std::vector<TSkip> skipped {
        { std::regex(R"(^:Net\.LAN$)"), "switches off the network that carries the pages" },
        { std::regex(R"(^:Net\.LAN\.HTTP(\.(Kind|Protocol|HotePort|AutoStart|Net))?$)"), "the web server" },
        { std::regex(R"(^:Net\.TCPIP\.(NATEnabled|IPTrameSize|TCPRxBuffer|TCPTxBuffer)$)"),
            "the IP stack under the web server" },
        { std::regex(R"(^:System\.Config)"), "the settings lines applied at start" },
        { std::regex(R"(\.(Net|Protocol|Kind)$)"), "moves a connection to another network, protocol or role" },
        { std::regex(R"(^:System\.User\.[^.]+\.(Kind|PSW)$)"), "the levels and passwords of the accounts" },
        { std::regex(R"(^:System\.(Langue|Language|AutoLanguage))"), "the language of the pages" },
        { std::regex(R"(^:vexo\.GUI)"), "the menus and the skin the walk follows" },
    };
    return skipped;
}

bool IsSkipped(const std::string& name)
{
    return std::any_of(
        Skipped().begin(), Skipped().end(), [&](const TSkip& s) { return std::regex_search(name, s.pattern); });
}

// A field the user can change, named by a node.
bool IsNodeField(const TControl& control)
{
    static const std::set<std::string> kinds { "text", "password", "checkbox", "select", "textarea" };
    return control.name.starts_with(":") && !control.disabled && !control.readOnly && control.shown
        && !control.companion && kinds.contains(control.kind);
}

std::string ShownValue(const TControl& control)
{
    return control.kind == "checkbox" ? (control.checked ? "true" : "false") : control.value;
}

// A new value that the field takes and that changes nothing the walk needs: a legend or a text gets a mark
// (digits when it is empty), a number one more, a check box the other state, a list its next entry.
std::optional<std::string> NewValue(const TControl& field)
{
    if (field.kind == "checkbox") return field.checked ? "false" : "true";
    if (field.kind == "select") {
        for (const auto& [value, chosen] : field.options)
            if (value != field.value) return value;
        return std::nullopt;
    }
    static const std::regex number(R"(^-?\d+$)"), address(R"(^\d+\.\d+\.\d+\.\d+$)");
    if (std::regex_match(field.value, number)) return std::to_string(std::stoll(field.value) + 1);
    if (std::regex_match(field.value, address)) return std::nullopt; // the resolver's and the networks'
    if (field.value.find('|') != std::string::npos) return std::nullopt; // a structured text (a port's format)
    if (field.value.empty()) return std::string("1234"); // a dial number or a prefix takes it as well as a legend
    return (field.value + " saved").substr(0, 30);
}

const TControl* ChooseField(const std::vector<const TControl*>& fields)
{
    auto rank = [](const TControl* f) {
        if (f->name.ends_with(".Title")) return 0;
        if (f->kind == "text" || f->kind == "textarea") return 1;
        return f->kind == "checkbox" ? 2 : 3;
    };
    const TControl* best = nullptr;
    for (const TControl* f : fields)
        if (f->kind != "password" && !IsSkipped(f->name) && NewValue(*f) && (best == nullptr || rank(f) < rank(best)))
            best = f;
    return best;
}

// Sets the field in the page's markup as the browser's control would: a check box clears or sets its hidden twin
// the other way (its click script), a list chooses the entry.
void SetField(TPageMarkup& markup, const TControl& field, const std::string& value)
{
    bool first = true;
    for (TControl& control : markup.controls) {
        if (control.form != field.form || control.name != field.name || control.kind != field.kind) continue;
        if (field.kind == "checkbox") {
            if (control.companion)
                control.checked = value != "true";
            else if (first)
                control.checked = value == "true";
        } else if (first) {
            control.value = value;
            for (auto& [option, chosen] : control.options) chosen = option == value;
        }
        if (!control.companion) first = false;
    }
}

// The field's value on a page, as the control the walk changed shows it (nothing when the page has none).
std::optional<std::string> FieldValue(const TPageMarkup& markup, const TControl& field)
{
    for (const TControl& control : markup.controls)
        if (control.name == field.name && control.kind == field.kind && !control.companion) return ShownValue(control);
    return std::nullopt;
}

// A page's address without the frame size the shell adds ("SCD") or a query left empty.
std::string PageUrl(std::string url)
{
    const std::size_t question = url.find('?');
    if (question == std::string::npos) return url;
    std::string kept;
    std::size_t at = question + 1;
    while (at <= url.size()) {
        std::size_t end = url.find('&', at);
        if (end == std::string::npos) end = url.size();
        const std::string part = url.substr(at, end - at);
        if (!part.empty() && !part.starts_with("SCD=")) kept += (kept.empty() ? "" : "&") + part;
        at = end + 1;
    }
    return url.substr(0, question) + (kept.empty() ? "" : "?" + kept);
}

// The items of the trees a page draws: caption and URL of every item, every level (the text each tree's
// drawing call carries).
std::vector<std::pair<std::string, std::string>> TreeItems(const std::string& page)
{
    std::vector<std::pair<std::string, std::string>> items;
    for (std::size_t at = page.find("WTreeExecute(\""); at != std::string::npos;
         at = page.find("WTreeExecute(\"", at + 1)) {
        std::string data;
        for (std::size_t i = at + 14; i < page.size() && page[i] != '"'; ++i) {
            if (page[i] == '\\' && i + 1 < page.size()) ++i;
            data += page[i];
        }
        // Records one after the other: the position of the next sibling, the length, flags, then caption, URL
        // and value separated by tabs; a record with children is followed by its first child's.
        for (std::size_t p = 0; p + 23 <= data.size();) {
            const std::size_t length = std::stoul(data.substr(p + 6, 4), nullptr, 16);
            if (length < 23 || p + length > data.size()) break;
            const std::string body = data.substr(p + 23, length - 23);
            const std::size_t tab = body.find('\t');
            const std::size_t tab2 = body.find('\t', tab + 1);
            // A caption is markup: its text.
            std::string markup;
            bool inTag = false;
            for (const char c : body.substr(0, tab)) {
                if (c == '<')
                    inTag = true;
                else if (c == '>')
                    inTag = false;
                else if (!inTag)
                    markup += c;
            }
            const std::string caption = Plain(markup);
            if (tab != std::string::npos)
                items.emplace_back(
                    caption, body.substr(tab + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab - 1));
            p += length; // the next record in the text: a first child, a sibling or an uncle
        }
    }
    return items;
}

// The walk's reading of a page stands in for the browser's: the body a form posts, and the fields the markup
// shows, on a small page holding each kind of control once.
const char* const kFormPage
    = "<body><form action=\"/a\"><input type=hidden name=H value=\"h 1\">"
      "<input type=\"text\" name=\":X.Title\" value=\"a&amp;b&nbsp;\">"
      "<input type=\"checkbox\" checked id=w1 name=\":X.On\" value=\"1\" onclick=\"w1_.checked=!w1.checked\">"
      "<input type=\"checkbox\" id=w1_ name=\":X.On\" value=\"0\" style=\"display:none\">"
      "<select name=\":X.Kind\" onchange=\"submit()\"><option value=\"1\">One<option value=\"2\" selected>Two</select>"
      "<textarea name=\":X.Text\">\nline &lt;1&gt;</textarea><input name=\":X.Off\" value=\"z\" disabled>"
      "<table WClass=\"WSlide\"><tr WOpened=\"0\"><td>G</td></tr><tr><td><input name=\":X.Folded\"></td></tr>"
      "<tr WOpened=\"1\"><td>H</td></tr><tr><td><input name=\":X.Open\"></td></tr></table>"
      "<div style=\"display: none\"><input name=\":X.InHidden\"></div>"
      "<input type=\"image\" name=\"BP_12\" src=\"/p\"></form>"
      "<form action=\"/b\"><input name=\"Other\" value=\"o\"></form></body>";

TEST(SavingPagesReading, TheFormPostsWhatABrowserPosts)
{
    TPageMarkup markup = ReadMarkup(kFormPage);
    ASSERT_EQ(markup.forms.size(), 2u);
    EXPECT_EQ(markup.forms[0].action, "/a");
    // The bytes Chromium posts for this page (the coordinates of its click on the button aside).
    const std::string fixed = "H=h+1&%3AX.Title=a%26b%A0&%3AX.On=1&%3AX.Kind=2&%3AX.Text=line+%3C1%3E&%3AX.Folded=&%"
                              "3AX.Open=&%3AX.InHidden=";
    EXPECT_EQ(FormBody(markup, 0, "BP_12"), fixed + "&BP_12.x=5&BP_12.y=5");
    EXPECT_EQ(FormBody(markup, 0, ""), fixed) << "a list's change posts no button";
    EXPECT_EQ(FormBody(markup, 1, "BP_12"), "Other=o");
    // A check box cleared posts its hidden twin; a list posts the entry chosen.
    struct TCase {
        const char* name;
        const char* value;
        const char* posted;
    };
    for (const TCase& c : { TCase { ":X.On", "false", "%3AX.On=0" }, TCase { ":X.Kind", "1", "%3AX.Kind=1" },
             TCase { ":X.Title", "new", "%3AX.Title=new" } }) {
        TPageMarkup changed = markup;
        const auto field = std::find_if(changed.controls.begin(), changed.controls.end(),
            [&](const TControl& control) { return control.name == c.name && !control.companion; });
        ASSERT_NE(field, changed.controls.end()) << c.name;
        SetField(changed, *field, c.value);
        const std::string body = FormBody(changed, 0, "");
        EXPECT_NE(body.find(c.posted), std::string::npos) << c.name << ": " << body;
        EXPECT_EQ(FieldValue(changed, *field), c.value) << c.name;
    }
}

TEST(SavingPagesReading, TheFieldsTheMarkupShows)
{
    const TPageMarkup markup = ReadMarkup(kFormPage);
    std::vector<std::string> shown;
    for (const TControl& control : markup.controls)
        if (IsNodeField(control)) shown.push_back(control.name);
    // Not the disabled field, the check box's twin, a field of a folded group or of a hidden box.
    EXPECT_EQ(shown, (std::vector<std::string> { ":X.Title", ":X.On", ":X.Kind", ":X.Text", ":X.Open" }));
    const auto kind = std::find_if(
        markup.controls.begin(), markup.controls.end(), [](const TControl& c) { return c.name == ":X.Kind"; });
    ASSERT_NE(kind, markup.controls.end());
    EXPECT_TRUE(kind->postsOnChange);
    EXPECT_EQ(NewValue(*kind), "1");
}

class SavingPages : public ShellTest {
protected:
    void SetUp() override
    {
        IntlSetLanguage(kLanguageEnglish);
        root = StartMainForm().Root();
        ASSERT_NE(root, nullptr);
        session = ShellOpenSession(4);
        ASSERT_NE(session, 0u);
    }
    void TearDown() override { ShellEndSession(session); }

    struct TAnswer {
        std::string status; // "200 Ok"
        std::string bytes;
    };
    // A request as the browser sends it: the address as a page wrote it ("/WSID.../a/b-3?x=1").
    TAnswer Ask(const std::string& url, std::string_view body = {}, bool post = false)
    {
        TWebTestRequest request(*root);
        const std::size_t question = url.find('?');
        request.Path(url.substr(0, question));
        if (question != std::string::npos) request.Query(url.substr(question + 1));
        if (post) request.Post().Body(body);
        (void)request.Run();
        const std::string& answer = request.Answer();
        const std::size_t space = answer.find(' ');
        const std::size_t lineEnd = answer.find("\r\n");
        const std::size_t head = answer.find("\r\n\r\n");
        return { space < lineEnd ? answer.substr(space + 1, lineEnd - space - 1) : std::string(),
            head == std::string::npos ? std::string() : answer.substr(head + 4) };
    }

    struct TPageToSee {
        std::string what, url;
        bool change;
    };
    // Every page the menus and the choice panels reach: the main page of each entry of each top menu, and
    // each item of the trees of the entry's choice panel, as a click on the entry loads them.
    std::vector<TPageToSee> MenuPages()
    {
        std::vector<TPageToSee> found;
        const std::string frameset = Ask(WebSessionPath(session) + "/").bytes;
        std::string topMenu;
        for (const TTag& tag : Tags(frameset))
            if (tag.name == "frame" && tag.Get("name") == "WTopMenu") topMenu = tag.Get("src");
        EXPECT_FALSE(topMenu.empty()) << "the frameset has no top menu:\n" << frameset;
        std::vector<std::pair<std::string, std::string>> menus { { "", topMenu } };
        static const std::regex opens(R"(document\.URL='([^']*)')");
        const std::vector<TTag> first = Tags(Ask(topMenu).bytes);
        for (std::size_t i = 0; i < first.size(); ++i) {
            std::smatch match;
            const std::string click = first[i].Get("onclick");
            if (first[i].name == "td" && std::regex_search(click, match, opens)) {
                std::string url = match[1];
                for (std::size_t at = url.find("\\/"); at != std::string::npos; at = url.find("\\/", at))
                    url.erase(at, 1);
                menus.emplace_back(i + 1 < first.size() ? Plain(first[i + 1].text) : std::string(), url);
            }
        }
        for (const auto& [caption, url] : menus) {
            const std::vector<TTag> tags = Tags(Ask(url).bytes);
            std::string menu = caption;
            for (std::size_t i = 0; menu.empty() && i + 1 < tags.size(); ++i)
                if (tags[i].name == "td" && tags[i + 1].name == "b") menu = Plain(tags[i + 1].text);
            for (std::size_t i = 0; i < tags.size(); ++i) {
                if (tags[i].name != "td" || tags[i].Get("onclick") != "OnSubMenuClick();") continue;
                const std::string what = menu + " > " + (i + 1 < tags.size() ? Plain(tags[i + 1].text) : std::string());
                const std::string main = PageUrl(tags[i].Get("main"));
                // The explorer's views show any node of the tree: they are checked, not changed.
                const bool explorer = std::regex_search(main, std::regex(R"([?&]Explore)"));
                if (!main.empty()) found.push_back({ what, main, !explorer });
                const TAnswer panel = Ask(tags[i].Get("url") + "?Refr");
                EXPECT_EQ(panel.status, "200 Ok") << what << ": its choice panel";
                for (const auto& [label, item] : TreeItems(panel.bytes))
                    if (!item.empty()) found.push_back({ what + " > " + label, PageUrl(item), !explorer });
            }
        }
        return found;
    }

    // Posts the page's form with the field set to `value`, the page's way (the list's own change, else its
    // Validate button); the page the post answered.
    std::optional<TAnswer> Post(
        TPageMarkup markup, const TControl& field, const std::string& value, const std::string& url)
    {
        SetField(markup, field, value);
        const std::string action = field.form >= 0 ? markup.forms[field.form].action : std::string();
        const TAnswer answer = Ask(
            action.empty() ? url : action, FormBody(markup, field.form, field.postsOnChange ? "" : "BP_12"), true);
        if (answer.status != "200 Ok") {
            problems.push_back(url + ": the post of " + field.name + " was answered " + answer.status);
            return std::nullopt;
        }
        return answer;
    }

    // What the page asked again shows in the field.
    std::string ValueAfterReload(const std::string& url, const TControl& field)
    {
        const TAnswer again = Ask(url);
        if (again.status != "200 Ok") return "(answered " + again.status + ")";
        return FieldValue(ReadMarkup(again.bytes), field).value_or("(no such field)");
    }

    TNodRoot* root = nullptr;
    std::uint32_t session = 0;
    std::vector<std::string> problems;
    std::vector<std::string> saved; // "what: field old -> new"
};

TEST_F(SavingPages, EveryPageTheMenusReachSavesAChangedFieldAndTakesItsOldValueBack)
{
    const std::vector<TPageToSee> pages = MenuPages();
    ASSERT_TRUE(std::any_of(pages.begin(), pages.end(), [](const TPageToSee& p) {
        return p.url.ends_with("/Net/LAN/HTTP");
    })) << "the menus do not reach LAN.HTTP";
    std::set<std::string> seen;
    std::deque<TPageToSee> queue(pages.begin(), pages.end());
    int withFields = 0;
    while (!queue.empty()) {
        const TPageToSee page = queue.front();
        queue.pop_front();
        if (!seen.insert(page.url).second) continue;
        const TAnswer shown = Ask(page.url);
        if (shown.status != "200 Ok") {
            problems.push_back(page.what + " (" + page.url + ") answered " + shown.status);
            continue;
        }
        const TPageMarkup markup = ReadMarkup(shown.bytes);
        if (page.change)
            for (const TLink& tab : markup.tabs)
                if (tab.href.starts_with("/") && !seen.contains(PageUrl(tab.href)))
                    queue.push_back({ page.what + " tab \"" + tab.text + "\"", PageUrl(tab.href), true });
        const bool validate = std::any_of(markup.controls.begin(), markup.controls.end(),
            [](const TControl& c) { return c.name == "BP_12" && c.shown; });
        std::vector<const TControl*> fields;
        for (const TControl& control : markup.controls)
            if (IsNodeField(control)) fields.push_back(&control);
        if (fields.empty()) continue;
        ++withFields;
        std::vector<const TControl*> postable;
        for (const TControl* field : fields) {
            if (field->postsOnChange || validate)
                postable.push_back(field);
            else
                problems.push_back(
                    page.what + " (" + page.url + "): the field " + field->name + " shows, and nothing posts it");
        }
        if (!page.change) continue;
        const TControl* field = ChooseField(postable);
        if (field == nullptr) continue;
        const std::string old = ShownValue(*field);
        const std::string value = *NewValue(*field);
        const std::optional<TAnswer> answer = Post(markup, *field, value, page.url);
        if (!answer) continue;
        const std::string found = ValueAfterReload(page.url, *field);
        if (found != value) {
            problems.push_back(page.what + " (" + page.url + "): " + field->name + " set to \"" + value
                + "\", posted, and the page asked again shows \"" + found + "\"");
            continue;
        }
        // The old value goes back from the page the post answered when that is the page itself.
        const TControl copy = *field;
        const TPageMarkup answered = ReadMarkup(answer->bytes);
        const std::string action = field->form >= 0 ? markup.forms[field->form].action : std::string();
        const bool same = (action.empty() || PageUrl(action) == page.url) && FieldValue(answered, copy).has_value();
        const TPageMarkup from = same ? answered : ReadMarkup(Ask(page.url).bytes);
        const TControl* again = nullptr;
        for (const TControl& control : from.controls)
            if (control.name == copy.name && control.kind == copy.kind && !control.companion && again == nullptr)
                again = &control;
        if (again == nullptr) {
            problems.push_back(
                page.what + " (" + page.url + "): " + copy.name + " is gone from the page after its post");
            continue;
        }
        if (!Post(from, *again, old, page.url)) continue;
        const std::string restored = ValueAfterReload(page.url, copy);
        if (restored != old)
            problems.push_back(page.what + " (" + page.url + "): " + copy.name + " posted back as \"" + old
                + "\", and the page asked again shows \"" + restored + "\"");
        saved.push_back(page.what + ": " + copy.name + " \"" + old + "\" -> \"" + value + "\"");
    }
    std::string all;
    for (const std::string& problem : problems) all += problem + "\n";
    EXPECT_TRUE(problems.empty()) << all;
    for (const std::string& line : saved) std::printf("saved and restored: %s\n", line.c_str());
    std::printf("%zu pages asked, %d with fields, %zu saved a changed field\n", seen.size(), withFields, saved.size());
}

} // namespace
