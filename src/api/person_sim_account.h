// The simulated-account functions of the "PersonSimAccountService" service (accounts,
// equity, positions and orders; placing and cancelling orders) and their record classes.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tavrix::api {

// Adds, in this order: get_all_account, get_account_equity, get_account_position,
// insert_order, cancel_order, get_order_by_id, get_account_order, PyAccount,
// PyAccountEquityInfo, PyPosition. PyOrder is added by the task group; PyOrderChangeInfo
// is never a module attribute. Throws ErrorAlreadySet at the first item that cannot be
// added; the items before it stay.
void register_person_sim_account(PyObject* module);

}  // namespace tavrix::api
