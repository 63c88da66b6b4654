#pragma once

// SNMP sites: the nodes through which the operator configures what the SNMP manager (clients/Mess_SNMP.h)
// polls. A site stands for one agent reached through one connection (its "Connexion" alias); its exchange
// variables each carry an SNMP address (type and object identifier) and are asked, every Pooling
// seconds, for an import; a variable whose export value changes asks for an export (a SetRequest).
//
//   the variables (exchange/Ress_IETyped.h) whose address, their child 31, is a TNodPropIEAddressSnmp.
//   TNodPropIEAddressSnmp  the address: Kind (SNMP type 0-9, 9 a table walked with GetNextRequest) and
//                          OID; it keeps the walk's position (next identifier) while a walk runs.
//   TNodRessIESiteSnmp (510) the site.
//
// The variables are the exchange model's typed variables (exchange/Ress_IETyped.h) and the sites are
// import/export sites; class codes, property IDs and names are those the saved trees have always held.
//
// Safety: the communities are settings (section SNMP of the settings file, keys CommunityR and
// CommunityW) whose defaults are the values a new site has always had; the page never shows the write
// community in the clear. A table walk creates at most kWalkRowMax rows under a table variable: the rows
// an agent sends beyond are not stored and the walk ends.

#include "clients/Asn1Ber.h"
#include "exchange/Ress_IETyped.h"
#include "tree/Nod.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TNodConnexion;
class TNodConnexionTCP;
class TNodSet;

// Store texts.
constexpr int kTextSnmpSiteCaption = 87000; // "SNMP Site"
constexpr int kTextSnmpTrapSiteCaption = 87062; // "Trap SNMP Site"
constexpr int kTextSnmpAutoCreate = 87149; // "Self-generation of the sites"
constexpr int kTextSnmpStruct = 87296; // "Creation of data structure"
constexpr int kTextNameAutoCreate = 4918000; // "AutoCreate", the connection's property name
constexpr int kTextNameSNMPStruct = 4918100; // "SNMPStruct"
constexpr int kTextSnmpConnection = 87457; // "SNMP connection"
constexpr int kTextSnmpVariableAddress = 87539; // "Variable address"
constexpr int kTextSnmpIEDigital = 87655; // "Digital Import/Export"
constexpr int kTextSnmpIEInteger = 87772; // "Integer Import/Export"
constexpr int kTextSnmpIEString = 87886; // "String Import/Export"
constexpr int kTextSnmpCommunication = 67000; // "Communication"
constexpr int kTextSnmpAddSite = 67073; // "Add an SNMP site"
constexpr int kTextSnmpSites = 67189; // "SNMP sites"
constexpr int kTextSnmpStatus = 67256; // "Status:"
constexpr int kTextSnmpConnected = 67299; // "Connected"
constexpr int kTextSnmpUnconnected = 67351; // "Unconnected"
constexpr int kTextSnmpAddVariable = 67414; // "Add a variable"
constexpr int kTextSnmpVariables = 67519; // "Variables"

constexpr int kTextSnmpDate = 67570;
constexpr int kTextSnmpBroadcastList = 67598;
constexpr int kTextSnmpExportMib = 67741;
constexpr int kTextSnmpResourceId = 67822;

// The settings of the default communities.
inline constexpr std::string_view kSnmpSettingsSection = "SNMP";
inline constexpr std::string_view kSnmpDefaultCommunityR = "opalus";
inline constexpr std::string_view kSnmpDefaultCommunityW = "sentora";
std::string SnmpDefaultCommunity(bool write);

// ---- exchange variables ----------------------------------------------------------------------------------

class TNodPropIEAddressSnmp : public TNodPropIEAddress {
public:
    static constexpr std::int32_t kPropKind = 1;
    static constexpr std::int32_t kPropOID = 2;
    static constexpr int kTypeTable = 9;

    DORVAN_NOD_CLASS_PROPS(TNodPropIEAddressSnmp);
    std::string AddressText() const override { return m_oid; }
    void ParseAddress(std::string_view text) override { SetOID(text); }
    void WriteEditor(THTMLPage& html) override;

