/*
 * Records digital and analogue samples in trace files and gives them back as text and pages. A
 * block owns one trace, made at Start: the block supplies the names, the trace resolves the path,
 * follows renames, and appends and reads records. Acquisition blocks decide in Evaluate when to
 * take their input, while imported blocks are handed values by ReceiveRemoteSamples; both then
 * record and count alike. Dates are kernel time in memory and trace time in the file, so each
 * crossing converts. A reader calls SelectRange, then Skip if wanted, then ReadNext until it
 * returns false.
 */
#include "trace/Fnct_Trace.h"

#include "exchange/Ress_IE.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "platform/os/Files.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "trace/TraceContext.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_WebActor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// ResolvePath cuts each name to its limit before it compares it with the last one used. Changing a
// limit moves the files of long names to another path, and a newly made trace has no earlier name
// from which to rename them.
constexpr std::size_t kSiteMax = 63;
constexpr std::size_t kGroupMax = 63;
constexpr std::size_t kFileMax = 127;
constexpr std::size_t kDefaultTitleMax = 39;
// The end of every open window: 2059-12-31 23:59:59.
constexpr TKernelTime kTimeEnd = 1893455999;

// One row for each concrete block class. InfoOf takes the caption and icon for the class itself,
// and SetDraw takes the picture for the drawing, so both come from the same row.
struct TTraceDraw {
    std::int32_t caption;
    std::int32_t icon;
    std::int32_t picture;
};
constexpr TTraceDraw kDigitalDraw { 1676401, 1620214, 1620214 }; // "Digital historical"
constexpr TTraceDraw kAnalogDraw { 1676601, 1620214, 1620214 }; // "Analogue historical"
constexpr TTraceDraw kIEDigitalDraw { 1676801, 1620214, 1620214 }; // "Digital imported historical"
constexpr TTraceDraw kIEAnalogDraw { 1677001, 1620214, 1620214 }; // "Analogue imported historical"

constexpr TNodClassInfo InfoOf(std::int32_t code, const TTraceDraw& draw)
{
    return ClassInfo(0, code, draw.icon, draw.caption);
}

void SetDraw(TFnctDrawInfo& info, const TTraceDraw& draw)
{
    info.picture = draw.picture;
    info.groupText = TTraceText::Family;
}

// The folder must already end in a slash, and the result does too, so calls can be chained and a
// file name simply added.
std::string JoinFolder(const std::string& folder, const std::string& name) { return folder + name + "/"; }

} // namespace

// ---------------------------------------------------------------- TTrace

TTrace::TTrace(TNodFnctTrace* owner, std::uint8_t kind, std::int32_t step)
    : m_kind(kind)
    , m_step(step)
    , m_owner(owner)
{ }

TTrace::~TTrace() = default;

// The path is worked out at first use and not in the constructor, because it depends on the
// owner's place in the tree and on its title.
const std::string& TTrace::GetPath()
{
    if (!m_initialised) Init();
    return m_path;
}

void TTrace::Init()
{
    // Set before the work, so that a GetPath reached from inside Init returns at once and does not
    // start it again.
    m_initialised = true;
    (void)ResolvePath();
    // Needs the m_path that ResolvePath has just set. The last record is read afterwards, so that
    // m_lastSample carries on from what the file already holds.
    UpdateHeader();
    TraceRecord last;
    if (TraceFileReadLast(m_path, last)) m_lastSample = FromTraceTime(last.date);
}

// Builds folder, site, group and file in that order. With the trace folder "T/", site "North",
// group "Boilers" and title "Flow" the path is "T/North/Boilers/Flow.TRA"; without a site the
// group lies directly in "T/". When a part differs from the one used last time, the folder or file
// on disk is renamed, so the recorded samples stay with their block.
bool TTrace::ResolvePath()
{
    if (m_owner == nullptr) return false;
    const std::string traceFolder = TraceDirectory();
    std::string siteFolder = traceFolder;
    const std::string site = StrLeft(m_owner->SitePart(), kSiteMax);
    if (!site.empty()) {
        siteFolder = JoinFolder(traceFolder, site);
        // The site folder is shared by the traces of the site. Once one of them has moved it, the
        // others find nothing left to rename, so the result is not looked at.
        if (!m_site.empty() && !StrSameText(m_site, site)) (void)OsRenameFile(traceFolder + m_site, traceFolder + site);
        m_site = site;
    }
    const std::string group = StrLeft(m_owner->GroupPart(), kGroupMax);
    // Renamed only when the old folder exists and the new one does not: a group folder already in
    // place is used as it is, and nothing is merged into it. The file below follows the same rule.
    if (!m_group.empty() && m_group != group && OsDirExists(siteFolder + m_group) && !OsDirExists(siteFolder + group))
        (void)OsRenameFile(siteFolder + m_group, siteFolder + group);
    m_group = group;
    const std::string file = StrLeft(m_owner->FilePart(), kFileMax);
    const std::string groupFolder = JoinFolder(siteFolder, m_group);
    if (!m_fileName.empty() && m_fileName != file && OsCanOpen(groupFolder + m_fileName)
        && !OsCanOpen(groupFolder + file))
        (void)OsRenameFile(groupFolder + m_fileName, groupFolder + file);
    m_fileName = file;
    m_path = groupFolder + m_fileName;
    return true;
}

