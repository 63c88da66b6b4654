/*
 * Numbers clipboard formats by name and moves bytes under a MIME type built from that name.
 * SetData offers the bytes to the backend first and keeps a copy in the program only when the
 * backend does not take them. GetData asks in the same order, so the program's copy counts only
 * when the backend does not answer.
 */
#include "platform/vcl/VclClipboard.h"

#include "platform/vcl/VclApplication.h"

#include <cctype>

namespace {

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::uint32_t TClipboard::RegisterFormat(std::string_view name)
{
    if (name.empty()) return 0;
    const std::string key = Lower(name);
    // Names are never removed, so a number stays valid: the first name gets 0xC000, the second
    // 0xC001, and the first one in other letter case gets 0xC000 again.
    for (std::size_t i = 0; i < m_names.size(); ++i)
        if (Lower(m_names[i]) == key) return kFirstFormat + static_cast<std::uint32_t>(i);
    m_names.emplace_back(name);
    return kFirstFormat + static_cast<std::uint32_t>(m_names.size() - 1);
}

std::string TClipboard::FormatName(std::uint32_t format) const
{
    if (format < kFirstFormat || format - kFirstFormat >= m_names.size()) return {};
    return m_names[format - kFirstFormat];
}

std::string TClipboard::MimeType(std::uint32_t format) const
{
    const std::string name = FormatName(format);
    if (name.empty()) return {};
    // Only letters, digits, "-", "." and "+" may stand in a MIME subtype.
    std::string subtype;
    // The name "My Format/2" gives the subtype "my_format_2".
    for (const char c : Lower(name))
        subtype += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '+' ? c : '_';
    return "application/x-dorvan-" + subtype;
}

TVclBackend* TClipboard::Backend() const
{
    TApplication* application = TApplication::Current();
    return application != nullptr ? &application->Backend() : nullptr;
}

bool TClipboard::SetData(std::uint32_t format, std::string_view bytes)
{
    const std::string mime = MimeType(format);
    if (mime.empty() || bytes.size() > kMaxBytes) return false;
    // The old copy goes before the backend is asked; otherwise GetData could later bring back data
    // that this put replaced.
    m_heldFormat = 0;
    m_held.clear();
    if (TVclBackend* backend = Backend(); backend != nullptr && backend->ClipboardPut(mime, bytes)) return true;
    m_heldFormat = format;
    m_held.assign(bytes);
    return true;
}

bool TClipboard::GetData(std::uint32_t format, std::string& bytes) const
{
    const std::string mime = MimeType(format);
    if (mime.empty()) return false;
    bool found = false;
    std::string taken;
    if (TVclBackend* backend = Backend(); backend != nullptr && backend->ClipboardTake(mime, found, taken)) {
        // A backend that answers "not found" has the last word. The caller's bytes are written
        // only on success.
        if (!found || taken.size() > kMaxBytes) return false;
        bytes = std::move(taken);
        return true;
    }
    if (m_heldFormat != format) return false;
    bytes = m_held;
    return true;
}

bool TClipboard::HasFormat(std::uint32_t format) const
{
    // The check fetches the data in full, so it costs as much as GetData.
    std::string bytes;
    return GetData(format, bytes);
}

void TClipboard::Clear()
{
    m_heldFormat = 0;
    m_held.clear();
    if (TVclBackend* backend = Backend()) (void)backend->ClipboardPut({}, {});
}

TClipboard& Clipboard()
{
    static TClipboard clipboard;
    return clipboard;
}
