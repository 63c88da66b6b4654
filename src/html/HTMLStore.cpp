/*
 * Copies items of the resource store into strings that own their bytes, and fetches translated
 * texts, with text number 0 answered by an empty string without a lookup.
 */
#include "html/HTMLStore.h"

#include "kernel/BDRess.h"
#include "kernel/K2Intl.h"

std::string HTMLStoreItemHead(std::int32_t item)
{
    const auto bytes = StoreItem(item);
    // Items shorter than four bytes are returned whole.
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size() < 4 ? bytes.size() : 4);
}

std::string HTMLStoreItemBytes(std::int32_t item)
{
    const auto bytes = StoreItem(item);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string HTMLIntlText(std::int32_t number) { return number == 0 ? std::string() : IntlText(number); }

std::string HTMLIntlPick(std::string_view translated) { return IntlPick(translated); }
