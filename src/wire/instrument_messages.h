// The instrument reference replies of the "DataFetcher" service: stock and future
// information, instrument history, futures contracts, targets, margin and commission.
//
// Each reply has one field, the list of its elements, and is read with
// `read_delimited<Reply>` behind a success Status. Replies are only read. An element
// starts from its default (market 0, optional texts and dates absent, nested parts
// present and empty); one whose read fails is not appended, the ones before it stay.
// The numbers missing from some tables (6 in the stock and history data, 9 in the
// future information) are unknown fields and are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/market_messages.h"
#include "wire/message.h"

namespace tavrix::wire {

// The five-valued enum of margin-rate field 6; 5 stands for unset.
inline constexpr std::uint8_t kMarginRateEnum6Count = 5;

struct StockInfoMessage {
    std::uint8_t market = 0;
    std::string code;
    std::string abbrev_name;
    std::string name;
    std::string type;
    double round_lot = 0.0;
    std::int32_t listed_date = 0;  // yyyymmdd
    std::int32_t de_listed_date = 0;

    using Self = StockInfoMessage;
    using fields = Fields<optional_enum<1, &Self::market, kMarketCount>, field<2, &Self::code>,
                          field<3, &Self::abbrev_name>, field<4, &Self::name>, field<5, &Self::type>,
                          field<7, &Self::round_lot>, field<8, &Self::listed_date>, field<9, &Self::de_listed_date>>;
};

// "GetStockInfo".
struct GetStockInfoReply {
    std::vector<StockInfoMessage> stock_infos;

    using fields = Fields<field<1, &GetStockInfoReply::stock_infos>>;
};

struct HistoryInstrumentDataMessage {
    std::int64_t datetime = 0;
    double settlement = 0.0;
    double open_interest = 0.0;
    double prev_close = 0.0;
    double prev_settlement = 0.0;
    bool is_suspended = false;
    bool is_st = false;
    bool is_delisted = false;
    double up_limit_price = 0.0;
    double down_limit_price = 0.0;

    using Self = HistoryInstrumentDataMessage;
    using fields = Fields<field<1, &Self::datetime>, field<2, &Self::settlement>, field<3, &Self::open_interest>,
                          field<4, &Self::prev_close>, field<5, &Self::prev_settlement>, field<7, &Self::is_suspended>,
                          field<8, &Self::is_st>, field<9, &Self::is_delisted>, field<10, &Self::up_limit_price>,
                          field<11, &Self::down_limit_price>>;
};

// One instrument's history; its market and code are read and not kept in any record.
struct HistoryInstrumentEntryMessage {
    std::uint8_t market = 0;
    std::string code;
    std::vector<HistoryInstrumentDataMessage> data;

    using fields = Fields<optional_enum<1, &HistoryInstrumentEntryMessage::market, kMarketCount>,
                          field<2, &HistoryInstrumentEntryMessage::code>,
                          field<3, &HistoryInstrumentEntryMessage::data>>;
};

// "GetHistoryInstrument".
struct GetHistoryInstrumentReply {
    std::vector<HistoryInstrumentEntryMessage> entries;

    using fields = Fields<field<1, &GetHistoryInstrumentReply::entries>>;
};

// `trading_code` is present as soon as it occurs, empty included.
struct CodeInfoMessage {
    std::uint8_t market = 0;
    std::string code;
    std::optional<std::string> trading_code;
    std::string name;
    std::string short_en;
    std::int32_t listed_date = 0;  // yyyymmdd
    std::int32_t de_listed_date = 0;
    std::vector<std::int32_t> trading_hours;
    double contract_multiple = 0.0;
    double min_tick = 0.0;

    using Self = CodeInfoMessage;
    using fields = Fields<optional_enum<1, &Self::market, kMarketCount>, field<2, &Self::code>,
                          field<3, &Self::trading_code>, field<4, &Self::name>, field<5, &Self::short_en>,
                          field<6, &Self::listed_date>, field<7, &Self::de_listed_date>,
                          field<8, &Self::trading_hours>, field<9, &Self::contract_multiple>,
                          field<10, &Self::min_tick>>;
};

// "GetFutureContracts".
struct GetFutureContractsReply {
    std::vector<CodeInfoMessage> contracts;

    using fields = Fields<field<1, &GetFutureContractsReply::contracts>>;
};

// Field n feeds the record's n-th attribute. The five dates stay integers.
struct TargetInfoMessage {
    std::uint8_t market = 0;
    std::string code;
    std::string name;
    std::int32_t target_type = 0;
    double multiple = 0.0;
    double min_move = 0.0;
    double trading_fee_open = 0.0;
    double trading_fee_close = 0.0;
    double trading_fee_close_today = 0.0;
    std::string trading_fee_unit;
    double long_margin = 0.0;
    double short_margin = 0.0;
    std::string option_type;
    std::string call_or_put;
    std::int32_t listed_date = 0;
    std::int32_t last_trading_date = 0;
    std::int32_t de_listed_date = 0;
    std::int32_t exercise_date = 0;
    std::int32_t delivery_date = 0;
    double cm_unit = 0.0;
    double exercise_price = 0.0;
    double margin_unit = 0.0;  // a number, though trading_fee_unit is a text

