// Market-data requests byte for byte, and the rules of record tables on the wire: the kinds
// that change a value's form, wire-only fields, the settling of unset markets, the write
// order and what a failure keeps. Which number feeds which attribute is checked against
// python3-protobuf by the Python suite, not restated here.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "records/bars.h"
#include "records/instruments.h"
#include "records/kinds.h"
#include "records/market.h"
#include "wire/codec.h"
#include "wire/envelope.h"
#include "wire/market_messages.h"
#include "wire/message.h"
#include "wire_test_support.h"

namespace tavrix::wire {
namespace {

using namespace testing;

// Base-128 varint, low seven bits first, with the high bit set while more bytes follow: 300 gives
// 0xAC 0x02. The do-while makes 0 a single 0x00 byte.
void put_varint(Bytes& out, std::uint64_t v) {
    do {
        out.push_back(static_cast<std::uint8_t>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0)));
        v >>= 7;
    } while (v);
}

// Builds message bytes field by field, the way a peer would send them.
struct B {
    // The bytes built so far; every builder appends to them and returns *this, so calls chain.
    Bytes bytes;

    // The tag goes out as a varint; field 1 with Varint is the 0x08 seen in the expected bytes
    // below.
    B& tag(std::uint32_t number, WireType type) {
        put_varint(bytes, make_tag(number, type));
        return *this;
    }
    B& varint(std::uint32_t number, std::uint64_t v) {
        tag(number, WireType::Varint);
        put_varint(bytes, v);
        return *this;
    }
    // Widening to int64 before the unsigned cast sign-extends, so a negative int32 takes ten
    // bytes: -1 is nine 0xFF bytes and then 0x01.
    B& i32(std::uint32_t number, std::int32_t v) {
        return varint(number, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
    }
    // The double's bit pattern, least significant byte first, after a Fixed64 tag.
    B& f64(std::uint32_t number, double v) {
        tag(number, WireType::Fixed64);
        return le(std::bit_cast<std::uint64_t>(v), 8);
    }
    B& fixed32(std::uint32_t number, std::uint32_t v) {
        tag(number, WireType::Fixed32);
        return le(v, 4);
    }
    // The length varint, then the bytes exactly as given.
    B& text(std::uint32_t number, std::string_view s) {
        tag(number, WireType::LengthDelimited);
        put_varint(bytes, s.size());
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // Nests another builder's bytes as a length-delimited field; inner is only read.
    B& msg(std::uint32_t number, const B& inner) {
        tag(number, WireType::LengthDelimited);
        put_varint(bytes, inner.bytes.size());
        return raw(inner.bytes);
    }
    // One length-delimited run of sign-extended varints; an empty list gives a run of length 0.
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
    // Writes the low n bytes of v, least significant first; a small n cuts a value short on
    // purpose.
    B& le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
};

Bytes text_bytes(std::string_view s) { return bytes_of(s); }

// Reads `reply` as a completer does: from a body of a success Status followed by the
// delimited reply message with the given fields. "" on success.
template <Message M>
std::string read_reply(const B& fields, M& reply, std::string* unconvertible = nullptr) {
    // The body is a delimited success Status, then the reply in the same delimited form: a 0x08
    // byte, the varint length, then the fields.
    Bytes body = encode_delimited_status(Status{});
    body.push_back(0x08);
    put_varint(body, fields.bytes.size());
    body.insert(body.end(), fields.bytes.begin(), fields.bytes.end());
    Reader r(body);
    Status status;
    // The prefix tells a failure of the status apart from a failure of the reply.
    if (auto failure = read_delimited_status(r, status)) return "status: " + failure->err_msg;
    auto failure = decode_failure_of([&] { read_delimited(r, reply); });
    if (!failure) {
        // A successful read must consume the body exactly, leaving no trailing bytes.
        EXPECT_TRUE(r.at_limit());
        // A conversion failure such as an unset market is not a decode failure; it is reported
        // separately, and the read still returns "".
        if (unconvertible != nullptr) *unconvertible = r.unconvertible().value_or("");
        return "";
    }
    // Every decode failure seen through this helper carries err_code 1.
    EXPECT_EQ(failure->err_code, 1);
    return failure->err_msg;
}

const std::string kMalformed(kMalformedMessageText);

MarketCodeMessage code_of(std::uint8_t market, std::string code) { return MarketCodeMessage{market, std::move(code)}; }
// The expected bytes of a MarketCodeMessage, with the market written even when it is 0.
B code_fields(std::uint64_t market, std::string_view code) { return B().varint(1, market).text(2, code); }

// --- Requests ---------------------------------------------------------------------

TEST(MarketRequests, MarketCodeMessageBytes) {
    // 0x08 0x03 is market 3 and 0x12 0x06 opens the six-byte code: 4 + 6 = 10 bytes, matching
    // message_size.
    EXPECT_EQ(encode(code_of(3, "rb2401")), cat({{0x08, 0x03, 0x12, 0x06}, text_bytes("rb2401")}));
    EXPECT_EQ(message_size(code_of(3, "rb2401")), 10u);
    // A market text that names no exchange is 0, and 0 is written.
    EXPECT_EQ(encode(code_of(0, "abc")), cat({{0x08, 0x00, 0x12, 0x03}, text_bytes("abc")}));
    // Market 12 is left out entirely and so is an empty code, giving no bytes; market 11 is
    // written.
    EXPECT_EQ(encode(code_of(12, "")), Bytes{});
    EXPECT_EQ(encode(code_of(11, "")), (Bytes{0x08, 0x0B}));
}

// The ids of get_kdata(["SZSE.000001", "shfe.rb2405"], ...).
std::vector<MarketCodeMessage> two_ids() { return {code_of(1, "000001"), code_of(3, "rb2405")}; }
// The expected bytes of two_ids() repeated under the given field number, in list order.
B two_id_fields(std::uint32_t number) {
    return B().msg(number, code_fields(1, "000001")).msg(number, code_fields(3, "rb2405"));
}

// The rules these cases share: an empty nested message is still written as tag and 0x00. Market 0
// is written while 12 is left out. fq 0 is written while 3 is left out. Frequency 0 and data_type
// 0 are left out. Negative numbers go out sign-extended to ten bytes.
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
    // Each case compares the encoder's bytes with bytes built by hand.
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

// A request body is the delimited header followed by the request's fields with no length prefix of
// their own.
TEST(MarketRequests, RequestBodyIsHeaderThenFields) {
    const RequestHeader header{"DataFetcher", "0.0.1", "GetTradingDays"};
    const std::uint64_t a = message_size(header);
    for (const GetTradingDaysRequest& request : {GetTradingDaysRequest{3, 20240101, 20240131},
                                                 GetTradingDaysRequest{12, 0, 0}}) {
        const std::uint64_t c = message_size(request);
        // With a header under 128 bytes, delimited_size(a) is a + 2: the 0x08 byte and one length
        // byte.
        const std::uint64_t length = delimited_size(a) + c;
        EXPECT_EQ(length, a + 1 + c + 1);  // a one-byte size varint
        // The body is sized exactly before writing, so the writer fills it to its end.
        Bytes body(length);
        Writer w(body);
        write_delimited_request_header(header, w);
        write_message(w, request);
        w.finish();
        // The body opens with 0x08 and then the header's size.
        EXPECT_EQ(Bytes(body.begin(), body.begin() + 2), (Bytes{0x08, static_cast<std::uint8_t>(a)}));
        // After the header's a bytes, the rest matches the request's own encoding.
        EXPECT_EQ(Bytes(body.begin() + 2 + static_cast<std::ptrdiff_t>(a), body.end()), encode(request));
    }
}

// Decodes a record the way a pushed payload is read (the whole bytes, then settled): the
// decoder's failure text, or "" with the conversion's text (if any) in `unconvertible`.
template <Message M>
std::string decode(const Bytes& bytes, M& m, std::string* unconvertible = nullptr) {
    // read_whole reads the entire buffer as one message with no length prefix, as a pushed payload
    // arrives.
    Reader r(bytes);
    auto failure = decode_failure_of([&] { read_whole(r, m); });
    if (failure) return failure->err_msg;
    if (unconvertible != nullptr) *unconvertible = r.unconvertible().value_or("");
    return "";
}

// The conversion text recorded when a market number has no exchange text.
const std::string kUnsetMarket = "reply entry without a valid market (12)";

// --- Kinds ------------------------------------------------------------------------

TEST(RecordKinds, MarketTextReadsEveryNumber) {
    struct Case {
        std::int64_t wire;
        const char* text;
        bool convertible;
    };
    // The decode always succeeds here. 0 reads as "" and is convertible, 1 to 11 read as exchange
    // names, and 12 and up or any negative read as "" with kUnsetMarket recorded.
    const Case cases[] = {{0, "", true},      {1, "szse", true},  {3, "shfe", true},   {11, "amex", true},
                          {12, "", false},    {13, "", false},    {200, "", false},    {-1, "", false},
                          {INT32_MIN, "", false}};
    for (const auto& c : cases) {
        records::RTMinOrDayData bar;
        std::string unconvertible;
        // In RTMinOrDayData, field 2 is the market and field 3 is the code.
        ASSERT_EQ(decode(B().i32(2, static_cast<std::int32_t>(c.wire)).text(3, "rb").bytes, bar, &unconvertible), "")
            << c.wire;
        EXPECT_EQ(bar.market, c.text) << c.wire;
        EXPECT_EQ(unconvertible, c.convertible ? "" : kUnsetMarket) << c.wire;
        EXPECT_EQ(bar.code, "rb");
    }
    // Beyond 32 bits is the decoder's failure, not a conversion's.
    records::RTMinOrDayData big;
    // 2^31 as a plain varint is outside int32, so the decoder fails before any conversion.
    EXPECT_EQ(decode(B().varint(2, 2147483648u).bytes, big), decode_text::kInt32Range);
    // The number with another wire type is an unknown field; absent is market 0.
    records::RTMinOrDayData other;
    std::string unconvertible;
    // Fixed32 on field 2 is skipped as an unknown field, leaving market 0, which reads as "".
    ASSERT_EQ(decode(B().fixed32(2, 5).bytes, other, &unconvertible), "");
    EXPECT_EQ(other.market, "");
    EXPECT_EQ(unconvertible, "");
}

TEST(RecordKinds, ALaterOccurrenceReplacesAnUnsetMarket) {
    records::MarketCode code;
    std::string unconvertible;
    // The last occurrence decides: 12 then 2 leaves "sse" with no failure, while 2 then 99 leaves
    // "" and kUnsetMarket.
    ASSERT_EQ(decode(B().varint(1, 12).varint(1, 2).bytes, code, &unconvertible), "");
    EXPECT_EQ(code.market, "sse");
    EXPECT_EQ(unconvertible, "");
    ASSERT_EQ(decode(B().varint(1, 2).varint(1, 99).bytes, code, &unconvertible), "");
    EXPECT_EQ(code.market, "");
    EXPECT_EQ(unconvertible, kUnsetMarket);
}

// One entry with market 12 among good ones marks the whole reply unconvertible, though reading it
// still succeeds; the empty third entry is market 0 and is fine.
TEST(RecordKinds, UnsetMarketInAnyEntryFailsTheWholeReply) {
    records::GetStockInfoReply reply = initial_value<records::GetStockInfoReply>();
    std::string unconvertible;
    ASSERT_EQ(read_reply(B().msg(1, B().varint(1, 1).text(2, "000001")).msg(1, B().varint(1, 12)).msg(1, B()),
                         reply, &unconvertible),
              "");
    EXPECT_EQ(unconvertible, kUnsetMarket);
    // The entry market of k-line entries is read and not kept: never a conversion failure.
    records::GetKdataReply kdata;
    // GetKdataReply entries keep the market as a number, so 12 stays 12 and nothing is converted.
    ASSERT_EQ(read_reply(B().msg(1, B().varint(1, 12).msg(3, B().varint(1, 5))), kdata, &unconvertible), "");
    EXPECT_EQ(unconvertible, "");
    ASSERT_EQ(kdata.entries.size(), 1u);
    EXPECT_EQ(kdata.entries[0].market, 12);
}

TEST(RecordKinds, DateTexts) {
    records::StockInfo stock = initial_value<records::StockInfo>();
    EXPECT_EQ(stock.listed_date, "0000-00-00");  // absent reads as the text of 0
    // Fields 8 and 9 are the listed and de-listed dates. The text splits the number as v / 10000,
    // v / 100 % 100 and v % 100, with the sign carried into each part: -20240102 gives -2024, -1
    // and -2.
    ASSERT_EQ(merge(B().i32(8, 20240102).i32(9, -20240102).bytes, stock), "");
    EXPECT_EQ(stock.listed_date, "2024-01-02");
    EXPECT_EQ(stock.de_listed_date, "-2024--1--2");
    EXPECT_EQ(records::StockInfo{}.listed_date, "");  // a record made by a script

    // FutureInfo starts with an empty date and gains "0000-00-00" only when field 8 occurs, even
    // with value 0.
    records::FutureInfo future = initial_value<records::FutureInfo>();
    EXPECT_EQ(future.listed_date, "");  // present only once it occurs
    ASSERT_EQ(merge(B().i32(8, 0).bytes, future), "");
    EXPECT_EQ(future.listed_date, "0000-00-00");
    EXPECT_EQ(future.de_listed_date, "");

    // Each date text writes back the number it was read from, whatever its sign or size.
    for (std::int32_t v : {0, 1, 20240102, 99991231, 123456789, -1, -20240102, INT32_MAX, INT32_MIN}) {
        // Parsing the text back gives the same number for every value here, including both int32
        // extremes.
        EXPECT_EQ(records::kinds::date_value_of_text(util::yyyymmdd_to_date_text(v)), v) << v;
    }
    // Any text not of the three-part form parses to 0.
    for (const char* text : {"", "2024-01", "2024/01/02", "2024-01-02x", "-", "a-b-c"}) {
        EXPECT_EQ(records::kinds::date_value_of_text(text), 0) << text;
    }
}

// Field 1 dates accept plain and packed occurrences appended in order. Each field 2 message is one
// row, taking plain and packed doubles alike. An empty row stays as an empty row, and the unknown
// text in the last row is skipped.
TEST(RecordKinds, FactorValueRows) {
    records::FactorData factor;
    ASSERT_EQ(read_reply(B().varint(1, 20240102).packed_i32(1, {20240103})
                             .msg(2, B().f64(1, 1.5).packed_f64(1, {2.5, 3.5}))
                             .msg(2, B())
                             .msg(2, B().f64(1, -1.0).text(2, "extra")),
                         factor),
              "");
    EXPECT_EQ(factor.dates, (std::vector<std::int32_t>{20240102, 20240103}));
    EXPECT_EQ(factor.values, (std::vector<std::vector<double>>{{1.5, 2.5, 3.5}, {}, {-1.0}}));
    // Writing does not pack: each date and each double goes out as a field of its own, so the
    // bytes differ from the mixed input.
    EXPECT_EQ(encode(factor), B().varint(1, 20240102).varint(1, 20240103).msg(2, B().f64(1, 1.5).f64(1, 2.5).f64(1, 3.5))
                                  .msg(2, B()).msg(2, B().f64(1, -1.0)).bytes);
}

// --- Wire-only fields -----------------------------------------------------------------

TEST(RecordWireOnly, SkippedFieldsAreCheckedLikeAnyOther) {
    // MinOrDayData drops the bar's settlement (6); a wrong wire type there is unknown.
    records::MinOrDayData bar;
    // The double in field 6 is read and dropped, and a text in field 6 is skipped as an unknown
    // field; neither stops field 1 from being read.
    ASSERT_EQ(merge(B().f64(6, 9.0).text(6, "x").varint(1, 5).bytes, bar), "");
    EXPECT_EQ(bar.datetime, 5);
    // A dropped text must still be valid UTF-8, a dropped int32 in range.
    records::MarginRateField rate;
    // 0x01 0xFF is a one-byte text holding 0xFF, which is rejected as UTF-8 even though the field
    // is dropped.
    EXPECT_EQ(merge(B().tag(2, WireType::LengthDelimited).raw({0x01, 0xFF}).bytes, rate), decode_text::kBadUtf8);
    EXPECT_EQ(merge(B().varint(11, 1ull << 40).bytes, rate), decode_text::kInt32Range);
    // A market of 12 inside the rate block is accepted here, and field 7 lands in
    // long_ratio_by_money.
    EXPECT_EQ(merge(B().varint(1, 12).varint(6, 7).f64(7, 0.25).bytes, rate), "");
    EXPECT_EQ(rate.long_ratio_by_money, 0.25);
}

// order_book_id is the market's text, a full stop, then field 3. Fields 2, 4, 6 and 7 are dropped.
// The market may arrive after the code, and market 0 gives ".rb2409".
TEST(RecordWireOnly, MainContractJoinsMarketAndCode) {
    records::GetMainContractReply reply;
    std::string unconvertible;
    ASSERT_EQ(read_reply(B().msg(1, B().text(3, "rb2405").text(2, "a").varint(1, 3).text(4, "b").varint(5, 20240102)
                                        .f64(6, 2.5).text(7, "c"))
                             .msg(1, B().text(3, "rb2409")),
                         reply, &unconvertible),
              "");
    EXPECT_EQ(unconvertible, "");
    ASSERT_EQ(reply.contracts.size(), 2u);
    EXPECT_EQ(reply.contracts[0].order_book_id, "shfe.rb2405");
    EXPECT_EQ(reply.contracts[0].date, 20240102);
    EXPECT_EQ(reply.contracts[1].order_book_id, ".rb2409");  // market 0 has the empty text
    records::GetMainContractReply unset;
    ASSERT_EQ(read_reply(B().msg(1, B().varint(1, 12).text(3, "x")), unset, &unconvertible), "");
    EXPECT_EQ(unconvertible, kUnsetMarket);
}

// A part repeated in one entry merges into the earlier one instead of replacing it. The second
// field 1 changes only the code. The second field 2 adds field 9 and keeps 7 and 8. The entry's
// market comes from part 1 (4, "dce").
TEST(RecordWireOnly, MarginAndCommissionPartsMerge) {
    records::GetMarginAndCommissionReply reply;
    std::string unconvertible;
    ASSERT_EQ(read_reply(B().msg(1, B().msg(1, B().varint(1, 4).text(2, "m2405"))
                                        .msg(2, B().varint(1, 12).f64(7, 0.1).f64(8, 0.2))
                                        .msg(3, B().varint(1, 9).f64(6, 0.3))
                                        .msg(1, B().text(2, "m2409"))   // merges: market stays
                                        .msg(2, B().f64(9, 0.4))        // merges: 7 and 8 stay
                                        .msg(3, B().f64(11, 0.5))),
                         reply, &unconvertible),
              "");
    EXPECT_EQ(unconvertible, "");  // the rate blocks' own markets are not looked at
    ASSERT_EQ(reply.rates.size(), 1u);
    const records::MarginAndCommissionRate& rate = reply.rates[0];
    EXPECT_EQ(rate.market, "dce");
    EXPECT_EQ(rate.code, "m2409");
    EXPECT_EQ((std::vector<double>{rate.margin_rate.long_ratio_by_money, rate.margin_rate.long_ratio_by_volume,
                                   rate.margin_rate.short_ratio_by_money}),
              (std::vector<double>{0.1, 0.2, 0.4}));
    EXPECT_EQ(rate.commission_rate.open_ratio_by_money, 0.3);
    EXPECT_EQ(rate.commission_rate.close_today_ratio_by_volume, 0.5);
    // An entry without its parts has them all the same, empty.
    records::GetMarginAndCommissionReply bare;
    ASSERT_EQ(read_reply(B().msg(1, B()), bare), "");
    // A bare entry writes all three parts: part 1 with market 0 as 0x0A 0x02 0x08 0x00, then empty
    // parts 2 and 3.
    EXPECT_EQ(encode(bare.rates[0]), (Bytes{0x0A, 0x02, 0x08, 0x00, 0x12, 0x00, 0x1A, 0x00}));
}

// --- Writing and failures ------------------------------------------------------------

TEST(RecordWire, WrittenInFieldNumberOrder) {
    // FutureInfo's attribute order is not its field order.
    records::FutureInfo f;
    // The assignments come in attribute order, but encoding follows field numbers 1, 6, 8, 14 and
    // 16, and the date text goes out as the number 20240102.
    f.market = "dce";
    f.commission_unit = "元";
    f.margin_rate = 0.5;
    f.listed_date = "2024-01-02";
    f.min_move = 1.0;
    EXPECT_EQ(encode(f), B().varint(1, 4).f64(6, 0.5).varint(8, 20240102).f64(14, 1.0).text(16, "元").bytes);
}

TEST(RecordWire, FailureKeepsTheEntriesBefore) {
    // 0x17 is field 2 with wire type 7, which no field can have.
    B bad_bar = B().varint(1, 3);
    bad_bar.bytes.insert(bad_bar.bytes.end(), {0x17, 0x00});  // field 2, wire type 7
    records::GetKdataReply reply;
    // The first entry is kept whole, while the second, which failed in its second bar, is not
    // appended at all.
    EXPECT_EQ(read_reply(B().msg(1, B().msg(3, B().varint(1, 1))).msg(1, B().msg(3, B().varint(1, 2)).msg(3, bad_bar)),
                         reply),
              kMalformed);
    ASSERT_EQ(reply.entries.size(), 1u);
    EXPECT_EQ(reply.entries[0].bars.size(), 1u);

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
    // Each case sends a good tick whose field 7 is 9.5, then a broken one. The first case declares
    // 10 bytes but sends 2; the second cuts a double to 3 bytes; the third declares a five-byte
    // text with only one byte after it.
    for (const auto& c : cases) {
        records::GetTickDataReply ticks;
        // read_reply sizes the reply to cover every byte sent, so each failure is the second
        // tick's own.
        EXPECT_EQ(read_reply(B().msg(1, B().varint(1, 1).f64(7, 9.5)).raw(c.second.bytes), ticks), c.text) << c.name;
        ASSERT_EQ(ticks.ticks.size(), 1u) << c.name;
        EXPECT_EQ(ticks.ticks[0].last, 9.5) << c.name;
    }
}

// Plain and packed occurrences of field 16 append in arrival order. An empty packed run of field
// 19 adds nothing.
TEST(RecordWire, PackedListsAppend) {
    records::TickData t;
    ASSERT_EQ(merge(B().f64(16, 1.0).packed_f64(16, {2.0, 3.0}).f64(16, 4.0).packed_f64(19, {}).f64(20, 8.5).bytes, t),
              "");
    EXPECT_EQ(t.ask, (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
    EXPECT_TRUE(t.bid_vol.empty());
    EXPECT_EQ(t.settlement, 8.5);
    records::TickData cut;  // a packed run that is not a whole number of doubles
    // A five-byte run is not a whole number of eight-byte doubles, so the merge fails.
    EXPECT_NE(merge(B().msg(16, B().le(0, 5)).bytes, cut), "");
}

// A pushed bar decodes into its record with no interpreter in the process.
TEST(RecordWire, PushedBarIsTheWholePayload) {
    // 202401020931 needs more than 32 bits, and field 3 comes twice.
    const B fields = B().varint(1, 202401020931).varint(2, 3).text(3, "rb2405").f64(4, 1.0).f64(5, 2.0).f64(6, 3.0)
                         .f64(7, 4.0).f64(8, 5.0).f64(9, 6.0).f64(10, 7.0).f64(11, 8.0).text(3, "rb2409");
    records::RTMinOrDayData bar;
    std::string unconvertible;
    ASSERT_EQ(decode(fields.bytes, bar, &unconvertible), "");
    EXPECT_EQ(unconvertible, "");
    EXPECT_EQ(bar.datetime, 202401020931);
    EXPECT_EQ(bar.market, "shfe");
    EXPECT_EQ(bar.code, "rb2409");  // the later occurrence replaces
    EXPECT_EQ((std::vector<double>{bar.open, bar.high, bar.low, bar.close, bar.settlement, bar.volume,
                                   bar.total_turnover, bar.open_interest}),
              (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The first 54 characters of the record's text cover datetime, market and code.
    EXPECT_EQ(records::record_str(bar).substr(0, 54), "datetime =202401020931, market =\"shfe\", code =\"rb2409\"");
}

}  // namespace
}  // namespace tavrix::wire