void TTrace::UpdateHeader()
{
    TraceHeader header;
    (void)TraceFileReadHeader(m_path, header);
    // Version 0 stands for a header that could not be read or was never written, and a fresh one
    // of this trace's kind replaces it. Otherwise the fields not set below keep what the file had.
    if (header.Version() == 0) header = TraceHeader::Fresh(m_kind);
    header.SetKind(m_kind);
    header.SetRevision(2);
    if (m_owner != nullptr) {
        const std::string caption = m_owner->ResourceCaption();
        // An empty caption leaves the stored one in place, while the title is written in any case.
        if (!caption.empty()) header.SetCaption(caption);
        header.SetTitle(m_owner->Title());
    }
    (void)TraceFileWriteHeader(m_path, header);
}

void TTrace::DeleteFile()
{
    // Closes the trace's own handle first, so that the file is not deleted while this object still
    // holds it open.
    EndRead();
    (void)OsDeleteFile(GetPath());
}

std::uint64_t TTrace::FileSize() { return TraceFileSize(GetPath()); }

std::int64_t TTrace::RecordCount()
{
    TraceFileHandle file;
    return TraceFileOpen(GetPath(), file) ? TraceFileRecordCount(file) : 0;
}

TKernelTime TTrace::FirstDate()
{
    // The value 0 means that there is no date. It is passed on as 0 and not converted, or it would
    // turn into a real time.
    const std::uint32_t date = TraceFileFirstDate(GetPath());
    return date == 0 ? 0 : FromTraceTime(date);
}

// Turns a time window into a first position and a count. Take records at 10, 20, 30 and 40 and a
// window from 15 to 35: the plain selection is 20 and 30, while extend adds the neighbours 10 and
// 40, so that a curve can be drawn up to both edges. A true result does not promise a record:
// m_remaining may be 0.
bool TTrace::SelectRange(TKernelTime from, TKernelTime to, bool extend, bool fromEnd)
{
    m_fromEnd = fromEnd;
    m_position = 0;
    m_remaining = 0;
    // An empty block forces ReadNext to load again, so records read ahead for an earlier selection
    // are not mistaken for this one.
    m_aheadCount = 0;
    // The selection is read through the trace's own handle, kept open until it is read out or EndRead.
    TraceFileHandle& file = m_file;
    if (!TraceFileOpen(GetPath(), file)) return false;
    std::int64_t first;
    if (!TraceFileFindAtOrAfter(file, ToTraceTime(from), first)) {
        EndRead();
        return false;
    }
    TraceRecord record;
    if (extend && first > 0 && TraceFileReadRecord(file, first, record) && record.date > ToTraceTime(from)) --first;
    std::int64_t last;
    if (TraceFileFindAtOrAfter(file, ToTraceTime(to), last)) {
        if (!extend && last > first && TraceFileReadRecord(file, last, record) && record.date > ToTraceTime(to)) --last;
    } else {
        // No record lies at or after the end of the window, so the selection runs to the last
        // record of the file.
        last = std::max<std::int64_t>(TraceFileRecordCount(file) - 1, 0);
    }
    if (last >= first) {
        m_remaining = last - first + 1;
        // Reading from the end starts at the newest record and counts down. m_lastRead already
        // gets the date of this first record, so GetLastReadDate can answer before anything is
        // read.
        m_position = fromEnd ? last : first;
        if (TraceFileReadRecord(file, m_position, record)) m_lastRead = FromTraceTime(record.date);
    }
    if (m_remaining == 0) EndRead();
    return true;
}

// Leaves m_position and m_remaining alone. A ReadNext after it opens the file again and goes on
// where the reading stopped.
void TTrace::EndRead()
{
    TraceFileClose(m_file);
    m_aheadCount = 0;
}

void TTrace::Skip(std::int64_t n)
{
    // A negative n skips nothing, and one that is too large skips just what is left. The position
    // moves in the reading direction, so position and remaining count go on describing the same
    // selection.
    const std::int64_t k = std::clamp<std::int64_t>(n, 0, m_remaining);
    m_position += m_fromEnd ? -k : k;
    m_remaining -= k;
    if (m_remaining == 0) EndRead();
}

bool TTrace::ReadNext(TraceRecord& record)
{
    if (m_remaining <= 0) return false;
    // Opens the file again when EndRead closed it in the middle of a selection. If that fails, the
    // rest of the selection is given up.
    if (!m_file.IsOpen() && !TraceFileOpen(GetPath(), m_file)) {
        m_remaining = 0;
        return false;
    }
    // The selection is read ahead in blocks of records, one read each, in the direction it is read.
    if (m_position < m_aheadFirst || m_position >= m_aheadFirst + m_aheadCount) {
        // Backwards, the block ends at the current position: with 5 records left at position 9,
        // and a block large enough for them, it starts at 9 - 5 + 1 = 5 and covers 5 to 9. As
        // count never exceeds what remains, the block does not reach outside the selection.
        const std::int64_t count = std::min<std::int64_t>(m_remaining, kReadAhead);
        const std::int64_t first = m_fromEnd ? m_position - count + 1 : m_position;
        m_ahead.resize(static_cast<std::size_t>(count) * m_file.recordSize);
        m_aheadCount = TraceFileReadRecordBytes(m_file, first, count, m_ahead.data()) ? count : 0;
        m_aheadFirst = first;
    }
    // A block that could not be read, or a record that does not decode, ends the whole selection,
    // so a caller's loop stops here and does not try the same place again.
    if (m_aheadCount == 0
        || !record.Decode(m_file.header.Kind(),
            m_ahead.data() + static_cast<std::size_t>(m_position - m_aheadFirst) * m_file.recordSize,
            m_file.recordSize)) {
        m_remaining = 0;
        EndRead();
        return false;
    }
    // Decode leaves the file's trace time in the record. Callers get kernel time, the same that
    // AddSample takes.
    record.date = static_cast<std::uint32_t>(FromTraceTime(record.date));
    m_lastRead = static_cast<TKernelTime>(record.date);
    m_position += m_fromEnd ? -1 : 1;
    if (--m_remaining == 0) EndRead();
    return true;
}

