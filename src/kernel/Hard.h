#pragma once

#include "kernel/K2Memory.h"
#include "kernel/K2Status.h"
#include "kernel/K2Time.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TBuffer;

// Block kinds the platform layer stores.
constexpr std::uint16_t kBlockConfiguration = 2; // the saved object tree

// The platform layer: the one object through which the kernel and the object tree reach the
// machine: its clock, memory figures, stored blocks (the tree's configuration file), the
// settings file, the restart of the program, the wink indicator and a debug text.
//
// Every operation has a base behaviour that does nothing or answers false, 0 or an empty text; a
// platform class overrides what its platform provides (THard_Win on this system). Exactly one
// instance exists at a time: the application shell creates it with THard::Create at every kernel
// start or restart and frees it before the next one; HardPlatform() names it meanwhile (it is not
// an owner). It reports failures only by its answers and the last block status; nothing throws.
class THard {
public:
    // The memory figures as the kernel's allocator reports them, refreshed once a second.
    struct TMemoryStatus {
        std::uint64_t totalSize = 0; // the machine's memory, bytes
        std::uint32_t freeCount = 0;
        std::uint32_t busyCount = 0;
        std::uint32_t busySize = 0;
        std::uint32_t errorCount = 0;
    };

    static constexpr std::uint8_t kWinkNormal = 4;
    static constexpr std::uint8_t kWinkRequested = 5;
    static constexpr std::size_t kFolderMax = 127;

    // Builds a platform layer of class T and runs the start sequence: it becomes the platform
    // pointer, wink mode 4, Init (platform set-up), KernelReset (the time base restarts, identity
    // and URL texts emptied), SetMode(0).
    template <class T, class... TArgs> static std::unique_ptr<T> Create(TArgs&&... args)
    {
        auto layer = std::make_unique<T>(std::forward<TArgs>(args)...);
        layer->Start();
        return layer;
    }

    THard() = default;
    THard(const THard&) = delete;
    THard& operator=(const THard&) = delete;
    // Clears the platform pointer when it names this layer. A derived class runs its own clean-up
    // (Done) in its destructor.
    virtual ~THard();

    // Platform set-up (called once by Create) and clean-up. The base Init calls PlatformInit.
    virtual void Init();
    virtual void Done() { }
    // Tells the platform of a new mode; the mode is the hardware's whatever the platform makes of it.
    virtual void SetModeHook(std::uint8_t /*mode*/) { }
    // Once per main-loop tick: TickHook, the memory figures once a second, the restart deadline.
    virtual void Tick();
    // Request to restart the program; nothing in the base.
    virtual void Restart() { }
    // Restart once the seconds-since-start counter has passed now + seconds.
    virtual void RestartIn(std::int32_t seconds);
    virtual void TickHook() { }
    [[nodiscard]] virtual bool ReadClock(DateRec& /*date*/) { return false; }
    [[nodiscard]] virtual bool WriteClock(const DateRec& /*date*/) { return false; }
    virtual void PlatformInit() { }
    [[nodiscard]] virtual bool LoadBlock(std::uint16_t /*kind*/, TBuffer* /*buffer*/) { return false; }
    [[nodiscard]] virtual bool SaveBlock(std::uint16_t /*kind*/, TBuffer* /*buffer*/) { return false; }
    [[nodiscard]] virtual TStatus BlockStatus(std::uint16_t /*kind*/) const { return m_lastBlockStatus; }
    [[nodiscard]] virtual bool IsBusy() const { return false; }
    virtual void ClearSettings() { }
    [[nodiscard]] virtual bool CommitSettings() { return false; }
    [[nodiscard]] virtual bool ReadBool(std::string_view /*section*/, std::string_view /*key*/, bool /*defaultValue*/)
    {
        return false;
    }
    virtual void WriteBool(std::string_view /*section*/, std::string_view /*key*/, bool /*value*/) { }
    virtual std::int32_t ReadInt(std::string_view /*section*/, std::string_view /*key*/, std::int32_t /*defaultValue*/)
    {
        return 0;
    }
    virtual void WriteInt(std::string_view /*section*/, std::string_view /*key*/, std::int32_t /*value*/) { }
    // At most 255 characters.
    virtual std::string ReadString(
        std::string_view /*section*/, std::string_view /*key*/, std::string_view /*defaultValue*/)
    {
        return {};
    }
    virtual void WriteString(std::string_view /*section*/, std::string_view /*key*/, std::string_view /*value*/) { }
    virtual void ResetSectionCache() { }
    // The next "key=value" line of the section (cut to maxLength); false when the walk is over.
    [[nodiscard]] virtual bool NextKey(std::string_view /*section*/, std::string& /*line*/, std::size_t /*maxLength*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool DeleteKey(std::string_view /*section*/, std::string_view /*key*/) { return false; }

    void SetMode(std::uint8_t mode);
    std::uint8_t Mode() const { return m_mode; }
    // The status name of BlockStatus(kind): "Ok", "Error Media", ...
    std::string BlockStatusText(std::uint16_t kind) const;
    void SetDebugText(std::string_view text);
    const std::string& DebugText() const { return m_debugText; }

    std::uint8_t WinkMode() const { return m_winkMode; }
    void SetWinkMode(std::uint8_t mode) { m_winkMode = mode; }
    const TMemoryStatus& MemoryStatus() const { return m_memoryStatus; }
    std::uint8_t MemoryFreePercent() const { return m_memoryFreePercent; }
    std::uint32_t LastBlockSize() const { return m_lastBlockSize; }
    // 0: the program started normally ("RESET"); nothing on this system sets it otherwise.
    std::uint8_t StartCause() const { return m_startCause; }
    // The program folder ends with "/"; "Param/", "Trace/" and the rest are placed beside it.
    const std::string& ProgramFolder() const { return m_programFolder; }
    const std::string& ParameterFolder() const { return m_parameterFolder; }
    std::int32_t RestartDeadline() const { return m_restartDeadline; }

    // Free share of the total from a memory status: (total - busy) / (total / 100), clamped to
    // 0..100; 0 when busy exceeds the total.
    static std::uint8_t FreePercent(std::uint64_t total, std::uint64_t busy);

protected:
    void SetLastBlock(TStatus status, std::uint32_t size)
    {
        m_lastBlockStatus = status;
        m_lastBlockSize = size;
    }
    void SetLastBlockStatus(TStatus status) { m_lastBlockStatus = status; }
    void SetFolders(std::string_view programFolder);

private:
    void Start();

    std::uint8_t m_winkMode = kWinkNormal;
    std::string m_debugText;
    std::uint8_t m_mode = 0;
    TMemoryStatus m_memoryStatus;
    std::int32_t m_memorySecond = -1;
    std::uint8_t m_memoryFreePercent = 0;
    TStatus m_lastBlockStatus = TStatus::Ok;
    std::uint32_t m_lastBlockSize = 0;
    std::uint8_t m_startCause = 0;
    std::string m_programFolder;
    std::string m_parameterFolder;
    std::int32_t m_restartDeadline = 0;
};

// The platform layer in use; nullptr between two kernel starts.
THard* HardPlatform();
