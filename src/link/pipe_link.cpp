// The shared writer and the pipe task. The writer's writes and its cut are the
// platform's (pipe_link_posix.cpp, pipe_link_windows.cpp).
#include "link/pipe_link.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "link/blocking.h"
#include "link/frame_reader.h"
#include "link/pipe_writer_state.h"
#include "link/pipes.h"
#include "link/reply.h"
#include "link/routing_probe.h"
#include "link/runtime.h"
#include "log/log.h"
#include "util/standard_error.h"
#include "wire/received_body.h"

namespace tavrix::link {

// A sender waiting for the write lock. Its timer, served by the lock's context, never
// expires: the handover cancels its wait, which Asio completes without allocating (the
// wait's operation was made as the sender began to wait), and the sender resumes on its
// own executor.
struct WriteLock::Waiter {
    Waiter(WriteLock& owner, const asio::any_io_executor& executor)
        : lock(owner), wake(executor, asio::steady_timer::time_point::max()) {}
    // A sender that resumed with the lock saw its grant under the list's mutex, after the
    // handover had let go of it: it holds the lock, and its unlock() gives it back. One
    // that never resumed is destroyed with its coroutine (its run time shut down), and a
    // handover may still be inside its timer's cancel(): it goes only once the handover
    // has let go of the list. Granted the lock, it gives it on as its holder would, since
    // nobody else will: to the next waiter, or back. Still waiting, it leaves the list,
    // and its place in the count goes with a handover that finds the list empty: taken
    // out here, it could meet a handover already past the count, whose holder had let go,
    // and that would give a lock taken meanwhile to a later sender.
    ~Waiter() {
        if (resumed) return;
        std::unique_lock guard(lock.waiters_mutex_);
        if (granted) {
            guard.unlock();
            lock.unlock();
            return;
        }
        Waiter* before = nullptr;
        for (Waiter* w = lock.first_; w != nullptr && w != this; w = w->next) before = w;
        (before != nullptr ? before->next : lock.first_) = next;
        if (lock.last_ == this) lock.last_ = before;
    }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    WriteLock& lock;
    asio::steady_timer wake;
    Waiter* next = nullptr;  // the waiters after this one
    // Under the lock's waiters_mutex_: the lock is this sender's; its wait has begun.
    bool granted = false;
    bool waiting = false;
    // The sender has seen its grant and goes on holding the lock (set and read by its own
    // coroutine alone).
    bool resumed = false;
};

// Out of line: a coroutine defined in a header gets a frame type of its own in each unit.
asio::awaitable<void> WriteLock::lock() {
    if (try_lock()) co_return;
    co_await wait_for_handover();
}

asio::awaitable<void> WriteLock::wait_for_handover() {
    // Made before the sender counts itself: its timer is all a handover needs.
    Waiter waiter(*this, executor_);
    {
        std::lock_guard guard(waiters_mutex_);
        if (count_.fetch_add(1, std::memory_order_acq_rel) == 0) {
            waiter.resumed = true;  // given back meanwhile
            co_return;
        }
        (last_ != nullptr ? last_->next : first_) = &waiter;
        last_ = &waiter;
    }
    if (before_wait_ != nullptr) before_wait_(before_wait_context_);
    // The wait begins under the list's mutex, so a handover finds it either begun (and
    // cancels it) or not yet (and leaves the grant for it to see here). Only the grant
    // ends the wait: whatever else might end it, the sender waits again.
    asio::error_code cancelled;  // how every handover ends the wait
    auto token = asio::redirect_error(asio::use_awaitable, cancelled);
    for (;;) {
        co_await asio::async_initiate<decltype(token), void(asio::error_code)>(
            [&waiter](auto handler) {
                std::lock_guard guard(waiter.lock.waiters_mutex_);
                waiter.wake.async_wait(std::move(handler));
                waiter.waiting = true;
                if (waiter.granted) waiter.wake.cancel();
            },
            token);
        std::lock_guard guard(waiters_mutex_);
        if (waiter.granted) {
            waiter.resumed = true;
            co_return;
        }
    }
}

void WriteLock::hand_over() noexcept {
    // The count said a sender waits, and a sender joins the list under this mutex as it
    // counts itself: the list holds it, or it has left unwoken. One that left takes the
    // lock and gives it back at once, here, and the next in the count is looked for.
    for (;;) {
        {
            std::lock_guard guard(waiters_mutex_);
            if (Waiter* next = first_) {
                first_ = next->next;
                if (first_ == nullptr) last_ = nullptr;
                next->granted = true;
                if (next->waiting) next->wake.cancel();
                return;
            }
        }
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) return;
    }
}

