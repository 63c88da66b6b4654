// The program listing of a script (plain: the saved source; HTML: the page's listing) and the
// structure tree of statement templates.

#include "html/HTMLText.h"
#include "html/HTMLTree.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolStr.h"
#include "script/Script.h"
#include "tree/Nod_PropIO.h"

#include <cstdio>

namespace {

// Writes a compiled script back as text, plain or HTML, from its instructions, variables and I/O
// children. WriteListing puts out the declarations, then WriteInstructions walks the pack and
// calls itself for the bodies of if, repeat and while, with their jumps as bounds. Both write
// through TListing, which holds most of the differences between the two forms. The plain form
// keeps to the syntax that CompileBlock reads. A separate list of statement templates fills the
// structure tree.
constexpr std::size_t kListedTextMax = 150;
// The library picture beside an instruction that went wrong.
constexpr std::int32_t kImageStatus = 27246;

// Holds just a buffer reference and two settings, so WriteListing and each level of
// WriteInstructions can make their own and still write one continuous text. counts has an effect
// only together with html.
class TListing {
public:
    TListing(TBuffer& out, bool html, bool counts)
        : m_out(out)
        , m_html(html)
        , m_counts(counts)
    { }

    // For markup and fixed strings. Names, values and expressions go through Text, as a "<" in
    // them would otherwise be read as a tag.
    void Raw(std::string_view text) { m_out.AddStr(text); }
    void Text(std::string_view text)
    {
        if (m_html)
            Raw(HTMLEscapeText(text));
        else
            Raw(text);
    }
    void Keyword(std::string_view text)
    {
        if (m_html) Raw("<B>");
        Text(text);
        if (m_html) Raw("</B>");
    }
    // Twelve blanks equal the width of Prefix at level 0 with counts: one, nine for the count,
    // then two more. Change one and the other has to follow.
    void DeclarationPrefix()
    {
        if (!m_html)
            Raw(" ");
        else if (m_counts)
            Raw("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");
        else
            Raw("&nbsp;");
    }
    // The prefix of an instruction line: with counts, the instruction's execution count (nil: none).
    void Prefix(const ScriptInstruction* counted, int level)
    {
        if (!m_html) {
            Raw(" ");
        } else if (!m_counts) {
            Raw("&nbsp;");
        } else {
            Raw("<font style=\"background-color:#D0D0D0;\">&nbsp;");
            if (counted != nullptr) {
                char digits[16];
                // Leading zeros fill nine places, the same width as the blanks written for a line
                // without a count. A ten-digit count still fits the buffer but widens its line.
                std::snprintf(digits, sizeof digits, "%09u", static_cast<unsigned>(counted->count));
                Raw(digits);
            } else {
                Raw("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");
            }
            Raw("&nbsp;</font>&nbsp;");
        }
        for (int i = 0; i < level; ++i) Raw(m_html ? "&nbsp;&nbsp;" : "  ");
    }
    void LineEnd(const ScriptInstruction* marked = nullptr)
    {
        // A bare carriage return is what NextLine splits on. The plain form leaves before the
        // error picture, so it shows no run state.
        if (!m_html) {
            Raw("\r");
            return;
        }
        // Relies on the order of the TScriptState values: whatever lies above Ok gets the picture,
        // with the state's text as its tooltip.
        if (marked != nullptr && marked->status > TScriptState::Ok) {
            Raw("<img align=\"middle\" border=\"0\" src=\"");
            Raw(HTMLEscapeText(WebLibImageUrl(kImageStatus)));
            Raw("\" title=\"");
            Raw(HTMLEscapeText(ScriptStateText(marked->status)));
            Raw("\">");
        }
        Raw("<br>\r");
    }
    bool Html() const { return m_html; }

private:
    TBuffer& m_out;
    bool m_html;
    bool m_counts;
};

std::string ExpressionText(const TEval* eval)
{
    // Stands in for an absent expression; one that is present but blank gives an empty string
    // instead.
    if (eval == nullptr) return "???";
    std::string text = eval->Text();
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The value of a declaration as the listing writes it (and the compiler reads it back).
std::string DeclaredValue(const TMathArg& variable)
{
    // Only the String and Blob kinds are quoted; Declare strips that pair again.
    if (variable.GetKind() != TMathArgKind::String && variable.GetKind() != TMathArgKind::BLOB)
        return variable.GetText();
    std::string text = variable.GetText();
    // A carriage return inside the value would split the declaration in two when the listing is
    // compiled, and NextLine would drop the other control characters.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32) c = '_';
    // The value is shortened to the limit, so a long text does not read back whole.
    return "\"" + StrEllipsis(text, kListedTextMax) + "\"";
}

} // namespace

int TScript::WriteListing(TBuffer& out, bool html, bool counts) const
{
    TListing listing(out, html, counts);
    listing.Raw(html ? "<span style=\"font-family:courier new,monospace;font-size:10pt;\"><br>" : "\r\r");

    // Used for arg and var. Declare reads a value only for locals, so the one written after an arg
    // is for the reader alone.
    auto declaration = [&](std::string_view keyword, const TMathArg& variable) {
        listing.DeclarationPrefix();
        listing.Keyword(keyword);
        listing.Text(" " + QodFamilyName(static_cast<std::uint8_t>(variable.GetKind())) + " " + variable.Name() + " = "
            + DeclaredValue(variable));
        listing.LineEnd();
    };
    // Cleared for each group, so that an empty line follows only a group that wrote something.
    bool any = false;
    if (m_routine) {
        for (TMathArg* v = m_variables.First(); v != nullptr; v = v->NextVariable())
            if (v->Scope() == TMathScope::Argument) {
                declaration("arg", *v);
                any = true;
            }
        if (any) listing.LineEnd();
    } else if (!m_synchronous && m_context != nullptr) {
        // Inputs and outputs come from the context's children, because SyncIOProperties has freed
        // their variables. Fixed ones are listed too; compiling them again leaves them as they
        // are. The dot before the name is removed by DeclareVariable.
        for (const bool inputs : { true, false }) {
            any = false;
            TNod* child = nullptr;
            const TNodClass& cls = inputs ? TNodPropIOIn::StaticClass() : TNodPropIOOut::StaticClass();
            while (m_context->NextChildOfClass(child, cls)) {
                listing.DeclarationPrefix();
                listing.Keyword(inputs ? "in" : "out");
                listing.Text(" " + QodFamilyName(TNod::ClassValueFamily(child->Class())) + " ." + child->GetName());
                listing.LineEnd();
                any = true;
            }
            if (any) listing.LineEnd();
        }
    }
    any = false;
    for (TMathArg* v = m_variables.First(); v != nullptr; v = v->NextVariable())
        if (v->Scope() == TMathScope::Local) {
            declaration("var", *v);
            any = true;
        }
    if (any) listing.LineEnd();

    WriteInstructions(out, html, counts, 0, m_pack.Count(), 0);
    if (html) listing.Raw("</span>");
    return 3;
}

// Covers the instructions from "from" up to but not including "to", indented by level.
void TScript::WriteInstructions(TBuffer& out, bool html, bool counts, int from, int to, int level) const
{
    TListing listing(out, html, counts);
    // A jump has to lead forward and stay within the range. Otherwise the recursion could leave
    // the range, or n could move back and the loop never finish.
    auto jumpOk = [&](int n, int jump) { return jump > n && jump <= to; };
    int n = from;
    while (n < to) {
        const ScriptInstruction& in = *m_pack.Item(n);
        switch (in.opcode) {
        case TScriptOp::ErrorLine:
            listing.Prefix(nullptr, level);
            if (html) listing.Raw("<B style=\"color:red\">");
            listing.Text("### Erreur");
            if (html) listing.Raw("</B>");
            listing.LineEnd(&in);
            break;
        case TScriptOp::Comment:
            listing.Prefix(&in, level);
            if (html) listing.Raw("<B style=\"font-size:10pt;color:#4080C0\">");
            // One blank follows the slashes, and ScriptNextKeyword skips exactly one, so repeated
            // listing and compiling does not shift the text.
            listing.Text("// " + in.text.value_or(std::string()));
            if (html) listing.Raw("</B>");
            listing.LineEnd(&in);
            break;
        case TScriptOp::Break:
        case TScriptOp::Exit:
        case TScriptOp::Raz:
            listing.Prefix(&in, level);
            listing.Keyword(in.opcode == TScriptOp::Break ? "break" : in.opcode == TScriptOp::Exit ? "exit" : "raz");
            listing.LineEnd(&in);
            break;
        case TScriptOp::If:
            // An If that fails this test is not written, but its body still is, at the current
            // level, as n moves on by one. CompileBlock sets jump2 and jump3 only once the block
            // is closed, so a source that failed earlier leaves them unset.
            if (!jumpOk(n, in.jump1) || in.jump2 < in.jump1 || in.jump3 < in.jump2 || in.jump3 > to) break;
            listing.Prefix(&in, level);
            listing.Keyword("if");
            listing.Text(" " + ExpressionText(in.a.get()) + " ");
            listing.Keyword("then");
            listing.LineEnd(&in);
            WriteInstructions(out, html, counts, in.jump1, in.jump2, level + 1);
            // An empty else branch looks the same as none, as both leave jump2 equal to jump3, so
            // no else is written for it.
            if (in.jump2 < in.jump3) {
                listing.Prefix(nullptr, level);
                listing.Keyword("else");
                listing.LineEnd();
                WriteInstructions(out, html, counts, in.jump2, in.jump3, level + 1);
            }
            listing.Prefix(nullptr, level);
            listing.Keyword("end");
            listing.LineEnd();
            if (level == 0) listing.LineEnd();
            // The branches are already written, so continue skips the ++n below; n stands on the
            // first instruction after the block.
            n = in.jump3;
            continue;
        case TScriptOp::Repeat: {
            // An empty body passes: Repeat at 4 has jump1 5, Until at 5 and jump3 6, so the body
            // range 5 to 5 writes nothing.
            if (!jumpOk(n, in.jump3) || in.jump3 - 1 < in.jump1) break;
            // No count beside "repeat"; the Until's own count appears on its line below.
            listing.Prefix(nullptr, level);
            listing.Keyword("repeat");
            listing.LineEnd(&in);
            WriteInstructions(out, html, counts, in.jump1, in.jump3 - 1, level + 1);
            const ScriptInstruction* until = m_pack.Item(in.jump3 - 1);
            listing.Prefix(until, level);
            listing.Keyword("until");
            listing.Text(" " + ExpressionText(until != nullptr ? until->a.get() : nullptr));
            listing.LineEnd(until);
            n = in.jump3;
            continue;
        }
        case TScriptOp::While:
            if (!jumpOk(n, in.jump3) || in.jump3 - 1 < in.jump1) break;
            listing.Prefix(&in, level);
            listing.Keyword("while");
            listing.Text(" " + ExpressionText(in.a.get()) + " ");
            // The compiler stops reading after the condition, so "do" is there for the reader
            // only.
            listing.Keyword("do");
            listing.LineEnd(&in);
            // Stops before the EndWhile at jump3 - 1; the "end" is written from here instead.
            WriteInstructions(out, html, counts, in.jump1, in.jump3 - 1, level + 1);
            listing.Prefix(nullptr, level);
            listing.Keyword("end");
            listing.LineEnd();
            if (level == 0) listing.LineEnd();
            n = in.jump3;
            continue;
        case TScriptOp::Expression:
            listing.Prefix(&in, level);
            listing.Text(ExpressionText(in.a.get()));
            listing.LineEnd(&in);
            break;
        case TScriptOp::Assign: {
            // Puts back the "@" that the compiler took off a computed target.
            std::string target = in.a ? "@" + ExpressionText(in.a.get()) : in.text.value_or("?");
            listing.Prefix(&in, level);
            listing.Text(target + " = " + ExpressionText(in.b.get()));
            listing.LineEnd(&in);
            break;
        }
        case TScriptOp::Result:
        case TScriptOp::Wait:
            listing.Prefix(&in, level);
            listing.Keyword(in.opcode == TScriptOp::Result ? "result" : "wait");
            listing.Text(" = " + ExpressionText(in.a.get()));
            listing.LineEnd(&in);
            break;
        // Until and EndWhile land here and write nothing when met on their own; in a well-formed
        // block their lines come from the Repeat and While cases.
        default:
            break;
        }
        ++n;
    }
}

std::string TScript::Listing() const
{
    TBuffer out(1024, 1024);
    (void)WriteListing(out, false, false);
    return out.ToString();
}

// ---- structure tree --------------------------------------------------------------------------------------

std::vector<TScriptTemplate> ScriptStructureTemplates(bool routine, bool notTask)
{
    // The first string is the caption, the second the script text. That text starts with a
    // carriage return to begin a new line and leaves an empty line where a body goes.
    std::vector<TScriptTemplate> items = {
        { "if x then ... end", "\rif x then\r\rend" },
        { "if x then ... else ... end", "\rif x then\r\relse\r\rend" },
        { "repeat ... until x", "\rrepeat\r\runtil x" },
        { "while x do ... end", "\rwhile x do\r\rend" },
        { "break", "\rbreak" },
    };
    static const char* const kKinds[] = { "Digital", "Analog", "String" };
    if (notTask) {
        items.push_back({ "exit", "\rexit" });
    } else {
        items.push_back({ "wait = x", "\rwait = x" });
        items.push_back({ "raz", "\rraz" });
        for (const char* kind : kKinds)
            items.push_back({ std::string("in ") + kind + " .$$$$", std::string("\rin ") + kind + " .Input" });
        for (const char* kind : kKinds)
            items.push_back({ std::string("out ") + kind + " .$$$$", std::string("\rout ") + kind + " .Output" });
    }
    if (routine) {
        items.push_back({ "result = x", "\rresult = x" });
        // The sample name already has the "The" that DeclareVariable would add, as "MyVar" below
        // has its "My".
        for (const char* kind : kKinds)
            items.push_back({ std::string("arg ") + kind + " The$$$", std::string("\rarg ") + kind + " TheArg" });
    }
    // Blob is offered for local variables only.
    for (const char* kind : { "Digital", "Analog", "String", "Blob" })
        items.push_back({ std::string("var ") + kind + " $$$$", std::string("\rvar ") + kind + " MyVar" });
    return items;
}

void FillStructureTree(THTMLTree& tree, bool routine, bool notTask)
{
    // The loop keeps the returned list alive until it ends. Items are added in list order, so
    // ScriptStructureTemplates decides their sequence.
    for (const TScriptTemplate& item : ScriptStructureTemplates(routine, notTask))
        (void)tree.AddItem(nullptr, item.caption, item.text, {}, 0, 0, false, false);
}
