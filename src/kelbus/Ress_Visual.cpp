/*
 * Drives a four-line operator terminal as one state machine per session and ties it to the bus
 * module above it. OpenSession builds the menu and starts the timers; after that Key changes the
 * state and requests a redraw, Draw turns the state into terminal commands, and Cycle handles the
 * buzzer, the refresh and the return to the main menu after inactivity. Nodes chosen earlier are
 * kept as bare pointers and looked up in freshly built lists before use. The edit value, edit
 * mode, chosen trace, record shown and buzzer flag live in the terminal node, not in the session.
 */
#include "kelbus/Ress_Visual.h"

#include "journal/Nod_Jrnl.h"
#include "kelbus/Mess_Visual.h"
#include "kelbus/Visual_Icon.h"
#include "kernel/K2Intl.h"
#include "resources/Ress.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Folder.h"
#include "trace/Fnct_Trace.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Set.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

namespace P = TVisualStdProp;
namespace M = TVisualModuleProp;
using S = TVisualState;

constexpr std::uint8_t kSaved = kAttrMarker | kAttrPersistent | kAttrReadable | kAttrWritable | kAttrByParent;
constexpr std::int32_t kIconTerminal = 98;

// The glyph sets: slot n holds glyph table entry set[n].
constexpr std::size_t kMainGlyphs[8] = { 17, 19, 18, 12, 15, 14, 10, 11 };
// A slot number means a different picture in each set: slot 3 is table entry 12 in the main set
// and entry 9 here. A screen must therefore be drawn with its own set loaded, which Draw decides
// from the state.
constexpr std::size_t kJournalGlyphs[8] = { 6, 7, 8, 9, 10, 11, 12, 14 };

// The literal is split because a hexadecimal escape takes in as many hex digits as follow it;
// written in one piece, "B11" would become part of the escape instead of three characters of the
// command.
constexpr std::string_view kRefusal = "\x1B"
                                      "B11";
constexpr std::string_view kBuzzerOn = "\x1B"
                                       "B20";
constexpr std::string_view kBuzzerOff = "\x1B"
                                        "B00";

// Gives exactly width bytes: longer text is cut, shorter text is filled with blanks. Callers use
// it to keep a mark or a letter in a fixed column, as in ">" plus 19 characters.
std::string Pad(std::string_view text, std::size_t width)
{
    std::string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
}

// Line 4 and the other lines that mix texts and glyphs: each glyph takes one column; the line is padded
// with blanks to the screen's width, so that a redraw in place leaves nothing of the previous screen.
class TLineBuilder {
public:
    // The cursor command comes first in the bytes, so a finished line can be appended to the
    // output after anything else and still lands at column 1 of its own line.
    explicit TLineBuilder(int line)
        : m_bytes(VisualCursorCmd(static_cast<std::uint8_t>(line), 1))
    { }
    TLineBuilder& Blanks(int n)
    {
        for (int i = 0; i < n; ++i) Put(" ");
        return *this;
    }
    // Counts one column per byte of the plain text. Text that runs past the last column is dropped
    // without an error.
    TLineBuilder& Text(std::string_view text)
    {
        const std::string plain = TNodScreen::PlainText(text);
        for (const char c : plain) Put(std::string_view(&c, 1));
        return *this;
    }
    TLineBuilder& Glyph(std::uint8_t slot)
    {
        // Tested before the command is added, so a glyph is either sent whole or left out; a
        // command cut in the middle cannot arise here.
        if (m_columns >= TNodScreen::kColumns) return *this;
        m_bytes += VisualGlyphCmd(slot);
        ++m_columns;
        return *this;
    }
    // Call it last: it fills the line with blanks up to the last column and returns a copy of the
    // bytes.
    std::string Done()
    {
        while (m_columns < TNodScreen::kColumns) Put(" ");
        return m_bytes;
    }

private:
    void Put(std::string_view c)
    {
        if (m_columns >= TNodScreen::kColumns) return;
        m_bytes += c;
        ++m_columns;
    }
    // The length of these bytes says nothing about the width on screen, since cursor and glyph
    // commands are in here too. The width is therefore counted apart in m_columns.
    std::string m_bytes;
    int m_columns = 0;
};

// The usual key row: 2 blanks [1] 4 blanks [2] 3 blanks.
TLineBuilder& UpDown(TLineBuilder& line) { return line.Blanks(2).Glyph(1).Blanks(4).Glyph(2).Blanks(3); }

// A comparison whose time does not depend on where the texts differ.
bool SameCode(std::string_view a, std::string_view b)
{
    // The lengths seed the result because the loop reads missing characters as zero: without this,
    // a text and the same text followed by a zero byte would compare as equal.
    unsigned diff = a.size() == b.size() ? 0U : 1U;
    const std::size_t n = std::max(a.size(), b.size());
    // Runs over the longer text without leaving early and gathers the differences by OR, so the
    // place of the first wrong character does not shorten the work.
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        diff |= static_cast<unsigned>(x ^ y);
    }
    return diff == 0;
}

std::string Decimals(double value, int decimals)
{
    char text[64];
    // The buffer limits the result to 63 characters; a longer number is cut rather than written
    // past the end.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Entries "code=label" joined by "|" (the current one's code begins with "#").
struct TChoice {
    // Held without the leading "#", so it can be handed back to the resource as it stands.
    std::string code;
    std::string label;
    bool current = false;
};
// Splits at the bars and keeps the order, as positions in the list are what the value screen
// stores. "0=Off|#1=On" gives code 0 with label Off, then code 1 with label On marked as current.
// An empty text gives an empty list, and an entry without "=" keeps an empty label.
std::vector<TChoice> ParseChoices(std::string_view text)
{
    std::vector<TChoice> choices;
    while (!text.empty()) {
        const std::size_t bar = text.find('|');
        std::string_view item = text.substr(0, bar);
        // Without a further bar the rest becomes empty and the loop ends after this entry. A bar
        // at the very end of the text adds no empty entry.
        text = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 1);
        TChoice choice;
        const std::size_t equal = item.find('=');
        choice.code = std::string(item.substr(0, equal));
        if (equal != std::string_view::npos) choice.label = std::string(item.substr(equal + 1));
        if (!choice.code.empty() && choice.code.front() == '#') {
            choice.current = true;
            choice.code.erase(0, 1);
        }
        choices.push_back(std::move(choice));
        if (bar == std::string_view::npos) break;
    }
    return choices;
}

// The nodes of a class below a node, in pre-order.
template <class T> void CollectBelow(TNod& from, std::vector<T*>& found)
{
    for (TNod* child = from.FirstChild(); child != nullptr; child = child->NextSibling()) {
        // The search goes on below a node that matches, so nested nodes of the class are found
        // too. The starting node itself is not tested.
        if (auto* node = dynamic_cast<T*>(child)) found.push_back(node);
        CollectBelow(*child, found);
    }
}

// The index of a node in a list, -1 when absent.
template <class T> int IndexOf(const std::vector<T*>& list, const TNod* node)
{
    // Compares addresses and does not look into the node asked for. That lets callers pass a
    // pointer kept from earlier whose node may have been deleted since.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == node) return static_cast<int>(i);
    return -1;
}

// One step down in a ring. With the comma the order is 9, 8 and so on to 0, then the comma, then 9
// again; without it 0 leads straight to 9. An unexpected character becomes 0.
char CharDown(char c, bool withComma)
{
    if (withComma) {
        if (c == '0') return ',';
        if (c == ',') return '9';
    } else if (c == '0') {
        return '9';
    }
    return c >= '1' && c <= '9' ? static_cast<char>(c - 1) : '0';
}

// The reverse of CharDown: with the comma, 9 leads to the comma and the comma to 0; without it 9
// leads to 0. An unexpected character becomes 0 here too.
char CharUp(char c, bool withComma)
{
    if (withComma) {
        if (c == '9') return ',';
        if (c == ',') return '0';
    } else if (c == '9') {
        return '0';
    }
    return c >= '0' && c <= '8' ? static_cast<char>(c + 1) : '0';
}

} // namespace

std::string_view VisualStateName(TVisualState state)
{
    switch (state) {
    case S::MainMenu:
        return "MainMenu";
    case S::JournalMenu:
        return "JournalMenu";
    case S::JournalEvent:
        return "JournalEvent";
    case S::JournalPeriod:
        return "JournalPeriod";
    case S::Zones:
        return "Zones";
    case S::StatusLists:
        return "StatusLists";
    case S::Resources:
        return "Resources";
    case S::ValueEntry:
        return "ValueEntry";
    case S::CodeEntry:
        return "CodeEntry";
    case S::Histories:
        return "Histories";
    case S::HistoryRecord:
        return "HistoryRecord";
    }
    // Reached for a number outside the enumeration; each named state returns from the switch.
    return "?";
}

