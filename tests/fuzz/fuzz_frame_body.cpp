// Fuzz target: a received frame body, as the link reads it. The split into MessageHeader
// and payload, and the Status a reply payload begins with, must fail cleanly on any input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "wire/received_body.h"
#include "wire/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrix;
    const std::span<const std::uint8_t> body(data, size);

    auto header = wire::parse_frame_envelope(body);
    auto payload = wire::frame_payload(body);
    // Whatever the header parse accepts, the payload split accepts too.
    if (header.ok() && !payload.ok()) std::abort();
    if (payload.ok() && payload.value.size() > size) std::abort();

    if (payload.ok()) {
        wire::Reader reader(payload.value);
        wire::Status status;
        if (auto failure = wire::read_delimited_status(reader, status)) {
            if (failure->err_code != 1 || failure->err_msg.empty()) std::abort();
        }
    }
    return 0;
}
