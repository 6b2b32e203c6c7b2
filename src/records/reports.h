// The two performance reports that "TaskService" hands out when an analysis is
// finished: the order-performance report (a tree of 22 records, four levels
// deep) and the factor- performance report (13 records of its own, with the
// factor parameters and a market code inside). Each record is its own wire
// message: the table numbers the fields, a singular section is held by value
// and merged into on every occurrence, and a list of sections keeps its
// elements in arrival order.
//
// Where a value changes form: the market of a holding and of the factor
// benchmark is the 9-value exchange enum, turned into its text; the report's
// parameters carry the record of the analysis inputs under a numbering of their
// own, with the three codes clamped on read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "records/kinds.h"
#include "records/market.h"
#include "records/record_table.h"
#include "records/tasks.h"
#include "wire/message.h"
#include "wire/task_messages.h"

namespace tavrix::records {

namespace kinds {

// The text of the unplaced market of a factor benchmark, the one refusal of a
// report.
std::string unplaced_benchmark_market_text();

// The 9-value exchange enum of the reports (0 unknown, 1 SZSE to 8 GFEX, 9 unset) as
// the lower-case text of that market ("" for 0). A number that has no place in the enum
// (NASDAQ, NYSE and AMEX included, and every negative one) is held as a mark while the
// decode runs. A holding keeps the mark for the caller to release (see
// release_unplaced_markets), which reports each one; a benchmark fails the conversion.
struct KeepUnsetMarket {
    // Doing nothing here leaves a mark in the holding's market text after the decode, so the
    // record still converts and release_unplaced_markets can later find and clear it.
    static void settle(std::string&, wire::Reader&) {}
};
// Number is the wire field that carries the market; reports.cpp tests marks through
// HoldingMarketTextSlot<1>, which has to stay in step with PRHoldInfo's field 1.
template <std::uint32_t Number>
using HoldingMarketTextSlot = MarkedMarketTextSlot<Number, wire::kFactorMarketCount, KeepUnsetMarket>;
// Same market mapping as a holding, but an unplaced number ends the conversion with
// unplaced_benchmark_market_text as the reason instead of leaving a mark behind.
template <std::uint32_t Number>
using BenchmarkMarketTextSlot =
    MarkedMarketTextSlot<Number, wire::kFactorMarketCount, FailUnsetMarket<unplaced_benchmark_market_text>>;

// The benchmark of the report's parameters: field 1 the 9-value market, field 2
// the code.
struct BenchmarkTable {
    // A wire table only, with no py_name and no attribute names, over MarketCode's members: here
    // field 1 is the enum number turned into text, where MarketCode's own table fills field 1
    // through the market_text kind.
    static constexpr auto fields() {
        return std::tuple{wire::field<1>(&MarketCode::market, NumberedKind<BenchmarkMarketTextSlot>{}),
                          wire::field<2>(&MarketCode::code)};
    }
};

// The parameters as the factor report numbers them (fields 1 to 14 in attribute
// order, unlike the analysis request). The three codes keep their values in
// range and read anything else as 0.
struct FactorReportParamsTable {
    using P = FactorTaskParams;
    // No names appear here, so the attributes and their Python names stay those of
    // FactorTaskParams; only the wire numbering is replaced when a FactorPerformance report fills
    // its param.
    static constexpr auto fields() {
        // Entries run 1 to 14 in member order; benchmark merges through BenchmarkTable, so a
        // repeated field 4 updates the held market and code, and an unplaced market there fails
        // the whole report.
        return std::tuple{wire::field<1>(&P::block), wire::field<2>(&P::target_date), wire::field<3>(&P::factor_name),
                          wire::field<4>(&P::benchmark, wire::merged_as<BenchmarkTable>),
                          wire::field<5>(&P::team_num), wire::field<6>(&P::analysis_cycle),
                          wire::field<7>(&P::begin_date), wire::field<8>(&P::end_date),
                          wire::field<9>(&P::holding_adjust_fre, wire::clamped<kHoldingAdjustCount>),
                          wire::field<10>(&P::factor_direct, wire::clamped<kOneOrTwoCount>),
                          wire::field<11>(&P::attenuation_cycle),
                          wire::field<12>(&P::portfolio_way, wire::clamped<kOneOrTwoCount>),
                          wire::field<13>(&P::industry_class), wire::field<14>(&P::signal_list)};
    }
};

}  // namespace kinds

// The market of a report holding: its text, or a mark for a number the enum has
// no place for, which get_performance releases.
inline constexpr NumberedKind<kinds::HoldingMarketTextSlot> holding_market_text{};
// The parameters of a factor report, numbered as that report numbers them.
inline constexpr wire::MergedAsKind<kinds::FactorReportParamsTable> factor_report_params{};

// --- The order-performance report
// ------------------------------------------------------

struct PRStrategyInfo {
    std::string name;
    double annu_return_rate = 0.0;
    double bm_profit_percent = 0.0;
    double alpha = 0.0;
    double beta = 0.0;
    double sharpe_ratio = 0.0;
    double info_ratio = 0.0;
    double max_draw_back_percent = 0.0;
    double adjusted_capital_turnover = 0.0;
    std::string draw_back_time;

