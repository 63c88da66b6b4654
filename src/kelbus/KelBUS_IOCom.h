#pragma once

// The serial channel of a KelBUS module, driven from the PC as if it were a serial port of its own.
//
//   TNodKelBUS_COM  (118)  the channel node under its module site ("COM1", "COM2"): its Boolean value enables
//                          it; it creates the network that runs on the port (child "Net": a plain COM network,
//                          or the modem, terminal, BRANT or IP-over-serial network the module's kind calls
//                          for) and hosts that network's port; in its site's poll it sends the port's bytes
//                          in blocks of at most 120 (56 for the terminal module), each kept until the module
//                          acknowledges it by turning the toggle bit, and hands the module's bytes to the
//                          port; it sends the line settings (code 9) when enabled, when the module asks and
//                          after the module was lost
//   TComKelB               the port a network opens on the channel: rings of 8192 bytes; its bytes are moved
//                          by the channel's exchange, never by its own Poll
//
// A port and its channel know each other; whichever goes first tells the other.

#include "comm/SerialHost.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_IOCodec.h"
#include "kernel/K2Serial.h"
#include "kernel/K2ToolNet.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TComKelB;
class TNodNet;

class TNodKelBUS_COM : public TNodVarBoolean, public TKelbusChannel, public TSerialHost {
public:
    DORVAN_NOD_CLASS_PROPS(TNodKelBUS_COM);
    static constexpr std::int32_t kClassCode = 118;
    static constexpr std::int32_t kPropRS485 = 1;
    static constexpr int kDefaultRow = 30;
    ~TNodKelBUS_COM() override;

    int Row() const { return m_row; }
    std::uint8_t ComNumber() const { return m_exchange.ComNumber(); }
    [[nodiscard]] bool Enabled() const { return m_value; }
    [[nodiscard]] bool RS485() const { return m_rs485; }
    // The network on the port (child "Net"); nil when none.
    TNodNet* Network() const;
    TComKelB* Port() const { return m_port; }
    const TKelbusComExchange& Exchange() const { return m_exchange; }
    // The settings are sent again at the next turn of the channel (the module was lost, or asked).
    void SetSettingsWanted() { m_exchange.SetSettingsWanted(); }
    // The line settings sent to the module: 9600 bauds, no parity, 8 data bits, 1 stop bit, or the
    // settings of the plain COM or IP-over-serial network on the port; rates the module has not are 9600.
    SerialSettings ComSettings() const;

    // The channel's block of a request: a settings block (the request becomes code 9) when they are due
    // and the module's kind takes them, else the data block.
    void ComRequest(std::string& request);
    // The COM block of an answer from `at`: the acknowledgement, the module's readiness and wishes, and
    // its bytes for the port.
    void ComAnswer(std::string_view answer, std::size_t at);

    // ---- TKelbusChannel
    void KelbusRequest(std::string& request) override { ComRequest(request); }
    void KelbusAnswer(std::string_view answer, std::size_t& at) override;

    // ---- TSerialHost
    std::unique_ptr<TSerial> OpenHostedPort(TSerial::TDataMethod dataMethod) override;
    // The port taken by the master network's channel to the station behind this serial channel (a PC on
    // the bus): nil while a network on the channel holds it. The blocks then run whether or not the channel
    // is switched on.
    std::unique_ptr<TSerial> OpenBusPort(TSerial::TDataMethod dataMethod);
    [[nodiscard]] bool CarriesBusChannel() const { return m_busChannel; }
    // A block of the channel: 120 bytes, 56 for the terminal module.
    int BlockMax() const override { return static_cast<int>(m_exchange.BlockMax()); }
    // The modem network on the port reports the radio level: a GSM module's site shows it.
    void ModemRadioLevel(int percent) override;
    // The port tells its channel that it goes.
    void Unbind(const TComKelB& port);

    // ---- the station's own channel (a Brant station, slave of a master on the bus)
    // The answer to a master's request for this channel (its serial block, header first, at the first data
    // byte): the block's bytes go to the port's receive ring once (a request that repeats the last one's
    // toggle bit, its answer having been lost, is answered again with the same bytes and its own are not
    // taken twice); the answer's header keeps the request's COM bit and bit 3 and turns its toggle bit, gets
    // bits 5 and 0 while a port is attached and bit 3 while the receive ring has no room for a whole frame
    // (the master then holds its data); then the bytes of the port's transmit ring, at most 128 and as many
    // as keep the answer's line form within 255 bytes. Empty for a frame without serial block.
    std::string SlaveExchange(std::string_view request);
    // The master started again: its next block is new whatever its toggle bit.
    void SlaveForgetToggle() { m_slaveHaveToggle = false; }

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    // The owning site's page.
    void WriteHTMLPage(THTMLPage& html) override;

private:
    // Only on a channel with a plain COM network, and not on a Nexa master module's.
    [[nodiscard]] bool DeclaresRS485() const;
    void Restart();
    void CreateNetwork();

    int m_row = kDefaultRow;
    bool m_rs485 = false;
    bool m_busChannel = false; // the port is a bus channel's
    TComKelB* m_port = nullptr;
    TKelbusComExchange m_exchange;
    bool m_slaveHaveToggle = false;
    bool m_slaveToggle = false;
    std::string m_slaveReply; // the bytes of the last answer, sent again while the master repeats
};

// The station's side of a serial block: the channel's answer to a master's request (see SlaveExchange).
std::string KelbusSlaveComExchange(TNodKelBUS_COM& channel, std::string_view request);

class TComKelB : public TSerial {
public:
    static constexpr std::size_t kRingSize = 8192;

    TComKelB(TNodKelBUS_COM& channel, TDataMethod dataMethod);
    ~TComKelB() override;

    TNodKelBUS_COM* Channel() const { return m_channel; }
    void Forget() { m_channel = nullptr; }

    // Empties both rings: Ok.
    [[nodiscard]] TStatus Open() override;
    [[nodiscard]] TStatus ReadPort() override { return TStatus::Ok; }
    [[nodiscard]] TStatus WritePort() override { return TStatus::Ok; }
    // The data method, while bytes wait in the receive ring; nothing moves here.
    void Poll() override;
    // Takes bytes from the front of the transmit ring while `take` accepts the next one (at most `max`).
    std::string TakeTx(std::size_t max, const std::function<bool(std::uint8_t)>& take);

private:
    TNodKelBUS_COM* m_channel;
};

// The module kinds (catalogue rows) whose serial channels take the settings request.
[[nodiscard]] bool KelbusComTakesSettings(int row);

void RegisterKelbusComClasses(TNodClassRegistry& registry);
