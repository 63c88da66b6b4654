/*
 * Feeds one detached power supply module a chain of sub-replies and compares its state before and
 * after each. The module lives through the whole input, so earlier replies shape how later ones
 * are met. After each reply, accepted or not, a sub-request is made and its length byte checked.
 */
#include "entries/FuzzNexa.h"

#include "kelbus/Ress_Nexa.h"
#include "platform/os/Check.h"
#include "tree/Nod.h"

#include <string>
#include <string_view>

namespace {

const TNodClass& ModelClass(std::uint8_t choice)
{
    switch (choice % 3) {
    case 0:
        return TNodRessNEXA508::StaticClass();
    case 1:
        return TNodRessNEXA508S::StaticClass();
    default:
        return TNodRessNEXA510::StaticClass();
    }
}

} // namespace

void FuzzNexa(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    TNodOwner node = TNod::CreateDetached(ModelClass(bytes[0]), "NEXA");
    auto* module = node->As<TNodRessNEXA508x>();
    Check(module != nullptr, "FuzzNexa: the model is no power supply");
    const std::string all(reinterpret_cast<const char*>(bytes.data()) + 1, bytes.size() - 1);
    std::size_t at = 0;
    while (at < all.size()) {
        const auto claimed = static_cast<std::uint8_t>(all[at]);
        // A length byte of 8 with 5 bytes left gives a reply of 5, which must be refused. Zero has
        // to take the rest, or the loop would not move on.
        const std::size_t take = claimed == 0 ? all.size() - at : std::min<std::size_t>(claimed, all.size() - at);
        const std::string_view reply = std::string_view(all).substr(at, take);
        at += take;
        const std::int32_t deadline = module->ConnectionDeadline();
        const double volts = module->BatteryVolts();
        const bool accepted = module->TakeSubReply(reply);
        const bool whole = reply.size() >= 3 && static_cast<std::uint8_t>(reply[0]) == reply.size();
        if (accepted) {
            Check(whole, "FuzzNexa: a sub-reply shorter than its length byte was accepted");
            // Bit 0 of the second byte marks an identity answer, which has 9 bytes instead of 8.
            const bool identity = (static_cast<std::uint8_t>(reply[1]) & 1) != 0;
            Check(reply.size() == (identity ? 9u : 8u), "FuzzNexa: a sub-reply of another length was accepted");
            Check(module->Connected(), "FuzzNexa: an accepted sub-reply left the module unconnected");
        } else if (reply.size() < 3 || reply[2] != '\0') {
            // Asked only of refused replies that are too short or have a third byte other than
            // zero; the others are not compared.
            Check(module->ConnectionDeadline() == deadline, "FuzzNexa: a refused sub-reply moved the deadline");
            Check(module->BatteryVolts() == volts, "FuzzNexa: a refused sub-reply changed the battery");
        }
        std::string request;
        (void)module->MakeSubRequest(request);
        Check(request.empty() || static_cast<std::uint8_t>(request[0]) == request.size(),
            "FuzzNexa: a sub-request whose length byte is not its size");
    }
}