    static constexpr const char* py_name = "PyPRStrategyInfo";
    // Ten fields numbered in member order, each filled by the common rule of its type;
    // draw_back_time stays the text the wire carries and is not read as a time.
    static constexpr auto fields() {
        return std::tuple{
            field<1>("name", &PRStrategyInfo::name),
            field<2>("annu_return_rate", &PRStrategyInfo::annu_return_rate),
            field<3>("bm_profit_percent", &PRStrategyInfo::bm_profit_percent),
            field<4>("alpha", &PRStrategyInfo::alpha),
            field<5>("beta", &PRStrategyInfo::beta),
            field<6>("sharpe_ratio", &PRStrategyInfo::sharpe_ratio),
            field<7>("info_ratio", &PRStrategyInfo::info_ratio),
            field<8>("max_draw_back_percent", &PRStrategyInfo::max_draw_back_percent),
            field<9>("adjusted_capital_turnover", &PRStrategyInfo::adjusted_capital_turnover),
            field<10>("draw_back_time", &PRStrategyInfo::draw_back_time),
        };
    }
};

// A one-section wrapper: strategy_info is merged, so if field 1 arrives twice, first with name and
// then with sharpe_ratio, the held info keeps the name and gains the ratio.
struct PRStrategyDetails {
    PRStrategyInfo strategy_info;

    static constexpr const char* py_name = "PyPRStrategyDetails";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("strategy_info", &PRStrategyDetails::strategy_info, merged),
        };
    }
};

// Figures of the whole run; a field absent from the wire leaves its zero default, so a begin_date
// of 0 cannot be told apart from a date that was not sent.
struct PRBasicInfo {
    double acc_profit_percent = 0.0;
    double annu_return_rate = 0.0;
    double max_draw_back_percent = 0.0;
    double init_cash = 0.0;
    double total_property = 0.0;
    std::int32_t begin_date = 0;
    std::int32_t end_date = 0;

    static constexpr const char* py_name = "PyPRBasicInfo";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("acc_profit_percent", &PRBasicInfo::acc_profit_percent),
            field<2>("annu_return_rate", &PRBasicInfo::annu_return_rate),
            field<3>("max_draw_back_percent", &PRBasicInfo::max_draw_back_percent),
            field<4>("init_cash", &PRBasicInfo::init_cash),
            field<5>("total_property", &PRBasicInfo::total_property),
            field<6>("begin_date", &PRBasicInfo::begin_date),
            field<7>("end_date", &PRBasicInfo::end_date),
        };
    }
};

// One point of a named curve; shared by PRTrendLineList, PRPeriod's month chart and
// PRStrategyAna's long and short equity lists, so a change here reaches all four lists.
struct PRTrendLine {
    std::string name;
    double net_value = 0.0;
    std::int32_t date = 0;

