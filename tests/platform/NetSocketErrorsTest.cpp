/*
 * Checks SocketErrorFromErrno in two ways. A table pairs chosen errno values with the exact number
 * expected for each, and a sweep then asks of a whole run of numbers that each result be either in
 * the Windows range or the errno added to kSocketErrorUnmappedBase. The table catches a wrong
 * pairing; the sweep catches a stray result for a number the table does not list.
 */
#include "platform/net/SocketErrors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct TErrnoCase {
    int errnoValue;
    TSocketError expected;
};

// The numbers the transport's status and text tables are written in.
constexpr TErrnoCase kErrnoCases[] = {
    { 0, 0 },
    { EINTR, 10004 },
    { EBADF, 10009 },
    { EACCES, 10013 },
    { EFAULT, 10014 },
    { EINVAL, 10022 },
    { EMFILE, 10024 },
    { EAGAIN, 10035 },
    { EWOULDBLOCK, 10035 },
    { EINPROGRESS, 10036 },
    { EALREADY, 10037 },
    { ENOTSOCK, 10038 },
    { EDESTADDRREQ, 10039 },
    { EMSGSIZE, 10040 },
    { EPROTOTYPE, 10041 },
    { ENOPROTOOPT, 10042 },
    { EPROTONOSUPPORT, 10043 },
    { ESOCKTNOSUPPORT, 10044 },
    { EOPNOTSUPP, 10045 },
    { EPFNOSUPPORT, 10046 },
    { EAFNOSUPPORT, 10047 },
    { EADDRINUSE, 10048 },
    { EADDRNOTAVAIL, 10049 },
    { ENETDOWN, 10050 },
    { ENETUNREACH, 10051 },
    { ENETRESET, 10052 },
    { ECONNABORTED, 10053 },
    { ECONNRESET, 10054 },
    { ENOBUFS, 10055 },
    { EISCONN, 10056 },
    { ENOTCONN, 10057 },
    { ESHUTDOWN, 10058 },
    { EPIPE, 10058 },
    { ETOOMANYREFS, 10059 },
    { ETIMEDOUT, 10060 },
    { ECONNREFUSED, 10061 },
    { ELOOP, 10062 },
    { ENAMETOOLONG, 10063 },
    { EHOSTDOWN, 10064 },
    { EHOSTUNREACH, 10065 },
    { ENOTEMPTY, 10066 },
    { EUSERS, 10068 },
    { EDQUOT, 10069 },
    { ESTALE, 10070 },
    { EREMOTE, 10071 },
    // Not in the table: a number outside every Windows code.
    { EIO, kSocketErrorUnmappedBase + EIO },
    { ENOSYS, kSocketErrorUnmappedBase + ENOSYS },
};

TEST(NetSocketErrors, EveryErrnoMapsToItsWindowsNumber)
{
    for (const TErrnoCase& c : kErrnoCases)
        EXPECT_EQ(SocketErrorFromErrno(c.errnoValue), c.expected) << "errno " << c.errnoValue;
}

TEST(NetSocketErrors, UnmappedNumbersNeverPassForAKnownCode)
{
    // Starts at 1 because 0 maps to 0, which fits neither group below. The end lies above the
    // errno numbers Linux defines, so numbers without a name are tried too.
    for (int errnoValue = 1; errnoValue < 200; ++errnoValue) {
        const TSocketError error = SocketErrorFromErrno(errnoValue);
        const bool windowsRange = error >= 10000 && error <= 11004;
        // EIO is 5 on Linux and must give the base plus 5, so the errno can be read back from the
        // result.
        const bool unmapped = error == kSocketErrorUnmappedBase + errnoValue;
        EXPECT_TRUE(windowsRange || unmapped) << "errno " << errnoValue << " gave " << error;
    }
}

} // namespace
