// The script compiler, the program listing and the structure tree of statement templates.

#include "html/HTMLText.h"
#include "html/HTMLTree.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolStr.h"
#include "script/Script.h"
#include "script/ScriptWords.h"
#include "tree/Nod_PropIO.h"

#include <algorithm>
#include <vector>

namespace {

// Turns script text into a flat pack of instructions whose jumps are pack indexes, in one pass
// over the lines. CompileBlock pulls lines with NextLine, lets ScriptNextKeyword judge each by its
// first word, and calls itself for nested blocks; its result tells the caller what closed the
// block. An opening instruction is appended first and gets its missing jumps once the nested call
// has returned. Declarations append nothing: they go to the script's variables, and after a
// successful compile with a context the input and output ones become child nodes and are freed.
constexpr std::size_t kLineMax = 255;

// Block results.
constexpr int kEndOfText = 0;
// Returned by Fail, with m_error set. The other results carry no error code, so the caller judges
// whether the closing word fits the block it opened.
constexpr int kFailed = 1;
constexpr int kEnd = 3;
constexpr int kElse = 6;
constexpr int kUntil = 8;

std::string Trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// The first blank-separated word of a text.
std::string FirstWord(std::string_view text)
{
    const std::string trimmed = Trimmed(text);
    // With no blank in the text, find gives npos and substr takes the whole; an empty text gives
    // an empty word.
    return trimmed.substr(0, trimmed.find(' '));
}

// A word outside the three tested, an empty or misspelt one included, means String, so an unknown
// kind raises no error.
TMathArgKind KindFromName(std::string_view word)
{
    if (StrSameText(word, "Digital")) return TMathArgKind::Digital;
    if (StrSameText(word, "Analog")) return TMathArgKind::Analog;
    if (StrSameText(word, "Blob")) return TMathArgKind::BLOB;
    return TMathArgKind::String;
}

// A text equal to the prefix counts too, so a variable named just "My" gets no second "My" in
// DeclareVariable.
bool StartsWithText(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && StrSameText(text.substr(0, prefix.size()), prefix);
}

} // namespace

// ---- words -----------------------------------------------------------------------------------------------

std::string ScriptNextWord(std::string_view line, std::size_t& pos)
{
    // Noted before the blanks are skipped, so an indented line still has a first word.
    const bool first = pos == 0;
    bool equals = false;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '=')) {
        if (line[pos] == '=') equals = true;
        ++pos;
    }
    // Only a later word takes the rest of the line: "=" in front of a line's first word is dropped, so
    // that a line always begins with the word that decides it (and its listing reads back the same).
    if (equals && !first) {
        // Taking the rest unsplit keeps the blanks of a value: for "x = a + 1" the second call
        // returns "a + 1". With pos at the end, a further call gives an empty word.
        std::string rest(line.substr(pos));
        pos = line.size();
        return rest;
    }
    const std::size_t start = pos;
    char quote = 0;
    // Blanks split only outside quotes and parentheses, so "Max(a, b)" stays one word. A quote or
    // parenthesis left open runs the word to the end of the line.
    int depth = 0;
    while (pos < line.size()) {
        const char c = line[pos];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A closing parenthesis without a partner is not counted; a negative depth would keep
            // later blanks from splitting words.
            if (depth > 0) --depth;
        } else if (depth == 0 && c == ' ') {
            std::string word(line.substr(start, pos - start));
            ++pos;
            return word;
        } else if (depth == 0 && first && c == '=') {
            // The "=" that ends a first word is left for the next word, which then takes the whole rest
            // of the line: "x=a + 1" assigns a + 1, like "x = a + 1".
            return std::string(line.substr(start, pos - start));
        }
        ++pos;
    }
    return std::string(line.substr(start));
}

