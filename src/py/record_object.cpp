// The parts of the record class machinery that do not depend on the record type.
#include "py/record_object.h"

namespace tavrix::py::detail {

namespace {

[[noreturn]] void raise(PyObject* type, std::string_view text) {
    set_error_text(type, text);
    throw ErrorAlreadySet{};
}

}  // namespace

void raise_already_borrowed() { raise(PyExc_RuntimeError, "Already borrowed"); }

void raise_already_mutably_borrowed() { raise(PyExc_RuntimeError, "Already mutably borrowed"); }

void raise_delete_attribute() { raise(PyExc_AttributeError, "can't delete attribute"); }

void check_no_arguments(const char* class_name, PyObject* args, PyObject* kwargs) {
    Py_ssize_t positional = args == nullptr ? 0 : PyTuple_GET_SIZE(args);
    if (positional > 0) {
        PyErr_Format(PyExc_TypeError, "%s.__new__() takes 0 positional arguments but %zd %s given", class_name,
                     positional, positional == 1 ? "was" : "were");
        throw ErrorAlreadySet{};
    }
    if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) {
        // The keywords dict keeps the order of the call: the first item is the first keyword.
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        PyDict_Next(kwargs, &position, &key, &value);
        PyErr_Format(PyExc_TypeError, "%s.__new__() got an unexpected keyword argument '%S'", class_name, key);
        throw ErrorAlreadySet{};
    }
}

PyTypeObject* create_heap_type(PyType_Spec* spec, bool constructor) {
#if PY_VERSION_HEX >= 0x030A0000
    if (!constructor) spec->flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
#endif
    PyObject* type = PyType_FromSpec(spec);
    if (type == nullptr) throw ErrorAlreadySet{};
#if PY_VERSION_HEX < 0x030A0000
    // 3.9 has no DISALLOW_INSTANTIATION flag, and a heap type inherits object's __new__.
    // Without a __new__ of its own in the class dict, clearing the slot makes calling the
    // class fail with "cannot create '<name>' instances".
    if (!constructor) {
        reinterpret_cast<PyTypeObject*>(type)->tp_new = nullptr;
        PyType_Modified(reinterpret_cast<PyTypeObject*>(type));
    }
#endif
    return reinterpret_cast<PyTypeObject*>(type);
}

void fail_type_object(const char* class_name) {
    PyErr_WriteUnraisable(nullptr);
    throw InternalFaultError(std::string("failed to create type object for `") + class_name + "`");
}

void fail_dict_item(const char* key) {
    std::string text = std::string("failed to set the to_dict item `") + key + "`";
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (value != nullptr) {
        PyObject* shown = PyObject_Str(value);
        const char* utf8 = shown == nullptr ? nullptr : PyUnicode_AsUTF8(shown);
        if (utf8 != nullptr) text = text + ": " + utf8;
        Py_XDECREF(shown);
        PyErr_Clear();
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    throw InternalFaultError(std::move(text));
}

PyObject* intern_key(const char* key) { return PyUnicode_InternFromString(key); }

}  // namespace tavrix::py::detail
