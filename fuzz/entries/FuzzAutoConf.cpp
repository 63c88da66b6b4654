/*
 * Drives the auto-configuration dialogue of a modem node with fuzzed arrivals. Bytes go through a
 * serial port ring into OnReceive, then Poll runs on a simulated clock, and the invariants are
 * checked after both. TFuzzSites stands in for the site store and records lookups and creations,
 * which the checks compare with the AutoCreateSite setting.
 */
#include "entries/FuzzAutoConf.h"

#include "entries/FuzzLink.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Serial.h"
#include "line/Net_AutoConf.h"
#include "line/Net_U.h"
#include "platform/os/Check.h"

#include <string>
#include <string_view>

namespace {

// The tele-reading sites: one that a caller naming itself "SITE-NORD" finds; creations are counted.
class TFuzzSites final : public TAutoConfSites {
public:
    explicit TFuzzSites(TNod& folder)
        : m_folder(folder)
    { }
    TNod* Find(std::string_view identity) override
    {
        if (identity != "SITE-NORD") return nullptr;
        // Stays set for the rest of the input, and Password relies on it.
        found = true;
        return &m_folder;
    }
    TNod* Create(std::string_view /*identity*/, std::uint8_t /*hostApplication*/, std::uint8_t /*peerKind*/) override
    {
        // Creation hands back the same folder as Find but leaves found unset, so a site that was
        // only created does not entitle the caller to a password.
        ++creates;
        return &m_folder;
    }
    void Link(TNod& /*site*/, TNodConnexion& /*connection*/) override { }
    std::string Password(TNod& /*site*/) override
    {
        Check(found, "FuzzAutoConf: a site's password is asked for a site nobody found by its identity");
        return "site-secret";
    }
    int creates = 0;
    bool found = false;

private:
    TNod& m_folder;
};

// Hands the sites to the dialogue for the life of the object.
class TSitesInstalled {
public:
    // The context holds a bare pointer, so the sites object must outlive this one; declaring it
    // earlier in the same scope ensures that.
    explicit TSitesInstalled(TAutoConfSites& sites) { TcpipContext().autoConfSites = &sites; }
    ~TSitesInstalled() { TcpipContext().autoConfSites = nullptr; }
    TSitesInstalled(const TSitesInstalled&) = delete;
    TSitesInstalled& operator=(const TSitesInstalled&) = delete;
};

} // namespace

void FuzzAutoConf(std::span<const std::uint8_t> bytes)
{
    TFuzzPieces pieces(bytes);
    // The tick count doubles as the switch for site creation, so no input byte is spent on it
    // alone.
    const bool autoCreate = pieces.ticks == 3;
    TFuzzClock clock;
    TFuzzSite site;
    TNod* sitesFolder = TNod::Create(TNodFolder::StaticClass(), "Sites", *site.root);
    TFuzzSites sites(*sitesFolder);
    TSitesInstalled installed(sites);
    auto* modem = static_cast<TNodNetU*>(TNod::Create(TNodNetU::StaticClass(), "WAN", *site.root));
    if (modem == nullptr || modem->Hayes() == nullptr) return;
    (void)modem->Hayes()->SetBool(false);
    auto* dialogue = dynamic_cast<TNodProtocolAutoConf*>(modem->SubProtocol(TNodNetU::kPropAutoConf));
    if (dialogue == nullptr) return;
    QodValue value;
    QodSetBool(value, autoCreate);
    (void)dialogue->SetPropValue(TNodProtocolAutoConf::kPropAutoCreateSite, value);
    (void)modem->SetPropBool(6, true); // the monitor: the dialogue's traces are written
    modem->SetIncomingCallMark(pieces.step % 2 == 1);
    std::string sent;
    dialogue->Attach(
        1, [] { return std::uint16_t { 60000 }; },
        [&sent](const std::uint8_t* data, std::size_t n) { sent.append(reinterpret_cast<const char*>(data), n); });

    TSerial port { 1, nullptr, 4096, 4096, 0, 0, 8, 1 };
    const auto check = [&] {
        Check(dialogue->PeerIdentity().size() <= 15 && dialogue->PeerVersion().size() <= 15,
            "FuzzAutoConf: the peer's identity or version is over its record size");
        Check(
            !AutoConfStateName(dialogue->State()).empty(), "FuzzAutoConf: the dialogue is in a state it does not have");
        Check(autoCreate || sites.creates == 0, "FuzzAutoConf: a site was created while AutoCreateSite is off");
        // What the dialogue sent is not examined, and emptying it here keeps the string from
        // growing over a long input.
        sent.clear();
    };
    while (!pieces.AtEnd() && dialogue->Attached()) {
        for (char c : pieces.Next()) {
            // An arrival may be longer than the 4096-byte ring, so the dialogue gets a chance to
            // drain it when full. If the byte still does not fit, the ring is cleared and that
            // byte is lost, which lets the following ones in.
            if (port.RxFree() == 0) dialogue->OnReceive(port);
            if (!port.PutRx(static_cast<std::uint8_t>(c))) port.ClearRx();
        }
        dialogue->OnReceive(port);
        check();
        // The bound is inclusive: ticks of 3 gives four polls, 400 ms in all, unless the dialogue
        // detaches earlier.
        for (int n = 0; n <= pieces.ticks && dialogue->Attached(); ++n) {
            clock.Advance(100);
            dialogue->Poll();
            check();
        }
    }
    // The send callback refers to the local string sent, which is destroyed before site, so the
    // dialogue is stopped while the string still exists.
    dialogue->Stop();
}
