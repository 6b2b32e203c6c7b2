// Task and analysis messages byte for byte where the Python suite cannot reach them (the
// report requests, the status query, the order analysis without its order lists) and the
// bounds of the clamped enums in both directions.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "records/tasks.h"
#include "util/market.h"
#include "wire/task_messages.h"
#include "wire_test_support.h"

namespace tavrix::wire {
namespace {

using namespace testing;

// Field 1 goes out as a varint after the tag 0x08 and is left out at 0. For 300 the low seven bits
// give 0x2C, which carries the continuation bit to become 0xAC, and 300 >> 7 gives 0x02.
TEST(TaskMessages, QueryTaskStatusRequest) {
    EXPECT_EQ(encode(QueryTaskStatusRequest{0}), Bytes{});
    EXPECT_EQ(encode(QueryTaskStatusRequest{1}), (Bytes{0x08, 0x01}));
    EXPECT_EQ(encode(QueryTaskStatusRequest{300}), (Bytes{0x08, 0xAC, 0x02}));
    // A negative number is sent as its 64-bit two's complement: nine 0xFF bytes and a final 0x01
    // make the ten-byte varint of -1.
    Bytes minus_one{0x08};
    minus_one.insert(minus_one.end(), 9, 0xFF);
    minus_one.push_back(0x01);
    EXPECT_EQ(encode(QueryTaskStatusRequest{-1}), minus_one);
}

// Tags 0x10, 0x28 and 0x40 carry fields 2, 5 and 8. The rows show status 4, report type 2 and
// number 7 kept. Status 9 and the ten-byte -1 read as 6, while report type 7 and number 8 read as
// 0.
TEST(TaskMessages, QueryTaskStatusReplyBoundsItsEnums) {
    struct Row {
        Bytes wire;
        std::uint8_t status, report_type, number_8;
    };
    const std::vector<Row> rows = {
        {{}, 0, 0, 0},                                   // no field 2: status 0, not unset
        {{0x10, 0x04, 0x28, 0x02, 0x40, 0x07}, 4, 2, 7},
        {{0x10, 0x09, 0x28, 0x07, 0x40, 0x08}, 6, 0, 0},  // out of range: unset, 0, 0
        {{0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 6, 0, 0},
    };
    for (const Row& row : rows) {
        QueryTaskStatusReply reply;
        EXPECT_EQ(merge(row.wire, reply), "");
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.report_type, row.report_type);
        EXPECT_EQ(reply.number_8, row.number_8);
    }
    QueryTaskStatusReply reply;
    // Tag 0x1A carries the error text as field 3, and each 0x22 adds one entry to the repeated
    // field 4, so the zero-length entry is kept as an empty string.
    EXPECT_EQ(merge(cat({{0x1A, 0x02}, bytes_of("no"), {0x22, 0x01, 'a', 0x22, 0x00}}), reply), "");
    EXPECT_EQ(reply.error_text, "no");
    EXPECT_EQ(reply.texts_4, (std::vector<std::string>{"a", ""}));
}

// The empty string of field 1 adds nothing. Field 2 goes out only when non-zero, and true goes out
// as 0x18 0x01.
TEST(TaskMessages, PerformanceReportRequest) {
    EXPECT_EQ(encode(GetPerformanceReportRequest{}), Bytes{});
    EXPECT_EQ(encode(GetPerformanceReportRequest{"", 1, true}), (Bytes{0x10, 0x01, 0x18, 0x01}));
    EXPECT_EQ(encode(GetPerformanceReportRequest{"", 0, true}), (Bytes{0x18, 0x01}));
}

// Status 0 is written explicitly, while kTaskStatusCount, one past the statuses, is left out.
TEST(TaskMessages, OneFieldRequests) {
    EXPECT_EQ(encode(PerformanceNamesWithStatusRequest{0}), (Bytes{0x08, 0x00}));
    EXPECT_EQ(encode(PerformanceNamesWithStatusRequest{kTaskStatusCount}), Bytes{});
    // 127 bytes fit a one-byte length, giving 1 + 1 + 127 = 129. At 128 the length takes two
    // bytes, giving 1 + 2 + 128 = 131.
    EXPECT_EQ(encode(GetLocalByNameRequest{std::string(127, 'a')}).size(), 129u);
    EXPECT_EQ(encode(GetLocalByNameRequest{std::string(128, 'a')}).size(), 131u);
    EXPECT_EQ(encode(SaveLocalValueRequest{}), Bytes{});
    SaveLocalValueRequest one;
    one.values.push_back(CustomFactorValueMessage{});
    // An empty value still goes out as a zero-length field 2.
    EXPECT_EQ(encode(one), (Bytes{0x12, 0x00}));
}

// Only 1 to 7 reach the wire as field 5. A value of 0 is the default, and 8, 9 and the negatives
// send nothing.
TEST(TaskMessages, CreateTaskFrequencyIsBoundedUnsigned) {
    for (const auto& [given, sent] : std::vector<std::pair<std::int32_t, Bytes>>{
             {0, {}}, {7, {0x28, 0x07}}, {8, {}}, {9, {}}, {-1, {}},
             {std::numeric_limits<std::int32_t>::min(), {}}}) {
        CreateTaskRequest request;
        request.frequency = given;
        EXPECT_EQ(encode(request), sent) << given;
    }
}

TEST(TaskMessages, AccountInfoAlwaysCarriesItsSevenFees) {
    // Only fq 0 (0x28 0x00) and the seven doubles: 2 + 5 * 9 + 2 * 10 = 67 bytes.
    const Bytes bytes = encode(records::AccountInfo{});
    ASSERT_EQ(bytes.size(), 67u);
    // 0x59 is field 11 with the 64-bit wire type, which is the first fee.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), (Bytes{0x28, 0x00, 0x59}));
    EXPECT_EQ(Bytes(bytes.end() - 10, bytes.end() - 8), (Bytes{0x89, 0x01}));  // field 17, two-byte tag

    // An out-of-range fq drops field 5 entirely, taking off its 2 bytes. The out-of-range
    // frequency and order mode become 0, which is not written.
    records::AccountInfo bounded;
    bounded.fq = 3;
    bounded.frequency = 9;
    bounded.order_mode = 4;
    EXPECT_EQ(encode(bounded).size(), 65u);  // fq left out, frequency and order mode as 0
    bounded.fq = -1;
    EXPECT_EQ(encode(bounded).size(), 65u);
    bounded.fq = 2;
    bounded.frequency = 7;
    bounded.order_mode = 3;
    const Bytes kept = encode(bounded);
    // Frequency goes out as field 4, fq as field 5 and order mode as field 9.
    EXPECT_EQ(Bytes(kept.begin(), kept.begin() + 6), (Bytes{0x20, 0x07, 0x28, 0x02, 0x48, 0x03}));
}

// Field 2, the account, is always written, and field 5 (0x2A) holds the cash flows ahead of field
// 6 (0x32), the updowns.
TEST(TaskMessages, AnalyzeOrderWritesCashFlowsBeforeUpdowns) {
    records::AnalyzeOrderRequest request;
    request.task_id = 1;
    records::TargetUpdownInfo index;
    index.market = "INDX";  // no exchange of the 12-value table: sent as 0, not left out
    index.market_number = static_cast<std::uint8_t>(match_market(index.market));
    index.code = "000300";
    request.py_target_updown_list.push_back(index);
    records::TradeCashFlow flow;
    flow.order_id = -1;
    flow.cash_direction = 3;  // sent as 0
    flow.amount = 2.0;
    request.py_trade_cash_flow_list.push_back(flow);

    // The order id -1 goes out as a ten-byte varint, and cash direction 3 is dropped. Amount 2.0
    // follows as field 4 (0x21) in little-endian IEEE 754 form.
    Bytes flow_bytes{0x08};
    flow_bytes.insert(flow_bytes.end(), 9, 0xFF);
    flow_bytes.insert(flow_bytes.end(), {0x01, 0x21, 0, 0, 0, 0, 0, 0, 0, 0x40});
    const Bytes account = encode(records::AccountInfo{});
    // The updown body is 10 bytes: market number 0 sent explicitly as 0x08 0x00, then the six-byte
    // code as field 2.
    EXPECT_EQ(encode(request),
              cat({{0x08, 0x01, 0x12, static_cast<std::uint8_t>(account.size())}, account,
                   {0x2A, static_cast<std::uint8_t>(flow_bytes.size())}, flow_bytes,
                   {0x32, 0x0A, 0x08, 0x00, 0x12, 0x06}, bytes_of("000300")}));

    // With empty lists only fields 1 and 2 go out.
    EXPECT_EQ(encode(records::AnalyzeOrderRequest{}).size(), 2 + account.size());
}

// Holding adjust 5, portfolio way -1 and factor direct 3 are all dropped. That leaves the params
// in field 2 holding only the empty benchmark, field 4.
TEST(TaskMessages, FactorParamsAlwaysCarryTheBenchmark) {
    records::AnalyseFactorWithValueRequest request;
    request.py_params.block = "b";
    request.py_params.factor_name = "f";
    request.py_params.target_date = 1;
    request.py_params.analysis_cycle = "c";
    request.py_params.holding_adjust_fre = 5;
    request.py_params.portfolio_way = -1;
    request.py_params.factor_direct = 3;
    // The benchmark message as NYSE leaves it: no market, no code.
    EXPECT_EQ(encode(request), (Bytes{0x12, 0x02, 0x22, 0x00}));
    request.py_params.holding_adjust_fre = 4;
    request.py_params.factor_direct = 2;
    request.py_params.portfolio_way = 1;
    // In range, they follow as fields 10, 11 and 13.
    EXPECT_EQ(encode(request), (Bytes{0x12, 0x08, 0x22, 0x00, 0x50, 0x04, 0x58, 0x02, 0x68, 0x01}));

    records::FactorValue value;
    value.market_code_message.market = 0;
    EXPECT_EQ(encode(value), (Bytes{0x0A, 0x02, 0x08, 0x00}));  // no values: the market code alone
}

// Reading applies the same bounds: 5 and 127 fall back to 0, while factor direct 2 is kept.
TEST(TaskMessages, ClampedEnumsReadBackBounded) {
    records::FactorTaskParams params;
    EXPECT_EQ(merge(Bytes{0x50, 0x05, 0x58, 0x02, 0x68, 0x7F}, params), "");
    EXPECT_EQ(params.holding_adjust_fre, 0);
    EXPECT_EQ(params.factor_direct, 2);
    EXPECT_EQ(params.portfolio_way, 0);
}

}  // namespace
}  // namespace tavrix::wire
