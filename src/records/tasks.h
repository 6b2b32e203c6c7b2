// The inputs of the order and factor analyses, and the entry of the lists of finished
// analyses, with the messages that carry them.
//
// An input record is its own request message: its table numbers the wire fields, and its
// kinds bound the codes on the way out (the record keeps whatever the script set). A
// market text needs the interpreter's upper-casing to become its code, so a record that
// carries one holds the code in a wire-only member as well, which the module function
// fills from the text on its private copy right before the request is written.
#pragma once

#include "records/accounts.h"
#include "records/kinds.h"
#include "records/market.h"
#include "records/record_table.h"
#include "wire/task_messages.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace tavrix::records {

// The period codes (0 to 7), fq (0 to 2, 3 unset) and order modes (0 to 3) of an account.
inline constexpr std::uint8_t kAccountFqCount = 3;
inline constexpr std::uint8_t kOrderModeCount = 4;
// The codes with 1 and 2 as their only values (0 none): cash direction, factor direction,
// portfolio way. A bound of 3 keeps 1 and 2 and sends everything else as 0.
inline constexpr std::uint8_t kOneOrTwoCount = 3;
// Holding adjustment frequency: 1 to 4, 0 none.
inline constexpr std::uint8_t kHoldingAdjustCount = 5;

// The account settings of an order analysis; the AccountInfoMessage of AnalyzeOrderRequest.
// The seven fee and margin values are always sent, 0.0 included.
struct AccountInfo {
    std::string name;
    double valid_cash = 0.0;
    double init_cash = 0.0;
    std::int32_t frequency = 0;
    std::int32_t fq = 0;
    std::uint32_t fre_num = 0;
    std::string begin_date;
    std::string end_date;
    std::int32_t order_mode = 0;
    std::string benchmark;  // a free text, not parsed
    double cost_fee_stock = 0.0;
    double cost_fee_future = 0.0;
    double rate = 0.0;
    double slide_price = 0.0;
    double margin_multiply = 0.0;
    double margin = 0.0;
    double multiple = 0.0;

    static constexpr const char* py_name = "PyAccountInfo";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("name", &AccountInfo::name),
            field<2>("valid_cash", &AccountInfo::valid_cash),
            field<3>("init_cash", &AccountInfo::init_cash),
            field<4>("frequency", &AccountInfo::frequency, clamped<wire::kTaskFrequencyCount>),
            field<5>("fq", &AccountInfo::fq, optional_clamped<kAccountFqCount>),
            field<6>("fre_num", &AccountInfo::fre_num),
            field<7>("begin_date", &AccountInfo::begin_date),
            field<8>("end_date", &AccountInfo::end_date),
            field<9>("order_mode", &AccountInfo::order_mode, clamped<kOrderModeCount>),
            field<10>("benchmark", &AccountInfo::benchmark),
            field<11>("cost_fee_stock", &AccountInfo::cost_fee_stock, always),
            field<12>("cost_fee_future", &AccountInfo::cost_fee_future, always),
            field<13>("rate", &AccountInfo::rate, always),
            field<14>("slide_price", &AccountInfo::slide_price, always),
            field<15>("margin_multiply", &AccountInfo::margin_multiply, always),
            field<16>("margin", &AccountInfo::margin, always),
            field<17>("multiple", &AccountInfo::multiple, always),
        };
    }
};
using AccountInfoMessage = AccountInfo;

// One cash flow; the TradeCashFlowMessage of AnalyzeOrderRequest. The ids go out as their
// 64 bits.
struct TradeCashFlow {
    std::int64_t order_id = 0;
    std::int64_t cash_time = 0;
    std::int32_t cash_direction = 0;
    double amount = 0.0;

    static constexpr const char* py_name = "PyTradeCashFlow";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("order_id", &TradeCashFlow::order_id),
            field<2>("cash_time", &TradeCashFlow::cash_time),
            field<3>("cash_direction", &TradeCashFlow::cash_direction, clamped<kOneOrTwoCount>),
            field<4>("amount", &TradeCashFlow::amount),
        };
    }
};
using TradeCashFlowMessage = TradeCashFlow;

// One instrument's move; the TargetUpdownInfoMessage of AnalyzeOrderRequest. The market
// goes out as its code in the 12-value table (0 for a text naming none), always written.
struct TargetUpdownInfo {
    std::string market;
    std::string code;
    std::string name;
    double updown = 0.0;
    double last_price = 0.0;
    std::uint8_t market_number = 0;  // filled from `market` before sending

