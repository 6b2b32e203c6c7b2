// The pieces of the simulated-account area that live below Python: the saturating volume
// cut, the millisecond times and their way back to the wire, the sizes of the account
// requests, and the pushed equity and order-change payloads as the pipe task reads them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "records/accounts.h"
#include "util/dates.h"
#include "util/saturate.h"
#include "wire/account_messages.h"
#include "wire_test_support.h"

namespace tavrix {
namespace {

using wire::testing::Bytes;
using wire::testing::encode;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(SaturatingInt64, CutsTowardZeroAndClampsAtTheLimits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double in;
        std::int64_t out;
    } cases[] = {
        {10.9, 10}, {-10.9, -10}, {-0.0, 0}, {nan, 0}, {-nan, 0}, {inf, kMax}, {-inf, kMin},
        {9223372036854775808.0, kMax}, {-9223372036854775808.0, kMin}, {-9223372036854777856.0, kMin},
        {9223372036854774784.0, 9223372036854774784}, {1e300, kMax}, {-1e300, kMin},
    };
    for (const auto& c : cases) EXPECT_EQ(util::saturating_int64(c.in), c.out) << c.in;
}

// Reads raw order bytes as the reply reader does: merged, then settled.
records::Order read_order(const Bytes& bytes, std::string* unconvertible = nullptr) {
    wire::Reader r(bytes);
    records::Order order = wire::initial_value<records::Order>();
    wire::merge_message(r, order);
    wire::settle(order, r);
    if (unconvertible && r.unconvertible()) *unconvertible = *r.unconvertible();
    return order;
}

TEST(AccountKinds, OrderTimesAndVolumesGoBackToTheWireAsTheyCame) {
    for (const std::int32_t offset : {0, 28800, -93599}) {
        util::set_host_utc_offset(offset);
        wire::AccountOrderMessage sent;
        sent.create_time = 1700000000123;
        sent.filled_time = -62135596800000 - 1;  // a millisecond before the year 1
        sent.volume = -10.9;
        sent.volume_traded = std::numeric_limits<double>::quiet_NaN();
        sent.frozen_volume = 1e300;
        const records::Order order = read_order(encode(sent));
        EXPECT_EQ(order.volume, -10);
        EXPECT_EQ(order.volume_traded, 0);
        EXPECT_EQ(order.frozen_volume, kMax);
        // Written back and read again, a record is what it was.
        const records::Order again = read_order(encode(order));
        EXPECT_EQ(again.create_time, order.create_time) << offset;
        EXPECT_EQ(again.filled_time, order.filled_time) << offset;
        EXPECT_EQ(again.volume, order.volume);
        EXPECT_EQ(again.volume_traded, 0);
        EXPECT_EQ(again.frozen_volume, kMax);
    }
    util::set_host_utc_offset(28800);
    wire::AccountOrderMessage far;
    far.create_time = kMax;  // beyond the calendar
    EXPECT_EQ(read_order(encode(far)).create_time, "--");
    EXPECT_EQ(read_order(encode(read_order(encode(far)))).create_time, "--");
    // Absent times are the time 0 at the host offset.
    EXPECT_EQ(read_order({}).create_time, "1970-01-01 08:00:00");
    util::set_host_utc_offset(0);
}

// An order time is floored to its second, before 1970 as after; the text goes back to the
// wire as the start of that second.
TEST(AccountKinds, OrderTimesAreFlooredToTheSecond) {
    util::set_host_utc_offset(0);
    const struct {
        std::int64_t millis;
        const char* text;
        std::int64_t back;
    } cases[] = {
        {-1, "1969-12-31 23:59:59", -1000},
        {-999, "1969-12-31 23:59:59", -1000},
        {-1000, "1969-12-31 23:59:59", -1000},
        {-1001, "1969-12-31 23:59:58", -2000},
        {999, "1970-01-01 00:00:00", 0},
        {1700000000123, "2023-11-14 22:13:20", 1700000000000},
    };
    for (const auto& c : cases) {
        wire::AccountOrderMessage sent;
        sent.create_time = c.millis;
        const records::Order order = read_order(encode(sent));
        EXPECT_EQ(order.create_time, c.text) << c.millis;
        EXPECT_EQ(records::kinds::millis_of_text(order.create_time), c.back) << c.millis;
    }
}

TEST(AccountKinds, UnknownEnumsFailNamingTheirField) {
    std::string why;
    wire::AccountOrderMessage sent;
    sent.order_act = 3;  // unset: not written, so the order reads 0 and converts
    EXPECT_EQ(read_order(encode(sent), &why).order_act, 0);
    EXPECT_EQ(why, "");
    const Bytes with_act_3 = {0x58, 0x03};
    read_order(with_act_3, &why);
    EXPECT_EQ(why, "AccountOrderMessage.order_act holds an unknown value (known: 0 to 2)");
    // A later occurrence that the record can hold replaces the unknown one.
    why.clear();
    const Bytes replaced = {0x58, 0x03, 0x58, 0x01};
    EXPECT_EQ(read_order(replaced, &why).order_act, 1);
    EXPECT_EQ(why, "");
}

TEST(AccountRequests, SizesOfTheFixedExamples) {
    wire::AccountOrderMessage empty;
    EXPECT_EQ(wire::message_size(empty), 20u);  // fields 2, 10 to 15, 26 and 27 holding 0
    empty.market = wire::kOrderMarketCount;
    empty.order_act = wire::kOrderActCount;
    EXPECT_EQ(wire::message_size(empty), 16u);
    wire::AccountQueryRequest query;
    EXPECT_EQ(encode(query), (Bytes{0x0A, 0x00, 0x18, 0x00}));
    wire::GetAccountEquityRequest equity;
    EXPECT_EQ(wire::message_size(equity), 0u);
    equity.account_id = -1;
    EXPECT_EQ(wire::message_size(equity), 11u);
    wire::CancelOrderRequest cancel;
    cancel.account_id = 1;
    cancel.order_id = 300;
    EXPECT_EQ(encode(cancel), (Bytes{0x08, 0x01, 0x10, 0xAC, 0x02}));
}

TEST(AccountPushes, EquityAndOrderChangesReadOnThePipeTask) {
    const Bytes change = {0x08, 11, 0x10, 22, 0x18, 33, 0x20, 44};
    wire::Reader r(change);
    const auto info = records::order_change_of_push(r);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->account_id, 22);
    EXPECT_EQ(info->sys_id, 33);
    EXPECT_EQ(info->client_id, 44);

    wire::Reader empty(Bytes{});
    const auto zero = records::account_equity_of_push(empty);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->account_type, 0);

    std::string why;
    const Bytes unset_type = {0x18, 0x06, 0x29, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    wire::Reader unset(unset_type);
    EXPECT_FALSE(records::account_equity_of_push(unset, &why));
    EXPECT_EQ(why, "AccountEquityMessage.account_type holds an unknown value (known: 0 to 5)");

    const Bytes cut = {0x29, 0, 0};
    wire::Reader cut_reader(cut);
    why.clear();
    EXPECT_FALSE(records::account_equity_of_push(cut_reader, &why));
    EXPECT_FALSE(why.empty());
    const Bytes type_7 = {0x0F};
    wire::Reader malformed(type_7);
    EXPECT_FALSE(records::order_change_of_push(malformed, &why));
    EXPECT_EQ(why, "消息格式出错");
}

}  // namespace
}  // namespace tavrix
