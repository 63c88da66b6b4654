#pragma once

// Traces and the trace function blocks.
//
// A trace block records one variable into a trace file of the store (tracefile/Srv_TraceFile.h) and offers the
// recorded history to its page, the data web service, scripts and the remote-site exchange:
//   TNodFnctTraceDigital (608) and TNodFnctTraceAnalog (609) sample a local input periodically (Top, on wall-
//     clock boundaries of the root's clock), on change (Changed, with a Hysteresis for analog values) or on a
//     rising Cmd; Hold suppresses what falls due; an analog block may record the Delta to the previous value;
//   TNodFnctTraceIEDigital (627) and TNodFnctTraceIEAnalog (628) record the samples the remote-site exchange
//     hands them (ReceiveRemoteSamples).
// Samples offered during the program's first 10 seconds are not recorded. Each block owns one TTrace, which
// names its file "Trace/<site>/<group>/<title>.TRA" (the site level only under an exchange site; the group
// is the caption of the block's resource), moves the file when the site, the group or the Title is renamed,
// stamps the header (kind, revision 2, the resource's caption, the Title), appends and reads selected ranges.
//
// Owns its trace object (from start to destruction); the trace file outlives the block.

#include "blocks/Fnct.h"
#include "journal/SQLTable.h"
#include "kernel/K2Time.h"
#include "tracefile/Srv_TraceFile.h"
#include "tree/Nod_Property.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBuffer;
class TNodFnctTrace;
class TTraceBlocks;

class TTrace {
public:
    static constexpr std::int32_t kMaxRecords = 2147483647;

    TTrace(TNodFnctTrace* owner, std::uint8_t kind, std::int32_t step);
    virtual ~TTrace();
    TTrace(const TTrace&) = delete;
    TTrace& operator=(const TTrace&) = delete;

    // The full file name; on first use the path is resolved, the header stamped (the file made when missing,
    // emptied when of another kind) and the time of the last sample taken from the file.
    const std::string& GetPath();
    // Builds the path from the owner's site, group and Title, moving the folders and the file of the names
    // last used to the new ones. True when the trace has an owner.
    bool ResolvePath();
    bool UpdatePath() { return ResolvePath(); }
    // Writes the header stamp: version 1, the kind, revision 2, the resource's caption and the Title.
    void UpdateHeader();

    void DeleteFile();
    std::uint64_t FileSize();
    std::int64_t RecordCount();
    std::int32_t MaxRecords() const { return kMaxRecords; }
    std::int32_t Step() const { return m_step; }
    bool IsDigital() const { return m_kind == kTraceKindDigital; }
    bool IsAnalog() const { return m_kind == kTraceKindAnalog; }
    std::uint8_t Kind() const { return m_kind; }
    // Kernel time of the first record, 0 when none.
    TKernelTime FirstDate();
    TKernelTime LastSampleTime() const { return m_lastSample; }

    // Selects the records of [from, to] (kernel times) for the reads below. With extend the record just
    // before from and the first record at or after to belong to the selection. With fromEnd the reads go
    // from the newest selected record back. False when the file cannot be opened or no record is at or
    // after from.
    bool SelectRange(TKernelTime from, TKernelTime to, bool extend, bool fromEnd = false);
    // Passes over up to n selected records.
    void Skip(std::int64_t n);
    // Closes the handle a selection reads through (done by itself once the selection is read out).
    void EndRead();
    std::int64_t Remaining() const { return m_remaining; }

    // The reads of the selection (dates in kernel time); false when no selected record remains or the kind
    // is not the trace object's.
    virtual bool ReadNextDigital(TraceRecord& record);
    virtual bool ReadNextAnalog(TraceRecord& record);
    // The next record's value ("True"/"False" or the number) and date (YYYYMMDDHHMMSS), each at most 15
    // characters.
    virtual bool GetSampleTexts(std::string& value, std::string& date);
    virtual bool GetLastReadDate(TKernelTime& date);
    // The visual terminals' steps through a trace: nothing is read (the analog one sets its value to 0.0).
    virtual bool StepAnalog(double& value, int direction, TKernelTime time);
    virtual bool StepDigital(bool& value, TKernelTime time, int direction);

