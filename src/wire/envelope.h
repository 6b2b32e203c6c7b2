// The messages that frame every exchange with the terminal, and the delimited form in
// which messages stand inside a frame body (byte 0x08, the size as a varint, the message).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/codec.h"
#include "wire/message.h"

namespace tavrix::wire {

// The outcome of a call, the head of every reply body and the form of every failure.
// Unlike other messages, both fields are always written.
struct Status {
    std::int32_t err_code = 0;
    std::string err_msg;

    bool ok() const { return err_code == 0; }

    static constexpr auto fields() {
        return std::tuple{field<1>(&Status::err_code, always), field<2>(&Status::err_msg, always)};
    }
};

// The module's own failures carry err_code 1.
Status failure_status(std::string_view text);
// `Status { err_code: 1, err_msg: "..." }`, for diagnostics.
std::string status_debug(const Status& status);

// A decode that yields a value, or the failure Status it ended with.
template <class T>
struct Decoded {
    T value{};
    std::optional<Status> failure;
    bool ok() const { return !failure; }
};

// Names the service, version and method at the head of every request body. A request is
// built with texts of its own (RequestHeader); the one a received MessageHeader may carry
// is read as views into the received body.
template <class Text>
struct BasicRequestHeader {
    Text service;
    Text version;
    Text method;

    static constexpr auto fields() {
        return std::tuple{field<2>(&BasicRequestHeader::service), field<3>(&BasicRequestHeader::version),
                          field<4>(&BasicRequestHeader::method)};
    }
};
using RequestHeader = BasicRequestHeader<std::string>;

struct StringPairMessage {
    std::string_view first;
    std::string_view second;

    static constexpr auto fields() {
        return std::tuple{field<2>(&StringPairMessage::first), field<3>(&StringPairMessage::second)};
    }
};

// Values of MessageHeader::kind; only Reply has a meaning of its own to the module.
enum class MessageKind : std::int32_t { Reply = 2, Max = 5 };

// Heads every body the terminal sends: an answer names the request's id, pushed data a topic.
// Fields 1 to 5 are read and then dropped. Its texts are views into the body it was read
// from, so reading it allocates nothing (the reader routes a frame without an allocation
// before its dispatch), and it is valid only as long as that body is.
struct MessageHeader {
    StringPairMessage pair;
    std::optional<BasicRequestHeader<std::string_view>> request_header;
    std::optional<std::string_view> text;
    std::uint64_t number_4 = 0;
    std::uint64_t number_5 = 0;
    std::uint64_t message_id = 0;
    std::int32_t kind = 0;  // stored as read; the link checks the range
    std::optional<std::string_view> topic;

    static constexpr auto fields() {
        return std::tuple{field<1>(&MessageHeader::pair, merged), field<2>(&MessageHeader::request_header),
                          field<3>(&MessageHeader::text), field<4>(&MessageHeader::number_4),
                          field<5>(&MessageHeader::number_5), field<6>(&MessageHeader::message_id),
                          field<7>(&MessageHeader::kind), field<8>(&MessageHeader::topic)};
    }
};

// The whole body of the subscribe and unsubscribe frames.
struct SubscribeTopicRequest {
    std::uint64_t service_id = 0;
    std::uint64_t conn_id = 0;
    std::string topic;
    std::vector<std::string> tag;

    static constexpr auto fields() {
        return std::tuple{field<1>(&SubscribeTopicRequest::service_id), field<2>(&SubscribeTopicRequest::conn_id),
                          field<3>(&SubscribeTopicRequest::topic), field<4>(&SubscribeTopicRequest::tag)};
    }
};

// --- The delimited form -------------------------------------------------------------

// Bytes of the delimited form of a message of `size` bytes.
constexpr std::uint64_t delimited_size(std::uint64_t size) { return 1 + varint_size(size) + size; }

template <Message M>
void write_delimited(Writer& w, const M& m) {
    w.write_varint(0x08);
    w.write_varint(message_size(m));
    write_message(w, m);
}

// Reads one delimited message from where the reader stands and leaves it just after,
// then settles it (what a record cannot hold is noted on the reader). The tag's value is
// ignored, and the end of the input is accepted in its place (the length read then
// fails). Throws DecodeFailure.
template <Message M>
void read_delimited(Reader& r, M& m) {
    if (!r.at_limit()) r.read_varint64();
    const auto limit = r.push_limit(r.read_length());
    merge_message(r, m);
    r.pop_limit(limit);
    settle(m, r);
}

// Reads a whole payload as one message (no delimited prefix) and settles it.
template <Message M>
void read_whole(Reader& r, M& m) {
    merge_message(r, m);
    settle(m, r);
}

// Runs a decode, turning its DecodeFailure into the failure Status.
template <class F>
std::optional<Status> decode_failure_of(F&& decode) {
    try {
        decode();
        return std::nullopt;
    } catch (const DecodeFailure& failure) {
        return failure_status(failure.text);
    }
}

void write_delimited_request_header(const RequestHeader& header, Writer& w);
// The same bytes for the texts as they stand, sized and written without a RequestHeader
// being built (each call's header names its service, the version and its method).
std::uint64_t delimited_request_header_size(std::string_view service, std::string_view version,
                                            std::string_view method) noexcept;
void write_delimited_request_header(Writer& w, std::string_view service, std::string_view version,
                                    std::string_view method);
std::vector<std::uint8_t> encode_delimited_status(const Status& status);
// Reads a delimited Status from the start of `bytes`; the value is the bytes consumed.
Decoded<std::size_t> parse_delimited_status(std::span<const std::uint8_t> bytes, Status& status);
// Reads a delimited Status where the reader stands; the reply message follows it.
std::optional<Status> read_delimited_status(Reader& r, Status& status);
// What a read that allocates nothing gives: the bytes it used, or the decoder's fixed text
// of its failure.
struct ViewRead {
    std::size_t used = 0;
    std::optional<std::string_view> failure;
    bool ok() const noexcept { return !failure; }
};
// Reads the delimited MessageHeader at the start of a received body; allocates nothing.
ViewRead parse_delimited_message_header(std::span<const std::uint8_t> body, MessageHeader& header) noexcept;
// The offset just after the delimited message at the start of `bytes`.
Decoded<std::uint32_t> delimited_prefix_len(std::span<const std::uint8_t> bytes);

}  // namespace tavrix::wire