    using Self = TargetInfoMessage;
    using fields = Fields<optional_enum<1, &Self::market, kMarketCount>, field<2, &Self::code>,
                          field<3, &Self::name>, field<4, &Self::target_type>, field<5, &Self::multiple>,
                          field<6, &Self::min_move>, field<7, &Self::trading_fee_open>,
                          field<8, &Self::trading_fee_close>, field<9, &Self::trading_fee_close_today>,
                          field<10, &Self::trading_fee_unit>, field<11, &Self::long_margin>,
                          field<12, &Self::short_margin>, field<13, &Self::option_type>,
                          field<14, &Self::call_or_put>, field<15, &Self::listed_date>,
                          field<16, &Self::last_trading_date>, field<17, &Self::de_listed_date>,
                          field<18, &Self::exercise_date>, field<19, &Self::delivery_date>,
                          field<20, &Self::cm_unit>, field<21, &Self::exercise_price>, field<22, &Self::margin_unit>>;
};

// "GetTargetInfo".
struct GetTargetInfoReply {
    std::vector<TargetInfoMessage> target_infos;

    using fields = Fields<field<1, &GetTargetInfoReply::target_infos>>;
};

// The field order is not the record's attribute order; each field feeds the attribute of
// its own name. `underlying_target` and the two dates are present as soon as they occur.
struct FutureInfoMessage {
    std::uint8_t market = 0;
    std::string code;
    std::optional<std::string> underlying_target;
    std::string name;
    std::string type;
    double margin_rate = 0.0;
    double round_lot = 0.0;
    std::optional<std::int32_t> listed_date;  // yyyymmdd
    double multiplier = 0.0;
    std::optional<std::int32_t> de_listed_date;
    std::string settlement;
    std::string product;
    double min_move = 0.0;
    double commission = 0.0;
    std::string commission_unit;

    using Self = FutureInfoMessage;
    using fields = Fields<optional_enum<1, &Self::market, kMarketCount>, field<2, &Self::code>,
                          field<3, &Self::underlying_target>, field<4, &Self::name>, field<5, &Self::type>,
                          field<6, &Self::margin_rate>, field<7, &Self::round_lot>, field<8, &Self::listed_date>,
                          field<10, &Self::multiplier>, field<11, &Self::de_listed_date>,
                          field<12, &Self::settlement>, field<13, &Self::product>, field<14, &Self::min_move>,
                          field<15, &Self::commission>, field<16, &Self::commission_unit>>;
};

// "GetFutureInfo".
struct GetFutureInfoReply {
    std::vector<FutureInfoMessage> future_infos;

    using fields = Fields<field<1, &GetFutureInfoReply::future_infos>>;
};

// The record takes fields 7 to 10; the others are read and not used.
struct MarginRateMessage {
    std::uint8_t market = 0;
    std::string text_2;
    std::string text_3;
    std::string text_4;
    std::string text_5;
    std::uint8_t enum_6 = 0;
    double long_ratio_by_money = 0.0;
    double long_ratio_by_volume = 0.0;
    double short_ratio_by_money = 0.0;
    double short_ratio_by_volume = 0.0;
    std::int32_t int_11 = 0;

    using Self = MarginRateMessage;
    using fields = Fields<optional_enum<1, &Self::market, kMarketCount>, field<2, &Self::text_2>,
                          field<3, &Self::text_3>, field<4, &Self::text_4>, field<5, &Self::text_5>,
                          optional_enum<6, &Self::enum_6, kMarginRateEnum6Count>,
                          field<7, &Self::long_ratio_by_money>, field<8, &Self::long_ratio_by_volume>,
                          field<9, &Self::short_ratio_by_money>, field<10, &Self::short_ratio_by_volume>,
                          field<11, &Self::int_11>>;
};

// The record takes fields 6 to 11; the others are read and not used.
struct CommissionRateMessage {
    std::uint8_t market = 0;
    std::string text_2;
    std::string text_3;
    std::string text_4;
    std::string text_5;
    double open_ratio_by_money = 0.0;
    double open_ratio_by_volume = 0.0;
    double close_ratio_by_money = 0.0;
    double close_ratio_by_volume = 0.0;
    double close_today_ratio_by_money = 0.0;
    double close_today_ratio_by_volume = 0.0;

    using Self = CommissionRateMessage;
    using fields = Fields<optional_enum<1, &Self::market, kMarketCount>, field<2, &Self::text_2>,
                          field<3, &Self::text_3>, field<4, &Self::text_4>, field<5, &Self::text_5>,
                          field<6, &Self::open_ratio_by_money>, field<7, &Self::open_ratio_by_volume>,
                          field<8, &Self::close_ratio_by_money>, field<9, &Self::close_ratio_by_volume>,
                          field<10, &Self::close_today_ratio_by_money>,
                          field<11, &Self::close_today_ratio_by_volume>>;
};

// Its three parts are always present, and a part that occurs again is merged into the
// one held. The record's market and code come from `market_code`, never from the parts.
struct MarginAndCommissionRateMessage {
    MarketCodeMessage market_code;
    MarginRateMessage margin_rate;
    CommissionRateMessage commission_rate;

    using Self = MarginAndCommissionRateMessage;
    using fields = Fields<merged<1, &Self::market_code>, merged<2, &Self::margin_rate>,
                          merged<3, &Self::commission_rate>>;
};

// "GetMarginAndCommission".
struct GetMarginAndCommissionReply {
    std::vector<MarginAndCommissionRateMessage> rates;

    using fields = Fields<field<1, &GetMarginAndCommissionReply::rates>>;
};

}  // namespace tavrix::wire