    // Records a sample (status 2, kernel time, value) by the append rule; ignored during the program's first
    // 10 seconds. True when a record was written.
    bool AddSample(const TraceRecord& record);

protected:
    bool ReadNext(TraceRecord& record);

private:
    void Init();

    TraceFileHandle m_file;
    std::string m_path;
    std::string m_site;
    std::string m_group;
    std::string m_fileName;
    bool m_initialised = false;
    std::int64_t m_position = 0;
    TKernelTime m_lastRead = 0;
    std::uint8_t m_kind;
    std::int32_t m_step;
    TNodFnctTrace* m_owner;
    TKernelTime m_lastSample = 0;
    std::int64_t m_remaining = 0;
    bool m_fromEnd = false;
    // Records of the selection read ahead (kReadAhead at most, from m_aheadFirst).
    static constexpr std::int64_t kReadAhead = 512;
    std::vector<std::uint8_t> m_ahead;
    std::int64_t m_aheadFirst = 0;
    std::int64_t m_aheadCount = 0;
};

class TTraceDigital : public TTrace {
public:
    TTraceDigital(TNodFnctTrace* owner, std::int32_t step)
        : TTrace(owner, kTraceKindDigital, step)
    { }
    bool ReadNextDigital(TraceRecord& record) override;
    bool GetSampleTexts(std::string& value, std::string& date) override;
    bool GetLastReadDate(TKernelTime& date) override { return TTrace::GetLastReadDate(date); }
};

class TTraceAnalog : public TTrace {
public:
    TTraceAnalog(TNodFnctTrace* owner, std::int32_t step)
        : TTrace(owner, kTraceKindAnalog, step)
    { }
    bool ReadNextAnalog(TraceRecord& record) override;
    bool GetSampleTexts(std::string& value, std::string& date) override;
    bool GetLastReadDate(TKernelTime& date) override { return TTrace::GetLastReadDate(date); }
};

// Store texts and images of the trace blocks.
namespace TTraceText {
inline constexpr std::int32_t Family = 1676001; // "Trace"
inline constexpr std::int32_t Historical = 7495; // "Historical"
inline constexpr std::int32_t HistoricalExport = 1676201; // "Historical export"
inline constexpr std::int32_t TopFirst = 1677201; // the Top choices 0 to 13, 64 apart
} // namespace TTraceText

// The Export property of a trace block: reading it gives the whole trace as text; its page shows the last
// 2000 samples and serves the whole trace as a text file.
class TNodPropTraceExport : public TNodPropVirtualBLOB {
public:
    DORVAN_NOD_CLASS(TNodPropTraceExport);
    static constexpr int kButtonExport = 25;
    static constexpr std::int64_t kPageLines = 2000;
    void WriteHTMLPage(THTMLPage& html) override;
};

