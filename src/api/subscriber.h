// Topic subscription and the drains of pushed data: subscribe_topic, unsubscribe_topic
// and the five functions that hand out the pushed data stored by whichever thread read it
// (link/pushed_data.h).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tavrix::api {

// Empties the five lists of pushed data, then adds, in this order: subscribe_topic,
// unsubscribe_topic, get_mink_data, get_dayk_data, get_equity_list,
// get_order_change_list, get_signal. Throws ErrorAlreadySet at the first function that
// cannot be added; the ones before it stay.
void register_subscriber(PyObject* module);

}  // namespace tavrix::api