// Reads one word and classifies it. For Plain the caller goes on with word itself, as a target or
// an expression. routine and synchronous take words out of the keyword set, and such a word then
// passes as an ordinary name.
int ScriptNextKeyword(std::string_view line, std::size_t& pos, std::string& word, bool routine, bool synchronous)
{
    const std::size_t before = pos;
    word = ScriptNextWord(line, pos);
    if (word.empty()) return TScriptKeyword::Empty;
    if (word.size() >= 2 && word[0] == '/' && word[1] == '/') {
        // The comment's text starts after the slashes and one blank.
        std::size_t at = line.find("//", before);
        // The text is taken from the line, because word stops at the first blank: "// two words"
        // leaves pos at "two words".
        pos = at + 2;
        if (pos < line.size() && line[pos] == ' ') ++pos;
        return TScriptKeyword::Comment;
    }
    // The longest keywords, REPEAT and RESULT, have six letters. A longer keyword added to the
    // table would never be found unless this limit rises with it.
    if (word.size() > 6) return TScriptKeyword::Plain;
    struct TKeyword {
        const char* text;
        int code;
    };
    // The codes have to agree with the TScriptKeyword constants, which CompileBlock switches on.
    static const TKeyword kKeywords[] = { { "BREAK", 3 }, { "END", 4 }, { "IF", 5 }, { "THEN", 6 }, { "ELSE", 7 },
        { "REPEAT", 8 }, { "UNTIL", 9 }, { "WHILE", 10 }, { "FOR", 11 }, { "VAR", 12 }, { "ARG", 13 }, { "RESULT", 14 },
        { "EXIT", 15 }, { "IN", 16 }, { "OUT", 17 }, { "WAIT", 18 }, { "RAZ", 19 } };
    for (const TKeyword& k : kKeywords) {
        if (!StrSameText(word, k.text)) continue;
        if ((k.code == TScriptKeyword::Arg || k.code == TScriptKeyword::Result) && !routine)
            return TScriptKeyword::Plain;
        // A range test: EXIT, IN, OUT, WAIT and RAZ are plain words in a synchronous script. A new
        // keyword numbered above them falls under the same rule.
        if (k.code >= TScriptKeyword::Exit && synchronous) return TScriptKeyword::Plain;
        return k.code;
    }
    return TScriptKeyword::Plain;
}

// ---- compiler --------------------------------------------------------------------------------------------

class TScriptCompiler {
public:
    TScriptCompiler(TScript& script, std::string_view text)
        : m_script(script)
        , m_text(text)
    { }

    // opening is the pack index of the instruction that opened the block, -1 for the script as a
    // whole; only until uses it, to loop back. The closing word is consumed before the call
    // returns, so the caller continues with the line after it.
    int CompileBlock(int opening, int depth);

private:
    bool NextLine(std::string& line);
    std::unique_ptr<TEval> Eval(std::string_view text)
    {
        return std::make_unique<TEval>(text, m_script.m_context, m_script.m_categories);
    }
    // A pack that overflowed keeps saying so through the blocks that enclose it.
    std::uint8_t KeepTooLarge(std::uint8_t code) const
    {
        return m_script.m_error == TScriptError::TooLarge ? TScriptError::TooLarge : code;
    }
    // The last call decides m_error, which is why enclosing blocks pass their own code through
    // KeepTooLarge first.
    int Fail(std::uint8_t code)
    {
        m_script.m_error = code;
        return kFailed;
    }
    // Appends; false when the pack is full.
    bool Emit(ScriptInstruction instruction, int& number)
    {
        // Jumps are 16-bit and may point one past the last instruction, so kScriptInstructionMax
        // has to fit that range.
        if (static_cast<std::size_t>(m_script.m_pack.Count()) >= kScriptInstructionMax) return false;
        number = m_script.m_pack.Append(std::move(instruction));
        return true;
    }
    bool Emit(ScriptInstruction instruction)
    {
        int number = 0;
        return Emit(std::move(instruction), number);
    }
    ScriptInstruction Make(std::uint8_t opcode, std::unique_ptr<TEval> a = nullptr)
    {
        ScriptInstruction instruction;
        instruction.opcode = opcode;
        instruction.a = std::move(a);
        return instruction;
    }
    bool Declare(std::int32_t scope, std::string_view line, std::size_t& pos);
    // The index the next instruction will get, and so also the jump target for "just after
    // everything compiled so far".
    std::int16_t Count() const { return static_cast<std::int16_t>(m_script.m_pack.Count()); }

