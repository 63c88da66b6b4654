#pragma once

// The exchange model that every site protocol drives (TRSII items, QOP, QorNet, SNMP, the telegestion
// agents):
//   TNodRessImportExport  one value exchanged with a remote site: import and export sequence numbers, the
//                         pending, done and acknowledged marks, error flags, codes and counters, and the
//                         Fault and Synchro they make. It never talks to a line: a protocol asks whether an
//                         import or an export is pending, sends with the sequence it got, and answers with
//                         that same sequence.
//   TNodPropIEAddress     the remote address of one variable; a site class chooses its subclass.
//   TNodRessIESite (544)  one remote site: Connected, the date and count of exchanges, the witness raised
//                         while unconnected, NeedExport, and the build protocol by which the remote side
//                         describes the site's variables again.
//
// Nothing of the exchange state is saved: sequences, counters and error flags start at 0 in every run (a
// saved tree of an older program that holds sequences loads, and the next request starts from the value
// read, wrapping to 1).

#include "kernel/K2ToolStr.h"
#include "resources/Ress.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TNodRessIESite;
struct QodValue;

// The nearest ancestor of the node that is an import/export site; nil without one.
TNodRessIESite* IEFindOwnerSite(const TNod& node);

namespace TIEText {
inline constexpr std::int32_t FamilyCaption = 1620001; // "Import/Export"
inline constexpr std::int32_t Statistics = 1620081; // "Statistics"
inline constexpr std::int32_t ExportStatistics = 1620145; // "Export statistics"
inline constexpr std::int32_t ImportStatistics = 1620273; // "Import statistics"
inline constexpr std::int32_t ExportCounts = 1620401; // "Export Counts"
inline constexpr std::int32_t ImportCounts = 1620497; // "Import Counts"
inline constexpr std::int32_t ErrorCount = 1620593; // "Quantity of errors"
inline constexpr std::int32_t SiteCaption = 1620689; // "Site"
inline constexpr std::int32_t Connected = 1620721; // "Connected"
inline constexpr std::int32_t Unconnected = 1620785; // "Unconnected"
inline constexpr std::int32_t IfUnconnected = 1620849; // "If unconnected"
inline constexpr std::int32_t Status = 1620929; // "Status:"
inline constexpr std::int32_t StatusFormat = 3300001; // "Status Format"
inline constexpr std::int32_t OperationalMode = 3300101; // "Operational mode"
inline constexpr std::int32_t RequestToSite = 3302201; // "Exportation request transmitted to the site"
inline constexpr std::int32_t ReceiptToSite = 3302501; // "Exportation receipt transmitted to the site"
inline constexpr std::int32_t StatusHyperText = 3300601; // "Status HyperText"
inline constexpr std::int32_t AvailableTags = 3300701; // "Available Tags"
inline constexpr std::int32_t TagSummary = 3300801; // "Summary Value"
inline constexpr std::int32_t TagAutoManual = 3300901; // "Auto/Manual Variable Position"
inline constexpr std::int32_t TagOutput = 3301101; // "Output Variable Value"
inline constexpr std::int32_t TagExport = 3301301; // "Export Variable Value"
inline constexpr std::int32_t TagImport = 3301501; // "Import Variable Value"
inline constexpr std::int32_t TagTabulation = 3301701; // "Tabulation character "
inline constexpr std::int32_t Simulation = 3301901; // "Simulation" (no English field)
inline constexpr std::int32_t Import = 3301951; // "Import"
inline constexpr std::int32_t Export = 3302001; // "Export"
} // namespace TIEText

// The sub-pages of a variable's page beyond the resource's own: its statistics are the first extra tab (11).
namespace TIEPage {
inline constexpr std::int32_t Statistics = 11;
inline constexpr std::int32_t Simulation = 32; // the forced values of a remote unit's resource
inline constexpr std::int32_t Processing = 33; // the typed variables' processing of the value
inline constexpr std::int32_t StatusFormat = 34;
// The posted check boxes of the Mode bits: command group 1, the bit as the second number.
inline constexpr std::int32_t kModeCommand = 1;
} // namespace TIEPage

// Property IDs of every import/export variable (after the resource's 1-26).
namespace TIEProp {
inline constexpr std::int32_t Kind = 27; // 0 import and export, 1 import only, 2 export only
inline constexpr std::int32_t Mode = 28;
inline constexpr std::int32_t InManual = 29;
inline constexpr std::int32_t OutManual = 30;
inline constexpr std::int32_t Address = 31;
inline constexpr std::int32_t HyperStatus = 32;
inline constexpr std::int32_t DoExport = 33;
inline constexpr std::int32_t DoImport = 34;
inline constexpr std::int32_t InLink = 35;
inline constexpr std::int32_t Input = 36;
} // namespace TIEProp

