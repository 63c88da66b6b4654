#include "eval/Eval.h"

#include "eval/EvalContext.h"
#include "eval/Eval_Const.h"
#include "eval/Eval_Functions.h"
#include "eval/Eval_Math.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "tree/Nod.h"

#include <cfenv>

// ---- the item stack ------------------------------------------------------------------------------------

void TPileEvalArg::Append(TEvalItem&& item)
{
    m_items.push_back(std::move(item));
    m_count = RecordCount();
}

// ---- shared state --------------------------------------------------------------------------------------

namespace {

// Counts one nested evaluation for as long as it lives.
class TDepthGuard {
public:
    explicit TDepthGuard(int& depth)
        : m_depth(depth)
    {
        ++m_depth;
    }
    ~TDepthGuard() { --m_depth; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;

private:
    int& m_depth;
};

// Clears the pending floating-point exception flags: every evaluation leaves them clear. Testing them costs
// as much as a short evaluation (the x87 status word and the SSE control register are read), clearing them
// more (the x87 environment is stored and loaded again): clear only what is set, and only at the end. On
// this platform the exceptions are masked, so a flag raised before an evaluation never stops one, and
// nothing the evaluation runs reads the flags: clearing them when it starts as well changed nothing anyone
// could see, and cost a script loop a tenth of its time.
void ClearFloatExceptions()
{
    if (std::fetestexcept(FE_ALL_EXCEPT) != 0) std::feclearexcept(FE_ALL_EXCEPT);
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

TEvalContext& EvalContext()
{
    if (TEvalContext* current = TEvalContext::Current()) return *current;
    // In force before main or a test builds a context, and between two of them.
    static TEvalContext base { TNestedBase {} };
    return base;
}

bool EvalLastError() { return EvalContext().lastError; }
void SetEvalLastError(bool error) { EvalContext().lastError = error; }

TNod* EvalRoutineFolder(TNod* context)
{
    if (context == nullptr) return nullptr;
    TNod* root = context->Root();
    if (root == nullptr) return nullptr;
    return root->FindPath(kEvalRoutineFolderPath);
}

TEvalRoutine* EvalFindRoutine(TNod* context, std::string_view name)
{
    if (name.empty()) return nullptr;
    TNod* folder = EvalRoutineFolder(context);
    if (folder == nullptr) return nullptr;
    TNod* child = nullptr;
    while (folder->NextChild(child)) {
        auto* routine = dynamic_cast<TEvalRoutine*>(child);
        if (routine != nullptr && StrSameText(StrCut(child->GetName(), kEvalNameMax), name)) return routine;
    }
    return nullptr;
}

// ---- operators -----------------------------------------------------------------------------------------

TEvalItem EvalApplyOperator(std::uint8_t op, const TEvalItem& left, const TEvalItem& right)
{
    TEvalItem result;
    EvalApplyOperatorTo(op, left, right, result);
    return result;
}

namespace {

// An operand as a number and two operands compared, as the conversions read them: an analog value, what
// a script's arithmetic nearly always meets, is read as it stands.
double Number(const TEvalItem& item) { return item.kind == TEvalKind::Analog ? item.Analog() : ItemToFloat(item); }
int Compared(const TEvalItem& left, const TEvalItem& right)
{
    if (left.kind == TEvalKind::Analog && right.kind == TEvalKind::Analog)
        return FloatCompare(left.Analog(), right.Analog(), 0.0);
    return ItemCompare(left, right);
}

} // namespace

void EvalApplyOperatorTo(std::uint8_t op, const TEvalItem& left, const TEvalItem& right, TEvalItem& result)
{
    namespace Op = TEvalOperator;
    switch (op) {
    case Op::Power:
        return result.BecomeAnalog(SafePower(Number(left), Number(right)));
    case Op::Multiply:
        return result.BecomeAnalog(Number(left) * Number(right));
    case Op::Divide: {
        const double divisor = Number(right);
        if (divisor == 0.0) return result.BecomeAnalog(0.0);
        return result.BecomeAnalog(Number(left) / divisor);
    }
    case Op::Add:
        return result.BecomeAnalog(Number(left) + Number(right));
    case Op::Subtract:
        return result.BecomeAnalog(Number(left) - Number(right));
    case Op::Or:
        return result.BecomeDigital(ItemToDigital(left) || ItemToDigital(right));
    case Op::Xor:
        return result.BecomeDigital(ItemToDigital(left) != ItemToDigital(right));
    case Op::And:
        return result.BecomeDigital(ItemToDigital(left) && ItemToDigital(right));
    case Op::Concat:
        result = TEvalItem::MakeText(ItemToText(left) + ItemToText(right));
        return;
    case Op::Equal:
        return result.BecomeDigital(Compared(left, right) == TEvalCompare::Equal);
    case Op::Greater:
        return result.BecomeDigital(Compared(left, right) == TEvalCompare::Greater);
    case Op::GreaterEqual:
        return result.BecomeDigital(Compared(left, right) != TEvalCompare::Smaller);
    case Op::Less:
        return result.BecomeDigital(Compared(left, right) == TEvalCompare::Smaller);
    case Op::LessEqual:
        return result.BecomeDigital(Compared(left, right) != TEvalCompare::Greater);
    case Op::NotEqual:
        return result.BecomeDigital(Compared(left, right) != TEvalCompare::Equal);
    default:
        result = TEvalItem::MakeError(TEvalError::General);
        return;
    }
}

// ---- the compiler --------------------------------------------------------------------------------------

// Recursive descent over the current token; every binary level is a loop (left-associative), and every
// operator is emitted after its right operand, so the output is postfix. A binary operator with nothing
// after it is dropped ("1+" is 1). Nesting deeper than kMaxNesting emits the error item and ends the text.
class TEval::TParser {
public:
    TParser(TEval& eval)
        : m_eval(eval)
        , m_text(eval.m_text)
        , m_out(eval.m_compiled->items)
    { }

    // A text may hold several expressions in a row: the token that stops one starts the next, and all
    // are compiled into one sequence (the evaluation answers the last one).
    void CompileAll()
    {
        Next();
        while (!m_failed && m_token.kind != TEvalKind::Nothing) {
            const std::size_t before = m_pos;
            Comparison();
            if (m_pos == before && m_token.kind != TEvalKind::Nothing) Next(); // never stand still
        }
    }

private:
    // Reads the next token into m_token; false at the end of the text (the token is then "nothing").
    bool Next()
    {
        if (m_failed) {
            m_token = TEvalItem::MakeNothing();
            return false;
        }
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (IsDigit(c)) return Number();
            if (c == '\'' || c == '"') return Quoted(c);
            if (c == '#') return Constant();
            if (IsLetter(c) || c == '_' || c == '.' || c == ':') return Word();
            ++m_pos;
            switch (c) {
            case '^':
                return Operator(TEvalOperator::Power);
            case '*':
                return Operator(TEvalOperator::Multiply);
            case '/':
                return Operator(TEvalOperator::Divide);
            case '+':
                return Operator(TEvalOperator::Add);
            case '-':
                return Operator(TEvalOperator::Subtract);
            case '=':
                return Operator(TEvalOperator::Equal);
            case '>':
                if (Follows('=')) return Operator(TEvalOperator::GreaterEqual);
                return Operator(TEvalOperator::Greater);
            case '<':
                if (Follows('=')) return Operator(TEvalOperator::LessEqual);
                if (Follows('>')) return Operator(TEvalOperator::NotEqual);
                return Operator(TEvalOperator::Less);
            case '|':
                if (Follows('|')) return Operator(TEvalOperator::Xor);
                return Operator(TEvalOperator::Or);
            case '&':
                if (Follows('&')) return Operator(TEvalOperator::Concat);
                return Operator(TEvalOperator::And);
            case '(':
                return Punctuation(TEvalPunct::Open);
            case ')':
                return Punctuation(TEvalPunct::Close);
            case ',':
                return Punctuation(TEvalPunct::Comma);
            case ';':
                return Punctuation(TEvalPunct::Semicolon);
            default:
                break; // blanks, control characters and everything else are skipped
            }
        }
        m_token = TEvalItem::MakeNothing();
        return false;
    }

    bool Follows(char c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool Number()
    {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (!IsDigit(c) && c != '.' && c != ',' && c != ' ') break;
            ++m_pos;
        }
        m_token = TEvalItem::MakeAnalog(StrToFloatS(m_text.substr(start, m_pos - start)));
        return true;
    }

    bool Quoted(char quote)
    {
        const std::size_t start = ++m_pos;
        const std::size_t end = m_text.find(quote, start);
        const std::size_t stop = end == std::string_view::npos ? m_text.size() : end;
        m_token = TEvalItem::MakeText(
            m_text.substr(start, stop - start), quote == '\'' ? TEvalKind::Text : TEvalKind::QuotedText);
        m_pos = end == std::string_view::npos ? m_text.size() : end + 1;
        return true;
    }

    bool Constant()
    {
        const std::size_t start = ++m_pos;
        while (m_pos < m_text.size() && (IsLetter(m_text[m_pos]) || IsDigit(m_text[m_pos]))) ++m_pos;
        std::string_view name = m_text.substr(start, m_pos - start);
        // No constant name is longer than 19 characters: a longer one stays unknown rather than being
        // cut into a name that might exist.
        if (name.size() > kEvalNameMax) name = "#";
        m_token = TEvalItem::MakeText(name, TEvalKind::Constant);
        return true;
    }

    bool Word()
    {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (!IsLetter(c) && !IsDigit(c) && c != '_' && c != '.' && c != ':') break;
            ++m_pos;
        }
        const std::string_view word = m_text.substr(start, m_pos - start);
        if (word.size() <= kEvalNameMax && EvalFindRoutine(m_eval.m_context, word) != nullptr) {
            m_token = TEvalItem::MakeText(word, TEvalKind::Routine);
            return true;
        }
        if (const std::uint8_t number = EvalFindFunction(word, m_eval.m_categories); number != 0) {
            m_token = TEvalItem::MakeCode(TEvalKind::Function, number);
            return true;
        }
        m_token = TEvalItem::MakeText(word, TEvalKind::Name);
        return true;
    }