// The base answers "no record" for both kinds, and each subclass overrides only its own. Asking a
// digital trace for analogue records therefore ends at once.
bool TTrace::ReadNextDigital(TraceRecord& /*record*/) { return false; }
bool TTrace::ReadNextAnalog(TraceRecord& /*record*/) { return false; }

bool TTrace::GetSampleTexts(std::string& value, std::string& date)
{
    // The subclasses fall back on this when nothing is left to read, so that the caller's texts
    // are emptied and do not keep an earlier sample.
    value.clear();
    date.clear();
    return false;
}

bool TTrace::GetLastReadDate(TKernelTime& date)
{
    date = m_lastRead;
    return m_lastRead != 0;
}

bool TTrace::StepAnalog(double& value, int /*direction*/, TKernelTime /*time*/)
{
    value = 0.0;
    return false;
}

bool TTrace::StepDigital(bool& /*value*/, TKernelTime /*time*/, int /*direction*/) { return false; }

bool TTrace::AddSample(const TraceRecord& record)
{
    // Refuses samples during the program's first seconds, before m_lastSample or the file is
    // touched.
    if (Uptime() <= TNodFnctTraceAcq::kStartSeconds) return false;
    m_lastSample = static_cast<TKernelTime>(record.date);
    // The conversion to trace time is made on a copy. The caller goes on using its record with the
    // kernel date for the SQL sample.
    TraceRecord stored = record;
    stored.date = ToTraceTime(static_cast<TKernelTime>(record.date));
    return TraceFileAppend(GetPath(), m_kind, stored);
}

bool TTraceDigital::ReadNextDigital(TraceRecord& record) { return ReadNext(record); }

bool TTraceDigital::GetSampleTexts(std::string& value, std::string& date)
{
    TraceRecord record;
    if (!ReadNext(record)) return TTrace::GetSampleTexts(value, date);
    value = StrLeft(BoolToStr(record.digital != 0), 15);
    date = StrLeft(SecondsToText(static_cast<TKernelTime>(record.date), kDateCompactLong), 15);
    return true;
}

bool TTraceAnalog::ReadNextAnalog(TraceRecord& record) { return ReadNext(record); }

bool TTraceAnalog::GetSampleTexts(std::string& value, std::string& date)
{
    TraceRecord record;
    if (!ReadNext(record)) return TTrace::GetSampleTexts(value, date);
    value = StrLeft(FloatToStrS(record.analog), 15);
    date = StrLeft(SecondsToText(static_cast<TKernelTime>(record.date), kDateCompactLong), 15);
    return true;
}

// ---------------------------------------------------------------- export property

DORVAN_NOD_CLASS_DEF(TNodPropTraceExport, TNodPropVirtualBLOB, TNodPropVirtualBLOB::StaticClass().Info())

void TNodPropTraceExport::WriteHTMLPage(THTMLPage& html)
{
    // Works only below a trace block and writes nothing elsewhere. A post with the export button
    // sends the whole trace as a text attachment; any other request shows a page with the newest
    // kPageLines lines.
    auto* block = Parent() != nullptr ? Parent()->As<TNodFnctTrace>() : nullptr;
    if (block == nullptr) return;
    std::string pressed;
    if (html.IsPostRequest() && html.FindPostedField(THTMLBuffer::ButtonName(kButtonExport), pressed, 255)) {
        std::string text;
        (void)block->AppendTraceText(text, 0, kDateLong, 0, 0);
        html.Clear();
        html.SetAttachment(2, IntlText(TTraceText::Historical) + "_" + FileNameSafe(block->GetCaption()), true, "Txt");
        html.AppendRequestBytes(text);
        return;
    }
    html.Clear();
    html.ToolbarAddPost(TFnctImage::Icon, IntlText(TTraceText::HistoricalExport), kButtonExport);
    // Counts the records of the file for the title. Above kPageLines both numbers are shown, the
    // lines on the page and the total; otherwise the total alone.
    const std::int64_t count = block->Trace() != nullptr ? block->Trace()->RecordCount() : 0;
    const std::string shown
        = count > kPageLines ? std::to_string(kPageLines) + "/" + std::to_string(count) : std::to_string(count);
    const std::string title = IntlText(TTraceText::Historical) + " \"" + block->GetCaption() + "\" (" + shown + ")";
    html.FormBeginHeader(title, block->GetIcon(), HeaderButtons({}), html.PageMode(), this);
    std::string text;
    (void)block->AppendTraceText(text, kPageLines, kDateLong, 0, 0);
    html.Tag("<textarea cols=\"50\" rows=\"40\" style=\"background-color:transparent\" readonly>");
    html.TextAreaText(text).Tag("</textarea>");
}

// ---------------------------------------------------------------- TNodFnctTrace

