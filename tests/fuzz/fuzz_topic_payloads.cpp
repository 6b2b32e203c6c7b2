// Fuzz target: the payloads pushed under a topic, which carry no Status and no prefix: the
// message itself, read to the end of the frame. Whatever decodes must write back within
// its computed size and read back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "records/bars.h"
#include "wire/envelope.h"

namespace {

using namespace tavrix;

template <class M>
std::vector<std::uint8_t> encode(const M& m) {
    std::vector<std::uint8_t> out(wire::message_size(m));
    wire::Writer w(out);
    wire::write_message(w, m);
    w.finish();
    return out;
}

template <class M>
void read_payload(std::span<const std::uint8_t> payload) {
    wire::Reader reader(payload);
    M message = wire::initial_value<M>();
    auto failure = wire::decode_failure_of([&] { wire::read_whole(reader, message); });
    if (failure) {
        if (failure->err_code != 1 || failure->err_msg.empty()) std::abort();
        return;
    }
    const std::vector<std::uint8_t> first = encode(message);
    wire::Reader again(first);
    M reread = wire::initial_value<M>();
    if (wire::decode_failure_of([&] { wire::read_whole(again, reread); })) std::abort();
    if (encode(reread) != first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    read_payload<records::RTMinOrDayData>(std::span(data, size));
    return 0;
}