class TNodFnctTrace : public TNodFnct, public TSQLTrendSource {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctTrace);
    // A block joins the registry of the current trace context (trace/TraceContext.h) at its making and
    // leaves it at its freeing.
    TNodFnctTrace();
    ~TNodFnctTrace() override;
    TNodFnctTrace(const TNodFnctTrace&) = delete;
    TNodFnctTrace& operator=(const TNodFnctTrace&) = delete;

    static constexpr std::int32_t kPropTitle = 2;
    static constexpr std::int32_t kPropId = 3;
    static constexpr std::int32_t kPropExport = 4;
    static constexpr std::int32_t kPropStep = 5;
    static constexpr std::int32_t kPropClear = 6;
    static constexpr std::int32_t kPropTotal = 7;
    static constexpr std::int32_t kPropCount = 8;
    static constexpr std::int32_t kPropReset = 9;
    static constexpr std::int32_t kPropSQL = 10;
    static constexpr std::size_t kTitleMax = 63;
    static constexpr std::int32_t kStepDefault = 100;
    static constexpr std::int32_t kStepMin = 10;

    TTrace* Trace() const { return m_trace.get(); }
    const std::string& Title() const { return m_title; }
    std::int16_t Id() const { return m_id; }
    std::int32_t Count() const { return m_count; }
    std::uint8_t SampleKind() const { return m_sampleKind; }

    // Lines "date TAB value CR LF" of the samples in [from, to] (kernel times; to 0: up to the last sample),
    // at most n of them (the newest; 0: all), dates in the DateFormat. Answers the number of lines.
    std::int64_t AppendTraceText(std::string& buffer, std::int64_t n, int dateFormat, TKernelTime from, TKernelTime to);
    // The remote-site exchange's operations on the block's file; nothing without trace object.
    void SetPeriod(std::uint32_t seconds);
    std::int64_t PeriodsSinceLast();
    TKernelTime LastSampleTime();
    std::uint64_t FileSize();
    [[nodiscard]] bool HistoryFileSize(std::uint64_t& bytes) override
    {
        bytes = FileSize();
        return true;
    }
    std::string UnitText() const { return {}; }

    // What names the file: the site (empty without exchange site), the group and the title parts.
    std::string SitePart() const;
    std::string GroupPart() const;
    std::string FilePart() const;
    // The caption of the nearest resource above the block (empty without one).
    std::string ResourceCaption() const;

    // ---- TSQLTrendSource (the SQL table "Line")
    bool SqlPublished() const override { return m_sql; }
    std::uint8_t SqlSampleKind() const override { return m_sampleKind; }
    std::int32_t TrendLineId() const override { return m_trendLineId; }
    void SetTrendLineId(std::int32_t id) override
    {
        m_trendLineId = id;
        m_trendLineKey = id != 0 ? TrendLineKey() : std::string();
    }
    std::string TrendLineKey() const { return GetRootPath() + "\t" + GetCaption(); }

    // ---- TNodFnct / TNod
    void Evaluate() override;
    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    [[nodiscard]] bool GetValue(QodValue& value) override;
    void WriteHeaderRow(THTMLPage& html) override;
    void WriteValueEditor(THTMLPage& html, TNod& node, bool editable) override;
    // Bound to a node-bound actor of a synoptic page: its seven parameters (Color, Offset, Unit, Maximum,
    // Minimum, Header, Footer), their rows, and its one-track graph drawn by the graph writer the graphs set.
    void WriteWebActor(TWebActorContext& actor) override;

protected:
    // Records the prepared sample (m_sampleTime and the value of the class's kind).
    virtual void RecordSample() { }
    void RecordDigitalSample();
    void RecordAnalogSample();
    // Called at start once the trace object exists, before the start's evaluation.
    virtual void TraceStarted() { }
    // Makes the trace object of the block's kind anew.
    void MakeTrace(std::int32_t step);
    // After a recorded sample: Total announced, Count + 1.
    void CountSample();

    std::uint8_t m_sampleKind = kTraceKindDigital;
    TKernelTime m_sampleTime = 0;
    bool m_sampleDigital = false;
    double m_sampleAnalog = 0.0;

private:
    std::string Export();
    double Total();
    void WriteTitle(const QodValue& value);
    void WriteStep(const QodValue& value);
    std::string m_title;
    std::int16_t m_id = 0;
    std::int32_t m_step = kStepDefault;
    double m_countValue = 0.0;
    std::int32_t m_count = 0;
    bool m_sql = true;
    std::int32_t m_trendLineId = 0; // the row of the SQL table Line whose table holds the samples
    std::string m_trendLineKey; // the address and title the line was registered with
    void QueueSQLSample(const TraceRecord& record, double value);
    std::string m_valueText;
    std::unique_ptr<TTrace> m_trace;
    // The registry the block is in and its slot there (nil once the registry went first).
    friend class TTraceBlocks;
    TTraceBlocks* m_registry = nullptr;
    std::size_t m_registrySlot = 0;
};