// Turns the entered text into a level. With "11" for viewing and "22" for control, "22" gives
// control, "11" gives view, and anything else, also an empty text, gives none.
int VisualCodeLevel(std::string_view entered, std::string_view codeCons, std::string_view codeComm)
{
    const bool cons = !codeCons.empty();
    const bool comm = !codeComm.empty();
    // Without any code configured the terminal views; control needs a control code.
    if (!cons && !comm) return kVisualLevelView;
    // Control is tested first, so if both codes are the same the operator gets the higher level.
    if (comm && SameCode(entered, codeComm)) return kVisualLevelControl;
    // With only a control code configured, viewing is open to everyone, so a wrong or empty entry
    // still gives the view level. ValidateCode is stricter and does not accept such an entry.
    if (!cons) return kVisualLevelView;
    if (SameCode(entered, codeCons)) return kVisualLevelView;
    return kVisualLevelNone;
}

std::string JournalPeriodName(int period)
{
    // An index outside the table gives an empty name. The texts lie 100 apart, so period 2 is
    // found at PeriodFirst + 200.
    if (period < 0 || period >= kVisualPeriodCount) return {};
    return IntlText(TVisualText::PeriodFirst + 100 * period);
}

// Turns a period index into the time from which events count. Indexes 1 to 7 go back a fixed span
// from t, the later ones start at a calendar boundary, and index 0 or an unknown one gives 0,
// which sets no lower limit.
TKernelTime JournalPeriodStart(int period, TKernelTime t)
{
    // Subtracts in signed 64 bits and stops at 0, so a span longer than the time itself cannot
    // wrap round to a far future date.
    const auto back = [t](std::int64_t seconds) {
        return static_cast<TKernelTime>(std::max<std::int64_t>(0, std::int64_t { t } - seconds));
    };
    switch (period) {
    case 1:
        return back(900);
    case 2:
        return back(1800);
    case 3:
        return back(3600);
    case 4:
        return back(7200);
    case 5:
        return back(14400);
    case 6:
        return back(28800);
    case 7:
        return back(43200);
    case 8:
        // Noon of the day of t, 43200 seconds being 12 hours. In the morning this lies later than
        // t.
        return DayStart(t) + 43200;
    case 9:
        return DayStart(t);
    case 10:
        return DayStart(back(86400));
    case 11:
        return DayStart(back(172800));
    case 12:
        return WeekStart(t);
    case 13:
        return DayStart(back(604800));
    case 14:
        return MonthStart(t);
    case 15: {
        // Goes back by the length of the month before the current one. For 10 March 2023 that is
        // February with 28 days, which leads to 10 February at the start of the day. In January
        // the month before is December of the previous year, hence the two corrections.
        const DateRec d = SecondsToDate(t);
        const int year = 2000 + d.year - (d.month == 1 ? 1 : 0);
        const int month = d.month == 1 ? 12 : d.month - 1;
        return DayStart(back(std::int64_t { DaysInMonth(year, month) } * kSecondsPerDay));
    }
    case 16:
        return YearStart(t);
    case 17: {
        const DateRec d = SecondsToDate(t);
        return DayStart(back((IsLeapYear(2000 + d.year) ? 366 : 365) * std::int64_t { kSecondsPerDay }));
    }
    default:
        return 0;
    }
}

// ---- TNodVisualStd ---------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodVisualStd::kProps[] = {
    NodProp(P::Delay, "Delay", TNodPropVirtualShort::StaticClass, kSaved)
        .Member<&TNodVisualStd::m_delay>()
        .Range(0, 32767),
    NodProp(P::Group, "Group", TNodPropAttribSetGroupe::StaticClass, kSaved),
    NodProp(P::JrnlEnabled, "JrnlEnabled", TNodPropVirtualBoolean::StaticClass, kSaved)
        .Member<&TNodVisualStd::m_jrnlEnabled>(),
    NodProp(P::ZoneEnabled, "ZoneEnabled", TNodPropVirtualBoolean::StaticClass, kSaved)
        .Member<&TNodVisualStd::m_zoneEnabled>(),
    NodProp(P::EtatEnabled, "EtatEnabled", TNodPropVirtualBoolean::StaticClass, kSaved)
        .Member<&TNodVisualStd::m_etatEnabled>(),
    NodProp(P::TraceEnabled, "TraceEnabled", TNodPropVirtualBoolean::StaticClass, kSaved)
        .Member<&TNodVisualStd::m_traceEnabled>(),
    NodProp(P::JrnlCodeProtect, "JrnlCodeProtect", TNodPropVirtualBoolean::StaticClass, kSaved)
        .Member<&TNodVisualStd::m_jrnlProtect>(),
    NodProp(P::ZoneCodeProtect, "ZoneCodeProtect", TNodPropVirtualBoolean::StaticClass, kSaved)
        .Member<&TNodVisualStd::m_zoneProtect>(),
    NodProp(P::EtatCodeProtect, "EtatCodeProtect", TNodPropVirtualBoolean::StaticClass, kSaved)
        .Member<&TNodVisualStd::m_etatProtect>(),
    NodProp(P::TraceCodeProtect, "TraceCodeProtect", TNodPropVirtualBoolean::StaticClass, kSaved)
        .Member<&TNodVisualStd::m_traceProtect>(),
    NodProp(P::CodeCons, "CodeCons", TNodPropVirtualString::StaticClass, kSaved)
        .Member<&TNodVisualStd::m_codeCons>()
        .Cut(255)
        .Secret(),
    NodProp(P::CodeComm, "CodeComm", TNodPropVirtualString::StaticClass, kSaved)
        .Member<&TNodVisualStd::m_codeComm>()
        .Cut(255)
        .Secret(),
};
DORVAN_NOD_CLASS_DEF(
    TNodVisualStd, TNodScreen, ClassInfo(1, TNodVisualStd::kClassCode, kIconTerminal, TVisualText::TerminalCaption))

bool TNodVisualStd::Flag(std::int32_t id) const
{
    // Translates the property id held in a menu entry into the matching member, which lets
    // OpenMenu treat its entries alike. An id that is not listed counts as unprotected.
    switch (id) {
    case P::JrnlCodeProtect:
        return m_jrnlProtect;
    case P::ZoneCodeProtect:
        return m_zoneProtect;
    case P::EtatCodeProtect:
        return m_etatProtect;
    case P::TraceCodeProtect:
        return m_traceProtect;
    default:
        return false;
    }
}

void TNodVisualStd::StateChanged(TNodCommand kind)
{
    TNodScreen::StateChanged(kind);
    // The default selection is written at creation alone; doing it on other state changes would
    // overwrite what was configured since.
    if (kind != TNodCommand::Create) return;
    // Every group but those that follow the resources' event classes.
    if (auto* group = dynamic_cast<TNodPropAttribSet*>(ChildById(P::Group))) {
        TAttribSet set;
        AttribSetFill(set);
        // Both ends of the range belong to the groups switched off. The set starts full, so groups
        // outside the range stay selected.
        for (int id = kClassGroupFirst; id <= kClassGroupLast; ++id) (void)AttribSetPut(set, id, false);
        (void)group->Assign(set);
    }
}

TAttribSet TNodVisualStd::JournalGroups() const
{
    // The journal searches of this class filter by this set, read anew for each search, so a
    // changed selection takes effect at the next key.
    return AttribSetDefinedGroups(const_cast<TNodVisualStd*>(this)->ChildById(P::Group));
}

TNodRessKelBusVisual* TNodVisualStd::Module() const
{
    // Climbs through the parents until a module turns up, so the terminal need not be its direct
    // child. The result is null outside a module, and callers test for that.
    for (TNod* up = Parent(); up != nullptr; up = up->Parent())
        if (auto* module = dynamic_cast<TNodRessKelBusVisual*>(up)) return module;
    return nullptr;
}

int TNodVisualStd::CodeLevel(const TVisualStdSession& session) const
{
    // The level is worked out on each call from the text in the session and is not stored. A code
    // changed in the configuration thus affects open sessions at once, and clearing session.code
    // is all a logout takes.
    return VisualCodeLevel(session.code, m_codeCons, m_codeComm);
}

// Collects the sets listed in the module, skipping members of other classes. A missing module or
// list gives an empty vector, which the screens show as blank lines.
std::vector<TNodSet*> TNodVisualStd::Sets() const
{
    std::vector<TNodSet*> sets;
    TNodRessKelBusVisual* module = Module();
    TNodSet* list = module != nullptr ? module->SetList() : nullptr;
    if (list == nullptr) return sets;
    for (TNod* member : list->Members())
        if (auto* set = member->As<TNodSet>()) sets.push_back(set);
    return sets;
}

