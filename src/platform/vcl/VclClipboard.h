#pragma once

// The clipboard. Formats are registered by name, as the system registers them: the same name (ignoring
// case) always gives the same number, numbers start at 0xC000 and every name gets its own MIME type
// ("application/x-dorvan-" and the name in lower case) under which a toolkit backend puts the data on
// the system clipboard. Without a backend that has one, the data stays inside the program.
//
// Data is bytes, held whole; a put replaces whatever the clipboard held, as a system clipboard does.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TVclBackend;

class TClipboard {
public:
    static constexpr std::uint32_t kFirstFormat = 0xC000;
    // Bytes held under one format at most: what a page or a peer puts there is bounded like any input.
    static constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;

    // The format's number; 0 for an empty name.
    [[nodiscard]] std::uint32_t RegisterFormat(std::string_view name);
    // The registered name of a number, empty when none.
    [[nodiscard]] std::string FormatName(std::uint32_t format) const;
    [[nodiscard]] std::string MimeType(std::uint32_t format) const;

    // False for an unregistered format or bytes over the limit (nothing changes then).
    [[nodiscard]] bool SetData(std::uint32_t format, std::string_view bytes);
    // False when the clipboard holds nothing under the format (or more than the limit).
    [[nodiscard]] bool GetData(std::uint32_t format, std::string& bytes) const;
    [[nodiscard]] bool HasFormat(std::uint32_t format) const;
    void Clear();

private:
    [[nodiscard]] TVclBackend* Backend() const;
    std::vector<std::string> m_names; // index = format - kFirstFormat
    std::uint32_t m_heldFormat = 0; // the program's own copy, when no backend took the data
    std::string m_held;
};

// The program's clipboard.
[[nodiscard]] TClipboard& Clipboard();