// The acquisition blocks: a local input sampled periodically, on change or on command.
class TNodFnctTraceAcq : public TNodFnctTrace {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctTraceAcq);

    static constexpr std::int32_t kPropTop = 11;
    static constexpr std::int32_t kPropChanged = 12;
    static constexpr std::int32_t kPropHysteresis = 13;
    static constexpr std::int32_t kPropDelta = 14;
    static constexpr std::int32_t kPropIn = 15;
    static constexpr std::int32_t kPropCmd = 16;
    static constexpr std::int32_t kPropHold = 17;
    static constexpr std::uint8_t kTopMax = 13;
    // Uptime, in seconds, before which no sample is recorded.
    static constexpr std::int32_t kStartSeconds = 10;

    // The period marker of a Top value at a clock date (year, month, day, hour, minute, second).
    static int TopMarker(int top, const std::array<std::uint8_t, 6>& date);
    // Whether a sample falls due (triggered: by Top or Cmd); prepares the value to record.
    virtual bool Sample(bool triggered) = 0;

    void Evaluate() override;

protected:
    void TraceStarted() override;
    std::int8_t m_top = 0;
    bool m_changed = false;
    int m_marker = -1;
    bool m_cmd = false;
};

class TNodFnctTraceDigital : public TNodFnctTraceAcq {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctTraceDigital);
    static constexpr std::int32_t kClassCode = 608;
    bool Sample(bool triggered) override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;

protected:
    void RecordSample() override { RecordDigitalSample(); }

private:
    bool m_last = false;
};

class TNodFnctTraceAnalog : public TNodFnctTraceAcq {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctTraceAnalog);
    static constexpr std::int32_t kClassCode = 609;
    TNodFnctTraceAnalog() { m_sampleKind = kTraceKindAnalog; }
    bool Sample(bool triggered) override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;

protected:
    void RecordSample() override { RecordAnalogSample(); }

private:
    void WriteHysteresis(const QodValue& value);
    double m_hysteresis = 0.0;
    bool m_delta = false;
    bool m_deltaStarted = false;
    double m_last = 0.0;
};

// The imported blocks: samples of a remote site's trace.
class TNodFnctTraceIE : public TNodFnctTrace {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctTraceIE);
    static constexpr std::int32_t kPropAddress = 11;

    const std::string& Address() const { return m_address; }
    // Records one sample received from the remote site (value text, the remote trace's title, kernel time);
    // a remote title names the block when its Title is empty or holds "?".
    void ReceiveRemoteSamples(std::string_view valueText, std::string_view remoteTitle, TKernelTime time);

private:
    std::string m_address;
};

class TNodFnctTraceIEDigital : public TNodFnctTraceIE {
public:
    DORVAN_NOD_CLASS(TNodFnctTraceIEDigital);
    static constexpr std::int32_t kClassCode = 627;
    void GetDrawInfo(TFnctDrawInfo& info) const override;

protected:
    void RecordSample() override { RecordDigitalSample(); }
};

class TNodFnctTraceIEAnalog : public TNodFnctTraceIE {
public:
    DORVAN_NOD_CLASS(TNodFnctTraceIEAnalog);
    static constexpr std::int32_t kClassCode = 628;
    TNodFnctTraceIEAnalog() { m_sampleKind = kTraceKindAnalog; }
    void GetDrawInfo(TFnctDrawInfo& info) const override;

protected:
    void RecordSample() override { RecordAnalogSample(); }
};

// The trace blocks' graph in an actor: the graphs (graph/) set the writer at their registration; without one
// the actor stays empty.
using TTraceActorGraphWriter = void (*)(TNodFnctTrace& block, TWebActorContext& actor);
void SetTraceActorGraphWriter(TTraceActorGraphWriter writer);
TTraceActorGraphWriter TraceActorGraphWriter();

class TNodClassRegistry;
// The trace block classes (608, 609, 627, 628) and the Export property.
void RegisterFnctTraceClasses(TNodClassRegistry& registry);