// Holds TNodAttribZone objects only, although typed as TNod. DrawZones and KeyZones rely on this
// for their static casts.
std::vector<TNod*> TNodVisualStd::Zones() const
{
    std::vector<TNod*> zones;
    if (TNodFolderAttribZone* folder = AttribZoneFolder(this))
        for (TNodAttribZone* zone : folder->Zones()) zones.push_back(zone);
    return zones;
}

std::vector<TNodFnctTrace*> TNodVisualStd::Traces() const
{
    std::vector<TNodFnctTrace*> traces;
    // The pre-order of the tree is also the order in which SelectTrace steps.
    if (TNodFolderRessource* folder = ResourceFolder()) CollectBelow(*folder, traces);
    return traces;
}

// Returns the chosen trace only if it is still in the tree. m_trace may point to a node deleted
// meanwhile, so use this method instead of reading the member directly.
TNodFnctTrace* TNodVisualStd::CurrentTrace() const
{
    if (m_trace == nullptr) return nullptr;
    const std::vector<TNodFnctTrace*> traces = Traces();
    const int at = IndexOf(traces, m_trace);
    return at >= 0 ? traces[static_cast<std::size_t>(at)] : nullptr;
}

void TNodVisualStd::SelectTrace(bool next)
{
    const std::vector<TNodFnctTrace*> traces = Traces();
    // The record last read belongs to the trace being left. Without this reset its value would
    // appear under the caption of the new one.
    m_recordRead = false;
    if (traces.empty()) {
        m_trace = nullptr;
        return;
    }
    const int at = IndexOf(traces, m_trace);
    const int count = static_cast<int>(traces.size());
    // Steps in a ring: with three traces, forwards goes 0, 1, 2, 0 and backwards 0, 2, 1, 0. If
    // the old trace is gone, forwards starts at the first and backwards at the last.
    int chosen = 0;
    if (next)
        chosen = at < 0 || at + 1 >= count ? 0 : at + 1;
    else
        chosen = at <= 0 ? count - 1 : at - 1;
    m_trace = traces[static_cast<std::size_t>(chosen)];
}

// Checks the stored zone against the present list and falls back to the first one, storing the
// outcome in the session. Null therefore means that there are no zones at all.
TNod* TNodVisualStd::SessionZone(TSession& session) const
{
    const std::vector<TNod*> zones = Zones();
    if (zones.empty()) {
        session.zone = nullptr;
        return nullptr;
    }
    const int at = IndexOf(zones, session.zone);
    TNod* zone = at >= 0 ? zones[static_cast<std::size_t>(at)] : zones.front();
    session.zone = zone;
    return zone;
}

TNodSet* TNodVisualStd::SessionSet(TSession& session) const
{
    const std::vector<TNodSet*> sets = Sets();
    const int at = IndexOf(sets, session.set);
    // No fallback to the first set here, unlike for zones: null tells Draw that the list being
    // shown has gone, and it then leaves the resource screen.
    if (at < 0) {
        session.set = nullptr;
        return nullptr;
    }
    return sets[static_cast<std::size_t>(at)];
}

// Depends on a valid set in the session, since the resources are the members of that set. Members
// that are not resources are skipped, which is what allows callers to cast the result to TNodRess.
TNod* TNodVisualStd::SessionResource(TSession& session) const
{
    TNodSet* set = SessionSet(session);
    if (set == nullptr) {
        session.resource = nullptr;
        return nullptr;
    }
    std::vector<TNod*> resources;
    for (TNod* member : set->Members())
        if (member->As<TNodRess>() != nullptr) resources.push_back(member);
    if (resources.empty()) {
        session.resource = nullptr;
        return nullptr;
    }
    const int at = IndexOf(resources, session.resource);
    // A resource taken out of the set is replaced by the first one left, and the session then
    // remembers that one.
    TNod* resource = at >= 0 ? resources[static_cast<std::size_t>(at)] : resources.front();
    session.resource = resource;
    return resource;
}

void TNodVisualStd::Send(TSocketVisual& socket, std::string_view bytes) { socket.Send(bytes); }

void TNodVisualStd::Refuse(TSocketVisual& socket) { socket.Send(kRefusal); }

void TNodVisualStd::Bell(TSocketVisual& socket) { socket.Send("\x07"); }

void TNodVisualStd::Redraw(TSocketVisual& socket, bool inPlace) { socket.RequestRedraw(inPlace); }

void TNodVisualStd::ArmInactivity(TSession& session)
{
    // A delay of 0 switches the automatic return to the main menu off; Cycle tests the same
    // condition before it looks at the timer.
    if (m_delay != 0) TimerSet(session.inactivityTimer, m_delay);
}

// ---- sessions --------------------------------------------------------------------------------------------

bool TNodVisualStd::OpenSession(TSocketVisual& /*socket*/, std::unique_ptr<TVisualSession>& session)
{
    // The menu is put together once per session from the enabling properties. Changing one of them
    // shows up when the next session opens.
    auto made = std::make_unique<TSession>();
    const struct {
        bool enabled;
        std::int32_t text;
        S state;
        std::int32_t protect;
    } menus[] = {
        { m_jrnlEnabled, TVisualText::Log, S::JournalMenu, P::JrnlCodeProtect },
        { m_zoneEnabled, TVisualText::Zones, S::Zones, P::ZoneCodeProtect },
        { m_etatEnabled, TVisualText::Status, S::StatusLists, P::EtatCodeProtect },
        { m_traceEnabled, TVisualText::Histories, S::Histories, P::TraceCodeProtect },
    };
    for (const auto& menu : menus)
        if (menu.enabled) made->menu.push_back({ IntlText(menu.text), menu.state, menu.protect });
    // The selection counts from 1, and 0 stands for an empty menu. OpenMenu and DrawMain check
    // that range before they index the list.
    made->selection = made->menu.empty() ? 0 : 1;
    ArmInactivity(*made);
    TimerSet(made->refreshTimer, kRefreshSeconds);
    MsTimerSet(made->buzzerTimer, kBuzzerMs);
    SelectTrace(true);
    // Handed over only when complete, so the caller does not see a session without its timers.
    session = std::move(made);
    return true;
}

void TNodVisualStd::Cycle(TSocketVisual& socket, TVisualSession* base)
{
    auto* session = static_cast<TSession*>(base);
    if (session == nullptr) return;
    // The buzzer state is sent again at each expiry, on or off, rather than just when it changes.
    // The terminal thus follows m_buzzer within one interval, even if an earlier command had no
    // effect.
    if (MsTimerExpired(session->buzzerTimer)) {
        Send(socket, m_buzzer ? kBuzzerOn : kBuzzerOff);
        MsTimerSet(session->buzzerTimer, kBuzzerMs);
    }
    if (TimerExpired(session->refreshTimer)) {
        TimerSet(session->refreshTimer, kRefreshSeconds);
        // Finds a trace again once the chosen one has been deleted, or as soon as a first one
        // exists.
        if (CurrentTrace() == nullptr) SelectTrace(true);
        Redraw(socket, session->state == S::MainMenu);
    }
    if (m_delay != 0 && TimerExpired(session->inactivityTimer)) {
        // The journal screens use glyphs of their own: leaving them redraws the whole screen.
        const bool glyphsChange = session->state == S::JournalMenu || session->state == S::JournalEvent;
        // After the inactivity delay the session is put back to a neutral state: the code is
        // forgotten, so protected menus ask again, and a value typed but not confirmed is lost.
        session->state = S::MainMenu;
        session->code.clear();
        m_editValue.clear();
        m_editMode = 1;
        session->set = nullptr;
        if (CurrentTrace() == nullptr) SelectTrace(true);
        // Has to be armed here, because otherwise only opening the session and pressing keys do
        // it.
        TimerSet(session->inactivityTimer, m_delay);
        Redraw(socket, !glyphsChange);
    }
}