constinit const TNodPropDecl TNodFnctTrace::kProps[] = {
    FnctParam(kPropTitle, "Title", TNodPropVirtualString::StaticClass)
        .Get<&TNodFnctTrace::m_title>()
        .Set<&TNodFnctTrace::WriteTitle>(),
    FnctParam(kPropId, "Id", TNodPropVirtualShort::StaticClass).Member<&TNodFnctTrace::m_id>(),
    NodProp(kPropExport, "Export", TNodPropTraceExport::StaticClass, 0x9F).Get<&TNodFnctTrace::Export>(),
    FnctParam(kPropStep, "Step", TNodPropVirtualLong::StaticClass)
        .Get<&TNodFnctTrace::m_step>()
        .Set<&TNodFnctTrace::WriteStep>(),
    FnctIO(kPropClear, "Clear", TNodPropIOInBoolean::StaticClass, 0),
    FnctIO(kPropTotal, "Total", TNodPropIOOutVirtualAnalog::StaticClass, 1).Get<&TNodFnctTrace::Total>(),
    FnctIO(kPropCount, "Count", TNodPropIOOutVirtualAnalog::StaticClass, 3).Member<&TNodFnctTrace::m_countValue>(),
    FnctIO(kPropReset, "Reset", TNodPropIOInBoolean::StaticClass, 2),
    FnctParam(kPropSQL, "SQL", TNodPropVirtualBoolean::StaticClass).Member<&TNodFnctTrace::m_sql>(),
};
DORVAN_NOD_CLASS_DEF(TNodFnctTrace, TNodFnct, ClassInfoFixed(0, 0, TFnctImage::Icon, TTraceText::Family))

TNodFnctTrace::TNodFnctTrace() { TraceContext().blocks.Add(*this); }

TNodFnctTrace::~TNodFnctTrace()
{
    // Takes the block out of the list that its constructor joined, so that the list keeps no
    // pointer to a block that is gone.
    if (m_registry != nullptr) m_registry->Remove(*this);
}

std::string TNodFnctTrace::Export()
{
    std::string text;
    (void)AppendTraceText(text, 0, kDateLong, 0, 0);
    return text;
}

// Asks the file at each call, so it falls back after Clear. Count is a separate counter that Clear
// does not touch.
double TNodFnctTrace::Total() { return m_trace != nullptr ? static_cast<double>(m_trace->RecordCount()) : 0.0; }

void TNodFnctTrace::WriteTitle(const QodValue& value)
{
    const std::string title = StrLeft(QodValueToText(value), kTitleMax);
    // An unchanged title stops here, so there is no notice and no work on the file. The comparison
    // is made with the cut text, or a title longer than kTitleMax would look new at each write.
    if (title == m_title) return;
    m_title = title;
    ChangedById(kPropTitle);
    if (m_trace != nullptr) {
        (void)m_trace->ResolvePath();
        // Comes after ResolvePath, which renames the file and sets the new path; the header with
        // the new title then goes into the renamed file.
        m_trace->UpdateHeader();
    }
}

void TNodFnctTrace::WriteStep(const QodValue& value)
{
    // Brought into the range before it is compared, so a value out of range that ends at the
    // present limit changes nothing.
    const std::int32_t step = std::clamp<std::int32_t>(QodGetLong(value), kStepMin, TTrace::kMaxRecords);
    if (step == m_step) return;
    m_step = step;
    ChangedById(kPropStep);
    // Before Start there is no trace yet, and the Start command will use the new step. Afterwards
    // the trace object is replaced, and a selection being read is lost with it.
    if (m_trace != nullptr) MakeTrace(m_step);
}

std::string TNodFnctTrace::SitePart() const
{
    // The nearest site above the block counts. Its label comes first and its name stands in;
    // without a site the result is empty, and ResolvePath leaves out the site folder.
    for (const TNod* node = Parent(); node != nullptr; node = node->Parent()) {
        if (const auto* site = dynamic_cast<const TNodRessIESite*>(node)) {
            std::string label = site->GetSiteLabel();
            if (label.empty()) label = site->GetName();
            return FileNameSafe(label);
        }
    }
    return {};
}

std::string TNodFnctTrace::GroupPart() const
{
    // The group is the parent of the block's holder, not the holder itself. The "_" keeps the
    // folder name from being empty.
    const TNod* holder = Parent();
    const TNod* group = holder != nullptr ? holder->Parent() : nullptr;
    std::string part = group != nullptr ? FileNameSafe(group->GetCaption()) : std::string();
    return part.empty() ? std::string("_") : part;
}

std::string TNodFnctTrace::FilePart() const
{
    // The title comes first, then the block's name, then "_", so there is a file name even for a
    // block with neither. Each is passed through FileNameSafe before it is tested, because that
    // may leave nothing of it.
    std::string title = FileNameSafe(m_title);
    if (title.empty()) title = FileNameSafe(GetName());
    if (title.empty()) title = "_";
    return title + ".TRA";
}

std::string TNodFnctTrace::ResourceCaption() const
{
    // The nearest resource above the block. An empty result makes UpdateHeader keep the caption
    // already in the file.
    for (const TNod* node = Parent(); node != nullptr; node = node->Parent())
        if (dynamic_cast<const TNodRess*>(node) != nullptr) return node->GetCaption();
    return {};
}

void TNodFnctTrace::MakeTrace(std::int32_t step)
{
    // The same step keeps the present object with its path and reading state. Otherwise the
    // unique_ptr destroys the old trace when the new one is assigned.
    if (m_trace != nullptr && step == m_trace->MaxRecords()) return;
    if (m_sampleKind == kTraceKindAnalog)
        m_trace = std::make_unique<TTraceAnalog>(this, step);
    else
        m_trace = std::make_unique<TTraceDigital>(this, step);
}

