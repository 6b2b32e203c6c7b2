// Bar and tick records: k-line bars, pushed real-time bars, instrument history and ticks.
// `datetime` is the terminal's own time stamp, kept, returned and printed unchanged; the
// attribute order of each record is the field order of the message that fills it.
#pragma once

#include "py/record_fields.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace tavrix::records {

using py::field;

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
            field("datetime", &MinOrDayData::datetime),
            field("open", &MinOrDayData::open),
            field("high", &MinOrDayData::high),
            field("low", &MinOrDayData::low),
            field("close", &MinOrDayData::close),
            field("volume", &MinOrDayData::volume),
            field("total_turnover", &MinOrDayData::total_turnover),
            field("open_interest", &MinOrDayData::open_interest),
        };
    }
};

// One pushed real-time bar with its instrument; only handed out as a result, never a
// module attribute.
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
            field("datetime", &RTMinOrDayData::datetime),
            field("market", &RTMinOrDayData::market),
            field("code", &RTMinOrDayData::code),
            field("open", &RTMinOrDayData::open),
            field("high", &RTMinOrDayData::high),
            field("low", &RTMinOrDayData::low),
            field("close", &RTMinOrDayData::close),
            field("settlement", &RTMinOrDayData::settlement),
            field("volume", &RTMinOrDayData::volume),
            field("total_turnover", &RTMinOrDayData::total_turnover),
            field("open_interest", &RTMinOrDayData::open_interest),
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
            field("datetime", &HistoryInstrumentData::datetime),
            field("settlement", &HistoryInstrumentData::settlement),
            field("open_interest", &HistoryInstrumentData::open_interest),
            field("prev_close", &HistoryInstrumentData::prev_close),
            field("prev_settlement", &HistoryInstrumentData::prev_settlement),
            field("is_suspended", &HistoryInstrumentData::is_suspended),
            field("is_st", &HistoryInstrumentData::is_st),
            field("is_delisted", &HistoryInstrumentData::is_delisted),
            field("up_limit_price", &HistoryInstrumentData::up_limit_price),
            field("down_limit_price", &HistoryInstrumentData::down_limit_price),
        };
    }
};

// One tick. The four order-book lists are independent: their lengths are not related.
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
            field("datetime", &TickData::datetime),
            field("prev_close", &TickData::prev_close),
            field("num_trades", &TickData::num_trades),
            field("volume", &TickData::volume),
            field("total_turnover", &TickData::total_turnover),
            field("trading_phase_code", &TickData::trading_phase_code),
            field("last", &TickData::last),
            field("open", &TickData::open),
            field("high", &TickData::high),
            field("low", &TickData::low),
            field("close", &TickData::close),
            field("open_interest", &TickData::open_interest),
            field("prev_settlement", &TickData::prev_settlement),
            field("limit_up", &TickData::limit_up),
            field("limit_down", &TickData::limit_down),
            field("ask", &TickData::ask),
            field("bid", &TickData::bid),
            field("ask_vol", &TickData::ask_vol),
            field("bid_vol", &TickData::bid_vol),
            field("settlement", &TickData::settlement),
        };
    }
};

}  // namespace tavrix::records
