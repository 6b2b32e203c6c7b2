// The one road from a pushed payload to its record, shared by the converters the pipe task
// calls (bars.cpp, accounts.cpp). Pure C++: it runs on the pipe task.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "wire/codec.h"
#include "wire/envelope.h"

namespace tavrix::records {

// The record of `payload`, read to its end and settled; nothing when the payload does not
// decode or the record cannot hold it, with the reason in `why` when given. A note of an
// unconvertible value is only made by the settle that follows a whole decode, so after a
// failure `payload.unconvertible()` tells the two cases apart. Never throws for what the
// payload holds.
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

}  // namespace tavrix::records
