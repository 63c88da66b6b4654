#pragma once

// What the monitor console reaches outside itself, kept in the communication context so that no lower
// layer depends on the console and no console depends on a higher layer:
//   TMonitorDevices  the registry of devices the console's "DEVICE" and "D" commands talk to: ten
//                    entries numbered 1 to 10, each a handler. An entry belongs to a registration
//                    object; freeing it empties the entry, so a device that goes away (a platform layer
//                    made again at a kernel restart) never leaves a handler behind that names freed
//                    memory, and the list shows each living device once.
//   TConsoleLogin    the user check of the console's login: the level (0..4) of the enabled user whose
//                    identity and password match, 0 when none does. The users folder lives in a higher
//                    layer; it installs the check (TConsoleLinkLogin, told the link the login came over, so
//                    that failures from one client address are slowed down across its connections).
//                    Without one, nobody logs in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// A device's handler: kind 0 asks for its name (true and the name in text), kind 1 passes a command in
// text (true when the device wrote its own answer through write; false with an error text in text).
using TMonitorDeviceHandler = std::function<bool(
    const std::function<void(std::string_view)>& write, int kind, std::size_t maxLength, std::string& text)>;

using TConsoleLogin = std::function<std::uint8_t(std::string_view identity, std::string_view password)>;

class TNetSocket;
// The program's check for the consoles of its lines: link is the socket of the console's connection (nil
// for a console without one).
using TConsoleLinkLogin
    = std::function<std::uint8_t(std::string_view identity, std::string_view password, const TNetSocket* link)>;

class TMonitorDevices;

// Holds one entry of a registry while it lives; empty when the registry was full. Freeing it (or
// Release) empties the entry.
class TMonitorDeviceRegistration {
public:
    TMonitorDeviceRegistration() = default;
    ~TMonitorDeviceRegistration() { Release(); }
    TMonitorDeviceRegistration(TMonitorDeviceRegistration&& other) noexcept;
    TMonitorDeviceRegistration& operator=(TMonitorDeviceRegistration&& other) noexcept;
    TMonitorDeviceRegistration(const TMonitorDeviceRegistration&) = delete;
    TMonitorDeviceRegistration& operator=(const TMonitorDeviceRegistration&) = delete;

    [[nodiscard]] bool IsRegistered() const { return m_devices != nullptr; }
    int Number() const { return m_number; }
    void Release();

private:
    friend class TMonitorDevices;
    TMonitorDevices* m_devices = nullptr;
    int m_number = 0;
};

class TMonitorDevices {
public:
    static constexpr int kCount = 10;

    TMonitorDevices() = default;
    ~TMonitorDevices();
    TMonitorDevices(const TMonitorDevices&) = delete;
    TMonitorDevices& operator=(const TMonitorDevices&) = delete;

    // Stores the handler in the first empty entry; the registration is empty when all ten are filled.
    [[nodiscard]] TMonitorDeviceRegistration Add(TMonitorDeviceHandler handler);
    // The handler of entry 1..10; nullptr for an empty entry or another number.
    const TMonitorDeviceHandler* Handler(int number) const;

private:
    friend class TMonitorDeviceRegistration;
    std::array<TMonitorDeviceHandler, kCount> m_handlers {};
    std::array<TMonitorDeviceRegistration*, kCount> m_owners {};
};
