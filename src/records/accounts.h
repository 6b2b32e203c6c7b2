// Simulated-account records: the accounts of the user, one account's equity, its positions
// and orders, and the pushed notice of an order's status change, with the replies that
// carry them. Pure C++: the pushed equity changes and order notices are decoded and
// converted here on the pipe task (accounts.cpp), never touching Python.
//
// The account messages hold the first nine market values (0 unknown, 1 SZSE to 8 GFEX, 9
// unset) and enums of their own widths; an entry holding an unset value that the record
// needs fails the whole call. The 64-bit ids are uint64 on the wire and int64 attributes
// of the same bits.
#pragma once

#include "records/kinds.h"
#include "records/record_table.h"
#include "wire/account_messages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tavrix::records {

// The widths of the account messages' enums; each one's unset value is its width. The
// order's own are those of the order insert_order sends (wire/account_messages.h).
inline constexpr std::uint8_t kAccountMarketCount = wire::kOrderMarketCount;  // 9: 0 to 8 GFEX
inline constexpr std::uint8_t kAccountTypeCount = 6;
inline constexpr std::uint8_t kAccountStatusCount = 3;
inline constexpr std::uint8_t kTradeWayCount = 1;
inline constexpr std::uint8_t kPositionDirCount = 4;
inline constexpr std::uint8_t kHedgeFlagCount = 5;
using wire::kOffsetFlagCount;
using wire::kOrderActCount;
using wire::kOrderCtgCount;
using wire::kOrderKind10Count;
using wire::kOrderKind14Count;
using wire::kOrderKind27Count;
using wire::kOrderStatusCount;
using wire::kTimeInForceCount;

// One account of the user (`AccountMessage`). Its field numbers are 1 to 4 and 9 to 15; the
// wire's 5 to 8 are unknown fields. `trade_way` has the single value 0, so every record
// made from a reply holds 0 there.
struct Account {
    std::int64_t id = 0;
    std::string name;
    std::int32_t account_type = 0;
    std::int64_t parent_id = 0;  // 0 when the entry has none
    std::string created_time;    // the terminal's text, as sent
    bool use_risk_expr = false;
    double risk_expr = 0.0;
    double cash_in = 0.0;
    std::int32_t trade_way = 0;
    std::int32_t status = 0;
    std::int64_t user_id = 0;
    std::optional<std::int64_t> parent_id_on_wire;  // wire only: present once read, 0 included

    static constexpr const char* py_name = "PyAccount";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("id", &Account::id, u64_id),
            field<2>("name", &Account::name),
            field<3>("account_type", &Account::account_type,
                     enum_code<kAccountTypeCount, "AccountMessage.account_type">),
            field("parent_id", &Account::parent_id),
            field<9>("created_time", &Account::created_time),
            field<10>("use_risk_expr", &Account::use_risk_expr),
            field<11>("risk_expr", &Account::risk_expr),
            field<12>("cash_in", &Account::cash_in),
            field<13>("trade_way", &Account::trade_way, enum_code<kTradeWayCount, "AccountMessage.trade_way">),
            field<14>("status", &Account::status, enum_code<kAccountStatusCount, "AccountMessage.status">),
            field<15>("user_id", &Account::user_id, u64_id),
        };
    }
    static constexpr auto wire_only() { return std::tuple{wire::field<4>(&Account::parent_id_on_wire)}; }
    static void wire_settle(Account& r, wire::Reader&) { r.parent_id = r.parent_id_on_wire.value_or(0); }
};

// The equity of one account (`AccountEquityMessage`): the reply of "GetAccountEquity" and
// the payload of "OneAccountEquityChange". Field n feeds the n-th attribute.
struct AccountEquityInfo {
    std::int64_t id = 0;
    std::string name;
    std::int32_t account_type = 0;
    std::int64_t user_id = 0;
    double valid_cash = 0.0;
    double order_frozen = 0.0;
    double total_margin_frozen = 0.0;
    double future_margin_frozen = 0.0;
    double options_margin_frozen = 0.0;
    double static_value = 0.0;
    double dynamic_equity = 0.0;
    double total_profit = 0.0;
    double total_holding_value = 0.0;
    double stock_holding_value = 0.0;
    double future_holding_value = 0.0;
    double options_holding_value = 0.0;
    double stock_float_profit = 0.0;
    double future_float_profit = 0.0;
    double options_float_profit = 0.0;
    double future_close_profit = 0.0;
    double today_commission_fee = 0.0;