    TScript& m_script;
    // A view, not a copy: the source has to outlive the compiler.
    std::string_view m_text;
    // Start of the next unread line, shared by all nesting levels, so that an outer block resumes
    // where the inner one stopped.
    std::size_t m_at = 0;
};

// Lines end at a carriage return. Characters below 32 are dropped, so the line feed of a CR LF
// pair disappears from the start of the next line; a tab disappears too and separates no words.
// Lines left empty are skipped, but a line of blanks is returned and classed as Empty.
bool TScriptCompiler::NextLine(std::string& line)
{
    while (m_at < m_text.size()) {
        std::size_t end = m_text.find('\r', m_at);
        if (end == std::string_view::npos) end = m_text.size();
        // Only the first 255 raw characters are used, control characters included. The remainder
        // is ignored and does not become a line of its own, since m_at moves past all of it.
        std::string_view raw = m_text.substr(m_at, std::min(end - m_at, kLineMax));
        m_at = end + 1;
        line.clear();
        for (char c : raw)
            if (static_cast<unsigned char>(c) >= 32) line.push_back(c);
        if (!line.empty()) return true;
    }
    return false;
}

// Expects pos just behind the keyword. "var Analog MyX = 2,5" gives the kind Analog, the name MyX
// and the value 2,5; a missing value stays empty. The result is false only when no usable name is
// left.
bool TScriptCompiler::Declare(std::int32_t scope, std::string_view line, std::size_t& pos)
{
    // After a "=" the next word is the whole rest of the line, and FirstWord cuts that back to a
    // single word.
    const std::string kind = FirstWord(ScriptNextWord(line, pos));
    std::string name = FirstWord(ScriptNextWord(line, pos));
    std::string initial;
    if (scope == TMathScope::Local) {
        // The value as the listing writes it: "= 2,5", "= True", "= "some text"".
        initial = Trimmed(ScriptNextWord(line, pos));
        // Only the outer pair goes, so quotes inside the text stay. A lone quote mark is too short
        // to be a pair and is kept.
        if (initial.size() >= 2 && initial.front() == '"' && initial.back() == '"')
            initial = initial.substr(1, initial.size() - 2);
    }
    return m_script.DeclareVariable(scope, KindFromName(kind), initial, name);
}

