#pragma once

// The remote units of the Dorvan family, as the program sees them. A unit talks QOP: it calls in over a modem
// or a network, names itself, and pushes its description, values and events to the subscription directory,
// which creates its site on first contact and its variables line by line.
//   TNodRessIESiteDorvan (656)         the unit's site: a QOP tele-site of peer kind 5 ("DORVAN"), with its
//                                      appointment variable "Appoint" and the alias of its appointment agent
//   TNodRessIEDorvan (657)             one resource of the unit: a kind (DNKind), a value text, a state code
//                                      and an information text, read from the "|"-separated text it pushes
//   TNodRessIEDorvanAppointment (668)  the unit's appointments: the one it accepted, the one to transmit,
//                                      and the five it holds; written to ":Appoint.Cmd" and read back from
//                                      ":Appoint.Cmd" and ":Appoint.APT0".."APT4"; kept and lost counts
//   TNodPropIEAddressDorvan            the QOP address of those variables (the appointment's follows its
//                                      read cursor)
//   TDorvanAppointment                 one appointment and its two text forms
//
// The appointment agent that plans the appointments (telegestion/TeleDorvan.h) lies above this layer; the
// site reaches it only through its alias and the telegestion folder's agent select.
//
// Safety: a new site's login and password (the unit's built-in "SYSTEM" and a one-character password) are
// settings (section DORVAN, keys SiteLogin and SitePassword of the settings file) with those values as
// default; the password is the tele-site's secret PSW: never shown on a page, masked in monitors and traces.

#include "exchange/Ress_IESiteTele.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TNodConnexion;

// ---- one appointment ---------------------------------------------------------------------------------------

struct TDorvanAppointment {
    static constexpr std::size_t kLabelMax = 20;
    static constexpr std::size_t kPhoneMax = 15;
    static constexpr std::size_t kTextMax = 127;

    std::uint32_t date = 0; // kernel time (UTC); 0: no appointment
    std::uint8_t kind = 0; // 0..2
    std::uint8_t delay = 0; // 0..99 s
    std::string label;
    std::string phone;
    std::uint8_t status = 0; // 0..99
    bool sms = false;
    std::uint32_t entry = 0; // when it was read back or entered

    [[nodiscard]] bool Empty() const { return date == 0; }
    void Clear() { *this = TDorvanAppointment {}; }
    // "date;kind;delay;label;phone;status" (empty without a date), cut to 127: what the unit reads.
    std::string ShortText() const;
    // The short form, ";SMS" or ";", and ";" and the date of entry.
    std::string FullText() const;
};

enum class TAppointmentForm : std::uint8_t {
    Short,
    Full,
};

// Reads a text written in either form; in the short form the date of entry is `entry` (0: now). A text whose
// first field is no date gives an empty appointment.
TDorvanAppointment ParseAppointment(std::string_view text, TAppointmentForm form, std::uint32_t entry);
// "NN:" and the text of a status code.
std::string AppointmentStatusText(std::uint8_t status);

// ---- the appointment variable ------------------------------------------------------------------------------

namespace TAppointProp {
inline constexpr std::int32_t EventOnAck = 37;
inline constexpr std::int32_t EventOnLost = 38;
inline constexpr std::int32_t CptAck = 39;
inline constexpr std::int32_t CptLost = 40;
inline constexpr std::int32_t Hold = 41;
inline constexpr std::int32_t Schedule = 42;
inline constexpr std::int32_t ToMake = 43;
inline constexpr std::int32_t APT0 = 44; // .. APT4 = 48
} // namespace TAppointProp