    int SnmpType() const { return m_kind; }
    const std::string& OID() const { return m_oid; }
    void SetSnmpType(int type);
    void SetOID(std::string_view oid);
    // The walk's position: the last identifier a table walk received; empty when no walk runs.
    const std::string& NextOID() const { return m_next; }
    void SetNextOID(std::string_view oid) { m_next = std::string(oid.substr(0, 255)); }

private:
    void WriteKind(const QodValue& value);
    void WriteOID(const QodValue& value);
    std::int8_t m_kind = 0;
    std::string m_oid;
    std::string m_next;
};

// The SNMP address of a variable under an SNMP site; nil elsewhere.
TNodPropIEAddressSnmp* SnmpAddressOf(TNodRessImportExport& variable);

// The error code the SNMP manager stores on a failed exchange.
inline constexpr std::uint8_t kSnmpErrorCode = 6;
// A failed import or export of the manager: counted as an error with the manager's code, and dropped until
// the next poll asks again (an agent that refused, or is away, is not asked on every tick).
void SnmpImportFailed(TNodRessImportExport& variable, std::uint16_t seq);
// A received value stored into the variable by its kind: a BitString or a digital variable as a Boolean, an
// integer variable as an integer (a Counter beyond 2^31 keeps its low 32 bits), others as text.
void SnmpStoreImport(TNodRessImportExport& variable, std::uint8_t tag, std::string_view text, std::uint16_t seq);
std::int32_t SnmpTextToInt(std::string_view text);
void SnmpExportFailed(TNodRessImportExport& variable, std::uint16_t seq);

// ---- the site ----------------------------------------------------------------------------------------------

namespace TSnmpSiteProp {
inline constexpr std::int32_t Connexion = 34;
inline constexpr std::int32_t Address = 37;
inline constexpr std::int32_t CommunityR = 38;
inline constexpr std::int32_t CommunityW = 39;
inline constexpr std::int32_t Version = 40;
inline constexpr std::int32_t DoImport = 41;
inline constexpr std::int32_t Pooling = 42;
inline constexpr std::int32_t NextPoll = 43;
} // namespace TSnmpSiteProp

class TNodRessIESiteSnmp : public TNodRessIESite {
public:
    // Rows a table walk may create under one table variable.
    static constexpr std::size_t kWalkRowMax = 256;

    DORVAN_NOD_CLASS_PROPS(TNodRessIESiteSnmp);
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void Process() override;
    void WriteHTMLPage(THTMLPage& html) override;
    const TNodClass& AddressPropertyClass() const override { return TNodPropIEAddressSnmp::StaticClass(); }

    const std::string& CommunityR() const { return m_communityR; }
    const std::string& CommunityW() const { return m_communityW; }
    std::uint8_t Version() const { return m_version; }
    std::int32_t Pooling() const { return m_pooling; }
    std::int32_t NextPoll() const { return m_nextPoll; }
    const std::string& Address() const { return m_address; }

    // The poll flag: set at each poll time, taken (read and cleared) by the manager.
    [[nodiscard]] bool PollFlag() const { return m_pollFlag; }
    [[nodiscard]] bool TakePollFlag();

    // The connection the "Connexion" alias leads to (through a chain of aliases); nil when none.
    TNodConnexion* Connexion();
    // The site's exchange variables in tree order (direct children; a table's rows are not).
    TNodRessImportExport* FirstVariable();
    TNodRessImportExport* NextVariable(TNodRessImportExport* after);
    void RequestImportAll();

protected:
    virtual void Tick();

private:
    // "DoImport" is the plain site's only: a trap site sends, it does not poll.
    [[nodiscard]] bool IsPlainSite() const { return &Class() == &StaticClass(); }
    [[nodiscard]] bool WriteCommunityW(std::int32_t id, const QodValue& value);
    std::int8_t VersionNumber() const { return static_cast<std::int8_t>(m_version); }
    void WriteVersion(std::int32_t id, const QodValue& value);
    std::string m_address;
    std::string m_communityR;
    std::string m_communityW;
    std::uint8_t m_version = 0;
    std::int32_t m_pooling = 10;
    std::int32_t m_nextPoll = 0;
    bool m_pollFlag = false;
};

// ---- the trap site ---------------------------------------------------------------------------------------