// VariableOptions: set by a class in its constructor, before its properties exist; never saved.
namespace TIEOption {
inline constexpr std::uint16_t NoAddress = 0x0001; // no address property and no Kind select
inline constexpr std::uint16_t DoExport = 0x0004; // property 33
inline constexpr std::uint16_t DoImport = 0x0008; // property 34
inline constexpr std::uint16_t NoInLink = 0x0010; // no InLink and Input (typed variables)
inline constexpr std::uint16_t Protected = 0x0020; // never freed by DeleteDevalidated
inline constexpr std::uint16_t NoExportChoice = 0x0100;
inline constexpr std::uint16_t NoModeSection = 0x0200;
inline constexpr std::uint16_t NoAddressRows = 0x0400;
inline constexpr std::uint16_t NoStatusFormat = 0x0800;
} // namespace TIEOption

// The error code a failure stores when the protocol knows no better one.
inline constexpr std::uint8_t kIEErrorCode = 9;
inline constexpr std::uint32_t kIECountMax = 999'999'999;
inline constexpr std::uint16_t kIESequenceMax = 60'000;

// A value below 60000 goes up by 1; 60000 or more becomes 1 (so 0, "never", is never given).
constexpr std::uint16_t IENextSequence(std::uint16_t sequence)
{
    return sequence < kIESequenceMax ? static_cast<std::uint16_t>(sequence + 1) : std::uint16_t { 1 };
}
static_assert(IENextSequence(0) == 1 && IENextSequence(kIESequenceMax) == 1 && IENextSequence(65535) == 1);

// Adds 1 below 999999999; false when the counter already stood there (it stays).
[[nodiscard]] bool IECountUp(std::uint32_t& counter);

// The remote address of one variable. Its value is text: AddressText reads it, ParseAddress takes it.
// It caches its owner's ValueKind when its properties are made.
class TNodPropIEAddress : public TNodMajor {
public:
    DORVAN_NOD_CLASS(TNodPropIEAddress);
    void StateChanged(TNodCommand kind) override;
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;

    virtual std::string AddressText() const { return "?"; }
    virtual void ParseAddress(std::string_view /*text*/) { }
    // The variable's parameter page runs these with its node set to the property.
    virtual void OnWebCommand(THTMLPage& /*html*/) { }
    virtual void WriteEditor(THTMLPage& /*html*/) { }
    std::uint8_t OwnerValueKind() const { return m_valueKind; }

private:
    std::uint8_t m_valueKind = 0;
};