class TNodRessIEDorvanAppointment : public TNodRessImportExport {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessIEDorvanAppointment);
    static constexpr std::int32_t kClassCode = 668;
    static constexpr std::int32_t kId = 67;
    // How far from its date a unit's confirmation still counts as a kept appointment (s).
    static constexpr std::int64_t kKeptWindow = 300;
    // How far ahead an appointment may be given (40 days, s).
    static constexpr std::int64_t kHorizon = 3'456'000;
    static constexpr std::int32_t kWebReset = 39;

    TNodRessIEDorvanAppointment();

    const TDorvanAppointment& Current() const { return m_current; }
    const TDorvanAppointment& Pending() const { return m_pending; }
    const TDorvanAppointment& Unit(int n) const { return m_units[static_cast<std::size_t>(n)]; }
    std::uint32_t CptAck() const { return m_cptAck; }
    std::uint32_t CptLost() const { return m_cptLost; }
    [[nodiscard]] bool AppointmentFault() const { return m_fault; }
    [[nodiscard]] bool Held() const;
    std::int32_t Cursor() const { return m_cursor; }

    // ---- what the appointment agent calls
    // Fills the pending appointment and asks its transmission; false (nothing changed) for no date, a date
    // not after now or 40 days or more ahead, an empty label, or while Hold is on.
    [[nodiscard]] bool ProposeAppointment(std::uint32_t date, std::uint8_t kind, bool sms, std::string_view phone,
        std::string_view label, std::uint8_t delay);
    void LoseAppointment();
    void ResetAppointments();
    void UpdateAppointmentFault();

    // ---- the exchange
    std::string GetImportAddress() override;
    std::string GetExportAddress() override { return ":Appoint.Cmd"; }
    [[nodiscard]] bool GetExportAsRecord(QodValue& value, std::uint16_t& seq, std::string& address) override;
    void RequestImport() override;
    [[nodiscard]] bool ExportAcknowledged(std::uint16_t seq) override;
    [[nodiscard]] bool SetImportedFromBool(bool value, std::uint16_t seq) override;
    [[nodiscard]] bool SetImportedFromInteger(std::int32_t value, std::uint16_t seq) override;
    [[nodiscard]] bool SetImportedFromReal(std::uint16_t seq, double value) override;
    [[nodiscard]] bool SetImportedFromString(std::string_view text, std::uint16_t seq) override;
    std::string GetImportText() const override { return m_current.FullText(); }
    std::string GetExportText() const override { return m_pending.ShortText(); }

    // ---- TNodRess and TNod
    std::string GetValueText() override;
    std::string GetLabel16() override;
    std::string GetCaption() const override;
    void Process() override;
    void StateChanged(TNodCommand kind) override;
    void WriteHTMLPage(THTMLPage& html) override;
    void WriteCompactRows(THTMLPage& html) override;

    // The rows 42 to 48: the full text of their appointment, read and written.
    [[nodiscard]] bool ReadRecordValue(std::int32_t id, QodValue& value);
    [[nodiscard]] bool WriteRecordValue(std::int32_t id, const QodValue& value);

private:
    std::int32_t CptAckNumber() const { return static_cast<std::int32_t>(m_cptAck); }
    std::int32_t CptLostNumber() const { return static_cast<std::int32_t>(m_cptLost); }
    void WriteCptAck(const QodValue& value);
    void WriteCptLost(const QodValue& value);
    std::string ReadRecord(std::int32_t id) const;
    TDorvanAppointment* RecordOf(std::int32_t id);
    const TDorvanAppointment* RecordOf(std::int32_t id) const;
    void PostEvent(std::int32_t textNumber);
    void WriteRecordRow(THTMLPage& html, std::int32_t id, std::string_view caption);

    bool m_eventOnAck = false;
    bool m_eventOnLost = false;
    TDorvanAppointment m_current;
    TDorvanAppointment m_pending;
    std::array<TDorvanAppointment, 5> m_units {};
    std::int32_t m_cursor = 0;
    std::uint32_t m_cptAck = 0;
    std::uint32_t m_cptLost = 0;
    bool m_fault = true;
};

// ---- a resource of the unit --------------------------------------------------------------------------------

namespace TDorvanProp {
inline constexpr std::int32_t InLink = 35;
inline constexpr std::int32_t Input = 36;
inline constexpr std::int32_t DNKind = 37;
inline constexpr std::int32_t DNValue = 38;
inline constexpr std::int32_t DNCode = 39;
inline constexpr std::int32_t DNInfo = 40;
} // namespace TDorvanProp

