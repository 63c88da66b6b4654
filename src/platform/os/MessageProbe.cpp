/*
 * Keeps one process-wide probe, which MessagePending asks anew each time; an empty one answers
 * false.
 */
#include "platform/os/MessageProbe.h"

#include <utility>

namespace {

std::function<bool()>& Probe()
{
    static std::function<bool()> probe;
    return probe;
}

} // namespace

void SetMessageProbe(std::function<bool()> probe) { Probe() = std::move(probe); }

bool MessagePending() { return Probe() ? Probe()() : false; }
