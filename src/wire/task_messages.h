// The messages of the task, strategy and person-factor services that carry no record: the
// task requests, the lookups by name, the custom factor values, and the replies the module
// reads a number or two from. (The analysis inputs, which are records, and the list of
// finished analyses are declared with their records, in records/tasks.h.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wire/message.h"

namespace tavrix::wire {

// The task kinds of CreateTaskRequest; no other kind is sent.
inline constexpr std::uint8_t kStrategyTask = 1;
inline constexpr std::uint8_t kFactorTask = 2;
inline constexpr std::uint8_t kRealTradeTask = 4;
inline constexpr std::uint8_t kTaskKindCount = 5;
// The period codes of a task and of an account's settings: 0 to 7.
inline constexpr std::uint8_t kTaskFrequencyCount = 8;
// The task status: 0 no report, 1 to 3 in work, 4 finished, 5 failed; 6 stands for unset.
inline constexpr std::uint8_t kTaskStatusCount = 6;
inline constexpr std::uint8_t kTaskFinished = 4;
// The report type of a task: 1 order report, 2 factor report; 0, 3 and 4 name none fetched.
inline constexpr std::uint8_t kReportTypeCount = 5;
// The exchange enum of the factor messages: 0 unknown, 1 SZSE to 8 GFEX; 9 stands for
// unset, so NASDAQ, NYSE and AMEX (9 to 11 in the 12-value table) travel without a market.
inline constexpr std::uint8_t kFactorMarketCount = 9;

// The market-and-code pair of the factor messages.
struct FactorMarketCodeMessage {
    std::uint8_t market = kFactorMarketCount;
    std::string code;

    static constexpr auto fields() {
        return std::tuple{field<1>(&FactorMarketCodeMessage::market, optional_enum<kFactorMarketCount>),
                          field<2>(&FactorMarketCodeMessage::code)};
    }
};

// --- "TaskService" ---------------------------------------------------------------------

// `frequency` holds the caller's integer; it goes out as a period code 0 to 7, any other
// value as 0. `number_4` is never set.
struct CreateTaskRequest {
    std::string name;
    std::uint8_t task_kind = 0;
    std::int64_t strategy_id = 0;  // the factor id for a factor task
    std::int64_t number_4 = 0;
    std::int32_t frequency = 0;
    std::int32_t frequency_num = 0;
    std::int32_t begin_date = 0;  // yyyymmdd by convention, passed on unchanged
    std::int32_t end_date = 0;
    std::vector<std::string> targets;
    std::vector<std::int64_t> account_ids;

    static constexpr auto fields() {
        return std::tuple{field<1>(&CreateTaskRequest::name),
                          field<2>(&CreateTaskRequest::task_kind, plain_enum<kTaskKindCount>),
                          field<3>(&CreateTaskRequest::strategy_id), field<4>(&CreateTaskRequest::number_4),
                          field<5>(&CreateTaskRequest::frequency, clamped<kTaskFrequencyCount>),
                          field<6>(&CreateTaskRequest::frequency_num), field<7>(&CreateTaskRequest::begin_date),
                          field<8>(&CreateTaskRequest::end_date), field<9>(&CreateTaskRequest::targets),
                          field<10>(&CreateTaskRequest::account_ids)};
    }
};

// The reply of "CreateTask": the new task. The callers keep its id.
struct TaskStatusEntryMessage {
    std::string name;
    std::int64_t id = 0;
    std::string status_text;

    static constexpr auto fields() {
        return std::tuple{field<1>(&TaskStatusEntryMessage::name), field<2>(&TaskStatusEntryMessage::id),
                          field<3>(&TaskStatusEntryMessage::status_text)};
    }
};

// One line into a task's log, sent as given (no line end added). Answered by a Status.
struct OutputLogRequest {
    std::int64_t task_id = 0;
    std::string log;

    static constexpr auto fields() {
        return std::tuple{field<1>(&OutputLogRequest::task_id), field<2>(&OutputLogRequest::log)};
    }
};

// The filter of the two lists of finished analyses.
struct PerformanceNamesWithStatusRequest {
    std::uint8_t status = kTaskStatusCount;

    static constexpr auto fields() {
        return std::tuple{field<1>(&PerformanceNamesWithStatusRequest::status, optional_enum<kTaskStatusCount>)};
    }
};

struct QueryTaskStatusRequest {
    std::int64_t task_id = 0;

