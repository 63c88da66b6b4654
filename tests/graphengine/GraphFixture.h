#pragma once

#include "graphengine/WGrphDraw.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"
#include "tracefile/Srv_TraceFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// A graph engine on a fake clock, its trace files written under a fresh data folder and named as the graph
// control names them, through the control's path mapper. The plot is 500 pixels wide unless a test lays it out.
class GraphTest : public TFakeClockTest {
protected:
    // A start a month before the fake clock's day (2007-05-15), on a Monday.
    static constexpr TKernelTime kStart = 230000000 - 230000000 % 86400; // 2007-04-16 00:00

    GraphTest()
        : paths(folder.File("data"), folder.File("config"))
        , graph(paths)
    {
        IntlSetLanguage(kLanguageEnglish);
        graph.SetPlotRect(0, 0, 500, 200);
    }
    ~GraphTest() override { IntlSetLanguage(kLanguageFrench); }

    static std::string CacheName(std::string_view name) { return "c:\\Qor\\Plotwing\\Site\\TRA\\" + std::string(name); }
    std::string NativeName(std::string_view name) const { return "data/c/Qor/Plotwing/Site/TRA/" + std::string(name); }

    // A trace file's bytes: a header (version 1, the kind, the period, name at 6 and caption at 68) and records
    // dated in kernel time.
    static std::string FileBytes(std::uint8_t kind, std::uint32_t period, const std::vector<TraceRecord>& records,
        std::string_view name = "", std::string_view caption = "")
    {
        TraceHeader header = TraceHeader::Fresh(kind);
        header.SetPeriod(period);
        header.SetCaption(name);
        header.SetTitle(caption);
        std::string bytes(reinterpret_cast<const char*>(header.bytes.data()), kTraceHeaderSize);
        std::uint8_t record[kTraceRecordMax];
        for (TraceRecord one : records) {
            one.date = ToTraceTime(static_cast<TKernelTime>(one.date));
            bytes.append(reinterpret_cast<const char*>(record), one.Encode(kind, record));
        }
        return bytes;
    }
    // Writes the file and returns its name as a curve's Path.
    std::string WriteTrace(std::string_view name, const std::string& bytes) const
    {
        folder.Write(NativeName(name), bytes);
        return CacheName(name);
    }
    static std::vector<TraceRecord> Analog(TKernelTime from, std::int32_t every, const std::vector<double>& values)
    {
        std::vector<TraceRecord> out;
        for (std::size_t i = 0; i < values.size(); ++i)
            out.push_back(TraceRecord::Analog(static_cast<std::uint32_t>(from + std::int64_t(i) * every), values[i]));
        return out;
    }
    static graphengine::TGraphCurve TraceCurve(const std::string& path, std::uint8_t kind = graphengine::eStyleLigne)
    {
        graphengine::TGraphCurve curve;
        curve.Path = path;
        curve.Kind = kind;
        curve.Title = "T";
        return curve;
    }

    TTempFolder folder;
    TPathMapper paths;
    graphengine::TWGraph graph;
};
