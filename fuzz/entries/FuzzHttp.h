#pragma once

// Fuzz entry of the web server's request reader and page dispatch, shared by the GoogleTest robustness
// test (fixed seeds) and the libFuzzer target fuzz_http.
//
// The first byte chooses how the rest is delivered: its low four bits give the arrival size (1 to 16
// bytes times a factor from bits 4-5, so heads and bodies split anywhere), bit 6 logs the administrator
// in first and puts the session path ("/WSID" + 10 digits) wherever the input says "/@", bit 7 keeps the
// line blocked (answers cannot leave, so the reader's holds and caps are reached). The rest goes to one
// connection of a small tree with pages, users and sessions.
//
// Invariants checked on every run (a failure aborts): the connection holds no more than its caps, what
// the server sends is a sequence of answers each beginning "HTTP/1.1 ", the body budget is given back, and
// the tree's marked nodes are freed at the safe point.

#include <cstdint>
#include <span>

void FuzzHttp(std::span<const std::uint8_t> bytes);
