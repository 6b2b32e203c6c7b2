// Bar and tick records: k-line bars, pushed real-time bars, instrument history and ticks.
// `datetime` is the terminal's own time stamp, kept, returned and printed unchanged; the
// attribute order of each record is the field order of the message that fills it.
#pragma once

#include "records/kinds.h"
#include "records/record_table.h"
#include "wire/codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tavrix::records {

// One k-line bar. It carries no instrument: the inner list it stands in tells which.
struct MinOrDayData {
    int64_t datetime = 0;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    double volume = 0.0;
    double total_turnover = 0.0;
    double open_interest = 0.0;

    static constexpr const char* py_name = "PyMinOrDayData";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("datetime", &MinOrDayData::datetime),
            field<2>("open", &MinOrDayData::open),
            field<3>("high", &MinOrDayData::high),
            field<4>("low", &MinOrDayData::low),
            field<5>("close", &MinOrDayData::close),
            field<7>("volume", &MinOrDayData::volume),
            field<8>("total_turnover", &MinOrDayData::total_turnover),
            field<9>("open_interest", &MinOrDayData::open_interest),
        };
    }
    // The bar's settlement has no place in the record.
    static constexpr auto wire_only() { return std::tuple{skip<6, double>}; }
};

// One pushed real-time bar with its instrument; only handed out as a result, never a
// module attribute. Pushed under "RtMinData" or "RtDayData" as the whole payload after
// the message header, with no delimited prefix.
struct RTMinOrDayData {
    int64_t datetime = 0;
    std::string market;
    std::string code;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    double settlement = 0.0;
    double volume = 0.0;
    double total_turnover = 0.0;
    double open_interest = 0.0;

    static constexpr const char* py_name = "PyRTMinOrDayData";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("datetime", &RTMinOrDayData::datetime),
            field<2>("market", &RTMinOrDayData::market, market_text),
            field<3>("code", &RTMinOrDayData::code),
            field<4>("open", &RTMinOrDayData::open),
            field<5>("high", &RTMinOrDayData::high),
            field<6>("low", &RTMinOrDayData::low),
            field<7>("close", &RTMinOrDayData::close),
            field<8>("settlement", &RTMinOrDayData::settlement),
            field<9>("volume", &RTMinOrDayData::volume),
            field<10>("total_turnover", &RTMinOrDayData::total_turnover),
            field<11>("open_interest", &RTMinOrDayData::open_interest),
        };
    }
};

// The state of an instrument at one time stamp.
struct HistoryInstrumentData {
    int64_t datetime = 0;
    double settlement = 0.0;
    double open_interest = 0.0;
    double prev_close = 0.0;
    double prev_settlement = 0.0;
    bool is_suspended = false;
    bool is_st = false;
    bool is_delisted = false;
    double up_limit_price = 0.0;
    double down_limit_price = 0.0;

    static constexpr const char* py_name = "PyHistoryInstrumentData";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("datetime", &HistoryInstrumentData::datetime),
            field<2>("settlement", &HistoryInstrumentData::settlement),
            field<3>("open_interest", &HistoryInstrumentData::open_interest),
            field<4>("prev_close", &HistoryInstrumentData::prev_close),
            field<5>("prev_settlement", &HistoryInstrumentData::prev_settlement),
            field<7>("is_suspended", &HistoryInstrumentData::is_suspended),
            field<8>("is_st", &HistoryInstrumentData::is_st),
            field<9>("is_delisted", &HistoryInstrumentData::is_delisted),
            field<10>("up_limit_price", &HistoryInstrumentData::up_limit_price),
            field<11>("down_limit_price", &HistoryInstrumentData::down_limit_price),
        };
    }
};

// One tick: the reply of the current-tick query and the element of the tick list. The four
// order-book lists are independent: their lengths are not related.
struct TickData {
    int64_t datetime = 0;
    double prev_close = 0.0;
    uint32_t num_trades = 0;
    double volume = 0.0;
    double total_turnover = 0.0;
    std::string trading_phase_code;
    double last = 0.0;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    double open_interest = 0.0;
    double prev_settlement = 0.0;
    double limit_up = 0.0;
    double limit_down = 0.0;
    std::vector<double> ask;
    std::vector<double> bid;
    std::vector<double> ask_vol;
    std::vector<double> bid_vol;
    double settlement = 0.0;

    static constexpr const char* py_name = "PyTickData";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("datetime", &TickData::datetime),
            field<2>("prev_close", &TickData::prev_close),
            field<3>("num_trades", &TickData::num_trades),
            field<4>("volume", &TickData::volume),
            field<5>("total_turnover", &TickData::total_turnover),
            field<6>("trading_phase_code", &TickData::trading_phase_code),
            field<7>("last", &TickData::last),
            field<8>("open", &TickData::open),
            field<9>("high", &TickData::high),
            field<10>("low", &TickData::low),
            field<11>("close", &TickData::close),
            field<12>("open_interest", &TickData::open_interest),
            field<13>("prev_settlement", &TickData::prev_settlement),
            field<14>("limit_up", &TickData::limit_up),
            field<15>("limit_down", &TickData::limit_down),
            field<16>("ask", &TickData::ask),
            field<17>("bid", &TickData::bid),
            field<18>("ask_vol", &TickData::ask_vol),
            field<19>("bid_vol", &TickData::bid_vol),
            field<20>("settlement", &TickData::settlement),
        };
    }
    static constexpr auto wire_only() { return std::tuple{skip<21, double>}; }
};

// "GetTickData".
struct GetTickDataReply {
    std::vector<TickData> ticks;

    static constexpr auto fields() { return std::tuple{wire::field<1>(&GetTickDataReply::ticks)}; }
};

// The bars of one instrument; the entry's market and code are read and not kept.
struct KdataEntryMessage {
    std::uint8_t market = 0;
    std::string code;
    std::vector<MinOrDayData> bars;

    static constexpr auto fields() {
        return std::tuple{wire::field<1>(&KdataEntryMessage::market, wire::optional_enum<kMarketCount>),
                          wire::field<2>(&KdataEntryMessage::code), wire::field<3>(&KdataEntryMessage::bars)};
    }
};

// "GetKdata".
struct GetKdataReply {
    std::vector<KdataEntryMessage> entries;

    static constexpr auto fields() { return std::tuple{wire::field<1>(&GetKdataReply::entries)}; }
};

// One instrument's history; its market and code are read and not kept in any record.
struct HistoryInstrumentEntryMessage {
    std::uint8_t market = 0;
    std::string code;
    std::vector<HistoryInstrumentData> data;

    static constexpr auto fields() {
        return std::tuple{wire::field<1>(&HistoryInstrumentEntryMessage::market, wire::optional_enum<kMarketCount>),
                          wire::field<2>(&HistoryInstrumentEntryMessage::code),
                          wire::field<3>(&HistoryInstrumentEntryMessage::data)};
    }
};

// "GetHistoryInstrument".
struct GetHistoryInstrumentReply {
    std::vector<HistoryInstrumentEntryMessage> entries;

    static constexpr auto fields() { return std::tuple{wire::field<1>(&GetHistoryInstrumentReply::entries)}; }
};

// --- Pushed data (pipe task) ---------------------------------------------------------

// The bar of a pushed "RtMinData" or "RtDayData" payload, read to its end and settled;
// nothing when the payload does not decode or holds the unset market, with the reason in
// `why` when given (records/push_convert.h). Never throws for what the payload holds.
std::optional<RTMinOrDayData> rt_bar_of_push(wire::Reader& payload, std::string* why = nullptr);

}  // namespace tavrix::records
