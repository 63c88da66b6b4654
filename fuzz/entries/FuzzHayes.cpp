/*
 * Plays the modem's side of a conversation with the Hayes driver, and tests the SMS decoder and
 * the command filters apart from it. FuzzHayes sets up a network that stands in for the line, then
 * lets FuzzLockStep alternate between handing the driver a piece of the input and polling it while
 * the clock moves on. What the driver sends lands in the network's wire string, and its length
 * tells when the next answer is due. FuzzSmsPdu needs neither network nor clock and calls the
 * decoders directly.
 */
#include "entries/FuzzHayes.h"

#include "entries/FuzzLink.h"
#include "line/Driver_Hayes.h"
#include "line/Driver_SmsPdu.h"
#include "platform/os/Check.h"
#include "tree/Nod.h"

#include <string>
#include <string_view>

namespace {

// A modem network without a line: what the driver sends is kept, the settings come from the input.
class TFuzzModemNet final : public TNodNet, public TModemHost, public TSubProtocolLine {
public:
    // The descriptor places this class under TNodNet and carries its factory, so TNod::Create can
    // make the network as a node of the tree.
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TFuzzModemNet", &TNodNet::StaticClass(), ClassInfo(1, 9326, 98, 0),
            &MakeNod<TFuzzModemNet> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }

    // ---- TModemHost
    std::uint8_t ModemKind() const override { return kind; }
    bool DialEnabled() const override { return true; }
    std::string GsmPin() const override { return pin; }
    std::string GsmServer() const override { return "+33609001390"; }
    void SetLinkError(TStatus status) override { SetError(status); }
    std::uint8_t CallMode() const override { return callMode; }
    void SetCallMode(std::uint8_t mode) override { callMode = mode; }
    bool HasPpp() const override { return hasPpp; }
    // There is no line, network or server behind this host, so such requests are taken and
    // dropped.
    void SetPppLogin(std::string_view /*login*/, std::string_view /*password*/) override { }
    void RequestLineReopen() override { }
    void PurgeLine() override { }
    void RestartNetwork() override { }
    void RestartServers() override { }
    bool SmsTxEnabled() const override { return true; }
    std::uint32_t SmsTxCount() const override { return smsTx; }
    void CountSmsTx() override { ++smsTx; }
    void CountSmsRx() override { }
    // Hands out one message at most: the flag falls with the first call, and later calls answer
    // false.
    bool TakeQueuedSms(SmsRecord& record) override
    {
        if (!queued) return false;
        queued = false;
        record.SetNumber("+33612345678");
        record.SetText("Alarm: level high");
        return true;
    }
    bool SmsReceiverReady() override { return receiverReady; }
    void DeliverSms(const SmsRecord& record) override
    {
        Check(record.number.size() <= SmsRecord::kNumberMax && record.text.size() <= SmsRecord::kTextMax,
            "FuzzHayes: a received message is larger than its record");
    }
    void SetRadioLevel(int percent) override
    {
        Check(percent >= 0 && percent <= 100, "FuzzHayes: the radio level is out of 0 to 100");
    }

    // ---- TSubProtocolLine
    bool IncomingCallMark() const override { return incoming; }
    void SetIncomingCallMark(bool on) override { incoming = on; }
    int InterfaceNumber() const override { return 0; }

    std::uint8_t kind = 1;
    std::string pin;
    std::uint8_t callMode = 0;
    bool hasPpp = false;
    bool queued = false;
    bool receiverReady = true;
    bool incoming = false;
    std::uint32_t smsTx = 0;
    // Holds what the driver sent since the last poll, which counts the bytes and empties the
    // string.
    std::string wire;
};

} // namespace

