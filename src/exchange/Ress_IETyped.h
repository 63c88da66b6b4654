#pragma once

// The typed import/export variables: they hold the values that the exchange state of TNodRessImportExport
// moves. Each has an export side (a local input, read from InLink, overridden by hand, scaled, filtered by a
// hysteresis, clamped and published as Export, whose change requests an export) and an import side (the
// Import value a protocol sets, overridden by hand, scaled, filtered, clamped and published as Output). The
// witness follows the exchanged value.
//   TNodRessIEDigital (612)  a Boolean, with output delays
//   TNodRessIEAnalog         the base of the two numbers (never made itself): scaling, limits, thresholds
//   TNodRessIEInteger (639)  a 32-bit integer on the export side
//   TNodRessIEReal (613)     a double on the export side
//   TNodRessIEString (614)   a text of at most Len characters
//
// Export and Import keep the plain property classes that the saved trees of the SNMP variables have always
// held (a load matches a record by its class), so they are values, not outputs to link from; Output is.
//
// A value received in another kind is converted to the variable's own (a text "FALSE" to false, a real to
// an integer by truncation); see the Set/Get operations of the base.

#include "exchange/Ress_IE.h"
#include "kernel/K2Regulation.h"
#include "resources/Ress.h"
#include "tree/Nod_PropIO.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TIETypedText {
inline constexpr std::int32_t Digital = 87655; // "Digital Import/Export"
inline constexpr std::int32_t Integer = 87772; // "Integer Import/Export"
inline constexpr std::int32_t Real = 1620977; // "Real Import/Export"
inline constexpr std::int32_t String = 87886; // "String Import/Export"
inline constexpr std::int32_t ManualPrefix = 1621089; // "Forced in Manual Mode"
inline constexpr std::int32_t DigitalWitnessExport = 1621217; // When "Export" = True
inline constexpr std::int32_t DigitalWitnessImport = 1621345; // When "Import" = True
inline constexpr std::int32_t AnalogWitnessExport = 1621473; // When "Export" passes the thresholds
inline constexpr std::int32_t AnalogWitnessImport = 1621665; // When "Import" passes the thresholds
inline constexpr std::int32_t StringWitnessExport = 1621857; // When "Export" <> empty
inline constexpr std::int32_t StringWitnessImport = 1621985; // When "Import" <> empty
// The pages' texts.
inline constexpr std::int32_t TrueLegend = 3303001; // "True Legend"
inline constexpr std::int32_t FalseLegend = 3303401; // "False Legend"
inline constexpr std::int32_t OutputProcessing = 3303801; // "Output processing"
inline constexpr std::int32_t DelayUp = 3304201; // "Delay False>True (s)"
inline constexpr std::int32_t DelayDown = 3304601; // "Delay True>False (s)"
inline constexpr std::int32_t MinTerm = 3305001; // "Minimum Term True (s)"
inline constexpr std::int32_t MaxTerm = 3305401; // "Maximum Term True (s)"
inline constexpr std::int32_t MaxThreshold = 3305801; // "Maximum threshold"
inline constexpr std::int32_t MinThreshold = 3306201; // "Minimum threshold"
inline constexpr std::int32_t ThresholdsHysteresis = 3306601; // "Thresholds Hysteresis"
inline constexpr std::int32_t OperationValue = 3307001; // "Operation Value"
inline constexpr std::int32_t Unit = 3307401; // "Unit"
inline constexpr std::int32_t IntegerQuantity = 3307801; // "Integer Quantity"
inline constexpr std::int32_t DecimalQuantity = 3308201; // "Decimal Quantity"
inline constexpr std::int32_t PreparingExport = 3308601; // "Preparing the export procedure"
inline constexpr std::int32_t ProcessingImport = 3309001; // "Processing the export request" (French: the import's)
inline constexpr std::int32_t Hysteresis = 3309401; // "Hysteresis"
inline constexpr std::int32_t LowLimit = 3309801; // "Low limit"
inline constexpr std::int32_t HighLimit = 3310201; // "High limit"
inline constexpr std::int32_t Maximum = 3310601; // "Maximum"
inline constexpr std::int32_t MaxLength = 3311001; // "Max. Length"
inline constexpr std::int32_t TagThreshold = 3311401; // "Threshold passing status"
inline constexpr std::int32_t TagUnit = 3311801; // "Unit Value"
inline constexpr std::int32_t TagInput = 3312201; // "Input Variable Value"
} // namespace TIETypedText

