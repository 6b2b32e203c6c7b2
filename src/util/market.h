// Exchange, bar-frequency and trading-period codes, and the split of order book ids.
// Pure C++: the texts matched here are already upper-cased (see src/py/codes.h for the
// parsers that upper-case through the interpreter first).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrix {

// The exchanges of both market tables below, with the codes they share (1 to 11).
#define TAVRIX_EXCHANGE_CODES                                                                          \
    SZSE = 1, SSE = 2, SHFE = 3, DCE = 4, CZCE = 5, CFFEX = 6, INE = 7, GFEX = 8, NASDAQ = 9, NYSE = 10, \
    AMEX = 11

// The exchange code that requests carry and replies give back. 0 names no exchange;
// Unset (12) is the wire's "not set" value and is never produced by matching a text.
enum class Market : std::uint8_t { Unknown = 0, TAVRIX_EXCHANGE_CODES, Unset = 12 };

// Bar frequency of k-line and history requests.
enum class Frequency : std::uint8_t { Unknown = 0, Tick = 1, Min = 2, Day = 3, Week = 4, Month = 5 };

// Period of a trading-time query; note TICK is 6 here and 1 in Frequency.
enum class TradingTimeFrequency : std::uint8_t {
    Unknown = 0,
    Second = 1,
    Min = 2,
    Day = 3,
    Week = 4,
    Month = 5,
    Tick = 6,
    Year = 7,
};

// The module core's own market table (instrument predicates, order insertion). It shares
// codes 0 to 11 with Market but also knows "INDX" as 12, the value Market uses for unset.
enum class EntityMarket : std::uint8_t { Unknown = 0, TAVRIX_EXCHANGE_CODES, INDX = 12 };

#undef TAVRIX_EXCHANGE_CODES

// Each matcher compares an upper-cased text whole (no trimming, no prefix match) with its
// table and gives the row's code, Unknown (0) when no row matches.
Market match_market(std::string_view upper) noexcept;
Frequency match_frequency(std::string_view upper) noexcept;
TradingTimeFrequency match_trading_time_frequency(std::string_view upper) noexcept;
EntityMarket match_entity_market(std::string_view upper) noexcept;

// The lower-case exchange text of codes 1 to 11 ("szse" .. "amex"); the empty text otherwise.
std::string market_to_text(Market market);

// An order book id cut at its full stops: the piece before the first "." and the piece
// between the first and the second "." (or to the end). Pieces after that are ignored.
struct OrderBookIdPieces {
    std::string_view market;
    std::string_view code;
};
// No value for a text without ".".
std::optional<OrderBookIdPieces> split_order_book_id(std::string_view id) noexcept;

// A split order book id with its market read through the EntityMarket table.
struct EntityOrderBookId {
    EntityMarket market = EntityMarket::Unknown;
    std::string code;
};

// A futures exchange (SHFE, DCE, CZCE, CFFEX, INE, GFEX).
bool is_future_market(EntityMarket market) noexcept;
// A stock exchange (SZSE, SSE).
bool is_stock_market(EntityMarket market) noexcept;
// A futures exchange and a code of 1 to 6 bytes.
bool is_future_code(const EntityOrderBookId& id) noexcept;
// A futures exchange and a code of 4 to 6 bytes ending in "0000" or "0001".
bool is_future_combine_code(const EntityOrderBookId& id) noexcept;
// A stock exchange and a code of exactly 6 bytes.
bool is_stock_code(const EntityOrderBookId& id) noexcept;

}  // namespace tavrix
