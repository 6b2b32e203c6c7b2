/*
 * Splits a received frame body where its delimited MessageHeader ends: one function parses the
 * header, whose texts stay views into the body, and the other only measures the prefix.
 */
#include "wire/received_body.h"

namespace tavrix::wire {

std::optional<FrameEnvelope> parse_frame_envelope(std::span<const std::uint8_t> body) noexcept {
    std::optional<FrameEnvelope> envelope(std::in_place);
    const ViewRead read = parse_delimited_message_header(body, envelope->header);
    if (!read.ok()) return std::nullopt;
    envelope->payload = body.subspan(read.used);
    return envelope;
}

Decoded<std::span<const std::uint8_t>> frame_payload(std::span<const std::uint8_t> body) {
    const auto prefix = wire::delimited_prefix_len(body);
    // On a failed prefix the offset is the body's size, so the payload comes back empty together
    // with the failure.
    return {body.subspan(prefix.ok() ? prefix.value : body.size()), prefix.failure};
}

}  // namespace tavrix::wire
