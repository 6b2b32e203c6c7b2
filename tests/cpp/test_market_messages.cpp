// Market-data requests, replies and instrument reference replies, byte for byte.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "wire/codec.h"
#include "wire/envelope.h"
#include "wire/instrument_messages.h"
#include "wire/market_messages.h"
#include "wire/market_replies.h"
#include "wire/message.h"
#include "wire_test_support.h"

namespace tavrix::wire {
namespace {

using namespace testing;

void put_varint(Bytes& out, std::uint64_t v) {
    do {
        out.push_back(static_cast<std::uint8_t>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0)));
        v >>= 7;
    } while (v);
}

// Builds message bytes field by field, the way a peer would send them.
struct B {
    Bytes bytes;

    B& tag(std::uint32_t number, WireType type) {
        put_varint(bytes, make_tag(number, type));
        return *this;
    }
    B& varint(std::uint32_t number, std::uint64_t v) {
        tag(number, WireType::Varint);
        put_varint(bytes, v);
        return *this;
    }
    B& i32(std::uint32_t number, std::int32_t v) {
        return varint(number, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
    }
    B& f64(std::uint32_t number, double v) {
        tag(number, WireType::Fixed64);
        return le(std::bit_cast<std::uint64_t>(v), 8);
    }
    B& fixed32(std::uint32_t number, std::uint32_t v) {
        tag(number, WireType::Fixed32);
        return le(v, 4);
    }
    B& text(std::uint32_t number, std::string_view s) {
        tag(number, WireType::LengthDelimited);
        put_varint(bytes, s.size());
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    B& msg(std::uint32_t number, const B& inner) {
        tag(number, WireType::LengthDelimited);
        put_varint(bytes, inner.bytes.size());
        return raw(inner.bytes);
    }
    B& packed_i32(std::uint32_t number, std::initializer_list<std::int32_t> values) {
        B run;
        for (std::int32_t v : values) put_varint(run.bytes, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
        return msg(number, run);
    }
    B& packed_f64(std::uint32_t number, std::initializer_list<double> values) {
        B run;
        for (double v : values) run.le(std::bit_cast<std::uint64_t>(v), 8);
        return msg(number, run);
    }
    B& raw(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    B& le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
};

Bytes text_bytes(std::string_view s) { return bytes_of(s); }

// Reads `reply` as a completer does: from a body of a success Status followed by the
// delimited reply message with the given fields. "" on success.
template <Message M>
std::string read_reply(const B& fields, M& reply) {
    Bytes body = encode_delimited_status(Status{});
    body.push_back(0x08);
    put_varint(body, fields.bytes.size());
    body.insert(body.end(), fields.bytes.begin(), fields.bytes.end());
    Reader r(body);
    Status status;
    if (auto failure = read_delimited_status(r, status)) return "status: " + failure->err_msg;
    auto failure = decode_failure_of([&] { read_delimited(r, reply); });
    if (!failure) {
        EXPECT_TRUE(r.at_limit());
        return "";
    }
    EXPECT_EQ(failure->err_code, 1);
    return failure->err_msg;
}

const std::string kMalformed(kMalformedMessageText);

MarketCodeMessage code_of(std::uint8_t market, std::string code) { return MarketCodeMessage{market, std::move(code)}; }
B code_fields(std::uint64_t market, std::string_view code) { return B().varint(1, market).text(2, code); }

// --- Requests ---------------------------------------------------------------------

TEST(MarketRequests, MarketCodeMessageBytes) {
    EXPECT_EQ(encode(code_of(3, "rb2401")), cat({{0x08, 0x03, 0x12, 0x06}, text_bytes("rb2401")}));
    EXPECT_EQ(message_size(code_of(3, "rb2401")), 10u);
    // A market text that names no exchange is 0, and 0 is written.
    EXPECT_EQ(encode(code_of(0, "abc")), cat({{0x08, 0x00, 0x12, 0x03}, text_bytes("abc")}));
    EXPECT_EQ(encode(code_of(12, "")), Bytes{});
    EXPECT_EQ(encode(code_of(11, "")), (Bytes{0x08, 0x0B}));
}

// The ids of get_kdata(["SZSE.000001", "shfe.rb2405"], ...).
std::vector<MarketCodeMessage> two_ids() { return {code_of(1, "000001"), code_of(3, "rb2405")}; }
B two_id_fields(std::uint32_t number) {
    return B().msg(number, code_fields(1, "000001")).msg(number, code_fields(3, "rb2405"));
}

TEST(MarketRequests, WrittenFields) {
    struct Case {
        const char* name;
        Bytes written;
        Bytes expected;
    };
    const Case cases[] = {
        {"no ids write nothing", encode(OrderBookIdsRequest{}), {}},
        {"an id with nothing to write is still an element", encode(OrderBookIdsRequest{{code_of(12, "")}}),
         {0x0A, 0x00}},
        {"ids in list order", encode(OrderBookIdsRequest{two_ids()}), two_id_fields(1).bytes},

        {"main contract: empty instrument still written", encode(GetMainContractRequest{code_of(12, ""), 0, 0}),
         {0x0A, 0x00}},
        {"main contract: a new instrument has market 0", encode(GetMainContractRequest{}), {0x0A, 0x02, 0x08, 0x00}},
        {"main contract: dates", encode(GetMainContractRequest{code_of(3, "rb"), 20240101, 20240131}),
         B().msg(1, code_fields(3, "rb")).varint(2, 20240101).varint(3, 20240131).bytes},

        {"kdata as get_kdata fills it",
         encode(KdataQueryRequest{two_ids(), 3, "2024-01-01", "2024-01-31", true, 0, 1, false}),
         two_id_fields(1).varint(2, 3).text(3, "2024-01-01").text(4, "2024-01-31").varint(5, 1).varint(6, 0)
             .varint(7, 1).bytes},
        {"kdata: a new request writes fq 0", encode(KdataQueryRequest{}), {0x30, 0x00}},
        {"kdata: fq unset is left out", encode(KdataQueryRequest{{}, 0, "", "", false, 3, 0, false}), {}},
        {"kdata: unknown frequency left out, filled_up_zero written",
         encode(KdataQueryRequest{{}, 0, "a", "", false, 2, 0, true}),
         B().text(3, "a").varint(6, 2).varint(8, 1).bytes},
        {"kdata as get_history_instrument fills it",
         encode(KdataQueryRequest{two_ids(), 2, "20240101", "", false, 1, 5, false}),
         two_id_fields(1).varint(2, 2).text(3, "20240101").varint(6, 1).varint(7, 5).bytes},

        {"tick: datetime present and 0 is written", encode(GetTickDataRequest{code_of(12, ""), 3, 0, 0}),
         {0x0A, 0x00, 0x20, 0x00}},
        {"tick: datetime absent", encode(GetTickDataRequest{code_of(12, ""), 3, 0, std::nullopt}), {0x0A, 0x00}},
        {"tick: a new request writes fq 0", encode(GetTickDataRequest{}), {0x0A, 0x02, 0x08, 0x00, 0x10, 0x00}},
        {"tick: every field",
         encode(GetTickDataRequest{code_of(1, "000001"), 2, 20240102, 1704159000000}),
         B().msg(1, code_fields(1, "000001")).varint(2, 2).varint(3, 20240102).varint(4, 1704159000000).bytes},

        {"factor as get_factor fills it", encode(FactorQueryRequest{"pe", two_ids(), 20240101, 20240131, 0, false}),
         B().text(1, "pe").raw(two_id_fields(2).bytes).varint(3, 20240101).varint(4, 20240131).bytes},
        {"factor as get_local_factor fills it", encode(FactorQueryRequest{"pe", {}, 0, 0, 0, true}),
         B().text(1, "pe").varint(6, 1).bytes},

        {"future contracts: market 0 is written", encode(GetFutureContractsRequest{20240102, 0, "rb"}),
         B().varint(1, 20240102).varint(2, 0).text(3, "rb").bytes},
        {"future contracts: market unset is not", encode(GetFutureContractsRequest{0, 12, ""}), {}},

        {"trading days", encode(GetTradingDaysRequest{2, 20240101, 20240131}),
         B().varint(1, 2).varint(2, 20240101).varint(3, 20240131).bytes},
        {"trading days: a new request writes market 0", encode(GetTradingDaysRequest{}), {0x08, 0x00}},

        {"trading time: begin date, period MIN, fre_num",
         encode(GetTradingTimeRequest{{code_of(3, "rb")}, 20240101, 0, 2, 1}),
         B().msg(1, code_fields(3, "rb")).varint(2, 20240101).varint(4, 2).varint(5, 1).bytes},
        {"trading time: YEAR and a large fre_num", encode(GetTradingTimeRequest{{}, 0, 20240201, 7, 4000000000u}),
         B().varint(3, 20240201).varint(4, 7).varint(5, 4000000000u).bytes},

        {"subscribe: unknown data_type left out", encode(RealTradeSubscribeRequest{two_ids(), 0, 7}),
         two_id_fields(1).varint(3, 7).bytes},
        {"subscribe: negative task id is a plain varint", encode(RealTradeSubscribeRequest{{}, 1, -1}),
         {0x10, 0x01, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},

        {"code list", encode(GetCodeListRequest{"000300", 20240102}), B().text(1, "000300").varint(2, 20240102).bytes},
        {"code list: defaults write nothing", encode(GetCodeListRequest{}), {}},
        {"negative dates go out sign-extended", encode(GetCodeListRequest{"", -1}),
         {0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

TEST(MarketRequests, RequestBodyIsHeaderThenFields) {
    const RequestHeader header{"DataFetcher", "0.0.1", "GetTradingDays"};
    const std::uint64_t a = message_size(header);
    for (const GetTradingDaysRequest& request : {GetTradingDaysRequest{3, 20240101, 20240131},
                                                 GetTradingDaysRequest{12, 0, 0}}) {
        const std::uint64_t c = message_size(request);
        const std::uint64_t length = delimited_size(a) + c;
        EXPECT_EQ(length, a + 1 + c + 1);  // a one-byte size varint
        Bytes body(length);
        Writer w(body);
        write_delimited_request_header(header, w);
        write_message(w, request);
        w.finish();
        EXPECT_EQ(Bytes(body.begin(), body.begin() + 2), (Bytes{0x08, static_cast<std::uint8_t>(a)}));
        EXPECT_EQ(Bytes(body.begin() + 2 + static_cast<std::ptrdiff_t>(a), body.end()), encode(request));
    }
}

// --- Market enums on reading --------------------------------------------------------

// Every exchange enum holds 0 in a new message and reads out-of-range values as unset.
template <Message M>
void check_market_reads(std::uint32_t number, const char* name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(M{}.market, 0);
    M absent;
    ASSERT_EQ(merge(B().text(number + 1, "x").bytes, absent), "");
    EXPECT_EQ(absent.market, 0);
    for (auto [value, stored] : {std::pair<std::int32_t, int>{12, 12}, {13, 12}, {40, 12}, {200, 12}, {-1, 12},
                                 {INT32_MIN, 12}, {11, 11}, {0, 0}, {3, 3}}) {
        M m;
        ASSERT_EQ(merge(B().i32(number, value).bytes, m), "") << value;
        EXPECT_EQ(m.market, stored) << value;
    }
    M big;
    EXPECT_EQ(merge(B().varint(number, 2147483648u).bytes, big), decode_text::kInt32Range);
    M other_type;  // the enum's number with another wire type is an unknown field
    ASSERT_EQ(merge(B().fixed32(number, 5).bytes, other_type), "");
    EXPECT_EQ(other_type.market, 0);
}

TEST(MarketEnums, ExchangeEnumsReadAlike) {
    check_market_reads<MarketCodeMessage>(1, "MarketCodeMessage");
    check_market_reads<RtBarDataMessage>(2, "RtBarDataMessage");
    check_market_reads<KdataEntryMessage>(1, "KdataEntryMessage");
    check_market_reads<MainContractMessage>(1, "MainContractMessage");
    check_market_reads<IndexCodeInfoMessage>(1, "IndexCodeInfoMessage");
    check_market_reads<StockInfoMessage>(1, "StockInfoMessage");
    check_market_reads<HistoryInstrumentEntryMessage>(1, "HistoryInstrumentEntryMessage");
    check_market_reads<CodeInfoMessage>(1, "CodeInfoMessage");
    check_market_reads<TargetInfoMessage>(1, "TargetInfoMessage");
    check_market_reads<FutureInfoMessage>(1, "FutureInfoMessage");
    check_market_reads<MarginRateMessage>(1, "MarginRateMessage");
    check_market_reads<CommissionRateMessage>(1, "CommissionRateMessage");
}

TEST(MarketEnums, MarginRateEnum6HasFiveValues) {
    for (auto [value, stored] : {std::pair<std::int32_t, int>{4, 4}, {0, 0}, {5, 5}, {7, 5}, {-1, 5}}) {
        MarginRateMessage m;
        ASSERT_EQ(merge(B().i32(6, value).bytes, m), "");
        EXPECT_EQ(m.enum_6, stored) << value;
    }
    EXPECT_EQ(MarginRateMessage{}.enum_6, 0);
}

// --- The tick and the pushed bar ---------------------------------------------------

TEST(MarketTick, EveryFieldReadsIntoItsMember) {
    const B fields = B().varint(1, 1704159000123)
                         .f64(2, 10.5)
                         .varint(3, 4000000000u)
                         .f64(4, 1200.0)
                         .f64(5, 12600.5)
                         .text(6, "T")
                         .f64(7, 10.7)
                         .f64(8, 10.4)
                         .f64(9, 10.9)
                         .f64(10, 10.1)
                         .f64(11, 10.6)
                         .f64(12, 300.0)
                         .f64(13, 10.2)
                         .f64(14, 11.55)
                         .f64(15, 9.45)
                         .f64(16, 10.71)
                         .f64(16, 10.72)
                         .f64(17, 10.69)
                         .f64(18, 5.0)
                         .f64(19, 6.0)
                         .f64(19, 7.0)
                         .f64(20, 10.3)
                         .f64(21, 99.0);
    TickDataMessage t;
    ASSERT_EQ(merge(fields.bytes, t), "");
    EXPECT_EQ(t.datetime, 1704159000123);
    EXPECT_EQ(t.prev_close, 10.5);
    EXPECT_EQ(t.num_trades, 4000000000u);
    EXPECT_EQ(t.volume, 1200.0);
    EXPECT_EQ(t.total_turnover, 12600.5);
    EXPECT_EQ(t.trading_phase_code, "T");
    EXPECT_EQ(t.last, 10.7);
    EXPECT_EQ(t.open, 10.4);
    EXPECT_EQ(t.high, 10.9);
    EXPECT_EQ(t.low, 10.1);
    EXPECT_EQ(t.close, 10.6);
    EXPECT_EQ(t.open_interest, 300.0);
    EXPECT_EQ(t.prev_settlement, 10.2);
    EXPECT_EQ(t.limit_up, 11.55);
    EXPECT_EQ(t.limit_down, 9.45);
    EXPECT_EQ(t.ask, (std::vector<double>{10.71, 10.72}));
    EXPECT_EQ(t.bid, (std::vector<double>{10.69}));
    EXPECT_EQ(t.ask_vol, (std::vector<double>{5.0}));
    EXPECT_EQ(t.bid_vol, (std::vector<double>{6.0, 7.0}));
    EXPECT_EQ(t.settlement, 10.3);
    EXPECT_EQ(t.number_21, 99.0);  // kept, though no record shows it
    // Fields 16 to 21 carry two-byte tags.
    const Bytes ask = B().f64(16, 0).bytes;
    const Bytes number_21 = B().f64(21, 0).bytes;
    EXPECT_EQ(Bytes(ask.begin(), ask.begin() + 2), (Bytes{0x81, 0x01}));
    EXPECT_EQ(Bytes(number_21.begin(), number_21.begin() + 2), (Bytes{0xA9, 0x01}));
}

TEST(MarketTick, PackedPriceListsAppendToo) {
    // ask: one value alone, a packed run of two, one more alone; then a field after them.
    TickDataMessage t;
    ASSERT_EQ(merge(B().f64(16, 1.0).packed_f64(16, {2.0, 3.0}).f64(16, 4.0).packed_f64(19, {}).f64(20, 8.5).bytes, t),
              "");
    EXPECT_EQ(t.ask, (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
    EXPECT_TRUE(t.bid_vol.empty());
    EXPECT_EQ(t.settlement, 8.5);
    // A packed run whose length is not a whole number of doubles fails.
    TickDataMessage cut;
    EXPECT_NE(merge(B().msg(16, B().le(0, 5)).bytes, cut), "");
}

TEST(MarketTick, WireType7FailsAndKeepsWhatCameBefore) {
    TickDataMessage t;
    Bytes bytes = B().varint(1, 5).f64(2, 1.5).bytes;
    bytes.push_back(0x3F);  // field 7, wire type 7
    bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(merge(bytes, t), kMalformed);
    EXPECT_EQ(t.datetime, 5);
    EXPECT_EQ(t.prev_close, 1.5);
    EXPECT_EQ(t.last, 0.0);
}

TEST(MarketTick, PushedBarIsTheWholePayload) {
    const B fields = B().varint(1, 202401020931)
                         .varint(2, 3)
                         .text(3, "rb2405")
                         .f64(4, 1.0)
                         .f64(5, 2.0)
                         .f64(6, 3.0)
                         .f64(7, 4.0)
                         .f64(8, 5.0)
                         .f64(9, 6.0)
                         .f64(10, 7.0)
                         .f64(11, 8.0)
                         .text(3, "rb2409");
    RtBarDataMessage bar;
    ASSERT_EQ(merge(fields.bytes, bar), "");
    EXPECT_EQ(bar.datetime, 202401020931);
    EXPECT_EQ(bar.market, 3);
    EXPECT_EQ(bar.code, "rb2409");  // the later occurrence replaces
    EXPECT_EQ((std::vector<double>{bar.open, bar.high, bar.low, bar.close, bar.settlement, bar.volume,
                                   bar.total_turnover, bar.open_interest}),
              (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// --- Market-data replies -----------------------------------------------------------

TEST(MarketReplies, TradingDaysUnpackedAndPacked) {
    GetTradingDaysReply unpacked;
    ASSERT_EQ(read_reply(B().varint(1, 20240102).varint(1, 20240103), unpacked), "");
    EXPECT_EQ(unpacked.trading_days, (std::vector<std::int32_t>{20240102, 20240103}));
    // Packed runs are read as well and append in wire order.
    GetTradingDaysReply packed;
    ASSERT_EQ(read_reply(B().packed_i32(1, {20240102, 20240103}).varint(1, 20240104).packed_i32(1, {20240105}),
                         packed),
              "");
    EXPECT_EQ(packed.trading_days, (std::vector<std::int32_t>{20240102, 20240103, 20240104, 20240105}));
    GetTradingDaysReply bad;
    EXPECT_EQ(read_reply(B().packed_i32(1, {1}).raw({0x0A, 0x05, 0x80, 0x80, 0x80, 0x80, 0x08}), bad),
              decode_text::kInt32Range);
    EXPECT_EQ(bad.trading_days, (std::vector<std::int32_t>{1}));
}

TEST(MarketReplies, SingleMessageReplies) {
    TickDataMessage tick;
    ASSERT_EQ(read_reply(B().varint(1, 7).f64(7, 3.5), tick), "");
    EXPECT_EQ(tick.datetime, 7);
    EXPECT_EQ(tick.last, 3.5);
    MarketCodeMessage code;
    ASSERT_EQ(read_reply(code_fields(3, "rb2405"), code), "");
    EXPECT_EQ(code.market, 3);
    EXPECT_EQ(code.code, "rb2405");
}

B bar_fields(std::int64_t datetime) {
    return B().varint(1, static_cast<std::uint64_t>(datetime)).f64(2, 1.0).f64(3, 2.0).f64(4, 0.5).f64(5, 1.5)
        .f64(6, 1.25).f64(7, 100.0).f64(8, 150.0).f64(9, 10.0);
}

TEST(MarketReplies, KdataEntriesAndBars) {
    GetKdataReply empty;
    ASSERT_EQ(read_reply(B(), empty), "");
    EXPECT_TRUE(empty.entries.empty());

    GetKdataReply reply;
    ASSERT_EQ(read_reply(B().msg(1, B().varint(1, 1).text(2, "000001").msg(3, bar_fields(1)).msg(3, bar_fields(2)))
                             .msg(1, B().varint(1, 3).text(2, "rb2405")),
                         reply),
              "");
    ASSERT_EQ(reply.entries.size(), 2u);
    EXPECT_EQ(reply.entries[0].market, 1);
    EXPECT_EQ(reply.entries[0].code, "000001");
    ASSERT_EQ(reply.entries[0].bars.size(), 2u);
    EXPECT_TRUE(reply.entries[1].bars.empty());
    const MinOrDayDataMessage& bar = reply.entries[0].bars[1];
    EXPECT_EQ(bar.datetime, 2);
    EXPECT_EQ((std::vector<double>{bar.open, bar.high, bar.low, bar.close, bar.settlement, bar.volume,
                                   bar.total_turnover, bar.open_interest}),
              (std::vector<double>{1.0, 2.0, 0.5, 1.5, 1.25, 100.0, 150.0, 10.0}));
}

TEST(MarketReplies, FailureInASecondEntryKeepsTheFirst) {
    B bad_bar = bar_fields(3);
    bad_bar.bytes.insert(bad_bar.bytes.end(), {0x17, 0x00});  // field 2, wire type 7
    GetKdataReply reply;
    EXPECT_EQ(read_reply(B().msg(1, B().msg(3, bar_fields(1))).msg(1, B().msg(3, bar_fields(2)).msg(3, bad_bar)),
                         reply),
              kMalformed);
    ASSERT_EQ(reply.entries.size(), 1u);
    EXPECT_EQ(reply.entries[0].bars.size(), 1u);
}

TEST(MarketReplies, TickListCutShortKeepsTheFirstTick) {
    struct Case {
        const char* name;
        B second;
        std::string_view text;
    };
    // The reply's own length covers everything sent; the second tick is what is short.
    const Case cases[] = {
        {"tick length past the reply", B().tag(1, WireType::LengthDelimited).raw({0x0A, 0x08, 0x01}),
         decode_text::kLengthPastEnd},
        {"double cut short inside the tick", B().msg(1, B().varint(1, 2).tag(2, WireType::Fixed64).le(0, 3)),
         decode_text::kTruncated},
        {"text past the tick", B().msg(1, B().tag(6, WireType::LengthDelimited).raw({0x05, 'T'})),
         decode_text::kLengthPastEnd},
    };
    for (const auto& c : cases) {
        GetTickDataReply reply;
        EXPECT_EQ(read_reply(B().msg(1, B().varint(1, 1).f64(7, 9.5)).raw(c.second.bytes), reply), c.text) << c.name;
        ASSERT_EQ(reply.ticks.size(), 1u) << c.name;
        EXPECT_EQ(reply.ticks[0].last, 9.5) << c.name;
    }
}

TEST(MarketReplies, ElementFieldsReadIntoTheirMembers) {
    GetMainContractReply contracts;
    ASSERT_EQ(read_reply(B().msg(1, B().varint(1, 3).text(2, "a").text(3, "rb2405").text(4, "b").varint(5, 20240102)
                                        .f64(6, 2.5).text(7, "c"))
                             .msg(1, B()),
                         contracts),
              "");
    ASSERT_EQ(contracts.contracts.size(), 2u);
    const MainContractMessage& c = contracts.contracts[0];
    EXPECT_EQ(c.market, 3);
    EXPECT_EQ(c.text_2, "a");
    EXPECT_EQ(c.code, "rb2405");
    EXPECT_EQ(c.text_4, "b");
    EXPECT_EQ(c.date, 20240102);
    EXPECT_EQ(c.number_6, 2.5);
    EXPECT_EQ(c.text_7, "c");
    EXPECT_EQ(contracts.contracts[1].market, 0);
    EXPECT_EQ(contracts.contracts[1].code, "");

    GetCodeListReply codes;
    ASSERT_EQ(read_reply(B().msg(1, B().varint(1, 2).text(2, "600000").text(3, "名称").text(4, "000300")
                                        .f64(5, 0.0123).varint(6, 20240102)),
                         codes),
              "");
    ASSERT_EQ(codes.index_codes.size(), 1u);
    const IndexCodeInfoMessage& i = codes.index_codes[0];
    EXPECT_EQ(i.market, 2);
    EXPECT_EQ(i.code, "600000");
    EXPECT_EQ(i.name, "名称");
    EXPECT_EQ(i.block_name, "000300");
    EXPECT_EQ(i.weight, 0.0123);
    EXPECT_EQ(i.date, 20240102);

    GetTradingTimeReply times;
    ASSERT_EQ(read_reply(B().msg(1, B().varint(1, 202401020930).i32(2, -5)).msg(1, B().varint(2, 1)), times), "");
    ASSERT_EQ(times.trading_times.size(), 2u);
    EXPECT_EQ(times.trading_times[0].datetime, 202401020930);
    EXPECT_EQ(times.trading_times[0].num, -5);
    EXPECT_EQ(times.trading_times[1].datetime, 0);
    EXPECT_EQ(times.trading_times[1].num, 1);
}

TEST(MarketReplies, FactorDatesAndValueLists) {
    FactorQueryReply reply;
    ASSERT_EQ(read_reply(B().varint(1, 20240102)
                             .msg(2, B().f64(1, 1.5).f64(1, 2.5))
                             .packed_i32(1, {20240103, 20240104})
                             .msg(2, B().packed_f64(1, {3.5, 4.5}).f64(1, 5.5))
                             .msg(2, B()),
                         reply),
              "");
    EXPECT_EQ(reply.dates, (std::vector<std::int32_t>{20240102, 20240103, 20240104}));
    ASSERT_EQ(reply.values.size(), 3u);
    EXPECT_EQ(reply.values[0].values, (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(reply.values[1].values, (std::vector<double>{3.5, 4.5, 5.5}));
    EXPECT_TRUE(reply.values[2].values.empty());
}

// --- Instrument reference replies ----------------------------------------------------

// An empty reply, and one whose field 1 arrives as a varint, give an empty list.
template <Message R, class List>
void check_empty_reply(List R::*list, const char* name) {
    SCOPED_TRACE(name);
    R empty;
    ASSERT_EQ(read_reply(B(), empty), "");
    EXPECT_TRUE((empty.*list).empty());
    R varint;
    ASSERT_EQ(read_reply(B().varint(1, 5), varint), "");
    EXPECT_TRUE((varint.*list).empty());
}

TEST(MarketInstrument, EmptyReplies) {
    check_empty_reply(&GetStockInfoReply::stock_infos, "stock");
    check_empty_reply(&GetHistoryInstrumentReply::entries, "history");
    check_empty_reply(&GetFutureContractsReply::contracts, "future contracts");
    check_empty_reply(&GetTargetInfoReply::target_infos, "target");
    check_empty_reply(&GetFutureInfoReply::future_infos, "future info");
    check_empty_reply(&GetMarginAndCommissionReply::rates, "margin and commission");
    check_empty_reply(&GetTickDataReply::ticks, "ticks");
    check_empty_reply(&GetMainContractReply::contracts, "main contract");
    check_empty_reply(&GetCodeListReply::index_codes, "code list");
    check_empty_reply(&GetTradingTimeReply::trading_times, "trading time");
}

// Field 6 of the stock information and field 9 of the future information are skipped
// whatever their wire type.
const Bytes kUnknownOfEveryType[] = {B().varint(1, 7).bytes, B().f64(1, 7.0).bytes, B().text(1, "x").bytes,
                                     B().fixed32(1, 7).bytes};
Bytes renumbered(const Bytes& field_1, std::uint32_t number) {
    Bytes out = field_1;
    out[0] = static_cast<std::uint8_t>(make_tag(number, tag_wire_type(field_1[0])));
    return out;
}

TEST(MarketInstrument, StockInfo) {
    GetStockInfoReply reply;
    ASSERT_EQ(read_reply(B().msg(1, B().varint(1, 1).text(2, "000001").text(3, "PA").text(4, "平安银行")
                                        .text(5, "CS").f64(7, 100.0).varint(8, 19910403).varint(9, 0)),
                         reply),
              "");
    ASSERT_EQ(reply.stock_infos.size(), 1u);
    const StockInfoMessage& s = reply.stock_infos[0];
    EXPECT_EQ(s.market, 1);
    EXPECT_EQ(s.code, "000001");
    EXPECT_EQ(s.abbrev_name, "PA");
    EXPECT_EQ(s.name, "平安银行");
    EXPECT_EQ(s.type, "CS");
    EXPECT_EQ(s.round_lot, 100.0);
    EXPECT_EQ(s.listed_date, 19910403);
    EXPECT_EQ(s.de_listed_date, 0);

    for (const Bytes& unknown : kUnknownOfEveryType) {
        StockInfoMessage m;
        ASSERT_EQ(merge(cat({renumbered(unknown, 6), B().f64(7, 200.0).bytes}), m), "");
        EXPECT_EQ(m.round_lot, 200.0);
    }
}

TEST(MarketInstrument, HistoryInstrument) {
    const B data = B().varint(1, 20240102).f64(2, 3.5).f64(3, 1000.0).f64(4, 3.4).f64(5, 3.3).f64(6, 9.9)
                       .varint(7, 1).varint(8, 2).varint(9, 0).f64(10, 3.8).f64(11, 3.0);
    GetHistoryInstrumentReply reply;
    // The data elements arrive before the code; the second one is empty.
    ASSERT_EQ(read_reply(B().msg(1, B().msg(3, data).msg(3, B()).text(2, "rb2405").varint(1, 3)), reply), "");
    ASSERT_EQ(reply.entries.size(), 1u);
    const HistoryInstrumentEntryMessage& e = reply.entries[0];
    EXPECT_EQ(e.market, 3);
    EXPECT_EQ(e.code, "rb2405");
    ASSERT_EQ(e.data.size(), 2u);
    const HistoryInstrumentDataMessage& d = e.data[0];
    EXPECT_EQ(d.datetime, 20240102);
    EXPECT_EQ(d.settlement, 3.5);
    EXPECT_EQ(d.open_interest, 1000.0);
    EXPECT_EQ(d.prev_close, 3.4);
    EXPECT_EQ(d.prev_settlement, 3.3);
    EXPECT_TRUE(d.is_suspended);
    EXPECT_TRUE(d.is_st);  // any non-zero varint
    EXPECT_FALSE(d.is_delisted);
    EXPECT_EQ(d.up_limit_price, 3.8);
    EXPECT_EQ(d.down_limit_price, 3.0);
    EXPECT_FALSE(e.data[1].is_suspended);
}

TEST(MarketInstrument, FutureContracts) {
    GetFutureContractsReply reply;
    ASSERT_EQ(read_reply(B().msg(1, B().varint(1, 3).text(2, "rb2405").text(3, "").text(4, "螺纹钢").text(5, "RB")
                                        .varint(6, 20230516).varint(7, 20240515).varint(8, 930).varint(8, 1130)
                                        .varint(8, 1500).f64(9, 10.0).f64(10, 1.0))
                             .msg(1, B().packed_i32(8, {930, 1130, 1500}).f64(9, 5.0).text(3, "x")),
                         reply),
              "");
    ASSERT_EQ(reply.contracts.size(), 2u);
    const CodeInfoMessage& c = reply.contracts[0];
    EXPECT_EQ(c.market, 3);
    EXPECT_EQ(c.code, "rb2405");
    ASSERT_TRUE(c.trading_code);  // present though empty
    EXPECT_EQ(*c.trading_code, "");
    EXPECT_EQ(c.name, "螺纹钢");
    EXPECT_EQ(c.short_en, "RB");
    EXPECT_EQ(c.listed_date, 20230516);
    EXPECT_EQ(c.de_listed_date, 20240515);
    EXPECT_EQ(c.trading_hours, (std::vector<std::int32_t>{930, 1130, 1500}));
    EXPECT_EQ(c.contract_multiple, 10.0);
    EXPECT_EQ(c.min_tick, 1.0);
    // A packed run (tag 66) is read too, and the fields after it still are.
    const CodeInfoMessage& p = reply.contracts[1];
    EXPECT_EQ(p.trading_hours, (std::vector<std::int32_t>{930, 1130, 1500}));
    EXPECT_EQ(p.contract_multiple, 5.0);
    EXPECT_EQ(p.trading_code, "x");
    EXPECT_EQ(B().packed_i32(8, {}).bytes[0], 66);

    EXPECT_FALSE(CodeInfoMessage{}.trading_code);
}

TEST(MarketInstrument, TargetInfo) {
    B fields = B().varint(1, 6).text(2, "IO2401-C-3500").text(3, "name").varint(4, 2).f64(5, 100.0).f64(6, 0.2)
                   .f64(7, 15.0).f64(8, 16.0).f64(9, 17.0).text(10, "per lot").f64(11, 0.12).f64(12, 0.13)
                   .text(13, "E").text(14, "C").varint(15, 20231201);
    // Fields 16 to 22, with their two-byte tags written out.
    fields.raw({0x80, 0x01, 0x10, 0x88, 0x01, 0x11, 0x90, 0x01, 0x12, 0x98, 0x01, 0x13});
    fields.raw({0xA1, 0x01}).le(std::bit_cast<std::uint64_t>(20.5), 8);
    fields.raw({0xA9, 0x01}).le(std::bit_cast<std::uint64_t>(3500.0), 8);
    fields.raw({0xB1, 0x01}).le(std::bit_cast<std::uint64_t>(22.5), 8);
    GetTargetInfoReply reply;
    ASSERT_EQ(read_reply(B().msg(1, fields), reply), "");
    ASSERT_EQ(reply.target_infos.size(), 1u);
    const TargetInfoMessage& t = reply.target_infos[0];
    EXPECT_EQ(t.market, 6);
    EXPECT_EQ(t.code, "IO2401-C-3500");
    EXPECT_EQ(t.name, "name");
    EXPECT_EQ(t.target_type, 2);
    EXPECT_EQ(t.multiple, 100.0);
    EXPECT_EQ(t.min_move, 0.2);
    EXPECT_EQ(t.trading_fee_open, 15.0);
    EXPECT_EQ(t.trading_fee_close, 16.0);
    EXPECT_EQ(t.trading_fee_close_today, 17.0);
    EXPECT_EQ(t.trading_fee_unit, "per lot");
    EXPECT_EQ(t.long_margin, 0.12);
    EXPECT_EQ(t.short_margin, 0.13);
    EXPECT_EQ(t.option_type, "E");
    EXPECT_EQ(t.call_or_put, "C");
    EXPECT_EQ(t.listed_date, 20231201);
    EXPECT_EQ(t.last_trading_date, 0x10);
    EXPECT_EQ(t.de_listed_date, 0x11);
    EXPECT_EQ(t.exercise_date, 0x12);
    EXPECT_EQ(t.delivery_date, 0x13);
    EXPECT_EQ(t.cm_unit, 20.5);
    EXPECT_EQ(t.exercise_price, 3500.0);
    EXPECT_EQ(t.margin_unit, 22.5);

    GetTargetInfoReply too_big;
    EXPECT_EQ(read_reply(B().msg(1, B().varint(2, 1)).msg(1, B().varint(4, 2147483648u)), too_big),
              decode_text::kInt32Range);
    // The first element (its field 2 sent as a varint, so skipped) stays; the failing one is dropped.
    ASSERT_EQ(too_big.target_infos.size(), 1u);
    EXPECT_EQ(too_big.target_infos[0].code, "");
}

TEST(MarketInstrument, FutureInfo) {
    B fields = B().varint(1, 3).text(2, "rb2405").text(3, "RB").text(4, "螺纹").text(5, "Future").f64(6, 0.1)
                   .f64(7, 1.0).varint(8, 0).f64(10, 10.0).varint(11, 20240515).text(12, "cash").text(13, "RB")
                   .f64(14, 0.2).f64(15, 5.0);
    fields.raw({0x82, 0x01, 0x03, 'l', 'o', 't'});  // field 16
    GetFutureInfoReply reply;
    ASSERT_EQ(read_reply(B().msg(1, fields).msg(1, B()), reply), "");
    ASSERT_EQ(reply.future_infos.size(), 2u);
    const FutureInfoMessage& f = reply.future_infos[0];
    EXPECT_EQ(f.market, 3);
    EXPECT_EQ(f.code, "rb2405");
    EXPECT_EQ(f.underlying_target, "RB");
    EXPECT_EQ(f.name, "螺纹");
    EXPECT_EQ(f.type, "Future");
    EXPECT_EQ(f.margin_rate, 0.1);
    EXPECT_EQ(f.round_lot, 1.0);
    EXPECT_EQ(f.listed_date, 0);  // present with 0
    EXPECT_EQ(f.multiplier, 10.0);
    EXPECT_EQ(f.de_listed_date, 20240515);
    EXPECT_EQ(f.settlement, "cash");
    EXPECT_EQ(f.product, "RB");
    EXPECT_EQ(f.min_move, 0.2);
    EXPECT_EQ(f.commission, 5.0);
    EXPECT_EQ(f.commission_unit, "lot");
    const FutureInfoMessage& empty = reply.future_infos[1];
    EXPECT_FALSE(empty.underlying_target);
    EXPECT_FALSE(empty.listed_date);
    EXPECT_FALSE(empty.de_listed_date);

    for (const Bytes& unknown : kUnknownOfEveryType) {
        FutureInfoMessage m;
        ASSERT_EQ(merge(cat({renumbered(unknown, 9), B().f64(10, 300.0).bytes}), m), "");
        EXPECT_EQ(m.multiplier, 300.0);
    }
}

B margin_rate_fields() {
    return B().varint(1, 3).text(2, "a").text(3, "b").text(4, "c").text(5, "d").varint(6, 2).f64(7, 0.07)
        .f64(8, 0.08).f64(9, 0.09).f64(10, 0.1).i32(11, -11);
}
B commission_rate_fields() {
    return B().varint(1, 4).text(2, "e").text(3, "f").text(4, "g").text(5, "h").f64(6, 0.6).f64(7, 0.7)
        .f64(8, 0.8).f64(9, 0.9).f64(10, 1.0).f64(11, 1.1);
}

TEST(MarketInstrument, MarginAndCommissionParts) {
    GetMarginAndCommissionReply reply;
    ASSERT_EQ(read_reply(B().msg(1, B().msg(1, code_fields(3, "rb2405")).msg(2, margin_rate_fields())
                                        .msg(3, commission_rate_fields()))
                             .msg(1, B().msg(1, B().text(2, "a")).msg(2, margin_rate_fields())
                                        .msg(2, B().f64(9, 0.5).text(3, "z")).msg(1, B().text(2, "b")))
                             .msg(1, B()),
                         reply),
              "");
    ASSERT_EQ(reply.rates.size(), 3u);

    const MarginAndCommissionRateMessage& full = reply.rates[0];
    EXPECT_EQ(full.market_code.market, 3);
    EXPECT_EQ(full.market_code.code, "rb2405");
    const MarginRateMessage& m = full.margin_rate;
    EXPECT_EQ(m.market, 3);
    EXPECT_EQ((std::vector<std::string>{m.text_2, m.text_3, m.text_4, m.text_5}),
              (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(m.enum_6, 2);
    EXPECT_EQ((std::vector<double>{m.long_ratio_by_money, m.long_ratio_by_volume, m.short_ratio_by_money,
                                   m.short_ratio_by_volume}),
              (std::vector<double>{0.07, 0.08, 0.09, 0.1}));
    EXPECT_EQ(m.int_11, -11);
    const CommissionRateMessage& c = full.commission_rate;
    EXPECT_EQ(c.market, 4);
    EXPECT_EQ((std::vector<std::string>{c.text_2, c.text_3, c.text_4, c.text_5}),
              (std::vector<std::string>{"e", "f", "g", "h"}));
    EXPECT_EQ((std::vector<double>{c.open_ratio_by_money, c.open_ratio_by_volume, c.close_ratio_by_money,
                                   c.close_ratio_by_volume, c.close_today_ratio_by_money,
                                   c.close_today_ratio_by_volume}),
              (std::vector<double>{0.6, 0.7, 0.8, 0.9, 1.0, 1.1}));

    // Parts that occur again merge into the part held.
    const MarginAndCommissionRateMessage& again = reply.rates[1];
    EXPECT_EQ(again.market_code.code, "b");
    EXPECT_EQ(again.market_code.market, 0);
    EXPECT_EQ(again.margin_rate.long_ratio_by_money, 0.07);
    EXPECT_EQ(again.margin_rate.long_ratio_by_volume, 0.08);
    EXPECT_EQ(again.margin_rate.short_ratio_by_money, 0.5);
    EXPECT_EQ(again.margin_rate.short_ratio_by_volume, 0.1);
    EXPECT_EQ(again.margin_rate.text_3, "z");
    EXPECT_EQ(again.margin_rate.text_2, "a");

    // Without its parts an element still has both rate parts, every ratio 0.
    const MarginAndCommissionRateMessage& bare = reply.rates[2];
    EXPECT_EQ(bare.market_code.market, 0);
    EXPECT_EQ(bare.margin_rate.long_ratio_by_money, 0.0);
    EXPECT_EQ(bare.commission_rate.close_today_ratio_by_volume, 0.0);

    // A later market_code with only a market keeps the code read before.
    MarginAndCommissionRateMessage merged_code;
    ASSERT_EQ(merge(B().msg(1, code_fields(3, "rb")).msg(1, B().varint(1, 40)).bytes, merged_code), "");
    EXPECT_EQ(merged_code.market_code.code, "rb");
    EXPECT_EQ(merged_code.market_code.market, 12);
}

TEST(MarketInstrument, FailuresKeepTheElementsBefore) {
    struct Case {
        const char* name;
        Bytes third;
        std::string_view text;
    };
    B wire_type_6 = B().varint(1, 1).text(2, "c");
    wire_type_6.raw({0x1E, 0x00});  // field 3, wire type 6
    const Case cases[] = {
        {"wire type 6 in the third element", B().msg(1, wire_type_6).bytes, kMalformed},
        {"wire type 7 in the third element", B().msg(1, B().raw({0x3F})).bytes, kMalformed},
        {"element size past the end", B().tag(1, WireType::LengthDelimited).raw({0x7F, 0x08, 0x01}).bytes,
         decode_text::kLengthPastEnd},
        {"wire type 7 at the reply level", {0x0F}, kMalformed},
        {"invalid UTF-8 in a text", B().msg(1, B().text(2, "\xC3\x28")).bytes, decode_text::kBadUtf8},
    };
    for (const auto& c : cases) {
        GetStockInfoReply reply;
        const B fields = B().msg(1, B().text(2, "first")).msg(1, B().text(2, "second")).raw(c.third);
        EXPECT_EQ(read_reply(fields, reply), c.text) << c.name;
        ASSERT_EQ(reply.stock_infos.size(), 2u) << c.name;
        EXPECT_EQ(reply.stock_infos[1].code, "second") << c.name;
    }

    // A history entry that fails is dropped with the data elements read into it.
    GetHistoryInstrumentReply history;
    EXPECT_EQ(read_reply(B().msg(1, B().msg(3, B().varint(1, 1))).msg(1, B().msg(3, B().varint(1, 2)).raw({0x17})),
                         history),
              kMalformed);
    ASSERT_EQ(history.entries.size(), 1u);
    EXPECT_EQ(history.entries[0].data.size(), 1u);
}

}  // namespace
}  // namespace tavrix::wire
