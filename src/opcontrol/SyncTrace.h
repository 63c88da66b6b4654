#pragma once

#include "opcontrol/CNSynchro.h"
#include "opcontrol/SyncSplit.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The trace item (class code 452, names "SyncT<n>"): a local copy of one recorded trace of the server, never
// fetched whole. Over HTTP it asks the data web service for the header, the oldest 50 steps, the newest steps
// (500 the first time, 50 later) and then, band by band, the date intervals a viewer plans. Every answer is a
// piece of its piece store; overlapping pieces are merged record by record; the local trace file (512-byte header,
// then the records) is rebuilt from the pieces and indexed. The item owns its piece store; its files are reached
// through the control's file layer (the process node's).
//
// Byte ranges over FTP (the offset estimation) are not carried by this item yet: an FTP master lists it and
// leaves it (PrepareTransfer asks for nothing).
namespace corvane {

// A band to fetch: the piece header layout (offset, start and end dates in trace time).
using TSynchroBand = TSplitHeader;

class TNodSynchroTrace : public TNodSynchro, public TSynchroPieceOwner {
public:
    DORVAN_NOD_CLASS(TNodSynchroTrace);
    ~TNodSynchroTrace() override;

    static constexpr std::int32_t kDataStart = 512;
    static constexpr std::int32_t kHeaderChunkSize = 127995;
    static constexpr std::int32_t kBandRecordBytes = 23; // a band asks ChunkSize / 23 steps
    static constexpr std::uint32_t kSplitGapMax = 604800;

    void StateChanged(TNodCommand kind) override;
    [[nodiscard]] TSynchroKind Kind() const override { return TSynchroKind::Trace; }
    [[nodiscard]] bool IsDue() override;
    [[nodiscard]] bool HasProgress() const override { return position != 0 || m_rebuilt; }
    [[nodiscard]] std::string HeaderQuery() override;
    [[nodiscard]] std::string FirstQuery() override { return "NB_PAS=50&INFO"; }
    [[nodiscard]] std::string DataQuery() override;
    bool ReadHeader(TBuffer& answer) override;
    bool ReadData(TBuffer& answer) override;

    // The newest records: 500 steps the first time, 50 after.
    [[nodiscard]] std::string TailQuery();
    // Plans the download of [a, b] (trace time); with a new request the viewer's interval becomes (a, b).
    bool PlanBand(std::uint32_t a, std::uint32_t b, bool newRequest);
    [[nodiscard]] bool HasGap(std::uint32_t a, std::uint32_t b) const;
    // Keeps the pieces within MaxSize (or the master's TCacheSize when MaxSize is 0); the bytes left.
    std::int64_t TrimCache();

    // The local trace file as the control names it (".TRA" unless its last "."-field is TRA).
    [[nodiscard]] std::string LocalWindowsPath();
    [[nodiscard]] const std::vector<TSynchroBand>& Bands() const { return m_bands; }
    [[nodiscard]] const TSynchroPieceStore* Store() const { return m_store.get(); }
    [[nodiscard]] std::uint8_t TraceKind() const { return m_header[4]; }
    [[nodiscard]] std::int32_t ChunkSize() const { return m_chunkSize; }
    [[nodiscard]] bool TailAsked() const { return m_tailAsked; }
    [[nodiscard]] bool Rebuilt() const { return m_rebuilt; }
    // The shuffle of planned bands draws from this source (tests give a fixed one).
    void SetRandom(std::function<std::uint32_t(std::uint32_t bound)> random) { m_random = std::move(random); }

private:
    // TSynchroPieceOwner
    TSplitFile* MergePieces(TSplitFile& a, TSplitFile& b) override;
    void ScheduleRebuild() override;
    void Rebuild() override;

    [[nodiscard]] const TControlFiles* Files() const;
    bool EnsureStore();
    bool AddGaps(std::uint32_t a, std::uint32_t b);
    void BandAnswered(std::uint32_t from, std::uint32_t to, bool hadBands);
    void SplitGap(std::uint32_t a, std::uint32_t b, std::uint32_t span);
    [[nodiscard]] std::int32_t RecordSize() const;

    std::unique_ptr<TSynchroPieceStore> m_store;
    std::array<std::uint8_t, 512> m_header {};
    std::vector<TSynchroBand> m_bands;
    std::uint32_t m_viewFrom = 0;
    std::uint32_t m_viewTo = 0;
    std::int32_t m_chunkSize = 0;
    std::uint64_t m_rebuildDue = 0; // ms of the tree clock; 0: not armed
    bool m_tailAsked = false;
    bool m_stepOver = false;
    bool m_shuffleBands = false;
    bool m_rebuilt = false;
    std::function<std::uint32_t(std::uint32_t)> m_random;
};

void RegisterSynchroTraceClass(TNodClassRegistry& registry);

// The readers of the data web service's trace answers (any bytes).
// The 512-byte header from the TRACE/HEADER block: kind at 4 (0 for an unknown FORMAT), state at 5, the name at 6,
// the step times at 39, the mean flag at 51, minimum and maximum at 52 and 60, the caption at 68, byte 0 = 1 for a
// "TraceHeadBrant". False (header zeroed) without the block or with 2 bytes or less in it.
[[nodiscard]] bool TraceHeaderFromAnswer(TBuffer& answer, std::array<std::uint8_t, 512>& header);
struct TTraceInfo {
    std::uint32_t seekDate = 0; // trace time, 0 when missing
    std::uint32_t dateEnd = 0;
    std::int64_t steps = 0;
};
// The INFO block's fields; false without the block.
[[nodiscard]] bool TraceInfoFromAnswer(TBuffer& answer, TTraceInfo& info);
// The DATA block's lines ("YYYYMMDDhhmmss TAB value", CR LF) as records of the kind appended to out, only those
// dated after last (which follows them); first takes the first date kept when it is 0. The records appended.
std::size_t TraceDataRecords(
    std::string_view text, std::uint8_t kind, TBuffer& out, std::uint32_t& first, std::uint32_t& last);

} // namespace corvane
