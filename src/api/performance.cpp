// get_performance: waits for a task's analysis and hands out its report as one
// record tree. The status is asked for again every 0.3 s while the task runs,
// each time as a new call; the interpreter lock stays held through the calls
// and the pauses alike, and signals are let through between the polls.
#include "api/performance.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

#include "api/call_helpers.h"
#include "api/task_calls.h"
#include "calls/blocking_call.h"
#include "log/log.h"
#include "py/function.h"
#include "py/guard.h"
#include "py/record_object.h"
#include "records/reports.h"
#include "util/errors.h"
#include "wire/task_messages.h"

namespace tavrix::api {

namespace {

constexpr auto kStatusPollPause = std::chrono::milliseconds(300);
constexpr std::string_view kReportErrorPrefix = "获取报告错误：";

// Status codes of a task as the status reply carries them.
constexpr std::uint8_t kNoReport = 0;
constexpr std::uint8_t kTaskFailed = 5;
constexpr std::uint8_t kOrderReport = 1;
constexpr std::uint8_t kFactorReport = 2;

// A report call: any failure of the call, an undecodable report included, and
// the one refusal of a decoded report (a benchmark market with no place in its
// enum) raise "获取报告错误：" and the text.
template <class Reply>
py::Result<Reply> fetch_report(const calls::ServiceMethod<wire::GetPerformanceReportRequest, Reply>& method,
                               std::int64_t task_id) {
    wire::GetPerformanceReportRequest request;
    request.task_id = task_id;
    request.flag_3 = true;
    calls::ServiceCallResult<Reply> result = calls::call_blocking(method, request);
    if (!result.ok()) return raise_call_failure(result, kReportErrorPrefix, true);
    return std::move(result).reply();
}

Ref order_report(std::int64_t task_id) {
    auto report = fetch_report(call_get_order_performance_report, task_id);
    if (!report) return py::raised;
    // A holding whose exchange has no place in the report's enum keeps its place
    // in the report, with no market; each one is told in the log.
    for (const std::string& code : records::release_unplaced_markets(*report)) {
        TAVRIX_LOG_INFO("report holding ", code, " has a market outside the exchange table; its market is left empty");
    }
    return py::create_record_object(std::move(*report));
}

Ref factor_report(std::int64_t task_id) {
    auto report = fetch_report(call_get_factor_performance_report, task_id);
    if (!report) return py::raised;
    return py::create_record_object(std::move(*report));
}

constexpr auto get_performance =
    py::module_function("get_performance", py::params("task_id"), [](std::int64_t task_id) -> Ref {
        const wire::QueryTaskStatusRequest request{task_id};
        for (;;) {
            auto reply = call(call_query_task_status, request);
            if (!reply) return py::raised;
            const wire::QueryTaskStatusReply& status = *reply;
            if (status.status == kNoReport) throw value_error("绩效不存在！");
            if (status.status == kTaskFailed) throw value_error(status.error_text);
            if (status.status >= wire::kTaskStatusCount) {
                throw InternalFault("task status reply without a valid status");
            }
            if (status.status != wire::kTaskFinished) {
                std::this_thread::sleep_for(kStatusPollPause);
                // A task may run for ever: after each pause the pending signal handlers run
                // (the interpreter lock is held here), and an exception of theirs, such as
                // KeyboardInterrupt or an alarm's, ends the call at once.
                if (PyErr_CheckSignals() != 0) throw py::ErrorAlreadySet{};
                continue;
            }
            switch (status.report_type) {
                case kOrderReport:
                    return order_report(task_id);
                case kFactorReport:
                    return factor_report(task_id);
                case 0:
                    throw InternalFault("finished task without a valid report type");
                default:
                    throw value_error("报告类型错误, 请判断传入结果 id 是否正确");
            }
        }
    });

}  // namespace

void add_get_performance(PyObject* module) {
    py::add_functions<get_performance>(module);
}

}  // namespace tavrix::api
