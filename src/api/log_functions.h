// The submodule "log": `level()` and `output(log_content)`.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "py/ref.h"

namespace tavrix::api {

// A new module "log" holding `level` and `output`, in that order. Throws ErrorAlreadySet
// (src/py/ref.h) with the Python error set when a step fails. The module initialiser
// creates it first and adds it to the module, as the attribute "log", after the groups.
py::Ref create_log_submodule();

}  // namespace tavrix::api
