#pragma once

#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2Version.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// The QK2 container in which whole configurations are saved and exchanged. The container's own bytes (this
// buffer) are: a 36-byte little-endian header starting with "K2", a block of extra header fields (tagged
// texts, usually enciphered), the body (for body kind 1 a QOD stream) enciphered with the key string, and a
// CRC-32 trailer. One header byte and the last byte are exchanged in the stored form.
//
// The class owns the body buffer and the fields buffer. Packing turns body and fields into the container
// bytes (the body buffer then holds what the container held); unpacking checks the container and moves the
// plain body back into the body buffer. Every length read from a container is bounded by the bytes there:
// a damaged container is a status, never a read past the end.

// Result of the last pack, unpack or probe. The numbers are shown to users and kept by callers.
enum class TQK2Status : std::uint8_t {
    Correct = 0,
    Damaged = 1, // too short, header unreadable, CRC-32 not 0, trailer not appended
    OtherPlatform = 2, // written for another platform, or an unknown encryption mode
    NewerVersion = 3, // written by a later program version
    NotQK2 = 4, // magic wrong
    OtherBody = 5, // another body kind
};

// Encryption modes of the body and the enciphered fields. Other values may be read from a header.
constexpr std::uint8_t kQK2Plain = 0;
constexpr std::uint8_t kQK2Aes = 1;
constexpr std::uint8_t kQK2AesSubstituted = 2;

constexpr std::uint8_t kQK2BodyQod = 1;
constexpr std::size_t kQK2HeaderSize = 36;
constexpr std::uint16_t kQK2Magic = 0x324B; // "K2"

// Extra fields written by the system (stored enciphered, id bit 7 set).
constexpr std::uint8_t kQK2FieldRootText = 1;
constexpr std::uint8_t kQK2FieldProduct = 2;
constexpr std::uint8_t kQK2FieldAppName = 3;
constexpr std::uint8_t kQK2FieldConfigName = 4;
constexpr std::uint8_t kQK2FieldEnciphered = 0x80;

// The product and version text of field 2.
constexpr std::string_view kQK2ProductText = "Dorvan-Tool v_4.3.0 (03/08/2011)";
// The key strings the callers have always used; they are defaults for the settings that hold the keys.
constexpr std::string_view kQK2DefaultConfigKey = "BasicStoreSig";
constexpr std::string_view kQK2DefaultFormCacheKey = "MxStoreQ7";

enum class TQK2Encipher : std::uint8_t {
    Plain,
    Enciphered,
};

enum class TQK2Fields : std::uint8_t {
    Without,
    With,
};

struct TQK2FieldHead {
    std::uint8_t id = 0;
    std::uint32_t length = 0;
};

class TQK2 : public TBuffer {
public:
    TQK2(std::uint8_t bodyKind, std::string_view key, std::uint8_t mode, std::size_t growStep,
        std::size_t initialCapacity);
    ~TQK2() override;

    // Empties the container and the body.
    void Clear() override;

    // The own stamp written into headers: from the date (day only) and version text when either is given,
    // else the program's own stamp.
    void SetStamp(TKernelTime date, std::string_view versionText, std::uint8_t stage);

    [[nodiscard]] bool Pack();
    [[nodiscard]] bool Unpack();
    [[nodiscard]] bool Probe();
    TQK2Status Verify();
    virtual TQK2Status CheckHeader();
    [[nodiscard]] bool ReadHeader(TQK2Fields fields);
    void LoadFields();
    [[nodiscard]] bool IsPlain() const;
    [[nodiscard]] bool PlatformMatches() const;

    [[nodiscard]] bool SetField(std::uint8_t id, const void* data, std::size_t length, TQK2Encipher encipher);
    [[nodiscard]] bool SetFieldText(std::uint8_t id, std::string_view text, TQK2Encipher encipher);
    // Finds the field (id compared without bit 7) and deciphers it when needed. data == nullptr only asks
    // whether the field is there. False when the plain data exceed the capacity.
    [[nodiscard]] bool GetField(std::uint8_t id, void* data, std::size_t& length, std::size_t capacity);
    [[nodiscard]] bool GetFieldText(std::uint8_t id, std::string& text, std::size_t capacity = 255);
    [[nodiscard]] bool NextField(TQK2FieldHead& head, std::size_t& dataPosition, std::size_t& position) const;
    void RemoveField(std::uint8_t id);
    // Exchanges the fixed header byte and the last byte (containers of 47 bytes or less are left alone).
    void SwapMarker();

    TQK2Status Status() const { return m_status; }
    std::uint8_t BodyKind() const { return m_bodyKind; }
    std::uint8_t Mode() const { return m_mode; }
    const std::string& Key() const { return m_key; }
    std::uint32_t IdentityWord1() const { return m_identity1; }
    std::uint32_t IdentityWord2() const { return m_identity2; }
    void SetIdentityWords(std::uint32_t word1, std::uint32_t word2)
    {
        m_identity1 = word1;
        m_identity2 = word2;
    }
    void SetNameOverride(std::string_view name);
    const TVersionStamp& ContainerStamp() const { return m_containerStamp; }
    const TVersionStamp& OwnStamp() const { return m_ownStamp; }
    const std::array<std::uint8_t, kQK2HeaderSize>& HeaderCopy() const { return m_header; }
    // The plain body; nullptr only when its creation failed.
    TBuffer* Body() { return m_body.get(); }
    TBuffer* Fields() { return m_fields.get(); }

private:
    [[nodiscard]] bool Encipher(TBuffer& buffer, std::uint8_t mode) const;
    [[nodiscard]] bool Decipher(TBuffer& buffer, std::uint8_t mode) const;

    std::uint8_t m_bodyKind;
    std::uint8_t m_mode;
    std::string m_key;
    TQK2Status m_status = TQK2Status::Correct;
    std::uint32_t m_identity1 = 0;
    std::uint32_t m_identity2 = 0;
    std::unique_ptr<TBuffer> m_fields;
    TVersionStamp m_containerStamp {};
    TVersionStamp m_ownStamp {};
    std::string m_nameOverride;
    std::array<std::uint8_t, kQK2HeaderSize> m_header {};
    std::uint32_t m_headerLength = 0;
    std::unique_ptr<TBuffer> m_body;
};