void TNodVisualStd::Draw(TSocketVisual& socket, TVisualSession* base, std::string& out, bool update)
{
    auto* session = static_cast<TSession*>(base);
    if (session == nullptr) return;
    TSession& s = *session;
    // Screens that cannot show what they are about fall back before anything is written.
    if ((s.state == S::JournalMenu || s.state == S::JournalEvent || s.state == S::JournalPeriod)
        && Journal() == nullptr)
        s.state = S::MainMenu;
    // The set can disappear while its resources are on screen. The session then goes back to the
    // lists with a bell character, and update is dropped because the screen in place belongs to
    // another state.
    if (s.state == S::Resources && SessionSet(s) == nullptr) {
        s.state = S::StatusLists;
        out += '\x07';
        update = false;
    }
    // Read after the fallbacks above, because they can change the state and with it the glyph set
    // that is needed.
    const bool journalGlyphs = s.state == S::JournalMenu || s.state == S::JournalEvent;
    // A full draw starts with a form feed and loads all slots again. The period screen gets this
    // even for a redraw in place, since the journal menu leads to it with the other glyph set
    // still loaded.
    if (!update || s.state == S::JournalPeriod) {
        out += '\x0C';
        for (std::uint8_t slot = 0; slot < kVisualGlyphSlots; ++slot)
            out += VisualGlyphDefCmd(journalGlyphs ? kJournalGlyphs[slot] : kMainGlyphs[slot], slot);
    }
    // Replaces the interval Cycle has just set, so the next periodic refresh counts from the
    // latest draw, whatever caused it.
    TimerSet(s.refreshTimer, kRedrawSeconds);
    switch (s.state) {
    case S::MainMenu:
        DrawMain(s, out);
        break;
    case S::JournalMenu:
        DrawJournalMenu(s, out);
        break;
    case S::JournalEvent:
        DrawJournalEvent(s, out);
        break;
    case S::JournalPeriod:
        DrawJournalPeriod(s, out);
        break;
    case S::Zones:
        DrawZones(s, out);
        break;
    case S::StatusLists:
        DrawStatusLists(s, out);
        break;
    case S::Resources:
        DrawResources(socket, s, out);
        break;
    case S::ValueEntry:
        DrawValueEntry(s, out);
        break;
    case S::CodeEntry:
        DrawCodeEntry(s, out);
        break;
    case S::Histories:
        DrawHistories(s, out);
        break;
    case S::HistoryRecord:
        DrawHistoryRecord(s, out);
        break;
    }
    // What the code screen shows (the digit being chosen) stays out of the traces.
    socket.SetTraceMasked(s.state == S::CodeEntry);
}

namespace {

std::string Line(const TNodScreen& screen, int line, std::string_view text)
{
    std::string out = VisualCursorCmd(static_cast<std::uint8_t>(line), 1);
    if (line == 1) out += '\x14';
    return out + screen.LineText(text);
}

} // namespace

void TNodVisualStd::DrawMain(TSession& s, std::string& out)
{
    const TNod* module = Parent();
    out += Line(*this, 1, Pad(module != nullptr ? module->GetCaption() : std::string(), 19) + " ");
    std::string name;
    // Guards the index for an empty menu, where the selection is 0 and the name stays blank.
    if (s.selection >= 1 && s.selection <= static_cast<int>(s.menu.size()))
        name = s.menu[static_cast<std::size_t>(s.selection - 1)].name;
    out += Line(*this, 2, ">" + Pad(name, 19));
    out += Line(*this, 3, "");
    TLineBuilder line(4);
    UpDown(line).Glyph(3).Glyph(4).Blanks(3);
    // Marks key 4 as the logout. It needs a non-empty code besides a valid level, because the
    // level alone can be view without anyone having entered something.
    if (!s.code.empty() && CodeLevel(s) != kVisualLevelNone) line.Text("Q");
    out += line.Done();
}

std::string TNodVisualStd::JournalEntry(const TSession& s, int n) const
{
    // Entries 0 to 2 have a text; others come out blank. The journal menu asks for the entry after
    // the chosen one as well, so numbers up to 4 occur here.
    switch (n) {
    case 0:
        return Pad(IntlText(TVisualText::OldEvent), 19);
    case 1:
        return Pad(IntlText(TVisualText::RecentEvent), 19);
    case 2:
        return Pad(IntlText(TVisualText::Since) + ":" + JournalPeriodName(s.period), 19);
    default:
        return Pad("", 19);
    }
}

void TNodVisualStd::DrawJournalMenu(TSession& s, std::string& out)
{
    const std::string date = IntlText(TVisualText::Date);
    // The twentieth column shows the first letter of the date text while a period other than 0 is
    // chosen, as a reminder that one is set.
    out += Line(*this, 1, Pad(Title(), 19) + (s.period != 0 && !date.empty() ? date.substr(0, 1) : " "));
    out += Line(*this, 2, ">" + JournalEntry(s, s.journalChoice));
    out += Line(*this, 3, " " + JournalEntry(s, s.journalChoice + 1));
    TLineBuilder line(4);
    line.Blanks(1);
    // The glyphs for up and down are left out where KeyJournalMenu refuses the key: up at entry 0,
    // down at entry 3.
    if (s.journalChoice > 0)
        line.Glyph(0).Glyph(1);
    else
        line.Blanks(2);
    line.Blanks(4);
    if (s.journalChoice <= 2)
        line.Glyph(2).Glyph(3);
    else
        line.Blanks(2);
    line.Blanks(3);
    // Entry 2 gets a different label for key 3, since there the key opens the period screen
    // instead of searching for an event.
    if (s.journalChoice == 2)
        line.Glyph(4).Glyph(5);
    else
        line.Glyph(6).Text("-");
    line.Blanks(3).Glyph(6).Glyph(7);
    out += line.Done();
}

void TNodVisualStd::DrawJournalEvent(TSession& s, std::string& out)
{
    TNodJrnl* journal = Journal();
    // The session keeps the id and not a pointer, because the event may have left the journal
    // between two draws. In that case the empty record is shown.
    const TJrnlEvent* event = journal != nullptr && s.eventId != 0 ? journal->FindEvent(s.eventId) : nullptr;
    // Must live as long as the reference below, which may refer to it.
    const JrnlEventRecord empty {};
    const JrnlEventRecord& record = event != nullptr ? event->Record() : empty;
    if (s.eventPage == 2) {
        out += Line(*this, 1, IntlText(TVisualText::Legend));
        // Page 2 spreads the caption over two lines: one of 35 characters gives 20 and then 15.
        // Anything after the fortieth is not shown.
        out += Line(*this, 2, record.Caption.substr(0, std::min<std::size_t>(20, record.Caption.size())));
        // The length test matters, because substr throws when its start lies beyond the end of the
        // text.
        out += Line(*this, 3, record.Caption.size() > 20 ? record.Caption.substr(20, 20) : std::string());
        TLineBuilder line(4);
        line.Blanks(6).Glyph(6).Glyph(7);
        out += line.Done();
        return;
    }
    out += Line(*this, 1, event != nullptr ? SecondsToText(static_cast<TKernelTime>(record.DateOrg), kDateLong) : "");
    out += Line(*this, 2, record.Caption);
    out += Line(*this, 3, Pad(record.State, 16) + " ");
    TLineBuilder line(4);
    line.Blanks(1).Glyph(0).Glyph(1).Blanks(3).Glyph(2).Glyph(3).Blanks(3).Text(IntlText(TVisualText::Lib));
    line.Blanks(2).Glyph(6).Glyph(7);
    out += line.Done();
}

void TNodVisualStd::DrawJournalPeriod(TSession& s, std::string& out)
{
    const TKernelTime now = NowLocal();
    out += Line(*this, 1, " " + SecondsToText(now, kDateLong));
    out += Line(*this, 2, " " + JournalEntry(s, 2));
    // Reuses entry 2 of the journal menu, so the period reads the same on both screens; the line
    // after it shows the date the period leads to at this moment.
    out += Line(*this, 3, " " + SecondsToText(JournalPeriodStart(s.period, now), kDateLong));
    TLineBuilder line(4);
    UpDown(line).Glyph(3).Glyph(4).Blanks(3).Glyph(6).Glyph(7);
    out += line.Done();
}

void TNodVisualStd::DrawZones(TSession& s, std::string& out)
{
    auto* zone = static_cast<TNodAttribZone*>(SessionZone(s));
    out += Line(*this, 1, zone != nullptr ? zone->GetCaption() : "");
    out += Line(*this, 2,
        zone == nullptr         ? ""
            : zone->InService() ? IntlText(TVisualText::InService)
                                : IntlText(TVisualText::OutOfOrder));
    out += Line(*this, 3, zone != nullptr ? IntlText(ZoneStatusText(zone->Status())) : "");
    TLineBuilder line(4);
    UpDown(line);
    if (CodeLevel(s) == kVisualLevelControl || m_zoneProtect)
        line.Glyph(3).Glyph(4);
    else
        line.Blanks(2);
    line.Blanks(3).Glyph(3).Glyph(5);
    out += line.Done();
}

void TNodVisualStd::DrawStatusLists(TSession& s, std::string& out)
{
    out += Line(*this, 1, IntlText(TVisualText::ListsOfStatus));
    TNodSet* set = SessionSet(s);
    // When nothing is chosen yet the first list is picked and stored in the session, so key 3
    // opens the list that is on the screen.
    if (set == nullptr) {
        const std::vector<TNodSet*> sets = Sets();
        if (!sets.empty()) set = sets.front();
        s.set = set;
    }
    out += Line(*this, 2, set != nullptr ? set->GetCaption() : "");
    out += Line(*this, 3, "");
    TLineBuilder line(4);
    UpDown(line).Glyph(3).Glyph(4).Blanks(3).Glyph(3).Glyph(5);
    out += line.Done();
}

