// A thread's records and its fibers on Windows: what a thread keeps (its spares, its I/O
// events) is the thread's, whichever of its fibers made it, and is freed once, as the
// thread ends; deleting a fiber frees none of it. A host that holds every free TLS slot,
// or a thread that cannot register its exit work, still has its calls answered.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <future>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "calls/blocking_call.h"
#include "counted_spare.h"
#include "failing_allocations.h"
#include "link/pending_table.h"
#include "link/thread_exit.h"
#include "test_link_support_windows.h"

namespace tavrix::link::test {
namespace {

// Runs `body(arg)` on a fiber of its own made from the calling thread, which must be a
// fiber already, then deletes that fiber. Nothing in `body` may end the fiber: a fiber's
// routine that returns ends its thread.
template <class Body>
void on_a_second_fiber(void* thread_fiber, Body& body) {
    struct Run {
        Body& body;
        void* back;
    } run{body, thread_fiber};
    void* fiber = ::CreateFiber(
        0,
        [](void* arg) {
            Run& on_fiber = *static_cast<Run*>(arg);
            on_fiber.body();
            ::SwitchToFiber(on_fiber.back);
        },
        &run);
    ASSERT_NE(fiber, nullptr);
    ::SwitchToFiber(fiber);
    ::DeleteFiber(fiber);
}

TEST(ThreadExit, WhatAThreadKeepsOnAFiberOutlivesTheFiberAndIsFreedOnceAsTheThreadEnds) {
    counted_spares_freed = 0;
    std::thread([] {
        void* thread_fiber = ::ConvertThreadToFiber(nullptr);
        ASSERT_NE(thread_fiber, nullptr);
        int* kept = new int(1);
        auto keep = [kept] { EXPECT_TRUE(CountedSpare::keep(kept)); };
        on_a_second_fiber(thread_fiber, keep);
        EXPECT_EQ(counted_spares_freed.load(), 0) << "deleting a fiber freed what its thread keeps";
        EXPECT_EQ(CountedSpare::take(), kept) << "the thread's spare was lost with the fiber that kept it";
        EXPECT_TRUE(CountedSpare::keep(kept));
        EXPECT_TRUE(::ConvertFiberToThread());
    }).join();
    EXPECT_EQ(counted_spares_freed.load(), 1) << "what the thread kept as it ended was not freed once";
}

// A thread that becomes a fiber makes one call on a second fiber, deletes that fiber and
// goes on calling. Its write event and its spares must still be its own: a handle closed
// under it would be given to the next event made, which its writes would then signal,
// and a spare freed under it would be written through.
TEST(ThreadExit, CallsGoOnWholeAfterTheFiberThatMadeTheThreadsFirstCallIsDeleted) {
    constexpr int kCallsAfter = 38;
    constexpr int kUnrelatedEvents = 8;
    LinkHarness h;
    FakeTerminal t(h.dir(), true, true);
    ASSERT_TRUE(h.start());
    t.accept_both();
    std::thread terminal([&t] {
        for (int i = 0; i < 1 + kCallsAfter; ++i) {
            const Bytes frame = t.read_frame();
            if (frame.empty()) return;
            const SentFrame sent = parse_sent(frame);
            const Echo request = parse_request(sent.body).second;
            t.send(answer_frame(sent.id, reply_body(wire::Status{0, ""}, Echo{request.text, request.number + 1})));
        }
    });
    std::thread([&h] {
        void* thread_fiber = ::ConvertThreadToFiber(nullptr);
        ASSERT_NE(thread_fiber, nullptr);
        std::optional<ServiceCallResult<Echo>> first;
        auto call = [&] { first.emplace(calls::call_blocking(h.link(), kEcho, Echo{"on a fiber", 0})); };
        on_a_second_fiber(thread_fiber, call);
        ASSERT_TRUE(first && first->ok());
        EXPECT_EQ(first->reply().number, 1u);
        std::vector<HANDLE> unrelated;
        for (int i = 0; i < kUnrelatedEvents; ++i) {
            unrelated.push_back(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
            ASSERT_NE(unrelated.back(), nullptr);
        }
        for (std::uint64_t n = 1; n <= kCallsAfter; ++n) {
            const ServiceCallResult<Echo> result = calls::call_blocking(h.link(), kEcho, Echo{"after", 2 * n});
            ASSERT_TRUE(result.ok()) << n;
            EXPECT_EQ(result.reply().number, 2 * n + 1);
            EXPECT_EQ(result.reply().text, "after");
        }
        for (std::size_t i = 0; i < unrelated.size(); ++i) {
            EXPECT_EQ(::WaitForSingleObject(unrelated[i], 0), static_cast<DWORD>(WAIT_TIMEOUT))
                << "unrelated event " << i << " was signalled";
            ::CloseHandle(unrelated[i]);
        }
        EXPECT_TRUE(::ConvertFiberToThread());
    }).join();
    terminal.join();
    EXPECT_EQ(h.link().pending().waiting_count(), 0u);
}

// Every TLS slot the process has free, taken while the object lives, as a host may take
// them all, and given back as it goes.
class EveryFreeTlsSlot {
public:
    EveryFreeTlsSlot() {
        for (DWORD index = ::TlsAlloc(); index != TLS_OUT_OF_INDEXES; index = ::TlsAlloc()) taken_.push_back(index);
    }
    ~EveryFreeTlsSlot() { give_back(); }
    EveryFreeTlsSlot(const EveryFreeTlsSlot&) = delete;
    EveryFreeTlsSlot& operator=(const EveryFreeTlsSlot&) = delete;

    void give_back() {
        for (const DWORD index : taken_) ::TlsFree(index);
        taken_.clear();
    }
    std::size_t count() const { return taken_.size(); }

private:
    std::vector<DWORD> taken_;
};

// The terminal's side of a test: answers every request it reads with its Echo, the number
// one more, until it is stopped (or the module closes its end).
class AnsweringTerminal {
public:
    explicit AnsweringTerminal(FakeTerminal& t) : thread_([this, &t] {
        while (!stop_.load()) {
            if (!readable_within(t.from_module(), 20ms)) continue;
            const Bytes frame = t.read_frame();
            if (frame.empty()) return;
            const SentFrame sent = parse_sent(frame);
            const Echo request = parse_request(sent.body).second;
            t.send(answer_frame(sent.id, reply_body(wire::Status{0, ""}, Echo{request.text, request.number + 1})));
        }
    }) {}
    ~AnsweringTerminal() {
        stop_ = true;
        thread_.join();
    }
    AnsweringTerminal(const AnsweringTerminal&) = delete;
    AnsweringTerminal& operator=(const AnsweringTerminal&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Calls `count` Echoes, each on a thread of its own (a thread's first call registers its
// exit work); how many were answered as the terminal answers.
int answered_of(LinkHarness& h, int count, std::uint64_t first) {
    int answered = 0;
    for (std::uint64_t n = first; n < first + static_cast<std::uint64_t>(count); ++n) {
        auto call = h.start_call(Echo{"call", n});
        const ServiceCallResult<Echo> result = get_within(call);
        if (result.ok() && result.reply().number == n + 1) {
            ++answered;
        } else {
            ADD_FAILURE() << "call " << n << ": " << (result.ok() ? "a wrong answer" : result.status().err_msg);
        }
    }
    return answered;
}

// A host that holds every free TLS slot before the link starts, and gives them back later:
// its calls are answered all along, and a new thread's exit work is registered and run.
TEST(ThreadExit, CallsAreAnsweredWhileTheHostHoldsEveryFreeTlsSlotAndAfterItGivesThemBack) {
    constexpr int kCalls = 5;
    EveryFreeTlsSlot slots;
    ASSERT_GT(slots.count(), 0u);
    std::cout << slots.count() << " TLS slots taken\n";
    ASSERT_EQ(::TlsAlloc(), static_cast<DWORD>(TLS_OUT_OF_INDEXES)) << "a TLS slot is still free";
    std::atomic<int> exit_work_ran{0};
    std::thread([&exit_work_ran] {
        EXPECT_TRUE(at_thread_exit([](void* ran) noexcept { ++*static_cast<std::atomic<int>*>(ran); }, &exit_work_ran))
            << "no exit work registered while the host holds every free slot";
    }).join();
    EXPECT_EQ(exit_work_ran.load(), 1);

    LinkHarness h;
    FakeTerminal t(h.dir(), true, true);
    ASSERT_TRUE(h.start());
    t.accept_both();
    const AnsweringTerminal terminal(t);
    EXPECT_EQ(answered_of(h, kCalls, 10), kCalls) << "while the host holds every free TLS slot";
    slots.give_back();
    EXPECT_EQ(answered_of(h, kCalls, 20), kCalls) << "after the host gave its TLS slots back";
    EXPECT_EQ(h.link().pending().waiting_count(), 0u);
}

// What a call on a thread of its own gave, with one allocation of that thread failing.
struct FailingCall {
    std::optional<ServiceCallResult<Echo>> result;  // none: the call threw std::bad_alloc
    int failed = 0;                                 // allocations that failed
};

// How the calls of one round went, as told.
struct Round {
    int allocations = 0;  // made by a call on a fresh thread, failed in turn
    int answered = 0;     // answered all the same
    int not_stored = 0;   // failed as a reply that could not be stored
    int threw = 0;        // threw std::bad_alloc
};

// One call on a fresh thread for each allocation that call makes, that allocation failing,
// with the terminal answering every request.
void call_failing_each_allocation(LinkHarness& h, FakeTerminal& t) {
    const auto call_failing = [&h](int failing, std::uint64_t n) {
        auto call = std::async(std::launch::async, [&h, failing, n] {
            FailingCall out;
            const tavrix::test::FailingAllocations one(failing, 1);
            try {
                out.result.emplace(calls::call_blocking(h.link(), kEcho, Echo{"call", n}));
            } catch (const std::bad_alloc&) {
            }
            out.failed = one.failed();
            return out;
        });
        return get_within(call);
    };
    const AnsweringTerminal terminal(t);
    Round round;
    for (;; ++round.allocations) {
        SCOPED_TRACE("allocation " + std::to_string(round.allocations) + " failed");
        const std::uint64_t n = 100 + 2 * static_cast<std::uint64_t>(round.allocations);
        const FailingCall call = call_failing(round.allocations, n);
        if (call.result && call.result->ok()) {
            EXPECT_EQ(call.result->reply().number, n + 1);
            if (call.failed > 0) ++round.answered;
        } else if (call.result) {
            // The one failure a call may give besides std::bad_alloc; never the link's.
            EXPECT_EQ(call.result->status().err_msg, reply_not_stored_status().err_msg);
            ++round.not_stored;
        } else {
            ++round.threw;
        }
        EXPECT_EQ(h.link().pending().waiting_count(), 0u);
        if (call.failed == 0) {
            EXPECT_TRUE(call.result && call.result->ok()) << "nothing failed, and the call was not answered";
            break;
        }
    }
    EXPECT_GT(round.answered, 0) << "no call was answered past a failed allocation";
    std::cout << round.allocations << " allocations failed in turn: " << round.answered
              << " calls answered all the same, " << round.not_stored << " replies not stored, " << round.threw
              << " calls threw std::bad_alloc\n";
}

// A call on a fresh thread whose allocations fail in turn, one at a time: among them those
// that register the thread's exit work as it first writes, which leaves the thread no event
// of its own to write with. Whatever fails, the call is answered (or fails for want of
// memory: std::bad_alloc, or a reply that could not be stored); it is never told that the
// module is not connected while the link is up, and no Event or Semaphore is left behind,
// neither a thread's own nor one a write made for itself alone. The handles are counted
// after a first round, which makes what is made once (a lock of the threads library makes
// an event of its own the first time it is contended, and keeps it), and while no terminal
// answers: the event of one of its own writes may still be open as the call it answers
// returns.
TEST(ThreadExit, ACallWhoseThreadCannotRegisterItsExitWorkStillWritesWithAnEventOfItsOwn) {
    LinkHarness h;
    FakeTerminal t(h.dir(), true, true);
    ASSERT_TRUE(h.start());
    t.accept_both();
    call_failing_each_allocation(h, t);
    const std::map<std::wstring, int> before = handles_by_type();
    call_failing_each_allocation(h, t);
    const std::map<std::wstring, int> after = handles_by_type();
    EXPECT_EQ(handle_count(after, L"Event"), handle_count(before, L"Event"));
    EXPECT_EQ(handle_count(after, L"Semaphore"), handle_count(before, L"Semaphore"));
}

}  // namespace
}  // namespace tavrix::link::test
