/*
 * Keeps a list of dated actions as packed records and publishes the one reached last. The list
 * property stores, searches, exports and imports the records. The resource samples it once per
 * clock second in Process, copies the current number, text and count into its own members, and
 * announces those that changed. Its outputs, status text and sprite read these copies, not the
 * list. Web posts and the clear input edit the list directly, so an edit reaches the outputs on
 * the next pass. The records must stay sorted by time, because the search bisects them.
 */
#include "schedule/Ress_PlanningAction.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Page.h"
#include "schedule/Planning.h"
#include "schedule/PlanningTexts.h"
#include "schedule/SpritePlanning.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

namespace P = TRessPlanningActionProp;

constexpr std::size_t kRecord = TNodPropPlanningAction::kRecordSize;
// 3,600 bytes is room for 100 records of 36 bytes, so the buffer need not grow at each insertion.
constexpr std::size_t kListStep = 3600;

// Stores the time high byte first, whatever the machine's byte order: 0x01020304 becomes the bytes
// 1, 2, 3, 4. ReadTime must mirror this order.
void PutTime(std::uint8_t* at, TKernelTime t)
{
    const auto u = static_cast<std::uint32_t>(t);
    at[0] = static_cast<std::uint8_t>(u >> 24);
    at[1] = static_cast<std::uint8_t>(u >> 16);
    at[2] = static_cast<std::uint8_t>(u >> 8);
    at[3] = static_cast<std::uint8_t>(u);
}

TKernelTime ReadTime(const std::uint8_t* at)
{
    // Each byte is widened to unsigned 32 bits before its shift; shifting a promoted int by 24
    // could reach the sign bit.
    return static_cast<TKernelTime>(static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16
        | static_cast<std::uint32_t>(at[2]) << 8 | at[3]);
}

// Lays out one record: time in bytes 0 to 3, text length in byte 4, text from byte 5. With 31
// characters at most, 4 + 1 + 31 fills the 36 bytes exactly. Longer text is cut, and there is no
// terminating zero, so readers depend on the length byte.
void MakeRecord(std::uint8_t* at, const TPlanningAction& action)
{
    std::memset(at, 0, kRecord);
    PutTime(at, action.time);
    const std::size_t n = std::min(action.text.size(), TNodPropPlanningAction::kTextMax);
    at[4] = static_cast<std::uint8_t>(n);
    std::memcpy(at + 5, action.text.data(), n);
}

// Field `index` (0-based) of a line split at TAB; empty when missing.
std::string_view Field(std::string_view line, std::size_t index)
{
    // Skips one TAB per index. In "2024, TAB, 05, TAB, 17", index 1 starts at offset 5 and ends
    // before the TAB at 7, giving "05". The result points into the line and lives no longer than
    // it does.
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) return {};
        start = tab + 1;
    }
    const std::size_t end = line.find('\t', start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

} // namespace

// ---- the list ---------------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodPropPlanningAction, TNodPropVirtualBLOB, ClassInfo(8, 0, 307, 0))

void TNodPropPlanningAction::StateChanged(TNodCommand kind)
{
    TNodPropVirtualBLOB::StateChanged(kind);
    // Both buffers exist only between Create and Destroy. Outside that span Count answers 0, and
    // the other methods test the pointers or rely on that count.
    if (kind == TNodCommand::Create) {
        m_list = std::make_unique<TBuffer>(kListStep, kListStep);
        m_export = std::make_unique<TBuffer>(0, 0);
    } else if (kind == TNodCommand::Destroy) {
        m_list.reset();
        m_export.reset();
    }
}

bool TNodPropPlanningAction::Get(std::size_t n, TPlanningAction& action) const
{
    // The caller's record is reset first, so a refused number leaves no old data in it.
    action = TPlanningAction {};
    if (n == 0 || n > Count()) return false;
    action.time = TimeAt(n);
    action.text = std::string(TextAt(n));
    return true;
}

TKernelTime TNodPropPlanningAction::TimeAt(std::size_t n) const
{
    // Number 0 is what FindAt returns for "none", so it gets a harmless answer here instead of an
    // offset before the buffer. The 0 returned is also a possible time, so callers test the
    // number, not the time.
    if (n == 0 || n > Count()) return 0;
    return ReadTime(m_list->Data() + (n - 1) * kRecord);
}

