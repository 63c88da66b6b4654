#pragma once

// The set-point table (class code 326): two to eight entries In1..In8, each an analog input with a Caption
// child (a text of 127 characters, "- -" when made). An operator (its page, the compact page), a remote-site
// command or a link writing ManualVal selects one entry; each cycle publishes the selected entry's number
// (Index), its current value (Value) and its caption (Caption), and a change of selection pulses the witness
// for one cycle (a journal event). Entries are added and removed by the Parameters tab's buttons; removing the
// selected entry moves the selection to the new last one.
//
// Its sprite, TNodSpriteSetPoint, shows the selected caption and value as text, digits or a seven-segment
// display.
//
// Owns its property children (the entries with their captions, the sprite) through the tree.

#include "resources/Ress.h"
#include "resources/Sprite.h"
#include "tree/Nod_PropIO.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace TRessSetPointTableProp {
inline constexpr std::int32_t Index = 27;
inline constexpr std::int32_t Value = 28;
inline constexpr std::int32_t Caption = 29;
inline constexpr std::int32_t CountIndex = 30;
inline constexpr std::int32_t ManualVal = 31;
inline constexpr std::int32_t Kind = 32;
// Entry n (1..8) has ID In + n.
inline constexpr std::int32_t In = 32;
} // namespace TRessSetPointTableProp

namespace TSpriteSetPointProp {
inline constexpr std::int32_t State = 2;
inline constexpr std::int32_t Icon = 3;
inline constexpr std::int32_t Type = 4;
inline constexpr std::int32_t Bold = 5;
inline constexpr std::int32_t Italic = 6;
inline constexpr std::int32_t TextColor = 7;
inline constexpr std::int32_t Background = 8;
inline constexpr std::int32_t BackColor = 9;
inline constexpr std::int32_t Border = 10;
inline constexpr std::int32_t FrameColor = 11;
inline constexpr std::int32_t Integer = 12;
inline constexpr std::int32_t Decimal = 13;
} // namespace TSpriteSetPointProp

class TNodSpriteSetPoint : public TNodSprite {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpriteSetPoint);

    std::int8_t State() const { return m_state; }
    std::int8_t Type() const { return m_type; }
    // The sprite of the selected entry, its caption and value.
    void WriteSetPointSprite(THTMLPage& html, std::string_view caption, double value);
    void WriteSettings(THTMLPage& html) override;

private:
    std::int8_t DecimalCount();

    std::int8_t m_state = 0;
    std::int8_t m_type = 0;
    bool m_bold = true;
    bool m_italic = false;
    std::string m_textColor = "#000000";
    bool m_background = false;
    std::string m_backColor = "#FFFFFF";
    bool m_border = false;
    std::string m_frameColor = "#000000";
    std::int8_t m_integer = 5;
};

class TNodRessSetPoint : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessSetPoint);
    TNodRessSetPoint();

    static constexpr int kMinEntries = 2;
    static constexpr int kMaxEntries = 8;
    // The Parameters tab's buttons.
    static constexpr int kAddButton = 25;
    static constexpr int kRemoveButton = 26;

    std::int32_t Index() const { return m_index; }
    double Value() const { return m_value; }
    const std::string& Caption() const { return m_caption; }
    std::int8_t CountIndex() const { return m_countIndex; }
    std::int8_t ManualVal() const { return m_manualVal; }
    // The entry's input, nil when it does not exist.
    TNodPropIOInAnalog* Entry(int n);
    // Makes the entries up to the count (2..8) and destroys those above it.
    void SetEntryCount(int wanted);

    std::string GetValueText() override;
    void Process() override;
    std::string GetLabel16() override;
    void SetFromText(int flag, std::string_view text) override;
    const TNodClass* SpriteClass() const override { return &TNodSpriteSetPoint::StaticClass(); }
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;
    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
    void StateChanged(TNodCommand kind) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int code) override;
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;
    void WriteCompactRows(THTMLPage& html) override;

private:
    std::string EntryCaption(int n);
    std::string EntryChoiceText(int n, bool valueAsNumber);
    void WriteChoiceSelect(THTMLPage& html, bool valueAsNumber, std::string_view name);
    // Whether the user may choose the entry on the status tab: level 2 and the resource's command groups.
    [[nodiscard]] bool MayChoose(THTMLPage& html);
    void WriteManualVal(const QodValue& value);

    std::int32_t m_index = 0;
    double m_value = 0;
    std::string m_caption;
    std::int8_t m_countIndex = 2;
    std::int8_t m_manualVal = 1;
    std::int8_t m_kind = 0;
    std::int8_t m_lastSeen = 0;
    // While the resource is made (kind 1), entries are not started.
    bool m_creating = false;
};

void RegisterRessSetPointTableClasses(TNodClassRegistry& registry);
