#pragma once

// The tele-site: the import/export site of a remote station reached by a telegestion agent over a switched
// line or by a connection of its own, or that calls in. It adds the remote identity, the login and password
// expected from the remote side, what is collected (journal, status, histories), the agent and phone number,
// the call requests, the status of the last tele-reading, the SITE lines of a remote description, the
// journal entries of events received from the site, and the class outputs C0-C9 fed by its process-class
// variables.
//   TNodRessIESiteTele           the site
//   TNodRessIEProcessClass       a variable whose witness feeds the class output of its class
//   TNodRessIESiteTeleQOPImport  a tele-site whose variables are addressed by QOP paths
//   TNodPropIEAddressQOP         that address: a remote path of up to 127 characters
//
// Safety: the password (PSW) is declared secret: monitors, the console, FTP and the explorer mask it; the
// page never writes it into an input's value, and an empty post keeps it.

#include "exchange/Ress_IE.h"
#include "kernel/K2ToolNet.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace TIETeleText {
inline constexpr std::int32_t Identity = 1622113; // "Identity"
inline constexpr std::int32_t Password = 1622177; // "Password"
inline constexpr std::int32_t WaitingAgent = 1622241; // "Attente de prise en charge par l'agent"
inline constexpr std::int32_t CallTheSite = 1622289; // "Call the Site"
inline constexpr std::int32_t LastReading = 1622385; // "Informations dernière télérelève"
inline constexpr std::int32_t Attempt = 1622433; // "Attempt"
inline constexpr std::int32_t StartingDate = 1622481; // "Starting date"
inline constexpr std::int32_t StatusDate = 1622561; // "Date of status"
inline constexpr std::int32_t Telephone = 1622657; // "Telephone number "
inline constexpr std::int32_t CallRequested = 1622753; // "Call requested"
inline constexpr std::int32_t VariableAddress = 1622849; // "Variable address"
inline constexpr std::int32_t Kind = 69000; // "Kind"
inline constexpr std::int32_t TabParameters = 4987001; // "Parameters"
inline constexpr std::int32_t TabCommunication = 4987081; // "Communication"
inline constexpr std::int32_t StatusColon = 4987161; // "Status:"
inline constexpr std::int32_t Call = 4987221; // "Call"
inline constexpr std::int32_t Stop = 4987281; // "Stop"
inline constexpr std::int32_t SiteHeading = 4987341; // "Site"
inline constexpr std::int32_t LogIn = 4987381; // "LogIn"
inline constexpr std::int32_t SelfConfiguration = 4987441; // "Self-configuration of the site"
inline constexpr std::int32_t AllowRebuild = 4987601; // "Autorise les re-constructions demandés par le Site "
inline constexpr std::int32_t Release = 4987681; // "Release"
inline constexpr std::int32_t Collected = 4987741; // "Elements collected"
inline constexpr std::int32_t CollectLog = 4987861; // "Log"
inline constexpr std::int32_t CollectStatus = 4987921; // "Status"
inline constexpr std::int32_t CollectHistorical = 4987981; // "Historical"
inline constexpr std::int32_t Preferences = 4988041; // "Preferences"
inline constexpr std::int32_t DiffQN = 4988121; // "Transmission of the site event log"
inline constexpr std::int32_t DiffNo = 4988361; // "No"
inline constexpr std::int32_t DiffAppearance = 4988401; // "Appearance Notification"
inline constexpr std::int32_t DiffBoth = 4988541; // "Appearance/Disappearance Notification"
inline constexpr std::int32_t DateSyncro = 4988741; // "Automatically Synchronize Site Time"
inline constexpr std::int32_t PSTN = 4988981; // "PSTN Connexion"
inline constexpr std::int32_t Agent = 4989081; // "Agent"
inline constexpr std::int32_t AutoStart = 4989141; // "AutoStart"
inline constexpr std::int32_t Local = 4989241; // "Local Connexion"
inline constexpr std::int32_t QOPConnexion = 4989341; // "QOP Connexion"
inline constexpr std::int32_t TRSIIConnexion = 4989441; // "TRSII Connexion"
inline constexpr std::int32_t AdoptLogin = 6724001; // "Adopt the first login received"
} // namespace TIETeleText

