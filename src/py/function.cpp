/*
 * Matches fast-call arguments to a module function's parameter names, raising TypeErrors in the
 * interpreter's own wording, builds the doc text, and adds the bound function to a module.
 * match_arguments runs only when the call is not one positional argument per parameter. It fills
 * the caller's slot array with borrowed objects for the entry to extract in order. Each failure
 * leaves a Python error set and throws ErrorAlreadySet.
 */
#include "py/function.h"

#include <string>
#include <vector>

namespace tavrix::py {

namespace detail {

namespace {

[[noreturn]] void raise_type_error(const std::string& text) {
    set_error_text(PyExc_TypeError, text);
    throw ErrorAlreadySet{};
}

// Index of the parameter a keyword names, or params.size() when it names none.
std::size_t find_parameter(std::span<const char* const> params, PyObject* keyword) noexcept {
    // A keyword that is not a str matches no parameter, so it is reported as unexpected.
    if (!PyUnicode_Check(keyword)) return params.size();
    for (std::size_t i = 0; i < params.size(); ++i) {
        // Does not raise; equal is 0.
        if (PyUnicode_CompareWithASCIIString(keyword, params[i]) == 0) return i;
    }
    return params.size();
}

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'.
std::string quoted_name_list(const std::vector<const char*>& names) {
    std::string list;
    const std::size_t n = names.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i != 0) {
            if (n > 2) list += ',';
            // For three names, i=1 adds ", " and i=2 adds ", and ", giving 'a', 'b', and 'c'; for
            // two names only " and " is added.
            list += (i == n - 1) ? " and " : " ";
        }
        list += '\'';
        list += names[i];
        list += '\'';
    }
    return list;
}

}  // namespace

void match_arguments(const char* function_name, std::span<const char* const> params, PyObject* const* args,
                     Py_ssize_t nargs, PyObject* kwnames, PyObject** slots) {
    const auto count = static_cast<Py_ssize_t>(params.size());
    const std::string full_name = std::string(function_name) + "()";
    // With two parameters and three positional arguments, this gives "f() takes 2 positional
    // arguments but 3 were given".
    if (nargs > count) {
        raise_type_error(full_name + " takes " + std::to_string(count) + " positional arguments but " +
                         std::to_string(nargs) + (nargs == 1 ? " was" : " were") + " given");
    }
    // Unfilled slots start as null, so the duplicate and missing checks below can tell filled
    // slots from empty ones.
    for (Py_ssize_t i = 0; i < count; ++i) slots[i] = i < nargs ? args[i] : nullptr;

    const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
        const std::size_t index = find_parameter(params, keyword);
        if (index == params.size()) {
            // Built from the keyword object itself: its text need not be valid UTF-8.
            PyObject* text =
                PyUnicode_FromFormat("%s got an unexpected keyword argument '%S'", full_name.c_str(), keyword);
            // If building the text fails, the interpreter's own error stays set and is thrown
            // instead.
            if (text != nullptr) {
                PyErr_SetObject(PyExc_TypeError, text);
                Py_DECREF(text);
            }
            throw ErrorAlreadySet{};
        }
        if (slots[index] != nullptr) {
            raise_type_error(full_name + " got multiple values for argument '" + params[index] + "'");
        }
        // Keyword values follow the positional ones in args, in kwnames order.
        slots[index] = args[nargs + k];
    }

    // Names are gathered in parameter order, so the message lists them as declared.
    std::vector<const char*> missing;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (slots[i] == nullptr) missing.push_back(params[i]);
    }
    if (!missing.empty()) {
        raise_type_error(full_name + " missing " + std::to_string(missing.size()) + " required positional " +
                         (missing.size() == 1 ? "argument" : "arguments") + ": " + quoted_name_list(missing));
    }
}

}  // namespace detail

}  // namespace tavrix::py

namespace tavrix::py::detail {

std::string function_doc(const char* name, std::span<const char* const> params) {
    std::string doc = name;
    doc += '(';
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i != 0) doc += ", ";
        doc += params[i];
    }
    // The "--" line and the blank line after it close the signature part that Python reads from
    // the doc.
    doc += ")\n--\n\n";
    return doc;
}

void add_function(PyObject* module, PyMethodDef* def) {
    Ref module_name = Ref::steal(PyModule_GetNameObject(module));
    // Bound to the module: __self__ is the module and __module__ its name.
    Ref function = Ref::steal(PyCFunction_NewEx(def, module, module_name.get()));
    add_module_item(module, def->ml_name, function.get());
}

}  // namespace tavrix::py::detail
