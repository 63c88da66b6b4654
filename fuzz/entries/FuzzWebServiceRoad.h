#pragma once

// Fuzz entry of the data web service's request road, shared by the GoogleTest robustness test (fixed seeds)
// and the libFuzzer target fuzz_webservice_road: requests to /WEB/WebService that go through the web server
// (request reader, login, page dispatch), the service's query and its PUT bodies into a small tree with the
// web folder, the service and "ActiveX/Param", the accounts "Admin" (level 4) and "User" (level 2), and web
// store quotas small enough for a few requests to reach (the store 1.5 KB, an account 1 KB).
//
// The input is a series of records, each a request on a connection of its own:
//   kind byte: bit 0 POST (else GET), bit 1 as "Admin" (else "User"), bit 2 Basic credentials (else the
//     login in the query, "WLOG=", as the controls send it), bit 3 an Origin of another site, bit 4 no login,
//     bits 5-7 the arrival size (1 to 8 pieces of the request);
//   the query, up to a LF; the body, up to a NUL or the end.
// The entry writes the request line and head around them (Content-Length the body's).
//
// Invariants checked after each request (a failure aborts): every answer begins with the status line; a GET,
// a POST from another site and an answer holding an ERROR block leave the tree as it was (its nodes, BLOB
// values and owners; the sessions aside); every web file has the owner of an account, the bytes of each account stay
// within its quota and all of them within the store's; no plain BLOB is made; no body reservation outlives its
// connection.

#include <cstdint>
#include <span>

void FuzzWebServiceRoad(std::span<const std::uint8_t> bytes);
