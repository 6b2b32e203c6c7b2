// Fuzz target: a received frame body, as the link reads it. The split into MessageHeader
// and payload, and the Status a reply payload begins with, must fail cleanly on any input;
// the header's texts lie inside the body, and the envelope's split is frame_payload's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "wire/received_body.h"
#include "wire/envelope.h"

namespace {

bool inside(std::span<const std::uint8_t> body, std::string_view text) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(text.data());
    return text.empty() || (first >= body.data() && first + text.size() <= body.data() + body.size());
}

bool inside(std::span<const std::uint8_t> body, const std::optional<std::string_view>& text) {
    return !text || inside(body, *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrix;
    const std::span<const std::uint8_t> body(data, size);

    const auto envelope = wire::parse_frame_envelope(body);
    const auto payload = wire::frame_payload(body);
    // Whatever the header parse accepts, the payload split accepts too, at the same place.
    if (envelope && !payload.ok()) std::abort();
    if (payload.ok() && payload.value.size() > size) std::abort();
    if (envelope) {
        if (envelope->payload.data() != payload.value.data() || envelope->payload.size() != payload.value.size()) {
            std::abort();
        }
        const wire::MessageHeader& h = envelope->header;
        if (!inside(body, h.pair.first) || !inside(body, h.pair.second) || !inside(body, h.text) ||
            !inside(body, h.topic)) {
            std::abort();
        }
        if (h.request_header && (!inside(body, h.request_header->service) || !inside(body, h.request_header->version) ||
                                 !inside(body, h.request_header->method))) {
            std::abort();
        }
    }

    if (payload.ok()) {
        wire::Reader reader(payload.value);
        wire::Status status;
        if (auto failure = wire::read_delimited_status(reader, status)) {
            if (failure->err_code != 1 || failure->err_msg.empty()) std::abort();
        }
    }
    return 0;
}