    static constexpr const char* py_name = "PyTargetUpdownInfo";
    static constexpr auto fields() {
        return std::tuple{
            field("market", &TargetUpdownInfo::market),
            field<2>("code", &TargetUpdownInfo::code),
            field<3>("name", &TargetUpdownInfo::name),
            field<4>("updown", &TargetUpdownInfo::updown),
            field<5>("last_price", &TargetUpdownInfo::last_price),
        };
    }
    static constexpr auto wire_only() {
        return std::tuple{wire::field<1>(&TargetUpdownInfo::market_number, optional_enum<kMarketCount>)};
    }
};
using TargetUpdownInfoMessage = TargetUpdownInfo;

// One order or trade of an order analysis (the AnalysisOrderMessage of fields 3 and 4): a
// whole private copy of the order record under the analysis numbering, which is not the
// numbering of the account replies that the record's own table reads. Every attribute but
// `account_id` goes out; the five codes are bounded to their value counts (out of range,
// negatives included, is not written) and the times go out as the texts they are. Fields
// 3 and 4 are never set, 5, 6 and 9 do not exist. `market_number` is filled from `market`
// before sending: a code of the 12-value table, 0 for a text naming none, always written.
struct AnalysisOrderMessage : Order {
    std::uint8_t market_number = 0;
    std::int64_t number_3 = 0;
    std::int64_t number_4 = 0;

    using M = AnalysisOrderMessage;
    static constexpr auto fields() {
        return std::tuple{wire::field<1>(&M::atm_order_id), wire::field<2>(&M::client_order_id),
                          wire::field<3>(&M::number_3), wire::field<4>(&M::number_4),
                          wire::field<7>(&M::market_number, wire::optional_enum<kMarketCount>),
                          wire::field<8>(&M::code),
                          wire::field<10>(&M::order_act, wire::optional_clamped<kOrderActCount>),
                          wire::field<11>(&M::order_ctg, wire::optional_clamped<kOrderCtgCount>),
                          wire::field<12>(&M::offset_flag, wire::optional_clamped<kOffsetFlagCount>),
                          wire::field<13>(&M::order_time_in_force, wire::optional_clamped<kTimeInForceCount>),
                          wire::field<14>(&M::create_time), wire::field<15>(&M::filled_time),
                          wire::field<16>(&M::price), wire::field<17>(&M::volume), wire::field<18>(&M::filled_price),
                          wire::field<19>(&M::volume_traded), wire::field<20>(&M::frozen_cash),
                          wire::field<21>(&M::frozen_volume),
                          wire::field<22>(&M::order_status, wire::optional_clamped<kOrderStatusCount>),
                          wire::field<23>(&M::order_tag), wire::field<24>(&M::exchange_notice),
                          wire::field<25>(&M::name)};
    }
    // The table above is the whole message: none of the order's wire-only fields.
    static constexpr auto wire_only() { return std::tuple{}; }
};

// The request of "AnalyzeOrder" (answered by a Status alone). The cash flows (field 5)
// precede the up/down entries (field 6) on the wire, the reverse of the function's
// argument order.
struct AnalyzeOrderRequest {
    std::int64_t task_id = 0;
    AccountInfo py_account;  // held directly: always written, even when it is empty
    std::vector<AnalysisOrderMessage> py_order_list;
    std::vector<AnalysisOrderMessage> py_trade_list;
    std::vector<TradeCashFlow> py_trade_cash_flow_list;
    std::vector<TargetUpdownInfo> py_target_updown_list;

    static constexpr auto fields() {
        return std::tuple{wire::field<1>(&AnalyzeOrderRequest::task_id),
                          wire::field<2>(&AnalyzeOrderRequest::py_account),
                          wire::field<3>(&AnalyzeOrderRequest::py_order_list),
                          wire::field<4>(&AnalyzeOrderRequest::py_trade_list),
                          wire::field<5>(&AnalyzeOrderRequest::py_trade_cash_flow_list),
                          wire::field<6>(&AnalyzeOrderRequest::py_target_updown_list)};
    }
};