class TNodRessImportExport : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessImportExport);
    TNodRessImportExport();

    // ---- state
    std::uint8_t Kind() const { return m_kind; }
    void SetKind(std::uint8_t kind);
    [[nodiscard]] bool Imports() const { return m_kind == 0 || m_kind == 1; }
    [[nodiscard]] bool Exports() const { return m_kind == 0 || m_kind == 2; }
    std::uint32_t Mode() const { return m_mode; }
    std::uint8_t InManual() const { return m_inManual; }
    std::uint8_t OutManual() const { return m_outManual; }
    std::uint16_t VariableOptions() const { return m_variableOptions; }
    [[nodiscard]] bool HasVariableOption(std::uint16_t option) const { return (m_variableOptions & option) != 0; }
    // The picture of the variable by Kind (import, export, both): an item of the store the pages show.
    static std::int32_t PictureOfKind(std::uint8_t kind);
    // The nearest site above, looked up at each use: a variable moved to another site follows it.
    TNodRessIESite* OwnerSite() const { return IEFindOwnerSite(*this); }
    TNodPropIEAddress* AddressProp();

    std::uint16_t ImportSequence() const { return m_importSequence; }
    std::uint16_t ImportDoneSequence() const { return m_importDoneSequence; }
    std::uint16_t ExportSequence() const { return m_exportSequence; }
    std::uint16_t ExportAckSequence() const { return m_exportAckSequence; }
    std::uint32_t ImportCount() const { return m_importCount; }
    std::uint32_t ImportErrorCount() const { return m_importErrorCount; }
    std::uint32_t ExportCount() const { return m_exportCount; }
    std::uint32_t ExportErrorCount() const { return m_exportErrorCount; }
    [[nodiscard]] bool ImportErrorFlag() const { return m_importErrorFlag; }
    [[nodiscard]] bool ExportErrorFlag() const { return m_exportErrorFlag; }
    std::uint8_t ImportErrorCode() const { return m_importErrorCode; }
    std::uint8_t ExportErrorCode() const { return m_exportErrorCode; }
    // A protocol that knows better stores its own code right after ImportError or ExportError.
    void SetImportErrorCode(std::uint8_t code) { m_importErrorCode = code; }
    void SetExportErrorCode(std::uint8_t code) { m_exportErrorCode = code; }

    // ---- the protocol's operations
    virtual void FillStatusTags(TStrParams& params);
    virtual void ResetImportStats();
    virtual void OnKindChanged();
    virtual std::uint8_t ValueKind() const { return 0; }
    virtual void RequestImport();
    [[nodiscard]] virtual bool SetImportedFromBool(bool value, std::uint16_t seq);
    [[nodiscard]] virtual bool SetImportedFromInteger(std::int32_t value, std::uint16_t seq);
    [[nodiscard]] virtual bool SetImportedFromReal(std::uint16_t seq, double value);
    [[nodiscard]] virtual bool SetImportedFromString(std::string_view text, std::uint16_t seq);
    virtual std::string GetImportAddress();
    virtual std::string GetImportText() const { return {}; }
    [[nodiscard]] virtual bool GetImportRequest(std::int32_t& code) const;
    virtual void RequestExport();
    [[nodiscard]] virtual bool ExportAcknowledged(std::uint16_t seq);
    [[nodiscard]] virtual bool GetExportAsBool(bool& value, std::uint16_t& seq) const;
    [[nodiscard]] virtual bool GetExportAsInteger(std::int32_t& value, std::uint16_t& seq) const;
    [[nodiscard]] virtual bool GetExportAsReal(double& value, std::uint16_t& seq) const;
    [[nodiscard]] virtual bool GetExportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const;
    [[nodiscard]] virtual bool GetExportAsRecord(QodValue& value, std::uint16_t& seq, std::string& address);
    virtual std::string GetExportAddress() { return GetImportAddress(); }
    // The Import value (typed variables); the base answers as for the export.
    [[nodiscard]] virtual bool GetImportAsBool(bool& value, std::uint16_t& seq) const
    {
        return GetExportBase(value, seq);
    }
    [[nodiscard]] virtual bool GetImportAsInteger(std::int32_t& value, std::uint16_t& seq) const;
    [[nodiscard]] virtual bool GetImportAsReal(double& value, std::uint16_t& seq) const;
    [[nodiscard]] virtual bool GetImportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const;
    virtual std::string GetExportText() const { return {}; }
    [[nodiscard]] virtual bool GetExportRequest(std::int32_t& code) const;

    [[nodiscard]] bool ImportPending(std::uint16_t& seq) const;
    [[nodiscard]] bool ExportPending() const;
    [[nodiscard]] bool ExportPending(std::uint16_t& seq) const
    {
        seq = m_exportSequence;
        return ExportPending();
    }
    [[nodiscard]] bool Imported(std::uint16_t seq);
    [[nodiscard]] bool ImportError();
    [[nodiscard]] bool ExportError();
    // A protocol that will not ask again until the next request (the peer refused, and would refuse again)
    // drops the request it failed: it is no longer pending; the error stays until the next success.
    void DropImport(std::uint16_t seq);
    void DropExport(std::uint16_t seq);
    void UpdateFromSource(
        std::string_view valueText, std::string_view qorNetLabel, std::string_view label, bool fault, bool keepKind);
    void ResetExchange();
    std::string GetStatusText();

    // ---- TNodRess and TNod
    std::string GetValueText() override { return GetStatusText(); }
    void Process() override;
    void SetSynchro(bool on) override;
    void OnActivationChanged() override;
    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
    std::int32_t GetPicture() const override;
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;

    // ---- the page: the resource's tabbed page with the variable's tabs (Parameters, Status Format, the
    // statistics) and the typed variables' own rows
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int code) override;
    // The help rows of the status tags the display value may use ("^1" and its meaning...).
    virtual void WriteTagHelp(THTMLPage& html);

protected:
    // Rows of the class on the status tab (10), after "Status:", and on the Parameters tab (13), after the
    // operational mode; nothing in the base.
    virtual void WriteStatusRows(THTMLPage& html, bool editable)
    {
        (void)html;
        (void)editable;
    }
    virtual void WriteParameterRows(THTMLPage& html, bool editable)
    {
        (void)html;
        (void)editable;
    }
    // Whether the user may change the variable from its page: an installer (level 3) who may write it.
    [[nodiscard]] bool PageEditable(const THTMLPage& html) const;
    void AddVariableOptions(std::uint16_t options) { m_variableOptions |= options; }
    [[nodiscard]] bool GetExportBase(bool& value, std::uint16_t& seq) const
    {
        value = false;
        return ExportPending(seq);
    }
    // The statistics tab's rows.
    void WriteStatistics(THTMLPage& html);
    void WriteStatusFormat(THTMLPage& html, bool editable);
    void WriteOperationalMode(THTMLPage& html, bool editable);

