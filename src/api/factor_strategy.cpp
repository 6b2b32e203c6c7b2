// The lookups by name and the store of custom factor values. Every check runs before
// anything is sent.
#include "api/factor_strategy.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/call_helpers.h"
#include "api/task_calls.h"
#include "api/task_service.h"
#include "py/function.h"
#include "py/guard.h"
#include "py/record_object.h"
#include "records/tasks.h"
#include "wire/task_messages.h"

namespace tavrix::api {

namespace {

// The id a lookup by name answers.
template <const auto& Method>
py::Result<std::int64_t> local_id_by_name(std::string&& name) {
    const wire::GetLocalByNameRequest request{std::move(name)};
    auto reply = call(Method, request);
    if (!reply) return py::raised;
    return reply->id;
}

constexpr auto get_strategy_id = module_function("get_strategy_id", params("name"), [](std::string name) {
    return local_id_by_name<call_strategy_get_local_by_name>(std::move(name));
});

constexpr auto get_factor_id = module_function("get_factor_id", params("name"), [](std::string name) {
    return local_id_by_name<call_person_factor_get_local_by_name>(std::move(name));
});

std::string too_few_values_text(const records::FactorValue& item, std::size_t dates) {
    return "factor value of '" + item.market_code.code + "' has " + std::to_string(item.values.size()) +
           " values for " + std::to_string(dates) + " dates";
}

// One element per record and date, record by record, date by date; a record's values
// beyond the dates are not sent, and one with fewer values than dates fails the call
// before anything is sent. The lengths are checked before the elements are reserved: once
// every record has a value per date, records times dates is at most the count of values
// the call already holds, so the reservation is bounded by what was given.
constexpr auto save_custom_value = module_function(
    "save_custom_value", params("factor_id", "date_list", "py_factor_value_list"),
    [](std::int32_t factor_id, std::vector<std::int32_t> date_list,
       std::vector<records::FactorValue> py_factor_value_list) {
        for (const records::FactorValue& item : py_factor_value_list) {
            if (item.values.size() < date_list.size()) {
                throw py::InternalFaultError(too_few_values_text(item, date_list.size()));
            }
        }
        wire::SaveLocalValueRequest request;
        request.factor_id = factor_id;
        request.values.reserve(py_factor_value_list.size() * date_list.size());
        for (const records::FactorValue& item : py_factor_value_list) {
            const std::uint8_t market = factor_market_of(item.market_code.market);
            for (std::size_t i = 0; i < date_list.size(); ++i) {
                request.values.push_back(
                    wire::CustomFactorValueMessage{market, item.market_code.code, date_list[i], item.values[i]});
            }
        }
        return call(call_save_local_value, request);
    });

}  // namespace

void register_strategy_service(PyObject* module) { py::add_functions<get_strategy_id>(module); }

void register_person_factor_service(PyObject* module) {
    py::add_functions<get_factor_id, save_custom_value>(module);
}

}  // namespace tavrix::api