namespace TIETeleProp {
inline constexpr std::int32_t Identity = 38;
inline constexpr std::int32_t Kind = 39;
inline constexpr std::int32_t Login = 40;
inline constexpr std::int32_t PSW = 41;
inline constexpr std::int32_t DiffQN = 42;
inline constexpr std::int32_t RecordJrnl = 43;
inline constexpr std::int32_t RecordStatus = 44;
inline constexpr std::int32_t RecordLine = 45;
inline constexpr std::int32_t DateSyncro = 46;
inline constexpr std::int32_t Agent = 47;
inline constexpr std::int32_t PhoneNumber = 48;
inline constexpr std::int32_t Call = 49;
inline constexpr std::int32_t AutoStart = 50;
inline constexpr std::int32_t AgentStatus = 51;
inline constexpr std::int32_t AgentStatusId = 52;
inline constexpr std::int32_t AgentStatusDate = 53;
inline constexpr std::int32_t AgentCallDate = 54;
inline constexpr std::int32_t AgentTenta = 55;
inline constexpr std::int32_t C0 = 56; // .. C9 = 65
} // namespace TIETeleProp

// The tele-site's own tabs (the Parameters tab is the resource page's tab 13).
namespace TIETelePage {
inline constexpr std::int32_t Communication = 17;
// The buttons of the status tab (the command's first number).
inline constexpr std::int32_t CallCommand = 1;
inline constexpr std::int32_t StopCommand = 2;
} // namespace TIETelePage

namespace TIETeleOption {
inline constexpr std::uint8_t NoSwitchedLine = 0x01;
inline constexpr std::uint8_t ClassOutputs = 0x02;
} // namespace TIETeleOption

// RecordFlags: what the clients collect.
struct TIERecordFlags {
    std::array<bool, 8> bits {}; // 0 journal, 2 histories, 4 status, 7 build
};

class TNodRessIESiteTele : public TNodRessIESite {
public:
    static constexpr std::size_t kPasswordMax = 15;
    static constexpr std::size_t kLoginMax = 63; // the Login property's length
    static constexpr std::int32_t kAgentTentaMax = 32767;
    // The class code of the tele-reading agent (the telegestion layer sits above this one).
    static constexpr std::int32_t kAgentTeleReleveCode = 116;
    DORVAN_NOD_CLASS_PROPS(TNodRessIESiteTele);
    TNodRessIESiteTele();

    const std::string& Identity() const { return m_identity; }
    std::uint8_t PeerKind() const { return m_kind; }
    std::uint16_t PeerKindMask() const { return m_peerKindMask; }
    // The protocols the site speaks: they filter the page's connection and agent selects (empty: all).
    const TProtocolSet& SiteProtocols() const { return m_siteProtocols; }
    const std::string& Login() const { return m_login; }
    // The password the remote side must give; never shown (see the header).
    const std::string& Password() const { return m_psw; }
    std::uint8_t DiffQN() const { return m_diffQN; }
    const std::string& PhoneNumber() const { return m_phoneNumber; }
    const std::string& AgentStatus() const { return m_agentStatus; }
    std::int16_t AgentTenta() const { return m_agentTenta; }
    std::uint16_t ClassOutputs() const { return m_classOutputs; }
    [[nodiscard]] bool ClassOutput(int cls) const
    {
        return cls >= 0 && cls <= 9 && (m_classOutputs & (1u << cls)) != 0;
    }
    [[nodiscard]] bool CallRequest() const { return m_callRequest; }
    // The remote unit's clock is kept in step with the station's.
    [[nodiscard]] bool DateSyncro() const { return m_dateSyncro; }

    virtual void SetIdentity(std::string_view text);
    virtual std::string GetLogin() const { return {}; }
    virtual void SetLogin(std::string_view /*text*/) { }
    std::string GetSiteLabel() const override { return m_identity; }
    void SetSiteLabel(std::string_view text) override { SetIdentity(text); }

    void SetPassword(std::string_view text);
    [[nodiscard]] bool IsCallable() const;
    [[nodiscard]] bool TakeCallRequest();
    void RequestCall() { m_callRequest = true; }
    void StopCall() { m_callRequest = false; }
    [[nodiscard]] bool TakeClockSync();
    TIERecordFlags RecordFlags() const;
    void SetAgentStatus(std::string_view text, std::int32_t attempts, std::uint8_t statusId, std::uint32_t statusDate,
        std::uint32_t callDate);
    // One SITE line of a remote description: title, remark, clock check, and the build's start or end.
    void SiteLine(std::string_view label, std::string_view text, std::int32_t count, std::uint32_t date);
    // Posts an event the remote site reported, once: false when none was posted (no journal, type 0, the
    // site not running, or the journal already holds it).
    [[nodiscard]] bool JournalReceivedEvent(
        std::string_view label, TNodRess* resource, std::uint8_t stateType, std::string_view text, std::uint32_t date);
    void UpdateClassOutput(bool witness, int cls);
    void RecomputeClassOutputs();

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;

