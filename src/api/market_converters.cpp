/*
 * Turns decoded reply messages of the market-data calls into record values, moving each text and
 * list across instead of copying it. Every market byte goes through reply_market_text, which
 * throws ConversionFailure for a byte at or above Market::Unset. A single bad entry therefore
 * fails the whole list it is in. Integer yyyymmdd dates become date text for stock, future and
 * code info. Target info, index codes and the other records keep the date as the integer the wire
 * gave. The list converters share map_entries, which consumes its input.
 */
#include "api/market_converters.h"

#include <optional>
#include <utility>

#include "util/dates.h"
#include "util/market.h"

namespace tavrix::api {

namespace {

// One record per entry, in order, into an output reserved once. Each entry's texts and
// lists are moved into its record as it is converted.
template <class Message, class Convert>
auto map_entries(std::vector<Message>&& entries, Convert convert) {
    // The element type comes from an unevaluated decltype, so front() is never called at run time.
    // An empty input gives an empty output and does not touch a missing element.
    std::vector<decltype(convert(std::move(entries.front())))> out;
    out.reserve(entries.size());
    for (Message& entry : entries) out.push_back(convert(std::move(entry)));
    // After the loop the entries are only moved-from shells. Clearing them leaves the caller's
    // vector plainly empty instead of holding hollow messages.
    entries.clear();
    return out;
}

// An absent date becomes the empty text and a present one is formatted. For example, 20240105 goes
// through util::yyyymmdd_to_date_text; it is not sent as 0.
std::string optional_date_text(const std::optional<std::int32_t>& date) {
    return date ? util::yyyymmdd_to_date_text(*date) : std::string();
}

}  // namespace

// Unset and every value above it are refused before the cast. The cast therefore only sees values
// below Unset, and market_to_text never gets a byte outside those. The thrown text carries the raw
// byte so the bad entry can be found.
std::string reply_market_text(std::uint8_t market) {
    if (market >= static_cast<std::uint8_t>(Market::Unset)) {
        throw ConversionFailure("reply entry without a valid market (" + std::to_string(market) + ")");
    }
    return market_to_text(static_cast<Market>(market));
}

// The code text is moved, so the message's code is left moved-from afterwards.
records::MarketCode convert_market_code(wire::MarketCodeMessage&& message) {
    return {reply_market_text(message.market), std::move(message.code)};
}

std::vector<records::StockInfo> convert_stock_info_list(std::vector<wire::StockInfoMessage>&& entries) {
    return map_entries(std::move(entries), [](wire::StockInfoMessage&& m) {
        records::StockInfo r;
        r.market = reply_market_text(m.market);
        r.code = std::move(m.code);
        r.abbrev_name = std::move(m.abbrev_name);
        r.name = std::move(m.name);
        r.type = std::move(m.type);
        // Stock info dates are always present on the wire and are formatted unconditionally.
        // Future info uses optional_date_text instead, because its listed and delisted dates may
        // be absent.
        r.listed_date = util::yyyymmdd_to_date_text(m.listed_date);
        r.de_listed_date = util::yyyymmdd_to_date_text(m.de_listed_date);
        r.round_lot = m.round_lot;
        return r;
    });
}

std::vector<records::FutureInfo> convert_future_info_list(std::vector<wire::FutureInfoMessage>&& entries) {
    return map_entries(std::move(entries), [](wire::FutureInfoMessage&& m) {
        records::FutureInfo r;
        r.market = reply_market_text(m.market);
        r.code = std::move(m.code);
        r.underlying_target = std::move(m.underlying_target);
        r.name = std::move(m.name);
        r.type = std::move(m.type);
        r.listed_date = optional_date_text(m.listed_date);
        r.de_listed_date = optional_date_text(m.de_listed_date);
        r.settlement = std::move(m.settlement);
        r.product = std::move(m.product);
        r.margin_rate = m.margin_rate;
        r.round_lot = m.round_lot;
        r.multiplier = m.multiplier;
        r.commission = m.commission;
        r.commission_unit = std::move(m.commission_unit);
        r.min_move = m.min_move;
        return r;
    });
}

// Converts a single code-info message, not a list. The caller passes it by rvalue and must not
// read its texts afterwards.
records::CodeInfo convert_code_info(wire::CodeInfoMessage&& m) {
    records::CodeInfo r;
    r.market = reply_market_text(m.market);
    r.code = std::move(m.code);
    r.trading_code = std::move(m.trading_code);
    r.name = std::move(m.name);
    r.short_en = std::move(m.short_en);
    r.listed_date = util::yyyymmdd_to_date_text(m.listed_date);
    r.de_listed_date = util::yyyymmdd_to_date_text(m.de_listed_date);
    r.trading_hours = std::move(m.trading_hours);
    r.contract_multiple = m.contract_multiple;
    r.min_tick = m.min_tick;
    return r;
}

// Converts one tick. convert_tick_list reuses it per element so a single tick and a list of ticks
// convert identically. The four order-book vectors are moved, not copied.
records::TickData convert_tick(wire::TickDataMessage&& m) {
    records::TickData r;
    r.datetime = m.datetime;
    r.prev_close = m.prev_close;
    r.num_trades = m.num_trades;
    r.volume = m.volume;
    r.total_turnover = m.total_turnover;
    // The wire carries the phase under the record's own name; dropping it would lose data.
    r.trading_phase_code = std::move(m.trading_phase_code);
    r.last = m.last;
    r.open = m.open;
    r.high = m.high;
    r.low = m.low;
    r.close = m.close;
    r.open_interest = m.open_interest;
    r.prev_settlement = m.prev_settlement;
    r.limit_up = m.limit_up;
    r.limit_down = m.limit_down;
    r.ask = std::move(m.ask);
    r.bid = std::move(m.bid);
    r.ask_vol = std::move(m.ask_vol);
    r.bid_vol = std::move(m.bid_vol);
    r.settlement = m.settlement;
    return r;
}

std::vector<records::TickData> convert_tick_list(std::vector<wire::TickDataMessage>&& ticks) {
    return map_entries(std::move(ticks), [](wire::TickDataMessage&& m) { return convert_tick(std::move(m)); });
}

// TradingTime is built by aggregate order, datetime then num. Reordering the record's fields would
// silently swap them.
std::vector<records::TradingTime> convert_trading_time_list(std::vector<wire::TradingTimeMessage>&& entries) {
    return map_entries(std::move(entries),
                       [](wire::TradingTimeMessage&& m) { return records::TradingTime{m.datetime, m.num}; });
}

std::vector<records::MainContractInfo> convert_main_contract_list(std::vector<wire::MainContractMessage>&& entries) {
    return map_entries(std::move(entries), [](wire::MainContractMessage&& m) {
        // The contract id is market text, a dot, then the code. For example, market text M and
        // code C2406 give "M.C2406". The code is appended as a copy, so the message keeps its
        // code.
        std::string id = reply_market_text(m.market);
        id += '.';
        id += m.code;
        return records::MainContractInfo{std::move(id), m.date};
    });
}

std::vector<records::IndexCodeInfo> convert_index_code_info_list(std::vector<wire::IndexCodeInfoMessage>&& entries) {
    return map_entries(std::move(entries), [](wire::IndexCodeInfoMessage&& m) {
        records::IndexCodeInfo r;
        r.market = reply_market_text(m.market);
        r.code = std::move(m.code);
        r.name = std::move(m.name);
        r.block_name = std::move(m.block_name);
        r.weight = m.weight;
        r.date = m.date;
        return r;
    });
}

// dates are moved through as they are. Each FactorValuesMessage contributes only its values
// vector, so values ends up holding one inner list per wire entry, in reply order.
records::FactorData convert_factor_data(wire::FactorQueryReply&& reply) {
    records::FactorData r;
    r.dates = std::move(reply.dates);
    r.values = map_entries(std::move(reply.values),
                           [](wire::FactorValuesMessage&& m) { return std::move(m.values); });
    return r;
}

// Only market, code, name and the three option texts are converted or moved. Every date and number
// field is copied as the integer or double the wire gave.
std::vector<records::TargetInfo> convert_target_info_list(std::vector<wire::TargetInfoMessage>&& entries) {
    return map_entries(std::move(entries), [](wire::TargetInfoMessage&& m) {
        records::TargetInfo r;
        r.market = reply_market_text(m.market);
        r.code = std::move(m.code);
        r.name = std::move(m.name);
        r.target_type = m.target_type;
        r.multiple = m.multiple;
        r.min_move = m.min_move;
        r.trading_fee_open = m.trading_fee_open;
        r.trading_fee_close = m.trading_fee_close;
        r.trading_fee_close_today = m.trading_fee_close_today;
        r.trading_fee_unit = std::move(m.trading_fee_unit);
        r.long_margin = m.long_margin;
        r.short_margin = m.short_margin;
        r.option_type = std::move(m.option_type);
        r.call_or_put = std::move(m.call_or_put);
        r.listed_date = m.listed_date;
        r.last_trading_date = m.last_trading_date;
        r.de_listed_date = m.de_listed_date;
        r.exercise_date = m.exercise_date;
        r.delivery_date = m.delivery_date;
        r.cm_unit = m.cm_unit;
        r.exercise_price = m.exercise_price;
        r.margin_unit = m.margin_unit;
        return r;
    });
}

// Only the entry's data list is converted, and the entry's other fields are ignored. Each record
// is built positionally, so the brace order must match HistoryInstrumentData's field order.
std::vector<records::HistoryInstrumentData> convert_history_instrument_list(
    wire::HistoryInstrumentEntryMessage&& entry) {
    return map_entries(std::move(entry.data), [](wire::HistoryInstrumentDataMessage&& m) {
        return records::HistoryInstrumentData{m.datetime,     m.settlement,  m.open_interest,  m.prev_close,
                                              m.prev_settlement, m.is_suspended, m.is_st, m.is_delisted,
                                              m.up_limit_price, m.down_limit_price};
    });
}

records::RTMinOrDayData convert_rt_bar(wire::RtBarDataMessage&& m) {
    records::RTMinOrDayData r;
    r.datetime = m.datetime;
    r.market = reply_market_text(m.market);
    r.code = std::move(m.code);
    r.open = m.open;
    r.high = m.high;
    r.low = m.low;
    r.close = m.close;
    r.settlement = m.settlement;
    r.volume = m.volume;
    r.total_turnover = m.total_turnover;
    r.open_interest = m.open_interest;
    return r;
}

// The market and code come from the nested market_code. The margin and commission records are
// filled positionally: long then short by money then volume, and open, close, close-today
// likewise. That order must match the record types' field order.
records::MarginAndCommissionRate convert_margin_and_commission(wire::MarginAndCommissionRateMessage&& m) {
    records::MarginAndCommissionRate r;
    r.market = reply_market_text(m.market_code.market);
    r.code = std::move(m.market_code.code);
    const wire::MarginRateMessage& margin = m.margin_rate;
    r.margin_rate = {margin.long_ratio_by_money, margin.long_ratio_by_volume, margin.short_ratio_by_money,
                     margin.short_ratio_by_volume};
    const wire::CommissionRateMessage& commission = m.commission_rate;
    r.commission_rate = {commission.open_ratio_by_money,        commission.open_ratio_by_volume,
                         commission.close_ratio_by_money,       commission.close_ratio_by_volume,
                         commission.close_today_ratio_by_money, commission.close_today_ratio_by_volume};
    return r;
}

// Only the entry's bars are converted. Each MinOrDayData is built positionally from the eight bar
// fields in their declared order.
std::vector<records::MinOrDayData> convert_kdata_bars(wire::KdataEntryMessage&& entry) {
    return map_entries(std::move(entry.bars), [](wire::MinOrDayDataMessage&& m) {
        return records::MinOrDayData{m.datetime, m.open,           m.high,          m.low,
                                     m.close,    m.volume, m.total_turnover, m.open_interest};
    });
}

}  // namespace tavrix::api
