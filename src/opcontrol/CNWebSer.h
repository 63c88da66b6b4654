#pragma once

#include "kernel/K2Buffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// What the operating control needs to speak to the server's data web service: the path of the service
// (under the page's session, when it has one) and readers that pick blocks (<NAME> CR LF ... </NAME>) and
// fields (<!NAME TAB value>) out of an answer. Letters of tags compare ignoring ASCII case. The readers
// take any bytes: an answer that lacks what is asked for gives "not found", never a guess.
namespace corvane {

// "/WEB/WebService", or "/WSID" + the session in ten digits + "/WEB/WebService" for a session.
[[nodiscard]] std::string WebServicePath(std::int32_t sessionNumber);

// Position of the first "<" followed by the tag.
[[nodiscard]] std::optional<std::size_t> WsFindFirst(const TBuffer& buffer, std::string_view tag);
// Position of the last occurrence of the tag at or after from.
[[nodiscard]] std::optional<std::size_t> WsFindLast(const TBuffer& buffer, std::string_view tag, std::size_t from);

enum class TWsPart : std::uint8_t {
    Block,
    Field
};
enum class TWsTake : std::uint8_t {
    Copy,
    Move
};

// Finds the block or field of that name. The target then holds exactly its content: taken out of the
// source with Move, copied with Copy; a target that is the source itself is cut down to the content.
// Nothing changes when it is not found (a missing source, an empty name, no closing).
[[nodiscard]] bool WsExtract(TBuffer* source, std::string_view name, TWsPart part, TWsTake take, TBuffer& target);
// The same into a new buffer; none when not found.
[[nodiscard]] std::unique_ptr<TBuffer> WsExtractNew(TBuffer* source, std::string_view name, TWsPart part, TWsTake take);
// The field's value, its first 255 characters; empty when not found.
[[nodiscard]] bool WsFieldText(const TBuffer* buffer, std::string_view name, std::string& value);

} // namespace corvane
