// The client call: one request frame out, one answer back, as an asynchronous operation.
//
// Every call follows one road: build the RequestHeader ("0.0.1") and size the body in 64
// bits, draw a message id, build the frame and write the body in place, register the
// call's completer, send the frame, have the table answer it as not connected when the
// frame was not written, and wait for the completer. A call is declared as one row:
//
//     inline constexpr ServiceMethod<KdataQueryRequest, GetKdataReply> get_kdata{"DataFetcher", "GetKdata"};
//
// and made with `co_await call_service(get_kdata, request)`, or from a module function
// with `call_blocking(get_kdata, request)` (calls/blocking_call.h, which needs no Asio).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <asio/awaitable.hpp>

#include "calls/request_frame.h"
#include "link/frame.h"
#include "link/pipe_link.h"
#include "link/reply.h"

namespace tavrix::calls {

using link::ServiceCallResult;

// Suspends until the slot's completer has run; at once when it has run already. The
// completer wakes the task by posting its continuation to the task's own executor.
asio::awaitable<void> wait_for_reply(link::ReplySlotBase& slot);

template <class Reply>
asio::awaitable<ServiceCallResult<Reply>> await_reply(link::ReplyFuture<Reply>& future) {
    co_await wait_for_reply(*future.slot());
    co_return future.take_result();
}

// The part of every answered frame that does not depend on its types: registers the
// slot's completer under `id` (moving to a fresh id, written into the frame, when `id` is
// still waiting for another call), sends the frame, has the table deliver the
// not-connected answer when it was not written, and waits for the completer.
asio::awaitable<void> send_and_await(link::Link& link, link::IpcFrame frame, std::uint64_t id,
                                     std::shared_ptr<link::ReplySlotBase> slot);

// Sends a built frame and gives its answer; a frame that could not be built (too long
// for its length field) fails at once, with nothing registered or sent.
template <class Reply>
asio::awaitable<ServiceCallResult<Reply>> await_answer(link::Link& link, std::optional<link::IpcFrame> frame,
                                                       std::uint64_t id) {
    if (!frame) co_return ServiceCallResult<Reply>::failure(wire::failure_status(kRequestTooLargeText));
    link::ReplyFuture<Reply> future;
    co_await send_and_await(link, std::move(*frame), id, future.slot());
    co_return future.take_result();
}

// A service call (frame kind 1001) answered by a Status and, for a Reply other than void,
// the reply message.
template <class Reply, wire::Message Request>
asio::awaitable<ServiceCallResult<Reply>> call_service(link::Link& link, std::string_view service,
                                                       std::string_view method, const Request& request) {
    const std::uint64_t id = link::next_message_id(1);
    std::optional<link::IpcFrame> frame = build_request_frame(id, service, method, request);
    auto result = co_await await_answer<Reply>(link, std::move(frame), id);
    co_return result;
}

template <class Reply, wire::Message Request>
asio::awaitable<ServiceCallResult<Reply>> call_service(std::string_view service, std::string_view method,
                                                       const Request& request) {
    return call_service<Reply>(link::process_link(), service, method, request);
}

template <wire::Message Request, class Reply>
asio::awaitable<ServiceCallResult<Reply>> call_service(const ServiceMethod<Request, Reply>& method,
                                                       const Request& request) {
    return call_service<Reply>(link::process_link(), method.service, method.method, request);
}

// A frame of `kind` whose body is `message` alone, answered by a Status alone: the
// subscription frames (kinds 6002, 6004 and 6005, with a SubscribeTopicRequest).
template <wire::Message M>
asio::awaitable<ServiceCallResult<void>> call_status_frame(link::Link& link, link::FrameKind kind, const M& message) {
    const std::uint64_t id = link::next_message_id(1);
    std::optional<link::IpcFrame> frame = build_message_frame(kind, id, message);
    auto result = co_await await_answer<void>(link, std::move(frame), id);
    co_return result;
}

template <wire::Message M>
asio::awaitable<ServiceCallResult<void>> call_status_frame(link::FrameKind kind, const M& message) {
    return call_status_frame(link::process_link(), kind, message);
}

// The task mark (kind 9999): a bare header carrying the task id in the id field. Nothing
// is registered and no answer is awaited; true when the frame was written.
asio::awaitable<bool> send_task_mark(link::Link& link, std::uint64_t task_id);
asio::awaitable<bool> send_task_mark(std::uint64_t task_id);

}  // namespace tavrix::calls
