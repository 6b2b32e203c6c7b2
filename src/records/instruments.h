// Instrument and reference records: stocks, futures, futures contracts, block members,
// trading times and main contracts, and the trading terms of a target.
//
// Records filled from a reply carry the lower-case market text; listing and delisting dates
// of stocks, futures and contracts are "YYYY-MM-DD" texts, every other date a yyyymmdd
// integer as received.
#pragma once

#include "records/kinds.h"
#include "records/record_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tavrix::records {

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
            field<1>("market", &StockInfo::market, market_text),
            field<2>("code", &StockInfo::code),
            field<3>("abbrev_name", &StockInfo::abbrev_name),
            field<4>("name", &StockInfo::name),
            field<5>("type", &StockInfo::type),
            field<8>("listed_date", &StockInfo::listed_date, date_text),
            field<9>("de_listed_date", &StockInfo::de_listed_date, date_text),
            field<7>("round_lot", &StockInfo::round_lot),
        };
    }
};

// The two dates stay empty when the reply gives none.
// The field order is not the attribute order; each field feeds the attribute of its own
// name. `underlying_target` is present as soon as it occurs.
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
            field<1>("market", &FutureInfo::market, market_text),
            field<2>("code", &FutureInfo::code),
            field<3>("underlying_target", &FutureInfo::underlying_target),
            field<4>("name", &FutureInfo::name),
            field<5>("type", &FutureInfo::type),
            field<8>("listed_date", &FutureInfo::listed_date, optional_date_text),
            field<11>("de_listed_date", &FutureInfo::de_listed_date, optional_date_text),
            field<12>("settlement", &FutureInfo::settlement),
            field<13>("product", &FutureInfo::product),
            field<6>("margin_rate", &FutureInfo::margin_rate),
            field<7>("round_lot", &FutureInfo::round_lot),
            field<10>("multiplier", &FutureInfo::multiplier),
            field<15>("commission", &FutureInfo::commission),
            field<16>("commission_unit", &FutureInfo::commission_unit),
            field<14>("min_move", &FutureInfo::min_move),
        };
    }
};

// One futures contract of a contract list; only handed out as a result, never a module
// attribute. `trading_code` is present as soon as it occurs, empty included.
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
            field<1>("market", &CodeInfo::market, market_text),
            field<2>("code", &CodeInfo::code),
            field<3>("trading_code", &CodeInfo::trading_code),
            field<4>("name", &CodeInfo::name),
            field<5>("short_en", &CodeInfo::short_en),
            field<6>("listed_date", &CodeInfo::listed_date, date_text),
            field<7>("de_listed_date", &CodeInfo::de_listed_date, date_text),
            field<8>("trading_hours", &CodeInfo::trading_hours),
            field<9>("contract_multiple", &CodeInfo::contract_multiple),
            field<10>("min_tick", &CodeInfo::min_tick),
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
            field<1>("market", &IndexCodeInfo::market, market_text),
            field<2>("code", &IndexCodeInfo::code),
            field<3>("name", &IndexCodeInfo::name),
            field<4>("block_name", &IndexCodeInfo::block_name),
            field<5>("weight", &IndexCodeInfo::weight),
            field<6>("date", &IndexCodeInfo::date),
        };
    }
};

struct TradingTime {
    int64_t datetime = 0;
    int32_t num = 0;

    static constexpr const char* py_name = "PyTradingTime";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("datetime", &TradingTime::datetime),
            field<2>("num", &TradingTime::num),
        };
    }
};

// On the wire the market and code arrive apart (fields 1 and 3); fields 2, 4, 6 and 7 are
// read and used nowhere.
struct MainContractInfo {
    std::string order_book_id;  // "market.code", market in lower case
    int32_t date = 0;
    std::string market;  // wire only: the parts of `order_book_id`
    std::string code;