std::string_view TNodPropPlanningAction::TextAt(std::size_t n) const
{
    if (n == 0 || n > Count()) return {};
    const std::uint8_t* at = m_list->Data() + (n - 1) * kRecord;
    // The stored length is capped at 31, so the view cannot run past its own record.
    return { reinterpret_cast<const char*>(at + 5), std::min<std::size_t>(at[4], kTextMax) };
}

// The result is both the 1-based number of the action found and the 0-based place where a later
// one would be inserted. With times 10, 20, 30 and t = 25, the middle record 20 moves low to 2,
// then 30 moves high to 2, and the answer is 2. A t of 5 gives 0, and a t of 20 gives 2, since an
// equal time counts as reached.
std::size_t TNodPropPlanningAction::FindAt(TKernelTime t) const
{
    // The actions are in increasing order of time: the last one not after t by bisection.
    std::size_t low = 0;
    std::size_t high = Count();
    const std::uint8_t* data = m_list ? m_list->Data() : nullptr;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (ReadTime(data + middle * kRecord) <= t)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool TNodPropPlanningAction::Put(const TPlanningAction& action)
{
    if (!m_list) return false;
    std::array<std::uint8_t, kRecord> record {};
    MakeRecord(record.data(), action);
    const std::size_t found = FindAt(action.time);
    // The test for 0 must come first: TimeAt(0) answers 0, which would look like a match for an
    // action at time 0 and put the copy before the buffer.
    if (found != 0 && TimeAt(found) == action.time) {
        std::memcpy(m_list->Data() + (found - 1) * kRecord, record.data(), kRecord);
        return true;
    }
    // Tested only after the replacement branch, since a replacement does not make the list longer.
    if (Count() >= kMaxActions) return false;
    // The new record goes right behind the `found` records that are earlier, which keeps the order
    // without a sort. With found = 2 it lands at byte 72.
    m_list->Seek(found * kRecord);
    m_list->Insert(record.data(), kRecord);
    return true;
}

void TNodPropPlanningAction::Clear()
{
    if (m_list) m_list->Clear();
}

// Writes a header line, then one line per action in time order. The first column title stays the
// fixed word "Year", because ImportHasHeader looks for it; the last title is translated and is not
// tested.
void TNodPropPlanningAction::ExportText(TBuffer& out) const
{
    out.Clear();
    out.AddStr("Year\tMonth\tDay\tHour\tMinute\tSecond\tLegend=Value\t");
    out.AddStr(IntlText(TPlanningText::IndexHeader));
    out.AddCRLF();
    char line[96];
    for (std::size_t n = 1; n <= Count(); ++n) {
        const DateRec d = SecondsToDate(TimeAt(n));
        // `d.year` counts from 2000, so 24 is written as 2024. Six numbers of at most 11
        // characters, their TABs and the final zero need 73 bytes, so the 96-byte line cannot be
        // cut and `length` is what was really written. The action's text is added separately for
        // that reason.
        const int length = std::snprintf(line, sizeof line, "%04d\t%02d\t%02d\t%02d\t%02d\t%02d\t", 2000 + d.year,
            d.month, d.day, d.hour, d.minute, d.second);
        out.Append(line, static_cast<std::size_t>(length));
        out.AddStr(TextAt(n));
        out.AddStr("\t" + std::to_string(n));
        out.AddCRLF();
    }
}

bool TNodPropPlanningAction::ImportHasHeader(std::string_view text)
{
    // The first line must end with a carriage return. A text with line feeds alone has no header
    // by this test.
    const std::size_t end = text.find('\r');
    if (end == std::string_view::npos) return false;
    return StrSameText(Field(text.substr(0, end), 0), "Year");
}

// Merges rather than replaces: each line goes through Put, so actions at other times stay and one
// at the same time takes the new text. Lines may come in any order.
bool TNodPropPlanningAction::ImportText(const TBuffer* text)
{
    if (text == nullptr) return false;
    const std::string_view body = text->View();
    // Without the export's header (its first line) nothing is imported: a text that is not an export of
    // this list would otherwise lose its first line and be read as actions.
    if (!ImportHasHeader(body)) return true;
    // The header test has already found a carriage return, so this search succeeds.
    std::size_t position = body.find('\r') + 1;
    // Declared outside the loop on purpose for its effect: an empty date field keeps the number
    // from the line before. After a line for day 17, a line with an empty day is also read as day
    // 17.
    std::array<int, 6> parts {};
    while (position < body.size()) {
        std::size_t end = body.find('\r', position);
        if (end == std::string_view::npos) end = body.size();
        std::string line(body.substr(position, end - position));
        position = end + 1;
        // Lines are split at the carriage return, so the line feed of each CR LF pair is left at
        // the start of the next line and is removed here. The piece after the last pair becomes
        // empty and is skipped.
        std::erase(line, '\n');
        if (line.empty()) continue;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::string field = StrTrimRight(StrTrimLeft(Field(line, i)));
            if (!field.empty()) parts[i] = StrToIntS(field);
        }
        TPlanningAction action;
        action.time = PartsToSeconds(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], 0);
        // Field 6 is the text. The action number exported after it is not read, since the number
        // follows from the order of times.
        action.text = std::string(Field(line, 6).substr(0, kTextMax));
        (void)Put(action);
    }
    return true;
}

