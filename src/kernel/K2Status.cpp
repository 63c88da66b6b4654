#include "kernel/K2Status.h"

#include "kernel/BDRess.h"

namespace {

constexpr std::uint8_t kLastStatus = 20;
constexpr std::uint8_t kLastRunState = 2;
constexpr std::size_t kNameLength = 15;

std::string Name(int text, std::uint8_t code, std::uint8_t last)
{
    if (code > last) return {};
    std::string name = StoreTextField(text, code + 1);
    if (name.size() > kNameLength) name.resize(kNameLength);
    return name;
}

} // namespace

std::string StatusText(std::uint8_t code) { return Name(kTextStatusNames, code, kLastStatus); }

std::string RunStateText(std::uint8_t state) { return Name(kTextRunStateNames, state, kLastRunState); }