    static constexpr const char* py_name = "PyPRTrendLine";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("name", &PRTrendLine::name),
            field<2>("net_value", &PRTrendLine::net_value),
            field<3>("date", &PRTrendLine::date),
        };
    }
};

// The table declares only wire field 3; nothing here reads fields 1 or 2, and renumbering datas
// would make the points come from a different field.
struct PRTrendLineList {
    std::vector<PRTrendLine> datas;

    static constexpr const char* py_name = "PyPRTrendLineList";
    static constexpr auto fields() {
        return std::tuple{
            field<3>("datas", &PRTrendLineList::datas),
        };
    }
};

// basic_info merges every occurrence into one value, while each occurrence of field 2 appends a
// new curve, so three curves on the wire give net_curve_list three elements in arrival order.
struct PRTrend {
    PRBasicInfo basic_info;
    std::vector<PRTrendLineList> net_curve_list;

    static constexpr const char* py_name = "PyPRTrend";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("basic_info", &PRTrend::basic_info, merged),
            field<2>("net_curve_list", &PRTrend::net_curve_list),
        };
    }
};

// market goes through holding_market_text: after the decode it is the market's lower-case text, or
// a mark for an unplaced number, which release_unplaced_markets turns into the empty text.
struct PRHoldInfo {
    std::string market;
    std::string code;
    std::string name;
    std::string long_short_type;
    // A double here, while PRTradeInfo keeps its volume as an int64.
    double volume = 0.0;
    double price = 0.0;
    std::int32_t date = 0;

    static constexpr const char* py_name = "PyPRHoldInfo";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("market", &PRHoldInfo::market, holding_market_text),
            field<2>("code", &PRHoldInfo::code),
            field<3>("name", &PRHoldInfo::name),
            field<4>("long_short_type", &PRHoldInfo::long_short_type),
            field<5>("volume", &PRHoldInfo::volume),
            field<6>("price", &PRHoldInfo::price),
            field<7>("date", &PRHoldInfo::date),
        };
    }
};

// release_unplaced_markets walks stock_holding_list and then future_holding_list, which sets the
// order of the codes it returns.
struct PRHoldList {
    std::vector<PRHoldInfo> stock_holding_list;
    std::vector<PRHoldInfo> future_holding_list;

    static constexpr const char* py_name = "PyPRHoldList";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("stock_holding_list", &PRHoldList::stock_holding_list),
            field<2>("future_holding_list", &PRHoldList::future_holding_list),
        };
    }
};

// market here is field 2 and plain text by the common rule, not the enum of holdings, so trades
// never carry a mark and release_unplaced_markets does not visit them.
struct PRTradeInfo {
    std::int64_t order_id = 0;
    std::string market;
    std::string code;
    std::string name;
    std::string long_short_type;
    std::int64_t volume = 0;
    std::int64_t begin_time = 0;
    std::int64_t end_time = 0;
    double buy_price = 0.0;
    double sell_price = 0.0;

    static constexpr const char* py_name = "PyPRTradeInfo";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("order_id", &PRTradeInfo::order_id),
            field<2>("market", &PRTradeInfo::market),
            field<3>("code", &PRTradeInfo::code),
            field<4>("name", &PRTradeInfo::name),
            field<5>("long_short_type", &PRTradeInfo::long_short_type),
            field<6>("volume", &PRTradeInfo::volume),
            field<7>("begin_time", &PRTradeInfo::begin_time),
            field<8>("end_time", &PRTradeInfo::end_time),
            field<9>("buy_price", &PRTradeInfo::buy_price),
            field<10>("sell_price", &PRTradeInfo::sell_price),
        };
    }
};

// Stock and future trades, each list in arrival order; both lists sit under one merged PRTrade
// section.
struct PRTradeList {
    std::vector<PRTradeInfo> stock_trade_list;
    std::vector<PRTradeInfo> future_trade_list;

