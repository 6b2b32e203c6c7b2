/*
 * Matches upper-cased texts against fixed tables to give exchange, bar-frequency and
 * trading-period codes, turns an exchange code back into its lower-case text, cuts order book ids
 * at their full stops, and classifies a split id as a futures or stock instrument. Both exchange
 * enums take their codes from one lookup, exchange_code, where a text's position plus one is its
 * code. EntityMarket checks "INDX" before that lookup. The two frequency enums go through the
 * generic match scan over their own tables.
 */
#include "util/market.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace tavrix {

namespace {

// Linear scan in which the first row whose text equals `upper` gives its code; Code must have an
// Unknown member, returned when no row matches (an empty text included).
template <class Code, std::size_t N>
Code match(const std::array<std::pair<std::string_view, Code>, N>& table, std::string_view upper) noexcept {
    for (const auto& [text, code] : table) {
        if (text == upper) return code;
    }
    return Code::Unknown;
}

// The exchange texts of codes 1 to 11, as matched (upper case) and as given back (lower
// case); indexed by code - 1.
constexpr std::array<std::string_view, 11> kExchangeTexts{
    "SZSE", "SSE", "SHFE", "DCE", "CZCE", "CFFEX", "INE", "GFEX", "NASDAQ", "NYSE", "AMEX",
};
// Must stay in the same order as kExchangeTexts, since position i holds code i + 1 in both.
constexpr std::array<std::string_view, 11> kMarketTexts{
    "szse", "sse", "shfe", "dce", "czce", "cffex", "ine", "gfex", "nasdaq", "nyse", "amex",
};

// The code of an exchange text; 0 (Unknown) when none matches.
std::uint8_t exchange_code(std::string_view upper) noexcept {
    // Index i gives code i + 1, so "SHFE" at index 2 gives 3.
    for (std::size_t i = 0; i < kExchangeTexts.size(); ++i) {
        if (kExchangeTexts[i] == upper) return static_cast<std::uint8_t>(i + 1);
    }
    return 0;
}

constexpr std::array<std::pair<std::string_view, Frequency>, 5> kFrequencies{{
    {"TICK", Frequency::Tick},
    {"MIN", Frequency::Min},
    {"DAY", Frequency::Day},
    {"WEEK", Frequency::Week},
    {"MONTH", Frequency::Month},
}};

constexpr std::array<std::pair<std::string_view, TradingTimeFrequency>, 7> kTradingTimeFrequencies{{
    {"SECOND", TradingTimeFrequency::Second},
    {"MIN", TradingTimeFrequency::Min},
    {"DAY", TradingTimeFrequency::Day},
    {"WEEK", TradingTimeFrequency::Week},
    {"MONTH", TradingTimeFrequency::Month},
    {"TICK", TradingTimeFrequency::Tick},
    {"YEAR", TradingTimeFrequency::Year},
}};

}  // namespace

// The cast never yields Unset (12), because exchange_code returns 0 to 11 only.
Market match_market(std::string_view upper) noexcept { return static_cast<Market>(exchange_code(upper)); }

Frequency match_frequency(std::string_view upper) noexcept { return match(kFrequencies, upper); }

TradingTimeFrequency match_trading_time_frequency(std::string_view upper) noexcept {
    return match(kTradingTimeFrequencies, upper);
}

// "INDX" is tested first because exchange_code knows only codes 1 to 11; "INDX" gives 12.
EntityMarket match_entity_market(std::string_view upper) noexcept {
    if (upper == "INDX") return EntityMarket::INDX;
    return static_cast<EntityMarket>(exchange_code(upper));
}

// Code 0 and Unset (12) both fall outside 1 to 11 and give the empty text; code 5 gives
// kMarketTexts[4], "czce".
std::string market_to_text(Market market) {
    const auto code = static_cast<std::size_t>(market);
    if (code < 1 || code > kMarketTexts.size()) return {};
    return std::string(kMarketTexts[code - 1]);
}

// "SHFE.rb2401.x" gives "SHFE" and "rb2401"; "A." gives "A" and an empty code, since find's npos
// makes substr run to the end. Both pieces view `id`, which must outlive the result.
std::optional<OrderBookIdPieces> split_order_book_id(std::string_view id) noexcept {
    const auto first = id.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view rest = id.substr(first + 1);
    return OrderBookIdPieces{id.substr(0, first), rest.substr(0, rest.find('.'))};
}

bool is_future_market(EntityMarket market) noexcept {
    // Relies on the futures exchanges holding the consecutive codes 3 (SHFE) to 8 (GFEX).
    return market >= EntityMarket::SHFE && market <= EntityMarket::GFEX;
}

bool is_stock_market(EntityMarket market) noexcept {
    return market == EntityMarket::SZSE || market == EntityMarket::SSE;
}

bool is_future_code(const EntityOrderBookId& id) noexcept {
    return is_future_market(id.market) && !id.code.empty() && id.code.size() <= 6;
}

bool is_future_combine_code(const EntityOrderBookId& id) noexcept {
    // The 4-to-6 byte check comes before the tail is taken, so substr never starts before the
    // code; "IF0001" has tail "0001" and passes.
    if (!is_future_market(id.market) || id.code.size() < 4 || id.code.size() > 6) return false;
    const std::string_view tail = std::string_view(id.code).substr(id.code.size() - 4);
    return tail == "0000" || tail == "0001";
}

bool is_stock_code(const EntityOrderBookId& id) noexcept {
    return is_stock_market(id.market) && id.code.size() == 6;
}

}  // namespace tavrix
