// The read turn on its own, over a stream the test writes: its waits, each driven into the
// state a race would leave it in, with steps the test's own route holds back.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "link/read_turn.h"
#include "link/reply.h"
#include "test_stream.h"

namespace tavrix::link::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kTimeout = 10s;

// True once `holds` does, looking again every millisecond for at most kTimeout.
template <class Holds>
bool comes_true(Holds holds) {
    const auto until = std::chrono::steady_clock::now() + kTimeout;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The pipe task waits for the turn (here as the link's end waits, in shut()) while a caller
// holds it, and a caller that slept behind the holder leaves meanwhile, its answer routed:
// the pipe task is still counted, and the holder that gives the turn up wakes it. The
// quiet time, which bounds the pipe task's sleep, is set beyond the test, so a wake-up
// lost (the leaving caller taking the pipe task's share of the count with it) shows as a
// pipe task still asleep. The holder routes its own answer only once the other caller has
// left, so the leave always falls between the pipe task's count and the turn given up.
TEST(ReadTurn, ACallerThatLeavesWhileThePipeTaskWaitsLeavesThePipeTasksWakeUp) {
    Stream stream;
    ReadTurn turn;
    turn.set_quiet_time(2 * std::chrono::duration_cast<std::chrono::milliseconds>(kTimeout));
    ReplyFuture<void> holders, followers;
    std::promise<void> follower_left;
    std::shared_future<void> left = follower_left.get_future().share();
    int routed = 0;
    const auto route = [&](const ReceivedFrame&) {
        if (routed++ == 0) {
            followers.slot()->complete({});
        } else {
            EXPECT_EQ(left.wait_for(kTimeout), std::future_status::ready) << "the follower was not released";
            holders.slot()->complete({});
        }
        return true;
    };
    std::string error;
    ASSERT_TRUE(turn.open(stream.read_end(), route, error)) << error;
    ASSERT_TRUE(turn.claim());

    std::thread follower([&] {
        turn.wait_for(*followers.slot(), false);
        follower_left.set_value();
    });
    EXPECT_TRUE(comes_true([&] { return turn.waiting().callers == 1; })) << "the follower never slept";
    auto shut = std::async(std::launch::async, [&] { turn.shut(); });
    EXPECT_TRUE(comes_true([&] { return turn.waiting().pipe_task; })) << "the pipe task never waited";
    Bytes both = frame_of(30, 1);
    const Bytes second = frame_of(30, 2);
    both.insert(both.end(), second.begin(), second.end());
    stream.write_in_pieces(both, {both.size()});
    std::thread holder([&] { turn.wait_for(*holders.slot(), true); });
    holder.join();
    follower.join();
    EXPECT_EQ(routed, 2);
    EXPECT_EQ(shut.wait_for(kTimeout), std::future_status::ready)
        << "the turn was given up, and the pipe task waiting for it slept on";
}

}  // namespace
}  // namespace tavrix::link::test