    static constexpr const char* py_name = "PyPRTradeList";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("stock_trade_list", &PRTradeList::stock_trade_list),
            field<2>("future_trade_list", &PRTradeList::future_trade_list),
        };
    }
};

// Both sections merge on repeated occurrences; this is the section release_unplaced_markets
// reaches through report.trade.hold_list.
struct PRTrade {
    PRHoldList hold_list;
    PRTradeList trade_list;

    static constexpr const char* py_name = "PyPRTrade";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("hold_list", &PRTrade::hold_list, merged),
            field<2>("trade_list", &PRTrade::trade_list, merged),
        };
    }
};

// Two int32 day values and two double amounts, fields 1 to 4 in member order, each left at zero
// when the wire omits it.
struct PRContinue {
    std::int32_t max_profit_day = 0;
    std::int32_t max_loss_day = 0;
    double max_profit_day_vol = 0.0;
    double max_loss_day_vol = 0.0;

    static constexpr const char* py_name = "PyPRContinue";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("max_profit_day", &PRContinue::max_profit_day),
            field<2>("max_loss_day", &PRContinue::max_loss_day),
            field<3>("max_profit_day_vol", &PRContinue::max_profit_day_vol),
            field<4>("max_loss_day_vol", &PRContinue::max_loss_day_vol),
        };
    }
};

// Nine trade statistics numbered 1 to 9 in member order; the counts and adjusted_turnover_day are
// int32, the ratios and averages doubles.
struct PRTotalTrade {
    std::int32_t total_trade_num = 0;
    std::int32_t no_close_trade_num = 0;
    std::int32_t profit_trade_num = 0;
    std::int32_t loss_trade_num = 0;
    double win_percent = 0.0;
    double avg_profit = 0.0;
    double avg_loss = 0.0;
    double profit_loss_ratio = 0.0;
    std::int32_t adjusted_turnover_day = 0;

    static constexpr const char* py_name = "PyPRTotalTrade";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("total_trade_num", &PRTotalTrade::total_trade_num),
            field<2>("no_close_trade_num", &PRTotalTrade::no_close_trade_num),
            field<3>("profit_trade_num", &PRTotalTrade::profit_trade_num),
            field<4>("loss_trade_num", &PRTotalTrade::loss_trade_num),
            field<5>("win_percent", &PRTotalTrade::win_percent),
            field<6>("avg_profit", &PRTotalTrade::avg_profit),
            field<7>("avg_loss", &PRTotalTrade::avg_loss),
            field<8>("profit_loss_ratio", &PRTotalTrade::profit_loss_ratio),
            field<9>("adjusted_turnover_day", &PRTotalTrade::adjusted_turnover_day),
        };
    }
};

// Both analyses are merged sections, fields 1 and 2, filled field by field across repeated
// occurrences.
struct PRTradeAna {
    PRContinue continue_analysis;
    PRTotalTrade total_trade_analysis;

    static constexpr const char* py_name = "PyPRTradeAna";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("continue_analysis", &PRTradeAna::continue_analysis, merged),
            field<2>("total_trade_analysis", &PRTradeAna::total_trade_analysis, merged),
        };
    }
};

// One month of results; month is kept as the text the wire carries, and trade_num is int32 while
// the amounts are doubles.
struct PRMonth {
    std::string month;
    double net_profit = 0.0;
    double net_profit_percent = 0.0;
    double gross_profit = 0.0;
    double gross_loss = 0.0;
    std::int32_t trade_num = 0;
    double win_percent = 0.0;

    static constexpr const char* py_name = "PyPRMonth";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("month", &PRMonth::month),
            field<2>("net_profit", &PRMonth::net_profit),
            field<3>("net_profit_percent", &PRMonth::net_profit_percent),
            field<4>("gross_profit", &PRMonth::gross_profit),
            field<5>("gross_loss", &PRMonth::gross_loss),
            field<6>("trade_num", &PRMonth::trade_num),
            field<7>("win_percent", &PRMonth::win_percent),
        };
    }
};