namespace TIEDigitalProp {
inline constexpr std::int32_t TrueStr = 37;
inline constexpr std::int32_t FalseStr = 38;
inline constexpr std::int32_t Export = 39;
inline constexpr std::int32_t Import = 40;
inline constexpr std::int32_t Output = 41;
inline constexpr std::int32_t OutUpDelay = 42;
inline constexpr std::int32_t OutDownDelay = 43;
inline constexpr std::int32_t OutMinDelay = 44;
inline constexpr std::int32_t OutMaxDelay = 45;
} // namespace TIEDigitalProp

namespace TIEAnalogProp {
inline constexpr std::int32_t Unit = 37;
inline constexpr std::int32_t WMin = 38;
inline constexpr std::int32_t WMax = 39;
inline constexpr std::int32_t WHysteresis = 40;
inline constexpr std::int32_t InFArg = 41;
inline constexpr std::int32_t InFA = 42;
inline constexpr std::int32_t InFB = 43;
inline constexpr std::int32_t InHyst = 44;
inline constexpr std::int32_t InMVal = 45;
inline constexpr std::int32_t InLMin = 46;
inline constexpr std::int32_t InLMax = 47;
inline constexpr std::int32_t Export = 48;
inline constexpr std::int32_t Import = 49;
inline constexpr std::int32_t OutFArg = 50;
inline constexpr std::int32_t OutFA = 51;
inline constexpr std::int32_t OutFB = 52;
inline constexpr std::int32_t OutHyst = 53;
inline constexpr std::int32_t OutMVal = 54;
inline constexpr std::int32_t OutLMin = 55;
inline constexpr std::int32_t OutLMax = 56;
inline constexpr std::int32_t Output = 57;
inline constexpr std::int32_t Integer = 58;
inline constexpr std::int32_t Decimal = 59;
} // namespace TIEAnalogProp

namespace TIEStringProp {
inline constexpr std::int32_t Len = 37;
inline constexpr std::int32_t ManualVal = 38;
inline constexpr std::int32_t Export = 39;
inline constexpr std::int32_t Import = 40;
inline constexpr std::int32_t Output = 41;
} // namespace TIEStringProp

// "True" or "False": the texts the typed variables give for a Boolean.
std::string IEBoolText(bool value);