void TNodFnctTrace::StateChanged(TNodCommand kind)
{
    // A default title is given only at creation and only if none is set. Imported blocks are left
    // out, because an empty title is what lets ReceiveRemoteSamples take over the remote one.
    if (kind == TNodCommand::Create && !IsOfClass(TNodFnctTraceIE::StaticClass()) && m_title.empty()) {
        const std::string parent = Parent() != nullptr ? Parent()->GetName() : std::string();
        m_title = StrLeft(parent + "." + GetName(), kDefaultTitleMax);
    }
    if (kind == TNodCommand::Start) {
        MakeTrace(m_step);
        // A Title of the older form "title|number" while Id is 0 gives both.
        const std::size_t bar = m_title.find('|');
        // For example "Flow|12" gives the title "Flow" and Id 12, and in "Flow|12|x" only the part
        // between the bars is the number. A part that is empty or not numeric leaves both as they
        // are, and 40000 is held at 32767.
        if (m_id == 0 && bar != std::string::npos) {
            const std::string number = m_title.substr(bar + 1, m_title.find('|', bar + 1) - bar - 1);
            if (!number.empty() && StrKeepNumeric(number) == number) {
                m_id = static_cast<std::int16_t>(std::clamp<long>(std::strtol(number.c_str(), nullptr, 10),
                    std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
                m_title = m_title.substr(0, bar);
                (void)m_trace->ResolvePath();
            }
        }
        // Comes after the trace is made and the title settled, as the blocks take their starting
        // state here.
        TraceStarted();
    }
    // The base handles the command while the trace still exists. On Destroy the trace is dropped
    // only afterwards.
    TNodFnct::StateChanged(kind);
    if (kind == TNodCommand::Destroy) m_trace.reset();
}

std::string TNodFnctTrace::GetCaption() const { return m_title.empty() ? TNodFnct::GetCaption() : m_title; }

bool TNodFnctTrace::GetValue(QodValue& value)
{
    QodSetString(value, m_valueText);
    return true;
}

void TNodFnctTrace::WriteHeaderRow(THTMLPage& html) { html.Tag("<tr><td colspan=\"3\" height=\"5px\"></td></tr>"); }

void TNodFnctTrace::WriteValueEditor(THTMLPage& html, TNod& node, bool editable)
{
    // The Export property gets no editor among the block's values; its content is shown by its own
    // page in WriteHTMLPage.
    if (node.IsOfClass(TNodPropTraceExport::StaticClass())) return;
    TNodFnct::WriteValueEditor(html, node, editable);
}

void TNodFnctTrace::Evaluate()
{
    // Reset sets only the counter back, and the test for 0 avoids a new notice at each turn while
    // the input stays on. Clear deletes the file and leaves the counter.
    if (InBool(kPropReset) && m_count != 0) {
        m_count = 0;
        UpdateDouble(kPropCount, 0.0, m_countValue);
    }
    if (InBool(kPropClear) && m_trace != nullptr) m_trace->DeleteFile();
    // Tried at each evaluation until the block has a trend line id.
    if (m_sql && m_trendLineId == 0) SQLTrendEnsureTable(*this);
}

void TNodFnctTrace::CountSample()
{
    // Total is read from the file on demand and has no stored value to compare, so its change is
    // announced here. Count is held in m_countValue and goes through UpdateDouble.
    ChangedById(kPropTotal);
    if (m_count < std::numeric_limits<std::int32_t>::max()) ++m_count; // the count stops at its largest value
    UpdateDouble(kPropCount, m_count, m_countValue);
}

void TNodFnctTrace::QueueSQLSample(const TraceRecord& record, double value)
{
    if (!m_sql) return;
    // A block renamed, or given another title, registers the line of its new address and title.
    if (m_trendLineId != 0) {
        // The key is compared at each sample, so a rename is noticed at the next sample and not at
        // the moment it is made. The line is registered again before the sample is queued.
        if (std::string key = TrendLineKey(); key != m_trendLineKey) {
            m_trendLineKey = std::move(key);
            SQLTrendRegisterLine(*this);
        }
    }
    SQLTrendQueueSample(*this, { record.status, record.date, value });
}

void TNodFnctTrace::RecordDigitalSample()
{
    if (m_trace == nullptr) return;
    (void)m_trace->ResolvePath(); // follows a site, group or title renamed meanwhile
    TraceRecord record = TraceRecord::Digital(static_cast<std::uint32_t>(m_sampleTime), m_sampleDigital);
    (void)m_trace->AddSample(record);
    // SQL takes one numeric value for both kinds, so a digital state goes in as 1.0 or 0.0.
    QueueSQLSample(record, m_sampleDigital ? 1.0 : 0.0);
    m_valueText = SecondsToText(m_sampleTime, kDateCompactLong) + "|" + BoolToStr(m_sampleDigital);
    Changed();
}

void TNodFnctTrace::RecordAnalogSample()
{
    if (m_trace == nullptr) return;
    (void)m_trace->ResolvePath(); // follows a site, group or title renamed meanwhile
    // The same steps as for a digital sample: the path is resolved first so that the record lands
    // in the renamed file, and the value text, date and value joined by a bar, is what GetValue
    // returns.
    TraceRecord record = TraceRecord::Analog(static_cast<std::uint32_t>(m_sampleTime), m_sampleAnalog);
    (void)m_trace->AddSample(record);
    QueueSQLSample(record, m_sampleAnalog);
    m_valueText = SecondsToText(m_sampleTime, kDateCompactLong) + "|" + FloatToStrS(m_sampleAnalog);
    Changed();
}

// Adds one line for each record to the end of buffer, without clearing it, and returns the number
// of lines. With n at 0 or below the whole window is written; otherwise only its newest n records.
// A to of 0 means up to the last known sample, or kTimeEnd when none is known.
std::int64_t TNodFnctTrace::AppendTraceText(
    std::string& buffer, std::int64_t n, int dateFormat, TKernelTime from, TKernelTime to)
{
    if (m_trace == nullptr) return 0;
    if (to == 0) to = m_trace->LastSampleTime() != 0 ? m_trace->LastSampleTime() : kTimeEnd;
    const std::int64_t total = m_trace->RecordCount();
    std::int64_t skip = 0;
    if (n > 0)
        skip = total > n ? total - n : 0;
    else
        n = total;
    // Room for the expected lines, estimated at 24 or 34 characters each, so that a long trace
    // does not make the text grow again and again. A wrong estimate costs only memory or time.
    buffer.reserve(buffer.size() + static_cast<std::size_t>(n) * (m_trace->IsDigital() ? 24 : 34));
    if (!m_trace->SelectRange(from, to, false)) return 0;
    // The newest n of the selection: the ones before are passed over.
    skip = std::max<std::int64_t>(m_trace->Remaining() - n, 0);
    // With 1200 records in the window and n at 500, 700 are skipped and the last 500 written,
    // still from old to new.
    m_trace->Skip(skip);
    std::int64_t lines = 0;
    TraceRecord record;
    const bool digital = m_trace->IsDigital();
    // The kind picks the reader. The wrong one would return false at once and give an empty text.
    while (digital ? m_trace->ReadNextDigital(record) : m_trace->ReadNextAnalog(record)) {
        buffer += SecondsToText(static_cast<TKernelTime>(record.date), dateFormat);
        buffer += '\t';
        buffer += digital ? BoolToStr(record.digital != 0) : FloatToStrS(record.analog);
        buffer += "\r\n";
        ++lines;
    }
    m_trace->EndRead();
    return lines;
}

void TNodFnctTrace::SetPeriod(std::uint32_t seconds)
{
    if (m_trace != nullptr) (void)TraceFileSetPeriod(m_trace->GetPath(), seconds);
}

std::int64_t TNodFnctTrace::PeriodsSinceLast()
{
    std::uint32_t period = 0;
    return m_trace != nullptr ? TraceFilePeriodsSinceLast(m_trace->GetPath(), period) : 0;
}

TKernelTime TNodFnctTrace::LastSampleTime()
{
    if (m_trace == nullptr) return 0;
    // Read from the file, unlike the trace's own LastSampleTime, which is kept in memory. Without
    // a trace or a date the result is 0.
    const std::uint32_t date = TraceFileLastDate(m_trace->GetPath());
    return date == 0 ? 0 : FromTraceTime(date);
}

std::uint64_t TNodFnctTrace::FileSize() { return m_trace != nullptr ? m_trace->FileSize() : 0; }

// ---------------------------------------------------------------- acquisition blocks

constinit const TNodPropDecl TNodFnctTraceAcq::kProps[] = {
    FnctParam(kPropTop, "Top", TNodPropVirtualSmall::StaticClass).Member<&TNodFnctTraceAcq::m_top>().Range(0, kTopMax),
    FnctParam(kPropChanged, "Changed", TNodPropVirtualBoolean::StaticClass).Member<&TNodFnctTraceAcq::m_changed>(),
    FnctIO(kPropCmd, "Cmd", TNodPropIOInBoolean::StaticClass, 6),
    FnctIO(kPropHold, "Hold", TNodPropIOInBoolean::StaticClass, 8),
};
DORVAN_NOD_CLASS_DEF(TNodFnctTraceAcq, TNodFnctTrace, ClassInfoFixed(0, 0, TFnctImage::Icon, TTraceText::Family))

int TNodFnctTraceAcq::TopMarker(int top, const std::array<std::uint8_t, 6>& date)
{
    // Gives the number of the period in which the clock stands; Evaluate triggers when that number
    // changes. With top 3 the seconds 0 to 14 give 0, 15 to 29 give 1 and 45 to 59 give 3. The
    // step from 3 back to 0 counts as well, because the numbers are compared for difference and
    // not for order.
    const int day = date[2];
    const int hour = date[3];
    const int minute = date[4];
    const int second = date[5];
    switch (top) {
    case 1:
        return second;
    case 2:
        return second / 10;
    case 3:
        return second / 15;
    case 4:
        return second / 30;
    case 5:
        return minute;
    case 6:
        return minute / 10;
    case 7:
        return minute / 15;
    case 8:
        return minute / 30;
    case 9:
        return hour;
    case 10:
        return hour / 4;
    case 11:
        return hour / 6;
    case 12:
        return hour / 12;
    case 13:
        return day;
    default:
        // An unknown top has the same marker at all times and so does not trigger by itself.
        return -1;
    }
}

void TNodFnctTraceAcq::TraceStarted()
{
    // The period running at start is not a new one; the start's sample only takes the input's value.
    if (Root() != nullptr) m_marker = TopMarker(m_top, Root()->ClockDate());
    (void)Sample(true);
}

void TNodFnctTraceAcq::Evaluate()
{
    // The base goes first, so a Clear or Reset of this turn acts before the new sample is recorded
    // and counted.
    TNodFnctTrace::Evaluate();
    bool triggered = false;
    if (m_top != 0 && Root() != nullptr) {
        const int marker = TopMarker(m_top, Root()->ClockDate());
        if (marker != m_marker) {
            m_marker = marker;
            triggered = true;
        }
    }
    if (auto* cmd = Prop(kPropCmd); cmd != nullptr && cmd->As<TNodPropIOIn>()->IsLinked()) {
        const bool on = InBool(kPropCmd);
        // Only the change from off to on triggers. The state is kept in both directions, so the
        // command must go off before it can trigger again.
        if (on != m_cmd) {
            m_cmd = on;
            if (on) triggered = true;
        }
    }
    // Sample is called at each turn, triggered or not, since it also looks for a change of the
    // input.
    if (!Sample(triggered) || Trace() == nullptr) return;
    // Hold is tested after Sample, which has then already taken the value as its last one. A
    // change during the hold is therefore not recorded later when the hold ends.
    if (auto* hold = Prop(kPropHold); hold != nullptr && hold->As<TNodPropIOIn>()->IsLinked() && InBool(kPropHold))
        return;
    m_sampleTime = Root() != nullptr ? Root()->ClockLocal() : NowLocal();
    // AddSample has the same test for the file; here it also keeps the SQL queue, the value text
    // and the counter still.
    if (Uptime() <= kStartSeconds) return; // the program's first seconds record nothing
    RecordSample();
    CountSample();
}

constinit const TNodPropDecl TNodFnctTraceDigital::kProps[] = {
    FnctIO(kPropIn, "In", TNodPropIOInBoolean::StaticClass, 4),
};
DORVAN_NOD_CLASS_DEF(TNodFnctTraceDigital, TNodFnctTraceAcq, InfoOf(kClassCode, kDigitalDraw))

bool TNodFnctTraceDigital::Sample(bool triggered)
{
    const bool v = InBool(kPropIn);
    // A change counts only when Changed is set, and it is measured against the last value that was
    // due, not the one of the previous turn.
    const bool due = triggered || (m_changed && v != m_last);
    if (due) m_last = v;
    m_sampleDigital = v;
    return due;
}

void TNodFnctTraceDigital::GetDrawInfo(TFnctDrawInfo& info) const { SetDraw(info, kDigitalDraw); }

constinit const TNodPropDecl TNodFnctTraceAnalog::kProps[] = {
    FnctParam(kPropHysteresis, "Hysteresis", TNodPropVirtualDouble::StaticClass)
        .Get<&TNodFnctTraceAnalog::m_hysteresis>()
        .Set<&TNodFnctTraceAnalog::WriteHysteresis>(),
    FnctParam(kPropDelta, "Delta", TNodPropVirtualBoolean::StaticClass).Member<&TNodFnctTraceAnalog::m_delta>(),
    FnctIO(kPropIn, "In", TNodPropIOInAnalog::StaticClass, 4),
};
DORVAN_NOD_CLASS_DEF(TNodFnctTraceAnalog, TNodFnctTraceAcq, InfoOf(kClassCode, kAnalogDraw))

void TNodFnctTraceAnalog::WriteHysteresis(const QodValue& value)
{
    // The sign is dropped, so -0.5 is stored as 0.5. Not-a-number is refused, because no
    // difference would ever compare as greater than it.
    const double h = std::fabs(QodGetDouble(value));
    if (h == m_hysteresis || std::isnan(h)) return;
    m_hysteresis = h;
    ChangedById(kPropHysteresis);
}

bool TNodFnctTraceAnalog::Sample(bool triggered)
{
    const double v = InAnalog(kPropIn);
    const double d = v - m_last;
    // The difference is taken from the last recorded value, so a slow drift adds up. With 20.0
    // recorded and a hysteresis of 0.5, 20.3 is passed over and 20.6 recorded. A difference equal
    // to the hysteresis is not enough.
    const bool due = (triggered || (m_changed && std::fabs(d) > m_hysteresis)) && Uptime() > kStartSeconds;
    if (!due) return false;
    m_last = v;
    if (m_delta) {
        // With Delta the difference from the last sample is recorded in place of the value. The
        // first one has nothing to be compared with and gives 0.0: inputs of 100, 103 and 101 are
        // recorded as 0, 3 and -2.
        m_sampleAnalog = m_deltaStarted ? d : 0.0;
        m_deltaStarted = true;
    } else {
        m_sampleAnalog = v;
    }
    return true;
}

void TNodFnctTraceAnalog::GetDrawInfo(TFnctDrawInfo& info) const { SetDraw(info, kAnalogDraw); }

// ---------------------------------------------------------------- imported blocks

constinit const TNodPropDecl TNodFnctTraceIE::kProps[] = {
    FnctParam(kPropAddress, "Address", TNodPropVirtualString::StaticClass).Member<&TNodFnctTraceIE::m_address>(),
};
DORVAN_NOD_CLASS_DEF(TNodFnctTraceIE, TNodFnctTrace, ClassInfoFixed(0, 0, TFnctImage::Icon, TTraceText::Family))

void TNodFnctTraceIE::ReceiveRemoteSamples(std::string_view valueText, std::string_view remoteTitle, TKernelTime time)
{
    // The value comes as text and is read according to the block's own kind, whatever the sender
    // holds.
    if (m_sampleKind == kTraceKindAnalog)
        m_sampleAnalog = StrToFloatS(valueText);
    else
        m_sampleDigital = StrToBool(valueText);
    // The remote title is taken only while the block has none or one with a question mark in it,
    // so a title given here by a user stays. It is set before the sample is recorded, so that the
    // sample already goes to the file of the new name.
    if (!remoteTitle.empty() && (Title().empty() || Title().find('?') != std::string::npos) && Title() != remoteTitle) {
        QodValue value;
        QodSetString(value, StrLeft(remoteTitle, kTitleMax));
        (void)SetPropValue(kPropTitle, value);
    }
    // The time passed by the caller is used, not the local clock as in the acquisition blocks.
    m_sampleTime = time;
    RecordSample();
    CountSample();
}

DORVAN_NOD_CLASS_DEF(TNodFnctTraceIEDigital, TNodFnctTraceIE, InfoOf(kClassCode, kIEDigitalDraw))
void TNodFnctTraceIEDigital::GetDrawInfo(TFnctDrawInfo& info) const { SetDraw(info, kIEDigitalDraw); }

DORVAN_NOD_CLASS_DEF(TNodFnctTraceIEAnalog, TNodFnctTraceIE, InfoOf(kClassCode, kIEAnalogDraw))
void TNodFnctTraceIEAnalog::GetDrawInfo(TFnctDrawInfo& info) const { SetDraw(info, kIEAnalogDraw); }

// ---------------------------------------------------------------- the block in a synoptic actor

void SetTraceActorGraphWriter(TTraceActorGraphWriter writer) { ResourcesContext().traceActorGraphWriter = writer; }
// Null until a writer has been set, so callers have to test it.
TTraceActorGraphWriter TraceActorGraphWriter() { return ResourcesContext().traceActorGraphWriter; }

void TNodFnctTrace::WriteWebActor(TWebActorContext& actor)
{
    // Set for every operation, before the switch, so it holds even where nothing else is done.
    actor.boundNode = this;
    TNod* params = actor.paramProp;
    switch (actor.op) {
    case TWebActorOp::DeclareParams: {
        // Parameter 1 serves as the sign that the set already exists. Declaring again would
        // otherwise put the defaults over values that were changed since.
        if (params == nullptr || params->ChildById(1) != nullptr) return;
        constexpr std::uint8_t kParamFlags = 0xB7;
        if (TNod* colour = params->AddPropNamed(1, TNodPropString::StaticClass(), kParamFlags, "Color"))
            (void)colour->SetValueText("#000000");
        (void)params->AddPropNamed(2, TNodPropLong::StaticClass(), kParamFlags, "Offset");
        (void)params->AddPropNamed(3, TNodPropString::StaticClass(), kParamFlags, "Unit");
        if (TNod* maximum = params->AddPropNamed(4, TNodPropLong::StaticClass(), kParamFlags, "Maximum"))
            (void)maximum->SetValueText("100");
        if (TNod* minimum = params->AddPropNamed(5, TNodPropLong::StaticClass(), kParamFlags, "Minimum"))
            (void)minimum->SetValueText("-100");
        (void)params->AddPropNamed(6, TNodPropBoolean::StaticClass(), kParamFlags, "Header");
        (void)params->AddPropNamed(7, TNodPropBoolean::StaticClass(), kParamFlags, "Footer");
        // These ids belong to the actor itself and have nothing to do with parameter 7 above.
        if (actor.actor != nullptr) {
            (void)actor.actor->SetPropShort(7, 300);
            (void)actor.actor->SetPropShort(8, 300);
        }
        return;
    }
    case TWebActorOp::ParamRows: {
        if (actor.html == nullptr || params == nullptr) return;
        THTMLPage& html = *actor.html;
        html.WriteChildValueRow("Color", 1, 10);
        // The id links a row to its parameter, not the label: 6 and 7 were declared as "Header"
        // and "Footer" and are shown as "Title" and "Foot".
        for (const auto& [id, label] : { std::pair<std::int32_t, std::string_view> { 2, "Offset" }, { 3, "Unit" },
                 { 4, "Maximum" }, { 5, "Minimum" }, { 6, "Title" }, { 7, "Foot" } })
            html.WriteChildValueRow(label, id, 10);
        return;
    }
    case TWebActorOp::Render:
    case TWebActorOp::RefreshValue:
        // A first drawing and a refresh go to the same writer, which can tell them apart by
        // actor.op. Without a writer nothing is drawn.
        if (TTraceActorGraphWriter writer = TraceActorGraphWriter(); writer != nullptr) writer(*this, actor);
        return;
    // Listed by name and without a default, so that a compiler that checks enum switches can point
    // out an operation added later.
    case TWebActorOp::SetValue:
    case TWebActorOp::Click:
    case TWebActorOp::FrameColor:
    case TWebActorOp::Started:
    case TWebActorOp::ApplyParamForm:
    case TWebActorOp::Export:
        return;
    }
}

void RegisterFnctTraceClasses(TNodClassRegistry& registry)
{
    // The export property and the four concrete blocks are registered. The classes they share,
    // TNodFnctTrace, TNodFnctTraceAcq and TNodFnctTraceIE, are not, and they carry the class code
    // 0.
    registry.Register(TNodPropTraceExport::StaticClass());
    registry.Register(TNodFnctTraceDigital::StaticClass());
    registry.Register(TNodFnctTraceAnalog::StaticClass());
    registry.Register(TNodFnctTraceIEDigital::StaticClass());
    registry.Register(TNodFnctTraceIEAnalog::StaticClass());
}
