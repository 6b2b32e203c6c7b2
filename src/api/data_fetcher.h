// The market and reference data functions of the "DataFetcher" service (k-line bars, ticks,
// instrument and contract information, trading calendar, factors, rates) and their record
// classes.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tavrix::api {

// Adds the 17 functions and 13 record classes of the group to the module, interleaved in
// their fixed order (PyStockInfo, get_stock_info, PyFutureInfo, ... get_future_contracts).
// Throws ErrorAlreadySet at the first item that cannot be added; the items before it stay.
void register_data_fetcher(PyObject* module);

}  // namespace tavrix::api
