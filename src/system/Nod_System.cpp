/*
 * Shows the program and its machine as a tree of properties and hands written values on to the
 * kernel, the clock and the platform. The property tables name the method a read or a write calls;
 * a write that changes something announces it with ChangedById. The life of the nodes runs through
 * StateChanged: Create sets defaults and publishes the system and preferences nodes in
 * SystemContext, Start makes the menus and starts the clock's tick, Destroy withdraws the
 * published nodes. A web request enters at TNodSystem::WriteHTMLPage, which applies uploads,
 * actions and fields before it writes the page chosen by mode. ExportConfig and ImportConfig move
 * the configuration as a QK2 container, both with ConfigurationKey().
 */
#include "system/Nod_System.h"

#include "html/GUI.h"
#include "html/GUI_Menu.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "html/HTMLWriters.h"
#include "ipnet/Net_Hard.h"
#include "ipstack/TcpipContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/Hard.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Memory.h"
#include "kernel/K2QK2.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2Version.h"
#include "platform/os/Memory.h"
#include "resources/ResourcesContext.h"
#include "system/Main_Explore.h"
#include "system/Nod_DorvanHTMLMenu.h"
#include "system/Srv_Process.h"
#include "system/SystemContext.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

namespace {

// Attribute bytes of the properties.
constexpr std::uint8_t kPropReadOnly = 151;
constexpr std::uint8_t kPropSaved = 183;
constexpr std::uint8_t kPropFigure = 159;
constexpr std::uint8_t kPropProcedure = 167;
constexpr std::uint8_t kPropFigureWritable = 191;

constexpr std::size_t kTextMax = 63;
// WriteUtc passes this to ClockSetIfDiffers with the written time, as the difference that is let
// pass without setting the clock.
constexpr std::uint16_t kClockSetTolerance = 30;
constexpr std::int32_t kDefaultQopPort = 81;
constexpr std::int32_t kDefaultTestDelay = 300;
constexpr int kDateStyle = 2;
constexpr std::string_view kDefaultHelpLink = "https://dorvan.example/help/";
// MailPasswordForReader shows this text and WriteMailPassword recognises it. Both must use the
// same constant, or a page posted back unchanged would store the mask as the new password.
constexpr std::string_view kMasked = "********";
// The restart asked on the Maintenance page waits this long, so that its answer reaches the browser.
constexpr std::int32_t kRestartDelaySeconds = 2;
constexpr int kTextRestartNote = 2463800; // "The system restarts: the session ends"

// Counts bytes. Start 0 is valid for an empty text too, so substr cannot throw, and a text shorter
// than n comes back whole.
std::string Cut(std::string_view text, std::size_t n) { return std::string(text.substr(0, n)); }

bool Masked(const TNod& node)
{
    // An export runs inside a page request, so a current page alone does not prove that the value
    // is about to be shown. Without the SavingConfig test, an exported configuration would hold
    // the eight asterisks in place of the password.
    const TNodRoot* root = node.Root();
    return HTMLCurrent() != nullptr && !(root != nullptr && root->SavingConfig());
}

// A button that asks first and then posts "ValConf" with the page's own form: never a link.
void WriteConfirmPostButton(THTMLBuffer& html, int action, std::string_view caption)
{
    std::string question(caption);
    // The question stands between single quotes in the script, and an apostrophe would end that
    // text early. "Erase today's log" is therefore asked as "Erase today s log", while the button
    // itself keeps the caption unchanged.
    std::replace(question.begin(), question.end(), '\'', ' ');
    html.Tag("<button type=\"button\"");
    // The script adds the hidden field to forms[0], the first form of the page, wherever the
    // button stands. On the Maintenance page that is the header's form, even for the button in the
    // box "Others", so no other form may be written before it.
    html.Attr("onclick",
        "if(confirm('" + question
            + " ?')){var MyIn=document.createElement('input');MyIn.type='hidden';MyIn.name='ValConf';MyIn.value='"
            + std::to_string(action) + "';document.forms[0].appendChild(MyIn);document.forms[0].submit();}");
    html.Tag(">");
    html.Text(caption);
    html.Tag("</button>");
}

// The action a page's form posted in "ValConf"; 0 for none or for a request that is no POST.
int PostedAction(THTMLBuffer& html)
{
    html.RemoveQueryParam("ValConf"); // a link or a reload never acts
    if (!html.PostedData()) return 0;
    std::string value;
    // The answer 0 means "no action", so an action number must never be 0.
    if (!html.FindPostedField("ValConf", value, 8)) return 0;
    return StrToIntS(value);
}

// A button of the page's own form that posts the button code (as "BP_<code>") with the form.
void WriteFormButton(THTMLBuffer& html, int code, std::string_view caption)
{
    html.Tag("<button type=\"submit\"");
    html.Attr("name", THTMLBuffer::ButtonName(code));
    html.Tag(" value=\"1\">");
    html.Text(caption);
    html.Tag("</button>");
}

} // namespace

// Null until the node has had its Create command and again after Destroy, so a caller tests the
// answer before using it.
TNodSystem* SystemNode() { return SystemContext().systemNode; }
TNodSystemPreferences* PreferencesNode() { return SystemContext().preferencesNode; }
std::uint8_t WorkAreaSize() { return SystemContext().workAreaSize; }

// ---------------------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodPropRestart, TNodPropProcedure, TNodPropProcedure::StaticClass().Info())

DORVAN_NOD_CLASS_DEF(TNodHardSystem, TNodProperty, ClassInfoDefault(7, 0))

bool TNodHardSystem::GetValue(QodValue& value)
{
    // The network hardware node may not exist; the property then still answers, with "?".
    TNodHard* hard = TcpipContext().hard;
    QodSetString(value, hard != nullptr ? hard->GetPlatformName() : std::string("?"));
    return true;
}

// ---- Exec -------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodSystemExec::kProps[] = {
    NodProp(TExecProp::Reset, "Reset", TNodPropRestart::StaticClass, kPropProcedure),
    NodProp(TExecProp::Start, "Start", TNodPropVirtualString::StaticClass, kPropFigure)
        .Get<&TNodSystemExec::StartText>(),
    NodProp(TExecProp::Object, "Object", TNodPropVirtualLong::StaticClass, kPropFigure)
        .Get<&TNodSystemExec::ObjectCount>(),
    NodProp(TExecProp::Task, "Task", TNodPropVirtualLong::StaticClass, kPropReadOnly).Get<&TNodSystemExec::TaskCount>(),
    NodProp(TExecProp::LoopMin, "LoopMin", TNodPropVirtualLong::StaticClass, kPropFigureWritable)
        .Get<&TNodSystemExec::ReadCycle>()
        .Set<&TNodSystemExec::WriteCycle>(),
    NodProp(TExecProp::LoopAverage, "LoopAverage", TNodPropVirtualLong::StaticClass, kPropFigureWritable)
        .Get<&TNodSystemExec::ReadCycle>()
        .Set<&TNodSystemExec::WriteCycle>(),
    NodProp(TExecProp::LoopMax, "LoopMax", TNodPropVirtualLong::StaticClass, kPropFigureWritable)
        .Get<&TNodSystemExec::ReadCycle>()
        .Set<&TNodSystemExec::WriteCycle>(),
    NodProp(TExecProp::Debug, "Debug", TNodPropVirtualString::StaticClass, kPropSaved)
        .Get<&TNodSystemExec::DebugText>()
        .Set<&TNodSystemExec::WriteDebug>(),
};
DORVAN_NOD_CLASS_DEF(TNodSystemExec, TNodProperty, ClassInfoDefault(0, 0))

void TNodSystemExec::StateChanged(TNodCommand kind)
{
    TNodProperty::StateChanged(kind);
    if (kind == TNodCommand::Start) {
        if (THard* hard = HardPlatform()) hard->SetDebugText("");
        // Adds the enabled bit to the attributes and keeps the others, which come from the
        // property table.
        if (TNod* reset = ChildById(TExecProp::Reset)) reset->SetAttrib(reset->Attrib() | kAttrEnabled);
    }
}

