#pragma once

#include "kernel/K2Time.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"
#include "tracecache/TraceCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The graph control's trace cache on a fake clock, its files under a fresh data folder ("data/") and
// configuration folder ("config/") through the control's path mapper. The cache files are named as the control
// names them on Windows.
class TraceCacheTest : public TFakeClockTest {
protected:
    static constexpr const char* kCacheName = "c:\\Qor\\Plotwing\\Site A\\TRA\\RTrace_Site A_Flow_1.tra";
    static constexpr const char* kCacheNative = "data/c/Qor/Plotwing/Site A/TRA/RTrace_Site A_Flow_1.tra";

    TraceCacheTest()
        : paths(folder.File("data"), folder.File("config"))
    { }

    // A file's bytes: a header of the kind (version 1, the period) and the records, encoded as the layout says.
    static std::string FileBytes(
        std::uint8_t kind, std::uint32_t period, const std::vector<TraceRecord>& records, std::uint32_t version = 1)
    {
        TraceHeader header = TraceHeader::Fresh(kind);
        header.SetPeriod(period);
        header.bytes[0] = static_cast<std::uint8_t>(version);
        std::string bytes(reinterpret_cast<const char*>(header.bytes.data()), kTraceHeaderSize);
        std::uint8_t record[kTraceRecordMax];
        for (const TraceRecord& one : records)
            bytes.append(reinterpret_cast<const char*>(record), one.Encode(kind, record));
        return bytes;
    }
    void WriteCache(const std::string& bytes) const { folder.Write(kCacheNative, bytes); }
    std::string ReadCache() const { return folder.Read(kCacheNative); }

    // Appends each sample in one append session, as a trace node does for a DATA block; the results in order.
    std::vector<bool> AppendAll(std::uint8_t kind, const std::vector<TraceRecord>& samples) const
    {
        std::vector<bool> results;
        TraceFileHandle file;
        EXPECT_TRUE(plotwing::TraceFileOpenWrite(paths, kCacheName, kind, file));
        for (const TraceRecord& sample : samples) results.push_back(plotwing::TraceAppendRecord(file, sample));
        return results;
    }
    // The dates and analog values of the cache file's records.
    std::vector<std::pair<std::uint32_t, double>> Records() const
    {
        std::vector<std::pair<std::uint32_t, double>> out;
        TraceFileHandle file;
        if (!plotwing::TraceFileOpen(paths, kCacheName, file)) return out;
        TraceRecord record;
        for (std::int64_t i = 0; plotwing::TraceReadRecord(file, i, record); ++i)
            out.emplace_back(record.date, record.analog);
        return out;
    }

    TTempFolder folder;
    TPathMapper paths;
};