// Rebuilds the export at each read in a member buffer, which outlives the call as the value needs.
// The next read rewrites that same buffer, so an earlier value does not keep its old content.
bool TNodPropPlanningAction::GetValue(QodValue& value)
{
    if (!m_export) return false;
    ExportText(*m_export);
    QodSetBlob(value, m_export.get());
    return true;
}

// Takes the same text that GetValue produces and merges it into the list. The answer is true even
// when nothing was imported.
bool TNodPropPlanningAction::SetValue(const QodValue& value)
{
    (void)ImportText(QodValueToBuffer(value));
    return true;
}

// ---- the resource -----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessPlanningAction::kProps[] = {
    NodProp(P::Clear, "Clear", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(2, 1),
    NodProp(P::ActionIndex, "ActionIndex", TNodPropIOOutVirtualAnalog::StaticClass, kRessPropSaved)
        .Get<&TNodRessPlanningAction::GetOutput>()
        .Io(6, 1),
    NodProp(P::ActionCount, "ActionCount", TNodPropIOOutVirtualAnalog::StaticClass, kRessPropSaved)
        .Get<&TNodRessPlanningAction::GetOutput>()
        .Io(8, 1),
    NodProp(P::Caption, "Caption", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessPlanningAction::GetOutput>()
        .Io(12, 1),
    NodProp(P::Value, "Value", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessPlanningAction::GetOutput>()
        .Io(14, 1),
    NodProp(P::List, "List", TNodPropPlanningAction::StaticClass, kRessPropSaved),
    NodProp(P::CaptAndValue, "CaptAndValue", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessPlanningAction::m_captAndValue>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessPlanningAction, TNodRess, ClassInfo(1, 342, kDefaultIcon, TPlanningText::ActionSchedule))

TNodRessPlanningAction::TNodRessPlanningAction()
{
    SetClassOptions(0x00C0);
    SetWitnessSourceText(TPlanningText::ActionWitness);
}

void TNodRessPlanningAction::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        constexpr std::pair<std::int32_t, std::int16_t> kDisabled[]
            = { { P::Clear, 2 }, { P::ActionIndex, 6 }, { P::ActionCount, 8 } };
        // These three start disabled, at the same places that kProps gives them; Caption and Value
        // are left as declared.
        for (const auto& [id, place] : kDisabled) (void)RessSetIOEnable(*this, id, false, 1, place);
    }
}

void TNodRessPlanningAction::ChildRemoved(TNod& child)
{
    // Both cached references to children must be dropped before the base handles the removal, or
    // Process could use a child that is gone.
    if (&child == m_list) m_list = nullptr;
    m_clear.Forget(child);
    TNodRess::ChildRemoved(child);
}

TNodPropPlanningAction* TNodRessPlanningAction::List()
{
    // A failed lookup is not remembered, so a list added to the tree later is still found.
    if (m_list == nullptr) {
        TNod* child = ChildByIdOfClass(P::List, TNodPropPlanningAction::StaticClass());
        m_list = child != nullptr ? static_cast<TNodPropPlanningAction*>(child) : nullptr;
    }
    return m_list;
}

bool TNodRessPlanningAction::GetOutput(std::int32_t id, QodValue& value)
{
    // Answers from the copies made by Process, so a reader sees the state of the last pass even if
    // the list has changed since.
    switch (id) {
    case P::ActionIndex:
        QodSetLong(value, static_cast<std::int32_t>(m_number));
        return true;
    case P::ActionCount:
        QodSetLong(value, static_cast<std::int32_t>(m_count));
        return true;
    case P::Caption:
        QodSetString(value, PlanningLabelOf(m_text));
        return true;
    case P::Value:
        QodSetString(value, PlanningValueOf(m_text));
        return true;
    default:
        return false;
    }
}

void TNodRessPlanningAction::Process()
{
    // The clock is local time, so the actions' moments are compared as local times. Further calls
    // within the same second do nothing, which also gives the witness pulse its length.
    const TKernelTime t = Root() != nullptr ? Root()->ClockLocal() : NowLocal();
    if (t == m_lastSecond) return;
    m_lastSecond = t;
    TNodPropPlanningAction* list = List();
    const std::size_t count = list != nullptr ? list->Count() : 0;
    std::size_t number = 0;
    std::string_view text;
    if (count > 0) {
        auto* clear = m_clear.Get(*this, P::Clear);
        // The level of the input is read, not its edge: while it stays on, actions added later are
        // erased too, at the next pass. An empty list does not consult it.
        if (clear != nullptr && clear->Read()) {
            // Emptied now; the outputs show the old count until the next second.
            list->Clear();
            list->Changed();
        } else {
            number = list->FindAt(t);
            // The view points into the list, so it is copied to `m_text` below, before anything
            // else can change the records.
            if (number != 0) text = list->TextAt(number);
        }
    }
    bool pulse = false;
    // Members are set before ChangedById, so whoever reads the output in response gets the new
    // value.
    if (text != m_text) {
        m_text.assign(text);
        ChangedById(P::Caption);
        ChangedById(P::Value);
    }
    // The pulse follows the number, not the text. Replacing the current action's text updates the
    // label and value without a pulse, while inserting an earlier action moves the number and does
    // pulse. As the number starts at 0, the first pass that finds a reached action pulses as well.
    if (number != m_number) {
        m_number = number;
        ChangedById(P::ActionIndex);
        pulse = true;
    }
    if (count != m_count) {
        m_count = count;
        ChangedById(P::ActionCount);
    }
    // Called on every pass that gets this far, so the pass of the next second switches the witness
    // off again unless the number has changed once more.
    SetWitnessInput(pulse);
}

std::string TNodRessPlanningAction::GetValueText() { return m_captAndValue ? m_text : PlanningLabelOf(m_text); }

void TNodRessPlanningAction::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    TNodRess::FillCatalogEntry(entry);
    entry.family = TPlanningText::Planning;
}

