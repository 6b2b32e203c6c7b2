// Helpers the wire units share: byte vectors, encoding a message, merging bytes into one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "wire/envelope.h"
#include "wire/message.h"

namespace tavrix::wire::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

template <Message M>
Bytes encode(const M& m) {
    Bytes out(message_size(m));
    Writer w(out);
    write_message(w, m);
    w.finish();
    return out;
}

// Merges raw message bytes into `m`; the failure text, or "" on success. A failure must
// carry err_code 1 and a text.
template <Message M>
std::string merge(const Bytes& bytes, M& m) {
    Reader r(bytes);
    auto failure = decode_failure_of([&] { merge_message(r, m); });
    if (!failure) return "";
    EXPECT_EQ(failure->err_code, 1);
    EXPECT_FALSE(failure->err_msg.empty());
    return failure->err_msg;
}

}  // namespace tavrix::wire::testing
