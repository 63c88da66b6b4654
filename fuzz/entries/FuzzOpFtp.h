#pragma once

#include <cstdint>
#include <span>

// FuzzOpFtpReply: the bytes as what an FTP server sends the control's client; the first byte is the size of
// the pieces they arrive in (0: all at once). Pieces give the replies the whole gives, every reply has a
// three-digit code and stays within its bounds.
void FuzzOpFtpReply(std::span<const std::uint8_t> bytes);