// The parameters of a factor analysis; the AnalysisFactorTaskParamsMessage of
// AnalyseFactorWithValueRequest. `block`, `target_date`, `factor_name` and
// `analysis_cycle` are not sent, so the message's fields 1, 2, 3, 5 and 7 never are.
// (The factor-performance report carries the same record in a message of its own
// numbering.)
struct FactorTaskParams {
    std::string block;
    std::int32_t target_date = 0;
    std::string factor_name;
    MarketCode benchmark;
    std::int64_t team_num = 0;
    std::string analysis_cycle;
    std::int32_t begin_date = 0;
    std::int32_t end_date = 0;
    std::int32_t holding_adjust_fre = 0;
    std::int32_t factor_direct = 0;
    std::int64_t attenuation_cycle = 0;
    std::int32_t portfolio_way = 0;
    std::string industry_class;
    std::vector<std::int32_t> signal_list;
    wire::FactorMarketCodeMessage benchmark_code;  // filled from `benchmark` before sending

    static constexpr const char* py_name = "PyFactorTaskParams";
    static constexpr auto fields() {
        return std::tuple{
            field("block", &FactorTaskParams::block),
            field("target_date", &FactorTaskParams::target_date),
            field("factor_name", &FactorTaskParams::factor_name),
            field("benchmark", &FactorTaskParams::benchmark),
            field<6>("team_num", &FactorTaskParams::team_num),
            field("analysis_cycle", &FactorTaskParams::analysis_cycle),
            field<8>("begin_date", &FactorTaskParams::begin_date),
            field<9>("end_date", &FactorTaskParams::end_date),
            field<10>("holding_adjust_fre", &FactorTaskParams::holding_adjust_fre, clamped<kHoldingAdjustCount>),
            field<11>("factor_direct", &FactorTaskParams::factor_direct, clamped<kOneOrTwoCount>),
            field<12>("attenuation_cycle", &FactorTaskParams::attenuation_cycle),
            field<13>("portfolio_way", &FactorTaskParams::portfolio_way, clamped<kOneOrTwoCount>),
            field<14>("industry_class", &FactorTaskParams::industry_class),
            field<15>("signal_list", &FactorTaskParams::signal_list),
        };
    }
    static constexpr auto wire_only() {
        return std::tuple{wire::field<4>(&FactorTaskParams::benchmark_code)};
    }
};
using AnalysisFactorTaskParamsMessage = FactorTaskParams;

// The values of a factor for one instrument, the i-th for the i-th date of the list that
// travels with it; the AnalysisFactorValueMessage of AnalyseFactorWithValueRequest.
struct FactorValue {
    MarketCode market_code;
    std::vector<double> values;
    wire::FactorMarketCodeMessage market_code_message;  // filled from `market_code` before sending

    static constexpr const char* py_name = "PyFactorValue";
    static constexpr auto fields() {
        return std::tuple{
            field("market_code", &FactorValue::market_code),
            field<2>("values", &FactorValue::values),
        };
    }
    static constexpr auto wire_only() {
        return std::tuple{wire::field<1>(&FactorValue::market_code_message)};
    }
};
using AnalysisFactorValueMessage = FactorValue;

// The request of "AnalyseFactorWithValue" (answered by a Status alone).
struct AnalyseFactorWithValueRequest {
    std::int64_t task_id = 0;
    FactorTaskParams py_params;  // held directly: always written
    std::vector<std::int32_t> date_list;
    std::vector<FactorValue> py_factor_value_list;

    static constexpr auto fields() {
        return std::tuple{wire::field<1>(&AnalyseFactorWithValueRequest::task_id),
                          wire::field<2>(&AnalyseFactorWithValueRequest::py_params),
                          wire::field<3>(&AnalyseFactorWithValueRequest::date_list),
                          wire::field<4>(&AnalyseFactorWithValueRequest::py_factor_value_list)};
    }
};

// One finished analysis: entry field 2 is its id, field 1 its name; field 3 is read and
// dropped.
struct PerformanceBaseInfo {
    std::int64_t id = 0;
    std::string name;

    static constexpr const char* py_name = "PyPerformanceBaseInfo";
    static constexpr auto fields() {
        return std::tuple{
            field<2>("id", &PerformanceBaseInfo::id),
            field<1>("name", &PerformanceBaseInfo::name),
        };
    }
    static constexpr auto wire_only() { return std::tuple{skip<3, std::string>}; }
};

// The reply of both lists of finished analyses: one entry per analysis, in wire order.
struct PerformanceNamesWithStatusReply {
    std::vector<PerformanceBaseInfo> entries;

    static constexpr auto fields() { return std::tuple{wire::field<1>(&PerformanceNamesWithStatusReply::entries)}; }
};

}  // namespace tavrix::records
