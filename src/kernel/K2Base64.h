#pragma once

#include "kernel/K2Buffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Six-bit encodings of bytes as printable characters (Base64, XXencode and UUencode through one group
// coder) and the GSM 7-bit default alphabet with its packing, for SMS texts. Texts are Windows-1252 bytes.

// The alphabet of the group coder. Any number other than 1 and 2 means UUencode.
enum class TCodeType : std::uint8_t {
    UU = 0,
    XX = 1,
    Base64 = 2,
};

// Encodes up to 3 bytes (remaining below 3: the missing ones taken as 0) into 4 characters.
void GroupEncode(const std::uint8_t* source, char* out, int remaining, TCodeType type);
// The same with missing bytes taken as blanks.
void GroupEncodeBlank(const std::uint8_t* source, char* out, int remaining, TCodeType type);
// Decodes 4 characters (remaining below 4: the missing ones taken as 0) into 3 bytes; answers how many
// leading bytes are meaningful: 3 minus the characters outside the alphabet, never below 0.
int GroupDecode(const char* source, std::uint8_t* out, int remaining, TCodeType type);
int GroupDecodeBlank(const char* source, std::uint8_t* out, int remaining, TCodeType type);

// Base64 with "=" padding.
std::string StrToBase64(std::string_view text);
// Base64 of the text padded with blanks, without "=".
std::string StrToBase64Blank(std::string_view text);
std::string StrFromBase64(std::string_view text);
// A new buffer holding the Base64 text of the contents, no "=", no line breaks; nullptr when it cannot be had.
std::unique_ptr<TBuffer> ToBase64(const TBuffer& buffer);

// Windows-1252 text to GSM 7-bit codes (extension characters as 27 and their code), cut at 255 codes.
std::string StrToGsm7(std::string_view text);
// GSM 7-bit codes to Windows-1252, cut at 255 characters.
std::string Gsm7ToStr(std::string_view codes);
// 8 codes into 7 octets, least significant bit first.
std::string Gsm7Pack(std::string_view codes);
// 7 octets into 8 codes; cut at 255 codes.
std::string Gsm7Unpack(std::string_view octets);
