// Fuzz target: the payloads pushed under a topic, which carry no Status and no prefix: the
// message itself, read to the end of the frame. The first input byte picks the payload's
// type; the rest is the payload. Whatever decodes must write back within its computed size
// and read back to the same record; the pipe task's converters must agree with the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "records/accounts.h"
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

using Payloads = std::tuple<records::RTMinOrDayData, records::AccountEquityInfo, records::OrderChangeInfo>;

// The converters the pipe task calls: a record exactly when the payload decodes and the
// record can hold it, and then the record the reader gives.
template <class M, class Convert>
void convert_payload(std::span<const std::uint8_t> payload, Convert convert) {
    wire::Reader reader(payload);
    std::string why;
    const auto record = convert(reader, &why);
    wire::Reader again(payload);
    M message = wire::initial_value<M>();
    const bool decoded = !wire::decode_failure_of([&] { wire::read_whole(again, message); });
    const bool convertible = decoded && !again.unconvertible();
    if (record.has_value() != convertible || (!record && why.empty())) std::abort();
    if (record && encode(*record) != encode(message)) std::abort();
}

template <std::size_t... I>
void dispatch(std::size_t which, std::span<const std::uint8_t> payload, std::index_sequence<I...>) {
    ((which == I ? read_payload<std::tuple_element_t<I, Payloads>>(payload) : void()), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr std::size_t count = std::tuple_size_v<Payloads>;
    const std::size_t which = data[0] % count;
    const std::span<const std::uint8_t> payload(data + 1, size - 1);
    dispatch(which, payload, std::make_index_sequence<count>{});
    if (which == 0) convert_payload<records::RTMinOrDayData>(payload, records::rt_bar_of_push);
    if (which == 1) convert_payload<records::AccountEquityInfo>(payload, records::account_equity_of_push);
    if (which == 2) convert_payload<records::OrderChangeInfo>(payload, records::order_change_of_push);
    return 0;
}
