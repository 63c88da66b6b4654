#pragma once

#include "platform/os/Check.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// The one-byte status code shared by networks, connections, protocol handlers, resources and the
// platform layer. The numbers are stored in files and sent to peers: never renumber them.
enum class [[nodiscard]] TStatus : std::uint8_t {
    Ok = 0,
    No = 1,
    Wait = 2,
    End = 3,
    Disabled = 4,
    Busy = 5,
    Full = 6,
    ErrorUnknown = 7,
    ErrorParam = 8,
    NoConnexion = 9,
    ErrorMedia = 10,
    ErrorMemory = 11,
    Refused = 12,
    TimeOut = 13,
    NoDialTone = 14,
    EndTenta = 15,
    NoDll = 16,
    Abort = 17,
    TooBig = 18,
    PinError = 19,
    CrcError = 20,
};

constexpr std::uint8_t StatusCode(TStatus status) { return static_cast<std::uint8_t>(status); }

// The name of a status code as users see it, untranslated ("Ok", "Time-Out", ...); at most 15 characters,
// empty for codes from 21.
std::string StatusText(std::uint8_t code);
inline std::string StatusText(TStatus status) { return StatusText(StatusCode(status)); }

// The run state of messaging objects.
enum class TRunState : std::uint8_t {
    Stop = 0,
    Start = 1,
    Run = 2,
};

// The name of a run state ("Stop", "Start", "Run"); at most 15 characters, empty from 3.
std::string RunStateText(std::uint8_t state);
inline std::string RunStateText(TRunState state) { return RunStateText(static_cast<std::uint8_t>(state)); }

// Store texts holding the names, one field per code (numbers of src/store/texts.txt).
constexpr int kTextStatusNames = 34345;
constexpr int kTextRunStateNames = 34601;

// A value or the status that says why there is none.
template <class T> class [[nodiscard]] TResult {
public:
    TResult(T value)
        : m_value(std::move(value))
    { }
    TResult(TStatus failure)
        : m_status(failure)
    {
        Check(failure != TStatus::Ok, "TResult built from TStatus::Ok without a value");
    }

    [[nodiscard]] bool IsOk() const { return m_value.has_value(); }
    [[nodiscard]] TStatus Status() const { return m_status; }
    T& Value()
    {
        Check(IsOk(), "TResult::Value on a failure");
        return *m_value;
    }
    const T& Value() const
    {
        Check(IsOk(), "TResult::Value on a failure");
        return *m_value;
    }

private:
    std::optional<T> m_value;
    TStatus m_status = TStatus::Ok;
};