PipeWriter::PipeWriter(Runtime& lock_runtime) : state_(std::make_unique<State>(lock_runtime)) {}

PipeWriter::~PipeWriter() = default;

asio::awaitable<bool> PipeWriter::holds_pipe() {
    co_await state_->lock.lock();
    const WriteLockHeld held(state_->lock);
    co_return state_->pipe.has_value();
}

asio::awaitable<bool> PipeWriter::send(std::span<const std::uint8_t> frame) {
    co_await state_->lock.lock();
    const WriteLockHeld held(state_->lock);
    if (!state_->pipe || state_->cut.load(std::memory_order_relaxed)) co_return false;
    co_return co_await state_->write_whole(frame);
}

std::optional<bool> PipeWriter::try_send_now(std::span<const std::uint8_t> frame,
                                             const std::function<void()>& before_waiting) {
    // Taken only when nobody holds it or waits for it: a thread never overtakes a waiting
    // sender.
    if (!state_->lock.try_lock()) {
        if (before_waiting) before_waiting();
        return std::nullopt;
    }
    const WriteLockHeld held(state_->lock);
    if (!state_->pipe || state_->cut.load(std::memory_order_relaxed)) return false;
    return state_->write_now(frame, before_waiting);
}

asio::awaitable<void> PipeWriter::store(NativeHandle pipe_handle) {
    PipeStream pipe = adopt_pipe(state_->executor, pipe_handle);
    co_await state_->lock.lock();
    const WriteLockHeld held(state_->lock);
    state_->close_pipe();
    std::lock_guard guard(state_->handle_mutex);
    state_->pipe.emplace(std::move(pipe));
    state_->handle = pipe_handle;
}

Link::Link(Runtime& call_runtime, TopicSink topics, PipeNames names)
    : call_runtime_(call_runtime), writer_(call_runtime), topics_(std::move(topics)), names_(std::move(names)) {
    // Made before any call of the link can need it, here where running out of memory fails
    // the link's making (the import, for the process's link), and not on the thread of a
    // call whose reply has just found no memory.
    (void)reply_not_stored_status();
}

Link& process_link() {
    static Link* link = new Link(shared_runtime());
    return *link;
}

asio::awaitable<bool> send_ipc_frame(Link& link, const IpcFrame& frame) {
    const bool sent = co_await link.writer().send(frame.bytes());
    co_return sent;
}

asio::awaitable<bool> send_ipc_frame(const IpcFrame& frame) {
    const bool sent = co_await process_link().writer().send(frame.bytes());
    co_return sent;
}

bool send_ipc_frame_blocking(Link& link, const IpcFrame& frame, const std::function<void()>& before_waiting) {
    // In a forked child this is what keeps the parent's pipe and the dead run times out
    // of reach; after a parent's link has ended the writer holds no pipe anyway.
    if (link.ended()) return false;
    if (const std::optional<bool> sent = link.writer().try_send_now(frame.bytes(), before_waiting)) return *sent;
    return run_blocking(link.call_runtime(), send_ipc_frame(link, frame));
}

namespace {

// Hands pushed data to the link's dispatcher. The dispatcher logs what it refuses; what
// throws out of it is a push that found no memory to be held in, and it has kept nothing of
// it: its record (if its topic has one) and its signal are both lost. Only its line tells.
void dispatch_push(Link& link, std::string_view topic, std::span<const std::uint8_t> payload) noexcept {
    TopicPush push{topic, wire::Reader(payload)};
    try {
        link.dispatch(push);
    } catch (...) {
        TAVRIX_LOG_INFO("pushed data of topic ", topic, " dropped, its record and its signal: no memory to hold them");
    }
}

}  // namespace

