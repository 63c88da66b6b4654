#pragma once

#include <string>
#include <string_view>

// The program keeps its texts as Windows-1252 bytes (the system's files, frames and pages); other programs
// that share a text with it (a terminal, a database file that other tools read) want UTF-8. These are the
// conversions at such a boundary, and only there.

// The Unicode character of a Windows-1252 byte; 0 for the five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D).
char32_t Windows1252CodePoint(unsigned char byte);
// Appends the UTF-8 form of a character of the Basic Multilingual Plane (all Windows-1252 ever needs).
void AppendUtf8(std::string& out, char32_t code);

// Every byte becomes its UTF-8 form; the five undefined bytes become the C1 controls of the same number, so
// that Utf8ToWindows1252 gives the very bytes back whatever they were.
[[nodiscard]] std::string Windows1252ToUtf8(std::string_view windows1252);
// The reverse: a character Windows-1252 cannot hold becomes "?", and a byte that does not start a valid
// UTF-8 sequence is taken as a Windows-1252 byte of its own (a text another program stored unconverted).
[[nodiscard]] std::string Utf8ToWindows1252(std::string_view utf8);
// The same read in place: the text itself when it is plain ASCII (as nearly every text is), else its conversion
// made in scratch. The view lives as long as both the text and scratch are left alone.
[[nodiscard]] std::string_view Utf8ToWindows1252View(std::string_view utf8, std::string& scratch);
