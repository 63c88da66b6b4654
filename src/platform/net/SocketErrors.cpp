/*
 * Translates between Linux errno values and Windows socket numbers, both ways, through one table
 * searched from the top. Several errno values may share a Windows number, so the way back cannot
 * always restore the original. An errno outside the table travels as an offset above a base, which
 * the way back subtracts again.
 */
#include "platform/net/SocketErrors.h"

#include <cerrno>

namespace {

// Row order matters where socketError repeats: the reverse search stops at the first match, so
// kWsaEAcces gives EACCES, not EPERM.
struct TErrnoMapping {
    int errnoValue;
    TSocketError socketError;
};

// The one translation from Linux to Windows socket numbers.
constexpr TErrnoMapping kErrnoMappings[] = {
    { EINTR, kWsaEIntr },
    { EBADF, kWsaEBadF },
    { EACCES, kWsaEAcces },
    { EPERM, kWsaEAcces }, // a firewall rule or a broadcast without permission
    { EFAULT, kWsaEFault },
    { EINVAL, kWsaEInval },
    { EMFILE, kWsaEMFile },
    { ENFILE, kWsaEMFile },
    { EAGAIN, kWsaEWouldBlock },
#if EWOULDBLOCK != EAGAIN
    { EWOULDBLOCK, kWsaEWouldBlock },
#endif
    { EINPROGRESS, kWsaEInProgress },
    { EALREADY, kWsaEAlready },
    { ENOTSOCK, kWsaENotSock },
    { EDESTADDRREQ, kWsaEDestAddrReq },
    { EMSGSIZE, kWsaEMsgSize },
    { EPROTOTYPE, kWsaEPrototype },
    { ENOPROTOOPT, kWsaENoProtoOpt },
    { EPROTONOSUPPORT, kWsaEProtoNoSupport },
    { ESOCKTNOSUPPORT, kWsaESocktNoSupport },
    { EOPNOTSUPP, kWsaEOpNotSupp },
    { EPFNOSUPPORT, kWsaEPfNoSupport },
    { EAFNOSUPPORT, kWsaEAfNoSupport },
    { EADDRINUSE, kWsaEAddrInUse },
    { EADDRNOTAVAIL, kWsaEAddrNotAvail },
    { ENETDOWN, kWsaENetDown },
    { ENETUNREACH, kWsaENetUnreach },
    { ENETRESET, kWsaENetReset },
    { ECONNABORTED, kWsaEConnAborted },
    { ECONNRESET, kWsaEConnReset },
    { ENOBUFS, kWsaENoBufs },
    { ENOMEM, kWsaENoBufs },
    { EISCONN, kWsaEIsConn },
    { ENOTCONN, kWsaENotConn },
    { ESHUTDOWN, kWsaEShutdown },
    { EPIPE, kWsaEShutdown }, // sending after our own shutdown, or on a link the peer has reset
    { ETOOMANYREFS, kWsaETooManyRefs },
    { ETIMEDOUT, kWsaETimedOut },
    { ECONNREFUSED, kWsaEConnRefused },
    { ELOOP, kWsaELoop },
    { ENAMETOOLONG, kWsaENameTooLong },
    { EHOSTDOWN, kWsaEHostDown },
    { EHOSTUNREACH, kWsaEHostUnreach },
    { ENOTEMPTY, kWsaENotEmpty },
    { EUSERS, kWsaEUsers },
    { EDQUOT, kWsaEDQuot },
    { ESTALE, kWsaEStale },
    { EREMOTE, kWsaERemote },
};

} // namespace

TSocketError SocketErrorFromErrno(int errnoValue)
{
    if (errnoValue == 0) return kSocketOk;
    for (const TErrnoMapping& mapping : kErrnoMappings)
        if (mapping.errnoValue == errnoValue) return mapping.socketError;
    // ENOENT (2) has no row, so it becomes 12002, which ErrnoFromSocketError turns back into 2.
    return kSocketErrorUnmappedBase + errnoValue;
}

int ErrnoFromSocketError(TSocketError error)
{
    if (error == kSocketOk) return 0;
    // Strictly above the base: 12000 itself would carry errno 0, so it falls through to the table
    // and ends as 0.
    if (error > kSocketErrorUnmappedBase) return error - kSocketErrorUnmappedBase;
    for (const TErrnoMapping& mapping : kErrnoMappings)
        if (mapping.socketError == error) return mapping.errnoValue;
    // Windows numbers without a row end here, such as kWsaHostNotFound (11001).
    return 0;
}
