// get_performance, the report fetch of the task group.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tavrix::api {

// Adds get_performance to the module and its __all__ (ErrorAlreadySet if it cannot be).
void add_get_performance(PyObject* module);

}  // namespace tavrix::api