namespace TSnmpTrapProp {
inline constexpr std::int32_t SetList = 44;
inline constexpr std::int32_t CountIndex = 45;
inline constexpr std::int32_t ResourceNumber = 46;
inline constexpr std::int32_t Hold = 47;
// Not saved: a path written here adds that node to the list (the page's "add" box).
inline constexpr std::int32_t AddNode = 48;
} // namespace TSnmpTrapProp

// One trap to send: the journal event taken, its resource and the resource's value when it was taken.
struct TSnmpTrapEvent {
    std::int32_t id = 0;
    TNod* node = nullptr;
    SnmpValue value;
};

// A trap site scans the event journal for events of the resources of its list (SetList) and has one trap
// sent per event, in order: at most one trap is pending; events met while one is pending are taken by a
// later scan (the scan starts after the event taken last). While Hold is true no event is taken. The trap
// carries the resource's value under 1.3.6.1.4.1.47812.<resource number>.<position>.
//
// After a restart the journal's old events are not sent again: the scan starts after the newest event the
// journal holds when the site starts (or, with a journal whose store is not ready yet, when it becomes
// ready).
//
// The site also exports the MIB module of its traps (page mode kPageMib): a module that SMI checkers
// accept, the names of the nodes made into SMI descriptors.
class TNodRessIESiteTrapSnmp : public TNodRessIESiteSnmp {
public:
    static constexpr std::int32_t kPageMib = 23;

    DORVAN_NOD_CLASS_PROPS(TNodRessIESiteTrapSnmp);
    ~TNodRessIESiteTrapSnmp() override;
    void WriteHTMLPage(THTMLPage& html) override;
    void StateChanged(TNodCommand kind) override;

    TNodSet* SetList();
    std::int8_t ResourceNumber() const { return m_resourceNumber; }
    std::int32_t CountIndex() const { return m_countIndex; }
    [[nodiscard]] bool Hold();
    [[nodiscard]] bool TrapPending() const { return m_trapPending; }
    std::int32_t LastEventId() const { return m_lastEventId; }
    // The pending trap, handed to the manager that sends it (the flag falls); false when none.
    [[nodiscard]] bool TakeTrap(TSnmpTrapEvent& event);
    // One scan of the journal (each cycle of the site).
    void ScanJournal();
    // The 1-based position of the node in the list; 0 when it is not listed.
    int PositionOf(const TNod* node);
    // The identifier of the trap of the node at the position.
    std::string TrapOid(int position) const;
    std::string MibText();

protected:
    void Tick() override;

private:
    std::string_view NoPath() const { return {}; }
    void WriteResourceNumber(std::int32_t id, const QodValue& value);
    // A path written adds its node to the list (refused for a node that does not exist, a set or the site).
    [[nodiscard]] bool AddNode(const QodValue& value);
    // The scan starts after the journal's newest event, once the journal is there and ready.
    [[nodiscard]] bool Anchor();

    std::int32_t m_countIndex = 0;
    std::int8_t m_resourceNumber = 1;
    bool m_trapPending = false;
    bool m_anchored = false;
    std::int32_t m_lastEventId = 0;
    TSnmpTrapEvent m_pending;
};

// The value of a node as an SNMP value: Boolean as Integer 0 or 1, integers as Integer, reals rounded,
// texts (and anything else, as its value text) as OctetString. A resource gives its own value (a digital
// or analog variable's value, a text variable's output, an exchanged variable's import, or export when it
// only exports), else its display value.
SnmpValue SnmpValueOfNode(TNod& node);
// A node name as an SMI descriptor: letters and digits, a lower-case letter first, a capital where other
// characters were.
std::string SnmpDescriptor(std::string_view name);

// Stores a received value into a table variable's rows: the row whose address equals the identifier takes
// it; a new row ("child" and a free number) is made for an integer or text tag while the table has fewer
// than kWalkRowMax rows. Answers false when the row could be neither found nor made.
[[nodiscard]] bool SnmpStoreTableRow(
    TNodRessImportExport& table, std::string_view oid, std::uint8_t tag, std::string_view text);

void RegisterSnmpSiteClasses(TNodClassRegistry& registry);
