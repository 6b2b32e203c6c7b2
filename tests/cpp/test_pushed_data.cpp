// The lists of pushed data and the dispatcher that fills them, without an interpreter.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "failing_allocations.h"
#include "link/pushed_data.h"
#include "link/topic_dispatch.h"
#include "wire_test_support.h"

namespace tavrix {
namespace {

using link::PushedList;
using wire::testing::Bytes;

std::vector<int> contents(const PushedList<int>::Items& d) { return {d.begin(), d.end()}; }

TEST(PushedList, TakeAllAppendAndPutBackKeepArrivalOrder) {
    PushedList<int> list;
    EXPECT_TRUE(list.take_all().empty());
    EXPECT_FALSE(list.pop_front());
    for (int i = 1; i <= 3; ++i) list.append(i);
    PushedList<int>::Items taken = list.take_all();
    EXPECT_EQ(list.size(), 0u);
    list.append(4);
    list.append(5);
    // What a failed drain gives back goes before what arrived meanwhile.
    list.put_back_front(std::move(taken));
    EXPECT_EQ(contents(list.take_all()), (std::vector<int>{1, 2, 3, 4, 5}));
    list.put_back_front({7, 8});  // into an empty list
    list.append(9);
    EXPECT_EQ(*list.pop_front(), 7);
    EXPECT_EQ(contents(list.take_all()), (std::vector<int>{8, 9}));
    list.append(1);
    list.clear();
    EXPECT_EQ(list.size(), 0u);
}

// A failed drain must get every record back whatever memory is left: the records go back
// as the very nodes that were taken (relinked, not copied), in front of the newer ones.
TEST(PushedList, PutBackRelinksTheTakenNodesWithoutCopying) {
    static_assert(std::is_nothrow_move_constructible_v<PushedList<std::string>::Items>);
    PushedList<std::string> list;
    for (int i = 0; i < 1000; ++i) list.append(std::string(40, static_cast<char>('a' + i % 26)));
    PushedList<std::string>::Items taken = list.take_all();
    std::vector<const std::string*> nodes;
    for (const std::string& s : taken) nodes.push_back(&s);
    list.append("newer");
    list.put_back_front(std::move(taken));
    const PushedList<std::string>::Items again = list.take_all();
    ASSERT_EQ(again.size(), 1001u);
    auto it = again.begin();
    for (std::size_t i = 0; i < nodes.size(); ++i, ++it) {
        ASSERT_EQ(&*it, nodes[i]) << i;
        ASSERT_EQ(it->size(), 40u);
    }
    EXPECT_EQ(*it, "newer");
}

TEST(PushedList, ConcurrentAppendsAreTakenExactlyOnceInOrder) {
    PushedList<int> list;
    constexpr int count = 200000;
    std::thread writer([&] {
        for (int i = 0; i < count; ++i) list.append(i);
    });
    std::vector<int> seen;
    int round = 0;
    while (seen.size() < static_cast<std::size_t>(count)) {
        PushedList<int>::Items taken = list.take_all();
        // Every third round gives its records back first, as a drain that failed does.
        if (++round % 3 == 0 && !taken.empty()) {
            list.put_back_front(std::move(taken));
            continue;
        }
        seen.insert(seen.end(), taken.begin(), taken.end());
    }
    writer.join();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
}

void push(const std::string& topic, const Bytes& payload) {
    link::TopicPush p{topic, wire::Reader(payload)};
    link::dispatch_topic_push(p);
}

std::vector<int> signals() {
    std::vector<int> out;
    while (auto s = link::signal_list().pop_front()) out.push_back(*s);
    return out;
}

TEST(TopicDispatch, EachTopicFillsItsBufferThenSignals) {
    link::clear_pushed_data();
    const Bytes bar = {0x08, 0x05, 0x10, 0x02, 0x1A, 0x01, 'a', 0x41, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F};  // settlement 1.5
    const Bytes unset_market = {0x10, 0x0C};
    const Bytes type_7 = {0x0F};
    const Bytes equity = {0x08, 0x07, 0x18, 0x02};
    const Bytes unset_type = {0x18, 0x06};
    const Bytes change = {0x08, 9, 0x10, 10, 0x18, 11, 0x20, 12};

    push("RtMinData", bar);
    push("RtDayData", bar);
    push("rtmindata", bar);
    push("RtMinData ", bar);
    push("RtMinDat", bar);
    push("RtMinData", unset_market);
    push("RtDayData", type_7);
    push("NoticeUpdateTimeLine", type_7);  // its payload is never read
    push("OneAccountEquityChange", equity);
    push("OneAccountEquityChange", unset_type);
    push("OneOrderStatusChange", change);
    push("OneOrderStatusChange", type_7);
    push("UnknownTopic", change);
    push("", change);

    EXPECT_EQ(signals(), (std::vector<int>{1, 3, 2, 4, 5}));
    const auto minute = link::rt_min_data_buffer().take_all();
    ASSERT_EQ(minute.size(), 1u);
    EXPECT_EQ(minute.front().datetime, 5);
    EXPECT_EQ(minute.front().market, "sse");
    EXPECT_EQ(minute.front().code, "a");
    EXPECT_EQ(minute.front().settlement, 1.5);
    EXPECT_EQ(link::rt_day_data_buffer().take_all().size(), 1u);
    const auto equities = link::account_equity_buffer().take_all();
    ASSERT_EQ(equities.size(), 1u);
    EXPECT_EQ(equities.front().id, 7);
    EXPECT_EQ(equities.front().account_type, 2);
    const auto changes = link::order_change_buffer().take_all();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.front().account_id, 10);
    EXPECT_EQ(changes.front().sys_id, 11);
    EXPECT_EQ(changes.front().client_id, 12);
}

// A push that finds no memory at any of its allocations is kept whole or not at all: never
// a record without its signal, nor a signal without its record.
TEST(TopicDispatch, APushWithoutMemoryIsKeptWholeOrNotAtAll) {
    link::clear_pushed_data();
    const Bytes bar = {0x08, 0x05, 0x10, 0x02, 0x1A, 0x01, 'a'};
    for (int let_through = 0;; ++let_through) {
        bool refused = false;
        try {
            const test::FailingAllocations failing(let_through);
            push("RtMinData", bar);
        } catch (const std::bad_alloc&) {
            refused = true;
        }
        const std::size_t records = link::rt_min_data_buffer().take_all().size();
        const std::vector<int> kept = signals();
        ASSERT_EQ(records, refused ? 0u : 1u) << "after " << let_through << " allocations";
        ASSERT_EQ(kept, refused ? std::vector<int>{} : std::vector<int>{1}) << "after " << let_through << " allocations";
        if (!refused) break;
    }
}

TEST(TopicDispatch, ClearEmptiesAllFiveLists) {
    push("RtMinData", {});
    push("RtDayData", {});
    push("NoticeUpdateTimeLine", {});
    push("OneAccountEquityChange", {});
    push("OneOrderStatusChange", {});
    // Absent fields keep their defaults: the market reads as 0, the text "".
    EXPECT_EQ(link::rt_min_data_buffer().size(), 1u);
    EXPECT_EQ(link::signal_list().size(), 5u);
    link::clear_pushed_data();
    EXPECT_EQ(link::signal_list().size(), 0u);
    EXPECT_EQ(link::account_equity_buffer().size(), 0u);
    EXPECT_EQ(link::order_change_buffer().size(), 0u);
    EXPECT_EQ(link::rt_day_data_buffer().size(), 0u);
    EXPECT_EQ(link::rt_min_data_buffer().size(), 0u);
}

}  // namespace
}  // namespace tavrix
