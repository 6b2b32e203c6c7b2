// The frames that calls send, sized before anything is written and written in place, and
// the descriptor that names one service method.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/frame.h"
#include "wire/envelope.h"
#include "wire/message.h"

namespace tavrix::calls {

// The version every request names.
inline constexpr std::string_view kServiceVersion = "0.0.1";

// The failure of a call whose frame would be longer than its 32-bit length field allows;
// nothing is registered or sent for it.
inline constexpr std::string_view kRequestTooLargeText = "request too large for one frame";

// The request of a method that takes none: the body is the delimited RequestHeader alone.
struct NoRequest {
    using fields = wire::Fields<>;
};

// One service method: its texts and, as types, its request and its reply (void for a
// method answered by a Status alone). Calls are declared as one such row each.
template <wire::Message Request, class Reply>
struct ServiceMethod {
    std::string_view service;
    std::string_view method;
};

// A frame of `kind` whose body is `message`'s fields, without tag or length; nothing when
// it would not fit a frame. Sizes are computed in 64 bits before anything is written; the
// write must fill the body exactly (a mismatch throws, before anything is sent).
template <wire::Message M>
std::optional<link::IpcFrame> build_message_frame(link::FrameKind kind, std::uint64_t id, const M& message) {
    std::optional<link::IpcFrame> frame = link::new_ipc_frame(wire::message_size(message), kind, id);
    if (!frame) return frame;
    wire::Writer writer(link::ipc_frame_body_mut(*frame));
    wire::write_message(writer, message);
    writer.finish();
    return frame;
}

// The body length of a service-request frame: the delimited RequestHeader naming the
// service, the version and the method, then the request's fields. Computed in 64 bits.
template <wire::Message Request>
std::uint64_t request_body_len(std::string_view service, std::string_view method, const Request& request) {
    return wire::delimited_request_header_size(service, kServiceVersion, method) + wire::message_size(request);
}

// A service-request frame (kind 1001) of `body_len` (request_body_len) bytes: the
// delimited RequestHeader, then the request's fields without tag or length.
template <wire::Message Request>
std::optional<link::IpcFrame> build_request_frame(std::uint64_t id, std::string_view service, std::string_view method,
                                                  const Request& request, std::uint64_t body_len) {
    std::optional<link::IpcFrame> frame = link::new_ipc_frame(body_len, link::FrameKind::service_request, id);
    if (!frame) return frame;
    wire::Writer writer(link::ipc_frame_body_mut(*frame));
    wire::write_delimited_request_header(writer, service, kServiceVersion, method);
    wire::write_message(writer, request);
    writer.finish();
    return frame;
}

template <wire::Message Request>
std::optional<link::IpcFrame> build_request_frame(std::uint64_t id, std::string_view service, std::string_view method,
                                                  const Request& request) {
    return build_request_frame(id, service, method, request, request_body_len(service, method, request));
}

}  // namespace tavrix::calls
