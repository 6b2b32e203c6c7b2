// The client call: one request frame out, one answer back, on the calling thread. Every
// call follows one road: build the RequestHeader ("0.0.1") and size the body in 64 bits,
// draw a message id, build the frame and write the body in place, register the call's
// completer, send the frame (on the calling thread when the writer is free, else through
// a sender on the link's call run time, the SharedRuntime for the module), have the table
// answer it as not connected when the frame was not written, and wait: reading the pipe
// itself while it holds the read turn (link/read_turn.h), else asleep on the reply slot
// until the frame is routed or the link's end fails it. A call is declared as one row:
//
//     inline constexpr ServiceMethod<KdataQueryRequest, GetKdataReply> get_kdata{"DataFetcher", "GetKdata"};
//
// and made from a module function with `call_blocking(get_kdata, request)`. Nothing here
// needs Asio, so the module's own files stay free of its headers.
//
// The interpreter lock stays held for the whole wait: nothing that reads, routes or
// completes a call touches Python. A call never waits for ever once the link has ended.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "calls/request_frame.h"
#include "link/frame.h"
#include "link/pending_table.h"
#include "link/reply.h"

namespace tavrix::link {
class Link;
Link& process_link();
}  // namespace tavrix::link

namespace tavrix::calls {

using link::ServiceCallResult;

// Whether `link` has ended (Link::ended(), kept out of this header with the link's).
bool link_ended(const link::Link& link) noexcept;

// The call's own two fixed failures, each made on first use and kept for the process
// (never destroyed: a call may still fail while the process exits). A result refers to
// them (ServiceCallResult::kept_failure), so failing a call copies no text.
inline const wire::Status& not_connected_status() {
    static const wire::Status* const status = new wire::Status(wire::failure_status(link::kNotConnectedText));
    return *status;
}

inline const wire::Status& request_too_large_status() {
    static const wire::Status* const status = new wire::Status(wire::failure_status(kRequestTooLargeText));
    return *status;
}

// Whether `status` is the kept not-connected Status. Never throws: when that Status cannot
// be made, no result refers to it.
inline bool is_not_connected_status(const wire::Status* status) noexcept {
    try {
        return status == &not_connected_status();
    } catch (...) {
        return false;
    }
}

// Registers, sends and waits for `frame`, from a plain thread that blocks until `slot` is
// complete; the one step every call shares.
void run_request_blocking(link::Link& link, link::IpcFrame frame, std::uint64_t id, link::ReplySlotBase& slot);

template <class Reply>
ServiceCallResult<Reply> answer_blocking(link::Link& link, std::optional<link::IpcFrame> frame, std::uint64_t id) {
    if (!frame) return ServiceCallResult<Reply>::failure(wire::failure_status(kRequestTooLargeText));
    link::ReplyFuture<Reply> future;
    run_request_blocking(link, std::move(*frame), id, *future.slot());
    return future.take_result();
}

template <wire::Message Request, class Reply>
ServiceCallResult<Reply> call_blocking(link::Link& link, const ServiceMethod<Request, Reply>& method,
                                       const Request& request) {
    const std::uint64_t body_len = request_body_len(method, request);
    if (body_len > link::FrameHeader::max_body_len) {
        return ServiceCallResult<Reply>::kept_failure(request_too_large_status());
    }
    // Once the link has ended every answer is the not-connected one: it is given here,
    // before a frame or a slot is made for it.
    if (link_ended(link)) return ServiceCallResult<Reply>::kept_failure(not_connected_status());
    const std::uint64_t id = link::next_message_id(1);
    return answer_blocking<Reply>(link, build_request_frame(id, method, request, body_len), id);
}

template <wire::Message Request, class Reply>
ServiceCallResult<Reply> call_blocking(const ServiceMethod<Request, Reply>& method, const Request& request) {
    return call_blocking(link::process_link(), method, request);
}

// A subscription frame (kinds 6002, 6004, 6005) answered by a Status alone.
template <wire::Message M>
ServiceCallResult<void> call_status_frame_blocking(link::Link& link, link::FrameKind kind, const M& message) {
    const std::uint64_t id = link::next_message_id(1);
    return answer_blocking<void>(link, build_message_frame(kind, id, message), id);
}

template <wire::Message M>
ServiceCallResult<void> call_status_frame_blocking(link::FrameKind kind, const M& message) {
    return call_status_frame_blocking(link::process_link(), kind, message);
}

// From here on the terminal may push data at any time (a topic is being subscribed): the
// pipe is watched whenever no call reads it.
void expect_pushed_data();

// The task mark (kind 9999); true when the frame was written.
bool send_task_mark_blocking(link::Link& link, std::uint64_t task_id);
bool send_task_mark_blocking(std::uint64_t task_id);

}  // namespace tavrix::calls
