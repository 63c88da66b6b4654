/*
 * Keeps a local copy of a remote trace by asking for it in dated stretches and assembling the
 * answers. HeaderQuery and ReadHeader settle the record layout first, since the size of a record
 * follows from header byte 4. DataQuery then asks for the tail, and afterwards for the first band
 * of m_bands; ReadData turns each answer into a piece in m_store, merges overlaps and retires the
 * band. PlanBand and AddGaps fill the queue from the gaps between held pieces, and IsDue decides
 * whether another query is needed. Rebuild writes the local file from the pieces, at once or after
 * a short delay.
 */
#include "opcontrol/SyncTrace.h"

#include "kernel/K2ToolNumber.h"
#include "opcontrol/ActiveXConfig.h"
#include "opcontrol/CNWebSer.h"
#include "opcontrol/K1Rtl.h"
#include "opcontrol/Temps.h"
#include "platform/os/Files.h"
#include "tracefile/Srv_TraceFile.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace corvane {

namespace {

// Added to a TKernelTime to get a trace date, and subtracted again by Style8 on the way out.
constexpr std::uint32_t kTraceOffset = 218246400;
// While bands are still queued, rebuilds asked for within this delay are gathered into one.
constexpr std::uint16_t kRebuildDelayMs = 1000;

// Reads only the first 14 characters. A text that gives no positive time becomes 0, which the
// callers take as "no date".
std::uint32_t TraceFromStyle8(std::string_view text)
{
    const TKernelTime t = TempsFromText(text.substr(0, 14), DateFormat::PackedLong);
    return t <= 0 ? 0 : static_cast<std::uint32_t>(t + kTraceOffset);
}

std::string Style8(std::uint32_t traceTime)
{
    return TempsToText(static_cast<TKernelTime>(traceTime) - kTraceOffset, DateFormat::PackedLong);
}

// A record's date sits at bytes 1 to 4, little-endian, after one leading byte: 01 02 00 00 gives
// 513.
std::uint32_t DateOf(const std::uint8_t* record)
{
    std::uint32_t date = 0;
    for (int i = 0; i < 4; ++i) date |= std::uint32_t { record[1 + i] } << (8 * i);
    return date;
}

// Writes a length byte and at most 32 characters, so the caller must leave 33 bytes. Bytes past
// the text are not touched; the header is zeroed beforehand for that reason.
void PutShort(std::uint8_t* out, std::string_view text)
{
    const std::size_t n = std::min<std::size_t>(text.size(), 32);
    out[0] = static_cast<std::uint8_t>(n);
    std::memcpy(out + 1, text.data(), n);
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool SameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string FieldOf(const TBuffer& block, std::string_view name)
{
    std::string value;
    (void)WsFieldText(&block, name, value);
    return value;
}

// A real written with a decimal comma or point.
double RealOf(std::string_view text)
{
    // TextToFloat is handed a decimal comma whichever sign came in: "1.5" is passed as "1,5". Its
    // success flag is dropped, so a bad number raises no error here.
    std::string comma(text);
    std::replace(comma.begin(), comma.end(), '.', ',');
    double value = 0;
    (void)TextToFloat(comma, value);
    return value;
}

// Reads an optional sign, then digits up to the first other character: "12ab" gives 12, an empty
// text 0. The value is capped at INT32_MAX after each digit, so a long run of digits cannot
// overflow.
std::int64_t IntOf(std::string_view text)
{
    std::int64_t value = 0;
    bool negative = false;
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min<std::int64_t>(value * 10 + (text[at] - '0'), INT32_MAX);
    return negative ? -value : value;
}

// Fields count from 1: field 2 of "10|20|30" is "20". A field past the last bar is empty, which
// IntOf then reads as 0.
std::string_view BarField(std::string_view text, int n)
{
    for (int i = 1; i < n; ++i) {
        const std::size_t bar = text.find('|');
        if (bar == std::string_view::npos) return {};
        text.remove_prefix(bar + 1);
    }
    return text.substr(0, text.find('|'));
}

} // namespace

bool TraceHeaderFromAnswer(TBuffer& answer, std::array<std::uint8_t, 512>& header)
{
    // Cleared before anything is checked, so a false answer leaves 512 zero bytes, with kind 0.
    header.fill(0);
    TBuffer block;
    if (!WsExtract(&answer, "TRACE", TWsPart::Block, TWsTake::Copy, block)) return false;
    // The HEADER block is looked for inside the TRACE block just extracted; one of two bytes or
    // fewer counts as empty.
    if (!WsExtract(&block, "HEADER", TWsPart::Block, TWsTake::Copy, block) || block.Size() <= 2) return false;

    PutShort(header.data() + 68, FieldOf(block, "CAPTION"));
    const std::string minMax = FieldOf(block, "MINMAX");
    const double minimum = RealOf(BarField(minMax, 1));
    const double maximum = RealOf(BarField(minMax, 2));
    // Copied bytewise because these places in the header are not aligned for a double.
    std::memcpy(header.data() + 52, &minimum, 8);
    std::memcpy(header.data() + 60, &maximum, 8);
    header[51] = StrToBool(FieldOf(block, "MOY")) ? 1 : 0;
    const std::string steps = FieldOf(block, "HEADSTEPTIME");
    for (int i = 0; i < 3; ++i) {
        const auto value = static_cast<std::uint32_t>(IntOf(BarField(steps, i + 1)));
        // Three little-endian 32-bit values at 39, 43 and 47. They fill the space between the
        // name, which takes bytes 6 to 38, and the flag at 51.
        for (int b = 0; b < 4; ++b) header[39 + 4 * i + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
    PutShort(header.data() + 6, FieldOf(block, "NAME"));
    const std::string state = FieldOf(block, "HEADETAT");
    header[5] = SameNoCase(state, "Run") ? 2 : SameNoCase(state, "Stop") ? 1 : 0;
    const std::string format = FieldOf(block, "FORMAT");
    // The same codes as TSplitHeader::kind, so this byte can be compared with a piece's kind
    // directly. An unknown format gives 0, which makes ReadHeader mark the item as failed.
    header[4] = SameNoCase(format, "Bool") ? 1 : SameNoCase(format, "Real") ? 2 : SameNoCase(format, "Str") ? 3 : 0;
    header[0] = SameNoCase(FieldOf(block, "TYPE"), "TraceHeadBrant") ? 1 : 0;
    return true;
}

bool TraceInfoFromAnswer(TBuffer& answer, TTraceInfo& info)
{
    // Reset first, so nothing from an earlier answer survives a missing INFO block.
    info = TTraceInfo {};
    TBuffer block;
    if (!WsExtract(&answer, "INFO", TWsPart::Block, TWsTake::Copy, block)) return false;
    info.seekDate = TraceFromStyle8(FieldOf(block, "SEEK_DATE"));
    info.dateEnd = TraceFromStyle8(FieldOf(block, "DATE_END"));
    info.steps = IntOf(FieldOf(block, "NB_PAS"));
    return true;
}

// Appends one encoded record per usable line and answers how many. Both dates are read as well as
// written: first is set only when it comes in as 0, and lines not later than last are skipped, so
// the caller must initialise them.
std::size_t TraceDataRecords(
    std::string_view text, std::uint8_t kind, TBuffer& out, std::uint32_t& first, std::uint32_t& last)
{
    const std::size_t size = TraceRecordSize(kind);
    if (size == 0) return 0;
    std::vector<std::uint8_t> bytes(size);
    std::size_t count = 0;
    while (!text.empty()) {
        const std::size_t cr = text.find('\r');
        // With no CR left, cr is npos and the line runs to the end of the text, so an unterminated
        // last line still counts.
        const std::string_view line = text.substr(0, cr);
        // The byte after the CR (its LF) is skipped.
        text = cr == std::string_view::npos ? std::string_view {} : text.substr(std::min(text.size(), cr + 2));
        if (line.size() < 14) continue;
        const std::uint32_t date = TraceFromStyle8(line);
        // Keeps dates strictly ascending within a piece; the single-pass merge in MergePieces
        // relies on that.
        if (date == 0 || date <= last) continue; // older or equal dates are dropped
        if (first == 0) first = date;
        TraceRecord record;
        record.date = date;
        // Characters 0 to 13 are the date, 14 is a separator and the value starts at 15. A line of
        // 19 characters thus has a 4-character value, and one of 15 or fewer an empty one.
        const std::string_view value = line.size() > 15 ? line.substr(15) : std::string_view {};
        if (kind == kTraceKindAnalog)
            record.analog = RealOf(value);
        else if (kind == kTraceKindDigital)
            record.digital = StrToBool(value) ? 1 : 0;
        else
            record.text = std::string(value.substr(0, kTraceTextMax));
        // A record of another size is left out, so that out stays a whole number of records that
        // can be indexed by size.
        if (record.Encode(kind, bytes.data()) != size) continue;
        out.Append(bytes.data(), size);
        last = date;
        ++count;
    }
    return count;
}

DORVAN_NOD_CLASS_DEF(TNodSynchroTrace, TNodSynchro, ClassInfoDefault(1, kClassSynchroTrace))

TNodSynchroTrace::~TNodSynchroTrace() = default;

const TControlFiles* TNodSynchroTrace::Files() const
{
    const TNodActiveXProcess* process = TNodActiveXProcess::Of(*this);
    return process != nullptr ? process->Files() : nullptr;
}

std::string TNodSynchroTrace::LocalWindowsPath()
{
    // Without a master the local prefix and the parameters are empty, so the path comes from the
    // item's own settings alone.
    TNodSynchroMaster* master = Master();
    TSynchroPathParts parts;
    if (master != nullptr) parts.masterDstPath = master->GetPropText(TNodSynchroMaster::kDstPath);
    parts.dstPath = DstPath();
    parts.file = File();
    parts.kind = TSynchroFileKind::Trace;
    return SynchroLocalPath(parts, master != nullptr ? master->ParamText() : std::string_view {});
}

bool TNodSynchroTrace::EnsureStore()
{
    const TControlFiles* files = Files();
    if (files == nullptr) return false;
    // The store holds a reference to its path mapper, so a different mapper needs a new store.
    if (!m_store || &m_store->Files() != files) {
        // Split file names: the seconds of the tree's clock and the milliseconds of its tick.
        m_store = std::make_unique<TSynchroPieceStore>(*files, *this, [this]() -> std::int64_t {
            TNodRoot* root = Root();
            if (root == nullptr) return 0;
            return std::int64_t { root->Clock().Now() } * 1000 + root->Clock().MsTick() % 1000;
        });
        m_store->SetDataStart(kDataStart);
    }
    // Refreshed on each call, because the path follows the settings and the record size follows
    // the last header read.
    m_store->SetLocalPath(LocalWindowsPath());
    m_store->SetRecordSize(RecordSize());
    return true;
}

std::int32_t TNodSynchroTrace::RecordSize() const { return static_cast<std::int32_t>(TraceRecordSize(m_header[4])); }

void TNodSynchroTrace::StateChanged(TNodCommand kind)
{
    TNodSynchro::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Start:
        if (EnsureStore() && !m_store->LocalPath().empty()) {
            const std::string local = m_store->LocalPath();
            m_store->Start(
                SynchroTmpPath(local, TSynchroFileKind::Trace), SynchroNewPath(local, TSynchroFileKind::Trace));
        }
        return;
    case TNodCommand::Tick:
        // Repeated on each tick, because a local file that could not be deleted keeps the new file
        // waiting.
        if (m_store)
            (void)SynchroSwapNewFile(
                m_store->Files(), m_store->LocalPath(), SynchroNewPath(m_store->LocalPath(), TSynchroFileKind::Trace));
        // A due time of 0 means that no rebuild is waiting. It is cleared before the rebuild so
        // that ScheduleRebuild can set a new one.
        if (m_rebuildDue != 0 && Root() != nullptr && Root()->NowMs() >= m_rebuildDue) {
            m_rebuildDue = 0;
            Rebuild();
        }
        // The due time has not been reached, so ticks are kept on; otherwise the delayed rebuild
        // would not be looked at again.
        if (m_rebuildDue != 0) TickEnable(true);
        return;
    case TNodCommand::Stop:
        // Trimming comes before saving: SavePieces with Free lets every piece go, and nothing
        // would be left to trim.
        if (m_store) {
            (void)TrimCache();
            m_store->SavePieces(TSynchroPieceStore::TRelease::Free);
        }
        return;
    case TNodCommand::Create:
    case TNodCommand::Destroy:
    case TNodCommand::MakePassive:
    case TNodCommand::ClockSet:
    case TNodCommand::BeforeSave:
        return;
    }
}

// ---- queries ----

std::string TNodSynchroTrace::HeaderQuery()
{
    // With this off, PlanBand leaves the bands in planned order and BandAnswered does not split
    // what remains of a band.
    m_shuffleBands = false;
    return "HEADER";
}

std::string TNodSynchroTrace::TailQuery()
{
    // The first tail query asks for 500 steps, later ones for 50. INFO is requested because
    // ReadData refuses an answer without that block.
    const std::string query = std::string("SEEK_END&NB_PAS=") + (m_tailAsked ? "50" : "500") + "&INFO";
    // Set when the query is built, not when it is answered. PlanBand refuses to plan until then.
    m_tailAsked = true;
    return query;
}

std::string TNodSynchroTrace::DataQuery()
{
    if (!m_tailAsked || m_bands.empty()) return TailQuery();
    // The band stays at the front while its query is out; BandAnswered removes it.
    const TSynchroBand& band = m_bands.front();
    std::string query = "DATE_START=" + Style8(band.startDate);
    // The last answer held a single step at its band's start, so two steps are asked for without
    // an end date, to get past that record.
    if (m_stepOver)
        query += "&NB_PAS=2";
    else
        query += "&DATE_END=" + Style8(band.endDate) + "&NB_PAS=" + std::to_string(m_chunkSize / kBandRecordBytes);
    return query + "&INFO";
}

// ---- answers ----

bool TNodSynchroTrace::ReadHeader(TBuffer& answer)
{
    if (!TraceHeaderFromAnswer(answer, m_header)) return false;
    const std::uint8_t kind = m_header[4];
    // Without a known kind no record can be sized, and IsDue answers false from here on.
    if (kind == 0) failed = true;
    m_chunkSize = kHeaderChunkSize;
    if (!EnsureStore()) return true;
    if (kind != 0) {
        // Collected first and consumed afterwards, because ConsumePiece takes pieces out of the
        // list being walked.
        std::vector<TSplitFile*> others;
        for (const auto& piece : m_store->Pieces()) {
            // A piece of unknown kind takes the header's kind; one of another known kind cannot
            // share the local file and is consumed.
            if (piece->header.kind == 0)
                piece->header.kind = kind;
            else if (piece->header.kind != kind)
                others.push_back(piece.get());
        }
        for (TSplitFile* piece : others) m_store->ConsumePiece(*piece);
    }
    m_store->SetRecordSize(RecordSize());
    if (const auto native = SynchroNativePath(m_store->Files(), m_store->LocalPath())) {
        TraceHeader header;
        std::copy(m_header.begin(), m_header.end(), header.bytes.begin());
        const auto folder = native->substr(0, native->rfind('/'));
        (void)OsMakeDirs(folder);
        (void)TraceFileWriteHeader(*native, header);
    }
    return true;
}

bool TNodSynchroTrace::ReadData(TBuffer& answer)
{
    if (answer.IsEmpty()) return false;
    m_stepOver = false;
    TTraceInfo info;
    if (!TraceInfoFromAnswer(answer, info)) return false;
    const std::uint32_t seekDate = info.seekDate;
    // Not const: an answer that exhausts its band is stretched to the band's end further down.
    std::uint32_t dateEnd = info.dateEnd;
    const std::int64_t steps = info.steps;
    // Taken now, because PlanBand below can change the queue before BandAnswered needs to know.
    const bool hadBands = !m_bands.empty();
    // For a band 100 to 200, one step with seek date 100 and end date 100 sets this, and the next
    // DataQuery asks for two steps instead of a date range.
    m_stepOver = steps == 1 && hadBands && m_bands.front().startDate == seekDate && dateEnd < m_bands.front().endDate;

    TBuffer data;
    const bool found = WsExtract(&answer, "TRACE", TWsPart::Block, TWsTake::Copy, data)
        && WsExtract(&data, "DATA", TWsPart::Block, TWsTake::Copy, data);
    const std::int32_t recordSize = RecordSize();
    if (found && recordSize > 0 && EnsureStore()) {
        auto piece = std::make_unique<TSplitFile>();
        // The step count comes from the answer, so it is held to 1 to 100,000 before it sizes a
        // buffer.
        const std::size_t capacity = static_cast<std::size_t>(recordSize)
            * static_cast<std::size_t>(std::clamp<std::int64_t>(steps, 1, 100000));
        piece->data = std::make_unique<TBuffer>(capacity, static_cast<std::size_t>(recordSize) * 10);
        piece->header.offset = -1;
        piece->header.kind = m_header[4];
        // TraceDataRecords replaces this only when it is 0, so a valid seek date stays the start
        // even if the first record is later.
        piece->header.startDate = seekDate;
        std::uint32_t last = 0;
        (void)TraceDataRecords(data.View(), m_header[4], *piece->data, piece->header.startDate, last);
        // Without a usable DATE_END, the date of the last record kept closes the piece.
        piece->header.endDate = dateEnd != 0 ? dateEnd : last;
        // An answer without usable records adds no piece and takes no file name, but its band is
        // still retired below.
        if (!piece->data->IsEmpty()) {
            piece->path = m_store->NewSplitFileName();
            piece->dataLength = static_cast<std::int32_t>(piece->data->Size());
            m_store->AddPiece(std::move(piece));
            m_store->MergeOverlaps();
        }
        // A band answered by one date alone: the gap next to the pieces it touches is planned.
        if (m_bands.size() == 1 && m_bands.front().startDate == seekDate && seekDate == dateEnd) {
            const auto& pieces = m_store->Pieces();
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                const TSplitHeader& h = pieces[i]->header;
                // The date ends a piece, so the gap up to the next piece is planned, unless that
                // gap is already the current view.
                if (h.endDate == dateEnd && i + 1 < pieces.size()) {
                    const std::uint32_t next = pieces[i + 1]->header.startDate;
                    if (!(dateEnd == m_viewFrom && next == m_viewTo)) (void)PlanBand(dateEnd, next, true);
                    break;
                }
                // The date starts a piece, so the gap back to the previous piece is planned under
                // the same condition.
                if (h.startDate == seekDate && i > 0) {
                    const std::uint32_t previous = pieces[i - 1]->header.endDate;
                    if (!(previous == m_viewFrom && seekDate == m_viewTo)) (void)PlanBand(previous, seekDate, true);
                    break;
                }
            }
            // Fewer steps came than DataQuery asks for, so the band counts as answered to its end
            // and BandAnswered sees no remainder after it.
            if (m_chunkSize > 0 && steps < m_chunkSize / kBandRecordBytes && !m_bands.empty())
                dateEnd = m_bands.front().endDate;
        }
    }
    BandAnswered(seekDate, dateEnd, hadBands);
    return true;
}

// ---- merging and rebuilding ----

TSplitFile* TNodSynchroTrace::MergePieces(TSplitFile& first, TSplitFile& second)
{
    TSplitFile* a = &first;
    TSplitFile* b = &second;
    // Records of different kinds differ in layout and cannot be mixed. A piece of unknown kind is
    // consumed; two different known kinds are both left alone. Either way the walk passes over the
    // pair.
    if (a->header.kind != b->header.kind || a->header.kind == 0) {
        if (a->header.kind == 0)
            m_store->ConsumePiece(*a);
        else if (b->header.kind == 0)
            m_store->ConsumePiece(*b);
        return nullptr;
    }
    // From here a is the earlier piece, whose offset and path the merged piece takes over.
    if (b->header.startDate < a->header.startDate) std::swap(a, b);
    auto merged = std::make_unique<TSplitFile>();
    merged->header.startDate = a->header.startDate;
    merged->header.endDate = std::max(a->header.endDate, b->header.endDate);
    merged->header.kind = a->header.kind;
    merged->header.offset = a->header.offset;
    // Copied before a is consumed. Consuming renames a's split file, which leaves this name free
    // for the merged piece.
    merged->path = a->path;
    if (!a->data) (void)a->LoadData(m_store->Files());
    if (!b->data) (void)b->LoadData(m_store->Files());
    const std::size_t size = static_cast<std::size_t>(RecordSize());
    if (a->data && b->data && size > 0) {
        merged->data = std::make_unique<TBuffer>(std::max(a->data->Size(), b->data->Size()), size * 10);
        const std::uint8_t* pa = a->data->Data();
        const std::uint8_t* pb = b->data->Data();
        // Whole records only; a partial one at the end is not copied.
        const std::size_t na = a->data->Size() / size;
        const std::size_t nb = b->data->Size() / size;
        std::size_t ia = 0;
        std::size_t ib = 0;
        // One record per date, in ascending order; on a shared date the later-starting piece's record stays.
        while (ia < na || ib < nb) {
            // Dates 10, 20, 30 in a and 20, 25 in b give 10, 20 (from b), 25, 30. Once one side
            // runs out, the rest of the other is copied.
            if (ib == nb || (ia < na && DateOf(pa + ia * size) < DateOf(pb + ib * size))) {
                merged->data->Append(pa + ia * size, size);
                ++ia;
            } else {
                if (ia < na && DateOf(pa + ia * size) == DateOf(pb + ib * size)) ++ia;
                merged->data->Append(pb + ib * size, size);
                ++ib;
            }
        }
    }
    // Only after the copy: consuming frees the data, so a, b, pa and pb must not be used past this
    // point.
    m_store->ConsumePiece(*a);
    m_store->ConsumePiece(*b);
    if (!merged->data || merged->data->IsEmpty()) return nullptr;
    merged->dataLength = static_cast<std::int32_t>(merged->data->Size());
    // A piece that lived only in the local file has no split file name to pass on.
    if (merged->path.empty()) merged->path = m_store->NewSplitFileName();
    TSplitFile& added = m_store->AddPiece(std::move(merged));
    // AddPiece does not sort. The returned reference survives the sort because the list holds
    // pointers, and only those move.
    m_store->SortPieces();
    return &added;
}

void TNodSynchroTrace::ScheduleRebuild()
{
    // With no band queued no further answer is expected to change the pieces, so the rebuild
    // happens at once.
    if (m_bands.empty()) {
        Rebuild();
        return;
    }
    // Only the first request sets the due time. Later ones do not push it back, so a steady run of
    // answers cannot postpone the rebuild for ever.
    if (m_rebuildDue == 0 && Root() != nullptr) {
        m_rebuildDue = Root()->NowMs() + kRebuildDelayMs;
        TickIn(kRebuildDelayMs);
    }
}

void TNodSynchroTrace::Rebuild()
{
    m_rebuilt = true;
    if (TNodSynchroMaster* master = Master(); master != nullptr && Root() != nullptr)
        master->lastChange = Root()->Clock().Now();
    if (!m_store) return;
    // A copy, so that a kind borrowed from the oldest piece reaches the local file without passing
    // for one read from the server.
    std::array<std::uint8_t, 512> header = m_header;
    if (header[4] == 0 && !m_store->Pieces().empty()) header[4] = m_store->Pieces().front()->header.kind;
    (void)m_store->RebuildLocalFile(header);
}

std::int64_t TNodSynchroTrace::TrimCache()
{
    if (!m_store) return 0;
    // The item's own limit wins; 0 hands over to the master's, and without a master -1 means no
    // limit. A 0 from the master is passed on as it is and keeps nothing.
    std::int64_t limit = GetPropLong(kMaxSize);
    if (limit == 0) {
        TNodSynchroMaster* master = Master();
        limit = master != nullptr ? master->GetPropLong(TNodSynchroMaster::kTCacheSize) : -1;
    }
    // Trimming cuts whole records from the front of a piece, so the store needs the current record
    // size.
    m_store->SetRecordSize(RecordSize());
    return m_store->TrimCache(limit);
}

// ---- bands ----

bool TNodSynchroTrace::PlanBand(std::uint32_t a, std::uint32_t b, bool newRequest)
{
    if (!m_tailAsked) return false;
    // A new request replaces the view and empties the queue only when both of its ends differ from
    // the current view.
    if (newRequest && m_viewFrom != a && m_viewTo != b) {
        m_viewFrom = a;
        m_viewTo = b;
        m_bands.clear();
    }
    // Bands only fill holes between held pieces, so the request is cut to the held range: with
    // pieces from 100 to 500, a request for 50 to 600 becomes 100 to 500. This relies on the
    // pieces being sorted.
    if (m_store && !m_store->Pieces().empty()) {
        const TSplitHeader& newest = m_store->Pieces().back()->header;
        if (newest.endDate < b) {
            b = newest.endDate;
            if (a >= b) return false;
        }
        const TSplitHeader& oldest = m_store->Pieces().front()->header;
        if (a < oldest.startDate) {
            a = oldest.startDate;
            if (a >= b) return false;
        }
    }
    const bool result = AddGaps(a, b);
    if (m_shuffleBands && m_bands.size() > 1) {
        // Created once and kept, so later shuffles continue the same sequence; a generator already
        // set is left in place.
        if (!m_random) {
            std::mt19937 engine(static_cast<std::uint32_t>(Root() != nullptr ? Root()->NowMs() : 0));
            m_random = [engine](std::uint32_t bound) mutable { return static_cast<std::uint32_t>(engine() % bound); };
        }
        for (std::size_t i = 0; i + 1 < m_bands.size(); ++i)
            std::swap(m_bands[i], m_bands[m_random(static_cast<std::uint32_t>(m_bands.size()))]);
    }
    return result;
}

// Queues the missing part of a to b and answers true when it is held, queued or already planned.
// With pieces 100 to 200 and 300 to 400, a request for 100 to 400 recurses with 200 to 400, then
// 200 to 300, and queues that last band.
bool TNodSynchroTrace::AddGaps(std::uint32_t a, std::uint32_t b)
{
    // A request equal to a queued band or lying inside one adds nothing, which avoids asking
    // twice.
    for (const TSynchroBand& band : m_bands)
        if ((band.startDate == a && band.endDate == b)
            || (band.startDate <= a && a < band.endDate && band.startDate < b && b <= band.endDate))
            return true;
    bool covered = false;
    bool result = false;
    if (m_store) {
        for (const auto& piece : m_store->Pieces()) {
            const TSplitHeader& h = piece->header;
            // A piece at offset kDataStart that starts at or after a settles the request without a
            // band.
            if (h.startDate >= a && h.offset == kDataStart) {
                covered = result = true;
                break;
            }
            if (h.startDate <= a && h.endDate >= a && h.endDate >= b) {
                covered = result = true;
                break;
            }
            // The test of result stops the walk from recursing again once a part has been dealt
            // with, so one call follows one gap.
            if (a < h.startDate && h.startDate < b && !result) {
                result = AddGaps(a, h.startDate);
                covered = covered || result;
            }
            if (a < h.endDate && h.endDate < b && !result) {
                result = AddGaps(h.endDate, b);
                covered = covered || result;
            }
        }
    }
    if (covered) return result;
    TSynchroBand band;
    band.offset = 0;
    band.startDate = a;
    band.endDate = b;
    m_bands.push_back(band);
    return true;
}

bool TNodSynchroTrace::HasGap(std::uint32_t a, std::uint32_t b) const
{
    if (!m_store || m_store->Pieces().empty()) return false;
    const auto& pieces = m_store->Pieces();
    // The range is cut to what is held, as in PlanBand; the lower end only once the tail has been
    // asked for.
    b = std::min(b, pieces.back()->header.endDate);
    if (m_tailAsked) a = std::max(a, pieces.front()->header.startDate);
    // With no dates to compare, more than one piece is itself taken as a gap.
    if (a == 0 && b == 0) return pieces.size() > 1;
    bool gap = true;
    // Ends with false at the first piece that starts at or before a and either reaches b or is the
    // last one.
    for (std::size_t i = 0; i < pieces.size() && gap; ++i)
        gap = a < pieces[i]->header.startDate || (pieces[i]->header.endDate < b && i + 1 < pieces.size());
    return gap;
}

void TNodSynchroTrace::BandAnswered(std::uint32_t from, std::uint32_t to, bool hadBands)
{
    if (m_bands.empty()) return;
    // Copied, because the erase destroys the element and its dates are still needed.
    const TSynchroBand removed = m_bands.front();
    m_bands.erase(m_bands.begin());
    if (!hadBands) return;
    const std::uint32_t span = to > from ? to - from : 0;
    const std::uint32_t d = removed.startDate;
    const std::uint32_t e = removed.endDate;
    // What remains before or after the answer is split only when it is more than twice the
    // answered span. For a band 1000 to 2000 answered by 1400 to 1500, the span is 100, and both
    // the 400 before and the 500 after qualify. The doubling is done in 64 bits so that it cannot
    // wrap.
    if (d < from && m_shuffleBands && span > 0 && std::uint64_t { 2 } * span < from - d) SplitGap(d - 1, from, span);
    if (to < e && m_shuffleBands && span > 0 && std::uint64_t { 2 } * span < e - to) SplitGap(to - 1, e + 1, span);
}

// Plans the range in steps of span, or of a fifth of its width when span would give too many parts
// or exceeds the width. A width of 1000 with span 100 gives steps of 200, unless kSplitGapMax is
// smaller. The span must be above 0 because the width is divided by it.
void TNodSynchroTrace::SplitGap(std::uint32_t a, std::uint32_t b, std::uint32_t span)
{
    if (b <= a) return;
    const std::uint32_t width = b - a;
    std::uint32_t c = span;
    if (span > width || width / span > 5) c = width / 5;
    c = std::min(c, kSplitGapMax);
    // A width below 5 can give a step of 0, with which the loop below would never advance.
    if (c == 0) return;
    // The counter is 64-bit so that it cannot wrap near the top of the date range and loop for
    // ever. Passing false keeps the current view and queue.
    for (std::uint64_t x = a; x < b; x += c)
        (void)PlanBand(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(x + c), false);
}

bool TNodSynchroTrace::IsDue()
{
    if (failed) return false;
    if (!m_bands.empty() || position == 0 || !m_tailAsked) return true;
    const TControlFiles* files = Files();
    const auto native = files != nullptr ? SynchroNativePath(*files, LocalWindowsPath()) : std::nullopt;
    // Without a regular local file the copy has to be rebuilt, and the item is due whatever the
    // pieces cover.
    if (!native || OsFileKind(*native) != TFileKind::Regular) {
        ScheduleRebuild();
        return true;
    }
    if (m_viewFrom == 0 && m_viewTo == 0) ScheduleRebuild();
    if (!HasGap(m_viewFrom, m_viewTo)) return false;
    (void)PlanBand(m_viewFrom, m_viewTo, true);
    // PlanBand may have cut the request down to nothing, which leaves nothing to ask for.
    if (m_bands.empty()) return false;
    // Under FTP a planned gap does not make the item due in this call.
    return Master() == nullptr || Master()->GetProtocol() != kProtocolFTP;
}

void RegisterSynchroTraceClass(TNodClassRegistry& registry) { registry.Register(TNodSynchroTrace::StaticClass()); }

} // namespace corvane
