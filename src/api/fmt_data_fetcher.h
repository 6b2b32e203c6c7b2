// The financial-statement functions of the "FmtDataFetcher" service (bs_pit, cf_pit,
// ins_pit) and their record classes.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tavrix::api {

// Adds PyFMTBS, bs_pit, PyFMTCF, cf_pit, PyFMTINS and ins_pit, in that order. Throws
// ErrorAlreadySet at the first item that cannot be added; the items before it stay.
void register_fmt_data_fetcher(PyObject* module);

}  // namespace tavrix::api