    static constexpr auto fields() { return std::tuple{field<1>(&QueryTaskStatusRequest::task_id)}; }
};

// A status read out of range is held as 6 (unset); a report type or `number_8` out of
// range as 0. A reply without field 2 has the status 0.
struct QueryTaskStatusReply {
    std::string text_1;
    std::uint8_t status = 0;
    std::string error_text;
    std::vector<std::string> texts_4;
    std::uint8_t report_type = 0;
    std::int64_t number_6 = 0;
    std::int64_t number_7 = 0;
    std::uint8_t number_8 = 0;
    std::int32_t number_9 = 0;
    std::int32_t number_10 = 0;
    std::int32_t number_11 = 0;

    static constexpr auto fields() {
        return std::tuple{field<1>(&QueryTaskStatusReply::text_1),
                          field<2>(&QueryTaskStatusReply::status, optional_enum<kTaskStatusCount>),
                          field<3>(&QueryTaskStatusReply::error_text), field<4>(&QueryTaskStatusReply::texts_4),
                          field<5>(&QueryTaskStatusReply::report_type, plain_enum<kReportTypeCount>),
                          field<6>(&QueryTaskStatusReply::number_6), field<7>(&QueryTaskStatusReply::number_7),
                          field<8>(&QueryTaskStatusReply::number_8, plain_enum<8>),
                          field<9>(&QueryTaskStatusReply::number_9), field<10>(&QueryTaskStatusReply::number_10),
                          field<11>(&QueryTaskStatusReply::number_11)};
    }
};

// The request of both report methods; the module leaves `text_1` empty and sets `flag_3`.
struct GetPerformanceReportRequest {
    std::string text_1;
    std::int64_t task_id = 0;
    bool flag_3 = false;

    static constexpr auto fields() {
        return std::tuple{field<1>(&GetPerformanceReportRequest::text_1),
                          field<2>(&GetPerformanceReportRequest::task_id),
                          field<3>(&GetPerformanceReportRequest::flag_3)};
    }
};

// --- "StrategyService" and "PersonFactorService" ----------------------------------------

// The request of both "GetLocalByName" methods.
struct GetLocalByNameRequest {
    std::string name;

    static constexpr auto fields() { return std::tuple{field<1>(&GetLocalByNameRequest::name)}; }
};

// The module keeps `id`; the texts are read and dropped.
struct StrategyLocalByNameReply {
    std::int64_t id = 0;
    std::string text_2, text_3, text_4, text_5, text_6, text_7, text_8;

    static constexpr auto fields() {
        return std::tuple{field<1>(&StrategyLocalByNameReply::id), field<2>(&StrategyLocalByNameReply::text_2),
                          field<3>(&StrategyLocalByNameReply::text_3), field<4>(&StrategyLocalByNameReply::text_4),
                          field<5>(&StrategyLocalByNameReply::text_5), field<6>(&StrategyLocalByNameReply::text_6),
                          field<7>(&StrategyLocalByNameReply::text_7), field<8>(&StrategyLocalByNameReply::text_8)};
    }
};

// The module keeps `id`; the rest is read and dropped.
struct FactorLocalByNameReply {
    std::int32_t id = 0;
    std::string text_2, text_3;
    double number_4 = 0.0;
    std::string text_5, text_6;
    double number_7 = 0.0;
    double number_8 = 0.0;
    std::string text_9, text_10, text_11;

    static constexpr auto fields() {
        return std::tuple{field<1>(&FactorLocalByNameReply::id), field<2>(&FactorLocalByNameReply::text_2),
                          field<3>(&FactorLocalByNameReply::text_3), field<4>(&FactorLocalByNameReply::number_4),
                          field<5>(&FactorLocalByNameReply::text_5), field<6>(&FactorLocalByNameReply::text_6),
                          field<7>(&FactorLocalByNameReply::number_7), field<8>(&FactorLocalByNameReply::number_8),
                          field<9>(&FactorLocalByNameReply::text_9), field<10>(&FactorLocalByNameReply::text_10),
                          field<11>(&FactorLocalByNameReply::text_11)};
    }
};

// One stored value: an instrument, a date and the factor's value there.
struct CustomFactorValueMessage {
    std::uint8_t market = kFactorMarketCount;
    std::string code;
    std::int32_t date = 0;  // yyyymmdd
    double value = 0.0;

    static constexpr auto fields() {
        return std::tuple{field<1>(&CustomFactorValueMessage::market, optional_enum<kFactorMarketCount>),
                          field<2>(&CustomFactorValueMessage::code), field<3>(&CustomFactorValueMessage::date),
                          field<4>(&CustomFactorValueMessage::value)};
    }
};

// Answered by a Status alone.
struct SaveLocalValueRequest {
    std::int32_t factor_id = 0;
    std::vector<CustomFactorValueMessage> values;

    static constexpr auto fields() {
        return std::tuple{field<1>(&SaveLocalValueRequest::factor_id), field<2>(&SaveLocalValueRequest::values)};
    }
};

}  // namespace tavrix::wire