void TNodVisualStd::DrawResources(TSocketVisual& /*socket*/, TSession& s, std::string& out)
{
    auto* resource = static_cast<TNodRess*>(SessionResource(s));
    std::string choices;
    const int kind = resource != nullptr ? resource->GetManualChoices(choices, 255) : 0;
    out += Line(*this, 1, resource != nullptr ? resource->GetCaption() : "");
    out += Line(*this, 2, resource != nullptr ? resource->GetDisplayValue() : "");
    out += Line(*this, 3, "");
    TLineBuilder line(4);
    UpDown(line);
    // The label for key 3 appears under the same condition as KeyResources uses: there is
    // something to set, and either the control level is reached or status is not protected. Keep
    // the two in step.
    if (kind == 0 || (CodeLevel(s) != kVisualLevelControl && m_etatProtect))
        line.Blanks(2);
    else
        line.Glyph(6).Glyph(7);
    line.Blanks(3).Glyph(3).Glyph(5);
    out += line.Done();
}

void TNodVisualStd::DrawValueEntry(TSession& s, std::string& out)
{
    auto* resource = static_cast<TNodRess*>(SessionResource(s));
    out += Line(*this, 1, resource != nullptr ? resource->GetCaption() : "");
    std::string text;
    // The kind decides the whole screen: 0 means nothing can be set, 1 a list of labelled choices,
    // and any other value a number typed character by character.
    const int kind = resource != nullptr ? resource->GetManualChoices(text, 255) : 0;
    if (kind == 0) {
        out += Line(*this, 2, "") + Line(*this, 3, "") + TLineBuilder(4).Done();
        return;
    }
    const std::string newValue = IntlText(TVisualText::New) + " " + IntlText(TVisualText::Value) + ":";
    if (kind == 1) {
        const std::vector<TChoice> choices = ParseChoices(text);
        // For a list m_editValue holds the position counted from 1, not the code. Empty or "0"
        // means not chosen yet, and the current choice is taken: "0=Off|#1=On" starts at 2. If
        // none is marked, the position is one past the end, the label stays blank and confirming
        // sets nothing.
        if (m_editValue.empty() || m_editValue == "0") {
            int position = static_cast<int>(choices.size()) + 1;
            for (std::size_t i = 0; i < choices.size(); ++i)
                if (choices[i].current) {
                    position = static_cast<int>(i) + 1;
                    break;
                }
            m_editValue = std::to_string(position);
        }
        const int position = std::atoi(m_editValue.c_str());
        const std::string label = position >= 1 && position <= static_cast<int>(choices.size())
            ? choices[static_cast<std::size_t>(position - 1)].label
            : std::string();
        out += Line(*this, 2, newValue);
        out += Line(*this, 3, label);
        TLineBuilder line(4);
        UpDown(line).Glyph(3).Glyph(4).Blanks(3).Glyph(3).Glyph(5);
        out += line.Done();
        return;
    }
    const bool analog = resource->As<TNodRessBasicAnalog>() != nullptr;
    if (analog) {
        // A leading "#" in the text of an analog resource marks a forced value. It is cut off for
        // editing and put back by KeyValueEntry when the operator chooses manual.
        const bool manual = !text.empty() && text.front() == '#';
        if (manual)
            out += Line(*this, 2, IntlText(TVisualText::Mode) + ":" + IntlText(TVisualText::ForcedManual));
        else
            out += Line(*this, 2, IntlText(TVisualText::Mode) + " : " + IntlText(TVisualText::Automatic));
        // Loads the present value on the first draw only; later draws find the text being edited
        // and leave it. An empty m_editValue thus acts as the request to load.
        if (m_editValue.empty()) m_editValue = manual ? text.substr(1) : text;
        out += Line(*this, 3, IntlText(TVisualText::Value) + ":" + m_editValue);
    } else {
        out += Line(*this, 2, "");
        out += Line(*this, 3, newValue + m_editValue);
    }
    // Line 4 follows line 3 straight on the module's own screen; the cursor command makes it land on line 4
    // on every terminal, whether it wraps at the end of a line or not.
    TLineBuilder line(4);
    // Labels the keys for the edit modes of KeyValueEntry: mode 1 chooses characters, mode 2
    // confirms or clears, and mode 3, reached by analog resources, leaves or goes back to typing.
    // A change to the keys there needs the same change here.
    switch (m_editMode) {
    case 1:
        line.Blanks(2).Text("-").Blanks(2).Text(s.character).Blanks(2).Text("+").Blanks(3).Glyph(2).Blanks(3);
        line.Text("...");
        break;
    case 2:
        if (analog)
            line.Text("Manu").Blanks(2).Text("Auto").Blanks(1).Text("RAZ").Blanks(2).Text("...");
        else
            line.Blanks(2).Glyph(3).Glyph(4).Blanks(2).Glyph(3).Glyph(5).Blanks(8).Text("...");
        break;
    default:
        if (analog) line.Blanks(1).Glyph(3).Glyph(5).Blanks(3).Text("...");
        break;
    }
    out += line.Done();
}

void TNodVisualStd::DrawCodeEntry(TSession& s, std::string& out)
{
    out += Line(*this, 1, SecondsToText(NowLocal(), kDateTimeOfDay));
    // The code typed so far appears as one star per digit, so its length is visible but not its
    // content.
    out += Line(*this, 2, IntlText(TVisualText::Code) + ":" + std::string(s.code.size(), '*'));
    out += Line(*this, 3, "");
    TLineBuilder line(4);
    line.Blanks(2).Text("-").Blanks(2).Text(s.character).Blanks(2).Text("+").Blanks(3).Glyph(2).Blanks(3);
    line.Glyph(3).Glyph(5);
    out += line.Done();
}

void TNodVisualStd::DrawHistories(TSession& /*s*/, std::string& out)
{
    TNodFnctTrace* trace = CurrentTrace();
    out += Line(*this, 1, IntlText(TVisualText::Histories));
    out += Line(*this, 2, trace != nullptr ? trace->GetCaption() : "");
    out += Line(*this, 3, "");
    TLineBuilder line(4);
    UpDown(line).Glyph(3).Glyph(4).Blanks(3).Glyph(3).Glyph(5);
    out += line.Done();
}

void TNodVisualStd::DrawHistoryRecord(TSession& /*s*/, std::string& out)
{
    TNodFnctTrace* trace = CurrentTrace();
    TTrace* file = trace != nullptr ? trace->Trace() : nullptr;
    out += Line(*this, 1, trace != nullptr ? trace->GetCaption() : "");
    // Both lines stay blank until a record has been read for this trace; the members may still
    // hold values of another one.
    if (file == nullptr || !m_recordRead) {
        out += Line(*this, 2, "") + Line(*this, 3, "");
    } else if (file->IsDigital()) {
        out += Line(*this, 2, SecondsToText(m_recordDate, kDateShort));
        out += Line(*this, 3, m_recordDigital ? "True" : "False");
    } else {
        out += Line(*this, 2, SecondsToText(m_recordDate, kDateShort));
        // The plus sign is added by hand because the number format writes only the minus. A value
        // of 12.5 after 10 reads "12.5000 (+25.00%)", and no change reads "(0.00%)".
        out += Line(
            *this, 3, Decimals(m_recordAnalog, 4) + (m_variation > 0 ? " (+" : " (") + Decimals(m_variation, 2) + "%)");
    }
    TLineBuilder line(4);
    UpDown(line).Text("1er").Blanks(3).Glyph(3).Glyph(5);
    out += line.Done();
}

// ---- keys ------------------------------------------------------------------------------------------------