// Two independent lists: month rows in field 1 and chart points in field 2, which reuse
// PRTrendLine rather than a month type; nothing here pairs them.
struct PRPeriod {
    std::vector<PRMonth> month_analysis_list;
    std::vector<PRTrendLine> month_profit_chart_list;

    static constexpr const char* py_name = "PyPRPeriod";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("month_analysis_list", &PRPeriod::month_analysis_list),
            field<2>("month_profit_chart_list", &PRPeriod::month_profit_chart_list),
        };
    }
};

// Sixteen attributes from three entries: the run gives amounts_names[i] the value amounts[i] from
// wire field 1 + i, and two plain fields follow at 15 and 16.
struct PRSummary {
    // Index 4 is gross_loss, read from field 5; index 13 is paid_cost from field 14. Lengthening
    // the array would make the run reach field 15, which trading_days already takes.
    std::array<double, 14> amounts{};  // wire fields 1 to 14
    std::uint32_t trading_days = 0;
    std::int32_t total_object_num = 0;

    static constexpr const char* py_name = "PyPRSummary";
    // Names in element order; the array type fixes their count to match amounts, and their order
    // sets both which wire field each name gets and the order of to_dict keys and __str__ pieces.
    static constexpr std::array<const char*, 14> amounts_names{
        "init_cash",        "init_cash_return", "net_profit",
        "gross_profit",     "gross_loss",       "profit_factor",
        "long_net_profit",  "short_net_profit", "avg_year_net_profit_percent",
        "annu_return_rate", "max_draw_back",    "max_draw_back_percent",
        "paid_slide_price", "paid_cost",
    };
    // The run is walked by loops inside one entry, so for_each_attribute yields the fourteen
    // amounts first, then trading_days, then total_object_num.
    static constexpr auto fields() {
        return std::tuple{
            field_run<1>(amounts_names, &PRSummary::amounts),
            field<15>("trading_days", &PRSummary::trading_days),
            field<16>("total_object_num", &PRSummary::total_object_num),
        };
    }
};

// Five ratios, fields 1 to 5 in member order, each a double with a zero default.
struct PRRatio {
    double sharpe_ratio = 0.0;
    double calmar_ratio = 0.0;
    double sortino_ratio = 0.0;
    double net_profit_per_max_po_loss = 0.0;
    double cost_per_profit = 0.0;

    static constexpr const char* py_name = "PyPRRatio";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("sharpe_ratio", &PRRatio::sharpe_ratio),
            field<2>("calmar_ratio", &PRRatio::calmar_ratio),
            field<3>("sortino_ratio", &PRRatio::sortino_ratio),
            field<4>("net_profit_per_max_po_loss", &PRRatio::net_profit_per_max_po_loss),
            field<5>("cost_per_profit", &PRRatio::cost_per_profit),
        };
    }
};

// trading_days is uint32 here as in PRSummary, and max_recover_time an int64; max_draw_down_time
// stays text while avg_hold_time is a double.
struct PRTime {
    std::uint32_t trading_days = 0;
    double avg_hold_time = 0.0;
    std::string max_draw_down_time;
    std::int64_t max_recover_time = 0;

    static constexpr const char* py_name = "PyPRTime";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("trading_days", &PRTime::trading_days),
            field<2>("avg_hold_time", &PRTime::avg_hold_time),
            field<3>("max_draw_down_time", &PRTime::max_draw_down_time),
            field<4>("max_recover_time", &PRTime::max_recover_time),
        };
    }
};

// Three lists that append per occurrence, then three singular sections at fields 4 to 6 that
// merge; equity_loss_list holds whole curves, the other two lists single points.
struct PRStrategyAna {
    std::vector<PRTrendLine> long_equity_list;
    std::vector<PRTrendLine> short_equity_list;
    std::vector<PRTrendLineList> equity_loss_list;
    PRSummary summary;
    PRRatio ratio;
    PRTime time;

