#pragma once

// The SQL publication (class 346, "SQL Publication"): a push publication whose queue is emptied into the
// station's SQL table of values ("WValue", journal/SQLTable.h) instead of being sent to a peer, one record a
// resource cycle, and which answers the write-back requests an outside application leaves in that table.
//
// Safety: the write-back reaches only a node that an SQL publication of this station publishes and that keeps
// its value (attribute bit 5); every write is journalled. A record that could not be written stays queued.

#include "qop/Srv_QOPExport.h"

#include <cstdint>
#include <vector>

namespace TPushValueSQLProp {
inline constexpr std::int32_t WriteProcess = 47;
inline constexpr std::int32_t WriteCount = 48;
} // namespace TPushValueSQLProp

class TNodRessPushValueSQL final : public TNodRessQOPExport {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessPushValueSQL);
    TNodRessPushValueSQL();
    ~TNodRessPushValueSQL() override;

    static constexpr std::int32_t kClassCode = 346;
    static constexpr std::int32_t kWriteCountMax = 1'999'999'999;

    std::int32_t WriteCount() const { return m_writeCount; }
    // Whether an SQL publication of the station publishes the node.
    static bool Publishes(const TNod& node);
    // One record of the queue written into WValue (acknowledged when written); whether one was.
    bool PublishOne();
    // One write-back poll; the number of rows answered.
    std::int32_t PollOnce();

    // ---- TNodRess
    void Process() override;
    void PropChanged(TNod& node) override;

private:
    std::int32_t m_writeCount = 0;
    bool m_writeRequest = false;
    bool m_writeProcessIn = false;
};

// The WriteCount after n more rows: it wraps below 2,000,000,000.
std::int32_t PushValueSQLCount(std::int32_t count, std::int32_t added);
