// The task functions and the analysis inputs. Each checks its arguments in
// signature order, builds its request from private copies of the records it was
// given, and makes one call while the calling thread waits; every check runs
// before anything is sent.
#include "api/task_service.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/call_helpers.h"
#include "api/performance.h"
#include "api/task_calls.h"
#include "calls/blocking_call.h"
#include "py/codes.h"
#include "py/function.h"
#include "py/record_object.h"
#include "records/accounts.h"
#include "records/market.h"
#include "records/reports.h"
#include "records/tasks.h"
#include "wire/task_messages.h"

namespace tavrix::api {

// Parses the market text and clamps the code: any code at or above wire::kFactorMarketCount
// becomes kFactorMarketCount itself, so every value past the factor range collapses onto that one
// value.
std::uint8_t factor_market_of(std::string_view market) {
    const auto code = static_cast<std::uint8_t>(py::parse_market(market));
    return code < wire::kFactorMarketCount ? code : wire::kFactorMarketCount;
}

wire::FactorMarketCodeMessage factor_market_code_of(const records::MarketCode& market_code) {
    // Only the market text is translated; the code text is passed into the message unchanged.
    return wire::FactorMarketCodeMessage{factor_market_of(market_code.market), market_code.code};
}

namespace {

// Shared by the three create functions. An empty reply becomes py::raised, and only the reply's id
// goes back to the caller.
py::Result<std::int64_t> created_task_id(wire::CreateTaskRequest& request) {
    auto reply = call(call_create_task, request);
    if (!reply) return py::raised;
    return reply->id;
}

// The log text is moved into the request, and the result of call is returned as the function's own
// result.
constexpr auto output_log =
    module_function("output_log", params("task_id", "log"), [](std::int64_t task_id, std::string log) {
        wire::OutputLogRequest request{task_id, std::move(log)};
        return call(call_output_log, request);
    });

// One bare frame carrying the id; nothing is awaited and a lost link is not
// reported.
constexpr auto set_task_id = module_function("set_task_id", params("task_id"), [](std::int64_t task_id) {
    // The signed id is reinterpreted as unsigned, so -1 goes out as 18446744073709551615. The bool
    // from the send is dropped, and a call from a run time thread throws std::logic_error.
    calls::send_task_mark_blocking(static_cast<std::uint64_t>(task_id));
});

constexpr auto create_strategy_task = module_function(
    "create_strategy_task", params("strategy_id", "name", "frequency", "frequency_num", "begin_date", "end_date"),
    [](std::int64_t strategy_id, std::string name, std::int32_t frequency, std::int32_t frequency_num,
       std::int32_t begin_date, std::int32_t end_date) {
        // Only the fields set below are filled; targets and account_ids keep the request's
        // defaults for this kind.
        wire::CreateTaskRequest request;
        request.name = std::move(name);
        request.task_kind = wire::kStrategyTask;
        request.strategy_id = strategy_id;
        request.frequency = frequency;
        request.frequency_num = frequency_num;
        request.begin_date = begin_date;
        request.end_date = end_date;
        return created_task_id(request);
    });

// No end date: a real-trade task runs on.
constexpr auto create_realtrade_task = module_function(
    "create_realtrade_task",
    params("strategy_id", "name", "frequency", "frequency_num", "begin_date", "targets", "account_ids"),
    [](std::int64_t strategy_id, std::string name, std::int32_t frequency, std::int32_t frequency_num,
       std::int32_t begin_date, std::vector<std::string> targets, std::vector<std::int64_t> account_ids) {
        // Same as the strategy task, plus the targets and account ids moved in. end_date keeps the
        // request's default.
        wire::CreateTaskRequest request;
        request.name = std::move(name);
        request.task_kind = wire::kRealTradeTask;
        request.strategy_id = strategy_id;
        request.frequency = frequency;
        request.frequency_num = frequency_num;
        request.begin_date = begin_date;
        request.targets = std::move(targets);
        request.account_ids = std::move(account_ids);
        return created_task_id(request);
    });

// The factor id is 32 bits wide here, widened with its sign.
constexpr auto create_factor_task =
    module_function("create_factor_task", params("factor_id", "name"), [](std::int32_t factor_id, std::string name) {
        wire::CreateTaskRequest request;
        request.name = std::move(name);
        request.task_kind = wire::kFactorTask;
        // The factor id travels in the strategy_id field, so -5 arrives as -5 in 64 bits.
        request.strategy_id = factor_id;
        return created_task_id(request);
    });

// The code of a market text in the 12-value table; 0 (written) for a text naming none.
std::uint8_t market_number_of(std::string_view market) {
    // Unlike factor_market_of, there is no clamp here: the parsed code is cast straight to eight
    // bits.
    return static_cast<std::uint8_t>(py::parse_market(market));
}

records::AnalysisOrderMessage analysis_order_message_of(records::Order order) {
    // The order is moved into the message first, so market_number is read from the message's own
    // copy of the market text.
    records::AnalysisOrderMessage message{std::move(order)};
    message.market_number = market_number_of(message.market);
    return message;
}

std::vector<records::AnalysisOrderMessage> analysis_orders_of(std::vector<records::Order> orders) {
    std::vector<records::AnalysisOrderMessage> messages;
    // One message per order, in the same order; an empty list gives an empty vector.
    messages.reserve(orders.size());
    for (records::Order& order : orders) messages.push_back(analysis_order_message_of(std::move(order)));
    return messages;
}

// The up/down entries and the cash flows arrive in the reverse of their wire order; the
// request's field numbers put the cash flows (5) first.
constexpr auto analysis_order = module_function(
    "analysis_order",
    params("task_id", "py_account", "py_order_list", "py_trade_list", "py_target_updown_list",
           "py_trade_cash_flow_list"),
    [](std::int64_t task_id, records::AccountInfo py_account, std::vector<records::Order> py_order_list,
       std::vector<records::Order> py_trade_list, std::vector<records::TargetUpdownInfo> py_target_updown_list,
       std::vector<records::TradeCashFlow> py_trade_cash_flow_list) {
        records::AnalyzeOrderRequest request;
        request.task_id = task_id;
        request.py_account = std::move(py_account);
        request.py_trade_list = analysis_orders_of(std::move(py_trade_list));
        request.py_order_list = analysis_orders_of(std::move(py_order_list));
        request.py_target_updown_list = std::move(py_target_updown_list);
        // Each entry is updated in place after the list has moved into the request, filling
        // market_number from that entry's own market text.
        for (records::TargetUpdownInfo& target : request.py_target_updown_list) {
            target.market_number = market_number_of(target.market);
        }
        request.py_trade_cash_flow_list = std::move(py_trade_cash_flow_list);
        return call(call_analyze_order, request);
    });

constexpr auto analysis_factor =
    module_function("analysis_factor", params("task_id", "py_params", "date_list", "py_factor_value_list"),
                    [](std::int64_t task_id, records::FactorTaskParams py_params, std::vector<std::int32_t> date_list,
                       std::vector<records::FactorValue> py_factor_value_list) {
                        records::AnalyseFactorWithValueRequest request;
                        request.task_id = task_id;
                        request.py_params = std::move(py_params);
                        // Read after py_params has moved in, so the benchmark text comes from the
                        // request's copy. Any benchmark_code given by the caller is overwritten.
                        request.py_params.benchmark_code = factor_market_code_of(request.py_params.benchmark);
                        request.date_list = std::move(date_list);
                        request.py_factor_value_list = std::move(py_factor_value_list);
                        // Each value gets a market_code_message made from its market_code,
                        // replacing whatever the caller put there.
                        for (records::FactorValue& value : request.py_factor_value_list) {
                            value.market_code_message = factor_market_code_of(value.market_code);
                        }
                        return call(call_analyse_factor_with_value, request);
                    });

// Both lists ask for the analyses whose status is "finished".
template <const auto& Method>
Ref finished_analyses() {
    // The request carries only the finished status, so both lists filter on the same value.
    const wire::PerformanceNamesWithStatusRequest request{wire::kTaskFinished};
    // Method is a template parameter bound to a call row, so each list function instantiates its
    // own copy of this body.
    auto reply = call(Method, request);
    // A failed call returns py::raised before any list is built.
    if (!reply) return py::raised;
    // The reply's entries are moved into the returned list without copying.
    return list_of(std::move(reply->entries));
}

constexpr auto get_tab_strategy_id = module_function("get_tab_strategy_id", params(), [] {
    return finished_analyses<call_get_order_analysing_performance_names_with_status>();
});

constexpr auto get_tab_factor_id = module_function("get_tab_factor_id", params(), [] {
    return finished_analyses<call_get_factor_analysing_performance_names_with_status>();
});

// Adds record classes in the order given.
template <class... R>
void add_record_classes(PyObject* module) {
    (py::add_record_class<R>(module), ...);
}

}  // namespace

void register_task_service(PyObject* module) {
    using py::add_functions;
    using py::add_record_class;
    // Each group of record classes is added just before the function that takes them, and the task
    // functions come first.
    add_functions<output_log, set_task_id, create_strategy_task, create_realtrade_task, create_factor_task>(module);
    // Order, TargetUpdownInfo, TradeCashFlow and AccountInfo are the argument types of
    // analysis_order.
    add_record_class<records::Order>(module);
    add_record_class<records::TargetUpdownInfo>(module);
    add_record_class<records::TradeCashFlow>(module);
    add_record_class<records::AccountInfo>(module);
    add_functions<analysis_order>(module);
    // FactorTaskParams, MarketCode and FactorValue are the argument types of analysis_factor.
    add_record_class<records::FactorTaskParams>(module);
    add_record_class<records::MarketCode>(module);
    add_record_class<records::FactorValue>(module);
    add_functions<analysis_factor>(module);
    // The parts of each report before the report itself; PyFactroValue, a part of
    // the factor report, is handed out inside it and never added.
    add_record_classes<records::PRStrategyInfo, records::PRStrategyDetails, records::PRBasicInfo, records::PRTrendLine,
                       records::PRTrendLineList, records::PRTrend, records::PRHoldInfo, records::PRHoldList,
                       records::PRTradeInfo, records::PRTradeList, records::PRTrade, records::PRContinue,
                       records::PRTotalTrade, records::PRTradeAna, records::PRMonth, records::PRPeriod,
                       records::PRSummary, records::PRRatio, records::PRTime, records::PRStrategyAna, records::PRScore,
                       records::OrderPerformanceReport, records::FactorCombinPerformance,
                       records::FactorFactorPerformance, records::GroupedTeamYield, records::GroupedTurnOverRate,
                       records::FactorValueList, records::FactorValueByIndustryUnit, records::FactorValueByIndustry,
                       records::FactorCorrSignUnit, records::FactorCorrSignValue, records::FactorICIRByIndustry,
                       records::FactorICRecession, records::FactorPerformance>(module);
    // Added after every report part and before add_get_performance, which follows it here.
    add_record_class<records::PerformanceBaseInfo>(module);
    add_get_performance(module);
    // The two finished-analysis lists are the last items added.
    add_functions<get_tab_strategy_id, get_tab_factor_id>(module);
}

}  // namespace tavrix::api
