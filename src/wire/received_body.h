// The split of a received frame body into its delimited MessageHeader and its payload.
#pragma once

#include <cstdint>
#include <span>

#include "wire/envelope.h"

namespace tavrix::wire {

// The MessageHeader at the head of a received body. A body that does not begin with a
// well-formed delimited header is a failure; the reader ends the link on it.
Decoded<MessageHeader> parse_frame_envelope(std::span<const std::uint8_t> body);

// The bytes after the delimited header, possibly none; a failure when the body does not
// begin with a readable delimited message.
Decoded<std::span<const std::uint8_t>> frame_payload(std::span<const std::uint8_t> body);

}  // namespace tavrix::wire