void TNodRessPlanningAction::WriteExtraActions(THTMLPage& html)
{
    if (html.UserLevel() >= 3) html.WriteNodTabIntl(TRessPageText::TabParameters, this, 0, "", TRessPage::Parameters);
}

void TNodRessPlanningAction::WriteHTMLPage(THTMLPage& html)
{
    std::int32_t tab = html.PageMode();
    // The "Export" button of the Parameters tab answers with the export itself (tab 23).
    std::string pressed;
    if (tab == TRessPage::Parameters && html.IsPostRequest()
        && html.FindPostedField(THTMLBuffer::ButtonName(kCommandExport), pressed, 255))
        tab = kTabExport;
    if (tab == kTabExport) {
        // The export needs the right to view and user level 3. Otherwise the answer is left empty.
        if (!CanView(html.Request()) || html.UserLevel() < 3) {
            html.Clear();
            return;
        }
        TBuffer text(0, 0);
        if (TNodPropPlanningAction* list = List()) list->ExportText(text);
        // The page built so far is dropped, so the attachment holds only the exported text.
        html.Clear();
        html.SetAttachment(2, "Export", true, "Txt");
        html.AppendRequestBytes(text.View());
        return;
    }
    if (tab == kTabUpload) {
        html.Clear();
        if (html.UserLevel() < 3) return;
        html.WriteUploadForm(
            TPlanningText::ImportActionList, this, true, 0, TPlanningText::Import, 0, 0, TRessPage::Parameters);
        return;
    }
    // The file posted by the upload form of tab 24 comes back to tab 13, before the fields are applied.
    if (tab == TRessPage::Parameters && html.IsPostRequest() && html.UserLevel() >= 3 && html.Request().MayWrite(*this)
        && CanCommand(html.Request())) {
        std::string name;
        if (std::unique_ptr<TBuffer> file = html.ExtractUploadedFile(name, 255)) {
            // The import runs before the base writes the page, so the number of actions shown
            // there already includes the file's.
            if (TNodPropPlanningAction* list = List()) {
                (void)list->ImportText(file.get());
                list->Changed();
            }
        }
    }
    TNodRess::WriteHTMLPage(html);
}