// Compiles lines until a word closes the block, the text ends or something fails. For a nested
// block kEndOfText means that the closing word is missing, and the caller turns it into an error.
// At the top level both kEndOfText and kEnd count as success in Compile, so an "end" there
// finishes the script.
int TScriptCompiler::CompileBlock(int opening, int depth)
{
    // Bounds the recursion, as each nested block takes another call.
    if (depth > kScriptNestMax) return Fail(TScriptError::TooLarge);
    std::string line;
    std::string word;
    while (NextLine(line)) {
        std::size_t pos = 0;
        const int keyword = ScriptNextKeyword(line, pos, word, m_script.m_routine, m_script.m_synchronous);
        // The index this line's instruction is about to get, needed for jump1 before the
        // instruction is appended.
        int n = Count();
        bool ok = true;
        switch (keyword) {
        case TScriptKeyword::Empty:
        case TScriptKeyword::Then:
        case TScriptKeyword::For:
            break;
        case TScriptKeyword::Comment: {
            ScriptInstruction instruction = Make(TScriptOp::Comment);
            if (pos < line.size()) instruction.text = line.substr(pos);
            ok = Emit(std::move(instruction));
            break;
        }
        case TScriptKeyword::Plain: {
            // A second word, rather than the "=" itself, makes the line an assignment. An
            // expression statement therefore has to be one word, such as Call(a, b), where the
            // parentheses hold the blanks together.
            const std::string value = ScriptNextWord(line, pos);
            if (value.empty()) {
                ok = Emit(Make(TScriptOp::Expression, Eval(word)));
                break;
            }
            ScriptInstruction instruction = Make(TScriptOp::Assign);
            // With "@" the target is itself an expression, kept in a; otherwise its name is kept
            // in text and a stays null. The listing tells the two forms apart by a.
            if (word[0] == '@')
                instruction.a = Eval(std::string_view(word).substr(1));
            else
                instruction.text = word;
            instruction.b = Eval(value);
            ok = Emit(std::move(instruction));
            break;
        }
        case TScriptKeyword::Break:
            ok = Emit(Make(TScriptOp::Break));
            break;
        case TScriptKeyword::End:
            return kEnd;
        case TScriptKeyword::Else:
            return kElse;
        case TScriptKeyword::If: {
            std::string condition;
            // The condition is one word, so blanks belong inside parentheses: "if (a = 1) then".
            // What follows it, "then" included, is not read. A bare "if" or "if then" gives a
            // keyword here instead of Plain and fails.
            if (ScriptNextKeyword(line, pos, condition, m_script.m_routine, m_script.m_synchronous)
                != TScriptKeyword::Plain)
                return Fail(TScriptError::IfWithoutCondition);
            ScriptInstruction instruction = Make(TScriptOp::If, Eval(condition));
            instruction.jump1 = static_cast<std::int16_t>(n + 1);
            if (!Emit(std::move(instruction), n)) return Fail(TScriptError::TooLarge);
            const int result = CompileBlock(n, depth + 1);
            std::int16_t jump2 = 0;
            std::int16_t jump3 = 0;
            if (result == kEnd) {
                // Neither else nor end leaves an instruction; only the jumps record them. With If
                // at 0, one line in each branch gives jump1 1, jump2 2 and jump3 3. Without an
                // else, jump2 equals jump3.
                jump2 = jump3 = Count();
            } else if (result == kElse) {
                jump2 = Count();
                // A second else closes this branch with kElse and so fails like a missing end.
                if (CompileBlock(n, depth + 1) != kEnd) return Fail(KeepTooLarge(TScriptError::BlockWithoutEnd));
                jump3 = Count();
            } else {
                return Fail(KeepTooLarge(TScriptError::BlockWithoutEnd));
            }
            // Filled in only now, because both targets depend on how many instructions the nested
            // blocks appended.
            ScriptInstruction* made = m_script.m_pack.Item(n);
            made->jump2 = jump2;
            made->jump3 = jump3;
            break;
        }
        case TScriptKeyword::Repeat: {
            ScriptInstruction instruction = Make(TScriptOp::Repeat);
            instruction.jump1 = static_cast<std::int16_t>(n + 1);
            if (!Emit(std::move(instruction), n)) return Fail(TScriptError::TooLarge);
            if (CompileBlock(n, depth + 1) != kUntil) return Fail(KeepTooLarge(TScriptError::RepeatWithoutUntil));
            // Just past the Until that closed the block, so the Until sits at jump3 - 1, where the
            // listing looks for it. With Repeat at 4 and two body lines, Until is 7 and jump3 is
            // 8.
            m_script.m_pack.Item(n)->jump3 = Count();
            break;
        }
        case TScriptKeyword::Until: {
            if (opening < 0) return Fail(TScriptError::UntilOutsideBlock);
            // Unlike if and while, until takes the whole rest of the line, so its condition may
            // hold blanks outside parentheses.
            ScriptInstruction instruction = Make(TScriptOp::Until, Eval(line.substr(std::min(pos, line.size()))));
            // Back to the first body instruction, not to the Repeat itself.
            instruction.jump1 = static_cast<std::int16_t>(opening + 1);
            instruction.jump3 = static_cast<std::int16_t>(n + 1);
            if (!Emit(std::move(instruction))) return Fail(TScriptError::TooLarge);
            return kUntil;
        }
        case TScriptKeyword::While: {
            ScriptInstruction instruction = Make(TScriptOp::While, Eval(ScriptNextWord(line, pos)));
            instruction.jump1 = static_cast<std::int16_t>(n + 1);
            if (!Emit(std::move(instruction), n)) return Fail(TScriptError::TooLarge);
            if (CompileBlock(n, depth + 1) != kEnd) return Fail(KeepTooLarge(TScriptError::BlockWithoutEnd));
            // Gives the loop a closing instruction of its own, so jump3 lies one past it: While at
            // 0 with one body line puts EndWhile at 2 and jump3 at 3.
            if (!Emit(Make(TScriptOp::EndWhile))) return Fail(TScriptError::TooLarge);
            m_script.m_pack.Item(n)->jump3 = Count();
            break;
        }
        case TScriptKeyword::Var:
            if (!Declare(TMathScope::Local, line, pos)) return Fail(TScriptError::BadVariable);
            break;
        case TScriptKeyword::Arg:
            if (!Declare(TMathScope::Argument, line, pos)) return Fail(TScriptError::BadDeclaration);
            break;
        case TScriptKeyword::In:
            if (!Declare(TMathScope::Input, line, pos)) return Fail(TScriptError::BadDeclaration);
            break;
        case TScriptKeyword::Out:
            if (!Declare(TMathScope::Output, line, pos)) return Fail(TScriptError::BadDeclaration);
            break;
        case TScriptKeyword::Result:
            // In "result = a + b" the "=" makes the next word the whole rest of the line, so the
            // blanks survive. Wait reads its expression the same way.
            ok = Emit(Make(TScriptOp::Result, Eval(ScriptNextWord(line, pos))));
            break;
        case TScriptKeyword::Exit:
            ok = Emit(Make(TScriptOp::Exit));
            break;
        case TScriptKeyword::Wait:
            ok = Emit(Make(TScriptOp::Wait, Eval(ScriptNextWord(line, pos))));
            break;
        case TScriptKeyword::Raz:
            ok = Emit(Make(TScriptOp::Raz));
            break;
        default:
            break;
        }
        // Shared by the cases that append a single instruction; those that open a block test Emit
        // themselves, before going deeper.
        if (!ok) return Fail(TScriptError::TooLarge);
    }
    return kEndOfText;
}