private:
    [[nodiscard]] bool HasDoExport() const { return HasVariableOption(TIEOption::DoExport); }
    [[nodiscard]] bool HasDoImport() const { return HasVariableOption(TIEOption::DoImport); }
    void WriteKind(const QodValue& value);
    std::int8_t KindNumber() const { return static_cast<std::int8_t>(m_kind); }
    std::int8_t InManualNumber() const { return static_cast<std::int8_t>(m_inManual); }
    std::int8_t OutManualNumber() const { return static_cast<std::int8_t>(m_outManual); }
    void WriteInManual(const QodValue& value);
    void WriteOutManual(const QodValue& value);
    std::int32_t ModeNumber() const { return static_cast<std::int32_t>(m_mode); }
    void WriteMode(const QodValue& value);
    void SetSiteNeedExport(bool on);

    std::uint8_t m_kind = 0;
    std::uint32_t m_mode = 0;
    std::string m_hyperStatus;
    std::uint8_t m_inManual = 0;
    std::uint8_t m_outManual = 0;
    std::uint16_t m_exportSequence = 0;
    std::uint16_t m_exportAckSequence = 0;
    std::uint32_t m_exportCount = 0;
    std::uint32_t m_exportErrorCount = 0;
    bool m_exportErrorFlag = false;
    std::uint8_t m_exportErrorCode = 0;
    std::uint16_t m_importSequence = 0;
    std::uint16_t m_importDoneSequence = 0;
    std::uint32_t m_importCount = 0;
    std::uint32_t m_importErrorCount = 0;
    bool m_importErrorFlag = false;
    std::uint8_t m_importErrorCode = 0;
    std::uint16_t m_variableOptions = 0;
};

// Hands a received record to the variable by its value type: Boolean to SetImportedFromBool, the numbers
// (integers too) to SetImportedFromReal, a text to SetImportedFromString. A BLOB or a typeless record is
// refused (false) and the import stays pending.
[[nodiscard]] bool IEDispatchImportedValue(TNodRessImportExport& variable, const QodValue& value, std::uint16_t seq);

// ---- the site ---------------------------------------------------------------------------------------------

namespace TIESiteProp {
inline constexpr std::int32_t Connected = 27;
inline constexpr std::int32_t DateExchange = 28;
inline constexpr std::int32_t CountExchange = 29;
inline constexpr std::int32_t NeedExport = 30;
inline constexpr std::int32_t Build = 31;
inline constexpr std::int32_t BuildBySrc = 32;
inline constexpr std::int32_t BuildAll = 33;
inline constexpr std::int32_t Connexion = 34;
inline constexpr std::int32_t DoExport = 35;
inline constexpr std::int32_t DoImport = 36;
} // namespace TIESiteProp

namespace TIESiteOption {
inline constexpr std::uint16_t NeedExport = 0x0002;
inline constexpr std::uint16_t DoExport = 0x0004;
inline constexpr std::uint16_t DoImport = 0x0008;
inline constexpr std::uint16_t NoSelfConfiguration = 0x0040;
inline constexpr std::uint16_t BuildBySrc = 0x0080;
inline constexpr std::uint16_t LogIn = 0x1000;
} // namespace TIESiteOption

class TNodRessIESite : public TNodRess {
public:
    static constexpr std::int32_t kConnectTimeout = 60;
    DORVAN_NOD_CLASS_PROPS(TNodRessIESite);
    TNodRessIESite();
    ~TNodRessIESite() override;

    [[nodiscard]] bool Connected() const { return m_connected; }
    std::uint32_t DateExchange() const { return m_dateExchange; }
    std::uint32_t CountExchange() const { return m_countExchange; }
    [[nodiscard]] bool NeedExport() const { return m_needExport; }
    void SetNeedExport(bool on) { UpdateBool(TIESiteProp::NeedExport, on, m_needExport); }
    [[nodiscard]] bool Build() const { return m_build; }
    [[nodiscard]] bool BuildBySrc() const { return m_buildBySrc; }
    const std::string& Remark() const { return m_remark; }
    std::uint16_t SiteOptions() const { return m_siteOptions; }
    [[nodiscard]] bool HasSiteOption(std::uint16_t option) const { return (m_siteOptions & option) != 0; }
    std::int32_t ConnectTimeout() const { return m_connectTimeout; }