void FuzzHayes(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 2) return;
    const std::uint8_t settings = bytes[1];
    std::vector<std::uint8_t> rest(bytes.begin(), bytes.end());
    // Only the settings byte is removed. The first byte must stay in front, because TFuzzPieces
    // takes from it how to cut the arrivals.
    rest.erase(rest.begin() + 1);
    TFuzzPieces pieces(rest);

    TFuzzClock clock;
    TNodRootOwner root = TNodRoot::Create(false);
    auto* modem = static_cast<TFuzzModemNet*>(TNod::Create(TFuzzModemNet::StaticClass(), "Modem", *root));
    // Bits 0-2 give the kind, bit 3 a PIN, bits 4-5 the call mode, bit 6 PPP and bit 7 a waiting
    // message; bit 5 also makes the SMS receiver not ready. For example 0x9A gives kind 2, the
    // PIN, call mode 1, no PPP, a waiting message and a ready receiver.
    modem->kind = settings & 0x07;
    modem->pin = (settings & 0x08) != 0 ? "1234" : "";
    modem->callMode = (settings >> 4) & 0x03;
    modem->hasPpp = (settings & 0x40) != 0;
    modem->queued = (settings & 0x80) != 0;
    modem->receiverReady = (settings & 0x20) == 0;
    QodValue on;
    QodSetBool(on, true);
    (void)modem->SetPropValue(6, on); // the monitor: answers are traced (and masked) as they come
    auto* hayes = static_cast<TNodProtocolHayes*>(TNod::Create(TNodProtocolHayes::StaticClass(), "Hayes", *modem));
    (void)hayes->SetBool(true);
    hayes->Attach(
        1, [] { return std::uint16_t { 4096 }; },
        [modem](
            const std::uint8_t* data, std::size_t n) { modem->wire.append(reinterpret_cast<const char*>(data), n); });
    // Needs both bits 4 and 5, so a number is dialled only with call mode 3 and a receiver that is
    // not ready.
    if ((settings & 0x30) == 0x30) (void)hayes->SetDialNumber("0612345678");

    // Counts all bytes sent so far and does not go back when wire is emptied, so a greater value
    // means that the driver has spoken again.
    std::size_t said = 0;
    const auto poll = [&] {
        clock.Advance(50);
        // The driver may have detached while it received a piece, so this is asked before the poll
        // and once more after it; false ends the exchange.
        if (!hayes->Attached()) return false;
        hayes->Poll();
        said += modem->wire.size();
        modem->wire.clear();
        Check(!HayesStateName(hayes->State()).empty(), "FuzzHayes: the driver is in a state without a name");
        return hayes->Attached();
    };
    // The modem answers each command: a line once the driver spoke, or after ten quiet seconds (the reset's
    // guard times, unsolicited codes).
    for (int n = 0; n < 200 && said == 0; ++n) (void)poll();
    // At 50 ms a poll, 200 polls make the ten seconds of silence after which an answer is given
    // anyway.
    FuzzLockStep(
        pieces, 200,
        [&](std::string_view piece) {
            hayes->ReceiveBytes(piece);
            return hayes->Attached();
        },
        poll, [&] { return said; });
    // Every line of the stream as an answer on its own.
    std::string_view stream = pieces.stream;
    while (!stream.empty()) {
        const std::size_t end = stream.find('\r');
        (void)HayesClassify(stream.substr(0, end));
        // Without a CR the rest of the stream is the last line and is removed whole. The case must
        // be kept apart: end + 1 would wrap to 0 there, remove nothing and loop for ever.
        stream.remove_prefix(end == std::string_view::npos ? stream.size() : end + 1);
    }
    // Stopped while the clock and the modem still exist, since the send function holds a pointer
    // to the modem.
    hayes->Stop();
}

namespace {

void CheckDecode(std::string_view hex)
{
    SmsRecord record;
    // A refusal is a proper result and ends the check. A decoded text is decoded again into a
    // fresh record, so a result that depends on earlier state shows up.
    const TSmsDecode result = SmsDeliverDecode(hex, record);
    if (result != TSmsDecode::Ok) return;
    Check(record.number.size() <= SmsRecord::kNumberMax && record.text.size() <= SmsRecord::kTextMax,
        "FuzzSmsPdu: a decoded message is larger than its record");
    SmsRecord again;
    Check(SmsDeliverDecode(hex, again) == TSmsDecode::Ok && again == record,
        "FuzzSmsPdu: the same message decodes differently");
}

// CR and LF end a command line, a quote closes a text parameter, a semicolon parts commands, and
// Ctrl-Z and Escape end the entry of a message.
bool EndsNoCommand(std::string_view text) { return text.find_first_of("\r\n\";\x1A\x1B") == std::string_view::npos; }

} // namespace

void FuzzSmsPdu(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    CheckDecode(text);
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    // Two digits a byte, high half first, so 0x4F gives "4F" and the text has an even length
    // whatever the input.
    for (std::uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    CheckDecode(hex);

    // A stored message record (the SMS queue of a saved modem network) read from the first bytes.
    if (bytes.size() >= SmsRecord::kSize) {
        SmsRecord stored;
        if (stored.FromBytes(bytes.data())) {
            Check(stored.number.size() <= SmsRecord::kNumberMax && stored.text.size() <= SmsRecord::kTextMax,
                "FuzzSmsPdu: a stored record reads larger than its fields");
            SmsRecord again;
            // The records are compared, not the bytes, so the input need not be in the exact form
            // that ToBytes writes.
            const SmsRecord::TBytes written = stored.ToBytes();
            Check(again.FromBytes(written.data()) && again == stored,
                "FuzzSmsPdu: a stored record does not read back the same");
        }
    }

    std::string dial;
    if (HayesDialText(text, dial)) {
        // A semicolon may stand only at the very end: in "0612;" it is at 4 of 5 characters and
        // passes, in "06;12" at 2 and fails. No semicolon gives npos, which passes too. The test
        // for empty comes first because size() - 1 would wrap.
        Check(!dial.empty() && dial.find_first_of("\r\n\"\x1A\x1B") == std::string::npos
                && dial.find(';') >= dial.size() - 1,
            "FuzzSmsPdu: a dial string lets a character through that ends the command");
    }
    // The filters may refuse whatever they like; only a text they let through is checked.
    if (HayesApnAllowed(text)) Check(EndsNoCommand(text), "FuzzSmsPdu: an APN with a command end is allowed");
    if (HayesCentreAllowed(text))
        Check(EndsNoCommand(text), "FuzzSmsPdu: a centre number with a command end is allowed");
    if (HayesPinAllowed(text)) Check(EndsNoCommand(text), "FuzzSmsPdu: a PIN with a command end is allowed");
}
