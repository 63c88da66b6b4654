#pragma once

#include <cstdint>
#include <span>

// The operating control's HTTP readers. The first byte is the arrival mode: the size of the pieces the rest
// arrives in (0: all at once). Both check that pieces give what the whole gives and that every bound holds.
// FuzzOpHttpAnswer: the bytes as an answer to the control's client.
void FuzzOpHttpAnswer(std::span<const std::uint8_t> bytes);
// FuzzOpHttpRequest: the bytes as a request to the control's server, then served by a small site: the answer
// head has no line end of the request's own.
void FuzzOpHttpRequest(std::span<const std::uint8_t> bytes);
