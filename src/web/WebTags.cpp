/*
 * Searches tagged text by plain offsets, without parsing it: each call scans from the start of the
 * text, and the first closing mark after the opening one ends the match, so nested blocks of one
 * word are not paired.
 */
#include "web/WebTags.h"

#include <algorithm>

bool TagExtract(std::string& text, std::string_view word, std::string& target, TTagTake take)
{
    const std::string open = "<" + std::string(word) + ">";
    const std::string close = "</" + std::string(word) + ">";
    const std::size_t begin = text.find(open);
    if (begin == std::string::npos) return false;
    const std::size_t contentBegin = begin + open.size();
    const std::size_t end = text.find(close, contentBegin);
    if (end == std::string::npos) return false;
    switch (take) {
    case TTagTake::Copy:
        target.assign(text, contentBegin, end - contentBegin);
        return true;
    case TTagTake::Move:
        target.assign(text, contentBegin, end - contentBegin);
        text.erase(begin, end + close.size() - begin);
        return true;
    case TTagTake::Keep:
        // The tail goes first because `end` is an offset into the uncut text: for a one-letter
        // word around "xy", the text is cut at 5, then loses its first 3 characters.
        text.erase(end);
        text.erase(0, contentBegin);
        return true;
    }
    return false;
}

bool FieldRead(std::string_view text, std::string_view name, std::size_t max, std::string& value)
{
    value.clear();
    const std::string head = "<!" + std::string(name);
    const std::size_t at = text.find(head);
    if (at == std::string_view::npos) return false;
    const std::size_t from = at + head.size();
    const std::size_t end = text.find('>', from);
    if (end == std::string_view::npos) return false;
    // The separator counts towards `max`: for CMD, a TAB and GET, a `max` of 2 gives the TAB and
    // "G".
    value.assign(text.substr(from, std::min(end - from, max)));
    return true;
}
