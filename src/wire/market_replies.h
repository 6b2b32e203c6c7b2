// The replies of the market-data methods of the "DataFetcher" service.
//
// Each reply stands, delimited, behind a success Status and is read with
// `read_delimited<Reply>` where the completer's reader stands. Replies are only read.
// Every list of messages appends one new element per occurrence, starting from its
// default (optional enums 0); an element whose read fails is not appended, while the
// elements before it stay. Repeated numbers are read unpacked and packed alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wire/market_messages.h"
#include "wire/message.h"

namespace tavrix::wire {

// "GetTradingDays": yyyymmdd integers in wire order.
struct GetTradingDaysReply {
    std::vector<std::int32_t> trading_days;

    using fields = Fields<field<1, &GetTradingDaysReply::trading_days>>;
};

// "GetTickData".
struct GetTickDataReply {
    std::vector<TickDataMessage> ticks;

    using fields = Fields<field<1, &GetTickDataReply::ticks>>;
};

// One bar; `settlement` has no place in the record and is read and dropped there.
struct MinOrDayDataMessage {
    std::int64_t datetime = 0;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    double settlement = 0.0;
    double volume = 0.0;
    double total_turnover = 0.0;
    double open_interest = 0.0;

    using Self = MinOrDayDataMessage;
    using fields = Fields<field<1, &Self::datetime>, field<2, &Self::open>, field<3, &Self::high>,
                          field<4, &Self::low>, field<5, &Self::close>, field<6, &Self::settlement>,
                          field<7, &Self::volume>, field<8, &Self::total_turnover>, field<9, &Self::open_interest>>;
};

// The bars of one instrument.
struct KdataEntryMessage {
    std::uint8_t market = 0;
    std::string code;
    std::vector<MinOrDayDataMessage> bars;

    using fields = Fields<optional_enum<1, &KdataEntryMessage::market, kMarketCount>,
                          field<2, &KdataEntryMessage::code>, field<3, &KdataEntryMessage::bars>>;
};

// "GetKdata".
struct GetKdataReply {
    std::vector<KdataEntryMessage> entries;

    using fields = Fields<field<1, &GetKdataReply::entries>>;
};

// Fields 2, 4, 6 and 7 are read and used nowhere.
struct MainContractMessage {
    std::uint8_t market = 0;
    std::string text_2;
    std::string code;
    std::string text_4;
    std::int32_t date = 0;
    double number_6 = 0.0;
    std::string text_7;

    using Self = MainContractMessage;
    using fields = Fields<optional_enum<1, &Self::market, kMarketCount>, field<2, &Self::text_2>,
                          field<3, &Self::code>, field<4, &Self::text_4>, field<5, &Self::date>,
                          field<6, &Self::number_6>, field<7, &Self::text_7>>;
};

// "GetMainContract".
struct GetMainContractReply {
    std::vector<MainContractMessage> contracts;

    using fields = Fields<field<1, &GetMainContractReply::contracts>>;
};

struct IndexCodeInfoMessage {
    std::uint8_t market = 0;
    std::string code;
    std::string name;
    std::string block_name;
    double weight = 0.0;
    std::int32_t date = 0;

    using Self = IndexCodeInfoMessage;
    using fields = Fields<optional_enum<1, &Self::market, kMarketCount>, field<2, &Self::code>,
                          field<3, &Self::name>, field<4, &Self::block_name>, field<5, &Self::weight>,
                          field<6, &Self::date>>;
};

// "GetCodeList".
struct GetCodeListReply {
    std::vector<IndexCodeInfoMessage> index_codes;

    using fields = Fields<field<1, &GetCodeListReply::index_codes>>;
};

struct FactorValuesMessage {
    std::vector<double> values;

    using fields = Fields<field<1, &FactorValuesMessage::values>>;
};

// "GetFactor" and "GetLocalFactor". How the dates and the value lists correspond is the
// terminal's matter; they are kept as they arrive.
struct FactorQueryReply {
    std::vector<std::int32_t> dates;
    std::vector<FactorValuesMessage> values;

    using fields = Fields<field<1, &FactorQueryReply::dates>, field<2, &FactorQueryReply::values>>;
};

struct TradingTimeMessage {
    std::int64_t datetime = 0;
    std::int32_t num = 0;

    using fields = Fields<field<1, &TradingTimeMessage::datetime>, field<2, &TradingTimeMessage::num>>;
};

// "GetTradingTime".
struct GetTradingTimeReply {
    std::vector<TradingTimeMessage> trading_times;

    using fields = Fields<field<1, &GetTradingTimeReply::trading_times>>;
};

}  // namespace tavrix::wire
