// Entry point of the extension module: CPython calls PyInit_tavrix_native on import.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "tavrix_native", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_tavrix_native() { return PyModule_Create(&module_def); }
