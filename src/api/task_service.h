// The task group: task marks and log lines, task creation, the analysis inputs and the
// lists of finished analyses, with the record classes these take and return.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

#include "records/market.h"
#include "wire/task_messages.h"

namespace tavrix::api {

// Adds the group's functions and classes in their fixed order (output_log, set_task_id,
// ... get_tab_factor_id). Throws ErrorAlreadySet at the first item that cannot be added;
// the items before it stay.
void register_task_service(PyObject* module);

// A market text as the factor messages carry it: its code when it is 1 to 8 (0 for a text
// naming no exchange), unset for NASDAQ, NYSE and AMEX. Upper-cases through the interpreter.
std::uint8_t factor_market_of(std::string_view market);
// A PyMarketCode as a FactorMarketCodeMessage.
wire::FactorMarketCodeMessage factor_market_code_of(const records::MarketCode& market_code);

}  // namespace tavrix::api
