// What every module function does with its one call: make it, turn a failure into the
// Python error, and turn the reply's records into Python objects.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "calls/blocking_call.h"
#include "py/record_object.h"
#include "py/ref.h"
#include "util/errors.h"

namespace tavrix::api {

// Makes the call while the calling thread waits and gives its reply. A failed Status
// raises its err_msg alone as ValueError; a reply that decoded but that a record cannot
// hold raises InternalFault with the conversion's text.
template <class Request, class Reply>
link::ReplyValue<Reply> call(const calls::ServiceMethod<Request, Reply>& method, const Request& request) {
    calls::ServiceCallResult<Reply> result = calls::call_blocking(method, request);
    if (result.unconvertible()) throw ConversionFailure(result.status().err_msg);
    if (!result.ok()) throw value_error(result.status().err_msg);
    return std::move(result).reply();
}

// The records become objects by moving, so nothing of a large reply is copied twice.
template <class R>
py::Ref list_of(std::vector<R>&& records) {
    py::Ref list = py::Ref::steal(PyList_New(static_cast<Py_ssize_t>(records.size())));
    for (std::size_t i = 0; i < records.size(); ++i) {
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i),
                        py::create_record_object(std::move(records[i])).release());
    }
    return list;
}

// One inner list per reply entry, in reply order: the records that `part` takes from it.
template <class Entry, class Part>
py::Ref list_of_lists(std::vector<Entry>&& entries, Part part) {
    py::Ref list = py::Ref::steal(PyList_New(static_cast<Py_ssize_t>(entries.size())));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), list_of(std::move(part(entries[i]))).release());
    }
    return list;
}

}  // namespace tavrix::api
