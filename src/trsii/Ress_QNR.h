#pragma once

// Record variables of a QOR-NET site: a QOR-NET resource whose import reads the unit's whole resource
// record ("R?" answered by "R=" n kind second data1 data2 data3 text) and whose export writes it ("R!").
//   TNodRessQNR       the record behaviour; no class code of its own
//   TNodRessQNR24CC   (661) the registered class of that kind: a saved tree brings it back as a record
//                     variable. Trees that saved it under the QOR-NET resource's code (650) load it as a
//                     QOR-NET resource, as they always did.
// The record read last is kept in memory only; a record variable whose record kind reads 0 never exports.

#include "trsii/Ress_IEQorNet.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TQNRRequest {
inline constexpr std::int32_t Read = 5; // "R?" n
inline constexpr std::int32_t Write = 6; // "R!" n fields
} // namespace TQNRRequest

class TNodRessQNR : public TNodRessIEQorNet {
public:
    static constexpr std::size_t kRecordMax = 31;

    DORVAN_NOD_CLASS(TNodRessQNR);

    [[nodiscard]] bool GetImportRequest(std::int32_t& code) const override;
    [[nodiscard]] bool GetExportRequest(std::int32_t& code) const override;
    // Completes the import with the sequence whatever the line; then, when the first field is exactly "R=",
    // keeps fields 3 to 8 (kind, second number, three hexadecimal byte strings, text) and answers true.
    [[nodiscard]] bool ParseRecord(std::string_view line, std::uint16_t seq);

    std::int32_t RecordKind() const { return m_recordKind; }
    std::int32_t RecordSecond() const { return m_recordSecond; }
    const std::string& RecordData(int n) const { return m_data[n < 1 ? 0 : (n > 3 ? 2 : n - 1)]; }
    const std::string& RecordText() const { return m_text; }

protected:
    // Called after every record read; nothing here.
    virtual void RecordRead() { }

private:
    std::int32_t m_recordKind = 0;
    std::int32_t m_recordSecond = 0;
    std::string m_data[3];
    std::string m_text;
};

class TNodRessQNR24CC final : public TNodRessQNR {
public:
    DORVAN_NOD_CLASS(TNodRessQNR24CC);
    // The catalogue's entry of the kind it is, the QOR-NET resource's (code 650): the catalogue offers that
    // kind once, and a record variable is made by its site's build, not picked by a user.
    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
};

// Bytes written as pairs of hexadecimal digits ("4142" -> "AB"), at most max bytes; reading stops at the
// first pair that is not hexadecimal.
std::string QNHexBytes(std::string_view text, std::size_t max);
