#pragma once

// The two value carriers of the expression and script languages.
//
//   TEvalItem  the typed value that the evaluator pushes, pops, hands to operators and built-in functions
//              and returns as its result: a kind, a code byte, an analog value and a text. It is a plain
//              value, moved in and out of the evaluator's stacks (TPileEvalArg, eval/Eval.h).
//   TMathArg   a named, typed script variable (digital, analog, string, BLOB) owned by one compiled script
//              through its TMathArgList; the list is intrusive and frees its variables with itself.
//
// Conversions never fail: an unreadable text reads as false or 0, a value that does not fit is clamped,
// an item that is not a value reads as false, 0, 0.0 or an empty text. The number and text forms are the
// kernel's (BoolToStr, FloatToStrS, StrToFloatS, StrToBool, ...).

#include "kernel/K2Buffer.h"
#include "kernel/K2Queue.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

class TScript;

// The kind byte of an item. Digital to QuotedText are the value kinds; Text and QuotedText convert alike.
enum class TEvalKind : std::uint8_t {
    Nothing = 0, // end of text, empty result
    Error = 1, // code: TEvalError
    Constant = 2, // "#" and a name (text, at most 19 characters)
    Name = 3, // script variable, or node path when it begins with "." or ":" (text)
    Digital = 4, // code: 0 or 1
    Analog = 5, // analog value
    Text = 6, // text value: a single-quoted literal or any computed text
    QuotedText = 7, // text value written between double quotes
    Punctuation = 8, // code: TEvalPunct
    Operator = 9, // code: TEvalOperator
    Routine = 10, // script routine call (text: its name, at most 19 characters)
    Function = 11, // built-in function call (code: function number 1 to 255)
};

// Error codes carried by an error item.
namespace TEvalError {
inline constexpr std::uint8_t General = 1; // empty stack, missing or wrong arguments, misplaced operator
inline constexpr std::uint8_t Unresolved = 3; // unknown name, path or constant
} // namespace TEvalError

// Punctuation codes.
namespace TEvalPunct {
inline constexpr std::uint8_t Open = 0; // "(": also the empty argument list of a call written bare
inline constexpr std::uint8_t Close = 1; // ")"
inline constexpr std::uint8_t Comma = 2; // ","
inline constexpr std::uint8_t Semicolon = 3; // ";" between arguments
} // namespace TEvalPunct

// Operator codes (the byte an operator item carries).
namespace TEvalOperator {
inline constexpr std::uint8_t Power = 0; // ^
inline constexpr std::uint8_t Multiply = 1; // *
inline constexpr std::uint8_t Divide = 2; // /
inline constexpr std::uint8_t Add = 3; // +
inline constexpr std::uint8_t Subtract = 4; // -
inline constexpr std::uint8_t Or = 5; // |
inline constexpr std::uint8_t Xor = 6; // ||
inline constexpr std::uint8_t Equal = 7; // =
inline constexpr std::uint8_t Greater = 8; // >
inline constexpr std::uint8_t GreaterEqual = 9; // >=
inline constexpr std::uint8_t Less = 10; // <
inline constexpr std::uint8_t LessEqual = 11; // <=
inline constexpr std::uint8_t NotEqual = 12; // <>
inline constexpr std::uint8_t And = 13; // &
inline constexpr std::uint8_t Concat = 14; // &&
inline constexpr std::uint8_t Last = Concat;
} // namespace TEvalOperator

// Results of ItemCompare (the kernel's compare convention).
namespace TEvalCompare {
inline constexpr int Equal = 0;
inline constexpr int Greater = 1;
inline constexpr int Smaller = 2;
} // namespace TEvalCompare

constexpr std::size_t kEvalTextMax = 255; // text payload of an item
constexpr std::size_t kEvalNameMax = 19; // constant, routine and variable names

// The value item: a kind byte and the payload that the kind uses (the code byte, the analog value or the
// text). Build items with the Make functions; the text is set only through SetText, which cuts it.
struct TEvalItem {
    TEvalKind kind = TEvalKind::Nothing;
    std::uint8_t code = 0; // digital value, error code, punctuation, operator or function number

    // Items travel through the evaluator's stacks many times per evaluation and most of them carry no
    // text: copies and moves touch the text only when one of the two items has one.
    TEvalItem() = default;
    TEvalItem(const TEvalItem& other)
        : kind(other.kind)
        , code(other.code)
        , m_analog(other.m_analog)
    {
        if (!other.m_text.empty()) CopyText(other.m_text);
    }
    TEvalItem(TEvalItem&& other) noexcept
        : kind(other.kind)
        , code(other.code)
        , m_analog(other.m_analog)
    {
        if (!other.m_text.empty()) MoveText(other.m_text);
    }
    TEvalItem& operator=(const TEvalItem& other)
    {
        kind = other.kind;
        code = other.code;
        m_analog = other.m_analog;
        if (!other.m_text.empty())
            CopyText(other.m_text);
        else
            m_text.clear();
        return *this;
    }
    TEvalItem& operator=(TEvalItem&& other) noexcept
    {
        kind = other.kind;
        code = other.code;
        m_analog = other.m_analog;
        if (!other.m_text.empty())
            MoveText(other.m_text);
        else
            m_text.clear();
        return *this;
    }
    ~TEvalItem() = default;

