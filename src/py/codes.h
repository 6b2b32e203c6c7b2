// The parsers of market, frequency and period texts. A text is upper-cased by the full Unicode
// mapping (the running interpreter's str.upper(): "ß" gives "SS", "ſ" gives "S") and then
// matched whole against its table (src/util/market.h); a text not in the table gives 0.
// Callers hold the interpreter lock, as every module function does.
#pragma once

#include <string>
#include <string_view>

#include "util/market.h"

namespace tavrix::py {

// The full Unicode upper-case form of a UTF-8 text. ASCII texts are upper-cased here without
// the interpreter (str.upper() maps only a-z among them). Throws ErrorAlreadySet only when the
// interpreter itself fails (memory).
std::string upper_case(std::string_view utf8);

Market parse_market(std::string_view text);
Frequency parse_frequency(std::string_view text);
TradingTimeFrequency parse_trading_time_frequency(std::string_view text);

// The module core's market table (knows "INDX" as 12).
EntityMarket parse_market_code(std::string_view text);

// Splits an order book id: the market piece through parse_market_code, the code piece copied
// unchanged. A text without "." throws InternalFaultError (the calling function ends in
// InternalFault).
EntityOrderBookId parse_order_book_id(std::string_view id);

// The fault text for an order book id that has no ".".
std::string order_book_id_fault_text(std::string_view id);

}  // namespace tavrix::py