    static constexpr const char* py_name = "PyPRStrategyAna";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("long_equity_list", &PRStrategyAna::long_equity_list),
            field<2>("short_equity_list", &PRStrategyAna::short_equity_list),
            field<3>("equity_loss_list", &PRStrategyAna::equity_loss_list),
            field<4>("summary", &PRStrategyAna::summary, merged),
            field<5>("ratio", &PRStrategyAna::ratio, merged),
            field<6>("time", &PRStrategyAna::time, merged),
        };
    }
};

// All seventeen scores are one run: scores[i] is attribute scores_names[i] from wire field 1 + i,
// so strategy_score, index 8, comes from field 9 and obj_profit_score from field 17.
struct PRScore {
    std::array<double, 17> scores{};  // wire fields 1 to 17

    static constexpr const char* py_name = "PyPRScore";
    // Reordering these names keeps each value's wire field but attaches it to another name.
    static constexpr std::array<const char*, 17> scores_names{
        "net_profit_ability_score", "risk_control_ability_score", "extra_return_ability_score",
        "attack_ability_score",     "defense_ability_score",      "chose_object_ability_score",
        "chose_time_ability_score", "continue_profit_score",      "strategy_score",
        "profit_risk_score",        "attack_and_defense_score",   "profit_allocation_score",
        "annual_return_score",      "stable_profit_score",        "extra_change_p_score",
        "allocation_score",         "obj_profit_score",
    };
    static constexpr auto fields() {
        return std::tuple{
            field_run<1>(scores_names, &PRScore::scores),
        };
    }
};

// Root of the order report: id, name and analysist_time are plain fields 1, 2 and 10, and fields 3
// to 9 are merged sections. After decoding, release_unplaced_markets clears any holding's mark.
struct OrderPerformanceReport {
    std::int64_t id = 0;
    std::string name;
    PRStrategyDetails strategy_details;
    PRTrend trend;
    PRTrade trade;
    PRTradeAna trade_ana;
    PRPeriod period;
    PRStrategyAna strategy_ana;
    PRScore score;
    std::string analysist_time;

    static constexpr const char* py_name = "PyOrderPerformanceReport";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("id", &OrderPerformanceReport::id),
            field<2>("name", &OrderPerformanceReport::name),
            field<3>("strategy_details", &OrderPerformanceReport::strategy_details, merged),
            field<4>("trend", &OrderPerformanceReport::trend, merged),
            field<5>("trade", &OrderPerformanceReport::trade, merged),
            field<6>("trade_ana", &OrderPerformanceReport::trade_ana, merged),
            field<7>("period", &OrderPerformanceReport::period, merged),
            field<8>("strategy_ana", &OrderPerformanceReport::strategy_ana, merged),
            field<9>("score", &OrderPerformanceReport::score, merged),
            field<10>("analysist_time", &OrderPerformanceReport::analysist_time),
        };
    }
};

// The holdings of `report` whose market had no place in the enum get the empty
// market; gives their codes, in list order (stock holdings first), for the
// caller to report.
std::vector<std::string> release_unplaced_markets(OrderPerformanceReport& report);

// --- The factor-performance report
// -----------------------------------------------------

struct FactorCombinPerformance {
    // Five figures of the combined portfolio, fields 1 to 5; unlike FactorFactorPerformance it
    // carries annual_turn_over_rate at field 3, which puts ir and ic at 4 and 5.
    double accumulate_yield = 0.0;
    double active_annual_yield = 0.0;
    double annual_turn_over_rate = 0.0;
    double ir = 0.0;
    double ic = 0.0;

    static constexpr const char* py_name = "PyFactorCombinPerformance";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("accumulate_yield", &FactorCombinPerformance::accumulate_yield),
            field<2>("active_annual_yield", &FactorCombinPerformance::active_annual_yield),
            field<3>("annual_turn_over_rate", &FactorCombinPerformance::annual_turn_over_rate),
            field<4>("ir", &FactorCombinPerformance::ir),
            field<5>("ic", &FactorCombinPerformance::ic),
        };
    }
};