std::string TNodSystemExec::StartText() const { return SecondsToText(UtcToLocal(ClockStartTime()), kDateStyle); }

std::int32_t TNodSystemExec::ObjectCount() const
{
    const TNodRoot* root = Root();
    // A node that is not in a tree has no root, and the figure then reads 0; TaskCount and the
    // cycle figures do the same.
    return root != nullptr ? static_cast<std::int32_t>(root->NodeCount()) : 0;
}

std::int32_t TNodSystemExec::TaskCount() const
{
    const TNodRoot* root = Root();
    return root != nullptr ? root->TickCount() : 0;
}

bool TNodSystemExec::ReadCycle(std::int32_t id, QodValue& value)
{
    const TNodRoot* root = Root();
    std::int32_t figure = 0;
    if (root != nullptr) {
        // One method serves three properties and tells them apart by the id. LoopMax is the
        // remaining case, so another property bound to this method would read the maximum unless
        // it gets a branch of its own.
        figure = id == TExecProp::LoopMin  ? root->MinCycle()
            : id == TExecProp::LoopAverage ? root->MeanCycle()
                                           : root->MaxCycle();
    }
    QodSetLong(value, figure);
    return true;
}

bool TNodSystemExec::WriteCycle(std::int32_t id, const QodValue& value)
{
    // The cycle figures are 16-bit counters of the root: a value they cannot hold is refused rather than
    // stored wrapped.
    TNodRoot* root = Root();
    const std::int32_t figure = QodGetLong(value);
    // 65535 is the largest figure taken. 65536 cast to 16 bits would become 0, and -1 would become
    // 65535.
    if (root == nullptr || figure < 0 || figure > std::numeric_limits<std::uint16_t>::max()) return false;
    const auto stored = static_cast<std::uint16_t>(figure);
    if (id == TExecProp::LoopMin) root->SetMinCycle(stored);
    if (id == TExecProp::LoopAverage) root->SetMeanCycle(stored);
    if (id == TExecProp::LoopMax) root->SetMaxCycle(stored);
    ChangedById(id);
    return true;
}

std::string TNodSystemExec::DebugText() const
{
    return HardPlatform() != nullptr ? HardPlatform()->DebugText() : std::string();
}

void TNodSystemExec::WriteDebug(std::int32_t id, const QodValue& value)
{
    // The text is cut to 255 bytes before the platform gets it. The change is announced without
    // comparing old and new, unlike WriteIdentity and WriteUrl.
    if (HardPlatform() != nullptr) HardPlatform()->SetDebugText(Cut(QodValueToText(value), 255));
    ChangedById(id);
}

void TNodSystemExec::PropChanged(TNod& node)
{
    // The handler is written for calls about this node as well as its properties, hence the first
    // test. Writing false to Reset does nothing. The restart is asked for at once here, whereas
    // the Maintenance page uses RestartIn with a delay.
    if (&node != this && node.ID() == TExecProp::Reset && node.GetBool() && HardPlatform() != nullptr)
        HardPlatform()->Restart();
}

// ---- Memory -----------------------------------------------------------------------------------------

namespace {

// Figures in bytes as Long values: saturated, never wrapped.
std::int32_t SaturatedLong(std::uint64_t n)
{
    // The minimum is taken in 64 bits, before the cast. 5 GB (5368709120 bytes) reads as
    // 2147483647, where a plain cast would give 1073741824, a believable but false figure.
    return static_cast<std::int32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::int32_t>::max()));
}

THard::TMemoryStatus PlatformMemoryStatus()
{
    const THard* hard = HardPlatform();
    // Without a platform the record is value-initialised, so the counts read from it are those of
    // an empty record and not leftover memory.
    return hard != nullptr ? hard->MemoryStatus() : THard::TMemoryStatus {};
}

} // namespace

// The machine's memory and this process's share as the operating system reports them, the block count
// from the kernel allocator's own counter: no figure here is made up.
constinit const TNodPropDecl TNodSystemMemory::kProps[] = {
    NodProp(TMemoryProp::BusyCount, "BusyCount", TNodPropVirtualLong::StaticClass, kPropFigure)
        .Get<&TNodSystemMemory::BusyCount>(),
    NodProp(TMemoryProp::BusySize, "BusySize", TNodPropVirtualLong::StaticClass, kPropFigure)
        .Get<&TNodSystemMemory::BusySize>(),
    NodProp(TMemoryProp::FreeCount, "FreeCount", TNodPropVirtualLong::StaticClass, kPropFigure)
        .Get<&TNodSystemMemory::FreeCount>(),
    NodProp(TMemoryProp::FreeSize, "FreeSize", TNodPropVirtualLong::StaticClass, kPropFigure)
        .Get<&TNodSystemMemory::FreeSize>(),
    NodProp(TMemoryProp::Error, "Error", TNodPropVirtualLong::StaticClass, kPropFigure)
        .Get<&TNodSystemMemory::ErrorCount>(),
    NodProp(TMemoryProp::Free, "Free", TNodPropVirtualString::StaticClass, kPropFigure)
        .Get<&TNodSystemMemory::FreeText>(),
};
DORVAN_NOD_CLASS_DEF(TNodSystemMemory, TNodProperty, ClassInfoDefault(4, 0))

bool TNodSystemMemory::GetValue(QodValue& value)
{
    QodSetLong(value, SaturatedLong(OsMemoryFigures().totalBytes));
    return true;
}

// The count and the size next to it have different sources: the kernel allocator's live blocks,
// and the resident bytes of the process from the operating system. Dividing one by the other gives
// no average block size.
std::int32_t TNodSystemMemory::BusyCount() const { return SaturatedLong(KernelLiveBlocks()); }
std::int32_t TNodSystemMemory::BusySize() const { return SaturatedLong(OsMemoryFigures().residentBytes); }
std::int32_t TNodSystemMemory::FreeCount() const { return SaturatedLong(PlatformMemoryStatus().freeCount); }
std::int32_t TNodSystemMemory::FreeSize() const { return SaturatedLong(OsMemoryFigures().availableBytes); }
std::int32_t TNodSystemMemory::ErrorCount() const { return SaturatedLong(PlatformMemoryStatus().errorCount); }
std::string TNodSystemMemory::FreeText() const { return std::to_string(OsMemoryFreePercent(OsMemoryFigures())) + "%"; }

// ---- Structure --------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodSystemStructure::kProps[] = {
    NodProp(TStructureProp::Save, "Save", TNodPropProcedure::StaticClass, kPropProcedure),
    NodProp(TStructureProp::Error, "Error", TNodPropVirtualString::StaticClass, kPropFigure)
        .Get<&TNodSystemStructure::ErrorText>(),
    NodProp(TStructureProp::Size, "Size", TNodPropVirtualLong::StaticClass, kPropFigure)
        .Get<&TNodSystemStructure::SavedSize>(),
    NodProp(TStructureProp::File, "File", TNodPropVirtualBLOB::StaticClass, kPropFigureWritable)
        .Get<&TNodSystemStructure::ReadNoBytes>()
        .Set<&TNodSystemStructure::WriteFile>(),
    NodProp(TStructureProp::Jrnl, "Jrnl", TNodPropVirtualBLOB::StaticClass, kPropFigure)
        .Get<&TNodSystemStructure::ReadNoBytes>(),
    NodProp(TStructureProp::Version, "Version", TNodPropVirtualString::StaticClass, kPropFigure)
        .Get<&TNodSystemStructure::VersionText>(),
};
DORVAN_NOD_CLASS_DEF(TNodSystemStructure, TNodProperty, ClassInfoDefault(0, 0))

std::string TNodSystemStructure::ErrorText() const
{
    return HardPlatform() != nullptr ? HardPlatform()->BlockStatusText(kBlockConfiguration) : "";
}

