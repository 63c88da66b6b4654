/*
 * Makes two passes over the bytes, each with a new container, so nothing done to the first reaches
 * the second. Both read the fields before unpacking, and only a successful unpack leads on to the
 * record reader.
 */
#include "entries/FuzzQK2.h"

#include "entries/FuzzQOD.h"
#include "kernel/K2Frame.h"
#include "kernel/K2QK2.h"
#include "platform/os/Check.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace {

void PutLe(std::uint8_t* out, std::uint32_t value, std::size_t n)
{
    // Lowest byte first: 0x11223344 with n = 4 is stored as 44 33 22 11.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

void FuzzQK2(std::span<const std::uint8_t> bytes)
{
    for (int pass = 0; pass < 2; ++pass) {
        TQK2 container(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 4096, 0);
        container.Append(bytes);
        if (pass == 1) {
            // Recompute the trailer as a writer would, so that the checks behind the CRC are reached.
            if (bytes.size() <= kQK2HeaderSize + 4) return;
            // The CRC is taken over the bytes with the marker swapped and covers all but the last
            // four, where it is then stored. The second swap must follow the store.
            container.SwapMarker();
            const std::size_t n = container.Size();
            std::uint8_t trailer[4];
            PutLe(trailer, Crc32Update(kCrc32Start, container.Bytes().first(n - 4)), 4);
            std::memcpy(container.Data() + n - 4, trailer, 4);
            container.SwapMarker();
        }
        std::string text;
        (void)container.Probe();
        (void)container.GetFieldText(kQK2FieldConfigName, text, 63);
        Check(text.size() <= 63, "FuzzQK2: a field text came back longer than asked");
        std::size_t length = 0;
        (void)container.GetField(kQK2FieldRootText, nullptr, length, 0);
        // A refused unpack is a normal outcome, and no body is looked at then.
        if (container.Unpack()) {
            Check(container.Body() != nullptr, "FuzzQK2: unpacked without a body");
            Check(container.Body()->Size() <= bytes.size(), "FuzzQK2: body larger than the container");
            FuzzQOD(container.Body()->Bytes());
        }
        Check(container.Size() <= bytes.size() + 4, "FuzzQK2: container grew while being read");
    }
}