// ---- declarations ----------------------------------------------------------------------------------------

bool TScript::DeclareVariable(std::int32_t scope, TMathArgKind kind, std::string_view initial, std::string_view name)
{
    std::string_view raw = name;
    if ((scope == TMathScope::Input || scope == TMathScope::Output) && !raw.empty() && raw[0] == '.')
        raw.remove_prefix(1);
    std::string clean = NameClean(raw, TNameMode::Name);
    if (clean.empty()) return false;
    // The prefix goes on before the length is cut, so the cut falls on the tail and the prefix
    // stays: "Count" becomes "MyCount", and an argument "Level" becomes "TheLevel".
    if (scope == TMathScope::Local && !StartsWithText(clean, "My")) clean = "My" + clean;
    if (scope == TMathScope::Argument && !StartsWithText(clean, "The")) clean = "The" + clean;
    if (clean.size() > kEvalNameMax) clean.resize(kEvalNameMax);
    // The first declaration of a name wins, whatever the scope or kind of the later one, and the
    // repeat is no error. Names that differ only beyond kEvalNameMax are the same here.
    if (m_variables.Find(clean) != nullptr) return true;
    switch (kind) {
    case TMathArgKind::Digital:
        (void)m_variables.Create<TMathArgDigital>(initial, clean, scope);
        break;
    case TMathArgKind::Analog:
        (void)m_variables.Create<TMathArgAnalog>(initial, clean, scope);
        break;
    case TMathArgKind::BLOB:
        (void)m_variables.Create<TMathArgBLOB>(initial, clean, scope);
        break;
    default:
        (void)m_variables.Create<TMathArgString>(initial, clean, scope);
        break;
    }
    return true;
}

namespace {

// A Blob variable shares the String classes through the default branch.
const TNodClass& WantedIOClass(const TMathArg& variable)
{
    const bool input = variable.Scope() == TMathScope::Input;
    switch (variable.GetKind()) {
    case TMathArgKind::Digital:
        return input ? TNodPropIOInBoolean::StaticClass() : TNodPropIOOutDigital::StaticClass();
    case TMathArgKind::Analog:
        return input ? TNodPropIOInAnalog::StaticClass() : TNodPropIOOutAnalog::StaticClass();
    default:
        return input ? TNodPropIOInString::StaticClass() : TNodPropIOOutString::StaticClass();
    }
}

// SyncIOProperties neither replaces nor deletes a fixed I/O, even when the script declares one of
// the same name.
bool IsFixed(const TNod& node) { return (node.Attrib() & kAttrByParent) != 0; }

// The first free ID of a series (11, 13, 15, ... for inputs; 12, 14, 16, ... for outputs), so that no
// two children of the context share one.
std::int32_t FreeIOId(TNod& context, bool input)
{
    // Steps of two keep inputs odd and outputs even. Gaps are reused: with 11 and 15 taken, a new
    // input gets 13.
    for (std::int32_t id = input ? 11 : 12; id < 0x7FFF0000; id += 2) {
        bool used = false;
        TNod* child = nullptr;
        while (!used && context.NextChild(child)) used = child->ID() == id;
        if (!used) return id;
    }
    return 0;
}

} // namespace