bool route_frame(Link& link, const ReceivedFrame& frame) noexcept {
    const RoutingProbe probe;
    const std::optional<wire::FrameEnvelope> envelope = wire::parse_frame_envelope(ipc_frame_body(frame.bytes));
    if (!envelope) return false;
    const wire::MessageHeader& header = envelope->header;
    if (header.kind < 0 || header.kind > static_cast<std::int32_t>(wire::MessageKind::Max)) return false;
    if (header.kind == static_cast<std::int32_t>(wire::MessageKind::Reply)) {
        // An answer, even one that names a topic as well.
        link.pending().complete_pending_request(header.message_id,
                                                frame.whole ? envelope->payload : reply_too_large_body());
        return true;
    }
    if (!header.topic) return false;
    // A terminal that pushed once pushes again, subscribed or not.
    link.read_turn().keep_watching();
    if (frame.whole) {
        dispatch_push(link, *header.topic, envelope->payload);
    } else {
        TAVRIX_LOG_INFO("pushed data of topic ", *header.topic, " dropped: no memory for its ",
                        frame_total_len(frame.bytes.first<FrameHeader::size>()), " bytes");
    }
    return true;
}

namespace {

constexpr std::string_view kLinkFailedText = "tavrix_native: the link to TVX ended on a failure: ";

// Opens the reading pipe for blocking reads; a failure is reported on standard error and
// leaves `pipe` empty.
void open_reading_pipe(std::string_view name, UniquePipe& pipe) {
    const PipeOpenResult opened = open_pipe(name);
    if (!opened.ok()) {
        report_open_failure(opened.error);
        return;
    }
    pipe.reset(opened.handle);
    std::string error;
    if (!prepare_for_blocking_reads(pipe.get(), error)) {
        report_open_failure(error);
        pipe.reset();
    }
}

// Opens the read turn on the reading pipe; a failure leaves it shut, and the pipe task
// then reads every frame alone (read_frames_alone).
bool open_read_turn(Link& link, const UniquePipe& pipe) {
    std::string error;
    if (link.read_turn().open(pipe.get(), [&link](const ReceivedFrame& frame) { return route_frame(link, frame); },
                              error)) {
        return true;
    }
    TAVRIX_LOG_INFO("blocked calls cannot read the pipe themselves: ", error);
    return false;
}

// Reads and routes frames until the link ends, with the read turn shut.
void read_frames_alone(Link& link, const UniquePipe& pipe) {
    FrameReader reader(pipe.get());
    while (reader.route_next([&link](const ReceivedFrame& frame) { return route_frame(link, frame); })) {
    }
}

// Stores the writing pipe in the writer; false when the writer cannot take it (the run
// time's reactor refuses the handle), which counts as a failed open: reported on
// standard error, and the link ends without a writer.
asio::awaitable<bool> adopt_writing_pipe(Link& link, NativeHandle pipe) {
    std::string failure;
    try {
        co_await link.writer().store(pipe);
        co_return true;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    report_open_failure(failure);
    co_return false;
}

}  // namespace

asio::awaitable<void> run_pipe_link(Link& link, std::promise<void> report) {
    UniquePipe reading;
    try {
        open_reading_pipe(link.pipe_names().reading, reading);
        if (reading.is_open()) {
            // Open before the writer is stored, so no answer can come in before anyone reads.
            const bool turn_open = open_read_turn(link, reading);
            PipeOpenResult writing = open_pipe(link.pipe_names().writing);
            if (!writing.ok()) {
                report_open_failure(writing.error);
            } else if (co_await adopt_writing_pipe(link, writing.handle)) {
                report.set_value();
                // From here the task keeps its thread of the run time for the life of the
                // link: the other threads carry everything else.
                if (turn_open) {
                    link.read_turn().serve();
                } else {
                    read_frames_alone(link, reading);
                }
            }
        }
    } catch (const std::exception& error) {
        // Only an allocation can fail here; it ends the link like a read failure, and
        // leaves a line, since the calls see no more than the link's end.
        util::write_standard_error_line(std::string(kLinkFailedText) + error.what());
    } catch (...) {
        util::write_standard_error_line(std::string(kLinkFailedText) + "an exception of unknown type");
    }

    // The end of the link. The writer goes first: a call that registers after this finds
    // no pipe and is answered as not connected, and one that registered before is failed
    // just below, so no call is left waiting for an answer that nobody reads.
    try {
        co_await link.writer().empty();
    } catch (...) {
    }
    link.pending().fail_all_pending_requests();
    // Nobody reads any more once the turn is shut.
    link.read_turn().shut();
    reading.reset();
    link.mark_ended();
}

void start_pipe_link() {
    std::promise<void> report;
    std::future<void> reported = report.get_future();
    asio::co_spawn(module_runtime().context(), run_pipe_link(process_link(), std::move(report)), asio::detached);
    // Ends on the report or when the task drops it unsent; which one is not examined.
    reported.wait();
}

}  // namespace tavrix::link
