#pragma once

// QOR-NET sites: a remote unit of the QOR-NET network, which speaks TRSII, seen from the station as a
// tele-site whose variables are addressed by the unit's resource numbers. The TRSII client items of a
// session with the site run the exchanges; the site holds their settings.
//   TNodPropIEAddressQN  (the address of a variable) Address: the resource number 0..999 on the unit;
//                        CmdActif: the resource is addressed with "ACTIF!"/"ACTIF?"
//   TNodRessIESiteQN     (622) the site: Reference (the unit's release, "?" until a session tells it),
//                        JrnlDir, MultiM (every line of a session carries the site's label as address),
//                        MaxReadRess (1..1000 resources per status summary), Correlation, LastEventDate
//
// Writes outside the limits are clamped, never refused; texts are cut to their sizes.

#include "exchange/Ress_IESiteTele.h"
#include "kernel/K2Time.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TQNText {
inline constexpr std::int32_t SiteCaption = 2972101; // "QOR-NET Site"
inline constexpr std::int32_t SiteVariable = 2972401; // "QOR-NET Site Variable"
inline constexpr std::int32_t ResourceNumber = 2972701; // "Resource number"
inline constexpr std::int32_t Release = 2973001; // "Release"
inline constexpr std::int32_t MultiM = 2973301; // "Multiplexed Site"
inline constexpr std::int32_t JrnlDir = 2973601; // "Event log Transmission"
inline constexpr std::int32_t MaxReadRess = 2973901; // "Maximum number of resources by status summary"
inline constexpr std::int32_t Correlation = 2974401; // "Mise à jour de QNCode & QNStatus par les évènements"
inline constexpr std::int32_t LastExchange = 2974701; // "Last exchange"
inline constexpr std::int32_t ExchangeCount = 2975001; // "Number of exchanges"
} // namespace TQNText

namespace TQNSiteProp {
inline constexpr std::int32_t Reference = 67;
inline constexpr std::int32_t JrnlDir = 68;
inline constexpr std::int32_t MultiM = 69;
inline constexpr std::int32_t MaxReadRess = 70;
inline constexpr std::int32_t Correlation = 71;
inline constexpr std::int32_t LastEventDate = 72;
} // namespace TQNSiteProp

// Peer kinds a QOR-NET unit names in its identification.
namespace TQNPeer {
inline constexpr std::uint8_t Divers = 0;
inline constexpr std::uint8_t PC = 2;
inline constexpr std::uint8_t Virel = 3;
inline constexpr std::uint8_t EVirel = 4;
inline constexpr std::uint8_t Dorvan = 5;
inline constexpr std::uint8_t Mardo = 6;
inline constexpr std::uint8_t Brant = 7;
inline constexpr std::uint8_t Vexo = 9;
} // namespace TQNPeer

// The peer kind of the fourth field of an "IDENT=" answer ("29" BRANT, "15" PC, "2C" VEXO ...; 0 Divers
// for any other).
std::uint8_t QNPeerKindOf(std::string_view field);

class TNodPropIEAddressQN : public TNodPropIEAddress {
public:
    static constexpr std::int32_t kPropAddress = 1;
    static constexpr std::int32_t kPropCmdActif = 2;
    static constexpr std::int16_t kAddressMax = 999;

    DORVAN_NOD_CLASS_PROPS(TNodPropIEAddressQN);
    std::string AddressText() const override { return std::to_string(m_address); }
    void ParseAddress(std::string_view text) override;
    void WriteEditor(THTMLPage& html) override;

    std::int16_t Address() const { return m_address; }
    [[nodiscard]] bool CmdActif() const { return m_cmdActif; }

private:
    std::int16_t m_address = 0;
    bool m_cmdActif = false;
};

class TNodRessIESiteQN : public TNodRessIESiteTele {
public:
    static constexpr std::size_t kTextMax = 15;
    static constexpr std::int16_t kMaxReadRessDefault = 20;

    DORVAN_NOD_CLASS_PROPS(TNodRessIESiteQN);
    TNodRessIESiteQN();

    const TNodClass& AddressPropertyClass() const override { return TNodPropIEAddressQN::StaticClass(); }
    // Trimmed, at most 15 characters.
    void SetIdentity(std::string_view text) override;
    std::string GetLogin() const override { return Identity(); }
    void StateChanged(TNodCommand kind) override;

    const std::string& Reference() const { return m_reference; }
    void SetReference(std::string_view text);
    const std::string& JrnlDir() const { return m_jrnlDir; }
    [[nodiscard]] bool MultiM() const { return m_multiM; }
    std::int16_t MaxReadRess() const { return m_maxReadRess; }
    [[nodiscard]] bool Correlation() const { return m_correlation; }
    TKernelTime LastEventDate() const { return m_lastEventDate; }
    void SetLastEventDate(TKernelTime date);
    // The variable of the site whose address is the resource number (never a TRSII command variable).
    TNodRessImportExport* FindByResourceNumber(std::int32_t number);

protected:
    void WriteSiteRows(THTMLPage& html) override;

private:
    std::string LastEventDateText() const;
    void WriteLastEventDate(const QodValue& value);

    std::string m_reference = "?";
    std::string m_jrnlDir;
    bool m_multiM = false;
    std::int16_t m_maxReadRess = kMaxReadRessDefault;
    bool m_correlation = false;
    TKernelTime m_lastEventDate = 0;
};

void RegisterQorNetClasses(TNodClassRegistry& registry);
