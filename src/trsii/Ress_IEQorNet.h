#pragma once

// QOR-NET sites: a remote unit of the QOR-NET network, which speaks TRSII, seen from the station as a
// tele-site whose variables are addressed by the unit's resource numbers. The TRSII client items of a
// session with the site run the exchanges; the site holds their settings.
//   TNodPropIEAddressQN  (the address of a variable) Address: the resource number 0..999 on the unit;
//                        CmdActif: the resource is addressed with "ACTIF!"/"ACTIF?"
//   TNodRessIESiteQN     (622) the site: Reference (the unit's release, "?" until a session tells it),
//                        JrnlDir, MultiM (every line of a session carries the site's label as address),
//                        MaxReadRess (1..1000 resources per status summary), Correlation, LastEventDate
//   TNodRessIEQorNet     (650) a resource of the unit seen as its state text (QNStatus) and state code
//                        (QNCode); Output is derived from them; its witness follows the code ('+', '-', 'A')
//
// Writes outside the limits are clamped, never refused; texts are cut to their sizes.

#include "exchange/Ress_IESiteTele.h"
#include "kernel/K2Time.h"
#include "resources/Ress.h"
#include "tree/Nod_PropIO.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
inline constexpr std::int32_t ResourceCaption = 2975301; // "QOR-NET resource"
inline constexpr std::int32_t QNCodeWitness = 2975601; // When "QNCode" = (A,-,+)
inline constexpr std::int32_t CmdCaption = 2975901; // "TrsII command"
inline constexpr std::int32_t Forcing = 3313001; // "Forcing the output values"
inline constexpr std::int32_t TagQNStatus = 3313401; // "QNStatus Variable Value"
inline constexpr std::int32_t TagQNCode = 3313801; // "QNCode Variable Value"
inline constexpr std::int32_t TagField = 3314201; // "Field"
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
    // FindByResourceNumber of every number 0..999 at once, in one walk of the site: entry n is the variable of
    // number n, nil when none. A status summary takes its answer's variables from it.
    std::vector<TNodRessImportExport*> VariablesByResourceNumber();

protected:
    void WriteSiteRows(THTMLPage& html) override;
    void WriteParameterRows(THTMLPage& html, bool editable) override;
    // The rows of the line's settings (MaxReadRess, JrnlDir, MultiM): a site whose line is wired by its
    // class has none.
    [[nodiscard]] virtual bool ShowsLineRows() const { return true; }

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

namespace TQNRessProp {
inline constexpr std::int32_t InLink = 35;
inline constexpr std::int32_t Input = 36;
inline constexpr std::int32_t QNKind = 37;
inline constexpr std::int32_t Output = 38;
inline constexpr std::int32_t QNStatus = 39;
inline constexpr std::int32_t QNCode = 40;
} // namespace TQNRessProp

// The Output a state text and code give: the last ":" field of the text, trimmed; without one, "0" for the
// code '.', "1" for 'A', 'P', 'a', 'p', else the last 8 characters of the text, trimmed; at most 16.
std::string QNOutputOf(std::string_view status, char code);

class TNodRessIEQorNet : public TNodRessIEProcessClass {
public:
    static constexpr std::size_t kTextMax = 16;

    DORVAN_NOD_CLASS_PROPS(TNodRessIEQorNet);
    TNodRessIEQorNet();

    const std::string& Input() const { return m_input; }
    const std::string& Output() const { return m_output; }
    const std::string& QNStatus() const { return m_qnStatus; }
    char QNCode() const { return m_qnCode; }
    std::int16_t QNKind() const { return m_qnKind; }
    void SetQNCode(char code);
    // Kept when it differs from the present text other than by the case of its letters.
    void SetQNStatus(std::string_view text);
    // An event of the unit about this resource: its text becomes the state text (SetQNStatus), and a new
    // code becomes QNCode and moves the witness (on for '+', '-', 'A'), stamped with the event's time.
    void UpdateFromEvent(TKernelTime eventTime, char code, std::string_view text);

