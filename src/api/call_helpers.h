// What every module function does with its one call: make it, turn a failure into the
// Python error, and turn the reply's records into Python objects.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calls/blocking_call.h"
#include "link/pending_table.h"
#include "py/function.h"
#include "py/guard.h"
#include "py/record_object.h"
#include "py/ref.h"
#include "util/errors.h"

namespace tavrix::api {

// What the groups' files spell out in their functions and calls.
using calls::ServiceMethod;
using py::module_function;
using py::params;
using py::Ref;

// A date argument ("yyyy-MM-dd") as yyyymmdd. A text that does not match is an internal
// fault ("<text> 格式错误!"), not a check. The plain form is read in place; any other text
// goes to the pattern's matcher on a road of its own, which the plain form never pays for.
std::int32_t date_of(std::string_view text);

// Sets type(text), the text of a failed call. The link's own two answers are raised from
// Python texts made once: while the terminal is away every call raises one of them. The
// not-connected answer of an ended link is known by its kept Status (`kept`, the one the
// result refers to, or nullptr); the same texts decoded from an answer body are compared.
inline void set_call_error_text(PyObject* type, std::string_view text, const wire::Status* kept = nullptr) noexcept {
    static PyObject* not_connected = nullptr;
    static PyObject* disconnected = nullptr;
    if (kept != nullptr) {
        if (calls::is_not_connected_status(kept)) {
            py::set_error_kept_text(type, text, not_connected);
        } else {
            py::set_error_text(type, text);
        }
    } else if (text == link::kNotConnectedText) {
        py::set_error_kept_text(type, text, not_connected);
    } else if (text == link::kDisconnectedText) {
        py::set_error_kept_text(type, text, disconnected);
    } else {
        py::set_error_text(type, text);
    }
}

// Sets the Python error of a failed call, `prefix` before its err_msg: ValueError, or
// InternalFault for a reply that decoded but that a record cannot hold (unless
// `unconvertible_as_value` says it is a ValueError too). No C++ exception is thrown: a
// failure Status and the not-connected answer are everyday outcomes of a call.
template <class Reply>
py::Raised raise_call_failure(const calls::ServiceCallResult<Reply>& result, std::string_view prefix = {},
                              bool unconvertible_as_value = false) noexcept {
    const std::string& text = result.status().err_msg;
    PyObject* type = PyExc_ValueError;
    if (result.unconvertible() && !unconvertible_as_value) {
        type = py::internal_fault_type();
        if (type == nullptr) return py::raised;  // the creation error stays set
    }
    if (prefix.empty()) {
        set_call_error_text(type, text, result.kept_status());
    } else {
        std::string full;
        try {
            full.reserve(prefix.size() + text.size());
            full.append(prefix).append(text);
        } catch (...) {
            PyErr_NoMemory();
            return py::raised;
        }
        py::set_error_text(type, full);
    }
    return py::raised;
}

// Makes the call while the calling thread waits and gives its reply, or Raised: a failed
// Status raises its err_msg alone as ValueError; a reply that decoded but that a record
// cannot hold raises InternalFault with the conversion's text.
template <class Request, class Reply>
py::Result<link::ReplyValue<Reply>> call(const calls::ServiceMethod<Request, Reply>& method, const Request& request) {
    calls::ServiceCallResult<Reply> result = calls::call_blocking(method, request);
    if (!result.ok()) return raise_call_failure(result);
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
