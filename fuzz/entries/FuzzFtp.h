#pragma once

#include <cstdint>
#include <span>

// Fuzz entries of the FTP server's command reader and the FTP client's reply reader. The first byte cuts
// the rest into arrivals as TFuzzPieces says; ticks follow each arrival on a standing clock.
//
// FuzzFtpServer: the rest is what a client sends to the control connection of a small site (the
// administrator's password is kFuzzAdminPassword, so "USER Admin" and "PASS fuzz" log in). Checks that
// every line the server sends is a reply (three digits, then a blank or a hyphen) ended by CR LF, and
// that the tree's deferred deletions are carried out at the safe point.
void FuzzFtpServer(std::span<const std::uint8_t> bytes);

// FuzzFtpClient: the rest is what a server answers to a client connection whose sequence asks for a
// login, a listing, a download, an upload and a few commands whatever the replies. Checks that every
// line the client sends ends with CR LF and holds no other line end, so that no reply can make it send a
// command of the server's choosing.
void FuzzFtpClient(std::span<const std::uint8_t> bytes);
