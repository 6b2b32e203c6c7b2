// The type-independent half of the client calls: registration and send, the wait on a
// reply slot, the task mark, and their blocking forms.
#include "calls/client_call.h"

#include <stdexcept>
#include <type_traits>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

#include "calls/blocking_call.h"
#include "link/blocking.h"
#include "link/runtime.h"

namespace tavrix::calls {

namespace {

// Wakes a suspended coroutine by posting its continuation to the coroutine's own
// executor, which is kept from running out of work while the call waits.
template <class Handler>
class PostingWaker final : public link::Waker {
public:
    explicit PostingWaker(Handler handler)
        : handler_(std::move(handler)),
          work_(asio::prefer(asio::get_associated_executor(handler_), asio::execution::outstanding_work.tracked)) {}

    void wake() override {
        auto executor = asio::get_associated_executor(handler_);
        asio::post(executor, std::move(handler_));
    }

private:
    Handler handler_;
    std::decay_t<decltype(asio::prefer(std::declval<asio::associated_executor_t<Handler>>(),
                                       asio::execution::outstanding_work.tracked))>
        work_;
};

}  // namespace

asio::awaitable<void> wait_for_reply(link::ReplySlotBase& slot) {
    // The answer may be in before the first wait: then there is nothing to wait for.
    if (slot.done()) co_return;
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [&slot](auto handler) {
            std::unique_ptr<link::Waker> waker = std::make_unique<PostingWaker<decltype(handler)>>(std::move(handler));
            // Done in the meantime: resume, by posting like any other wake-up.
            if (!slot.keep_waker(waker)) waker->wake();
        },
        asio::use_awaitable);
}

asio::awaitable<void> send_and_await(link::Link& link, link::IpcFrame frame, std::uint64_t id,
                                     std::shared_ptr<link::ReplySlotBase> slot) {
    // Registered before the frame is sent, so the answer always finds its entry.
    const std::uint64_t registered = link.pending().register_pending_request(id, link::make_reply_completer(slot));
    if (registered != id) link::set_frame_message_id(frame, registered);
    const bool sent = co_await link::send_ipc_frame(link, frame);
    if (!sent) link.pending().spawn_not_connected_reply(registered);
    co_await wait_for_reply(*slot);
}

asio::awaitable<bool> send_task_mark(link::Link& link, std::uint64_t task_id) {
    const std::optional<link::IpcFrame> frame = link::new_ipc_frame(0, link::FrameKind::task_mark, task_id);
    const bool sent = co_await link::send_ipc_frame(link, *frame);
    co_return sent;
}

asio::awaitable<bool> send_task_mark(std::uint64_t task_id) { return send_task_mark(link::process_link(), task_id); }

void run_request_blocking(link::Link& link, link::IpcFrame frame, std::uint64_t id,
                          std::shared_ptr<link::ReplySlotBase> slot) {
    // After the link's end the send would find no pipe and the answer would be the
    // not-connected one; it is given here at once.
    if (link.ended()) {
        slot->complete(link::not_connected_reply_body());
        return;
    }
    if (link.call_runtime().running_in_this_thread()) {
        throw std::logic_error("a run time thread cannot block on its own run time");
    }
    // The same road as send_and_await, with as few hand-offs between threads as it can:
    // the calling thread writes the frame itself when the writer's lock is free, and
    // sleeps on the slot until the reader's completer (or the link's end) signals it.
    // Registered before the frame is sent, so the answer always finds its entry; the
    // link's end empties the writer and then fails every entry, so the wait always ends.
    const std::uint64_t registered = link.pending().register_pending_request(id, link::make_reply_completer(slot));
    if (registered != id) link::set_frame_message_id(frame, registered);
    // No lock is held here, so the not-connected answer may complete the entry on this
    // thread; the slot's wait then returns at once.
    if (!link::send_ipc_frame_blocking(link, frame)) link.pending().fail_request_not_connected(registered);
    slot->wait_blocking();
}

bool send_task_mark_blocking(link::Link& link, std::uint64_t task_id) {
    if (link.call_runtime().running_in_this_thread()) {
        throw std::logic_error("a run time thread cannot block on its own run time");
    }
    const std::optional<link::IpcFrame> frame = link::new_ipc_frame(0, link::FrameKind::task_mark, task_id);
    return link::send_ipc_frame_blocking(link, *frame);
}

bool send_task_mark_blocking(std::uint64_t task_id) { return send_task_mark_blocking(link::process_link(), task_id); }

}  // namespace tavrix::calls
