// The client calls of the task, strategy and person-factor services, one row each. Python-free,
// so the C++ units name the same rows the module functions make.
#pragma once

#include <string_view>

#include "calls/request_frame.h"
#include "records/reports.h"
#include "records/tasks.h"
#include "wire/task_messages.h"

namespace tavrix::api {

// Service names shared by the rows below. Each row pairs one of them with a method name, and its
// two template arguments fix the request type that is sent and the reply type that is decoded.
inline constexpr std::string_view kTaskService = "TaskService";
inline constexpr std::string_view kStrategyService = "StrategyService";
inline constexpr std::string_view kPersonFactorService = "PersonFactorService";

using calls::ServiceMethod;

// get_performance polls this every 0.3 s until the status is finished, failed or "no report"; an
// out-of-range status raises InternalFault.
inline constexpr ServiceMethod<wire::QueryTaskStatusRequest, wire::QueryTaskStatusReply> call_query_task_status{
    kTaskService, "QueryTaskStatus"};
// With void as the reply type the call yields no reply record, only whether it succeeded.
inline constexpr ServiceMethod<wire::OutputLogRequest, void> call_output_log{kTaskService, "OutputLog"};
inline constexpr ServiceMethod<wire::CreateTaskRequest, wire::TaskStatusEntryMessage> call_create_task{kTaskService,
                                                                                                       "CreateTask"};
// The two analysis rows take record types as requests, where the other rows take wire messages,
// and neither returns a reply body.
inline constexpr ServiceMethod<records::AnalyzeOrderRequest, void> call_analyze_order{kTaskService, "AnalyzeOrder"};
inline constexpr ServiceMethod<records::AnalyseFactorWithValueRequest, void> call_analyse_factor_with_value{
    kTaskService, "AnalyseFactorWithValue"};
// Both names-with-status rows use the same request and reply types; only the method name separates
// order analyses from factor analyses.
inline constexpr ServiceMethod<wire::PerformanceNamesWithStatusRequest, records::PerformanceNamesWithStatusReply>
    call_get_order_analysing_performance_names_with_status{kTaskService,
                                                           "GetOrderAnalysingPerformanceNamesWithStatus"};
inline constexpr ServiceMethod<wire::PerformanceNamesWithStatusRequest, records::PerformanceNamesWithStatusReply>
    call_get_factor_analysing_performance_names_with_status{kTaskService,
                                                            "GetFactorAnalysingPerformanceNamesWithStatus"};
// get_performance picks this row when a finished task reports type 1 and the factor row below for
// type 2; each request carries the task id with flag_3 set.
inline constexpr ServiceMethod<wire::GetPerformanceReportRequest, records::OrderPerformanceReport>
    call_get_order_performance_report{kTaskService, "GetOrderPerformanceReport"};
inline constexpr ServiceMethod<wire::GetPerformanceReportRequest, records::FactorPerformance>
    call_get_factor_performance_report{kTaskService, "GetFactorPerformanceReport"};

// One request form on two services, with two reply types.
inline constexpr ServiceMethod<wire::GetLocalByNameRequest, wire::StrategyLocalByNameReply>
    call_strategy_get_local_by_name{kStrategyService, "GetLocalByName"};
// The reply decodes as the factor form, so this row cannot stand in for the strategy row even
// though the request is the same.
inline constexpr ServiceMethod<wire::GetLocalByNameRequest, wire::FactorLocalByNameReply>
    call_person_factor_get_local_by_name{kPersonFactorService, "GetLocalByName"};
inline constexpr ServiceMethod<wire::SaveLocalValueRequest, void> call_save_local_value{kPersonFactorService,
                                                                                        "SaveLocalValue"};

}  // namespace tavrix::api
