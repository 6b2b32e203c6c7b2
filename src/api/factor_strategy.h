// The lookups of the strategy and person-factor services by name, and the store of custom
// factor values.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tavrix::api {

// get_strategy_id.
void register_strategy_service(PyObject* module);
// get_factor_id, then save_custom_value.
void register_person_factor_service(PyObject* module);

}  // namespace tavrix::api
