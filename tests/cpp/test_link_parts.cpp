// The link's parts on their own: reply decoding, wake-ups, the pending-reply table, the
// run times, and the process's own link started without a terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "calls/blocking_call.h"
#include "link/blocking.h"
#include "link/pending_table.h"
#include "failing_allocations.h"
#include "link/pipe_writer_state.h"
#include "test_link_support.h"

namespace tavrix::link::test {
namespace {

const wire::Status kSuccess{0, ""};

template <class Reply>
ServiceCallResult<Reply> complete_with(const Bytes& body) {
    ReplyFuture<Reply> future;
    future.completer()(body);
    EXPECT_TRUE(future.ready());
    return future.take_result();
}

struct DecodeCase {
    const char* name;
    Bytes body;
    std::int32_t err_code;  // 0: success
    std::string err_msg;
    Echo reply;  // on success
};

TEST(ReplySlot, DecodesAReplyBodyOrFailsItWhole) {
    const Bytes status_ok = delimited(kSuccess);
    const Bytes one_field = encode(Echo{"x", 0});
    const DecodeCase cases[] = {
        {"success with a reply", reply_body(kSuccess, Echo{"x", 3}), 0, "", {"x", 3}},
        {"success and nothing after the status", status_ok, 0, "", {}},
        {"success and an empty reply", cat({status_ok, {0x08, 0x00}}), 0, "", {}},
        {"a failure status; what follows is not read", cat({delimited(wire::Status{5, "busy"}), {0xFF, 0xFF}}), 5,
         "busy", {}},
        {"a failure status with an empty text", delimited(wire::Status{5, ""}), 5, "", {}},
        {"an empty body", {}, 1, std::string(wire::decode_text::kTruncated), {}},
        {"a reply cut off before its length", cat({status_ok, {0x08}}), 1, std::string(wire::decode_text::kTruncated),
         {}},
        {"a reply length past the data", cat({status_ok, {0x08, 0x10, 0x0A}}), 1,
         std::string(wire::decode_text::kLengthPastEnd), {}},
        {"a valid field, then one of wire type 7",
         cat({status_ok, {0x08, static_cast<std::uint8_t>(one_field.size() + 1)}, one_field, {0x0F}}), 1,
         std::string(wire::kMalformedMessageText), {}},
        {"a status text running past the status", {0x08, 0x06, 0x08, 0x05, 0x12, 0x10, 'a', 'b'}, 1,
         std::string(wire::decode_text::kLengthPastEnd), {}},
        {"a status field of wire type 6", {0x08, 0x03, 0x08, 0x00, 0x0E}, 1, std::string(wire::kMalformedMessageText),
         {}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = complete_with<Echo>(c.body);
        if (c.err_code == 0) {
            ASSERT_TRUE(result.ok()) << wire::status_debug(result.status());
            EXPECT_EQ(result.reply().text, c.reply.text);
            EXPECT_EQ(result.reply().number, c.reply.number);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.status().err_code, c.err_code);
            EXPECT_EQ(result.status().err_msg, c.err_msg);
        }
    }
}

TEST(ReplySlot, TheStatusOnlyFormReadsTheStatusAlone) {
    const DecodeCase cases[] = {
        {"success; what follows is not read", cat({delimited(kSuccess), {0x0F, 0xFF}}), 0, "", {}},
        {"a failure status", delimited(wire::Status{5, "busy"}), 5, "busy", {}},
        {"an empty body", {}, 1, std::string(wire::decode_text::kTruncated), {}},
        {"the not-connected answer", Bytes(not_connected_reply_body().begin(), not_connected_reply_body().end()), 1,
         std::string(kNotConnectedText), {}},
        {"the disconnected answer", Bytes(disconnected_reply_body().begin(), disconnected_reply_body().end()), 1,
         std::string(kDisconnectedText), {}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = complete_with<void>(c.body);
        EXPECT_EQ(result.ok(), c.err_code == 0);
        if (!result.ok()) {
            EXPECT_EQ(result.status().err_code, c.err_code);
            EXPECT_EQ(result.status().err_msg, c.err_msg);
        }
    }
    EXPECT_EQ(not_connected_reply_body().size(), 48u);
    EXPECT_EQ(disconnected_reply_body().size(), 48u);
    // Each made-up body is laid out by hand: the encoder's bytes for its Status.
    const std::pair<std::span<const std::uint8_t>, std::string_view> made_up[] = {
        {not_connected_reply_body(), kNotConnectedText},
        {disconnected_reply_body(), kDisconnectedText},
        {reply_too_large_body(), kReplyTooLargeText},
    };
    for (const auto& [body, text] : made_up) {
        EXPECT_EQ(Bytes(body.begin(), body.end()), wire::encode_delimited_status(wire::failure_status(text))) << text;
    }
}

TEST(ReplySlot, ABlockedThreadIsReleasedByItsCompleter) {
    // Answered before the thread ever waits, at once from another thread (mostly while the
    // waiter still watches awake), and long after it went to sleep on the slot.
    enum class When { before_the_wait, at_once, after_20ms };
    for (const When when : {When::before_the_wait, When::at_once, When::after_20ms}) {
        SCOPED_TRACE(static_cast<int>(when));
        ReplyFuture<Echo> future;
        ReplyCompleter completer = future.completer();
        if (when == When::before_the_wait) completer(reply_body(kSuccess, Echo{"in", 1}));
        auto waited = std::async(std::launch::async, [&] {
            future.slot()->wait_blocking();
            return future.take_result();
        });
        if (when == When::after_20ms) {
            EXPECT_EQ(waited.wait_for(20ms), std::future_status::timeout) << "returned before the answer";
        }
        if (when != When::before_the_wait) {
            std::thread([&] { completer(reply_body(kSuccess, Echo{"in", 1})); }).join();
        }
        const auto result = get_within(waited);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.reply().text, "in");
    }
}

// A slot lives while either of its holders does, and the thread's next call takes it up
// again only once both are gone, with nothing of the last call left in it.
TEST(ReplySlot, ComesBackForTheNextCallOnlyWhenBothHoldersAreGoneAndClean) {
    struct Case {
        const char* name;
        std::optional<Bytes> answer;  // nothing: never answered
        bool future_gone_first;       // the future is destroyed before the answer comes
        bool taken;                   // the result was taken
        bool success;                 // the answer was a success
    };
    const Case cases[] = {
        {"a reply taken", reply_body(kSuccess, Echo{"old", 1}), false, true, true},
        {"a reply never taken", reply_body(kSuccess, Echo{"old", 1}), false, false, true},
        {"a reply after the future was gone", reply_body(kSuccess, Echo{"old", 1}), true, false, true},
        {"a failure taken", delimited(wire::Status{5, "busy"}), false, true, false},
        {"a body that does not decode, after the future was gone", Bytes{}, true, false, false},
        {"never answered", std::nullopt, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplySlot<Echo>* used = nullptr;
        {
            std::optional<ReplyFuture<Echo>> future(std::in_place);
            used = future->slot();
            ReplyCompleter completer = future->completer();
            if (c.future_gone_first) future.reset();
            if (c.answer) completer(*c.answer);
            if (c.taken && future) (void)future->take_result();
            future.reset();
            // The completer still holds the slot: a call now gets another one.
            ReplyFuture<Echo> meanwhile;
            EXPECT_NE(meanwhile.slot(), used);
            completer = nullptr;
        }
        ReplyFuture<Echo> next;
        EXPECT_EQ(next.slot(), used) << "the thread's spare slot was not taken up";
        EXPECT_FALSE(next.ready()) << "a new call starts answered";
        // A failure after a success, a success after anything else.
        if (c.success) {
            next.completer()(delimited(wire::Status{7, "later"}));
            const auto result = next.take_result();
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.status().err_code, 7);
            EXPECT_EQ(result.status().err_msg, "later");
            EXPECT_FALSE(result.unconvertible());
        } else {
            next.completer()(reply_body(kSuccess, Echo{"new", 2}));
            const auto result = next.take_result();
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(result.reply().text, "new");
            EXPECT_EQ(result.reply().number, 2u);
        }
    }
}

TEST(PendingReplyTable, AnswersEveryEntryExactlyOnce) {
    PendingReplyTable table;
    ReplyFuture<Echo> by_answer, by_not_connected, by_end;
    ASSERT_EQ(table.register_pending_request(1, by_answer.completer()), 1u);
    ASSERT_EQ(table.register_pending_request(2, by_not_connected.completer()), 2u);
    ASSERT_EQ(table.register_pending_request(3, by_end.completer()), 3u);

    table.complete_pending_request(1, reply_body(kSuccess, Echo{"one", 1}));
    // A second answer for the same id, and one for an id nobody waits for, change nothing.
    table.complete_pending_request(1, reply_body(kSuccess, Echo{"again", 1}));
    table.complete_pending_request(99, reply_body(kSuccess, Echo{"stray", 1}));
    EXPECT_EQ(table.waiting_count(), 2u);
    auto answered = by_answer.take_result();
    ASSERT_TRUE(answered.ok());
    EXPECT_EQ(answered.reply().text, "one");

    table.fail_request_not_connected(2);
    table.fail_all_pending_requests();
    EXPECT_EQ(table.waiting_count(), 0u);
    const auto not_connected = by_not_connected.take_result();
    EXPECT_EQ(not_connected.status().err_msg, kNotConnectedText);
    // Decoded from an answer body: a Status of its own, which the module knows by its text.
    EXPECT_EQ(not_connected.kept_status(), nullptr);
    EXPECT_EQ(by_end.take_result().status().err_msg, kDisconnectedText);
    table.fail_all_pending_requests();  // an empty table: nothing to do
}

TEST(PendingReplyTable, ACollisionDrawsAFreshIdAndKeepsTheWaitingEntry) {
    PendingReplyTable table;
    ReplyFuture<Echo> first, second;
    ASSERT_EQ(table.register_pending_request(7, first.completer()), 7u);
    const std::uint64_t moved = table.register_pending_request(7, second.completer());
    EXPECT_NE(moved, 7u);
    EXPECT_EQ(table.waiting_count(), 2u);
    table.complete_pending_request(7, reply_body(kSuccess, Echo{"first", 1}));
    table.complete_pending_request(moved, reply_body(kSuccess, Echo{"second", 2}));
    EXPECT_EQ(first.take_result().reply().text, "first");
    EXPECT_EQ(second.take_result().reply().text, "second");
}

// Threads that register and answer at once (callers outside the interpreter lock, the
// reader) lose no entry and answer none twice.
TEST(PendingReplyTable, ThreadsAtOnceLoseNoEntryAndAnswerNoneTwice) {
    PendingReplyTable table;
    constexpr int kThreads = 4;
    constexpr std::uint64_t kEach = 2000;
    std::vector<std::atomic<int>> answers(kThreads * kEach);
    // The threads start together, as near as a bounded wait allows.
    std::atomic<int> arrived{0};
    const auto give_up_at = std::chrono::steady_clock::now() + kTimeout;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++arrived;
            while (arrived.load() < kThreads && std::chrono::steady_clock::now() < give_up_at) {
                std::this_thread::yield();
            }
            const std::uint64_t first = static_cast<std::uint64_t>(t) * kEach;
            // Each thread answers its own entries, two behind, so several wait at a time.
            for (std::uint64_t i = 0; i < kEach + 2; ++i) {
                if (i < kEach) {
                    const std::uint64_t id = first + i;
                    EXPECT_EQ(table.register_pending_request(id, [&answers, id](auto) { ++answers[id]; }), id);
                }
                if (i >= 2) table.complete_pending_request(first + i - 2, {});
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(table.waiting_count(), 0u);
    for (std::size_t id = 0; id < answers.size(); ++id) ASSERT_EQ(answers[id], 1) << id;
}

// The write lock's two kinds of taker at once: coroutines that wait for it (and give the
// run time's threads away while they hold it, so others queue behind) and threads that take
// it only when it is free. Nobody ever holds it beside another, and every waiter gets it.
TEST(WriteLock, HoldersNeverOverlapAndEveryWaiterGetsIt) {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> coroutines_done{0};
    std::atomic<int> taken_by_threads{0};
    const auto hold = [&] {
        if (inside.fetch_add(1) != 0) ++overlaps;
    };
    const auto let_go = [&] { inside.fetch_sub(1); };
    constexpr int kCoroutines = 8;
    constexpr int kEach = 300;
    {
        Runtime runtime(4);
        WriteLock lock(runtime.context().get_executor());

        // Held by a thread: a waiting coroutine gets it only once the thread gives it back,
        // and no thread takes it while that coroutine waits or holds it.
        ASSERT_TRUE(lock.try_lock());
        std::promise<void> first;
        asio::co_spawn(
            runtime.context(),
            [&]() -> asio::awaitable<void> {
                co_await lock.lock();
                first.set_value();
                co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
                lock.unlock();
            },
            asio::detached);
        auto got_first = first.get_future();
        EXPECT_EQ(got_first.wait_for(50ms), std::future_status::timeout);
        lock.unlock();
        ASSERT_EQ(got_first.wait_for(kTimeout), std::future_status::ready);

        for (int c = 0; c < kCoroutines; ++c) {
            asio::co_spawn(
                runtime.context(),
                [&]() -> asio::awaitable<void> {
                    for (int i = 0; i < kEach; ++i) {
                        co_await lock.lock();
                        hold();
                        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
                        let_go();
                        lock.unlock();
                    }
                    ++coroutines_done;
                },
                asio::detached);
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&] {
                const auto give_up_at = std::chrono::steady_clock::now() + kTimeout;
                int mine = 0;
                while ((coroutines_done.load() < kCoroutines || mine < 100) &&
                       std::chrono::steady_clock::now() < give_up_at) {
                    if (!lock.try_lock()) {
                        std::this_thread::yield();
                        continue;
                    }
                    hold();
                    ++mine;
                    ++taken_by_threads;
                    let_go();
                    lock.unlock();
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(coroutines_done.load(), kCoroutines);
        // Free again: a thread takes it at once.
        ASSERT_TRUE(lock.try_lock());
        lock.unlock();
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GE(taken_by_threads.load(), 200);
}

// Starts a sender on `runtime` that takes `lock`, gives it back and then runs `then`.
template <class Then>
void spawn_sender(Runtime& runtime, WriteLock& lock, Then then) {
    asio::co_spawn(
        runtime.context(),
        [&lock, then]() -> asio::awaitable<void> {
            co_await lock.lock();
            lock.unlock();
            then();
        },
        asio::detached);
}

// Giving the lock over to a waiting sender allocates nothing, so unlock() can be noexcept:
// a thread whose every allocation fails gives it back while a sender waits for it, and the
// sender gets it. Each round's sender waits on a run time thread as senders do.
TEST(WriteLock, AHandoverToAWaitingSenderAllocatesNothing) {
    Runtime runtime(2);
    WriteLock lock(runtime.context().get_executor());
    const auto take_when_free = [&lock] {
        const auto until = std::chrono::steady_clock::now() + kTimeout;
        while (!lock.try_lock()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::yield();
        }
        return true;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Free once the last round's sender has given it back.
        ASSERT_TRUE(take_when_free());
        std::promise<void> got;
        auto got_it = got.get_future();
        spawn_sender(runtime, lock, [&got] { got.set_value(); });
        // The sender is waiting by now, or else takes the handover as it begins to wait.
        EXPECT_EQ(got_it.wait_for(20ms), std::future_status::timeout);
        {
            const tavrix::test::FailingAllocations failing;
            lock.unlock();
        }
        ASSERT_EQ(got_it.wait_for(kTimeout), std::future_status::ready);
    }
    ASSERT_TRUE(take_when_free());
    lock.unlock();
}

// The handover that comes after a sender has queued but before its wait has begun: the
// holder gives the lock back inside that window (the lock's test hook runs there), and
// the sender, whose wait then begins with the grant already made, gets the lock.
TEST(WriteLock, AHandoverBeforeTheWaitHasBegunReachesTheSender) {
    // The lock outlives the run time: a sender the test gave up on goes with the run time.
    std::optional<WriteLock> held;
    struct Window {
        WriteLock* lock = nullptr;
        std::atomic<int> handed_over{0};
    } window;
    Runtime runtime(2);
    WriteLock& lock = held.emplace(runtime.context().get_executor());
    window.lock = &lock;
    lock.set_before_wait(
        [](void* context) {
            auto& w = *static_cast<Window*>(context);
            w.lock->unlock();
            w.handed_over.fetch_add(1);
        },
        &window);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(lock.try_lock());
        std::promise<void> got;
        auto got_it = got.get_future();
        spawn_sender(runtime, lock, [&got] { got.set_value(); });
        ASSERT_EQ(got_it.wait_for(kTimeout), std::future_status::ready) << "the handover was lost";
        EXPECT_EQ(window.handed_over.load(), round + 1);
    }
}

// Senders whose coroutines are destroyed while they wait (their run time goes) leave the
// queue and the count: the holder's unlock that follows finds nobody to hand over to and
// frees the lock, which a thread then takes at once.
TEST(WriteLock, SendersDestroyedWhileTheyWaitLeaveTheLockFree) {
    std::optional<WriteLock> held;  // outlives the run time, as in the test above
    auto runtime = std::make_unique<Runtime>(1);
    WriteLock& lock = held.emplace(runtime->context().get_executor());
    std::atomic<int> queued{0};
    lock.set_before_wait([](void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }, &queued);
    std::atomic<int> got{0};
    ASSERT_TRUE(lock.try_lock());
    for (int i = 0; i < 2; ++i) spawn_sender(*runtime, lock, [&got] { got.fetch_add(1); });
    const auto until = std::chrono::steady_clock::now() + kTimeout;
    while (queued.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(queued.load(), 2);
    runtime.reset();  // the waiting coroutines are destroyed with the context
    EXPECT_EQ(got.load(), 0);
    lock.unlock();
    EXPECT_TRUE(lock.try_lock()) << "the lock is still counted as wanted";
    lock.unlock();
}

// Waits, a bounded time, until `count` reaches `wanted`.
bool wait_until_reached(const std::atomic<int>& count, int wanted) {
    const auto until = std::chrono::steady_clock::now() + kTimeout;
    while (count.load() < wanted) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct GrantedUnresumedCase {
    const char* name;
    bool granted_before_its_wait;  // else while its wait is on
    bool sender_behind;
};

// A sender granted the lock and destroyed before it resumes gives the lock on, as its
// holder would: to the sender waiting behind it, or back, so that a thread takes it at
// once. The sender runs on a run time of its own, which stops once the sender has queued
// (so it never resumes there) and goes when the grant's wake-up has reached it; the
// lock's run time stays. The grant comes while the sender's wait is on, or in the window
// before it has begun (from the lock's test hook).
TEST(WriteLock, ASenderDestroyedBeforeItResumesWithTheLockGivesItOn) {
    const GrantedUnresumedCase cases[] = {
        {"granted while it waits, nobody behind", false, false},
        {"granted while it waits, a sender behind", false, true},
        {"granted before its wait began, nobody behind", true, false},
        {"granted before its wait began, a sender behind", true, true},
    };
    for (const GrantedUnresumedCase& c : cases) {
        SCOPED_TRACE(c.name);
        struct Window {
            WriteLock* lock = nullptr;
            asio::io_context* sender_context = nullptr;
            bool grant_in_window = false;
            int senders = 1;
            std::atomic<int> queued{0};
        } window;
        window.grant_in_window = c.granted_before_its_wait;
        window.senders = c.sender_behind ? 2 : 1;
        std::atomic<int> first_got{0};
        std::promise<void> behind_got;
        auto behind_got_it = behind_got.get_future();
        // The lock outlives both run times, and what their threads touch outlives them.
        std::optional<WriteLock> held;
        Runtime lock_runtime(1);
        auto sender_runtime = std::make_unique<Runtime>(1);
        WriteLock& lock = held.emplace(lock_runtime.context().get_executor());
        window.lock = &lock;
        window.sender_context = &sender_runtime->context();
        lock.set_before_wait(
            [](void* context) {
                auto& w = *static_cast<Window*>(context);
                if (w.queued.fetch_add(1) != 0) return;  // the sender behind
                w.sender_context->stop();
                if (!w.grant_in_window) return;
                // The holder gives the lock over here, once every sender has queued.
                wait_until_reached(w.queued, w.senders);
                w.lock->unlock();
            },
            &window);

        ASSERT_TRUE(lock.try_lock());
        spawn_sender(*sender_runtime, lock, [&first_got] { first_got.fetch_add(1); });
        ASSERT_TRUE(wait_until_reached(window.queued, 1));
        if (c.sender_behind) {
            spawn_sender(lock_runtime, lock, [&behind_got] { behind_got.set_value(); });
            ASSERT_TRUE(wait_until_reached(window.queued, 2));
        }
        sender_runtime->stop();  // the first sender's wait has begun, or its grant is made
        if (!c.granted_before_its_wait) lock.unlock();
        // The lock's run time has passed the wake-up on to the stopped run time once a
        // task queued after it has run.
        std::promise<void> passed;
        auto passed_it = passed.get_future();
        lock_runtime.post([&passed] { passed.set_value(); });
        ASSERT_EQ(passed_it.wait_for(kTimeout), std::future_status::ready);
        sender_runtime.reset();  // the granted sender is destroyed unresumed
        if (c.sender_behind) {
            ASSERT_EQ(behind_got_it.wait_for(kTimeout), std::future_status::ready)
                << "the lock went with the destroyed sender";
        }
        EXPECT_EQ(first_got.load(), 0);
        ASSERT_TRUE(lock.try_lock()) << "the lock is kept by a sender that is gone";
        lock.unlock();
    }
}

// The lock's own run time shuts down with the lock granted to a sender whose wake-up is
// still queued and another sender waiting behind it: both coroutines are destroyed
// unwoken, and the lock is free afterwards.
TEST(WriteLock, ARunTimeGoneWithTheLockGrantedToAWaitingSenderLeavesItFree) {
    std::optional<WriteLock> held;  // outlives the run time
    std::atomic<int> queued{0};
    std::atomic<int> got{0};
    auto runtime = std::make_unique<Runtime>(1);
    WriteLock& lock = held.emplace(runtime->context().get_executor());
    lock.set_before_wait([](void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }, &queued);
    ASSERT_TRUE(lock.try_lock());
    for (int i = 0; i < 2; ++i) spawn_sender(*runtime, lock, [&got] { got.fetch_add(1); });
    ASSERT_TRUE(wait_until_reached(queued, 2));
    runtime->stop();
    lock.unlock();  // granted to the first sender, which cannot resume any more
    runtime.reset();  // the coroutines are destroyed with the context
    EXPECT_EQ(got.load(), 0);
    ASSERT_TRUE(lock.try_lock()) << "the lock is kept by a sender that is gone";
    lock.unlock();
}

TEST(Runtime, TheModuleRuntimeRunsFourTasksAtOnce) {
    // The tasks meet at a count kept under a mutex, every wait bounded (std::latch waits
    // without a bound, and under mingw its wake-up has been seen to get lost). Declared
    // before the run time, so they outlive its threads.
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::thread::id> threads;
    int running = 0;
    int finished = 0;
    bool met = false;
    {
        ModuleRuntime runtime;
        EXPECT_EQ(runtime.thread_count(), 4u);
        for (int i = 0; i < 4; ++i) {
            runtime.post([&] {
                std::unique_lock lock(mutex);
                threads.insert(std::this_thread::get_id());
                ++running;
                changed.notify_all();
                // Only four threads at once get past this.
                if (changed.wait_for(lock, kTimeout, [&] { return running == 4; })) met = true;
                ++finished;
                changed.notify_all();
            });
        }
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 2 * kTimeout, [&] { return finished == 4; }));
    }
    EXPECT_TRUE(met);
    EXPECT_EQ(threads.size(), 4u);
}

TEST(Runtime, AHandlerThatThrowsLeavesOneLineAndItsThreadServesOn) {
    testing::internal::CaptureStderr();
    {
        Runtime runtime(1);
        runtime.post([] { throw std::runtime_error("boom"); });
        runtime.post([] { throw 7; });
        // The one thread is still there to run the task after both.
        std::promise<void> served;
        runtime.post([&] { served.set_value(); });
        EXPECT_EQ(served.get_future().wait_for(kTimeout), std::future_status::ready);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tavrix_native: a task of a run time failed: boom\n"
              "tavrix_native: a task of a run time failed: an exception of unknown type\n");
}

TEST(Runtime, ProcessRunTimesAndBlockingRuns) {
    build_runtime();
    EXPECT_EQ(module_runtime().thread_count(), 4u);
    build_runtime();  // replaces the first
    EXPECT_EQ(module_runtime().thread_count(), 4u);
    EXPECT_GE(shared_runtime().thread_count(), 2u);
    EXPECT_EQ(&shared_runtime(), &shared_runtime());

    // A value, or the operation's exception, comes back to the blocked thread.
    EXPECT_EQ(run_blocking([]() -> asio::awaitable<int> { co_return 42; }()), 42);
    EXPECT_THROW(run_blocking([]() -> asio::awaitable<void> {
                     throw std::runtime_error("inside");
                     co_return;
                 }()),
                 std::runtime_error);
    // A run time's own thread may not block on it: that could starve it.
    std::promise<bool> refused;
    shared_runtime().post([&] {
        try {
            run_blocking([]() -> asio::awaitable<void> { co_return; }());
            refused.set_value(false);
        } catch (const std::logic_error&) {
            refused.set_value(true);
        }
    });
    EXPECT_TRUE(refused.get_future().get());
}

TEST(ProcessLink, StartsPromptlyWithoutATerminalAndAnswersNotConnected) {
    PipeDir dir;  // nothing listens in it (Linux); nobody serves the terminal's names (Windows)
    build_runtime();
    testing::internal::CaptureStderr();
    const auto began = std::chrono::steady_clock::now();
    start_pipe_link();
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "连接 TVX 失败！" + missing_pipe_text() + "\n");
    EXPECT_LT(took, 2s);

    const auto blocking = calls::call_blocking(kEcho, Echo{"x", 1});
    ASSERT_FALSE(blocking.ok());
    EXPECT_EQ(blocking.status().err_code, 1);
    EXPECT_EQ(blocking.status().err_msg, kNotConnectedText);
    // The ended link's answer refers to the one kept Status (the module raises its kept
    // Python text by that), and keeps referring to it when the result is moved on.
    EXPECT_TRUE(calls::is_not_connected_status(blocking.kept_status()));
    auto moved = calls::call_blocking(kEcho, Echo{"y", 2});
    const auto taken = std::move(moved);
    EXPECT_TRUE(calls::is_not_connected_status(taken.kept_status()));
    EXPECT_EQ(taken.status().err_msg, kNotConnectedText);
    const auto status_only = calls::call_blocking(kEchoStatusOnly, Echo{"z", 3});
    EXPECT_EQ(status_only.status().err_msg, kNotConnectedText);
    const auto subscribed = calls::call_status_frame_blocking(FrameKind::unsubscribe, wire::SubscribeTopicRequest{});
    EXPECT_EQ(subscribed.status().err_msg, kNotConnectedText);
    EXPECT_FALSE(calls::send_task_mark_blocking(42));
    EXPECT_EQ(process_link().pending().waiting_count(), 0u);
}

}  // namespace
}  // namespace tavrix::link::test
