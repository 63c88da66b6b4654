#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The page options of the operating control: the AcxParams text, a list of KEY=VALUE entries joined by "|",
// with which the page says what the control shows and offers. It grants nothing on the server: every write
// the control later makes there is checked by the server itself.
//
// Grammar: entries separated by "|" (empty ones ignored); the key is the text before the first "=", the
// value the text after it (it may hold "="); keys compare ignoring ASCII case and the first match wins; a
// key present with an empty value reads "True"; a value that is no decimal integer reads as number 0.
namespace corvane {

constexpr std::size_t kAcxParamsMax = 255;

// The value of the first entry whose key matches; nothing for an empty key.
[[nodiscard]] bool AcxParamGet(std::string_view list, std::string_view key, std::string& value);
// The value read as a decimal integer: 0 when absent or not a number.
[[nodiscard]] std::int32_t AcxParamNumber(std::string_view list, std::string_view key);
// key=value first, then every other non-empty entry in its old order; every old entry of that key goes. An
// empty key gives an empty list. Cut at 255 characters.
[[nodiscard]] std::string AcxParamSet(std::string_view list, std::string_view key, std::string_view value);

// The tests the back form runs on its option text. The state view does not exist in this control: once the
// form is built, a page that asks for it gets a warning once, and the request is written back as ETAT=0.
class TAcxOptions {
public:
    // The warning shown to the user (the back form hides itself around it); text is the translated text.
    using TWarn = std::function<void(const std::string& text)>;

    TAcxOptions(std::string& text, TWarn warn)
        : m_text(text)
        , m_warn(std::move(warn))
    { }

    void SetBuilt(bool built) { m_built = built; }
    [[nodiscard]] bool Built() const { return m_built; }

    [[nodiscard]] bool JournalOn() const { return Bit("JRNL", 0); }
    [[nodiscard]] bool JournalExtended() const { return Bit("JRNL", 1); }
    [[nodiscard]] bool GraphOn() const { return Bit("GRPH", 0); }
    [[nodiscard]] bool GraphEditOn() const { return Bit("GRPH", 2); }
    [[nodiscard]] bool GraphExtended() const { return Bit("GRPH", 1) || GraphEditOn(); }
    [[nodiscard]] bool ServerEditOn() const { return Bit("EDSE", 1); }
    [[nodiscard]] bool CanEditPreparations() const { return GraphEditOn() || ServerEditOn(); }
    [[nodiscard]] bool HasExtendedOption()
    {
        return CanEditPreparations() || JournalExtended() || StateExtended() || GraphExtended();
    }
    [[nodiscard]] bool StateOn() { return StateBit(0); }
    [[nodiscard]] bool StateExtended() { return StateBit(1); }

private:
    [[nodiscard]] bool Bit(std::string_view key, int bit) const;
    [[nodiscard]] bool StateBit(int bit);

    std::string& m_text;
    TWarn m_warn;
    bool m_built = false;
};

} // namespace corvane
