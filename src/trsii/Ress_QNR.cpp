/*
 * Turns a unit's record answer into fields kept in memory and decides which requests a record
 * variable may make. TItemEtat and TItemBuildBrant hand the answer line to ParseRecord, which
 * decodes the byte strings through QNHexBytes. The kind stored there later opens GetExportRequest,
 * so a read has to come before a write.
 */
#include "trsii/Ress_QNR.h"

#include "kernel/K2ToolNumber.h"
#include "tree/Nod_BDClass.h"
#include "trsii/Mess_TRSII.h"

DORVAN_NOD_CLASS_DEF(TNodRessQNR, TNodRessIEQorNet, ClassInfoFixed(1, 0, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodRessQNR24CC, TNodRessQNR, ClassInfo(1, 661, kDefaultIcon, TQNText::ResourceCaption))

void TNodRessQNR24CC::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    TNodRessQNR::FillCatalogEntry(entry);
    entry.code = TNodRessIEQorNet::StaticClass().Code();
}

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

std::string QNHexBytes(std::string_view text, std::size_t max)
{
    std::string bytes;
    // A last digit without a partner is dropped, and bytes decoded before a bad pair are kept:
    // "41424" and "4142G0" both give "AB".
    for (std::size_t i = 0; i + 1 < text.size() && bytes.size() < max; i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) break;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

bool TNodRessQNR::GetImportRequest(std::int32_t& code) const
{
    code = TQNRRequest::Read;
    return true;
}

bool TNodRessQNR::GetExportRequest(std::int32_t& code) const
{
    // A record the unit has never described cannot be written back.
    code = m_recordKind != 0 ? TQNRRequest::Write : 0;
    return m_recordKind != 0;
}

bool TNodRessQNR::ParseRecord(std::string_view line, std::uint16_t seq)
{
    (void)Imported(seq);
    const std::vector<std::string> fields = TrsIIFields(line);
    if (fields.empty() || fields[0] != "R=") return false;
    // Fields count from 1, and one the line lacks reads as empty, so a short record also clears
    // data kept from the previous one.
    const auto field = [&](std::size_t n) { return n - 1 < fields.size() ? fields[n - 1] : std::string(); };
    m_recordKind = StrToIntS(field(3));
    m_recordSecond = StrToIntS(field(4));
    for (int i = 0; i < 3; ++i) m_data[i] = QNHexBytes(field(5 + static_cast<std::size_t>(i)), kRecordMax);
    m_text = field(8).substr(0, kRecordMax);
    RecordRead();
    return true;
}
