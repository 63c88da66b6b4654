#pragma once

// TNodRessNEXA507 (199): the KelBUS module that carries Nexa modules in its ten slots. On the bus it is a
// module site like any other; its polls carry, under command 16, one sub-request per slot module (the slot
// number, then the module's sub-frame) after its own entry for slot 0, and its answers one sub-reply per
// slot. A search asks every slot to identify itself and, for 30 s, lets the answers create, replace and
// remove the slot modules; afterwards a module that answers with another type is not fed. Config holds the
// type index of each slot (20 hexadecimal digits) and restores the modules of a saved tree. Its Configuration
// tab lays the slots out after the mother board, each with the models its family allows, and starts and stops
// the search.
//
// A request never exceeds 247 bytes before its CRC and framing, nor 255 bytes on the line once stuffed:
// a sub-frame that does not fit waits for the next request, and a module that fits in no request is
// counted in the site's Len errors and passed over rather than holding the round.
//
// Owns its slot modules through the tree (children tagged with their slot number).

#include "kelbus/KelBUS.h"
#include "kelbus/Ress_Nexa.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace TNexa507Prop {
inline constexpr std::int32_t MotherKind = 34;
inline constexpr std::int32_t Config = 35;
inline constexpr std::int32_t Light = 36;
inline constexpr std::int32_t Power5v = 37;
inline constexpr std::int32_t Power15v = 38;
inline constexpr std::int32_t ComClass = 39;
} // namespace TNexa507Prop

// The mother-board names: "..." for 0, "???" above 4.
std::string NexaConnectorName(int kind);

class TNodKelBUS_COM;

class TNodRessNEXA507 : public TNodRessKelBusSite {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessNEXA507);
    static constexpr int kSlots = 10;
    static constexpr std::size_t kRequestMax = 247;
    static constexpr std::int32_t kSearchSeconds = 30;
    static constexpr std::uint8_t kSubFrameCode = 16;
    static constexpr std::uint8_t kTransferCode = 31;
    static constexpr std::int32_t kComChannelTag = 11;

    TNodRessNEXA* Slot(int n) const;
    // The serial port's channel "COM1" (nil before the first identity).
    TNodKelBUS_COM* ComChannel() const;
    std::int32_t ComClass() const { return m_comClass; }
    [[nodiscard]] bool Searching() const { return m_search; }
    std::int32_t SearchDeadline() const { return m_searchDeadline; }
    int PollPosition() const { return m_pollPosition; }
    std::int8_t MotherKind() const { return m_motherKind; }
    [[nodiscard]] bool Light() const { return m_light; }
    double Power5v() const { return m_power5 / 10.0; }
    double Power15v() const { return m_power15 / 10.0; }

    // Puts a module of type index t in slot a; see the header comment. False when refused.
    [[nodiscard]] bool PlaceModule(int slot, int typeIndex, bool allowChange);
    void StartSearch() { m_search = true; }
    // Appends the slot's entry when the request stays within 247 bytes, and within 255 on the line.
    [[nodiscard]] static bool AppendSubFrame(std::string& request, int slot, std::string_view subFrame);

    // ---- the site's contract
    void DecodeReply(std::string_view answer, std::size_t end, std::size_t at) override;
    void BuildRequest(std::string& request) override;
    void CreateChannels() override;

    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    void WriteExtraActions(THTMLPage& html) override;
    void WriteToolbar(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;
    // On the Configuration tab, from a POST by an installer: a slot's model select (command 7 naming the slot)
    // places the model chosen, the search button (25) starts or stops the search.
    void OnWebCommand(THTMLPage& html, std::string_view text, int code) override;

private:
    std::string ConfigText() const;
    void WriteConfig(const QodValue& value);
    void WriteComClass(const QodValue& value);
    // The port's network follows ComClass: another class is freed, a missing one made.
    void ApplyComClass();
    void DecodeMasterStatus(std::string_view reply);
    void OrderSlots();
    void WriteSlotRow(THTMLPage& html, std::string_view label, int slot, std::uint8_t families);

    std::array<TNodRessNEXA*, kSlots> m_slots {};
    bool m_search = false;
    std::int32_t m_searchDeadline = 0;
    int m_pollPosition = 1;
    std::array<std::uint8_t, 9> m_masterIdentity {};
    bool m_motherReported = false;
    std::int8_t m_motherKind = 0;
    bool m_light = false;
    std::int32_t m_power5 = 0;
    std::int32_t m_power15 = 0;
    std::int32_t m_comClass = 96;
    bool m_comTurn = false; // the next request is the serial port's
};

void RegisterNexa507Classes(TNodClassRegistry& registry);
