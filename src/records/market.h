// Market and rate records: a market code, the margin and commission rates of an instrument,
// and the values of one factor, with the replies that carry them.
#pragma once

#include "records/kinds.h"
#include "records/record_table.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace tavrix::records {

// A market text and an instrument code; lower-case market text when filled from a reply.
// The reply of "GetFutureRealCodeByMainContract".
struct MarketCode {
    std::string market;
    std::string code;

    static constexpr const char* py_name = "PyMarketCode";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("market", &MarketCode::market, market_text),
            field<2>("code", &MarketCode::code),
        };
    }
};

// The record takes fields 7 to 10; the others are read and not used.
struct MarginRateField {
    double long_ratio_by_money = 0.0;
    double long_ratio_by_volume = 0.0;
    double short_ratio_by_money = 0.0;
    double short_ratio_by_volume = 0.0;

    static constexpr const char* py_name = "PyMarginRateField";
    static constexpr auto fields() {
        return std::tuple{
            field<7>("long_ratio_by_money", &MarginRateField::long_ratio_by_money),
            field<8>("long_ratio_by_volume", &MarginRateField::long_ratio_by_volume),
            field<9>("short_ratio_by_money", &MarginRateField::short_ratio_by_money),
            field<10>("short_ratio_by_volume", &MarginRateField::short_ratio_by_volume),
        };
    }
    static constexpr auto wire_only() {
        return std::tuple{skip<1, std::uint8_t, wire::EnumKind<kMarketCount, true>>, skip<2, std::string>,
                          skip<3, std::string>, skip<4, std::string>, skip<5, std::string>,
                          skip<6, std::uint8_t, wire::EnumKind<5, true>>, skip<11, std::int32_t>};
    }
};

// The record takes fields 6 to 11; the others are read and not used.
struct CommissionRateField {
    double open_ratio_by_money = 0.0;
    double open_ratio_by_volume = 0.0;
    double close_ratio_by_money = 0.0;
    double close_ratio_by_volume = 0.0;
    double close_today_ratio_by_money = 0.0;
    double close_today_ratio_by_volume = 0.0;

    static constexpr const char* py_name = "PyCommissionRateField";
    static constexpr auto fields() {
        return std::tuple{
            field<6>("open_ratio_by_money", &CommissionRateField::open_ratio_by_money),
            field<7>("open_ratio_by_volume", &CommissionRateField::open_ratio_by_volume),
            field<8>("close_ratio_by_money", &CommissionRateField::close_ratio_by_money),
            field<9>("close_ratio_by_volume", &CommissionRateField::close_ratio_by_volume),
            field<10>("close_today_ratio_by_money", &CommissionRateField::close_today_ratio_by_money),
            field<11>("close_today_ratio_by_volume", &CommissionRateField::close_today_ratio_by_volume),
        };
    }
    static constexpr auto wire_only() {
        return std::tuple{skip<1, std::uint8_t, wire::EnumKind<kMarketCount, true>>, skip<2, std::string>,
                          skip<3, std::string>, skip<4, std::string>, skip<5, std::string>};
    }
};

// The rates of one instrument; both blocks are held by value. On the wire its three parts
// are always present, and a part that occurs again is merged into the one held. The
// market and code come from the instrument part (field 1), never from the rate blocks.
struct MarginAndCommissionRate {
    std::string market;
    std::string code;
    MarginRateField margin_rate;
    CommissionRateField commission_rate;
    MarketCode instrument;  // wire only: the source of `market` and `code`

    static constexpr const char* py_name = "PyMarginAndCommissionRate";
    static constexpr auto fields() {
        return std::tuple{
            field("market", &MarginAndCommissionRate::market),
            field("code", &MarginAndCommissionRate::code),
            field<2>("margin_rate", &MarginAndCommissionRate::margin_rate, merged),
            field<3>("commission_rate", &MarginAndCommissionRate::commission_rate, merged),
        };
    }
    static constexpr auto wire_only() {
        return std::tuple{wire::field<1>(&MarginAndCommissionRate::instrument, merged)};
    }
    static void wire_settle(MarginAndCommissionRate& r, wire::Reader&) {
        r.market = r.instrument.market;
        r.code = r.instrument.code;
    }
};

// "GetMarginAndCommission".
struct GetMarginAndCommissionReply {
    std::vector<MarginAndCommissionRate> rates;

    static constexpr auto fields() { return std::tuple{wire::field<1>(&GetMarginAndCommissionReply::rates)}; }
};

// The values of one factor: the reply's dates and its value rows, as they arrive. The two
// are not related to each other here; which row stands for what is the terminal's matter.
// The reply of "GetFactor" and "GetLocalFactor".
struct FactorData {
    std::vector<int32_t> dates;
    std::vector<std::vector<double>> values;

    static constexpr const char* py_name = "PyFactorData";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("dates", &FactorData::dates),
            field<2>("values", &FactorData::values, double_rows),
        };
    }
};

}  // namespace tavrix::records
