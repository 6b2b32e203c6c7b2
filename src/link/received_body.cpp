/*
 * Splits a received frame body into its delimited message header, decoded into the result, and the
 * payload bytes that follow that header.
 */
#include "link/received_body.h"

namespace tavrix::link {

wire::Decoded<wire::MessageHeader> parse_frame_envelope(std::span<const std::uint8_t> body) {
    wire::Decoded<wire::MessageHeader> result;
    result.failure = wire::parse_delimited_message_header(body, result.value).failure;
    return result;
}

wire::Decoded<std::span<const std::uint8_t>> frame_payload(std::span<const std::uint8_t> body) {
    const auto prefix = wire::delimited_prefix_len(body);
    // When the prefix length cannot be read, subspan(body.size()) gives an empty payload, returned
    // alongside the failure.
    return {body.subspan(prefix.ok() ? prefix.value : body.size()), prefix.failure};
}

}  // namespace tavrix::link