void TNodRessPlanningAction::OnWebCommand(THTMLPage& html, std::string_view text, int code)
{
    TNodRess::OnWebCommand(html, text, code);
    // The rights are tested again here because a post can arrive without the button having been
    // shown. The export button has no branch: WriteHTMLPage answers it and returns before the base
    // page runs.
    if (html.PageMode() != TRessPage::Parameters || !html.IsPostRequest() || !html.Request().MayWrite(*this)
        || !CanCommand(html.Request()))
        return;
    if (code == kCommandClear) {
        if (TNodPropPlanningAction* list = List()) {
            list->Clear();
            list->Changed();
        }
    }
}

void TNodRessPlanningAction::ParameterPage(THTMLPage& html)
{
    const std::int32_t tab = html.PageMode();
    if (tab == TRessPage::Status) {
        html.FormTableBegin(300, 23);
        html.WriteTextRow(HTMLIntlText(TPlanningText::Status), GetDisplayValue());
        html.TableEnd();
        html.Tag("<hr>");
        return;
    }
    if (tab == TRessPage::Parameters && html.UserLevel() >= 3) {
        TNodPropPlanningAction* list = List();
        html.FormTableBegin(300, 23);
        html.WriteChildFieldRowIntl(TPlanningText::DisplayValueInStatus, P::CaptAndValue);
        html.WriteSectionRowIntl(TPlanningText::EditingOfActions);
        // Counts the list itself, so just after an edit it can differ from the ActionCount output
        // until the next pass.
        html.WriteTextRow(HTMLIntlText(TPlanningText::NumberOfActions),
            list != nullptr ? std::to_string(list->Count()) : std::string("---"));
        html.FieldRowBegin(IntlText(TPlanningText::EraseActionList));
        html.WritePostButton(kCommandClear, IntlText(TPlanningText::Clear));
        html.FieldRowEnd();
        html.FieldRowBegin(IntlText(TPlanningText::ExportActionList));
        html.WritePostButton(kCommandExport, IntlText(TPlanningText::Export));
        html.FieldRowEnd();
        html.TableEnd();
        // The frame loads tab 24, which holds only the upload form; its file is posted back to the
        // Parameters tab.
        html.WriteNodIFrame(this, kTabUpload, "", 0);
        return;
    }
    // Reached for the other tabs, and for the Parameters tab when the user is below level 3.
    TNodRess::ParameterPage(html);
}

void RegisterPlanningActionClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodRessPlanningAction::StaticClass());
}

// ---- the sprite

const TNodClass* TNodRessPlanningAction::SpriteClass() const { return &TNodSpritePlanningAction::StaticClass(); }

void TNodRessPlanningAction::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    // A sprite of another class gives null, and nothing is drawn.
    if (auto* own = sprite.As<TNodSpritePlanningAction>())
        own->PlanningActionSpriteDraw(html, PlanningLabelOf(m_text), PlanningValueOf(m_text));
}