class TNodRessIEDigital : public TNodRessImportExport {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessIEDigital);
    TNodRessIEDigital();

    [[nodiscard]] bool Input() const { return m_input; }
    [[nodiscard]] bool Export() const { return m_export; }
    [[nodiscard]] bool Import() const { return m_import; }
    [[nodiscard]] bool Output() const { return m_output; }

    std::uint8_t ValueKind() const override { return 1; }
    [[nodiscard]] bool SetImportedFromBool(bool value, std::uint16_t seq) override;
    [[nodiscard]] bool SetImportedFromInteger(std::int32_t value, std::uint16_t seq) override;
    [[nodiscard]] bool SetImportedFromReal(std::uint16_t seq, double value) override;
    [[nodiscard]] bool SetImportedFromString(std::string_view text, std::uint16_t seq) override;
    std::string GetImportText() const override;
    std::string GetExportText() const override;
    [[nodiscard]] bool GetExportAsBool(bool& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetExportAsInteger(std::int32_t& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetExportAsReal(double& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetExportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetExportAsRecord(QodValue& value, std::uint16_t& seq, std::string& address) override;
    [[nodiscard]] bool GetImportAsBool(bool& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetImportAsInteger(std::int32_t& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetImportAsReal(double& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetImportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const override;
    void FillStatusTags(TStrParams& params) override;
    void OnKindChanged() override;
    void Process() override;
    [[nodiscard]] bool GetManualState(bool& manual) const override;
    void SetFromText(int flag, std::string_view text) override;
    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;
    // The manual choices of each side on the compact pages.
    void WriteCompactParams(THTMLPage& html) override;
    const TNodClass* SpriteClass() const override;
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;

protected:
    void WriteStatusRows(THTMLPage& html, bool editable) override;
    void WriteParameterRows(THTMLPage& html, bool editable) override;

private:
    [[nodiscard]] bool HasInLink() const { return !HasVariableOption(TIEOption::NoInLink); }
    [[nodiscard]] bool LoadOnly(const QodValue& value, bool& field);
    [[nodiscard]] bool LoadExport(const QodValue& value) { return LoadOnly(value, m_export); }
    [[nodiscard]] bool LoadImport(const QodValue& value) { return LoadOnly(value, m_import); }
    [[nodiscard]] bool LoadOutput(const QodValue& value) { return LoadOnly(value, m_output); }
    const std::string& Legend(bool value) const { return value ? m_trueStr : m_falseStr; }

    bool m_input = false;
    bool m_export = false;
    bool m_import = false;
    bool m_output = false;
    std::string m_trueStr = "ON";
    std::string m_falseStr = "OFF";
    std::int32_t m_outUpDelay = 0;
    std::int32_t m_outDownDelay = 0;
    std::int32_t m_outMinDelay = 0;
    std::int32_t m_outMaxDelay = 0;
    TOutputTiming m_timing {};
    TRessInputRef<TNodPropIOInBoolean> m_inLink;
};

// The analog pair's common part: units, thresholds, the import side (a double) and the texts. The export
// side's type is the subclass's (ExportValue, ExportCandidate and the rest come through virtuals).
class TNodRessIEAnalog : public TNodRessImportExport {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessIEAnalog);
    TNodRessIEAnalog();

    double Input() const { return m_input; }
    double Output() const { return m_output; }
    double WMax() const { return m_wMax; }
    THysteresisState ThresholdState() const { return m_window.state; }
    virtual double ExportValue() const = 0;
    virtual double ImportValue() const = 0;
    std::int8_t IntegerDigits();
    std::int8_t Decimals();

    // The export, import and manual texts of the value, each cut to 31.
    virtual void GetValueTexts(std::string& exportText, std::string& importText, std::string& manualText);

    std::uint8_t ValueKind() const override { return 2; }
    void FillStatusTags(TStrParams& params) override;
    void OnKindChanged() override;
    void Process() override;
    [[nodiscard]] bool GetManualState(bool& manual) const override;
    char GetStateChar() const override;
    std::string GetLabel16() override;
    std::string GetUnitText() const override { return m_unit; }
    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;
    // The manual choices of each side and the thresholds on the compact pages.
    void WriteCompactParams(THTMLPage& html) override;
    void WriteWitnessSettings(THTMLPage& html, bool editable) override;
    void WriteTagHelp(THTMLPage& html) override;
    const TNodClass* SpriteClass() const override;
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;

protected:
    // The input's scale (InLMin to InLMax) in the subclass's type.
    virtual double InputMinimum() const = 0;
    virtual double InputMaximum() const = 0;
    void WriteStatusRows(THTMLPage& html, bool editable) override;
    void WriteParameterRows(THTMLPage& html, bool editable) override;
    [[nodiscard]] bool HasInLink() const { return !HasVariableOption(TIEOption::NoInLink); }
    // The export side of the subclass's type, run with the input read this cycle.
    virtual void ProcessExport(bool inputChanged) = 0;
    double InFA() const { return m_inFA; }
    double InFB() const { return m_inFB; }
    TRessInputRef<TNodPropIOInAnalog> m_inLink;

private:
    void WriteWindowHysteresis(const QodValue& value);

    std::string m_unit;
    double m_input = 0;
    double m_inFA = 1;
    double m_inFB = 0;
    double m_outFA = 1;
    double m_outFB = 0;
    double m_outHyst = 0;
    double m_outMVal = 0;
    double m_outLMin = 0;
    double m_outLMax = 0;
    double m_output = 0;
    double m_outCandidate = 0;
    double m_wMin = 10;
    double m_wMax = 90;
    double m_wHysteresis = 0;
    THysteresisAlarm m_window {};
};

// The export side of one type: the integer's (truncated, integer hysteresis) or the real's (rounded to
// Decimal).
template <class T> class TNodRessIENumber : public TNodRessIEAnalog {
public:
    static constexpr bool kInteger = std::is_same_v<T, std::int32_t>;
    T Export() const { return m_export; }
    T Import() const { return m_import; }
    double ExportValue() const override { return static_cast<double>(m_export); }
    double ImportValue() const override { return static_cast<double>(m_import); }

    [[nodiscard]] bool SetImportedFromBool(bool value, std::uint16_t seq) override;
    [[nodiscard]] bool SetImportedFromInteger(std::int32_t value, std::uint16_t seq) override;
    [[nodiscard]] bool SetImportedFromReal(std::uint16_t seq, double value) override;
    [[nodiscard]] bool SetImportedFromString(std::string_view text, std::uint16_t seq) override;
    std::string GetImportText() const override;
    std::string GetExportText() const override;
    [[nodiscard]] bool GetExportAsBool(bool& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetExportAsInteger(std::int32_t& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetExportAsReal(double& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetExportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetExportAsRecord(QodValue& value, std::uint16_t& seq, std::string& address) override;
    [[nodiscard]] bool GetImportAsBool(bool& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetImportAsInteger(std::int32_t& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetImportAsReal(double& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetImportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const override;
    void GetValueTexts(std::string& exportText, std::string& importText, std::string& manualText) override;
    void SetFromText(int flag, std::string_view text) override;
    void StateChanged(TNodCommand kind) override;

protected:
    // The rows of the type: InHyst, InMVal, InLMin, InLMax, Export and Import.
    static constexpr TNodPropDecl InHystRow();
    static constexpr TNodPropDecl InMValRow();
    static constexpr TNodPropDecl InLMinRow();
    static constexpr TNodPropDecl InLMaxRow();
    static constexpr TNodPropDecl ExportRow();
    static constexpr TNodPropDecl ImportRow();
    void ProcessExport(bool inputChanged) override;
    double InputMinimum() const override { return static_cast<double>(m_inLMin); }
    double InputMaximum() const override { return static_cast<double>(m_inLMax); }

private:
    std::string Text(T value) const;
    [[nodiscard]] bool WriteInLMax(const QodValue& value);
    [[nodiscard]] bool WriteExport(const QodValue& value);
    [[nodiscard]] bool WriteImport(const QodValue& value);

    T m_inHyst = 0;
    T m_inMVal = 0;
    T m_inLMin = 0;
    T m_inLMax = 0;
    T m_exportCandidate = 0;
    T m_export = 0;
    T m_import = 0;
};

class TNodRessIEInteger : public TNodRessIENumber<std::int32_t> {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessIEInteger);
};

class TNodRessIEReal : public TNodRessIENumber<double> {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessIEReal);
};

class TNodRessIEString : public TNodRessImportExport {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessIEString);
    TNodRessIEString();

    const std::string& Input() const { return m_input; }
    const std::string& Export() const { return m_export; }
    const std::string& Import() const { return m_import; }
    const std::string& Output() const { return m_output; }

    std::uint8_t ValueKind() const override { return 3; }
    [[nodiscard]] bool SetImportedFromBool(bool value, std::uint16_t seq) override;
    [[nodiscard]] bool SetImportedFromInteger(std::int32_t value, std::uint16_t seq) override;
    [[nodiscard]] bool SetImportedFromReal(std::uint16_t seq, double value) override;
    [[nodiscard]] bool SetImportedFromString(std::string_view text, std::uint16_t seq) override;
    std::string GetImportText() const override;
    std::string GetExportText() const override;
    [[nodiscard]] bool GetExportAsBool(bool& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetExportAsInteger(std::int32_t& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetExportAsReal(double& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetExportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetExportAsRecord(QodValue& value, std::uint16_t& seq, std::string& address) override;
    [[nodiscard]] bool GetImportAsBool(bool& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetImportAsInteger(std::int32_t& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetImportAsReal(double& value, std::uint16_t& seq) const override;
    [[nodiscard]] bool GetImportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const override;
    void FillStatusTags(TStrParams& params) override;
    void OnKindChanged() override;
    void Process() override;
    void SetFromText(int flag, std::string_view text) override;
    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    const TNodClass* SpriteClass() const override;
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;

protected:
    void WriteParameterRows(THTMLPage& html, bool editable) override;

private:
    [[nodiscard]] bool HasInLink() const { return !HasVariableOption(TIEOption::NoInLink); }
    std::string Cut(std::string_view text) const;

    std::int16_t m_len = 20;
    std::string m_manualVal;
    std::string m_input;
    std::string m_export;
    std::string m_import;
    std::string m_output;
    TRessInputRef<TNodPropIOInString> m_inLink;
};

void RegisterIETypedClasses(TNodClassRegistry& registry);