    bool Operator(std::uint8_t code)
    {
        m_token = TEvalItem::MakeCode(TEvalKind::Operator, code);
        return true;
    }

    bool Punctuation(std::uint8_t code)
    {
        m_token = TEvalItem::MakeCode(TEvalKind::Punctuation, code);
        return true;
    }

    bool IsOperator(std::uint8_t low, std::uint8_t high) const
    {
        return m_token.kind == TEvalKind::Operator && m_token.code >= low && m_token.code <= high;
    }
    bool IsOperatorIn(std::initializer_list<std::uint8_t> codes) const
    {
        if (m_token.kind != TEvalKind::Operator) return false;
        for (const std::uint8_t code : codes)
            if (m_token.code == code) return true;
        return false;
    }
    bool IsPunctuation(std::uint8_t code) const
    {
        return m_token.kind == TEvalKind::Punctuation && m_token.code == code;
    }

    void Emit(const TEvalItem& item) { m_out.Push(item); }

    // Ends the compilation with the error item as the whole sequence (too deep).
    void Fail()
    {
        if (m_failed) return;
        m_failed = true;
        m_out.Clear();
        m_out.Push(TEvalItem::MakeError(TEvalError::General));
        m_token = TEvalItem::MakeNothing();
    }

    // Counts one level of nesting for as long as it lives; Fail()s beyond the limit.
    class TNest {
    public:
        explicit TNest(TParser& parser)
            : m_parser(parser)
        {
            if (++m_parser.m_nesting > kMaxNesting) m_parser.Fail();
        }
        ~TNest() { --m_parser.m_nesting; }
        TNest(const TNest&) = delete;
        TNest& operator=(const TNest&) = delete;

