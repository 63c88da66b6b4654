#pragma once

// Socket errors as the Windows socket layer numbers them. The socket layer reports every failure
// with one of these numbers (0 for none), because the status and text tables of the transport are
// written in them; the errno values of Linux are translated once, in SocketErrorFromErrno.
using TSocketError = int;

constexpr TSocketError kSocketOk = 0;
constexpr TSocketError kWsaEIntr = 10004;
constexpr TSocketError kWsaEBadF = 10009;
constexpr TSocketError kWsaEAcces = 10013;
constexpr TSocketError kWsaEFault = 10014;
constexpr TSocketError kWsaEInval = 10022;
constexpr TSocketError kWsaEMFile = 10024;
constexpr TSocketError kWsaEWouldBlock = 10035;
constexpr TSocketError kWsaEInProgress = 10036;
constexpr TSocketError kWsaEAlready = 10037;
constexpr TSocketError kWsaENotSock = 10038;
constexpr TSocketError kWsaEDestAddrReq = 10039;
constexpr TSocketError kWsaEMsgSize = 10040;
constexpr TSocketError kWsaEPrototype = 10041;
constexpr TSocketError kWsaENoProtoOpt = 10042;
constexpr TSocketError kWsaEProtoNoSupport = 10043;
constexpr TSocketError kWsaESocktNoSupport = 10044;
constexpr TSocketError kWsaEOpNotSupp = 10045;
constexpr TSocketError kWsaEPfNoSupport = 10046;
constexpr TSocketError kWsaEAfNoSupport = 10047;
constexpr TSocketError kWsaEAddrInUse = 10048;
constexpr TSocketError kWsaEAddrNotAvail = 10049;
constexpr TSocketError kWsaENetDown = 10050;
constexpr TSocketError kWsaENetUnreach = 10051;
constexpr TSocketError kWsaENetReset = 10052;
constexpr TSocketError kWsaEConnAborted = 10053;
constexpr TSocketError kWsaEConnReset = 10054;
constexpr TSocketError kWsaENoBufs = 10055;
constexpr TSocketError kWsaEIsConn = 10056;
constexpr TSocketError kWsaENotConn = 10057;
constexpr TSocketError kWsaEShutdown = 10058;
constexpr TSocketError kWsaETooManyRefs = 10059;
constexpr TSocketError kWsaETimedOut = 10060;
constexpr TSocketError kWsaEConnRefused = 10061;
constexpr TSocketError kWsaELoop = 10062;
constexpr TSocketError kWsaENameTooLong = 10063;
constexpr TSocketError kWsaEHostDown = 10064;
constexpr TSocketError kWsaEHostUnreach = 10065;
constexpr TSocketError kWsaENotEmpty = 10066;
constexpr TSocketError kWsaEProcLim = 10067;
constexpr TSocketError kWsaEUsers = 10068;
constexpr TSocketError kWsaEDQuot = 10069;
constexpr TSocketError kWsaEStale = 10070;
constexpr TSocketError kWsaERemote = 10071;
constexpr TSocketError kWsaSysNotReady = 10091;
constexpr TSocketError kWsaVerNotSupported = 10092;
constexpr TSocketError kWsaNotInitialised = 10093;
constexpr TSocketError kWsaEDiscon = 10101;
constexpr TSocketError kWsaHostNotFound = 11001;
constexpr TSocketError kWsaTryAgain = 11002;
constexpr TSocketError kWsaNoRecovery = 11003;
constexpr TSocketError kWsaNoData = 11004;

// The Windows number for an errno value. 0 gives 0. An errno the table does not know gives
// kSocketErrorUnmappedBase + errno: a number outside every Windows code, which the transport shows
// as "Socket (n)" and treats as a media error, so that nothing unknown passes for a known cause.
constexpr TSocketError kSocketErrorUnmappedBase = 12000;
[[nodiscard]] TSocketError SocketErrorFromErrno(int errnoValue);
// The errno value a Windows number stands for (the first of the table), for the Linux reason shown
// beside it; 0 for 0 and for a number the table does not hold.
[[nodiscard]] int ErrnoFromSocketError(TSocketError error);
