#pragma once

// The reader of the tagged text that the data web service answers and that the schema editor posts: a
// block is "<", its word, ">", the content, "</", the word, ">"; a field is "<!", its name, one separator,
// the value and ">". The reader works on the text it is given, keeps nothing, and never reads past it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What TagExtract does with the block it finds.
enum class TTagTake : std::uint8_t {
    Copy, // the content is copied to the target; the text is unchanged
    Move, // the content goes to the target and the whole block (both tags) leaves the text
    Keep, // the text keeps only the content (the target is the text itself)
};

// Finds the opening tag of the word from the start of the text, then its closing tag after it. When both
// are there, the content between them goes to `target` as `take` says and the answer is true; otherwise
// the text is unchanged and the answer is false.
[[nodiscard]] bool TagExtract(std::string& text, std::string_view word, std::string& target, TTagTake take);
// Finds "<!" and the name, then the next ">" after it: the value is the text from the character right
// after the name up to that ">" (so a value written with its separator comes back with it), cut to `max`.
// False, and an empty value, when either is missing.
[[nodiscard]] bool FieldRead(std::string_view text, std::string_view name, std::size_t max, std::string& value);
