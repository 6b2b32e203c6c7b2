// A thread's records and its fibers on Windows: what a thread keeps (its spares, its I/O
// events) is the thread's, whichever of its fibers made it, and is freed once, as the
// thread ends; deleting a fiber frees none of it.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <thread>
#include <vector>

#include "calls/blocking_call.h"
#include "counted_spare.h"
#include "link/pending_table.h"
#include "test_link_support.h"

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

}  // namespace
}  // namespace tavrix::link::test