// The unit's own resource kinds.
namespace TDorvanKind {
inline constexpr std::int16_t Signalisation = 768;
inline constexpr std::int16_t RemoteControl = 769;
inline constexpr std::int16_t Schedule = 770;
inline constexpr std::int16_t Measure = 771;
inline constexpr std::int16_t Counter = 772;
inline constexpr std::int16_t Flowrate = 773;
} // namespace TDorvanKind

class TNodRessIEDorvan : public TNodRessIEProcessClass {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessIEDorvan);
    static constexpr std::int32_t kClassCode = 657;
    static constexpr std::size_t kTextMax = 63;

    TNodRessIEDorvan();

    std::int16_t DNKind() const { return m_dnKind; }
    const std::string& DNValue() const { return m_dnValue; }
    char DNCode() const { return m_dnCode; }
    const std::string& DNInfo() const { return m_dnInfo; }
    const std::string& Input() const { return m_input; }

    [[nodiscard]] bool SetImportedFromBool(bool value, std::uint16_t seq) override;
    [[nodiscard]] bool SetImportedFromInteger(std::int32_t value, std::uint16_t seq) override;
    [[nodiscard]] bool SetImportedFromReal(std::uint16_t seq, double value) override;
    [[nodiscard]] bool SetImportedFromString(std::string_view text, std::uint16_t seq) override;
    [[nodiscard]] bool GetExportAsRecord(QodValue& value, std::uint16_t& seq, std::string& address) override;
    std::string GetImportText() const override;
    std::string GetExportText() const override { return m_input; }

    void FillStatusTags(TStrParams& params) override;
    std::string GetValueText() override;
    std::string GetLabel16() override;
    char GetStateChar() const override { return m_dnCode; }
    void SetFromText(int flag, std::string_view text) override;
    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
    void Process() override;
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    // The "Simulation" tab (32): an administrator forces what the unit reported.
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;
    void WriteTagHelp(THTMLPage& html) override;

private:
    std::string CodeText() const { return std::string(1, m_dnCode); }
    [[nodiscard]] bool WriteCode(const QodValue& value);
    void UpdateEnables();

    std::int16_t m_dnKind = 0;
    std::string m_dnValue;
    char m_dnCode = ' ';
    std::string m_dnInfo;
    std::string m_input;
};

// ---- the address ---------------------------------------------------------------------------------------------

class TNodPropIEAddressDorvan : public TNodPropIEAddressQOP {
public:
    DORVAN_NOD_CLASS(TNodPropIEAddressDorvan);
    // The appointment's address is its current read address: the directory's search by path finds it too.
    std::string AddressText() const override;
    void ParseAddress(std::string_view text) override;
};

// ---- the site ------------------------------------------------------------------------------------------------

namespace TDorvanSiteProp {
inline constexpr std::int32_t APTAgent = 66;
} // namespace TDorvanSiteProp

// The peer kind of a remote unit of the family.
inline constexpr std::uint8_t kPeerKindDorvan = 5;
// The class code of the appointment agent (telegestion/TeleDorvan.h), whose select the site page offers.
inline constexpr std::int32_t kAgentTeleDorvanCode = 125;

class TNodRessIESiteDorvan : public TNodRessIESiteTeleQOPImport {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessIESiteDorvan);
    static constexpr std::int32_t kClassCode = 656;

    TNodRessIESiteDorvan();

    TNodRessIEDorvanAppointment* Appointment();
    // The agent the APTAgent alias designates; nil when none.
    TNod* AppointmentAgent();

    const TNodClass& AddressPropertyClass() const override { return TNodPropIEAddressDorvan::StaticClass(); }
    void BeginBuild() override;
    void StateChanged(TNodCommand kind) override;

protected:
    void WriteCommunicationRows(THTMLPage& html, bool editable) override;
};

// A new remote-unit site named automatically in the resource folder, labelled with the identity, of peer kind
// 5, asked to build, and served by the connection when one is given; nil without a resource folder.
TNodRessIESiteDorvan* CreateDorvanSite(std::string_view identity, TNodConnexion* connection);

// The settings that stand for the unit's built-in login and password.
std::string DorvanSiteLogin();
std::string DorvanSitePassword();

void RegisterRemoteUnitClasses(TNodClassRegistry& registry);
