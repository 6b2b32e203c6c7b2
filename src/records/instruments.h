// Instrument and reference records: stocks, futures, futures contracts, block members,
// trading times and main contracts, and the trading terms of a target.
//
// Records filled from a reply carry the lower-case market text; listing and delisting dates
// of stocks, futures and contracts are "YYYY-MM-DD" texts, every other date a yyyymmdd
// integer as received.
#pragma once

#include "py/record_fields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tavrix::records {

using py::field;

struct StockInfo {
    std::string market;
    std::string code;
    std::string abbrev_name;
    std::string name;
    std::string type;  // to_dict key "r#type"
    std::string listed_date;
    std::string de_listed_date;
    double round_lot = 0.0;

    static constexpr const char* py_name = "PyStockInfo";
    static constexpr auto fields() {
        return std::tuple{
            field("market", &StockInfo::market),
            field("code", &StockInfo::code),
            field("abbrev_name", &StockInfo::abbrev_name),
            field("name", &StockInfo::name),
            field("type", &StockInfo::type),
            field("listed_date", &StockInfo::listed_date),
            field("de_listed_date", &StockInfo::de_listed_date),
            field("round_lot", &StockInfo::round_lot),
        };
    }
};

// The two dates stay empty when the reply gives none.
struct FutureInfo {
    std::string market;
    std::string code;
    std::optional<std::string> underlying_target;
    std::string name;
    std::string type;  // to_dict key "r#type"
    std::string listed_date;
    std::string de_listed_date;
    std::string settlement;  // a text, as the terminal states it
    std::string product;
    double margin_rate = 0.0;
    double round_lot = 0.0;
    double multiplier = 0.0;
    double commission = 0.0;
    std::string commission_unit;
    double min_move = 0.0;

    static constexpr const char* py_name = "PyFutureInfo";
    static constexpr auto fields() {
        return std::tuple{
            field("market", &FutureInfo::market),
            field("code", &FutureInfo::code),
            field("underlying_target", &FutureInfo::underlying_target),
            field("name", &FutureInfo::name),
            field("type", &FutureInfo::type),
            field("listed_date", &FutureInfo::listed_date),
            field("de_listed_date", &FutureInfo::de_listed_date),
            field("settlement", &FutureInfo::settlement),
            field("product", &FutureInfo::product),
            field("margin_rate", &FutureInfo::margin_rate),
            field("round_lot", &FutureInfo::round_lot),
            field("multiplier", &FutureInfo::multiplier),
            field("commission", &FutureInfo::commission),
            field("commission_unit", &FutureInfo::commission_unit),
            field("min_move", &FutureInfo::min_move),
        };
    }
};

// One futures contract of a contract list; only handed out as a result, never a module
// attribute.
struct CodeInfo {
    std::string market;
    std::string code;
    std::optional<std::string> trading_code;
    std::string name;
    std::string short_en;
    std::string listed_date;
    std::string de_listed_date;
    std::vector<int32_t> trading_hours;  // as the reply lists them
    double contract_multiple = 0.0;
    double min_tick = 0.0;

    static constexpr const char* py_name = "PyCodeInfo";
    static constexpr auto fields() {
        return std::tuple{
            field("market", &CodeInfo::market),
            field("code", &CodeInfo::code),
            field("trading_code", &CodeInfo::trading_code),
            field("name", &CodeInfo::name),
            field("short_en", &CodeInfo::short_en),
            field("listed_date", &CodeInfo::listed_date),
            field("de_listed_date", &CodeInfo::de_listed_date),
            field("trading_hours", &CodeInfo::trading_hours),
            field("contract_multiple", &CodeInfo::contract_multiple),
            field("min_tick", &CodeInfo::min_tick),
        };
    }
};

// One member of a block (an index or another named group).
struct IndexCodeInfo {
    std::string market;
    std::string code;
    std::string name;
    std::string block_name;
    double weight = 0.0;
    int32_t date = 0;

    static constexpr const char* py_name = "PyIndexCodeInfo";
    static constexpr auto fields() {
        return std::tuple{
            field("market", &IndexCodeInfo::market),
            field("code", &IndexCodeInfo::code),
            field("name", &IndexCodeInfo::name),
            field("block_name", &IndexCodeInfo::block_name),
            field("weight", &IndexCodeInfo::weight),
            field("date", &IndexCodeInfo::date),
        };
    }
};

struct TradingTime {
    int64_t datetime = 0;
    int32_t num = 0;

    static constexpr const char* py_name = "PyTradingTime";
    static constexpr auto fields() {
        return std::tuple{
            field("datetime", &TradingTime::datetime),
            field("num", &TradingTime::num),
        };
    }
};

struct MainContractInfo {
    std::string order_book_id;  // "market.code", market in lower case
    int32_t date = 0;

    static constexpr const char* py_name = "PyMainContractInfo";
    static constexpr auto fields() {
        return std::tuple{
            field("order_book_id", &MainContractInfo::order_book_id),
            field("date", &MainContractInfo::date),
        };
    }
};

// A tradable instrument with its trading terms. Its five dates stay integers.
struct TargetInfo {
    std::string market;
    std::string code;
    std::string name;
    int32_t target_type = 0;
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
    int32_t listed_date = 0;
    int32_t last_trading_date = 0;
    int32_t de_listed_date = 0;
    int32_t exercise_date = 0;
    int32_t delivery_date = 0;
    double cm_unit = 0.0;
    double exercise_price = 0.0;
    double margin_unit = 0.0;  // a number, though trading_fee_unit is a text

    static constexpr const char* py_name = "PyTargetInfo";
    static constexpr auto fields() {
        return std::tuple{
            field("market", &TargetInfo::market),
            field("code", &TargetInfo::code),
            field("name", &TargetInfo::name),
            field("target_type", &TargetInfo::target_type),
            field("multiple", &TargetInfo::multiple),
            field("min_move", &TargetInfo::min_move),
            field("trading_fee_open", &TargetInfo::trading_fee_open),
            field("trading_fee_close", &TargetInfo::trading_fee_close),
            field("trading_fee_close_today", &TargetInfo::trading_fee_close_today),
            field("trading_fee_unit", &TargetInfo::trading_fee_unit),
            field("long_margin", &TargetInfo::long_margin),
            field("short_margin", &TargetInfo::short_margin),
            field("option_type", &TargetInfo::option_type),
            field("call_or_put", &TargetInfo::call_or_put),
            field("listed_date", &TargetInfo::listed_date),
            field("last_trading_date", &TargetInfo::last_trading_date),
            field("de_listed_date", &TargetInfo::de_listed_date),
            field("exercise_date", &TargetInfo::exercise_date),
            field("delivery_date", &TargetInfo::delivery_date),
            field("cm_unit", &TargetInfo::cm_unit),
            field("exercise_price", &TargetInfo::exercise_price),
            field("margin_unit", &TargetInfo::margin_unit),
        };
    }
};

}  // namespace tavrix::records
