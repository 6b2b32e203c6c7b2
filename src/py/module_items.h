// Adding values to the module under construction, with the module's `__all__` kept in step.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tavrix::py {

// Appends `name` to the module's `__all__` (creating the list on first use) and sets the
// module attribute `name` to `obj`, so `__all__` lists every item in the order of addition.
// `obj` is borrowed; the module takes its own reference. Throws ErrorAlreadySet (src/py/ref.h)
// with the Python error set when any step fails.
void add_module_item(PyObject* module, const char* name, PyObject* obj);

}  // namespace tavrix::py
