// Market and rate records: a market code, the margin and commission rates of an instrument,
// and the values of one factor.
#pragma once

#include "py/record_fields.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace tavrix::records {

using py::field;

// A market text and an instrument code; lower-case market text when filled from a reply.
struct MarketCode {
    std::string market;
    std::string code;

    static constexpr const char* py_name = "PyMarketCode";
    static constexpr auto fields() {
        return std::tuple{
            field("market", &MarketCode::market),
            field("code", &MarketCode::code),
        };
    }
};

struct MarginRateField {
    double long_ratio_by_money = 0.0;
    double long_ratio_by_volume = 0.0;
    double short_ratio_by_money = 0.0;
    double short_ratio_by_volume = 0.0;

    static constexpr const char* py_name = "PyMarginRateField";
    static constexpr auto fields() {
        return std::tuple{
            field("long_ratio_by_money", &MarginRateField::long_ratio_by_money),
            field("long_ratio_by_volume", &MarginRateField::long_ratio_by_volume),
            field("short_ratio_by_money", &MarginRateField::short_ratio_by_money),
            field("short_ratio_by_volume", &MarginRateField::short_ratio_by_volume),
        };
    }
};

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
            field("open_ratio_by_money", &CommissionRateField::open_ratio_by_money),
            field("open_ratio_by_volume", &CommissionRateField::open_ratio_by_volume),
            field("close_ratio_by_money", &CommissionRateField::close_ratio_by_money),
            field("close_ratio_by_volume", &CommissionRateField::close_ratio_by_volume),
            field("close_today_ratio_by_money", &CommissionRateField::close_today_ratio_by_money),
            field("close_today_ratio_by_volume", &CommissionRateField::close_today_ratio_by_volume),
        };
    }
};

// The rates of one instrument; both blocks are held by value.
struct MarginAndCommissionRate {
    std::string market;
    std::string code;
    MarginRateField margin_rate;
    CommissionRateField commission_rate;

    static constexpr const char* py_name = "PyMarginAndCommissionRate";
    static constexpr auto fields() {
        return std::tuple{
            field("market", &MarginAndCommissionRate::market),
            field("code", &MarginAndCommissionRate::code),
            field("margin_rate", &MarginAndCommissionRate::margin_rate),
            field("commission_rate", &MarginAndCommissionRate::commission_rate),
        };
    }
};

// The values of one factor: the reply's dates and its value rows, as they arrive. The two
// are not related to each other here; which row stands for what is the terminal's matter.
struct FactorData {
    std::vector<int32_t> dates;
    std::vector<std::vector<double>> values;

    static constexpr const char* py_name = "PyFactorData";
    static constexpr auto fields() {
        return std::tuple{
            field("dates", &FactorData::dates),
            field("values", &FactorData::values),
        };
    }
};

}  // namespace tavrix::records
