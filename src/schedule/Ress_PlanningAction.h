#pragma once

// Action schedules: a resource holding a dated list of actions (a moment to the second and a "Label=Value"
// text of at most 31 characters). Every second it publishes the action whose moment was reached last (its
// number, label and value) and the number of actions, and pulses its witness for one second whenever the
// current action changes. The list is imported from and exported to a tab-separated text, which is also how
// it is saved.
//
// The list property owns its buffer of records; the resource owns the list through the tree.

#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"
#include "resources/Ress.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace TRessPlanningActionProp {
inline constexpr std::int32_t Clear = 27;
inline constexpr std::int32_t ActionIndex = 28;
inline constexpr std::int32_t ActionCount = 29;
inline constexpr std::int32_t Caption = 30;
inline constexpr std::int32_t Value = 31;
inline constexpr std::int32_t List = 32;
inline constexpr std::int32_t CaptAndValue = 33;
} // namespace TRessPlanningActionProp

// One action: 36 bytes in the list (a 32-bit time, then a length byte and 31 character bytes).
struct TPlanningAction {
    TKernelTime time = 0;
    std::string text;
};

// The list (a BLOB property): records kept in increasing order of time, no two at the same time.
class TNodPropPlanningAction : public TNodPropVirtualBLOB {
public:
    DORVAN_NOD_CLASS(TNodPropPlanningAction);
    static constexpr std::size_t kRecordSize = 36;
    static constexpr std::size_t kTextMax = 31;
    // A list never holds more actions (an import beyond adds nothing new; replacements still happen).
    static constexpr std::size_t kMaxActions = 100'000;

    std::size_t Count() const { return m_list ? m_list->Size() / kRecordSize : 0; }
    // Action n (1-based); false, and a zero record, outside 1 to the count.
    [[nodiscard]] bool Get(std::size_t n, TPlanningAction& action) const;
    TKernelTime TimeAt(std::size_t n) const;
    // The text of action n, inside the list (valid until the list changes); empty outside.
    std::string_view TextAt(std::size_t n) const;
    // The number of the last action whose time is not after t; 0 when none. No allocation.
    std::size_t FindAt(TKernelTime t) const;
    // Replaces the action at the same time, or inserts it in order; false when the list is full.
    bool Put(const TPlanningAction& action);
    void Clear();
    void ExportText(TBuffer& out) const;
    // Merges an export text into the list; false when there was no text. A text whose first line is not the
    // export's header imports nothing.
    bool ImportText(const TBuffer* text);
    static bool ImportHasHeader(std::string_view text);

    void StateChanged(TNodCommand kind) override;
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    std::int32_t GetValueSize() override { return static_cast<std::int32_t>(Count() * kRecordSize); }

private:
    std::unique_ptr<TBuffer> m_list;
    // The export text that reads answer (a value record only points at its buffer).
    std::unique_ptr<TBuffer> m_export;
};

class TNodRessPlanningAction : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessPlanningAction);
    TNodRessPlanningAction();

    static constexpr std::int32_t kTabExport = 23;
    static constexpr std::int32_t kTabUpload = 24;
    static constexpr int kCommandClear = 25;
    static constexpr int kCommandExport = 26;

    TNodPropPlanningAction* List();
    std::size_t CurrentNumber() const { return m_number; }
    const std::string& CurrentText() const { return m_text; }
    std::size_t StoredCount() const { return m_count; }

    std::string GetValueText() override;
    void Process() override;
    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
    void ParameterPage(THTMLPage& html) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int code) override;
    void WriteExtraActions(THTMLPage& html) override;
    void WriteHTMLPage(THTMLPage& html) override;
    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    const TNodClass* SpriteClass() const override;
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;

private:
    bool GetOutput(std::int32_t id, QodValue& value);

    std::size_t m_number = 0;
    std::string m_text;
    std::size_t m_count = 0;
    TKernelTime m_lastSecond = -1;
    TNodPropPlanningAction* m_list = nullptr;
    TRessInputRef<TNodPropIOInBoolean> m_clear;
    bool m_captAndValue = false;
};

void RegisterPlanningActionClasses(TNodClassRegistry& registry);