// Four figures numbered 1 to 4; ir and ic sit at 3 and 4 here, one lower than in
// FactorCombinPerformance, so the two tables cannot share numbers.
struct FactorFactorPerformance {
    double accumulate_yield = 0.0;
    double active_annual_yield = 0.0;
    double ir = 0.0;
    double ic = 0.0;

    static constexpr const char* py_name = "PyFactorFactorPerformance";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("accumulate_yield", &FactorFactorPerformance::accumulate_yield),
            field<2>("active_annual_yield", &FactorFactorPerformance::active_annual_yield),
            field<3>("ir", &FactorFactorPerformance::ir),
            field<4>("ic", &FactorFactorPerformance::ic),
        };
    }
};

// Wrapping one double list in a record lets team_yield hold a list of lists, one GroupedTeamYield
// per occurrence of field 9.
struct GroupedTeamYield {
    std::vector<double> yields;

    static constexpr const char* py_name = "PyGroupedTeamYield";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("yields", &GroupedTeamYield::yields),
        };
    }
};

// The same wrapping for turn_over_rate, field 11 of FactorPerformance; yields and rates append in
// arrival order.
struct GroupedTurnOverRate {
    std::vector<double> rates;

    static constexpr const char* py_name = "PyGroupedTurnOverRate";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("rates", &GroupedTurnOverRate::rates),
        };
    }
};

// One entry of a day's value list: range_list in field 1 appends its doubles in order, and value
// in field 2 defaults to zero.
struct FactroValue {
    std::vector<double> range_list;
    double value = 0.0;

    static constexpr const char* py_name = "PyFactroValue";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("range_list", &FactroValue::range_list),
            field<2>("value", &FactroValue::value),
        };
    }
};

// day is int32 and value_list appends one FactroValue per occurrence of field 2; values_by_date in
// FactorPerformance holds one of these per occurrence of its field 13.
struct FactorValueList {
    std::int32_t day = 0;
    std::vector<FactroValue> value_list;

    static constexpr const char* py_name = "PyFactorValueList";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("day", &FactorValueList::day),
            field<2>("value_list", &FactorValueList::value_list),
        };
    }
};

// One industry row with three doubles at fields 2 to 4, after the industry text in field 1.
struct FactorValueByIndustryUnit {
    std::string industry;
    double value_20 = 0.0;
    double value_50 = 0.0;
    double value_80 = 0.0;

    static constexpr const char* py_name = "PyFactorValueByIndustryUnit";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("industry", &FactorValueByIndustryUnit::industry),
            field<2>("value_20", &FactorValueByIndustryUnit::value_20),
            field<3>("value_50", &FactorValueByIndustryUnit::value_50),
            field<4>("value_80", &FactorValueByIndustryUnit::value_80),
        };
    }
};

// day plus a list of industry rows, appended in arrival order; FactorPerformance field 14 holds
// one per occurrence.
struct FactorValueByIndustry {
    std::int32_t day = 0;
    std::vector<FactorValueByIndustryUnit> value_unit_list;

    static constexpr const char* py_name = "PyFactorValueByIndustry";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("day", &FactorValueByIndustry::day),
            field<2>("value_unit_list", &FactorValueByIndustry::value_unit_list),
        };
    }
};

// day and two doubles, fields 1 to 3; grouped under a style text in FactorCorrSignValue.
struct FactorCorrSignUnit {
    std::int32_t day = 0;
    double correlation = 0.0;
    double significant = 0.0;

    static constexpr const char* py_name = "PyFactorCorrSignUnit";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("day", &FactorCorrSignUnit::day),
            field<2>("correlation", &FactorCorrSignUnit::correlation),
            field<3>("significant", &FactorCorrSignUnit::significant),
        };
    }
};

// style text in field 1 and its units appended from field 2; style_correlation, field 15, holds
// one per occurrence.
struct FactorCorrSignValue {
    std::string style;
    std::vector<FactorCorrSignUnit> values_list;