std::int32_t TNodSystemStructure::SavedSize() const
{
    const TNodRoot* root = Root();
    return root != nullptr ? static_cast<std::int32_t>(root->SavedSize()) : 0;
}

bool TNodSystemStructure::ReadNoBytes(QodValue& value)
{
    // A read succeeds but carries no bytes, so File and Jrnl reveal no content this way. The
    // configuration's bytes leave through ExportConfig.
    QodSetBlob(value, nullptr);
    return true;
}

bool TNodSystemStructure::WriteFile(const QodValue& value)
{
    // While the tree is being made or loaded, a value for File is refused. Otherwise loading a
    // tree could replace the stored configuration.
    if (State() != TNodState::Running) return false;
    // A file written here goes through the same checks as an upload of the system page.
    const TBuffer* bytes = value.blob;
    TNodSystem* system = SystemNode();
    return system != nullptr && bytes != nullptr && system->ImportConfig(bytes) == TImportResult::None;
}

std::string TNodSystemStructure::VersionText() const
{
    const TNodRoot* root = Root();
    // Version 0 means that no container version is known and gives an empty text rather than
    // "0.0.0".
    if (root == nullptr || root->ContainerVersion() == 0) return {};
    char buffer[16];
    const std::uint32_t v = root->ContainerVersion();
    // One byte per part, highest first: 0x010203 gives "1.2.3". The longest text, "255.255.255",
    // takes 12 bytes with its terminator and fits the buffer. Bits above the third byte are not
    // shown.
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u", (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    return buffer;
}

void TNodSystemStructure::PropChanged(TNod& node)
{
    // Save acts like a button: writing true saves the whole tree, writing false does nothing. The
    // outcome is not returned here; ErrorText shows the state of the block.
    if (&node != this && node.ID() == TStructureProp::Save && node.GetBool()) (void)SaveRootConfig(Root());
}

// ---- Clock ------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodSystemClock::kProps[] = {
    NodProp(TClockProp::Year, "Year", TNodPropVirtualSmall::StaticClass, kPropReadOnly)
        .Get<&TNodSystemClock::DateField<&DateRec::year>>(),
    NodProp(TClockProp::Month, "Month", TNodPropVirtualSmall::StaticClass, kPropReadOnly)
        .Get<&TNodSystemClock::DateField<&DateRec::month>>(),
    NodProp(TClockProp::Day, "Day", TNodPropVirtualSmall::StaticClass, kPropReadOnly)
        .Get<&TNodSystemClock::DateField<&DateRec::day>>(),
    NodProp(TClockProp::Hour, "Hour", TNodPropVirtualSmall::StaticClass, kPropReadOnly)
        .Get<&TNodSystemClock::DateField<&DateRec::hour>>(),
    NodProp(TClockProp::Minute, "Minute", TNodPropVirtualSmall::StaticClass, kPropReadOnly)
        .Get<&TNodSystemClock::DateField<&DateRec::minute>>(),
    NodProp(TClockProp::Second, "Second", TNodPropVirtualSmall::StaticClass, kPropReadOnly)
        .Get<&TNodSystemClock::DateField<&DateRec::second>>(),
    NodProp(TClockProp::Tick, "Tick", TNodPropVirtualShort::StaticClass, kPropReadOnly).Get<&TNodSystemClock::TickMs>(),
    NodProp(TClockProp::DayOfYear, "DayOfYear", TNodPropVirtualShort::StaticClass, kPropReadOnly)
        .Get<&TNodSystemClock::DayOfYearNumber>(),
    NodProp(TClockProp::DayOfWeek, "DayOfWeek", TNodPropVirtualSmall::StaticClass, kPropReadOnly)
        .Get<&TNodSystemClock::DayOfWeekNumber>(),
    NodProp(TClockProp::GMT, "GMT", TNodPropVirtualSmall::StaticClass, kPropSaved)
        .Get<&TNodSystemClock::TimeZoneHours>()
        .Set<&TNodSystemClock::WriteTimeZone>(),
    NodProp(TClockProp::WinSum, "WinSum", TNodPropVirtualBoolean::StaticClass, kPropSaved)
        .Get<&TNodSystemClock::SummerTime>()
        .Set<&TNodSystemClock::WriteSummerTime>(),
    NodProp(TClockProp::UTC, "UTC", TNodPropVirtualLong::StaticClass, kPropSaved)
        .Get<&TNodSystemClock::UtcSeconds>()
        .Set<&TNodSystemClock::WriteUtc>(),
};
DORVAN_NOD_CLASS_DEF(TNodSystemClock, TNodProperty, ClassInfoDefault(7, 0))

void TNodSystemClock::StateChanged(TNodCommand kind)
{
    TNodProperty::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create: {
        // Defaults of a new clock node: summer time on and zone +1. The zone is set through the
        // property, so it passes through WriteTimeZone and reaches the kernel like a value written
        // later.
        SetSummerHour(true);
        QodValue gmt;
        QodSetSmall(gmt, 1);
        (void)SetPropValue(TClockProp::GMT, gmt);
        break;
    }
    case TNodCommand::Start:
        (void)ClockPoll();
        // The present second and date are noted before ticking begins. The first Tick then
        // compares with a real date and does not announce fields that never changed.
        m_local = NowLocal();
        m_date = SecondsToDate(m_local);
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        Tick();
        break;
    default:
        break;
    }
}

void TNodSystemClock::Tick()
{
    const std::int32_t previous = m_local;
    m_local = NowLocal();
    // Several ticks can fall within one second; nothing is announced until the local second has
    // moved.
    if (m_local == previous) return;
    TickIn(990);
    // The old date is copied before m_date is replaced, since the comparisons below need both.
    const DateRec old = m_date;
    m_date = SecondsToDate(m_local);
    // From the second up, each field is told only when every smaller one changed with it.
    ChangedById(TClockProp::Second);
    // From 10:59:59 to 11:00:00 the second, the minute and the hour are announced, and the method
    // leaves at the unchanged day. From 10:59:58 to 10:59:59 only the second is.
    if (m_date.minute == old.minute) return;
    ChangedById(TClockProp::Minute);
    if (m_date.hour == old.hour) return;
    ChangedById(TClockProp::Hour);
    if (m_date.day == old.day) return;
    ChangedById(TClockProp::Day);
    ChangedById(TClockProp::DayOfYear);
    ChangedById(TClockProp::DayOfWeek);
    if (m_date.month == old.month) return;
    ChangedById(TClockProp::Month);
    if (m_date.year == old.year) return;
    ChangedById(TClockProp::Year);
}

bool TNodSystemClock::GetValue(QodValue& value)
{
    // Reads the time afresh instead of using m_local, so the value is right even between two
    // ticks.
    QodSetString(value, SecondsToText(NowLocal(), kDateStyle));
    return true;
}

bool TNodSystemClock::SetValue(const QodValue& value)
{
    const TNodRoot* root = Root();
    // A saved tree brings the time at which it was saved. It is accepted without effect, so
    // loading goes on and the clock is not put back to that moment.
    if (root != nullptr && root->Loading()) return true;
    const std::string text = QodValueToText(value);
    const TKernelTime local = TextToSeconds(text, kDateStyle);
    // Zero or less is what a text that cannot be read gives, so such a text ends here and the
    // clock is not touched. m_lastSet keeps the reason for WriteClockPage, which a plain false
    // could not tell.
    if (local <= 0) {
        m_lastSet = TClockSetResult::Unreadable;
        return false;
    }
    // The written time is local and Now() is UTC, so it is converted before the comparison. An
    // equal second succeeds without asking the platform to set anything.
    if (LocalToUtc(local) == Now()) {
        m_lastSet = TClockSetResult::Unchanged;
        return true;
    }
    if (!ClockSetFromDate(local, 0)) {
        m_lastSet = TClockSetResult::Refused;
        return false;
    }
    m_lastSet = TClockSetResult::Set;
    // Sent from the root, and only after the clock has really been set; an unchanged or refused
    // time sends no command.
    if (TNodRoot* running = Root()) running->Command(TNodCommand::ClockSet);
    return true;
}

