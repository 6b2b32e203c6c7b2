// The market-data requests of the "DataFetcher" service. Requests are plain values that
// the module functions fill and the client call writes behind the request header; they
// are never read back. (Replies are declared with their records, in src/records/.)
//
// Optional enums hold 0, not their unset value, in a new message: a request whose
// optional enum nobody set writes the varint 0 for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/market.h"
#include "wire/message.h"

namespace tavrix::wire {

// The exchange enum: 0 unknown, 1 SZSE to 11 AMEX; its count (12) stands for unset.
inline constexpr std::uint8_t kMarketCount = static_cast<std::uint8_t>(Market::Unset);
// The bar frequency of k-line and subscription requests: 0 unknown, 1 TICK to 5 MONTH.
inline constexpr std::uint8_t kFrequencyCount = 6;
// The period of a trading-time query: 0 unknown, 1 SECOND to 7 YEAR.
inline constexpr std::uint8_t kTradingTimeFrequencyCount = 8;
// The price adjustment of k-line and tick requests: 0, 1 or 2; 3 stands for unset.
inline constexpr std::uint8_t kFqCount = 3;

// The market-and-code pair of an instrument in a request (a reply's is a PyMarketCode).
struct MarketCodeMessage {
    std::uint8_t market = 0;
    std::string code;

    static constexpr auto fields() {
        return std::tuple{field<1>(&MarketCodeMessage::market, optional_enum<kMarketCount>),
                          field<2>(&MarketCodeMessage::code)};
    }
};

// --- Requests ---------------------------------------------------------------------

// The instruments of the stock, future, target and margin-and-commission queries.
struct OrderBookIdsRequest {
    std::vector<MarketCodeMessage> order_book_ids;

    static constexpr auto fields() { return std::tuple{field<1>(&OrderBookIdsRequest::order_book_ids)}; }
};

// Answered by a Status alone.
struct RealTradeSubscribeRequest {
    std::vector<MarketCodeMessage> order_book_ids;
    std::uint8_t data_type = 0;  // Frequency
    std::int64_t task_id = 0;

    static constexpr auto fields() {
        return std::tuple{field<1>(&RealTradeSubscribeRequest::order_book_ids),
                          field<2>(&RealTradeSubscribeRequest::data_type, plain_enum<kFrequencyCount>),
                          field<3>(&RealTradeSubscribeRequest::task_id)};
    }
};

// The instrument is held directly, so it is written even when it has nothing to write.
struct GetMainContractRequest {
    MarketCodeMessage order_book_id;
    std::int32_t begin_date = 0;  // yyyymmdd
    std::int32_t end_date = 0;

    static constexpr auto fields() {
        return std::tuple{field<1>(&GetMainContractRequest::order_book_id),
                          field<2>(&GetMainContractRequest::begin_date), field<3>(&GetMainContractRequest::end_date)};
    }
};

struct GetTradingTimeRequest {
    std::vector<MarketCodeMessage> order_book_ids;
    std::int32_t begin_date = 0;  // yyyymmdd, 0 when not given
    std::int32_t end_date = 0;
    std::uint8_t frequency = 0;  // TradingTimeFrequency
    std::uint32_t fre_num = 0;

    static constexpr auto fields() {
        return std::tuple{field<1>(&GetTradingTimeRequest::order_book_ids),
                          field<2>(&GetTradingTimeRequest::begin_date), field<3>(&GetTradingTimeRequest::end_date),
                          field<4>(&GetTradingTimeRequest::frequency, plain_enum<kTradingTimeFrequencyCount>),
                          field<5>(&GetTradingTimeRequest::fre_num)};
    }
};

struct GetTradingDaysRequest {
    std::uint8_t market = 0;
    std::int32_t begin_date = 0;  // yyyymmdd
    std::int32_t end_date = 0;

    static constexpr auto fields() {
        return std::tuple{field<1>(&GetTradingDaysRequest::market, optional_enum<kMarketCount>),
                          field<2>(&GetTradingDaysRequest::begin_date), field<3>(&GetTradingDaysRequest::end_date)};
    }
};

// Asks for k-line bars, and for the history of instruments. The dates are the caller's
// texts, passed on unconverted.
struct KdataQueryRequest {
    std::vector<MarketCodeMessage> order_book_ids;
    std::uint8_t frequency = 0;  // Frequency
    std::string begin_date;
    std::string end_date;
    bool filled_up = false;
    std::uint8_t fq = 0;
    std::uint32_t fre_num = 0;
    bool filled_up_zero = false;

    static constexpr auto fields() {
        return std::tuple{field<1>(&KdataQueryRequest::order_book_ids),
                          field<2>(&KdataQueryRequest::frequency, plain_enum<kFrequencyCount>),
                          field<3>(&KdataQueryRequest::begin_date), field<4>(&KdataQueryRequest::end_date),
                          field<5>(&KdataQueryRequest::filled_up),
                          field<6>(&KdataQueryRequest::fq, optional_enum<kFqCount>),
                          field<7>(&KdataQueryRequest::fre_num), field<8>(&KdataQueryRequest::filled_up_zero)};
    }
};

// Asks for a factor's values; `local` tells the local-factor query from the other.
struct FactorQueryRequest {
    std::string factor_name;
    std::vector<MarketCodeMessage> order_book_ids;
    std::int32_t begin_date = 0;  // yyyymmdd
    std::int32_t end_date = 0;
    std::int32_t number_5 = 0;  // never set, so never written
    bool local = false;

    static constexpr auto fields() {
        return std::tuple{field<1>(&FactorQueryRequest::factor_name), field<2>(&FactorQueryRequest::order_book_ids),
                          field<3>(&FactorQueryRequest::begin_date), field<4>(&FactorQueryRequest::end_date),
                          field<5>(&FactorQueryRequest::number_5), field<6>(&FactorQueryRequest::local)};
    }
};

// `datetime` goes out whenever present, 0 included; the terminal defines its unit.
struct GetTickDataRequest {
    MarketCodeMessage order_book_id;
    std::uint8_t fq = 0;
    std::int32_t date = 0;  // yyyymmdd, 0 when not given
    std::optional<std::int64_t> datetime;

    static constexpr auto fields() {
        return std::tuple{field<1>(&GetTickDataRequest::order_book_id),
                          field<2>(&GetTickDataRequest::fq, optional_enum<kFqCount>),
                          field<3>(&GetTickDataRequest::date), field<4>(&GetTickDataRequest::datetime)};
    }
};

struct GetCodeListRequest {
    std::string block;
    std::int32_t date = 0;  // yyyymmdd

    static constexpr auto fields() {
        return std::tuple{field<1>(&GetCodeListRequest::block), field<2>(&GetCodeListRequest::date)};
    }
};

struct GetFutureContractsRequest {
    std::int32_t date = 0;  // yyyymmdd
    std::uint8_t market = 0;
    std::string varieties;

    static constexpr auto fields() {
        return std::tuple{field<1>(&GetFutureContractsRequest::date),
                          field<2>(&GetFutureContractsRequest::market, optional_enum<kMarketCount>),
                          field<3>(&GetFutureContractsRequest::varieties)};
    }
};

}  // namespace tavrix::wire