    static constexpr const char* py_name = "PyFactorCorrSignValue";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("style", &FactorCorrSignValue::style),
            field<2>("values_list", &FactorCorrSignValue::values_list),
        };
    }
};

// Industry text and a double at fields 1 and 2, listed by icir_by_industry, field 16.
struct FactorICIRByIndustry {
    std::string industry;
    double value = 0.0;

    static constexpr const char* py_name = "PyFactorICIRByIndustry";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("industry", &FactorICIRByIndustry::industry),
            field<2>("value", &FactorICIRByIndustry::value),
        };
    }
};

// Period text and a double at fields 1 and 2, listed by ic_recession, field 17; period is kept as
// sent, not parsed.
struct FactorICRecession {
    std::string period;
    double value = 0.0;

    static constexpr const char* py_name = "PyFactorICRecession";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("period", &FactorICRecession::period),
            field<2>("value", &FactorICRecession::value),
        };
    }
};

// Root of the factor report. param is filled through FactorReportParamsTable's numbering, so an
// unplaced benchmark market fails the whole report with unplaced_benchmark_market_text as the
// reason; combin_perm and factor_perm merge.
struct FactorPerformance {
    std::int32_t factor_id = 0;
    FactorTaskParams param;
    FactorCombinPerformance combin_perm;
    FactorFactorPerformance factor_perm;
    // The double and int32 lists are each read alone; this record does not check that time_line
    // and the yield lists have the same length.
    std::vector<std::int32_t> time_line;
    std::vector<double> bench_mark_yield;
    std::vector<double> combin_yield;
    std::vector<double> factor_yield;
    std::vector<GroupedTeamYield> team_yield;
    std::vector<double> extra_yield;
    std::vector<GroupedTurnOverRate> turn_over_rate;
    std::vector<double> rank_ic;
    std::vector<FactorValueList> values_by_date;
    std::vector<FactorValueByIndustry> industry_dist_by_date;
    std::vector<FactorCorrSignValue> style_correlation;
    std::vector<FactorICIRByIndustry> icir_by_industry;
    std::vector<FactorICRecession> ic_recession;
    // Two int32 day lists at fields 18 and 19, each appended in arrival order and not checked
    // against time_line.
    std::vector<std::int32_t> real_holding_adjust_day;
    std::vector<std::int32_t> real_trading_day;

    static constexpr const char* py_name = "PyFactorPerformance";
    static constexpr auto fields() {
        return std::tuple{
            field<1>("factor_id", &FactorPerformance::factor_id),
            field<2>("param", &FactorPerformance::param, factor_report_params),
            field<3>("combin_perm", &FactorPerformance::combin_perm, merged),
            field<4>("factor_perm", &FactorPerformance::factor_perm, merged),
            field<5>("time_line", &FactorPerformance::time_line),
            field<6>("bench_mark_yield", &FactorPerformance::bench_mark_yield),
            field<7>("combin_yield", &FactorPerformance::combin_yield),
            field<8>("factor_yield", &FactorPerformance::factor_yield),
            field<9>("team_yield", &FactorPerformance::team_yield),
            field<10>("extra_yield", &FactorPerformance::extra_yield),
            field<11>("turn_over_rate", &FactorPerformance::turn_over_rate),
            field<12>("rank_ic", &FactorPerformance::rank_ic),
            field<13>("values_by_date", &FactorPerformance::values_by_date),
            field<14>("industry_dist_by_date", &FactorPerformance::industry_dist_by_date),
            field<15>("style_correlation", &FactorPerformance::style_correlation),
            field<16>("icir_by_industry", &FactorPerformance::icir_by_industry),
            field<17>("ic_recession", &FactorPerformance::ic_recession),
            field<18>("real_holding_adjust_day", &FactorPerformance::real_holding_adjust_day),
            field<19>("real_trading_day", &FactorPerformance::real_trading_day),
        };
    }
};

}  // namespace tavrix::records