std::int16_t TNodSystemClock::TickMs() const { return static_cast<std::int16_t>(ClockMs()); }
std::int16_t TNodSystemClock::DayOfYearNumber() const { return static_cast<std::int16_t>(DayOfYear(m_date)); }
std::int8_t TNodSystemClock::DayOfWeekNumber() const { return static_cast<std::int8_t>(WeekDay(NowLocal())); }
std::int8_t TNodSystemClock::TimeZoneHours() const { return TimeZone(); }
bool TNodSystemClock::SummerTime() const { return SummerHour(); }
std::int32_t TNodSystemClock::UtcSeconds() const { return Now(); }

bool TNodSystemClock::WriteTimeZone(std::int32_t id, const QodValue& value)
{
    // The kernel holds the zone in force, and m_gmt is a working copy. It is refreshed first so
    // that the new value is weighed against the present zone, then handed back; when nothing was
    // stored, SetTimeZone gets the old value again.
    m_gmt = TimeZone();
    const bool stored = StorePropSmallRange(id, value, m_gmt, -13, 12);
    SetTimeZone(m_gmt);
    return stored;
}

bool TNodSystemClock::WriteSummerTime(std::int32_t id, const QodValue& value)
{
    // The same pattern as WriteTimeZone, with a local variable as the working copy: read from the
    // kernel, store through the property helper, give back.
    bool summer = SummerHour();
    const bool stored = StorePropBool(id, value, summer);
    SetSummerHour(summer);
    return stored;
}

void TNodSystemClock::WriteUtc(std::int32_t id, const QodValue& value)
{
    const TNodRoot* root = Root();
    // The saved UTC value belongs to an earlier moment, so loading a tree must not set the clock
    // with it.
    if (root != nullptr && root->Loading()) return;
    // The machine's own clock is never set: the platform layer refuses, and nothing is told then.
    if (ClockSetIfDiffers(QodGetLong(value), kClockSetTolerance)) ChangedById(id);
}

void TNodSystemClock::PropChanged(TNod& node)
{
    if (&node == this) return;
    // A new zone or summer setting changes the local time, so the clock is polled at once rather
    // than at some later moment. Changes of the other fields need no poll.
    if (node.ID() == TClockProp::GMT || node.ID() == TClockProp::WinSum) (void)ClockPoll();
}

// ---- Preferences ------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodSystemPreferences::kProps[] = {
    NodProp(TPrefProp::DefQOPPort, "DefQOPPort", TNodPropLong::StaticClass, kPropSaved),
    NodProp(TPrefProp::DOTestDelay, "DOTestDelay", TNodPropLong::StaticClass, kPropSaved),
    NodProp(TPrefProp::ScSize, "ScSize", TNodPropVirtualShort::StaticClass, kPropSaved)
        .Get<&TNodSystemPreferences::WorkAreaSizeNumber>()
        .Set<&TNodSystemPreferences::WriteWorkAreaSize>(),
    NodProp(TPrefProp::Ping, "Ping", TNodPropBoolean::StaticClass, kPropSaved),
};
DORVAN_NOD_CLASS_DEF(TNodSystemPreferences, TNodProperty, ClassInfoDefault(0, 0))

TNodSystemPreferences::~TNodSystemPreferences()
{
    // The pointer is cleared only if it still names this object: another preferences node may have
    // been published since, and it must stay reachable.
    if (SystemContext().preferencesNode == this) SystemContext().preferencesNode = nullptr;
}

void TNodSystemPreferences::StateChanged(TNodCommand kind)
{
    TNodProperty::StateChanged(kind);
    TSystemContext& system = SystemContext();
    if (kind == TNodCommand::Destroy && system.preferencesNode == this) system.preferencesNode = nullptr;
    if (kind != TNodCommand::Create) return;
    system.preferencesNode = this;
    // Defaults for a new node, set through the child nodes; a child that is missing is passed
    // over.
    if (TNod* port = ChildById(TPrefProp::DefQOPPort)) (void)port->SetLong(kDefaultQopPort);
    if (TNod* delay = ChildById(TPrefProp::DOTestDelay)) (void)delay->SetLong(kDefaultTestDelay);
}

std::int16_t TNodSystemPreferences::WorkAreaSizeNumber() const { return SystemContext().workAreaSize; }

void TNodSystemPreferences::WriteWorkAreaSize(std::int32_t id, const QodValue& value)
{
    // Values outside the range are drawn to its ends: 7 becomes 3 and -1 becomes 0. The range
    // matches the four size names of WriteHTMLPage, so a fifth name needs a higher limit here.
    const std::int32_t size = std::clamp<std::int32_t>(QodGetLong(value), 0, 3);
    std::uint8_t& workAreaSize = SystemContext().workAreaSize;
    // The schema grids of the resources read the size from the resources' context.
    ResourcesContext().screenSize = static_cast<std::uint8_t>(size);
    // The resources' copy is written before this return, so the two contexts agree even when the
    // size itself has not changed. Moving the return up would leave that copy behind in such a
    // case.
    if (size == workAreaSize) return;
    workAreaSize = static_cast<std::uint8_t>(size);
    ChangedById(id);
}

void TNodSystemPreferences::PropChanged(TNod& node)
{
    if (&node == this || node.ID() != TPrefProp::DOTestDelay) return;
    // Keeps the delay at 1 or more. SetLong may bring the change back into this method; the second
    // pass then finds 1 and stops.
    if (node.GetLong() < 1) (void)node.SetLong(1);
}

void TNodSystemPreferences::WriteHTMLPage(THTMLPage& html)
{
    (void)html.ProcessPostedForm();
    html.Clear();
    html.FormBeginHeader("Preferences", GetIcon(), HeaderButtons({ THTMLButton::Validate }), 0, this);
    // One answer of MayWrite for this node serves the check boxes and value rows below, among them
    // the network monitoring box, whose value belongs to the hardware node.
    const bool edit = html.MayWrite(*this);
    html.TitleBoxBegin("Preferences", 0);
    html.FormTableBeginDefault();
    html.WriteSectionRow("Network");
    if (TNodHard* hard = TcpipContext().hard) {
        html.FieldRowBegin("Monitoring of the networks");
        html.WriteNodCheckBox(edit, hard->ChildById(1));
        html.FieldRowEnd();
    }
    html.TableEnd();
    html.TitleBoxEnd();
    html.Tag("<br>");
    html.TitleBoxBegin("Browser", 0);
    html.FormTableBeginDefault();
    html.FieldRowBegin("Work Area Size");
    static constexpr std::array<std::string_view, 4> kSizes
        = { "Small screen 4/3", "Large screen 4/3", "Small screen 16/10", "Large screen 16/10" };
    std::string list;
    // With size 2 in use the list contains "1=Large screen 4/3|#2=Small screen 16/10". The
    // position in kSizes is the value posted back and stored, so the order of the names must not
    // change.
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        if (!list.empty()) list += "|";
        if (i == WorkAreaSize()) list += "#";
        list += std::to_string(i) + "=" + std::string(kSizes[i]);
    }
    html.WriteNodOptionSelect(list, 200, ChildById(TPrefProp::ScSize));
    html.FieldRowEnd();
    html.FieldRowBegin("Control presence of the server");
    html.WriteNodCheckBox(edit, ChildById(TPrefProp::Ping));
    html.FieldRowEnd();
    html.WriteNodValueRow("DefQOPPort", 6, "", ChildById(TPrefProp::DefQOPPort), edit, false);
    html.WriteNodValueRow("DOTestDelay", 6, "", ChildById(TPrefProp::DOTestDelay), edit, false);
    html.TableEnd();
    html.TitleBoxEnd();
}

// ---- System -----------------------------------------------------------------------------------------

