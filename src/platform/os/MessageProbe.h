#pragma once

#include <functional>

// Whether the event loop holds work that has not been dispatched yet (a ready descriptor, a
// posted message). Long loops of the kernel ask it to know whether they hold up the program; the
// event loop installs the probe when it starts and removes it (an empty function) when it stops.
// Without a probe the answer is false.
void SetMessageProbe(std::function<bool()> probe);
[[nodiscard]] bool MessagePending();
