// The socket error texts and the close reasons of failed connects.

#include "ipnet/Net_TCPWin.h"

#include <gtest/gtest.h>

namespace {

struct TTextCase {
    TSocketError code;
    const char* text;
};

TEST(SocketErrorText, KnownCodesUnknownCodesAndOk)
{
    // Codes without a text of their own, negative ones included, fall back to the number in
    // brackets: 12345 gives "Socket (12345)". The accented literal is split in two because a hex
    // escape would otherwise swallow the "fe" that follows it.
    const TTextCase cases[] = {
        { 0, "Ok" },
        { 10004, "Blocking Call Canceled" },
        { 10022, "Invalide" },
        { 10035, "Would Block" },
        { 10038, "Not Socked" },
        { 10048, "Address In Use" },
        { 10049, "Address Not Avail" },
        { 10053, "Connexion Aborted" },
        { 10054, "Connexion Reset" },
        { 10059,
            "Too Many R\xE9"
            "ference" }, // Windows-1252, as every text of the program
        { 10060, "Time-Out" },
        { 10061, "Connexion Refused" },
        { 10092, "Not Supported" },
        { 10101, "Deconnexion" },
        { 11004, "No Data" },
        { 12345, "Socket (12345)" },
        { 10000, "Socket (10000)" },
        { -1, "Socket (-1)" },
    };
    for (const TTextCase& c : cases) EXPECT_EQ(SocketErrorText(c.code), c.text) << c.code;
    // Sweeps known and unknown codes alike, 10000 to 11009, to hold every text to at most 63
    // bytes.
    for (TSocketError code = 10000; code < 11010; ++code) EXPECT_LE(SocketErrorText(code).size(), 63u) << code;
}

TEST(SocketConnectStatus, MapsTheReasonsOfAFailedConnect)
{
    // Several codes share one status, for example 10048 and 10056 both give Busy. The last entry,
    // 12071, shows that an unrecognised code still yields a failure, ErrorMedia.
    const std::pair<TSocketError, TStatus> cases[] = {
        { 10014, TStatus::ErrorParam }, { 10039, TStatus::ErrorParam }, { 10049, TStatus::ErrorParam },
        { 10048, TStatus::Busy }, { 10056, TStatus::Busy }, { 10055, TStatus::Full }, { 10060, TStatus::TimeOut },
        { 10061, TStatus::Refused }, { 10051, TStatus::ErrorMedia }, { 10065, TStatus::ErrorMedia },
        { 12000 + 71, TStatus::ErrorMedia }, // an errno the socket layer does not know
    };
    for (const auto& [code, status] : cases) EXPECT_EQ(SocketConnectStatus(code), status) << code;
}

} // namespace
