// Reply converters of the market and reference data: decoded reply messages in, plain
// records out, one record per entry in reply order. Texts and lists are moved out of the
// messages, never copied; nothing is sorted, filtered or range-checked, except the market.
//
// Market numbers become the lower-case market text ("szse" .. "amex", "" for 0). The
// decoder stores a number it does not know (12 or more, or negative) as the unset value 12;
// such an entry cannot be converted and the whole conversion fails with ConversionFailure,
// which a module function reports as InternalFault. No partial list is ever returned.
//
// Pure C++ (no interpreter): the pushed-data dispatcher may convert bars on the pipe task.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/bars.h"
#include "records/instruments.h"
#include "records/market.h"
#include "wire/instrument_messages.h"
#include "wire/market_messages.h"
#include "wire/market_replies.h"

namespace tavrix::api {

// A reply entry that cannot become a record. Reaches Python as InternalFault(what()).
class ConversionFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The lower-case text of a market number of a reply; "" for 0. Throws ConversionFailure
// for the unset value (and anything above it).
std::string reply_market_text(std::uint8_t market);

// The market and code of a reply's MarketCodeMessage.
records::MarketCode convert_market_code(wire::MarketCodeMessage&& message);

std::vector<records::StockInfo> convert_stock_info_list(std::vector<wire::StockInfoMessage>&& entries);
std::vector<records::FutureInfo> convert_future_info_list(std::vector<wire::FutureInfoMessage>&& entries);
records::CodeInfo convert_code_info(wire::CodeInfoMessage&& entry);
// Both carry the tick's trading-phase code (wire field 6) into the record.
records::TickData convert_tick(wire::TickDataMessage&& tick);
std::vector<records::TickData> convert_tick_list(std::vector<wire::TickDataMessage>&& ticks);
std::vector<records::TradingTime> convert_trading_time_list(std::vector<wire::TradingTimeMessage>&& entries);
// order_book_id = market text + "." + code (".rb2405" for an absent market).
std::vector<records::MainContractInfo> convert_main_contract_list(std::vector<wire::MainContractMessage>&& entries);
std::vector<records::IndexCodeInfo> convert_index_code_info_list(std::vector<wire::IndexCodeInfoMessage>&& entries);
records::FactorData convert_factor_data(wire::FactorQueryReply&& reply);
std::vector<records::TargetInfo> convert_target_info_list(std::vector<wire::TargetInfoMessage>&& entries);
// The data of one instrument entry; the entry's market and code are not kept.
std::vector<records::HistoryInstrumentData> convert_history_instrument_list(
    wire::HistoryInstrumentEntryMessage&& entry);
records::RTMinOrDayData convert_rt_bar(wire::RtBarDataMessage&& bar);
// Market and code come from the entry's MarketCodeMessage; the rate blocks' own markets
// are not looked at.
records::MarginAndCommissionRate convert_margin_and_commission(wire::MarginAndCommissionRateMessage&& entry);
// The bars of one k-line entry; the entry's market and code are not kept, nor the bars'
// settlement (field 6), which the record has no place for.
std::vector<records::MinOrDayData> convert_kdata_bars(wire::KdataEntryMessage&& entry);

}  // namespace tavrix::api
