// The split of a received frame body into its delimited MessageHeader and its payload.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "wire/envelope.h"

namespace tavrix::wire {

// A received body taken apart: its MessageHeader, whose texts are views into the body, and
// the bytes after it, possibly none. Valid as long as the body is.
struct FrameEnvelope {
    MessageHeader header;
    std::span<const std::uint8_t> payload;
};

// The envelope of a received body; nothing when the body does not begin with a well-formed
// delimited MessageHeader (the reader ends the link on it). Allocates nothing, so routing a
// frame cannot fail before its dispatch.
std::optional<FrameEnvelope> parse_frame_envelope(std::span<const std::uint8_t> body) noexcept;

// The bytes after the delimited header, possibly none; a failure when the body does not
// begin with a readable delimited message.
Decoded<std::span<const std::uint8_t>> frame_payload(std::span<const std::uint8_t> body);

}  // namespace tavrix::wire