    // ---- what the classes override
    virtual const TNodClass& AddressPropertyClass() const;
    virtual std::string GetSiteLabel() const { return GetCaption(); }
    virtual void SetSiteLabel(std::string_view /*text*/) { }
    virtual void BeginBuild();
    virtual void ResetStatistics();

    // ---- what the protocols call
    void OnExchange();
    void SetDisconnected();
    void UpdateSynchro(bool value);
    TNodRessImportExport* FindVariableByNumber(std::int32_t number);
    void ExportAll();
    void ImportAll();
    void SetRemark(std::string_view text);
    std::string ConnexionCaption();
    // The node the Connexion alias designates (through a chain of aliases); nil when none.
    TNod* ConnexionTarget();
    [[nodiscard]] bool BuildAsked() const { return m_build || m_buildBySrc; }
    // Asks a build without telling the subscribers (a site made for a caller's first description).
    void SetBuildQuietly() { m_build = true; }
    [[nodiscard]] bool IsBuilding() const { return m_building; }
    const std::vector<TNodRessImportExport*>& FoundList() const { return m_foundList; }
    void AddFound(TNodRessImportExport& variable);
    // A variable that goes leaves the list of the running build.
    void ForgetFound(TNodRessImportExport& variable);
    void EndBuild(std::int32_t expected);
    void BuildAll();
    void DeleteDevalidated();
    // Every import/export variable below the site, in pre-order.
    template <class F> void ForEachVariable(F&& visit);

    // ---- TNodRess and TNod
    std::string GetValueText() override;
    void Process() override;
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void ChildRemoved(TNod& child) override;
    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
    void WriteHTMLPage(THTMLPage& html) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;

protected:
    void AddSiteOptions(std::uint16_t options) { m_siteOptions |= options; }
    void SetConnectTimeout(std::int32_t seconds) { m_connectTimeout = seconds; }
    // The site's own rows on its page, written by the subclasses.
    virtual void WriteSiteRows(THTMLPage& /*html*/) { }

private:
    [[nodiscard]] bool HasNeedExport() const { return HasSiteOption(TIESiteOption::NeedExport); }
    [[nodiscard]] bool HasDoExport() const { return HasSiteOption(TIESiteOption::DoExport); }
    [[nodiscard]] bool HasDoImport() const { return HasSiteOption(TIESiteOption::DoImport); }
    [[nodiscard]] bool HasBuildBySrc() const { return HasSiteOption(TIESiteOption::BuildBySrc); }
    std::string DateExchangeText() const;
    // NeedExport is the variables' to set: a write is taken and changes nothing.
    [[nodiscard]] bool IgnoreWrite(const QodValue&) { return true; }
    [[nodiscard]] bool NoCommand() const { return false; }
    std::int32_t CountExchangeNumber() const { return static_cast<std::int32_t>(m_countExchange); }
    void WriteDateExchange(const QodValue& value);
    void WriteCountExchange(const QodValue& value);
    void WriteBuildAll(const QodValue& value);
    void FreeFoundList();
    void UpdateWitness();

    bool m_connected = false;
    std::uint32_t m_dateExchange = 0;
    std::uint32_t m_countExchange = 0;
    bool m_needExport = false;
    std::int32_t m_connectTimeout = kConnectTimeout;
    bool m_build = false;
    bool m_buildBySrc = false;
    std::string m_remark;
    bool m_building = false;
    std::vector<TNodRessImportExport*> m_foundList; // not owners; a freed variable leaves it
    std::uint16_t m_siteOptions = 0;
};

template <class F> void TNodRessIESite::ForEachVariable(F&& visit)
{
    // Pre-order below the site; a variable's own properties are walked too (a table's rows are variables).
    TNod* node = FirstChild();
    while (node != nullptr) {
        if (auto* variable = node->As<TNodRessImportExport>()) visit(*variable);
        if (node->FirstChild() != nullptr) {
            node = node->FirstChild();
            continue;
        }
        while (node != nullptr && node != this && node->NextSibling() == nullptr) node = node->Parent();
        if (node == nullptr || node == this) break;
        node = node->NextSibling();
    }
}

// Older trees saved the SNMP sites and variables as folders, without a value: a load that brings none
// leaves the node enabled.
[[nodiscard]] bool IEKeepsEnabledOnLoad(const TNod& node, const QodValue& value);

void RegisterIEClasses(TNodClassRegistry& registry);
