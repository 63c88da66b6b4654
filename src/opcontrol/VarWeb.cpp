/*
 * Fills HTML templates with live node values and serves the tree's web variables, next to alias
 * nodes that pass writes on to the node they link to. TemplateFill copies a page tag by tag and
 * hands each one to FillTag, which asks a lookup for the named node; TemplateLookupFrom ties that
 * lookup to the page node. TNodVarHTML applies posted values first and fills its template
 * afterwards, so the returned page shows the result. TNodLinkRW listens to the alias that holds it
 * and copies each change to the link's target, with a flag that stops the echo.
 */
#include "opcontrol/VarWeb.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "opcontrol/BDRess.h"
#include "opcontrol/NetTools.h"
#include "opcontrol/Temps.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"

#include <vector>

namespace corvane {

namespace {

// Touches ASCII letters only, so accented bytes pass unchanged whatever the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of failing.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// None stands for a missing or unlisted type; tags of kind None or Button are copied without a
// lookup.
enum class TInputKind : std::uint8_t {
    None,
    Text,
    Check,
    Button
};

// The words of a tag's inside (between "<" and ">"), split at blanks, lower-cased into `word` one at a time.
class TTagWords {
public:
    // Only a view is kept, so the tag's text must outlive this object.
    explicit TTagWords(std::string_view inside)
        : m_rest(inside)
    { }
    // Only the blank character separates words, and quotes do not group them. At the end it
    // returns false and leaves word as it was.
    bool Next(std::string& word)
    {
        while (!m_rest.empty() && m_rest.front() == ' ') m_rest.remove_prefix(1);
        if (m_rest.empty()) return false;
        std::size_t n = 0;
        while (n < m_rest.size() && m_rest[n] != ' ') ++n;
        word.assign(m_rest.substr(0, n));
        for (char& c : word) c = Lower(c);
        m_rest.remove_prefix(n);
        return true;
    }

private:
    std::string_view m_rest;
};

// Whether the tag's inside starts with the name (ASCII case ignored) followed by a blank or its end.
bool TagNamed(std::string_view inside, std::string_view name)
{
    // The name must be given in lower case, since only the tag's side is lowered. The check after
    // the name keeps "inputs" from matching "input".
    if (inside.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (Lower(inside[i]) != name[i]) return false;
    return inside.size() == name.size() || inside[name.size()] == ' ';
}

// One tag from its "<" to its ">" (both included), appended filled.
void FillTag(std::string& out, std::string_view tag, const TTemplateLookup& lookup)
{
    // TemplateFill passes at least "<>", so the subtraction cannot go below zero.
    const std::string_view inside = tag.substr(1, tag.size() - 2);
    std::size_t lead = 0;
    while (lead < inside.size() && inside[lead] == ' ') ++lead;
    const std::string_view named = inside.substr(lead);
    // The whole tag is replaced by the node's escaped text. When the path is missing, empty after
    // cleaning or unknown to the lookup, the tag vanishes from the page. The path is lower-cased
    // before the lookup sees it.
    if (TagNamed(named, "qos")) {
        TTagWords words(named.substr(3));
        std::string word;
        if (!words.Next(word)) return;
        const std::string path = NodText::CleanName(word, true);
        if (path.empty()) return;
        const TTemplateNode node = lookup(path);
        if (node.found) HtmlEscapeAppend(out, node.text);
        return;
    }
    if (!TagNamed(named, "input")) {
        out.append(tag);
        return;
    }
    TInputKind kind = TInputKind::None;
    std::string name;
    bool inverted = false;
    TTagWords words(named.substr(5));
    std::string w;
    while (words.Next(w)) {
        // The comparison includes the double quotes: type="text" is recognised in either case,
        // while type=text without quotes counts as None. If the attribute is repeated, the last
        // one wins.
        if (StartsWith(w, "type=")) {
            const std::string_view value = std::string_view(w).substr(5);
            if (value == "\"text\"")
                kind = TInputKind::Text;
            else if (value == "\"checkbox\"" || value == "\"radio\"")
                kind = TInputKind::Check;
            else if (value == "\"button\"")
                kind = TInputKind::Button;
            else
                kind = TInputKind::None;
        } else if (StartsWith(w, "name=")) {
            // A "/" as the last character of this word, as in name=door/, inverts a check box,
            // which is then checked while its node is off. Further words do not alter the flag
            // unless they start with name= too.
            inverted = w.back() == '/';
            name = NodText::CleanName(std::string_view(w).substr(5), true);
        }
    }
    const TTemplateNode node
        = kind == TInputKind::None || kind == TInputKind::Button || name.empty() ? TTemplateNode {} : lookup(name);
    if (!node.found) {
        out.append(tag);
        return;
    }
    // The closing ">" is held back so that the new attribute lands inside the tag: <input
    // type="text" name="level"> with the text 12 ends in name="level" value="12">.
    out.append(tag.substr(0, tag.size() - 1));
    if (kind == TInputKind::Text) {
        out += " value=\"";
        HtmlEscapeAppend(out, node.text);
        out += '"';
    } else if (node.on != inverted) {
        out += " checked";
    }
    out += '>';
}

} // namespace

// Copies the text between tags unchanged and sends each "<" to ">" stretch through FillTag. A tag
// ends at the first ">", even one inside a quoted attribute. Inserted values are not scanned
// again, so a value cannot bring in further tags to fill.
std::string TemplateFill(std::string_view html, const TTemplateLookup& lookup)
{
    std::string out;
    // Leaves room for inserted values: a page of 8,000 bytes reserves 9,000.
    out.reserve(html.size() + html.size() / 8);
    std::size_t at = 0;
    while (at < html.size()) {
        const std::size_t open = html.find('<', at);
        if (open == std::string_view::npos) {
            out.append(html.substr(at));
            break;
        }
        out.append(html.substr(at, open - at));
        const std::size_t close = html.find('>', open + 1);
        if (close == std::string_view::npos) {
            out.append(html.substr(open)); // a tag left open is copied as it is
            break;
        }
        FillTag(out, html.substr(open, close - open + 1), lookup);
        at = close + 1;
    }
    return out;
}

// The returned lookup captures the page by reference and must not be used after the page is gone.
// Paths are resolved from that page node.
TTemplateLookup TemplateLookupFrom(TNod& page)
{
    return [&page](std::string_view path) {
        TTemplateNode answer;
        TNod* node = page.FindPath(path);
        if (node == nullptr) return answer;
        answer.found = true;
        answer.text = node->GetValueText();
        answer.on = node->GetBool();
        return answer;
    };
}

// ---- the web variables --------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodForVarHTML, TNodVarBLOB, ClassInfoDefault(8, 0))
DORVAN_NOD_CLASS_DEF(TNodVarWEB, TNodForVarHTML, ClassInfoDefault(8, 69))
DORVAN_NOD_CLASS_DEF(TNodVarGIF, TNodForVarHTML, ClassInfoDefault(8, 68))
DORVAN_NOD_CLASS_DEF(TNodVarJPG, TNodForVarHTML, ClassInfoDefault(8, 67))
DORVAN_NOD_CLASS_DEF(TNodVarGIFBD, TNodVarGIF, ClassInfoDefault(8, 0))
DORVAN_NOD_CLASS_DEF(TNodVarHTML, TNodVarBLOB, ClassInfoDefault(8, 66))
DORVAN_NOD_CLASS_DEF(TNodFolderWEB, TNodFolderFireWall, ClassInfoDefault(0, 8))
DORVAN_NOD_CLASS_DEF(TNodLinkRW, TNodLinkR, ClassInfoDefault(7, 58))

namespace {
// Shared by the alias classes below: each one declares a "Link" property of class TNodLinkRW,
// whose parent is then the alias that it listens to.
constexpr TNodPropDecl kLinkRWProps[] = { NodProp(kLinkId, "Link", TNodLinkRW::StaticClass, kLinkFlags) };
}
DORVAN_NOD_CLASS_DEF(TNodAliasBoolean, TNodVarBoolean, ClassInfoDefault(1, 49), kLinkRWProps)
DORVAN_NOD_CLASS_DEF(TNodAliasSmall, TNodVarSmall, ClassInfoDefault(2, 50), kLinkRWProps)
DORVAN_NOD_CLASS_DEF(TNodAliasShort, TNodVarShort, ClassInfoDefault(3, 51), kLinkRWProps)
DORVAN_NOD_CLASS_DEF(TNodAliasLong, TNodVarLong, ClassInfoDefault(4, 52), kLinkRWProps)
DORVAN_NOD_CLASS_DEF(TNodAliasSingle, TNodVarSingle, ClassInfoDefault(5, 53), kLinkRWProps)
DORVAN_NOD_CLASS_DEF(TNodAliasDouble, TNodVarDouble, ClassInfoDefault(6, 54), kLinkRWProps)
DORVAN_NOD_CLASS_DEF(TNodAliasString, TNodVarString, ClassInfoDefault(7, 55), kLinkRWProps)
DORVAN_NOD_CLASS_DEF(TNodAliasBLOB, TNodVarBLOB, ClassInfoDefault(8, 56), kLinkRWProps)

std::int32_t TNodForVarHTML::ExpiresAt() { return Temps().Now() + kWebVarExpirySeconds; }

void TNodForVarHTML::WritePage(const TWebVarRequest& request, TWebVarAnswer& answer)
{
    answer = {};
    answer.expires = ExpiresAt();
    // Any other mode gets the stored bytes as they are, without the html flag; without a buffer
    // the body stays empty.
    if (request.mode != 1 && request.mode != 2) {
        if (const TBuffer* buffer = Buffer())
            answer.body.assign(reinterpret_cast<const char*>(buffer->Data()), buffer->Size());
        return;
    }
    // Only the flag and the expiry are set here; the body stays empty.
    if (request.lastParamCode == kWebParamParentPage) {
        answer.parentPage = true;
        return;
    }
    answer.html = true;
    // The name and the value are escaped because either may hold characters that HTML would read
    // as markup.
    answer.body = "<html><head><title>" + HtmlEscape(GetName()) + "</title></head><body>" + HtmlEscape(GetValueText())
        + "<br>" + Temps().ToText(static_cast<TKernelTime>(ChangeStamp()), DateFormat::DateTimeLong) + "</body></html>";
}

void TNodVarGIFBD::WritePage(const TWebVarRequest& request, TWebVarAnswer& answer)
{
    answer = {};
    answer.expires = ExpiresAt();
    // The range is checked before the cast to 32 bits; otherwise 4294967296 would turn into image
    // 0. A number outside it gives an empty body.
    if (request.number <= 0 || request.number > UINT32_MAX) return;
    const std::span<const std::uint8_t> image = RessGetImage(static_cast<std::uint32_t>(request.number));
    answer.body.assign(reinterpret_cast<const char*>(image.data()), image.size());
}

std::string TNodVarHTML::Fill()
{
    const TBuffer* buffer = Buffer();
    if (buffer == nullptr) return {};
    const std::string_view html(reinterpret_cast<const char*>(buffer->Data()), buffer->Size());
    // The view points straight into the node's buffer, so the buffer must stay unchanged until the
    // fill ends.
    return TemplateFill(html, TemplateLookupFrom(*this));
}

int TNodVarHTML::WritePage(const std::vector<std::pair<std::string, std::string>>& posted, bool mayWrite,
    int viewerLevel, TWebVarAnswer& answer)
{
    int written = 0;
    if (mayWrite) {
        for (const auto& [name, text] : posted) {
            const std::string path = NodText::CleanName(name, true);
            TNod* node = path.empty() ? nullptr : FindPath(path);
            // The page itself is skipped so that a posted field cannot overwrite its template. A
            // viewer of level 2 cannot write a node whose write level is 3; that field is passed
            // over and the others still go through.
            if (node == nullptr || node == this || viewerLevel < node->WriteLevel()) continue;
            // Counts only the values the node accepted.
            if (node->SetValueText(text)) ++written;
        }
    }
    answer = {};
    answer.html = true;
    // The class is named explicitly because TNodVarHTML derives from TNodVarBLOB and does not
    // inherit this function.
    answer.expires = TNodForVarHTML::ExpiresAt();
    answer.body = Fill();
    return written;
}

void TNodFolderWEB::StateChanged(TNodCommand kind)
{
    TNodFolderFireWall::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        // The picture node is created as a child of the folder; attributes are set only if the
        // creation succeeded.
        if (TNod* pictures = TNod::Create(TNodVarGIFBD::StaticClass(), "LIB~GIF", *this)) pictures->SetAttrib(0xB7);
    } else if (kind == TNodCommand::Start) {
        // SetLevels takes both levels at once, so the current write level is handed back to keep
        // it.
        SetLevels(1, WriteLevel());
    }
}

void TNodLinkRW::StateChanged(TNodCommand kind)
{
    TNodLinkR::StateChanged(kind);
    // Subscribes to the holder once: a source that is already set blocks a second subscription.
    if (kind == TNodCommand::Create && Parent() != nullptr && m_sourceNode == nullptr) {
        m_sourceNode = Parent();
        // A refused subscription clears the source, so that Destroy does not cancel one that was
        // never made.
        if (!m_sourceNode->Subscribe(m_source)) m_sourceNode = nullptr;
    } else if (kind == TNodCommand::Destroy && m_sourceNode != nullptr) {
        m_sourceNode->Unsubscribe(m_source);
        m_sourceNode = nullptr;
    }
}

void TNodLinkRW::SourceEvent(TNod& node, TNodReason reason)
{
    // The subscription is already gone, so the pointer is dropped; Destroy then has nothing left
    // to cancel.
    if (reason == TNodReason::Unsubscribed) {
        m_sourceNode = nullptr;
        return;
    }
    // While a write is running, the change it sends back to the holder is ignored. If the holder
    // goes to 5, the target is set to 5, the link pushes 5 back, and the nested event stops here.
    if (reason != TNodReason::Changed || &node != m_sourceNode || m_writing) return;
    TNod* target = HeldTarget();
    // Without a held target the change is dropped, not kept for later.
    if (target == nullptr) return;
    QodValue value;
    if (!node.GetValue(value)) return;
    // The target's change comes back through the link's push into the holder: the same value, no change.
    m_writing = true;
    (void)target->SetValue(value);
    m_writing = false;
}

// TNodForVarHTML and TNodVarGIFBD are not registered here: the first serves as a base class, and
// TNodFolderWEB creates the second directly from its class object.
void RegisterWebVarClasses(TNodClassRegistry& registry)
{
    for (const TNodClass* cls : { &TNodVarWEB::StaticClass(), &TNodVarGIF::StaticClass(), &TNodVarJPG::StaticClass(),
             &TNodVarHTML::StaticClass(), &TNodFolderWEB::StaticClass(), &TNodLinkRW::StaticClass(),
             &TNodAliasBoolean::StaticClass(), &TNodAliasSmall::StaticClass(), &TNodAliasShort::StaticClass(),
             &TNodAliasLong::StaticClass(), &TNodAliasSingle::StaticClass(), &TNodAliasDouble::StaticClass(),
             &TNodAliasString::StaticClass(), &TNodAliasBLOB::StaticClass() })
        registry.Register(*cls);
}

} // namespace corvane
