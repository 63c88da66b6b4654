#pragma once

// The SMS resource: short messages of a GSM modem network as the inputs and outputs of a resource.
//
//   Reception: the modem network (line/Net_U.h) reads the SIM only while one of its receivers can take a
//   message; every SMS resource whose "Net" alias points to the network is one. A message from a sender
//   that passes RxFilter (the address, blanks removed, ends with the filter) is shown in RxAdd, RxInfo and
//   RxDate with RxReady set, and counted in RxCount; it stays shown, and the resource takes no other,
//   until RxAck is set.
//   Transmission: TxSend asks for one message (TxAdd, TxInfo) to go; it is handed to the network as soon
//   as the modem can take it, followed for at most 60 s (TxBusy), and ends with TxAck (sent, counted in
//   TxCount) or TxNak. TxMax, when not 0, is the most messages the resource sends at all.
//
// RxAck and TxSend are acted on when they read true, and are then set back to false.

#include "kernel/K2StackSMS.h"
#include "line/Net_U.h"
#include "script/Ress_Script.h"

#include <cstdint>
#include <string>

constexpr int kTextScriptSMSCaption = 76400; // "SMS management script"

namespace TSmsProp {
inline constexpr std::int32_t Net = 33;
inline constexpr std::int32_t RxFilter = 34;
inline constexpr std::int32_t RxAck = 35;
inline constexpr std::int32_t RxReady = 36;
inline constexpr std::int32_t RxAdd = 37;
inline constexpr std::int32_t RxInfo = 38;
inline constexpr std::int32_t RxDate = 39;
inline constexpr std::int32_t RxCount = 40;
inline constexpr std::int32_t TxAdd = 41;
inline constexpr std::int32_t TxInfo = 42;
inline constexpr std::int32_t TxSend = 43;
inline constexpr std::int32_t TxCount = 44;
inline constexpr std::int32_t TxBusy = 45;
inline constexpr std::int32_t TxAck = 46;
inline constexpr std::int32_t TxNak = 47;
inline constexpr std::int32_t TxMax = 48;
} // namespace TSmsProp

class TNodRessScriptSMS : public TNodRessScript, public TSmsReceiver {
public:
    static constexpr std::int32_t kTxSeconds = 60;
    static constexpr std::int32_t kCountMax = 2000000000;
    static constexpr std::size_t kFilterMax = 47;

    DORVAN_NOD_CLASS_PROPS(TNodRessScriptSMS);

    void StateChanged(TNodCommand kind) override;
    void WriteHTMLPage(THTMLPage& html) override;

    // ---- TSmsReceiver
    [[nodiscard]] bool HoldsMessage() const override { return m_rxReady; }
    [[nodiscard]] bool TakeMessage(const SmsRecord& record) override;

    // The network "Net" points to when it is a GSM modem network; nil otherwise.
    TNodNetU* Network();
    [[nodiscard]] bool RxReady() const { return m_rxReady; }
    const std::string& RxAdd() const { return m_rxAdd; }
    const std::string& RxInfo() const { return m_rxInfo; }
    const std::string& RxDate() const { return m_rxDate; }
    std::int32_t RxCount() const { return m_rxCount; }
    std::int32_t TxCount() const { return m_txCount; }
    [[nodiscard]] bool TxBusy() const { return m_handle != 0; }
    [[nodiscard]] bool TxAck() const { return m_txAck; }
    [[nodiscard]] bool TxNak() const { return m_txNak; }
    const std::string& RxFilter() const { return m_rxFilter; }

    // Each cycle (the node's tick).
    void Process();

private:
    void WriteRxFilter(std::int32_t id, const QodValue& value);
    std::string InputText(std::int32_t id);
    // Reads a Boolean input; a true one is set back to false (it has been acted on).
    [[nodiscard]] bool TakeInput(std::int32_t id);
    void SetOutcome(bool ack, bool nak);
    void ClearShown();
    void WriteParameters(THTMLPage& html);

    std::string m_rxFilter;
    bool m_rxReady = false;
    std::string m_rxAdd;
    std::string m_rxInfo;
    std::string m_rxDate;
    std::int32_t m_rxCount = 0;
    std::int32_t m_txCount = 0;
    std::int32_t m_txMax = 0;
    bool m_txAck = false;
    bool m_txNak = false;
    bool m_sendRequest = false;
    std::uint32_t m_handle = 0;
    std::int32_t m_txDeadline = 0; // seconds since start
    bool m_txBusyShown = false;
};

// Whether a sender passes the filter: the address without its blanks, cut to 47 characters, ends with the
// filter (an empty filter admits every sender).
[[nodiscard]] bool SmsFilterAccepts(std::string_view filter, std::string_view address);

void RegisterScriptSMSClass(TNodClassRegistry& registry);