// The station's settings and its sub-nodes: the hardware, the program, the memory, the saves, the clock
// and the preferences. The mail password is a secret.
constinit const TNodPropDecl TNodSystem::kProps[] = {
    NodProp(TSystemProp::Id, "Id", TNodPropVirtualString::StaticClass, kPropReadOnly).Get<&TNodSystem::IdText>(),
    NodProp(TSystemProp::Identity, "Identity", TNodPropVirtualString::StaticClass, kPropSaved)
        .Get<&TNodSystem::IdentityText>()
        .Set<&TNodSystem::WriteIdentity>(),
    NodProp(TSystemProp::URL, "URL", TNodPropVirtualString::StaticClass, kPropSaved)
        .Get<&TNodSystem::UrlText>()
        .Set<&TNodSystem::WriteUrl>(),
    NodProp(TSystemProp::Mail, "Mail", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodSystem::m_mail>()
        .Cut(kTextMax)
        .AnswersChange(),
    NodProp(TSystemProp::MailPSWD, "MailPSWD", TNodPropVirtualString::StaticClass, kPropSaved)
        .Get<&TNodSystem::MailPasswordForReader>()
        .Set<&TNodSystem::WriteMailPassword>()
        .Secret(),
    NodProp(TSystemProp::Language, "Language", TNodPropVirtualSmall::StaticClass, kPropSaved)
        .Get<&TNodSystem::LanguageNumber>()
        .Set<&TNodSystem::WriteLanguage>(),
    NodProp(TSystemProp::AutoLanguage, "AutoLanguage", TNodPropVirtualBoolean::StaticClass, kPropSaved)
        .Member<&TNodSystem::m_autoLanguage>()
        .AnswersChange(),
    NodProp(TSystemProp::Wink, "Wink", TNodPropVirtualBoolean::StaticClass, kPropSaved)
        .Get<&TNodSystem::Winking>()
        .Set<&TNodSystem::WriteWink>(),
    NodProp(TSystemProp::HelpLink, "HelpLink", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodSystem::m_helpLink>()
        .Cut(kTextMax)
        .AnswersChange(),
    NodProp(TSystemProp::Hard, "Hard", TNodHardSystem::StaticClass, kPropReadOnly),
    NodProp(TSystemProp::Exec, "Exec", TNodSystemExec::StaticClass, kPropReadOnly),
    NodProp(TSystemProp::Memory, "Memory", TNodSystemMemory::StaticClass, kPropReadOnly),
    NodProp(TSystemProp::Structure, "Structure", TNodSystemStructure::StaticClass, kPropSaved),
    NodProp(TSystemProp::Clock, "Clock", TNodSystemClock::StaticClass, kPropSaved),
    NodProp(TSystemProp::Pref, "Pref", TNodSystemPreferences::StaticClass, kPropSaved),
};
DORVAN_NOD_CLASS_DEF(TNodSystem, TNodProperty, ClassInfo(7, 80, kDefaultIcon, 0))

TNodSystem::~TNodSystem()
{
    // Only the node that is still published withdraws itself. The Destroy command does the same
    // earlier; the destructor covers a node deleted without that command.
    if (SystemContext().systemNode == this) SystemContext().systemNode = nullptr;
}

void TNodSystem::StateChanged(TNodCommand kind)
{
    TNodProperty::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        SystemContext().systemNode = this;
        m_importResult = TImportResult::None;
        m_helpLink = kDefaultHelpLink;
        break;
    case TNodCommand::Start:
        IntlSetLanguage(IntlLanguage());
        // Done at Start rather than at Create, because the entries point to children of this node,
        // the network hardware and the process folder, which must be there by then.
        AddMenuEntries();
        break;
    case TNodCommand::Destroy:
        if (SystemContext().systemNode == this) SystemContext().systemNode = nullptr;
        break;
    default:
        break;
    }
}

void TNodSystem::AddMenuEntries()
{
    // Top menu 3, "Configuration": the station's pages; the explorer for expert administrators.
    constexpr std::uint16_t kMenu = 3 * 256;
    constexpr std::int32_t kMaintenancePage = 4;
    constexpr std::int32_t kExplorePage = -1;
    // The entry for this node with page 0 is the first one added below, so finding it means that
    // this method has already run. Returning here also passes over the entries of "DVMenu".
    if (GUIMenuFindEntryByTarget(this, 0) != nullptr) return; // made already (a second start)
    (void)GUIMenuAddEntry(kMenu, 3, 0, nullptr, false, 0, this, TGUIText::MenuSystem);
    (void)GUIMenuAddEntry(kMenu, 4, 0, nullptr, false, 0, ChildById(TSystemProp::Pref), TGUIText::Preferences);
    (void)GUIMenuAddEntry(kMenu, 4, 0, nullptr, false, 0, ChildById(TSystemProp::User), TGUIText::User);
    (void)GUIMenuAddEntry(kMenu, 3, 0, nullptr, false, 0, TcpipContext().hard, TGUIText::Network);
    (void)GUIMenuAddEntry(kMenu, 3, 0, nullptr, false, kMaintenancePage, this, TGUIText::Maintenance);
    (void)GUIMenuAddEntry(kMenu, 4, 2, nullptr, true, kExplorePage, Root(), TGUIText::Explorer);
    // Top menu 5, "System": the tool's own pages.
    if (TNodProcess* process = ProcessNode())
        if (TNod* pages = process->ChildByName("DVMenu"))
            if (auto* menu = pages->As<TNod_DorvanHTMLMenu>()) menu->AddMenuEntries();
}

bool TNodSystem::GetValue(QodValue& value)
{
    QodSetString(value, ProductBuildText());
    return true;
}

std::string TNodSystem::IdText() const { return IdToStr(KernelConfig().ID); }
std::string TNodSystem::IdentityText() const { return KernelIdentityText(); }
std::string TNodSystem::UrlText() const { return KernelUrlText(); }

void TNodSystem::WriteIdentity(std::int32_t id, const QodValue& value)
{
    // The text is cut before it is compared. One longer than 63 bytes whose first 63 equal the
    // stored identity is therefore no change, and nothing is announced.
    const std::string text = Cut(QodValueToText(value), kTextMax);
    if (text == KernelIdentityText()) return;
    SetKernelIdentityText(text);
    ChangedById(id);
}

void TNodSystem::WriteUrl(std::int32_t id, const QodValue& value)
{
    // As for the identity: cut first, then compared, so the comparison is with what would really
    // be stored.
    const std::string text = Cut(QodValueToText(value), kTextMax);
    if (text == KernelUrlText()) return;
    SetKernelUrlText(text);
    ChangedById(id);
}

std::string TNodSystem::MailPasswordForReader() const
{
    // A page shows it masked whatever writer reads it; the configuration save reads the value.
    return Masked(*this) && !m_mailPassword.empty() ? std::string(kMasked) : m_mailPassword;
}

bool TNodSystem::WriteMailPassword(std::int32_t id, const QodValue& value)
{
    // The masked text a page shows is never taken for a new password.
    const std::string text = QodValueToText(value);
    // A page's password input comes back empty or masked: neither replaces the stored password.
    if (text == kMasked || (text.empty() && HTMLCurrent() != nullptr)) return true;
    // An empty text gets this far only when no page is current, and there it does empty the stored
    // password. In a page, emptying the input keeps the old one.
    return StorePropStrCut(id, value, m_mailPassword, kTextMax);
}

std::int8_t TNodSystem::LanguageNumber() const { return static_cast<std::int8_t>(IntlLanguage()); }

bool TNodSystem::WriteLanguage(std::int32_t id, const QodValue& value)
{
    const int index = QodGetLong(value);
    // Choosing the language in use succeeds without an announcement. An index that
    // IntlLanguageChangesTo turns down answers false and leaves the language as it is.
    if (index == IntlLanguage()) return true;
    if (!IntlLanguageChangesTo(index)) return false;
    IntlSetLanguage(index);
    ChangedById(id);
    return true;
}

bool TNodSystem::Winking() const
{
    // The state is asked of the platform each time and not kept here, so it stays right when
    // something else changes the mode. Without a platform it reads false.
    return HardPlatform() != nullptr && HardPlatform()->WinkMode() == THard::kWinkRequested;
}

bool TNodSystem::WriteWink(std::int32_t id, const QodValue& value)
{
    THard* hard = HardPlatform();
    if (hard == nullptr) return false;
    const std::uint8_t mode = QodGetBool(value) ? THard::kWinkRequested : THard::kWinkNormal;
    // The mode is compared first, so writing the present state again succeeds without an
    // announcement.
    if (hard->WinkMode() == mode) return true;
    hard->SetWinkMode(mode);
    ChangedById(id);
    return true;
}

TImportResult TNodSystem::ImportConfig(const TBuffer* buffer)
{
    m_importResult = TImportResult::None;
    // An empty upload is no error: the result stays None and nothing is stored.
    if (buffer == nullptr || buffer->Size() == 0) return m_importResult;
    // Set ahead of the checks, so an early return below reports a refusal by itself. Only a
    // successful SaveBlock at the end turns it back to None, and a newer version replaces it with
    // its own result.
    m_importResult = TImportResult::Incompatible;
    TQK2 probe(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 65536, buffer->Size());
    probe.AddStr(buffer->View());
    const bool probed = probe.Probe();
    if (probe.Status() == TQK2Status::NewerVersion) {
        // A later version may hold what this one cannot read: refused, the configuration stays.
        m_importResult = TImportResult::LaterVersion;
        return m_importResult;
    }
    // Both answers are needed: the probe must have worked and its status must be Correct. A file
    // that fails here is refused before the costlier unpacking.
    if (!probed || probe.Status() != TQK2Status::Correct) return m_importResult;
    // The whole container is checked (CRC, key, body) on a copy before it may replace anything, and its
    // body must be a whole tree: a subtree's file (an object exported from the explorer, a partial save)
    // would become the next start's whole configuration and lose everything else.
    TQK2 check(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 65536, buffer->Size());
    check.AddStr(buffer->View());
    // The order matters: Body() is tested for null before BodyHoldsWholeTree gets a reference to
    // it.
    if (!check.Unpack() || check.Status() != TQK2Status::Correct || check.Body() == nullptr
        || !BodyHoldsWholeTree(*check.Body()))
        return m_importResult;
    THard* hard = HardPlatform();
    // The bytes are stored as they were received, not packed again from the checked copy. The
    // running tree is left alone; the new configuration counts from the next start.
    TBuffer bytes(buffer->Size(), 65536);
    bytes.AddStr(buffer->View());
    if (hard == nullptr || !hard->SaveBlock(kBlockConfiguration, &bytes)) return m_importResult;
    m_importResult = TImportResult::None;
    return m_importResult;
}

bool TNodSystem::ExportConfig(TNod& root, std::string& bytes)
{
    TNodRoot* tree = root.Root() != nullptr ? root.Root() : nullptr;
    // Any node of a tree may be passed, since the save starts from its root. A node outside a tree
    // has none, and bytes then stays as the caller gave it.
    if (tree == nullptr) return false;
    TQK2 container(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 1'000'000, 0);
    // While this flag is set, MailPasswordForReader gives the real password instead of the mask,
    // even within a page request. The export needs that to be of use when it is loaded again.
    tree->SetSavingConfig(true);
    const bool ok = tree->SaveToQK2(container, true);
    // Cleared before the result is looked at, so that a failed save cannot leave the flag set and
    // later pages showing the password in clear.
    tree->SetSavingConfig(false);
    if (!ok) return false;
    bytes.assign(container.View());
    return true;
}

void TNodSystem::WriteHTMLPage(THTMLPage& html)
{
    const bool admin = html.UserLevel() >= 4;
    std::string fileName;
    // The file is taken out of the request first, before the action and the form fields are read.
    std::unique_ptr<TBuffer> uploaded = html.ExtractUploadedFile(fileName, 255);
    const int action = PostedAction(html);
    bool imported = false;
    bool restarting = false;
    if (admin) {
        switch (action) {
        case TValConf::Restart:
            // In two seconds, not at once: this answer, which says that the session ends, must reach the
            // browser before the restart closes its connection.
            if (HardPlatform() != nullptr) {
                HardPlatform()->RestartIn(kRestartDelaySeconds);
                // Set only when a platform was there to take the request, so the page does not
                // announce a restart that will not come.
                restarting = true;
            }
            break;
        case TValConf::RebuildProcess:
            if (Root() != nullptr) BuildProcessFolder(*Root());
            break;
        case TValConf::EraseJournal:
            // The journal checks the user's level and journal groups itself.
            if (TNodJrnl* journal = Journal()) (void)journal->ClearAllBy(WebUser());
            break;
        default:
            break;
        }
    }
    // A file sent by a user below level 4 is dropped without being looked at. In both cases the
    // answer is the Maintenance page, where the import result is shown.
    if (uploaded != nullptr && html.PostedData()) {
        if (admin) {
            (void)ImportConfig(uploaded.get());
            imported = true;
        }
        uploaded.reset();
        html.SetPageMode(4);
    } else if (!imported) {
        // A request without a file forgets the last import result, so an error is told once, in
        // the answer to its own upload.
        m_importResult = TImportResult::None;
        // The clock-setting window tells what its own post did, not what an earlier one did.
        if (TNod* clockNode = ChildById(TSystemProp::Clock))
            if (auto* clock = clockNode->As<TNodSystemClock>()) clock->ClearSetResult();
        // The clock's last result is cleared before the form is processed, because this call may
        // write the clock and produce a new one. The other order would wipe out the answer to this
        // very post.
        const int code = html.ProcessPostedForm();
        // The fields posted with the button have been applied by now, so the save includes them.
        // Saving needs level 3, exporting level 4.
        if (code == TSystemButton::Save && html.UserLevel() >= 3) (void)SaveRootConfig(Root());
        // The export button only changes the mode. A request that asks for mode 8 directly takes
        // the same path, which is why the level is tested again there.
        if (code == TSystemButton::Export && admin) html.SetPageMode(8);
    }
    html.Clear();
    THard* hard = HardPlatform();
    // Read after the actions, so a save started by this same request already shows as busy.
    const bool busy = hard != nullptr && hard->BlockStatus(kBlockConfiguration) == TStatus::Busy;
    std::int32_t mode = html.PageMode();
    if (mode == 8) {
        std::string bytes;
        // On success the answer is the file itself and no page is written. A user below level 4 or
        // a failed export falls back to the Maintenance page.
        if (admin && Root() != nullptr && ExportConfig(*Root(), bytes)) {
            html.SetAttachment(1, "Dorvan-Tool", true, "QK2");
            html.AppendRequestBytes(bytes);
            return;
        }
        mode = 4;
    }
    if (mode == 10) {
        html.PageBegin("", 0);
        // This mode is the bare upload form, meant to stand in a frame: target "_parent" makes the
        // answer replace the page around it and not just the frame.
        html.Tag("<form method=\"post\" name=\"upform\" enctype=\"multipart/form-data\" target=\"_parent\"");
        html.Attr("action", html.NodPageUrl(this, 4, ""));
        html.Tag("><input type=\"file\" size=\"20\" name=\"UpLoad\"> ");
        WriteFormButton(html, 1, "Import");
        html.Tag("</form>");
        return;
    }
    if (mode == 4) {
        WriteMaintenancePage(html, busy, restarting);
        return;
    }
    if (mode == 1) {
        WriteClockPage(html, html.PostedData() && html.IsPostRequest());
        return;
    }
    // The remaining mode numbers, unknown ones included, end at the system page.
    WriteSystemPage(html, busy);
}

void TNodSystem::WriteClockPage(THTMLPage& html, bool posted)
{
    TNod* node = ChildById(TSystemProp::Clock);
    auto* clock = node != nullptr ? node->As<TNodSystemClock>() : nullptr;
    if (clock == nullptr) {
        // Without a clock node the system page is written instead, so the window is never left
        // empty.
        WriteSystemPage(html, false);
        return;
    }
    const bool mayWrite = html.UserLevel() >= clock->WriteLevel();
    // Only a post has a result of its own. A window that is merely opened shows none, even if an
    // earlier attempt left one in the clock.
    const TClockSetResult result = posted ? clock->LastSetResult() : TClockSetResult::None;
    if (result == TClockSetResult::Set) {
        // Done: the sub-window closes and the page that opened it shows the new time.
        html.AddOnLoadScriptLine("if (window.opener) window.opener.location.reload(); window.close();");
    }
    // The date and the hour travel as one text "DD/MM/YYYY HH:MM:SS", the clock's value.
    html.AddScriptTo(TScriptSection::OnSubmit,
        "document.getElementById(\"DDHH\").value=document.getElementById(\"DD\").value+\" \"+document."
        "getElementById(\"HH\").value;");
    html.FormBeginHeader(
        "Clock", GetIcon(), mayWrite ? HeaderButtons({ THTMLButton::Validate }) : THeaderButtons(), 1, this);
    // The field is named after the clock's path in the tree, so the general form processing writes
    // the joined text to the clock and SetValue gets it. The date input has no name, and browsers
    // do not send such inputs; its value travels in this field alone.
    html.Tag("<input type=\"hidden\" id=\"DDHH\"").Attr("name", clock->GetRootPath()).Tag(">");
    html.TitleBoxBegin("Clock", 0);
    html.FormTableBeginDefault();
    // One reading of the time serves both inputs. With two readings, a page written around
    // midnight could pair the old date with the new hour.
    const TKernelTime local = NowLocal();
    html.FieldRowBegin("Date");
    html.Tag("<input type=\"text\" id=\"DD\" size=\"10\"").Attr("value", SecondsToText(local, kDateDay)).Tag(">");
    html.FieldRowEnd();
    html.FieldRowBegin("Hour");
    html.Tag("<input type=\"text\" id=\"HH\" name=\"HH\" size=\"10\"")
        .Attr("value", SecondsToText(local, kDateTimeOfDay))
        .Tag(">");
    html.FieldRowEnd();
    if (mayWrite) {
        html.FieldRowBegin("");
        // Fills both inputs from the browser's clock and sends nothing until the form is
        // validated. getMonth counts from 0, hence the +1, and p pads to two digits: 7 becomes
        // "07", the form that the text needs.
        html.WriteScriptButton("var d=new Date();function p(n){return (n<10?'0':'')+n;}"
                               "document.getElementById('DD').value=p(d.getDate())+'/'+p(d.getMonth()+1)+'/'+"
                               "d.getFullYear();document.getElementById('HH').value=p(d.getHours())+':'+"
                               "p(d.getMinutes())+':'+p(d.getSeconds());",
            "To synchronize per hour of the PC", 220);
        html.FieldRowEnd();
    }
    html.TableEnd();
    html.TitleBoxEnd();
    // The program never sets the machine's clock: whoever opens this window is told so before trying.
    html.Tag("<p id=\"ClockNote\" style=\"font-weight:bold\">");
    html.Text("The platform refuses to set the clock of this machine: set it in the operating system "
              "(time synchronisation service or date command); the station's time is the machine's.");
    html.Tag("</p>");
    const char* answer = nullptr;
    switch (result) {
    case TClockSetResult::None:
        // A post can leave no result because the clock was never written; for a user below its
        // write level, this gives the reason.
        if (posted && !mayWrite) answer = "Error: your user level does not allow setting the clock (nothing changed)";
        break;
    case TClockSetResult::Set:
        answer = "The clock is set";
        break;
    case TClockSetResult::Unchanged:
        answer = "The clock already shows this time (nothing changed)";
        break;
    case TClockSetResult::Refused:
        answer = "Refused: the platform did not set the clock (nothing changed)";
        break;
    case TClockSetResult::Unreadable:
        answer = "Error: the date and hour must read DD/MM/YYYY HH:MM:SS (nothing changed)";
        break;
    }
    if (answer != nullptr) {
        html.Tag("<p id=\"ClockResult\" style=\"color:#C00000;font-weight:bold\">");
        html.Text(answer);
        html.Tag("</p>");
    }
}

void TNodSystem::WriteMaintenancePage(THTMLPage& html, bool busy, bool restarting)
{
    const bool admin = html.UserLevel() >= 4;
    html.FormBeginHeader("Maintenance", GetIcon(), THeaderButtons(), 4, this);
    html.TitleBoxBegin("System", 0);
    html.FormTableBeginDefault();
    if (admin) {
        html.FieldRowBegin("Restart the system");
        WriteConfirmPostButton(html, TValConf::Restart, "Restart the system");
        html.FieldRowEnd();
    }
    if (restarting) {
        // The restart ends every session: said here, then, once the restarted program answers (the
        // session's own page leads to the login road), the whole window goes to the login form, which
        // says that the session has ended.
        html.Tag("<tr><td colspan=\"2\" id=\"RestartNote\" style=\"color:#C00000;font-weight:bold\">");
        html.Text(IntlText(kTextRestartNote));
        html.Tag("</td></tr>");
        // The page asks for itself once a second until the answer contains the mark of an ended
        // session, then reloads the whole window. A failed request, as while the program is down,
        // just waits again and is not counted. Answers without the mark are counted, and the 91st
        // reloads the window anyway. "no-store" keeps the browser from answering out of its cache.
        html.AddOnLoadScriptLine(std::string("var WRestartTries=0;function WRestartWait(){fetch(location.pathname,"
                                             "{cache:\"no-store\"}).then(function(a){return a.text();}).then("
                                             "function(t){if(t.indexOf(\"")
            + std::string(kSessionEndedParam)
            + "\")>=0||++WRestartTries>90)top.location.replace(top.location.href);else "
              "setTimeout(WRestartWait,1000);}).catch(function(){setTimeout(WRestartWait,1000);});}"
              "setTimeout(WRestartWait,1000);");
    }
    html.FieldRowBegin("Wink");
    html.WriteNodCheckBox(admin, ChildById(TSystemProp::Wink));
    html.FieldRowEnd();
    if (TNod* pref = ChildById(TSystemProp::Pref)) {
        html.FieldRowBegin("Control presence of the server");
        // The box belongs to the preferences node and is the same setting as on the Preferences
        // page, so a change on either page shows on both.
        html.WriteNodCheckBox(admin, pref->ChildById(TPrefProp::Ping));
        html.FieldRowEnd();
    }
    html.TableEnd();
    html.TitleBoxEnd();
    html.Tag("<br>");
    html.TitleBoxBegin("Save and export", 0);
    html.FormTableBeginDefault();
    const std::string status = HardPlatform() != nullptr ? HardPlatform()->BlockStatusText(kBlockConfiguration) : "";
    html.FieldRowBegin("System save");
    // During a save the state of the block takes the place of the button, so a second save cannot
    // be started from this page. The reload every 3 seconds, added below, brings the button back.
    if (busy)
        html.Text(status);
    else
        WriteFormButton(html, TSystemButton::Save, SaveButtonCaption());
    html.FieldRowEnd();
    if (!busy && admin) {
        html.FieldRowBegin("Save Configuration to File");
        WriteFormButton(html, TSystemButton::Export, "Export");
        html.FieldRowEnd();
    }
    html.TableEnd();
    html.TitleBoxEnd();
    if (busy) html.AddHeadText("<meta http-equiv=\"refresh\" content=\"3\">");
    // Closes the form that the header opened. HTML allows no form inside another, and the upload
    // form that follows needs its own encoding.
    html.Tag("</form>");
    if (!busy && admin) {
        html.Tag("<br>");
        html.TitleBoxBegin("Load Configuration from File", 0);
        html.TitleBoxEnd(); // a form cannot stand inside the box's table
        // The upload posts with a real submit button of its own form (no script needed to send it).
        html.Tag("<form method=\"post\" name=\"upform\" enctype=\"multipart/form-data\"");
        html.Attr("action", html.NodPageUrl(this, 4, ""));
        html.Tag("><input type=\"file\" size=\"20\" name=\"UpLoad\"> ");
        WriteFormButton(html, 1, "Import");
        html.Tag("</form>");
        // None also stands when nothing has been uploaded, so the advice about the restart is
        // there before an import as well as after a successful one.
        switch (m_importResult) {
        case TImportResult::None:
            html.Tag("<p id=\"ImportNote\">");
            html.Text("Need a Restart to Consider");
            html.Tag("</p>");
            break;
        case TImportResult::Incompatible:
            html.Tag("<p id=\"ImportNote\" style=\"color:red\">");
            html.Text("Error: Incompatible file (nothing changed)");
            html.Tag("</p>");
            break;
        case TImportResult::LaterVersion:
            html.Tag("<p id=\"ImportNote\" style=\"color:red\">");
            html.Text("Error: Later Version File (Possible incompatibility): refused, nothing changed");
            html.Tag("</p>");
            break;
        }
    }
    if (admin) {
        html.Tag("<br>");
        html.Tag("<form method=\"post\"");
        html.Attr("action", html.NodPageUrl(this, 4, ""));
        html.Tag(">");
        html.TitleBoxBegin("Others", 0);
        html.FormTableBeginDefault();
        html.FieldRowBegin("Erase all the Event Log");
        WriteConfirmPostButton(html, TValConf::EraseJournal, "Erase all the Event Log");
        html.FieldRowEnd();
        html.TableEnd();
        html.TitleBoxEnd();
    }
}

void TNodSystem::WriteLocalizationBox(THTMLPage& html, bool dynamic)
{
    TNod* clock = ChildById(TSystemProp::Clock);
    // Level 3 is enough here even where the node itself would not allow the write; the result
    // decides how the check boxes of this box are shown.
    const bool edit = html.MayWrite(*this) || html.UserLevel() >= 3;
    html.TitleBoxBegin("Localization", 0);
    html.FormTableBeginDefault();
    html.FieldRowBegin("UTC Time");
    html.WriteStyledText(SecondsToText(Now(), kDateStyle), false, true);
    html.FieldRowEnd();
    if (clock != nullptr) {
        html.FieldRowBegin("Clock");
        html.WriteStyledText(clock->GetValueText(), false, true);
        if (html.UserLevel() >= clock->WriteLevel()) {
            // The clock-setting sub-window; it says why the machine's clock stays as it is.
            html.Tag(" <a id=\"SetClock\" href=\"#\"");
            // The window has a fixed name, so a second click uses the open one again instead of
            // adding another. Returning false keeps the browser from following the "#" of the
            // link.
            html.Attr("onclick",
                "window.open('" + HTMLSafeUrl(html.NodPageUrl(this, 1, ""))
                    + "','WClock','resizable=yes,width=520,height=330');return false;");
            html.Tag(">").Text("Set the clock").Tag("</a>");
        }
        html.FieldRowEnd();
        html.FieldRowBegin("GMT");
        std::string list;
        constexpr std::string_view kHourLetter = "H"; // the first letter of "Hour"
        // Same list form as the work area sizes: "value=text" parted by "|", "#" before the
        // present one. Offset -5 gives "-5=-05H" and 0 gives "0=+00H"; the bounds are those of
        // WriteTimeZone.
        for (int offset = -13; offset <= 12; ++offset) {
            if (!list.empty()) list += "|";
            if (offset == TimeZone()) list += "#";
            char text[8];
            std::snprintf(text, sizeof text, offset < 0 ? "-%02d" : "+%02d", offset < 0 ? -offset : offset);
            list += std::to_string(offset) + "=" + text + std::string(kHourLetter);
        }
        html.WriteNodOptionSelect(list, 80, clock->ChildById(TClockProp::GMT));
        html.FieldRowEnd();
        html.FieldRowBegin("Winter/Summer");
        html.WriteNodCheckBox(edit, clock->ChildById(TClockProp::WinSum));
        html.FieldRowEnd();
    }
    html.FieldRowBegin("Language");
    std::string languages;
    for (int index = 0; index < 16; ++index) {
        const std::string name = IntlLanguageName(index);
        // Sixteen is the upper limit of the search; the list normally ends at the first number
        // without a name, so a gap in the numbering would hide the languages after it.
        if (name.empty()) break;
        if (!languages.empty()) languages += "|";
        if (index == IntlLanguage()) languages += "#";
        languages += std::to_string(index) + "=" + name;
    }
    html.WriteNodOptionSelect(languages, 150, ChildById(TSystemProp::Language));
    html.FieldRowEnd();
    // The caller decides whether the row for the automatic language is written; WriteSystemPage
    // asks for it.
    if (dynamic) {
        html.FieldRowBegin("Dynamic");
        html.WriteNodCheckBox(edit, ChildById(TSystemProp::AutoLanguage));
        html.FieldRowEnd();
    }
    html.TableEnd();
    html.TitleBoxEnd();
}

void TNodSystem::WriteSystemPage(THTMLPage& html, bool busy)
{
    if (busy) html.AddHeadText("<meta http-equiv=\"refresh\" content=\"3\">");
    const bool edit = html.UserLevel() >= 3;
    html.FormBeginHeader("System " + ProductBuildText(), GetIcon(), HeaderButtons({ THTMLButton::Validate }), 0, this);
    html.TitleBoxBegin("Site", 0);
    html.FormTableBeginDefault();
    html.WriteNodValueRow("Identity", 50, "", ChildById(TSystemProp::Identity), edit, false);
    html.WriteNodValueRow("URL", 50, "", ChildById(TSystemProp::URL), edit, false);
    html.WriteNodValueRow("Address Mailbox", 50, "", ChildById(TSystemProp::Mail), edit, false);
    // The last argument sets this row apart from the others as a password input. Its value comes
    // through MailPasswordForReader, so a stored password reaches the page as the mask and an
    // empty one as empty text.
    html.WriteNodValueRow("Password Mailbox", 20, "", ChildById(TSystemProp::MailPSWD), edit, true);
    html.WriteInfoRow("Id", IdToStr(KernelConfig().ID));
    if (TNodHard* hard = TcpipContext().hard) html.WriteInfoRow("Platform", hard->GetPlatformName());
    html.TableEnd();
    html.TitleBoxEnd();
    html.Tag("<br>");
    WriteLocalizationBox(html, true);
    html.Tag("<br>");
    html.TitleBoxBegin("Information", 0);
    html.FormTableBeginDefault();
    html.WriteInfoRow(IntlPick("Date d'initialisation|Start date|Startdatum|Data di avvio|Fecha de inicio"),
        SecondsToText(UtcToLocal(ClockStartTime()), kDateStyle));
    // Taken once, so that the sizes and the percentage in the row below describe the same moment.
    const TOsMemoryFigures figures = OsMemoryFigures();
    // A shift by 20 divides by 1048576 and rounds down, so 1572864 bytes read as "1 MB".
    html.WriteInfoRow("Memory",
        std::to_string(figures.residentBytes >> 20) + " MB used by the program, "
            + std::to_string(figures.availableBytes >> 20) + " MB of " + std::to_string(figures.totalBytes >> 20)
            + " MB available (" + std::to_string(OsMemoryFreePercent(figures)) + "%)");
    if (TNod* exec = ChildById(TSystemProp::Exec)) {
        // The figures are fetched by name, so "Object" and "Task" must stay the names given in the
        // property table of TNodSystemExec.
        html.WriteInfoRow("Object", std::to_string(exec->GetLongByName("Object")));
        html.WriteInfoRow("Task", std::to_string(exec->GetLongByName("Task")));
    }
    html.TableEnd();
    html.TitleBoxEnd();
}

// Only the class of the system node is registered here. The classes of its sub-nodes are named in
// the property tables, through StaticClass.
void RegisterSystemClasses(TNodClassRegistry& registry) { registry.Register(TNodSystem::StaticClass()); }
