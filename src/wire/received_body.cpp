#include "wire/received_body.h"

namespace tavrix::wire {

Decoded<MessageHeader> parse_frame_envelope(std::span<const std::uint8_t> body) {
    Decoded<MessageHeader> result;
    result.failure = wire::parse_delimited_message_header(body, result.value).failure;
    return result;
}

Decoded<std::span<const std::uint8_t>> frame_payload(std::span<const std::uint8_t> body) {
    const auto prefix = wire::delimited_prefix_len(body);
    return {body.subspan(prefix.ok() ? prefix.value : body.size()), prefix.failure};
}

}  // namespace tavrix::wire
