// The client calls as module functions make them: the calling thread builds the frame,
// registers the call, writes the frame itself when the writer is free (else through a
// sender on the link's call run time, the SharedRuntime for the module) and blocks on the
// reply slot until the reader's completer or the link's end signals it. Nothing here
// needs Asio, so the module's own files stay free of its headers.
//
// The interpreter lock stays held for the whole wait: nothing that completes a call
// touches Python. A call never waits for ever once the link has ended.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "calls/request_frame.h"
#include "link/frame.h"
#include "link/reply.h"

namespace tavrix::link {
class Link;
Link& process_link();
}  // namespace tavrix::link

namespace tavrix::calls {

using link::ServiceCallResult;

// What send_and_await (calls/client_call.h) does for `frame`, from a plain thread that
// blocks until `slot` is complete; with the fewest hand-offs between threads it can.
void run_request_blocking(link::Link& link, link::IpcFrame frame, std::uint64_t id,
                          std::shared_ptr<link::ReplySlotBase> slot);

template <class Reply>
ServiceCallResult<Reply> answer_blocking(link::Link& link, std::optional<link::IpcFrame> frame, std::uint64_t id) {
    if (!frame) return ServiceCallResult<Reply>::failure(wire::failure_status(kRequestTooLargeText));
    link::ReplyFuture<Reply> future;
    run_request_blocking(link, std::move(*frame), id, future.slot());
    return future.take_result();
}

template <wire::Message Request, class Reply>
ServiceCallResult<Reply> call_blocking(link::Link& link, const ServiceMethod<Request, Reply>& method,
                                       const Request& request) {
    const std::uint64_t id = link::next_message_id(1);
    return answer_blocking<Reply>(link, build_request_frame(id, method.service, method.method, request), id);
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

// The task mark (kind 9999); true when the frame was written.
bool send_task_mark_blocking(link::Link& link, std::uint64_t task_id);
bool send_task_mark_blocking(std::uint64_t task_id);

}  // namespace tavrix::calls