    std::uint8_t ValueKind() const override { return 3; }
    [[nodiscard]] bool GetImportRequest(std::int32_t& code) const override;
    [[nodiscard]] bool GetExportRequest(std::int32_t& code) const override;
    [[nodiscard]] bool GetExportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const override;
    [[nodiscard]] bool SetImportedFromBool(bool value, std::uint16_t seq) override;
    [[nodiscard]] bool SetImportedFromInteger(std::int32_t value, std::uint16_t seq) override;
    [[nodiscard]] bool SetImportedFromReal(std::uint16_t seq, double value) override;
    [[nodiscard]] bool SetImportedFromString(std::string_view text, std::uint16_t seq) override;
    std::string GetValueText() override;
    char GetStateChar() const override { return m_qnCode; }
    void OnKindChanged() override;
    void Process() override;
    void SetFromText(int flag, std::string_view text) override;
    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    // The "Simulation" tab (32): an administrator forces what the unit reported.
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;
    void WriteTagHelp(THTMLPage& html) override;

private:
    std::string QNCodeText() const { return std::string(1, m_qnCode); }
    void WriteQNCode(const QodValue& value);
    void DeriveOutput();

    std::string m_input;
    std::int16_t m_qnKind = 0;
    std::string m_output;
    std::string m_qnStatus;
    char m_qnCode = ' ';
    TRessInputRef<TNodPropIOInString> m_inLink;
};

namespace TQNCmdProp {
inline constexpr std::int32_t InLink = 35;
inline constexpr std::int32_t Input = 36;
inline constexpr std::int32_t Output = 37;
} // namespace TQNCmdProp

// A free TRSII command line sent to the unit (660): a new non-empty text on InLink (or DoExport) sends Input,
// its "|" as TABs, and the unit's answer line, its TABs as "|", is kept in Output. Its value shows Output, or
// the HyperStatus with ^1..^9 the fields of Output. Never read on its own.
class TNodRessCmdTrsII : public TNodRessImportExport {
public:
    static constexpr std::size_t kTextMax = 255;

    DORVAN_NOD_CLASS_PROPS(TNodRessCmdTrsII);
    TNodRessCmdTrsII();

    const std::string& Input() const { return m_input; }
    const std::string& Output() const { return m_output; }

    std::uint8_t ValueKind() const override { return 3; }
    [[nodiscard]] bool GetImportRequest(std::int32_t& code) const override;
    [[nodiscard]] bool GetExportRequest(std::int32_t& code) const override;
    [[nodiscard]] bool GetExportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const override;
    [[nodiscard]] bool SetImportedFromBool(bool value, std::uint16_t seq) override;
    [[nodiscard]] bool SetImportedFromInteger(std::int32_t value, std::uint16_t seq) override;
    [[nodiscard]] bool SetImportedFromReal(std::uint16_t seq, double value) override;
    [[nodiscard]] bool SetImportedFromString(std::string_view text, std::uint16_t seq) override;
    std::string GetImportText() const override { return Kind() == 2 ? std::string() : m_output; }
    std::string GetValueText() override;
    void Process() override;
    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    void WriteTagHelp(THTMLPage& html) override;

private:
    std::string m_input;
    std::string m_output;
    TRessInputRef<TNodPropIOInString> m_inLink;
};

// The Brant LAN/WAN site's class code: the one site of a Brant station (software kind 1).
inline constexpr std::int32_t kClassBrantLWan = 667;
inline constexpr std::uint8_t kSoftKindBrant = 1;

// The site of a peer found on a line (the KelBUS slave network of a Brant station, the auto-configuration
// for a caller that has no site yet): on a Brant station the one site "BRANT" (found or made; the Brant
// LAN/WAN class when the program has it, else a QOR-NET site under that name), otherwise a new QOR-NET site
// named by the resource folder. It takes the identity (trimmed, 15 characters), the title (the identity),
// the password (15), the peer kind and whether it builds its variables at its first session. None without
// a resource folder, or when the folder cannot make the site.
TNodRessIESiteQN* CreateQNPeerSite(
    std::string_view identity, std::string_view password, std::uint8_t peerKind, bool build);

void RegisterQorNetClasses(TNodClassRegistry& registry);