    static TEvalItem MakeNothing() { return {}; }
    static TEvalItem MakeError(std::uint8_t errorCode = TEvalError::General)
    {
        return MakeCode(TEvalKind::Error, errorCode);
    }
    static TEvalItem MakeDigital(bool value) { return MakeCode(TEvalKind::Digital, value ? 1 : 0); }
    static TEvalItem MakeAnalog(double value)
    {
        TEvalItem item;
        item.kind = TEvalKind::Analog;
        item.m_analog = value;
        return item;
    }
    // A text of kind Text (or QuotedText, Constant, Name, Routine); cut to 255 characters, or to 19 for
    // the named kinds Constant and Routine.
    static TEvalItem MakeText(std::string_view value, TEvalKind textKind = TEvalKind::Text);
    static TEvalItem MakeCode(TEvalKind codeKind, std::uint8_t value)
    {
        TEvalItem item;
        item.kind = codeKind;
        item.code = value;
        return item;
    }

    // The item becomes what MakeAnalog (MakeDigital) makes, in place: an evaluation writes its values over
    // the ones of the last, without a new item each time.
    void BecomeAnalog(double value)
    {
        kind = TEvalKind::Analog;
        code = 0;
        m_analog = value;
        m_text.clear();
    }
    void BecomeDigital(bool value)
    {
        kind = TEvalKind::Digital;
        code = value ? 1 : 0;
        m_analog = 0.0;
        m_text.clear();
    }

    [[nodiscard]] bool Is(TEvalKind k) const { return kind == k; }
    [[nodiscard]] bool IsValue() const { return kind >= TEvalKind::Digital && kind <= TEvalKind::QuotedText; }
    [[nodiscard]] bool IsText() const { return kind == TEvalKind::Text || kind == TEvalKind::QuotedText; }
    [[nodiscard]] bool IsError() const { return kind == TEvalKind::Error; }
    [[nodiscard]] bool Digital() const { return code != 0; }
    double Analog() const { return m_analog; }
    void SetAnalog(double value) { m_analog = value; }
    std::string_view TextView() const { return m_text; }
    // The text, cut to the limit (never beyond 255 characters): the one place where an item's text is cut.
    void SetText(std::string_view value, std::size_t limit = kEvalTextMax);

private:
    // Out of line: the text's own copy and move are long, and keep the rest of an item's small.
    void CopyText(const std::string& text);
    void MoveText(std::string& text) noexcept;

    double m_analog = 0.0;
    std::string m_text;
};

// Item conversions (operators, built-in functions, the typed evaluations).
[[nodiscard]] bool ItemToDigital(const TEvalItem& item);
std::int32_t ItemToInteger(const TEvalItem& item);
std::int8_t ItemToSmall(const TEvalItem& item);
std::int16_t ItemToShort(const TEvalItem& item);
double ItemToFloat(const TEvalItem& item);
std::string ItemToText(const TEvalItem& item);
// The first character of ItemToText; character 0 for an empty text.
char ItemFirstChar(const TEvalItem& item);
// 0 equal, 1 a greater, 2 a smaller: digital when either is digital (true above false), else analog when
// either is analog (exact, after NaN and infinities are sanitised), else the texts byte by byte.
int ItemCompare(const TEvalItem& a, const TEvalItem& b);

// ---- script variables --------------------------------------------------------------------------------

enum class TMathArgKind : std::uint8_t {
    None = 0,
    Digital = 1,
    Analog = 2,
    String = 3,
    BLOB = 4,
};

// The role the declaring code gives a variable.
namespace TMathScope {
inline constexpr std::int32_t Local = 0;
inline constexpr std::int32_t Argument = 1;
inline constexpr std::int32_t Input = 2;
inline constexpr std::int32_t Output = 3;
} // namespace TMathScope

class TMathArgList;

// A script variable. The base class answers every operation with "nothing"; the four kinds below store
// their value and convert on every read and write. A variable is always in its list: TMathArgList::Create
// makes and appends it, TMathArgList::Free (or the list's end) unlinks and frees it.
class TMathArg : public TObjQueue {
public:
    ~TMathArg() override = default;

    TScript* Owner() const { return m_owner; }
    const std::string& Name() const { return m_name; }
    std::int32_t Scope() const { return m_scope; }
    // The next variable of the list, nil after the last.
    TMathArg* NextVariable() const { return static_cast<TMathArg*>(Next()); }

    virtual TMathArgKind GetKind() const { return TMathArgKind::None; }
    virtual void SetDigital(bool /*value*/) { }
    [[nodiscard]] virtual bool GetDigital() const { return false; }
    virtual void SetFloat(double /*value*/) { }
    virtual double GetFloat() const { return 0.0; }
    virtual void SetText(std::string_view /*text*/) { }
    virtual std::string GetText() const { return {}; }
    // The buffer's first 255 characters as text (a BLOB appends the whole buffer); nil reads as empty.
    virtual void SetFromBuffer(const TBuffer* buffer);
    // A new buffer holding the value, owned by the caller; nil when there is nothing to give.
    [[nodiscard]] virtual std::unique_ptr<TBuffer> GetAsBuffer() const { return nullptr; }

protected:
    TMathArg() = default;

private:
    friend class TMathArgList;
    TScript* m_owner = nullptr;
    std::string m_name;
    std::int32_t m_scope = TMathScope::Local;
};

