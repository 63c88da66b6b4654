/*
 * Loads and saves configuration blocks as whole files, leaving the outcome in m_status and
 * m_lastBlockSize for the caller to ask afterwards.
 */
#include "opcontrol/CEeprom.h"

#include "opcontrol/K1Rtl.h"
#include "platform/os/Files.h"

#include <cstdio>
#include <limits>

namespace corvane {

std::string TEeprom::BlockFileName(int kind)
{
    char name[40];
    std::snprintf(name, sizeof name, "Param\\Ondrell_%04X.QOD", static_cast<unsigned>(kind) & 0xFFFFU);
    return std::string(TControlFiles::kModuleFolder) + name;
}

bool TEeprom::LoadBlock(int kind, TBuffer* buffer)
{
    // Set before the checks, so that each failing return below leaves -1.
    m_lastBlockSize = -1;
    if (buffer == nullptr || kind < 1 || kind > 3) {
        m_status = kStatusErrorMedia;
        return false;
    }
    if (!m_files.FileReadBuffer(BlockFileName(kind), *buffer, kBlockMax)) {
        buffer->Clear();
        m_status = kStatusErrorMedia;
        return false;
    }
    m_status = kStatusOk;
    m_lastBlockSize = static_cast<std::int32_t>(buffer->Size());
    return true;
}

bool TEeprom::SaveBlock(int kind, const TBuffer* buffer)
{
    m_status = kStatusOk;
    if (buffer == nullptr) return true;
    // The clamp limits only the reported count; the write below uses the buffer's full size.
    const auto size
        = static_cast<std::int32_t>(std::min<std::size_t>(buffer->Size(), std::numeric_limits<std::int32_t>::max()));
    // A kind outside 1 to 3 yields no path and so ends in the same failure as a failed write.
    const auto native = kind >= 1 && kind <= 3 ? m_files.Map(BlockFileName(kind)) : std::nullopt;
    if (!native || !OsReplaceFile(*native, buffer->Data(), buffer->Size(), TFlush::ToDisk, TFileAccess::Private)) {
        m_status = kStatusErrorMedia;
        m_lastBlockSize = -size;
        return false;
    }
    m_lastBlockSize = size;
    return true;
}

std::string TEeprom::StatusText() const { return StatusName(m_status); }

} // namespace corvane
