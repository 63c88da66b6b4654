/*
 * Asks getrandom for four bytes without waiting; a short or failed answer falls through to
 * std::random_device.
 */
#include "platform/os/Random.h"

#include <random>
#include <sys/random.h>

std::uint32_t OsRandom32()
{
    std::uint32_t value = 0;
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
    return static_cast<std::uint32_t>(std::random_device {}());
}
