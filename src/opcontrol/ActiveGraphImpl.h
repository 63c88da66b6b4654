#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The control-wide state behind the operating control's COM properties (one per loaded library, shared by every
// instance of the process: the last put of any instance wins), and what the puts and gets of HostAdd, Language
// and AcxParams do to it. The COM face itself forwards here.
//
// HostAdd names the server the control talks to. The page writes it as the Base64 text of "#" + session + ":"
// followed by "@" + host + ":" + port; the control keeps it normalised as "#42:@10.0.0.5:80". A host given as an
// address is taken as it is (never sent to the name resolver); a get shows a non-empty password as asterisks,
// while the control's own readers keep it.
namespace corvane {

constexpr std::size_t kPropertyTextMax = 255;

// The dotted IPv4 address of a host name (most significant byte first), or nothing when it does not resolve.
using THostResolver = std::function<std::optional<std::uint32_t>(std::string_view host)>;

// The Base64 decoding of the kernel: groups of four characters, a short last group completed with blanks; a
// group gives three bytes less one for each character outside the standard alphabet.
[[nodiscard]] std::string Base64DecodeS(std::string_view text);
// The dotted form of an IPv4 address.
[[nodiscard]] std::string DottedAddress(std::uint32_t address);
// An address written as four decimal numbers 0..255 joined by "."; nothing for anything else.
[[nodiscard]] std::optional<std::uint32_t> ParseDottedAddress(std::string_view text);

// The Language put: 0 French, 1 English, 2 German, 3 Italian, 4 Spanish (anything else English); A-Z alone are
// lowered, so an upper-case accented letter matches nothing.
[[nodiscard]] std::uint8_t LanguagePutIndex(std::string_view text);
// The Language get: the name of the language in use ("fran\xE7ais", "english", ...); nothing beyond 4.
[[nodiscard]] std::optional<std::string> LanguageGetName(int index);

struct TControlState {
    std::string hostAddText;
    std::string serverHostName;
    std::int32_t sessionNumber = 0;
    std::string sessionPathText;
    std::string acxParamsText;
    std::uint8_t pendingLanguage = 0;
    bool languageChangePending = false;
    std::int32_t controlInstanceCount = 0;

    void PutHostAdd(std::string_view text, const THostResolver& resolver);
    // The normalised text with a non-empty password replaced by asterisks.
    [[nodiscard]] std::string GetHostAdd() const;
    void PutLanguage(std::string_view text);
    void PutAcxParams(std::string_view text) { acxParamsText = std::string(text.substr(0, kPropertyTextMax)); }

    // The normalised text read back: field 1 at ":"; field 1 at "@" of field 2 at ":"; field 2 at "@" of field 2
    // at ":" (only the part before a single "|"); field 3 at ":".
    [[nodiscard]] std::string HostLogin() const;
    [[nodiscard]] std::string HostPassword() const;
    [[nodiscard]] std::string HostServerAddress() const;
    [[nodiscard]] std::string HostPort() const;
};

} // namespace corvane