    using R = AccountEquityInfo;
    static constexpr const char* py_name = "PyAccountEquityInfo";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("id", &R::id, u64_id),
            field<2>("name", &R::name),
            field<3>("account_type", &R::account_type,
                     enum_code<kAccountTypeCount, "AccountEquityMessage.account_type">),
            field<4>("user_id", &R::user_id, u64_id),
            field<5>("valid_cash", &R::valid_cash),
            field<6>("order_frozen", &R::order_frozen),
            field<7>("total_margin_frozen", &R::total_margin_frozen),
            field<8>("future_margin_frozen", &R::future_margin_frozen),
            field<9>("options_margin_frozen", &R::options_margin_frozen),
            field<10>("static_value", &R::static_value),
            field<11>("dynamic_equity", &R::dynamic_equity),
            field<12>("total_profit", &R::total_profit),
            field<13>("total_holding_value", &R::total_holding_value),
            field<14>("stock_holding_value", &R::stock_holding_value),
            field<15>("future_holding_value", &R::future_holding_value),
            field<16>("options_holding_value", &R::options_holding_value),
            field<17>("stock_float_profit", &R::stock_float_profit),
            field<18>("future_float_profit", &R::future_float_profit),
            field<19>("options_float_profit", &R::options_float_profit),
            field<20>("future_close_profit", &R::future_close_profit),
            field<21>("today_commission_fee", &R::today_commission_fee),
        };
    }
};

// One position of an account (`PositionMessage`). Field n feeds the n-th attribute; every
// figure is the terminal's, carried unchanged (volumes are doubles here).
struct Position {
    std::int64_t account_id = 0;
    std::string market;
    std::string code;
    std::int32_t position_dir = 0;
    std::int32_t hedge_flag = 0;
    std::int32_t position_date = 0;  // yyyymmdd
    double yd_position = 0.0;
    double position = 0.0;
    double long_frozen = 0.0;
    double short_frozen = 0.0;
    double long_close_order_frozen = 0.0;
    double short_close_order_frozen = 0.0;
    double long_frozen_amount = 0.0;
    double short_frozen_amount = 0.0;
    double open_volume = 0.0;
    double close_volume = 0.0;
    double open_amount = 0.0;
    double close_amount = 0.0;
    double position_cost = 0.0;
    double pre_margin = 0.0;
    double use_margin = 0.0;
    double frozen_margin = 0.0;
    double frozen_cash = 0.0;
    double frozen_commission = 0.0;
    double cash_in = 0.0;
    double commission = 0.0;
    double close_profit = 0.0;
    double position_profit = 0.0;
    double pre_settlement_price = 0.0;
    double settlement_price = 0.0;
    std::int32_t trading_day = 0;
    std::int64_t settlement_id = 0;
    double open_cost = 0.0;
    double exchange_margin = 0.0;
    double comb_position = 0.0;
    double comb_long_frozen = 0.0;
    double comb_short_frozen = 0.0;
    double close_profit_by_date = 0.0;
    double close_profit_by_trade = 0.0;
    double today_position = 0.0;
    double close_order_frozen = 0.0;
    double margin_rate_by_money = 0.0;
    double margin_rate_by_volume = 0.0;
    double strike_frozen = 0.0;
    double strike_frozen_amount = 0.0;
    double abandon_frozen = 0.0;
    double yd_strike_frozen = 0.0;
    std::int32_t precision = 0;
    std::int64_t trade_id = 0;