void TNodVisualStd::Key(TSocketVisual& socket, TVisualSession* base, bool /*lowerCase*/, std::uint8_t key)
{
    auto* session = static_cast<TSession*>(base);
    if (session == nullptr) return;
    // The first key after an alarm silences the buzzer and is then still handled as a normal key.
    // The module's input is reset as well, so that it does not stay on while the terminal is
    // quiet.
    if (m_buzzer) {
        Send(socket, kBuzzerOff);
        m_buzzer = false;
        if (TNodRessKelBusVisual* module = Module()) module->SetToggleBeep(false);
    }
    ArmInactivity(*session);
    TSession& s = *session;
    // The handlers return directly because some of them leave for the enclosing screen, after
    // which the session must not be touched.
    switch (s.state) {
    case S::MainMenu:
        return KeyMain(socket, s, key);
    case S::JournalMenu:
        return KeyJournalMenu(socket, s, key);
    case S::JournalEvent:
        return KeyJournalEvent(socket, s, key);
    case S::JournalPeriod:
        return KeyJournalPeriod(socket, s, key);
    case S::Zones:
        return KeyZones(socket, s, key);
    case S::StatusLists:
        return KeyStatusLists(socket, s, key);
    case S::Resources:
        return KeyResources(socket, s, key);
    case S::ValueEntry:
        return KeyValueEntry(socket, s, key);
    case S::CodeEntry:
        return KeyCodeEntry(socket, s, key);
    case S::Histories:
        return KeyHistories(socket, s, key);
    case S::HistoryRecord:
        return KeyHistoryRecord(socket, s, key);
    }
}

void TNodVisualStd::KeyMain(TSocketVisual& socket, TSession& s, int key)
{
    const int count = static_cast<int>(s.menu.size());
    switch (key) {
    case 1:
        // Wraps round in both directions: with three entries, 3 is followed by 1, and going back
        // from 1 leads to 3.
        if (count > 0) s.selection = s.selection >= count ? 1 : s.selection + 1;
        return Redraw(socket, true);
    case 2:
        if (count > 0) s.selection = s.selection <= 1 ? count : s.selection - 1;
        return Redraw(socket, true);
    case 3:
        OpenMenu(socket, s);
        return;
    case 4:
        // The operator logs out.
        if (SameCode(s.code, m_codeCons) || SameCode(s.code, m_codeComm)) s.code.clear();
        return Redraw(socket, false);
    default:
        return;
    }
}

void TNodVisualStd::OpenMenu(TSocketVisual& socket, TSession& s)
{
    if (s.selection < 1 || s.selection > static_cast<int>(s.menu.size())) return;
    const TVisualMenuEntry& entry = s.menu[static_cast<std::size_t>(s.selection - 1)];
    // Without a journal the entry does nothing, and the selection stays where it is.
    if (entry.state == S::JournalMenu && Journal() == nullptr) return;
    const S target = entry.state;
    const bool protect = Flag(entry.protect);
    // On return the main menu starts at its first entry again. The target and its protection were
    // copied before this, since the entry was found through the selection.
    s.selection = 1;
    // A protected menu asks for a code when the one entered gives nothing, and also when none is entered yet
    // while a code is configured: with only a control code, the code screen is the one road to control.
    const bool configured = !m_codeCons.empty() || !m_codeComm.empty();
    // Without any code configured the level is view and the menu opens even if marked as
    // protected. Once a valid code is in the session, further protected menus open without asking
    // again.
    if (protect && (CodeLevel(s) == kVisualLevelNone || (s.code.empty() && configured))) {
        // Remembers where the operator wanted to go; ValidateCode moves there after a correct
        // code.
        s.pending = target;
        s.state = S::CodeEntry;
        s.character = "0";
    } else {
        s.state = target;
    }
    Redraw(socket, false);
}

void TNodVisualStd::KeyJournalMenu(TSocketVisual& socket, TSession& s, int key)
{
    switch (key) {
    case 1:
        // The journal menu stops at its ends with a refusal instead of wrapping round like the
        // main menu.
        if (s.journalChoice == 0) return Refuse(socket);
        --s.journalChoice;
        return Redraw(socket, true);
    case 2:
        if (s.journalChoice >= 3) return Refuse(socket);
        ++s.journalChoice;
        return Redraw(socket, true);
    case 3:
        if (Journal() == nullptr) return socket.ToParentScreen();
        if (s.journalChoice == 2) {
            s.state = S::JournalPeriod;
            return Redraw(socket, true);
        }
        // Tells SearchEvent to leave the chosen period out, so entry 3 without a current event
        // searches from time 0.
        s.fromPeriod = false;
        if (!SearchEvent(s)) return Refuse(socket);
        s.state = S::JournalEvent;
        s.eventPage = 1;
        return Redraw(socket, true);
    case 4:
        // The session goes to the enclosing screen: the session ends here.
        return socket.ToParentScreen();
    default:
        return;
    }
}

// Finds the event to open and stores its id. The id changes only on success, so a search without a
// result leaves the event viewed before as the current one.
bool TNodVisualStd::SearchEvent(TSession& s)
{
    TNodJrnl* journal = Journal();
    if (journal == nullptr) return false;
    const TAttribSet groups = JournalGroups();
    TJrnlEvent* found = nullptr;
    switch (s.journalChoice) {
    case 0:
        found = journal->OlderEvent(nullptr, nullptr, groups);
        break;
    case 1:
        found = journal->NewerEvent(nullptr, nullptr, groups);
        break;
    default: {
        TJrnlEvent* current = s.eventId != 0 ? journal->FindEvent(s.eventId) : nullptr;
        if (current != nullptr) {
            found = journal->OlderEvent(current, nullptr, groups);
        } else {
            const TKernelTime since = s.fromPeriod ? JournalPeriodStart(s.period, NowLocal()) : 0;
            found = journal->NewerEventSince(0, static_cast<std::uint32_t>(since), groups, nullptr);
        }
        break;
    }
    }
    if (found == nullptr) return false;
    s.eventId = found->Id();
    return true;
}

// Moves from the current event to its neighbour. If the current one is unknown or has left the
// journal, a newer step searches from time 0 and an older step from the start of the chosen
// period.
bool TNodVisualStd::StepEvent(TSession& s, bool newer)
{
    TNodJrnl* journal = Journal();
    if (journal == nullptr) return false;
    const TAttribSet groups = JournalGroups();
    TJrnlEvent* current = s.eventId != 0 ? journal->FindEvent(s.eventId) : nullptr;
    TJrnlEvent* found = nullptr;
    if (current != nullptr)
        found = newer ? journal->NewerEvent(current, nullptr, groups) : journal->OlderEvent(current, nullptr, groups);
    else if (newer)
        found = journal->NewerEventSince(0, 0, groups, nullptr);
    else
        found = journal->NewerEventSince(
            0, static_cast<std::uint32_t>(JournalPeriodStart(s.period, NowLocal())), groups, nullptr);
    if (found == nullptr) {
        // Unlike SearchEvent, a miss forgets the event, so the next step takes the path without a
        // current one. The caller sends a refusal and no redraw, which leaves the last event on
        // the screen.
        s.eventId = 0;
        return false;
    }
    s.eventId = found->Id();
    return true;
}

void TNodVisualStd::KeyJournalEvent(TSocketVisual& socket, TSession& s, int key)
{
    if (Journal() == nullptr) return socket.ToParentScreen();
    switch (key) {
    case 1:
        if (s.eventPage != 1) return;
        if (!StepEvent(s, true)) return Refuse(socket);
        return Redraw(socket, false);
    case 2:
        // On the caption page key 2 only goes back to page 1; key 1 does nothing there. Stepping
        // between events works on page 1 alone.
        if (s.eventPage == 2) {
            s.eventPage = 1;
            return Redraw(socket, false);
        }
        if (!StepEvent(s, false)) return Refuse(socket);
        return Redraw(socket, false);
    case 3:
        s.eventPage = s.eventPage == 1 ? 2 : 1;
        return Redraw(socket, false);
    default:
        s.state = S::JournalMenu;
        return Redraw(socket, false);
    }
}

void TNodVisualStd::KeyJournalPeriod(TSocketVisual& socket, TSession& s, int key)
{
    switch (key) {
    case 1:
        // Periods form a ring from 0 to kVisualPeriodCount - 1, stepped downwards here and upwards
        // by key 2.
        s.period = s.period == 0 ? kVisualPeriodCount - 1 : s.period - 1;
        return Redraw(socket, false);
    case 2:
        s.period = s.period >= kVisualPeriodCount - 1 ? 0 : s.period + 1;
        return Redraw(socket, false);
    case 3:
        // This screen is reached from entry 2 of the journal menu, so SearchEvent takes its
        // default branch, where the flag brings in the start of the period.
        s.fromPeriod = true;
        if (SearchEvent(s)) {
            s.state = S::JournalEvent;
            s.eventPage = 1;
        } else {
            Refuse(socket);
        }
        return Redraw(socket, false);
    default:
        s.state = S::JournalMenu;
        return Redraw(socket, false);
    }
}

