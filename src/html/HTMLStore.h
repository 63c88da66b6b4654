#pragma once

// What the page builder takes from the resource store: the first bytes of a binary item (to tell a
// picture's kind), whole items that are HTML fragments, and translated texts by number or by their
// "fr|en|de|it|es" form. One place, so that the builder's view of the store stays small.

#include <cstdint>
#include <string>
#include <string_view>

// Up to the first four bytes of binary item `item`; empty when the store has no such item.
std::string HTMLStoreItemHead(std::int32_t item);
// The whole binary item; empty when the store has no such item.
std::string HTMLStoreItemBytes(std::int32_t item);
// The translated text of text number `number` in the current language; empty for 0 or no such text.
std::string HTMLIntlText(std::int32_t number);
// The field of the current language of a "fr|en|de|it|es" text, French when that field is missing.
std::string HTMLIntlPick(std::string_view translated);