    private:
        TParser& m_parser;
    };

    void Comparison()
    {
        TNest nest(*this);
        if (m_failed) return;
        Sum();
        while (!m_failed && IsOperator(TEvalOperator::Equal, TEvalOperator::NotEqual)) {
            const TEvalItem op = m_token;
            if (!Next()) return;
            Sum();
            Emit(op);
        }
    }

    void Sum()
    {
        Product();
        while (!m_failed
            && IsOperatorIn({ TEvalOperator::Add, TEvalOperator::Subtract, TEvalOperator::Or, TEvalOperator::Xor })) {
            const TEvalItem op = m_token;
            if (!Next()) return;
            Product();
            Emit(op);
        }
    }

    void Product()
    {
        Power();
        while (!m_failed
            && IsOperatorIn(
                { TEvalOperator::Multiply, TEvalOperator::Divide, TEvalOperator::And, TEvalOperator::Concat })) {
            const TEvalItem op = m_token;
            if (!Next()) return;
            Power();
            Emit(op);
        }
    }

    void Power()
    {
        Primary();
        while (!m_failed && IsOperatorIn({ TEvalOperator::Power })) {
            const TEvalItem op = m_token;
            if (!Next()) return;
            Primary();
            Emit(op);
        }
    }

    void Primary()
    {
        if (m_failed) return;
        switch (m_token.kind) {
        case TEvalKind::Nothing:
            return;
        case TEvalKind::Operator:
            if (m_token.code == TEvalOperator::Add || m_token.code == TEvalOperator::Subtract) {
                // A sign belongs to a number literal only: before anything else it vanishes together with
                // the token that follows it ("-x" is nothing, "3*-x" lacks its right operand).
                const bool negative = m_token.code == TEvalOperator::Subtract;
                Next();
                if (m_token.kind == TEvalKind::Analog) {
                    TEvalItem number = m_token;
                    if (negative) number.SetAnalog(-number.Analog());
                    Emit(number);
                }
                Next();
                return;
            }
            break;
        case TEvalKind::Punctuation:
            if (m_token.code == TEvalPunct::Open) {
                if (Next()) {
                    Comparison();
                    Next(); // the closing parenthesis is not tested: whatever stands here is dropped
                }
                return;
            }
            break;
        case TEvalKind::Routine:
        case TEvalKind::Function: {
            TNest nest(*this);
            if (m_failed) return;
            const TEvalItem callee = m_token;
            Next();
            if (!IsPunctuation(TEvalPunct::Open)) {
                Emit(TEvalItem::MakeCode(TEvalKind::Punctuation, TEvalPunct::Open)); // an empty list
                Emit(callee);
                return;
            }
            Emit(m_token);
            while (!m_failed && Next()) {
                Comparison();
                if (IsPunctuation(TEvalPunct::Semicolon)) {
                    Emit(m_token);
                    continue;
                }
                Next(); // whatever stands here closes the list
                break;
            }
            Emit(callee);
            return;
        }
        default:
            break;
        }
        // Any other token is an operand: values, constants, names, and stray punctuation or operators.
        Emit(m_token);
        Next();
    }

