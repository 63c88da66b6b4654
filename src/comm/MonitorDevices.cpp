/*
 * Keeps device handlers in numbered slots, each tied to the registration object that holds it.
 * Registry and registration point at each other, so a move, a release and the end of the registry
 * each have to update both sides. Nothing here locks.
 */
#include "comm/MonitorDevices.h"

#include <utility>

TMonitorDeviceRegistration::TMonitorDeviceRegistration(TMonitorDeviceRegistration&& other) noexcept
{
    *this = std::move(other);
}

TMonitorDeviceRegistration& TMonitorDeviceRegistration::operator=(TMonitorDeviceRegistration&& other) noexcept
{
    if (this == &other) return *this;
    // The entry held so far is emptied before the other one is taken over; without this its
    // handler would stay with no registration to free it.
    Release();
    m_devices = std::exchange(other.m_devices, nullptr);
    m_number = std::exchange(other.m_number, 0);
    // The registry names its owners: it must follow the move.
    if (m_devices != nullptr) m_devices->m_owners[static_cast<std::size_t>(m_number - 1)] = this;
    return *this;
}

void TMonitorDeviceRegistration::Release()
{
    if (m_devices == nullptr) return;
    // Numbers start at 1 and array indexes at 0.
    const auto index = static_cast<std::size_t>(m_number - 1);
    m_devices->m_handlers[index] = nullptr;
    m_devices->m_owners[index] = nullptr;
    m_devices = nullptr;
    m_number = 0;
}

TMonitorDevices::~TMonitorDevices()
{
    // Registrations that outlive the registry become empty instead of naming it.
    for (TMonitorDeviceRegistration* owner : m_owners)
        if (owner != nullptr) {
            owner->m_devices = nullptr;
            owner->m_number = 0;
        }
}

TMonitorDeviceRegistration TMonitorDevices::Add(TMonitorDeviceHandler handler)
{
    TMonitorDeviceRegistration registration;
    if (!handler) return registration;
    for (std::size_t i = 0; i < m_handlers.size(); ++i) {
        // Freed numbers are used again: with 1 and 3 taken, the next device gets 2.
        if (m_handlers[i]) continue;
        m_handlers[i] = std::move(handler);
        registration.m_devices = this;
        registration.m_number = static_cast<int>(i) + 1;
        m_owners[i] = &registration;
        return registration; // the move (or elision) re-points the owner
    }
    return registration;
}

// The pointer leads into the registry's own array, so it must not be kept past the release of that
// entry.
const TMonitorDeviceHandler* TMonitorDevices::Handler(int number) const
{
    if (number < 1 || number > kCount) return nullptr;
    const TMonitorDeviceHandler& handler = m_handlers[static_cast<std::size_t>(number - 1)];
    return handler ? &handler : nullptr;
}
