#include "records/accounts.h"

#include <utility>

#include "wire/envelope.h"

namespace tavrix::records {

namespace {

template <class R>
std::optional<R> record_of_push(wire::Reader& payload, std::string* why) {
    R record = wire::initial_value<R>();
    if (auto failure = wire::decode_failure_of([&] { wire::read_whole(payload, record); })) {
        if (why) *why = std::move(failure->err_msg);
        return std::nullopt;
    }
    if (const auto& text = payload.unconvertible()) {
        if (why) *why = *text;
        return std::nullopt;
    }
    return record;
}

}  // namespace

std::optional<AccountEquityInfo> account_equity_of_push(wire::Reader& payload, std::string* why) {
    return record_of_push<AccountEquityInfo>(payload, why);
}

std::optional<OrderChangeInfo> order_change_of_push(wire::Reader& payload, std::string* why) {
    return record_of_push<OrderChangeInfo>(payload, why);
}

}  // namespace tavrix::records
