// The frames that calls send, sized before anything is written and written in place, and
// the descriptor that names one service method.
#pragma once

#include <array>
#include <cstddef>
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
    static constexpr auto fields() { return std::tuple{}; }
};

// The delimited RequestHeader that names a service, kServiceVersion and a method: the bytes
// write_delimited_request_header writes for them, made once with the method's row (at
// compile time for a constexpr row), so a call copies them instead of sizing and writing
// three texts. A header longer than `capacity` is not kept (empty()): it is written as
// the texts stand.
class RequestHeaderBytes {
public:
    static constexpr std::size_t capacity = 128;

    constexpr RequestHeaderBytes(std::string_view service, std::string_view method) {
        const std::uint64_t inner = text_size(service) + text_size(kServiceVersion) + text_size(method);
        if (wire::delimited_size(inner) > capacity) return;
        // As write_delimited writes every message: the prefix 0x08, then the length.
        put_varint(0x08);
        put_varint(inner);
        put_text(0x12, service);  // field 2, length-delimited
        put_text(0x1A, kServiceVersion);
        put_text(0x22, method);
    }

    constexpr bool empty() const noexcept { return size_ == 0; }
    constexpr std::size_t size() const noexcept { return size_; }
    constexpr std::string_view view() const noexcept { return {bytes_.data(), size_}; }

private:
    // An empty text is not written, as for every string field.
    static constexpr std::uint64_t text_size(std::string_view text) noexcept {
        return text.empty() ? 0 : 1 + wire::varint_size(text.size()) + text.size();
    }
    constexpr void put_varint(std::uint64_t value) noexcept {
        while (value >= 0x80) {
            bytes_[size_++] = static_cast<char>(static_cast<unsigned char>(value | 0x80));
            value >>= 7;
        }
        bytes_[size_++] = static_cast<char>(static_cast<unsigned char>(value));
    }
    constexpr void put_text(std::uint8_t tag, std::string_view text) noexcept {
        if (text.empty()) return;
        bytes_[size_++] = static_cast<char>(tag);
        put_varint(text.size());
        for (const char c : text) bytes_[size_++] = c;
    }

    std::array<char, capacity> bytes_{};
    std::size_t size_ = 0;
};

// One service method: its texts and, as types, its request and its reply (void for a
// method answered by a Status alone), with its RequestHeader's bytes. Calls are declared
// as one such row each.
template <wire::Message Request, class Reply>
struct ServiceMethod {
    constexpr ServiceMethod(std::string_view service_text, std::string_view method_text)
        : service(service_text), method(method_text), header(service_text, method_text) {}

    std::string_view service;
    std::string_view method;
    RequestHeaderBytes header;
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

// The same for a method's row, its kept RequestHeader copied in.
template <wire::Message Request, class Reply>
std::uint64_t request_body_len(const ServiceMethod<Request, Reply>& method, const Request& request) {
    if (method.header.empty()) return request_body_len(method.service, method.method, request);
    return method.header.size() + wire::message_size(request);
}

template <wire::Message Request, class Reply>
std::optional<link::IpcFrame> build_request_frame(std::uint64_t id, const ServiceMethod<Request, Reply>& method,
                                                  const Request& request, std::uint64_t body_len) {
    if (method.header.empty()) return build_request_frame(id, method.service, method.method, request, body_len);
    std::optional<link::IpcFrame> frame = link::new_ipc_frame(body_len, link::FrameKind::service_request, id);
    if (!frame) return frame;
    wire::Writer writer(link::ipc_frame_body_mut(*frame));
    writer.write_bytes(method.header.view());
    wire::write_message(writer, request);
    writer.finish();
    return frame;
}

}  // namespace tavrix::calls