    using R = Position;
    static constexpr const char* py_name = "PyPosition";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("account_id", &R::account_id, u64_id),
            field<2>("market", &R::market, narrow_market_text<kAccountMarketCount, "PositionMessage.market">),
            field<3>("code", &R::code),
            field<4>("position_dir", &R::position_dir, enum_code<kPositionDirCount, "PositionMessage.position_dir">),
            field<5>("hedge_flag", &R::hedge_flag, enum_code<kHedgeFlagCount, "PositionMessage.hedge_flag">),
            field<6>("position_date", &R::position_date),
            field<7>("yd_position", &R::yd_position),
            field<8>("position", &R::position),
            field<9>("long_frozen", &R::long_frozen),
            field<10>("short_frozen", &R::short_frozen),
            field<11>("long_close_order_frozen", &R::long_close_order_frozen),
            field<12>("short_close_order_frozen", &R::short_close_order_frozen),
            field<13>("long_frozen_amount", &R::long_frozen_amount),
            field<14>("short_frozen_amount", &R::short_frozen_amount),
            field<15>("open_volume", &R::open_volume),
            field<16>("close_volume", &R::close_volume),
            field<17>("open_amount", &R::open_amount),
            field<18>("close_amount", &R::close_amount),
            field<19>("position_cost", &R::position_cost),
            field<20>("pre_margin", &R::pre_margin),
            field<21>("use_margin", &R::use_margin),
            field<22>("frozen_margin", &R::frozen_margin),
            field<23>("frozen_cash", &R::frozen_cash),
            field<24>("frozen_commission", &R::frozen_commission),
            field<25>("cash_in", &R::cash_in),
            field<26>("commission", &R::commission),
            field<27>("close_profit", &R::close_profit),
            field<28>("position_profit", &R::position_profit),
            field<29>("pre_settlement_price", &R::pre_settlement_price),
            field<30>("settlement_price", &R::settlement_price),
            field<31>("trading_day", &R::trading_day),
            field<32>("settlement_id", &R::settlement_id, u64_id),
            field<33>("open_cost", &R::open_cost),
            field<34>("exchange_margin", &R::exchange_margin),
            field<35>("comb_position", &R::comb_position),
            field<36>("comb_long_frozen", &R::comb_long_frozen),
            field<37>("comb_short_frozen", &R::comb_short_frozen),
            field<38>("close_profit_by_date", &R::close_profit_by_date),
            field<39>("close_profit_by_trade", &R::close_profit_by_trade),
            field<40>("today_position", &R::today_position),
            field<41>("close_order_frozen", &R::close_order_frozen),
            field<42>("margin_rate_by_money", &R::margin_rate_by_money),
            field<43>("margin_rate_by_volume", &R::margin_rate_by_volume),
            field<44>("strike_frozen", &R::strike_frozen),
            field<45>("strike_frozen_amount", &R::strike_frozen_amount),
            field<46>("abandon_frozen", &R::abandon_frozen),
            field<47>("yd_strike_frozen", &R::yd_strike_frozen),
            field<48>("precision", &R::precision),
            field<49>("trade_id", &R::trade_id, u64_id),
        };
    }
};

// One order of an account, as the replies carry it (`AccountOrderMessage`; the order that
// insert_order sends is wire::AccountOrderMessage). The attribute order is not the wire
// order: each field feeds the attribute of its own name. `name` is never filled from the
// wire. The three volumes are the wire's doubles cut to integers; the two times are the
// wire's milliseconds as texts. Numbers 7 and 18 are no fields of the message.
struct Order {
    std::int64_t account_id = 0;
    std::int64_t atm_order_id = 0;
    std::int64_t client_order_id = 0;
    std::string market;
    std::string code;
    std::string name;
    std::int32_t order_act = 0;
    std::int32_t order_ctg = 0;
    std::int32_t offset_flag = 0;
    std::int32_t order_time_in_force = 0;
    std::string create_time;
    std::string filled_time;
    double price = 0.0;
    std::int64_t volume = 0;
    double filled_price = 0.0;
    std::int64_t volume_traded = 0;
    double frozen_cash = 0.0;
    std::int64_t frozen_volume = 0;
    std::int32_t order_status = 0;
    std::string order_tag;
    std::string exchange_notice;

    using R = Order;
    static constexpr const char* py_name = "PyOrder";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("account_id", &R::account_id, u64_id),
            field<4>("atm_order_id", &R::atm_order_id, u64_id),
            field<5>("client_order_id", &R::client_order_id, u64_id),
            field<2>("market", &R::market, narrow_market_text<kAccountMarketCount, "AccountOrderMessage.market">),
            field<3>("code", &R::code),
            field("name", &R::name),
            field<11>("order_act", &R::order_act, enum_code<kOrderActCount, "AccountOrderMessage.order_act">),
            field<12>("order_ctg", &R::order_ctg, enum_code<kOrderCtgCount, "AccountOrderMessage.order_ctg">),
            field<13>("offset_flag", &R::offset_flag, enum_code<kOffsetFlagCount, "AccountOrderMessage.offset_flag">),
            field<15>("order_time_in_force", &R::order_time_in_force,
                      enum_code<kTimeInForceCount, "AccountOrderMessage.order_time_in_force">),
            field<16>("create_time", &R::create_time, millis_text),
            field<17>("filled_time", &R::filled_time, millis_text),
            field<19>("price", &R::price),
            field<20>("volume", &R::volume, saturating_volume),
            field<23>("filled_price", &R::filled_price),
            field<24>("volume_traded", &R::volume_traded, saturating_volume),
            field<21>("frozen_cash", &R::frozen_cash),
            field<22>("frozen_volume", &R::frozen_volume, saturating_volume),
            field<26>("order_status", &R::order_status,
                      enum_code<kOrderStatusCount, "AccountOrderMessage.order_status">),
            field<28>("order_tag", &R::order_tag),
            field<29>("exchange_notice", &R::exchange_notice),
        };
    }
    static constexpr auto wire_only() {
        return std::tuple{skip<6, std::int64_t>,
                          skip<8, std::int64_t>,
                          skip<9, std::string>,
                          skip<10, std::uint8_t, wire::EnumKind<kOrderKind10Count, true>>,
                          skip<14, std::uint8_t, wire::EnumKind<kOrderKind14Count, true>>,
                          skip<25, std::int32_t>,
                          skip<27, std::uint8_t, wire::EnumKind<kOrderKind27Count, true>>,
                          skip<30, bool>};
    }
};