class TMathArgDigital final : public TMathArg {
public:
    TMathArgKind GetKind() const override { return TMathArgKind::Digital; }
    void SetDigital(bool value) override { m_value = value; }
    [[nodiscard]] bool GetDigital() const override { return m_value; }
    void SetFloat(double value) override;
    double GetFloat() const override { return m_value ? 1.0 : 0.0; }
    void SetText(std::string_view text) override;
    std::string GetText() const override;
    [[nodiscard]] std::unique_ptr<TBuffer> GetAsBuffer() const override;

private:
    bool m_value = false;
};

class TMathArgAnalog final : public TMathArg {
public:
    TMathArgKind GetKind() const override { return TMathArgKind::Analog; }
    void SetDigital(bool value) override { m_value = value ? 1.0 : 0.0; }
    [[nodiscard]] bool GetDigital() const override;
    void SetFloat(double value) override { m_value = value; }
    double GetFloat() const override { return m_value; }
    void SetText(std::string_view text) override;
    std::string GetText() const override;
    [[nodiscard]] std::unique_ptr<TBuffer> GetAsBuffer() const override;

private:
    double m_value = 0.0;
};

class TMathArgString final : public TMathArg {
public:
    TMathArgKind GetKind() const override { return TMathArgKind::String; }
    void SetDigital(bool value) override;
    [[nodiscard]] bool GetDigital() const override;
    void SetFloat(double value) override;
    double GetFloat() const override;
    void SetText(std::string_view text) override;
    std::string GetText() const override { return m_value; }
    [[nodiscard]] std::unique_ptr<TBuffer> GetAsBuffer() const override;

private:
    std::string m_value; // at most 255 characters
};

// A BLOB variable: its buffer (growth step 1024) may be missing when it could not be had; it then ignores
// every setter and reads as false, 0.0 and an empty text.
class TMathArgBLOB final : public TMathArg {
public:
    static constexpr std::size_t kGrowStep = 1024;
    TMathArgBLOB();
    ~TMathArgBLOB() override;

    TMathArgKind GetKind() const override { return TMathArgKind::BLOB; }
    void SetDigital(bool value) override;
    [[nodiscard]] bool GetDigital() const override;
    void SetFloat(double value) override;
    double GetFloat() const override;
    void SetText(std::string_view text) override;
    std::string GetText() const override;
    void SetFromBuffer(const TBuffer* buffer) override;
    [[nodiscard]] std::unique_ptr<TBuffer> GetAsBuffer() const override;

    // The variable's own buffer (nil when it could not be had); the built-in BLOB functions work on it.
    TBuffer* Buffer() const { return m_buffer.get(); }

private:
    std::unique_ptr<TBuffer> m_buffer;
};

// The variables of one script, in declaration order: an intrusive list that owns its items and frees them
// when it is cleared or ends. The script keeps one as a member and passes First() to the evaluator.
class TMathArgList {
public:
    explicit TMathArgList(TScript* owner = nullptr)
        : m_owner(owner)
    { }
    TMathArgList(const TMathArgList&) = delete;
    TMathArgList& operator=(const TMathArgList&) = delete;
    ~TMathArgList() { Clear(); }

    // Makes a variable of kind T (one of the four classes above): the name cut to 19 characters, the
    // value set by the kind's own SetText of the initial text; appended at the end of the list.
    template <class T> T& Create(std::string_view initialText, std::string_view name, std::int32_t scope)
    {
        auto variable = std::make_unique<T>();
        T& made = *variable;
        Adopt(std::move(variable), name, scope);
        made.SetText(initialText);
        return made;
    }
    // Unlinks and frees one variable of this list (the head moves on when it was the head).
    void Free(TMathArg& variable);
    // Frees every variable.
    void Clear();

    TMathArg* First() const { return m_head; }
    TScript* Owner() const { return m_owner; }
    void SetOwner(TScript* owner) { m_owner = owner; }
    // The first variable named so, ignoring ASCII case; nil when none.
    TMathArg* Find(std::string_view name) const;
    std::size_t Count() const;

private:
    void Adopt(std::unique_ptr<TMathArg> variable, std::string_view name, std::int32_t scope);

    TScript* m_owner;
    TMathArg* m_head = nullptr;
};

// Walks from the given variable through the following ones; the first whose name equals the name,
// ignoring ASCII case; nil when none (or when head is nil).
TMathArg* FindMathArg(TMathArg* head, std::string_view name);
// Digital, analog and string variables as value items; any other variable (a BLOB) as the error item.
TEvalItem MathArgToItem(const TMathArg& variable);
// The same written over `item`.
void MathArgToItem(const TMathArg& variable, TEvalItem& item);