// Brings the I/O children in line with the declarations. A child that already has the right name
// and class is kept, so compiling the same script again leaves it and its ID alone. Compile calls
// this only on success, so a rejected source does not reach it.
void TScript::SyncIOProperties()
{
    if (m_context == nullptr) return;
    TNod& context = *m_context;
    std::vector<std::string> names;
    for (TMathArg* v = m_variables.First(); v != nullptr; v = v->NextVariable()) {
        if (v->Scope() != TMathScope::Input && v->Scope() != TMathScope::Output) continue;
        names.push_back(v->Name());
        const TNodClass& wanted = WantedIOClass(*v);
        TNod* child = context.ChildByName(v->Name());
        // The exact class is compared, so changing "in Digital .X" to "in Analog .X" deletes the
        // old property and makes a new one below.
        if (child != nullptr && child->IsOfClass(TNodPropIO::StaticClass()) && !IsFixed(*child)
            && &child->Class() != &wanted) {
            (void)context.DeleteChild(child);
            child = nullptr;
        }
        if (child != nullptr) continue;
        const bool input = v->Scope() == TMathScope::Input;
        TNodPropIO* io = NodDeclareIOByName(context, FreeIOId(context, input), wanted, v->Name(), true, 1, 0);
        // Declared by the script, not by the node's own code: a later compile may free it.
        if (io != nullptr) io->SetAttrib(static_cast<std::uint8_t>(io->Attrib() & ~kAttrByParent));
    }
    // I/Os that no declaration names any more.
    std::vector<TNod*> stale;
    TNod* child = nullptr;
    while (context.NextChild(child)) {
        if (!child->IsOfClass(TNodPropIO::StaticClass()) || IsFixed(*child)) continue;
        const std::string name = child->GetName();
        if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return StrSameText(n, name); }))
            stale.push_back(child);
    }
    // Deleted after the walk, since NextChild needs the current child to find the next one.
    for (TNod* node : stale) (void)context.DeleteChild(node);
    // The declarations only make the properties: the script reaches them as ".name".
    std::vector<TMathArg*> io;
    for (TMathArg* v = m_variables.First(); v != nullptr; v = v->NextVariable())
        if (v->Scope() == TMathScope::Input || v->Scope() == TMathScope::Output) io.push_back(v);
    // Collected first for a similar reason: NextVariable must not be called on a variable that has
    // been freed.
    for (TMathArg* v : io) m_variables.Free(*v);
}

// ---- compile ---------------------------------------------------------------------------------------------

bool TScript::Compile(const TBuffer* source)
{
    if (source == nullptr) {
        Reset();
        m_runState = TScriptState::NeverRun;
        return true;
    }
    return Compile(source->View());
}

bool TScript::Compile(std::string_view source)
{
    // source is still read after this, by the compiler and for m_rejected, so it must not point
    // into storage that Reset releases.
    Reset();
    TScriptCompiler compiler(*this, source);
    const int result = compiler.CompileBlock(-1, 0);
    const bool ok = result == kEndOfText || result == kEnd;
    if (ok) {
        m_error = TScriptError::None;
        SyncIOProperties();
    } else {
        // A stray else at the top level is the one failure that comes back without Fail, so its
        // code is set here.
        if (result == kElse && m_error == TScriptError::None) m_error = TScriptError::BlockWithoutEnd;
        // The pack holds only what was compiled before the failure; the full text is kept here.
        m_rejected = std::make_unique<TBuffer>(source.size() + 1, 256);
        m_rejected->AddStr(source);
    }
    m_runState = TScriptState::NeverRun;
    m_pack.Compact();
    return ok;
}
