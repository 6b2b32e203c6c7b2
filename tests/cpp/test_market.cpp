// Exchange, frequency and period tables, the order book id split and the instrument tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "util/market.h"

using namespace tavrix;

namespace {

// Converts an enum code to int, so the case tables below can hold plain numbers and failures print
// as numbers.
template <class Code>
int code_of(Code code) {
    return static_cast<int>(code);
}

// Each text goes through all four matchers, and 0 means no match. One text can hit several tables
// with different numbers: "INDX" is entity market 12 but market 0, and "TICK" is frequency 1 but
// trading-time period 6. "SECOND" and "YEAR" exist only as periods. Only the whole upper-case text
// matches, so a blank, a prefix, an extension, lower case or a trailing NUL inside the view all
// give 0.
TEST(MarketTables, MatchWholeUpperCaseTexts) {
    struct Case {
        std::string_view text;
        int market, entity, frequency, period;
    };
    // Texts arrive upper-cased; anything else, even one blank, matches nothing.
    const Case cases[] = {
        {"SZSE", 1, 1, 0, 0},   {"SSE", 2, 2, 0, 0},     {"SHFE", 3, 3, 0, 0},  {"DCE", 4, 4, 0, 0},
        {"CZCE", 5, 5, 0, 0},   {"CFFEX", 6, 6, 0, 0},   {"INE", 7, 7, 0, 0},   {"GFEX", 8, 8, 0, 0},
        {"NASDAQ", 9, 9, 0, 0}, {"NYSE", 10, 10, 0, 0},  {"AMEX", 11, 11, 0, 0}, {"INDX", 0, 12, 0, 0},
        {"TICK", 0, 0, 1, 6},   {"MIN", 0, 0, 2, 2},     {"DAY", 0, 0, 3, 3},   {"WEEK", 0, 0, 4, 4},
        {"MONTH", 0, 0, 5, 5},  {"SECOND", 0, 0, 0, 1}, {"YEAR", 0, 0, 0, 7},  {"MINUTE", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},       {" SSE", 0, 0, 0, 0},    {"SSE ", 0, 0, 0, 0},  {"SH", 0, 0, 0, 0},
        {"SS", 0, 0, 0, 0},     {"SSEX", 0, 0, 0, 0},    {"sse", 0, 0, 0, 0},   {std::string_view("SSE\0", 4), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Building a std::string from the view keeps the embedded NUL of the last case, so the
        // trace shows it.
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(code_of(match_market(c.text)), c.market);
        EXPECT_EQ(code_of(match_entity_market(c.text)), c.entity);
        EXPECT_EQ(code_of(match_frequency(c.text)), c.frequency);
        EXPECT_EQ(code_of(match_trading_time_frequency(c.text)), c.period);
    }
}

// Codes 1 to 11 round-trip: the lower-case text, upper-cased, matches back to the same code; for
// example 1 gives "szse", then "SZSE", then 1. Unknown, Unset and an out-of-range 200 all give the
// empty text.
TEST(MarketTables, MarketToTextIsLowerCaseAndInverseOnCodes1To11) {
    EXPECT_EQ(market_to_text(Market::Unknown), "");
    EXPECT_EQ(market_to_text(Market::SZSE), "szse");
    EXPECT_EQ(market_to_text(Market::AMEX), "amex");
    EXPECT_EQ(market_to_text(Market::Unset), "");
    EXPECT_EQ(market_to_text(static_cast<Market>(200)), "");
    for (int code = 1; code <= 11; ++code) {
        std::string text = market_to_text(static_cast<Market>(code));
        ASSERT_FALSE(text.empty());
        for (char& ch : text) {
            ASSERT_TRUE(ch >= 'a' && ch <= 'z');
            // Shifting by 'A' - 'a' is valid only because the assertion just above limits ch to a
            // to z.
            ch = static_cast<char>(ch - 'a' + 'A');
        }
        EXPECT_EQ(code_of(match_market(text)), code) << text;
    }
}

// The market is what comes before the first full stop and the code is what lies between the first
// and second. Anything after that is ignored, so "SHFE.rb.2401" gives code "rb". Either side may
// be empty, and a text with no full stop gives no value.
TEST(OrderBookId, SplitsAtTheFirstTwoFullStops) {
    struct Case {
        std::string_view id;
        bool ok;
        std::string_view market, code;
    };
    const Case cases[] = {
        {"SZSE.000001", true, "SZSE", "000001"},
        {"SHFE.rb.2401", true, "SHFE", "rb"},
        {"SZSE.000001.X.Y", true, "SZSE", "000001"},
        {"SHFE.", true, "SHFE", ""},
        {".rb2401", true, "", "rb2401"},
        {"..", true, "", ""},
        {"SHFE", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id));
        const auto pieces = split_order_book_id(c.id);
        ASSERT_EQ(pieces.has_value(), c.ok);
        // With no value there is no market or code to compare.
        if (!pieces) continue;
        EXPECT_EQ(pieces->market, c.market);
        EXPECT_EQ(pieces->code, c.code);
    }
}

// In this table a stock code is exactly six characters on SZSE or SSE; INDX codes are not stocks.
// A future code on SHFE gives true at lengths 1, 3, 4 and 6 but false for 7 characters or the
// empty text. Codes ending in 0000 or 0001 count as combine codes, while 0002 does not. The
// Unknown market gives false for everything.
TEST(InstrumentTests, ByMarketAndCode) {
    struct Case {
        EntityMarket market;
        std::string code;
        bool future, combine, stock;
    };
    const Case cases[] = {
        {EntityMarket::SZSE, "000001", false, false, true},
        {EntityMarket::SSE, "600000", false, false, true},
        {EntityMarket::SZSE, "00001", false, false, false},
        {EntityMarket::SZSE, "0000001", false, false, false},
        {EntityMarket::INDX, "000300", false, false, false},
        {EntityMarket::SZSE, "000000", false, false, true},
        {EntityMarket::SHFE, "rb2401", true, false, false},
        {EntityMarket::CFFEX, "IF2401", true, false, false},
        {EntityMarket::SHFE, "rb24011", false, false, false},
        {EntityMarket::SHFE, "", false, false, false},
        {EntityMarket::SHFE, "r", true, false, false},
        {EntityMarket::SHFE, "rb0000", true, true, false},
        {EntityMarket::DCE, "m0001", true, true, false},
        {EntityMarket::SHFE, "0000", true, true, false},
        {EntityMarket::SHFE, "000", true, false, false},
        {EntityMarket::SHFE, "rb0002", true, false, false},
        {EntityMarket::SHFE, "ab0000x", false, false, false},
        {EntityMarket::GFEX, "si0001", true, true, false},
        {EntityMarket::NASDAQ, "AAPL", false, false, false},
        {EntityMarket::Unknown, "rb0000", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(code_of(c.market)) + "." + c.code);
        const EntityOrderBookId id{c.market, c.code};
        EXPECT_EQ(is_future_code(id), c.future);
        EXPECT_EQ(is_future_combine_code(id), c.combine);
        EXPECT_EQ(is_stock_code(id), c.stock);
    }
    // Over codes 0 to 12, only 3 to 8 are future markets and only 1 and 2 are stock markets.
    for (int code = 0; code <= 12; ++code) {
        const auto market = static_cast<EntityMarket>(code);
        EXPECT_EQ(is_future_market(market), code >= 3 && code <= 8) << code;
        EXPECT_EQ(is_stock_market(market), code == 1 || code == 2) << code;
    }
}

}  // namespace