// The pushed notice that an order changed its status (`OrderStatusChangeMessage`, the
// payload of "OneOrderStatusChange"). Field 1 is read and not kept. Never a module
// attribute: scripts only receive it.
struct OrderChangeInfo {
    std::int64_t account_id = 0;
    std::int64_t sys_id = 0;
    std::int64_t client_id = 0;

    static constexpr const char* py_name = "PyOrderChangeInfo";
    static constexpr auto fields() {
        return std::tuple{
            field<2>("account_id", &OrderChangeInfo::account_id, u64_id),
            field<3>("sys_id", &OrderChangeInfo::sys_id, u64_id),
            field<4>("client_id", &OrderChangeInfo::client_id, u64_id),
        };
    }
    static constexpr auto wire_only() { return std::tuple{skip<1, std::int64_t>}; }
};

// --- Replies ------------------------------------------------------------------------

// The page part of the position and order replies; read and kept, used by no function.
struct PageReplyMessage {
    std::uint32_t page_num = 0;
    std::uint32_t page_size = 0;
    std::uint32_t page_extra = 0;

    static constexpr auto fields() {
        return std::tuple{wire::field<1>(&PageReplyMessage::page_num), wire::field<2>(&PageReplyMessage::page_size),
                          wire::field<3>(&PageReplyMessage::page_extra)};
    }
};

// "GetAccountInfoByUser".
struct GetAccountInfoByUserReply {
    std::vector<Account> accounts;

    static constexpr auto fields() { return std::tuple{wire::field<1>(&GetAccountInfoByUserReply::accounts)}; }
};

// "GetAccountPosition". A second page part changes only the fields it carries.
struct GetAccountPositionReply {
    PageReplyMessage page;
    std::vector<Position> positions;

    static constexpr auto fields() {
        return std::tuple{wire::field<1>(&GetAccountPositionReply::page, wire::merged),
                          wire::field<2>(&GetAccountPositionReply::positions)};
    }
};

// "GetAccountOrder". A second page part changes only the fields it carries.
struct GetAccountOrderReply {
    PageReplyMessage page;
    std::vector<Order> orders;

    static constexpr auto fields() {
        return std::tuple{wire::field<1>(&GetAccountOrderReply::page, wire::merged),
                          wire::field<2>(&GetAccountOrderReply::orders)};
    }
};

// "GetSingleOrder": absent when the terminal has no such order. Each occurrence of the
// order replaces the one held (it is read into a fresh order, not merged).
struct GetSingleOrderReply {
    std::optional<Order> order;

    static constexpr auto fields() { return std::tuple{wire::field<1>(&GetSingleOrderReply::order)}; }
};

// "InsertOrder": the id the terminal gives the new order.
struct InsertOrderReply {
    std::int64_t new_order_id = 0;  // uint64 on the wire, the same bits

    static constexpr auto fields() { return std::tuple{wire::field<1>(&InsertOrderReply::new_order_id)}; }
};

// --- Pushed data (pipe task) ---------------------------------------------------------

// The record of a pushed payload, read to its end and settled; nothing when the payload
// does not decode or the record cannot hold it (an unset account type), with the reason
// in `why` when given. Never throws for what the payload holds.
std::optional<AccountEquityInfo> account_equity_of_push(wire::Reader& payload, std::string* why = nullptr);
std::optional<OrderChangeInfo> order_change_of_push(wire::Reader& payload, std::string* why = nullptr);

}  // namespace tavrix::records