    static constexpr const char* py_name = "PyMainContractInfo";
    static constexpr auto fields() {
        return std::tuple{
            field("order_book_id", &MainContractInfo::order_book_id),
            field<5>("date", &MainContractInfo::date),
        };
    }
    static constexpr auto wire_only() {
        return std::tuple{wire::field<1>(&MainContractInfo::market, market_text), skip<2, std::string>,
                          wire::field<3>(&MainContractInfo::code), skip<4, std::string>, skip<6, double>,
                          skip<7, std::string>};
    }
    // ".rb2405" for an absent market.
    static void wire_settle(MainContractInfo& r, wire::Reader&) {
        r.order_book_id.clear();
        r.order_book_id.reserve(r.market.size() + 1 + r.code.size());
        r.order_book_id += r.market;
        r.order_book_id += '.';
        r.order_book_id += r.code;
    }
};

// A tradable instrument with its trading terms; field n feeds the n-th attribute. Its five
// dates stay integers.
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
            field<1>("market", &TargetInfo::market, market_text),
            field<2>("code", &TargetInfo::code),
            field<3>("name", &TargetInfo::name),
            field<4>("target_type", &TargetInfo::target_type),
            field<5>("multiple", &TargetInfo::multiple),
            field<6>("min_move", &TargetInfo::min_move),
            field<7>("trading_fee_open", &TargetInfo::trading_fee_open),
            field<8>("trading_fee_close", &TargetInfo::trading_fee_close),
            field<9>("trading_fee_close_today", &TargetInfo::trading_fee_close_today),
            field<10>("trading_fee_unit", &TargetInfo::trading_fee_unit),
            field<11>("long_margin", &TargetInfo::long_margin),
            field<12>("short_margin", &TargetInfo::short_margin),
            field<13>("option_type", &TargetInfo::option_type),
            field<14>("call_or_put", &TargetInfo::call_or_put),
            field<15>("listed_date", &TargetInfo::listed_date),
            field<16>("last_trading_date", &TargetInfo::last_trading_date),
            field<17>("de_listed_date", &TargetInfo::de_listed_date),
            field<18>("exercise_date", &TargetInfo::exercise_date),
            field<19>("delivery_date", &TargetInfo::delivery_date),
            field<20>("cm_unit", &TargetInfo::cm_unit),
            field<21>("exercise_price", &TargetInfo::exercise_price),
            field<22>("margin_unit", &TargetInfo::margin_unit),
        };
    }
};

// "GetStockInfo".
struct GetStockInfoReply {
    std::vector<StockInfo> stock_infos;

    static constexpr auto fields() { return std::tuple{wire::field<1>(&GetStockInfoReply::stock_infos)}; }
};

// "GetFutureInfo".
struct GetFutureInfoReply {
    std::vector<FutureInfo> future_infos;

    static constexpr auto fields() { return std::tuple{wire::field<1>(&GetFutureInfoReply::future_infos)}; }
};

// "GetFutureContracts".
struct GetFutureContractsReply {
    std::vector<CodeInfo> contracts;

    static constexpr auto fields() { return std::tuple{wire::field<1>(&GetFutureContractsReply::contracts)}; }
};

// "GetCodeList".
struct GetCodeListReply {
    std::vector<IndexCodeInfo> index_codes;

    static constexpr auto fields() { return std::tuple{wire::field<1>(&GetCodeListReply::index_codes)}; }
};

// "GetTradingTime".
struct GetTradingTimeReply {
    std::vector<TradingTime> trading_times;

    static constexpr auto fields() { return std::tuple{wire::field<1>(&GetTradingTimeReply::trading_times)}; }
};

// "GetMainContract".
struct GetMainContractReply {
    std::vector<MainContractInfo> contracts;

    static constexpr auto fields() { return std::tuple{wire::field<1>(&GetMainContractReply::contracts)}; }
};

// "GetTargetInfo".
struct GetTargetInfoReply {
    std::vector<TargetInfo> target_infos;

    static constexpr auto fields() { return std::tuple{wire::field<1>(&GetTargetInfoReply::target_infos)}; }
};

// "GetTradingDays": yyyymmdd integers in wire order.
struct GetTradingDaysReply {
    std::vector<std::int32_t> trading_days;

    static constexpr auto fields() { return std::tuple{wire::field<1>(&GetTradingDaysReply::trading_days)}; }
};

}  // namespace tavrix::records