    // For the table's rows.
    [[nodiscard]] bool HasClassOutputs() const { return (m_teleOptions & TIETeleOption::ClassOutputs) != 0; }
    [[nodiscard]] bool ReadClassOutput(std::int32_t id, QodValue& value);

protected:
    void SetTeleOptions(std::uint8_t options) { m_teleOptions = options; }
    // The peer kinds (bit n: kind n) that the page's Kind select offers; 0: no Kind select.
    void SetPeerKindMask(std::uint16_t mask) { m_peerKindMask = mask; }
    void SetSiteProtocols(const TProtocolSet& protocols) { m_siteProtocols = protocols; }
    // The class code of the agents the Communication tab offers (the tele-reading agent by default).
    void SetAgentClassCode(std::int32_t code) { m_agentClassCode = code; }
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int code) override;
    // Rows of a class's own on the Parameters tab (its first column, after the base's) and on the
    // Communication tab (after the base's); nothing in the base.
    virtual void WriteParameterRows(THTMLPage& html, bool editable) { (void)html, (void)editable; }
    virtual void WriteCommunicationRows(THTMLPage& html, bool editable) { (void)html, (void)editable; }

private:
    std::int8_t KindNumber() const { return static_cast<std::int8_t>(m_kind); }
    void WriteKind(const QodValue& value);
    void WriteIdentity(const QodValue& value);
    [[nodiscard]] bool WritePassword(std::int32_t id, const QodValue& value);
    [[nodiscard]] bool ReadPassword(QodValue& value);
    std::string AgentStatusDateText() const;
    std::string AgentCallDateText() const;
    void SetClassBit(int cls, bool on);
    void WriteStatusRows(THTMLPage& html);
    void WriteParametersTab(THTMLPage& html, bool editable);
    void WriteCommunicationTab(THTMLPage& html, bool editable);

    std::string m_identity;
    std::uint8_t m_kind = 0;
    std::string m_login;
    std::string m_psw;
    std::int8_t m_diffQN = 1;
    bool m_recordJrnl = true;
    bool m_recordStatus = true;
    bool m_recordLine = true;
    bool m_dateSyncro = true;
    std::string m_phoneNumber;
    bool m_autoStart = false;
    std::string m_agentStatus;
    std::int8_t m_agentStatusId = 0;
    std::uint32_t m_agentStatusDate = 0;
    std::uint32_t m_agentCallDate = 0;
    std::int16_t m_agentTenta = 0;
    std::uint16_t m_classOutputs = 0;
    bool m_callRequest = false;
    bool m_clockSyncRequest = false;
    std::uint8_t m_teleOptions = 0;
    std::uint16_t m_peerKindMask = 0;
    TProtocolSet m_siteProtocols;
    std::int32_t m_agentClassCode = kAgentTeleReleveCode;
};

class TNodRessIEProcessClass : public TNodRessImportExport {
public:
    DORVAN_NOD_CLASS(TNodRessIEProcessClass);
    void PropChanged(TNod& node) override;
};

class TNodPropIEAddressQOP : public TNodPropIEAddress {
public:
    static constexpr std::size_t kPathMax = 127;
    DORVAN_NOD_CLASS_PROPS(TNodPropIEAddressQOP);
    std::string AddressText() const override { return m_path; }
    void ParseAddress(std::string_view text) override { SetPath(text); }
    void WriteEditor(THTMLPage& html) override;
    std::string GetPath() const { return m_path; }
    void SetPath(std::string_view path);

private:
    std::string m_path;
};

namespace TIEQOPImportProp {
// A site without login and password takes the login of the next block that brings one (then the switch goes
// off); off (the default, and in trees saved before it existed), such a block is refused.
inline constexpr std::int32_t AdoptLogin = 68;
} // namespace TIEQOPImportProp

class TNodRessIESiteTeleQOPImport : public TNodRessIESiteTele {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessIESiteTeleQOPImport);
    TNodRessIESiteTeleQOPImport();
    [[nodiscard]] bool AdoptLogin() const { return m_adoptLogin; }
    void SetAdoptLogin(bool on);
    const TNodClass& AddressPropertyClass() const override { return TNodPropIEAddressQOP::StaticClass(); }
    void SetIdentity(std::string_view text) override;
    std::string GetLogin() const override { return Login(); }
    void SetLogin(std::string_view text) override;
    void StateChanged(TNodCommand kind) override;

protected:
    // On the Parameters tab: the switch that lets a site without login take the first one a block brings.
    void WriteParameterRows(THTMLPage& html, bool editable) override;

private:
    bool m_adoptLogin = false;
};

void RegisterIESiteTeleClasses(TNodClassRegistry& registry);