void TNodVisualStd::KeyZones(TSocketVisual& socket, TSession& s, int key)
{
    const std::vector<TNod*> zones = Zones();
    // Run before the keys are looked at, so the session holds a zone that exists; the index found
    // from it is -1 only when there are no zones.
    TNod* zone = SessionZone(s);
    const int at = IndexOf(zones, zone);
    switch (key) {
    case 1:
        if (!zones.empty())
            s.zone = zones[at + 1 >= static_cast<int>(zones.size()) ? 0 : static_cast<std::size_t>(at + 1)];
        return Redraw(socket, true);
    case 2:
        // Going back stops at the first zone, while going forwards wraps to it from the last.
        if (at > 0) s.zone = zones[static_cast<std::size_t>(at - 1)];
        return Redraw(socket, true);
    case 3:
        // Switching a zone needs the control level whatever the protection property says. As that
        // level requires a configured control code, zones can only be viewed without one.
        if (zone != nullptr && CodeLevel(s) == kVisualLevelControl) {
            auto* area = static_cast<TNodAttribZone*>(zone);
            (void)area->SetBool(!area->InService());
        }
        return Redraw(socket, true);
    case 4:
        return socket.ToParentScreen();
    default:
        return;
    }
}

void TNodVisualStd::KeyStatusLists(TSocketVisual& socket, TSession& s, int key)
{
    const std::vector<TNodSet*> sets = Sets();
    const int at = IndexOf(sets, s.set);
    const int count = static_cast<int>(sets.size());
    switch (key) {
    case 1:
        // A list no longer present gives index -1: forwards then starts at the first list and
        // backwards at the last.
        if (count > 0) s.set = sets[static_cast<std::size_t>(at < 0 || at + 1 >= count ? 0 : at + 1)];
        break;
    case 2:
        if (count > 0) s.set = sets[static_cast<std::size_t>(at <= 0 ? count - 1 : at - 1)];
        break;
    case 3:
        if (SessionSet(s) != nullptr) {
            s.state = S::Resources;
            // Forgets the resource of the list viewed before, so the new list opens at its first
            // resource.
            s.resource = nullptr;
        }
        break;
    case 4:
        s.set = nullptr;
        s.state = S::MainMenu;
        break;
    default:
        break;
    }
    Redraw(socket, false);
}

void TNodVisualStd::KeyResources(TSocketVisual& socket, TSession& s, int key)
{
    TNodSet* set = SessionSet(s);
    std::vector<TNod*> resources;
    // Applies the same filter as SessionResource. If the two differed, the index would not match
    // the resource on the screen.
    if (set != nullptr)
        for (TNod* member : set->Members())
            if (member->As<TNodRess>() != nullptr) resources.push_back(member);
    auto* resource = static_cast<TNodRess*>(SessionResource(s));
    const int at = IndexOf(resources, resource);
    const int count = static_cast<int>(resources.size());
    switch (key) {
    case 1:
        if (count > 0) s.resource = resources[static_cast<std::size_t>(at < 0 || at + 1 >= count ? 0 : at + 1)];
        break;
    case 2:
        if (count > 0) s.resource = resources[static_cast<std::size_t>(at <= 0 ? count - 1 : at - 1)];
        break;
    case 3: {
        std::string text;
        const bool editable = resource != nullptr && resource->GetManualChoices(text, 255) != 0;
        if (editable && (CodeLevel(s) == kVisualLevelControl || !m_etatProtect)) {
            s.state = S::ValueEntry;
            s.character = "0";
            // Emptied on purpose: DrawValueEntry fills an empty text with the current value or
            // position. The mode starts at typing, whatever the last edit ended with.
            m_editValue.clear();
            m_editMode = 1;
        }
        break;
    }
    case 4:
        s.state = S::StatusLists;
        break;
    default:
        break;
    }
    Redraw(socket, false);
}

// Common way out of the value screen, both after setting and after giving up. m_editMode is left
// alone, as KeyResources sets it when the next edit starts.
void TNodVisualStd::BackToResources(TSocketVisual& socket, TSession& s, bool inPlace)
{
    s.character = "0";
    m_editValue.clear();
    s.state = S::Resources;
    Redraw(socket, inPlace);
}

void TNodVisualStd::KeyValueEntry(TSocketVisual& socket, TSession& s, int key)
{
    auto* resource = static_cast<TNodRess*>(SessionResource(s));
    std::string text;
    // Asked again on each key, because the resource can change or vanish while the operator is
    // editing.
    const int kind = resource != nullptr ? resource->GetManualChoices(text, 255) : 0;
    if (kind == 0) {
        if (resource == nullptr) BackToResources(socket, s, false);
        return;
    }
    if (kind == 1) {
        const std::vector<TChoice> choices = ParseChoices(text);
        const int count = static_cast<int>(choices.size());
        const int position = std::atoi(m_editValue.c_str());
        // Answers with an empty text outside the list, which the keys below use as the sign that
        // the end is reached. A choice without a label counts as an end too.
        const auto labelAt = [&](int n) {
            return n >= 1 && n <= count ? choices[static_cast<std::size_t>(n - 1)].label : std::string();
        };
        switch (key) {
        case 1:
            m_editValue = std::to_string(labelAt(position + 1).empty() ? 1 : position + 1);
            return Redraw(socket, true);
        case 2:
            // Going back stops at position 1, while going forwards returns to 1 after the last:
            // with three choices 1, 2, 3, 1 forwards and 3, 2, 1, 1 backwards.
            m_editValue = std::to_string(labelAt(position - 1).empty() ? 1 : position - 1);
            return Redraw(socket, true);
        case 3:
            // The resource receives the code of the choice and not its label or position. A
            // position outside the list sets nothing, yet the screen is left all the same.
            if (position >= 1 && position <= count)
                resource->SetValueFromText(choices[static_cast<std::size_t>(position - 1)].code);
            return BackToResources(socket, s, false);
        case 4:
            return BackToResources(socket, s, false);
        default:
            return;
        }
    }
    const bool analog = resource->As<TNodRessBasicAnalog>() != nullptr;
    switch (m_editMode) {
    case 1:
        switch (key) {
        case 1:
            s.character = std::string(1, CharDown(s.character.empty() ? '0' : s.character.front(), true));
            return Redraw(socket, true);
        case 2:
            s.character = std::string(1, CharUp(s.character.empty() ? '0' : s.character.front(), true));
            return Redraw(socket, true);
        case 3:
            // Adds the character chosen with keys 1 and 2 to the end of the text and ignores it
            // once 255 are reached.
            if (m_editValue.size() < 255) m_editValue += s.character;
            return Redraw(socket, true);
        case 4:
            m_editMode = 2;
            return Redraw(socket, analog);
        default:
            return;
        }
    case 2:
        if (analog) {
            switch (key) {
            case 1:
                // The prefix makes the value a forced one: "12,5" is sent as "#12,5" for manual,
                // while key 2 sends it bare for automatic.
                resource->SetValueFromText("#" + m_editValue);
                return BackToResources(socket, s, false);
            case 2:
                resource->SetValueFromText(m_editValue);
                return BackToResources(socket, s, false);
            case 3:
                // Cleared to "0" and not to an empty text, since the next draw would fill an empty
                // one with the resource's present value.
                m_editValue = "0";
                return Redraw(socket, true);
            case 4:
                m_editMode = 3;
                return Redraw(socket, false);
            default:
                return;
            }
        }
        switch (key) {
        case 1:
            resource->SetValueFromText(m_editValue);
            return BackToResources(socket, s, false);
        case 2:
            // Leaves without setting anything, while key 4 keeps the text and goes back to typing.
            m_editMode = 1;
            return BackToResources(socket, s, true);
        case 4:
            m_editMode = 1;
            return Redraw(socket, false);
        default:
            return;
        }
    default:
        // Mode 3 is entered from the analog branch of mode 2, so for other resources keys are
        // ignored here.
        if (!analog) return;
        switch (key) {
        case 1:
            m_editMode = 1;
            return BackToResources(socket, s, true);
        case 2:
            m_editMode = 1;
            return Redraw(socket, false);
        default:
            return;
        }
    }
}

void TNodVisualStd::KeyCodeEntry(TSocketVisual& socket, TSession& s, int key)
{
    const char c = s.character.empty() ? '0' : s.character.front();
    switch (key) {
    case 1:
        // No comma in the ring, so only digits can be entered; a configured code with other
        // characters cannot be typed on this screen.
        s.character = std::string(1, CharDown(c, false));
        return Redraw(socket, true);
    case 2:
        s.character = std::string(1, CharUp(c, false));
        return Redraw(socket, true);
    case 3:
        // Digits go straight into session.code, the same text CodeLevel reads, so nothing has to
        // be copied once the code is accepted.
        if (s.code.size() < kCodeMax) s.code += c;
        return Redraw(socket, true);
    case 4:
        // Sets the next state, either the pending menu or the main menu, and leaves the redraw to
        // this handler.
        ValidateCode(socket, s);
        s.character = "0";
        return Redraw(socket, false);
    default:
        return;
    }
}

