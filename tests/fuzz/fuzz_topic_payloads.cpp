// Fuzz target: the payloads pushed under a topic, which carry no Status and no prefix: the
// message itself, read to the end of the frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "wire/envelope.h"
#include "wire/market_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrix::wire;
    Reader reader(std::span(data, size));
    RtBarDataMessage bar;
    auto failure = decode_failure_of([&] { merge_message(reader, bar); });
    if (failure && (failure->err_code != 1 || failure->err_msg.empty())) std::abort();
    return 0;
}
