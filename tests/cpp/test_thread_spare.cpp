// A thread's spare and its exit work: what a thread still keeps when it ends is freed,
// once, whichever thread made it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "counted_spare.h"
#include "link/thread_exit.h"

namespace tavrix::link::test {
namespace {

TEST(ThreadSpare, KeepsOneATimeAndFreesWhatAThreadStillKeepsWhenItEnds) {
    counted_spares_freed = 0;
    std::thread([] {
        int* first = new int(1);
        int* second = new int(2);
        EXPECT_EQ(CountedSpare::take(), nullptr);
        EXPECT_TRUE(CountedSpare::keep(first));
        EXPECT_FALSE(CountedSpare::keep(second)) << "a second spare was kept";
        EXPECT_EQ(CountedSpare::take(), first);
        EXPECT_EQ(CountedSpare::take(), nullptr);
        EXPECT_TRUE(CountedSpare::keep(second));
        delete first;
    }).join();
    EXPECT_EQ(counted_spares_freed.load(), 1) << "the spare a thread kept as it ended was not freed once";
    // A thread that keeps nothing frees nothing.
    std::thread([] { EXPECT_EQ(CountedSpare::take(), nullptr); }).join();
    EXPECT_EQ(counted_spares_freed.load(), 1);
}

TEST(ThreadExit, RunsEachThreadsWorkInTheOrderRegisteredAsTheThreadEnds) {
    static std::vector<int> ran;
    ran.clear();
    const auto note = [](void* arg) noexcept { ran.push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(arg))); };
    std::thread([&] {
        for (std::intptr_t i = 1; i <= 3; ++i) ASSERT_TRUE(at_thread_exit(note, reinterpret_cast<void*>(i)));
        EXPECT_TRUE(ran.empty());
    }).join();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace tavrix::link::test