void TNodVisualStd::ValidateCode(TSocketVisual& socket, TSession& s)
{
    // Empty configured codes are ruled out first, because an empty entry would compare as equal to
    // them.
    const bool cons = !m_codeCons.empty() && SameCode(s.code, m_codeCons);
    const bool comm = !m_codeComm.empty() && SameCode(s.code, m_codeComm);
    if (!s.code.empty() && (cons || comm)) {
        s.state = s.pending;
        return;
    }
    Refuse(socket);
    s.state = S::MainMenu;
    // The wrong text must not stay in the session, or the next attempt would add its digits to it.
    s.code.clear();
}

void TNodVisualStd::KeyHistories(TSocketVisual& socket, TSession& s, int key)
{
    switch (key) {
    case 1:
        SelectTrace(true);
        break;
    case 2:
        SelectTrace(false);
        break;
    case 3:
        if (CurrentTrace() == nullptr) return;
        // Read before the state changes, so the first draw of the record screen already has its
        // data. If nothing can be read, the screen opens with blank lines.
        ReadLatestRecord();
        s.state = S::HistoryRecord;
        break;
    case 4:
        s.state = S::MainMenu;
        break;
    default:
        break;
    }
    Redraw(socket, false);
}

void TNodVisualStd::KeyHistoryRecord(TSocketVisual& socket, TSession& s, int key)
{
    switch (key) {
    case 1:
        // A failed step leaves the members untouched, so the redraw below shows the same record
        // again after the refusal.
        if (!StepRecord(true)) Refuse(socket);
        break;
    case 2:
        if (!StepRecord(false)) Refuse(socket);
        break;
    case 3:
        ReadLatestRecord();
        break;
    case 4:
        s.state = S::MainMenu;
        break;
    default:
        break;
    }
    Redraw(socket, false);
}

namespace {

// The record of a selection read backwards (fromEnd) or forwards, and the one after it in the same
// direction (for the variation); false when none.
bool ReadRecords(TTrace& trace, TraceRecord& first, TraceRecord* second)
{
    const bool analog = trace.IsAnalog();
    const auto read
        = [&](TraceRecord& record) { return analog ? trace.ReadNextAnalog(record) : trace.ReadNextDigital(record); };
    const bool got = read(first);
    // A date of 0 marks the second record as missing, which ReadLatestRecord tests before it
    // computes a variation.
    if (got && second != nullptr && !read(*second)) second->date = 0;
    // Ends the selection whether or not a record came, so each call needs a fresh SelectRange
    // before it.
    trace.EndRead();
    return got;
}

// Far enough ahead of any record.
TKernelTime Future() { return NowLocal() + 10 * 366 * kSecondsPerDay; }

} // namespace

void TNodVisualStd::ReadLatestRecord()
{
    // Cleared first, so each early return leaves a screen without a record rather than with an old
    // one.
    m_recordRead = false;
    m_variation = 0.0;
    TNodFnctTrace* block = CurrentTrace();
    TTrace* trace = block != nullptr ? block->Trace() : nullptr;
    // Selects the whole trace from its end: the first record read is the newest and the second the
    // one before it.
    if (trace == nullptr || !trace->SelectRange(0, Future(), false, true)) return;
    TraceRecord record;
    TraceRecord before;
    if (!ReadRecords(*trace, record, &before)) return;
    m_recordRead = true;
    m_recordStatus = record.status;
    m_recordDate = static_cast<TKernelTime>(record.date);
    m_recordDigital = record.digital != 0;
    m_recordAnalog = record.analog;
    // Skipped without an earlier record or when its value is 0, which would divide by zero. From
    // 80 to 100 gives +25 percent; dividing by the absolute value keeps the sign of the change, so
    // -50 to -40 gives +20.
    if (before.date != 0 && before.analog != 0.0)
        m_variation = (record.analog - before.analog) / std::fabs(before.analog) * 100.0;
}

// Moves to the record next to the one shown, in either direction. It needs a record already read,
// and it changes the members only after a new one was found.
bool TNodVisualStd::StepRecord(bool next)
{
    TNodFnctTrace* block = CurrentTrace();
    TTrace* trace = block != nullptr ? block->Trace() : nullptr;
    if (trace == nullptr || !m_recordRead) return false;
    // Kept before the members are overwritten, as the variation compares with the record seen
    // before this step. Stepping back from 100 to 80 therefore shows -20 percent.
    const double previous = m_recordAnalog;
    TraceRecord record;
    bool got = false;
    if (next) {
        // Starting one second later leaves out the record shown; going back ends one second
        // earlier for the same reason. Records sharing the second of the one shown are passed
        // over.
        got = trace->SelectRange(m_recordDate + 1, Future(), false, false) && ReadRecords(*trace, record, nullptr);
    } else if (m_recordDate > 0) {
        got = trace->SelectRange(0, m_recordDate - 1, false, true) && ReadRecords(*trace, record, nullptr);
        // Takes a record that is not older than the one shown as no result, so a step back cannot
        // stay in place.
        if (got && static_cast<TKernelTime>(record.date) >= m_recordDate) got = false;
    }
    if (!got) return false;
    m_recordStatus = record.status;
    m_recordDate = static_cast<TKernelTime>(record.date);
    m_recordDigital = record.digital != 0;
    m_recordAnalog = record.analog;
    // The change from the record shown before, in percent of it.
    m_variation = previous != 0.0 ? (record.analog - previous) / std::fabs(previous) * 100.0 : 0.0;
    return true;
}

// ---- TNodRessKelBusVisual --------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessKelBusVisual::kProps[] = {
    NodProp(M::Visual, "Visual", TNodVisualStd::StaticClass, kRessPropSaved),
    NodProp(M::SetList, "SetList", TNodSet::StaticClass, kAttrDefault | kAttrByParent),
    NodProp(M::ToggleBeep, "ToggleBeep", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(3, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessKelBusVisual, TNodRessKelBusSite,
    ClassInfoFixed(1, TNodRessKelBusVisual::kClassCode, kDefaultIcon, TVisualText::ModuleCaption))

TNodVisualStd* TNodRessKelBusVisual::Terminal() const
{
    TNod* child = const_cast<TNodRessKelBusVisual*>(this)->ChildById(M::Visual);
    // Null when the child is missing or of another class, so callers have to test the result.
    return child != nullptr ? child->As<TNodVisualStd>() : nullptr;
}

TNodSet* TNodRessKelBusVisual::SetList() const
{
    TNod* child = const_cast<TNodRessKelBusVisual*>(this)->ChildById(M::SetList);
    return child != nullptr ? child->As<TNodSet>() : nullptr;
}

TNodScreen* TNodRessKelBusVisual::VisualScreen() const { return Terminal(); }

bool TNodRessKelBusVisual::ToggleBeep() const
{
    TNod* child = const_cast<TNodRessKelBusVisual*>(this)->ChildById(M::ToggleBeep);
    auto* input = child != nullptr ? child->As<TNodPropIOInBoolean>() : nullptr;
    // A missing input reads as off.
    return input != nullptr && input->Read();
}

void TNodRessKelBusVisual::SetToggleBeep(bool on)
{
    if (TNod* input = ChildById(M::ToggleBeep)) (void)input->SetBool(on);
}

bool TNodRessKelBusVisual::AddSet(TNod* node)
{
    TNodSet* list = SetList();
    // Refuses null, nodes that are not sets, and the list itself, which would otherwise become its
    // own member.
    if (node == nullptr || list == nullptr || node == list || node->As<TNodSet>() == nullptr) return false;
    // The list holds the set itself: TNodSet::Add would take its members instead.
    (void)node->Subscribe(*list);
    // The answer is read back from the list, so a subscription that did not take effect is
    // reported as false.
    return list->Contains(node);
}

bool TNodRessKelBusVisual::RemoveSet(TNod* node)
{
    TNodSet* list = SetList();
    if (node == nullptr || list == nullptr || !list->Contains(node)) return false;
    // Sessions may still point to the removed set; SessionSet notices at the next use that it is
    // no longer listed.
    node->Unsubscribe(*list);
    return true;
}

void TNodRessKelBusVisual::PropChanged(TNod& node)
{
    TNodRessKelBusSite::PropChanged(node);
    // Recognises the input by its address and passes its new state to the terminal, which is how a
    // change from outside reaches the buzzer.
    if (&node == ChildById(M::ToggleBeep))
        if (TNodVisualStd* terminal = Terminal()) terminal->SetBuzzer(ToggleBeep());
}

void RegisterVisualStdClasses(TNodClassRegistry& registry)
{
    // The module declares a child of the terminal class, so the two are registered together.
    registry.Register(TNodVisualStd::StaticClass());
    registry.Register(TNodRessKelBusVisual::StaticClass());
}
