#pragma once

// The networks that own one serial port of the PC.
//
//   TNodNetCom        a network on a COM port: the port is opened from its "Format" text (port, rate,
//                     parity, data bits, stop bits) when the network is switched on and closed when it
//                     is switched off; received bytes go to the first channel's handler;
//   TNodNetModemLS    the same for a leased-line modem, and TNodNetBRANTLWan for the BRANT line of the
//                     remote units: fixed settings, no "Format"; they sit under a field bus COM node,
//                     which supplies the port (until that node exists they have none);
//   TCvCom            the one channel that carries the port's traffic;
//   TNodConnexionCOM  the connection of a COM network (the built-in child "Cnx").
//
// The port (a TCom) and the network's receive buffer belong to the network. Bytes arrive through the
// port's data method (ReceiveFrom), from the port's own event-loop watch or the network's tick: they are
// appended to the receive buffer, which the first channel hands to its handler; what the handler leaves
// there stays for the next arrival, and is offered again when the line has taken what was waiting to be
// sent (a handler that could not answer for lack of room gets its chance). The receive buffer is capped:
// beyond kRxBufferMax bytes nothing more is taken from the port, which then leaves the bytes waiting in
// the driver.
//
// A change of "Format" while the port is open is kept and takes effect at the next switch off and on, or
// restart. A port that cannot be opened leaves the network with error 10 (Error Media), which every
// connection open then answers.

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "kernel/K2ToolNet.h"

#include <cstdint>
#include <memory>
#include <string>

class TBuffer;
class TSerial;

class TNodNetCom : public TNodNet {
public:
    DORVAN_NOD_CLASS_PROPS(TNodNetCom);
    TNodNetCom();
    ~TNodNetCom() override;

    static constexpr std::int32_t kPropErrorRx = 8;
    static constexpr std::int32_t kPropFormat = 9;
    static constexpr std::int32_t kConnexionId = 10;
    static constexpr std::size_t kRingSize = 1024;
    static constexpr std::size_t kRxBufferMax = 64 * 1024;
    static constexpr std::string_view kDefaultFormat = "COM1|9600|0|8|1";

    TSerial* Port() const { return m_port.get(); }
    const SerialSettings& Settings() const { return m_settings; }
    TBuffer* RxBuffer() const { return m_rxBuffer.get(); }
    // The settings as the "Format" property shows them (the writer form of the text tools).
    std::string FormatText() const;
    // The port's receive errors (bytes refused by a full ring included); 0 without port.
    std::uint32_t ErrorRx() const;
    // The port's data method: the waiting bytes to the first channel's handler.
    void ReceiveFrom(TSerial& port);
    // Closes the open port and opens it again with the network's settings at another rate (a baud index,
    // 0-15), for a protocol that switches the line's speed during its conversation; channels, handlers
    // and sockets stay. The settings ("Format") are not changed. 10 (Error Media) when the network has
    // no open port or the port cannot be opened at that rate (the network is then without port until it
    // is switched off and on).
    [[nodiscard]] TStatus ReopenPort(std::uint8_t baudIndex);

    void OpenMedia(bool on, TRunState& status, TStatus& error) override;
    void Poll() override;
    std::unique_ptr<TCv> CreateChannel(const ConnParams& params) override;
    void WriteParamSection(THTMLPage& html) override;
    std::string InfoText() const override;

    void StateChanged(TNodCommand kind) override;
    // A network with fixed settings has no "Format": its ID names nothing there.
    std::string GetPropName(std::int32_t id) const override;

protected:
    // The plain COM network declares "Format"; the variants have fixed settings.
    [[nodiscard]] virtual bool DeclaresFormat() const { return true; }
    void SetSettings(const SerialSettings& settings) { m_settings = settings; }

private:
    std::int32_t ErrorRxNumber() const { return static_cast<std::int32_t>(ErrorRx()); }
    // "Format" only where the network declares it; a text that is no settings text is refused.
    [[nodiscard]] bool ReadFormat(QodValue& value);
    [[nodiscard]] bool WriteFormat(const QodValue& value);
    void OfferReceived();
    void ReportLoss();

    SerialSettings m_settings;
    std::unique_ptr<TSerial> m_port;
    std::unique_ptr<TBuffer> m_rxBuffer;
    std::uint32_t m_lostReported = 0;
};

// A leased-line modem network: settings fixed to port 0 at 9600, no parity, 8 data bits, 1 stop bit.
class TNodNetModemLS : public TNodNetCom {
public:
    DORVAN_NOD_CLASS(TNodNetModemLS);
    TNodNetModemLS();
    void WriteParamSection(THTMLPage& /*html*/) override { }

protected:
    [[nodiscard]] bool DeclaresFormat() const override { return false; }
};

// The BRANT line of the remote units; its caption, without Title, names its parent.
class TNodNetBRANTLWan : public TNodNetCom {
public:
    DORVAN_NOD_CLASS(TNodNetBRANTLWan);
    TNodNetBRANTLWan();
    std::string GetCaption() const override;

protected:
    [[nodiscard]] bool DeclaresFormat() const override { return false; }
};

class TCvCom : public TCv {
public:
    explicit TCvCom(const ConnParams& params)
        : TCv(params)
    {
        SetFlags(static_cast<std::uint8_t>(Flags() | TCvFlag::Line));
    }
    TNodNetCom* ComNetwork() const;

    void Event(TTeleEvent kind) override;
    // The one channel of the port carries every conversation on it: a record of another protocol finds it
    // too, and its open is refused with 5 (Busy).
    [[nodiscard]] bool Matches(const ConnParams& /*params*/) const override { return !IsClosed(); }
    [[nodiscard]] TStatus Open(TNod* owner, const ConnParams& params) override
    {
        return OpenWithRegistry(owner, params);
    }
    // As much of the buffer as the transmit ring takes goes out at once (0, or 2 when the ring is full);
    // without port the buffer is dropped and the answer is 1.
    [[nodiscard]] TStatus Send(TBuffer& buffer, TMessagerie& handler) override;
    void Purge() override;
    // The base's size, or the block of the field bus channel that hosts the port.
    int MaxFrame() const override;
    std::string_view ClassName() const override { return "TCvCom"; }
};

class TNodConnexionCOM : public TNodConnexionAbstract {
public:
    DORVAN_NOD_CLASS(TNodConnexionCOM);
    const TNodClass& NetworkClass() const override { return TNodNetCom::StaticClass(); }
    void WriteParamSection(THTMLPage& html, std::uint16_t flags) override;
};

// Store texts of the class captions.
constexpr int kTextNetworkCom = 88001;
constexpr int kTextNetworkModemLS = 88257;
constexpr int kTextNetworkBrantCom = 88513;
constexpr int kTextConnectComPort = 88769;

void RegisterComClasses(TNodClassRegistry& registry);