    TEval& m_eval;
    std::string_view m_text;
    TPileEvalArg& m_out;
    std::size_t m_pos = 0;
    TEvalItem m_token;
    int m_nesting = 0;
    bool m_failed = false;
};

// ---- the evaluator -------------------------------------------------------------------------------------

TEval::TEval(std::string_view text, TNod* context, TEvalCategories categories)
    : m_context(context)
    , m_categories(categories)
{
    SetText(text);
}

TEval::~TEval() = default;

void TEval::SetText(std::string_view text)
{
    m_text = StrCut(text);
    Compile();
}

void TEval::Compile()
{
    if (m_running && m_retired == nullptr) m_retired = std::move(m_compiled); // the run goes on with it
    if (m_compiled == nullptr) m_compiled = std::make_unique<TCompiled>();
    m_compiled->items.Clear();
    m_compiled->paths.clear(); // their indexes were those of the old sequence
    m_compiled->pathContext = nullptr;
    if (!m_running) {
        m_work.reset();
        m_pending.reset();
    }
    if (!m_text.empty()) {
        TParser parser(*this);
        parser.CompileAll();
    }
    m_compiled->items.Compact();
    Analyse(*m_compiled);
}

void TEval::Analyse(TCompiled& compiled) const
{
    compiled.direct = false;
    compiled.depth = 0;
    compiled.callees.clear();
    const TPileEvalArg& items = compiled.items;
    const int count = items.ItemCount();
    if (count < 2) return;
    // The operands waiting in the argument being read, of each call open around it (the whole sequence
    // first), and the arguments that call has had.
    struct TFrame {
        int open = 0;
        int operands = 0;
        int arguments = 0;
    };
    std::vector<TFrame> frames(1);
    std::vector<int> callees(static_cast<std::size_t>(count), 0);
    int depth = 0;
    for (int i = 1; i <= count; ++i) {
        const TEvalItem& item = *items.ItemAt(i);
        TFrame& frame = frames.back();
        switch (item.kind) {
        case TEvalKind::Operator:
            if (frame.operands < 2 || item.code > TEvalOperator::Last) return;
            --frame.operands;
            break;
        case TEvalKind::Digital:
        case TEvalKind::Analog:
        case TEvalKind::Text:
        case TEvalKind::QuotedText:
        case TEvalKind::Constant:
        case TEvalKind::Name:
            depth = std::max(depth, ++frame.operands);
            break;
        case TEvalKind::Punctuation:
            if (item.code == TEvalPunct::Open) {
                frames.push_back({ i, 0, 0 });
                break;
            }
            if (item.code != TEvalPunct::Semicolon || frames.size() == 1 || frame.operands != 1) return;
            ++frame.arguments;
            frame.operands = 0;
            break;
        case TEvalKind::Routine:
        case TEvalKind::Function: {
            // A whole last argument, or no argument at all (a call written bare).
            if (frames.size() == 1 || !(frame.operands == 1 || (frame.operands == 0 && frame.arguments == 0))) return;
            callees[static_cast<std::size_t>(frame.open - 1)] = i;
            frames.pop_back();
            depth = std::max(depth, ++frames.back().operands);
            break;
        }
        case TEvalKind::Nothing:
        case TEvalKind::Error:
            return;
        }
    }
    // Several expressions in a row leave several values: the general walk answers the last one.
    if (frames.size() != 1 || frames.back().operands != 1) return;
    compiled.direct = true;
    compiled.depth = depth;
    compiled.callees = std::move(callees);
}

TEvalItem TEval::Evaluate(TMathArg* variables, TEvalScript* script, std::uint8_t readLevel)
{
    TEvalItem result;
    TEvalContext& shared = EvalContext();
    if (shared.depth >= kMaxDepth || m_running) {
        // Too deep, or this very evaluator re-entered by a function it called: its stacks are in use.
        result = TEvalItem::MakeError(TEvalError::General);
    } else {
        TDepthGuard guard(shared.depth);
        m_running = true;
        m_readLevel = readLevel;
        TCompiled& compiled = *m_compiled;
        result = compiled.direct ? RunDirect(compiled, variables, script) : Run(compiled, variables, script);
        m_running = false;
        m_readLevel = kEvalTreeReader;
        m_retired.reset();
    }
    ClearFloatExceptions();
    shared.lastError = result.kind == TEvalKind::Error;
    return result;
}

// The sequence as the general walk below would run it, without its stacks. The walk takes the items from
// the end: it resolves each name when it takes it, makes each call when it takes the call's opening item
// (all its arguments, which follow it, are values by then), stops at the first name or call that gives
// nothing or the error item, and applies each operator to the values of its two operands. So the names
// are resolved and the calls made here in that order, from the end, each call's arguments computed from
// the values in place; then the operators outside calls are applied from the start. An operator has no
// effects, so only its operands matter, not when it is applied.
TEvalItem TEval::RunDirect(TCompiled& compiled, TMathArg* variables, TEvalScript* script)
{
    const int count = compiled.items.ItemCount();
    if (m_values.size() < static_cast<std::size_t>(count)) m_values.resize(static_cast<std::size_t>(count));
    if (m_operands.size() < static_cast<std::size_t>(compiled.depth))
        m_operands.resize(static_cast<std::size_t>(compiled.depth));
    // Item i and its value at i - 1: the analysis made every index of the sequence valid.
    const TEvalItem* items = compiled.items.Records();
    TEvalItem* values = m_values.data();
    const int* callees = compiled.callees.data();
    for (int i = count; i >= 1; --i) {
        const TEvalItem& item = items[i - 1];
        if (item.kind == TEvalKind::Name || item.kind == TEvalKind::Constant) {
            TEvalItem& value = values[i - 1];
            Resolve(item, variables, compiled, i, value);
            if (value.kind == TEvalKind::Nothing || value.kind == TEvalKind::Error) return value;
            continue;
        }
        if (item.kind != TEvalKind::Punctuation || item.code != TEvalPunct::Open) continue;
        const int callee = callees[i - 1];
        m_arguments.clear();
        if (const TEvalItem* last = RunForwards(compiled, i + 1, callee - 1)) m_arguments.push_back(last);
        TEvalItem& result = values[callee - 1];
        const TEvalItem& call = items[callee - 1];
        if (call.kind == TEvalKind::Function) {
            // A built-in function reads its arguments where they lie.
            EvalCallFunction(call.code, m_arguments, result, script, m_context, variables, m_readLevel);
            if (!result.IsValue() && result.kind != TEvalKind::Nothing && result.kind != TEvalKind::Error)
                result = TEvalItem::MakeError(TEvalError::General);
        } else {
            // A routine reads them as the walk leaves them on Pending: the first on top, a semicolon between
            // two.
            if (m_pending == nullptr) m_pending = std::make_unique<TPileEvalArg>();
            TPileEvalArg& pending = *m_pending;
            pending.Drop(0);
            for (std::size_t a = m_arguments.size(); a-- > 0;) {
                pending.Push(*m_arguments[a]);
                if (a > 0) pending.Push(TEvalItem::MakeCode(TEvalKind::Punctuation, TEvalPunct::Semicolon));
            }
            result = Call(call, pending.ItemCount(), 1, variables, script);
        }
        if (result.kind == TEvalKind::Nothing || result.kind == TEvalKind::Error) return result;
    }
    return *RunForwards(compiled, 1, count);
}

const TEvalItem* TEval::RunForwards(const TCompiled& compiled, int from, int to)
{
    const TEvalItem* items = compiled.items.Records();
    TEvalItem* values = m_values.data();
    const TEvalItem** operands = m_operands.data();
    int waiting = 0;
    for (int i = from; i <= to; ++i) {
        const TEvalItem& item = items[i - 1];
        switch (item.kind) {
        case TEvalKind::Operator: {
            TEvalItem& value = values[i - 1];
            --waiting;
            EvalApplyOperatorTo(item.code, *operands[waiting - 1], *operands[waiting], value);
            operands[waiting - 1] = &value;
            break;
        }
        case TEvalKind::Name:
        case TEvalKind::Constant:
            operands[waiting++] = &values[i - 1];
            break;
        case TEvalKind::Punctuation:
            if (item.code == TEvalPunct::Semicolon) {
                m_arguments.push_back(operands[0]);
                waiting = 0;
            } else {
                // A call, made already: its result stands for its span.
                i = compiled.callees[static_cast<std::size_t>(i - 1)];
                operands[waiting++] = &values[i - 1];
            }
            break;
        default:
            operands[waiting++] = &item;
            break;
        }
    }
    return waiting == 1 ? operands[0] : nullptr;
}

TEvalItem TEval::Run(TCompiled& compiled, TMathArg* variables, TEvalScript* script)
{
    const TPileEvalArg& items = compiled.items;
    if (items.IsEmptyStack()) return TEvalItem::MakeNothing();

    // A result that is no value (a lone operator or punctuation) is a misplaced token: the error item.
    auto finish = [](TEvalItem item) {
        if (item.kind == TEvalKind::Nothing || item.kind == TEvalKind::Error || item.IsValue()) return item;
        return TEvalItem::MakeError(TEvalError::General);
    };
    int next = items.ItemCount(); // the compiled items 1 to next are still to be taken
    if (next == 1) return finish(Resolved(*items.ItemAt(1), variables, compiled, 1));

    if (m_work == nullptr) m_work = std::make_unique<TPileEvalArg>();
    if (m_pending == nullptr) m_pending = std::make_unique<TPileEvalArg>();
    TPileEvalArg& work = *m_work;
    TPileEvalArg& pending = *m_pending;
    // Emptied by their count only: the records of the last evaluation are overwritten in place.
    work.Drop(0);
    pending.Drop(0);
    // Work is the compiled sequence consumed from its end: it holds only the results pushed back, and
    // the compiled items not yet taken lie below them, read in place rather than copied.
    auto isName
        = [](const TEvalItem& item) { return item.kind == TEvalKind::Name || item.kind == TEvalKind::Constant; };
    auto take = [&]() -> TEvalItem {
        if (!work.IsEmptyStack()) {
            TEvalItem result = work.Pop();
            if (isName(result)) return Resolved(result, variables, compiled, 0);
            return result;
        }
        if (next < 1) return TEvalItem::MakeError(TEvalError::General);
        const int index = next--;
        const TEvalItem& result = *items.ItemAt(index);
        if (isName(result)) return Resolved(result, variables, compiled, index);
        return result;
    };
    auto isCall
        = [](const TEvalItem& item) { return item.kind == TEvalKind::Routine || item.kind == TEvalKind::Function; };

    // The postfix sequence is walked backwards. Every step removes at least one item from the two stacks
    // taken together (counting Work twice), so the walk always ends.
    while (true) {
        TEvalItem item = take();
        switch (item.kind) {
        case TEvalKind::Nothing:
        case TEvalKind::Error:
            return item;
        case TEvalKind::Punctuation:
            if (item.code != TEvalPunct::Open) {
                pending.Push(std::move(item));
                break;
            }
            {
                // The start of an argument list: its call lies below the arguments on Pending. The
                // arguments leave the stack but stay in place, where the call reads them by index.
                const int top = pending.ItemCount();
                int at = top;
                while (at >= 1 && !isCall(*pending.ItemAt(at))) --at;
                if (at < 1) return TEvalItem::MakeError(TEvalError::General);
                pending.Drop(at - 1);
                const TEvalItem callee = *pending.ItemAt(at);
                work.Push(Call(callee, top, at + 1, variables, script));
            }
            break;
        case TEvalKind::Operator:
        case TEvalKind::Routine:
        case TEvalKind::Function:
            pending.Push(std::move(item));
            break;
        case TEvalKind::Digital:
        case TEvalKind::Analog:
        case TEvalKind::Text:
        case TEvalKind::QuotedText: {
            // The left operand meets its right one on Pending, with the operator below it.
            const int count = pending.ItemCount();
            if (count == 0) return item;
            const TEvalItem& right = *pending.ItemAt(count);
            if (!right.IsValue()) {
                pending.Push(std::move(item));
                break;
            }
            const TEvalItem* op = pending.ItemAt(count - 1);
            if (op == nullptr || op->kind != TEvalKind::Operator) return TEvalItem::MakeError(TEvalError::General);
            work.Push(EvalApplyOperator(op->code, item, right));
            pending.Drop(count - 2);
            break;
        }
        case TEvalKind::Constant:
        case TEvalKind::Name:
            return TEvalItem::MakeError(TEvalError::General); // resolved above: never here
        }
    }
}

TNod* TEval::PathNode(std::string_view path, TCompiled& compiled, int index) const
{
    if (m_context == nullptr) return nullptr;
    const TNodPathStamp stamp = m_context->PathStamp();
    if (index < 1 || index > compiled.items.RecordCount() || !stamp.IsValid()) return m_context->FindPath(path);
    if (compiled.pathContext != m_context || !(compiled.pathStamp == stamp)) {
        compiled.paths.assign(static_cast<std::size_t>(compiled.items.RecordCount()), {});
        compiled.pathContext = m_context;
        compiled.pathStamp = stamp;
    }
    TCompiled::TPathRef& ref = compiled.paths[static_cast<std::size_t>(index - 1)];
    if (!ref.found) {
        ref.node = m_context->FindPath(path);
        ref.found = true;
    }
    return ref.node;
}

TEvalItem EvalNodeItem(TNod* node, std::uint8_t readLevel)
{
    TEvalItem item;
    EvalNodeItem(node, readLevel, item);
    return item;
}

void EvalNodeItem(TNod* node, std::uint8_t readLevel, TEvalItem& item)
{
    // A node the reader may not read answers as one that is not there: neither its value nor whether it
    // publishes one leaves the tree. The tree itself reads every node: its level is not asked (a node's
    // level is its folders', found by climbing to the one that sets it).
    if (node != nullptr && readLevel != kEvalTreeReader && readLevel < node->ReadLevel()) node = nullptr;
    QodValue value;
    if (node != nullptr && node->GetSavedValue(value)) {
        switch (value.type) {
        case TQodType::Boolean:
            return item.BecomeDigital(QodGetBool(value));
        case TQodType::Small:
        case TQodType::Short:
        case TQodType::Long:
        case TQodType::Single:
        case TQodType::Double:
            return item.BecomeAnalog(QodGetDouble(value));
        case TQodType::String:
        case TQodType::Blob:
            item = TEvalItem::MakeText(QodValueToText(value));
            return;
        case TQodType::Nil:
            break;
        }
    }
    item = TEvalItem::MakeError(TEvalError::Unresolved);
}

TEvalItem TEval::Resolved(const TEvalItem& item, TMathArg* variables, TCompiled& compiled, int index) const
{
    if (item.kind != TEvalKind::Constant && item.kind != TEvalKind::Name) return item;
    TEvalItem value;
    Resolve(item, variables, compiled, index, value);
    return value;
}

void TEval::Resolve(const TEvalItem& item, TMathArg* variables, TCompiled& compiled, int index, TEvalItem& value) const
{
    if (item.kind == TEvalKind::Constant) {
        (void)EvalFindConst(item.TextView(), value); // a name that is no constant leaves the error item
        return;
    }
    const std::string_view name = item.TextView();
    if (!name.empty() && (name.front() == '.' || name.front() == ':'))
        return EvalNodeItem(PathNode(name, compiled, index), m_readLevel, value);
    if (const TMathArg* variable = variables != nullptr ? FindMathArg(variables, name) : nullptr)
        return MathArgToItem(*variable, value);
    value = TEvalItem::MakeError(TEvalError::Unresolved);
}

TEvalItem TEval::Call(const TEvalItem& callee, int top, int lowest, TMathArg* variables, TEvalScript* script)
{
    TEvalItem result = TEvalItem::MakeError(TEvalError::General);
    if (callee.kind == TEvalKind::Function) {
        EvalCallFunction(callee.code, *m_pending, top, result, script, m_context, lowest, variables, m_readLevel);
    } else if (TEvalRoutine* routine = EvalFindRoutine(m_context, callee.TextView())) {
        result = routine->RunRoutine(*m_pending, top, lowest, m_context);
    }
    // A call answers a value, nothing or the error item, as the functions and the routine port promise:
    // any other item would be taken for a name or a token of the sequence.
    if (!result.IsValue() && result.kind != TEvalKind::Nothing && result.kind != TEvalKind::Error)
        return TEvalItem::MakeError(TEvalError::General);
    return result;
}

bool TEval::EvalBoolean(TMathArg* variables, TEvalScript* script, std::uint8_t readLevel)
{
    return ItemToDigital(Evaluate(variables, script, readLevel));
}

std::int32_t TEval::EvalInteger(TMathArg* variables, TEvalScript* script, std::uint8_t readLevel)
{
    return ItemToInteger(Evaluate(variables, script, readLevel));
}

double TEval::EvalFloat(TMathArg* variables, TEvalScript* script, std::uint8_t readLevel)
{
    return ItemToFloat(Evaluate(variables, script, readLevel));
}

std::string TEval::EvalString(TMathArg* variables, TEvalScript* script, std::uint8_t readLevel)
{
    return ItemToText(Evaluate(variables, script, readLevel));
}
