// Floors for the benchmarks: what the interpreter's own calls cost for the same result,
// with nothing of the module's work. Never part of the module.
//
//     tavrix_bench_floor.load(dicts)   keeps the keys and values of `dicts` as plain values
//     tavrix_bench_floor.build()       a list of fresh dicts equal to those loaded (to_dict)
//     tavrix_bench_floor.days(a, b, c) the three texts' UTF-8 read, a fresh list of 21 ints
//                                      (a get_trading_days call without its round trip)
//     tavrix_bench_floor.refuse(a, b, c) the same texts read, then a ValueError raised with
//                                      a text made once (a not-connected call's floor)
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// One kept dict value, held with no Python object. kind says which member counts. A boolean reuses
// integer_value as 0 or 1, and none leaves every member at its default.
struct Value {
    enum Kind { none, boolean, integer, real, text } kind = none;
    long long integer_value = 0;
    double real_value = 0;
    std::string text_value;
};

// Everything load keeps. keys holds one key per position of the first dict, and each row holds its
// dict's values in iteration order, so build pairs row[k] with keys[k].
struct Shape {
    std::vector<PyObject*> keys;  // interned, owned
    std::vector<std::vector<Value>> rows;
};

// The single module-wide store: each load replaces it and each build reads it.
Shape shape;

// Returns a new reference for a kept value. The none kind breaks out of the switch to the None at
// the end, and a failed creation returns nullptr with the Python error set.
PyObject* value_of(const Value& v) {
    switch (v.kind) {
        case Value::boolean: return PyBool_FromLong(static_cast<long>(v.integer_value));
        case Value::integer: return PyLong_FromLongLong(v.integer_value);
        case Value::real: return PyFloat_FromDouble(v.real_value);
        case Value::text:
            return PyUnicode_FromStringAndSize(v.text_value.data(), static_cast<Py_ssize_t>(v.text_value.size()));
        case Value::none: break;
    }
    Py_RETURN_NONE;
}

// Fills out from one dict value and reports success. None returns at once, leaving out at the none
// kind. The closing PyErr_Occurred check catches an integer outside long long: PyLong_AsLongLong
// then sets OverflowError and returns -1.
bool read_value(PyObject* object, Value& out) {
    if (object == Py_None) return true;
    if (PyBool_Check(object)) {
        out.kind = Value::boolean;
        out.integer_value = object == Py_True;
    } else if (PyLong_Check(object)) {
        out.kind = Value::integer;
        out.integer_value = PyLong_AsLongLong(object);
    } else if (PyFloat_Check(object)) {
        out.kind = Value::real;
        out.real_value = PyFloat_AS_DOUBLE(object);
    } else if (PyUnicode_Check(object)) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(object, &size);
        if (data == nullptr) return false;
        out.kind = Value::text;
        out.text_value.assign(data, static_cast<std::size_t>(size));
    } else {
        PyErr_SetString(PyExc_TypeError, "only scalar values are supported");
        return false;
    }
    return !PyErr_Occurred();
}

// Replaces everything kept with the contents of a list of dicts. Example: [{"a": 1, "b": "x"},
// {"a": 2, "b": "y"}] keeps keys a and b from the first dict, and rows [1, "x"] and [2, "y"].
PyObject* load(PyObject*, PyObject* dicts) {
    if (!PyList_Check(dicts)) {
        PyErr_SetString(PyExc_TypeError, "a list of dicts is expected");
        return nullptr;
    }
    // The old keys are owned references, so they are released here: the vector of raw pointers
    // does not release them when the store is reset.
    for (PyObject* key : shape.keys) Py_DECREF(key);
    shape = Shape{};
    const Py_ssize_t count = PyList_GET_SIZE(dicts);
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* dict = PyList_GET_ITEM(dicts, i);
        if (!PyDict_Check(dict)) {
            PyErr_SetString(PyExc_TypeError, "a list of dicts is expected");
            return nullptr;
        }
        std::vector<Value> row;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t at = 0;
        std::size_t index = 0;
        // PyDict_Next yields borrowed key and value references in dict order. at is its position
        // cursor, and index counts the entries read from this dict.
        while (PyDict_Next(dict, &at, &key, &value)) {
            // Only the first dict supplies keys. Each key gets its own reference before interning,
            // because PyUnicode_InternInPlace may replace the pointer with the interned object and
            // drop the reference it was handed.
            if (i == 0) {
                Py_INCREF(key);
                PyUnicode_InternInPlace(&key);
                shape.keys.push_back(key);
            } else if (index >= shape.keys.size()) {
                PyErr_SetString(PyExc_ValueError, "the dicts differ in their keys");
                return nullptr;
            }
            row.emplace_back();
            // On failure the Python error set by read_value stays, and this row is dropped.
            if (!read_value(value, row.back())) return nullptr;
            ++index;
        }
        shape.rows.push_back(std::move(row));
    }
    Py_RETURN_NONE;
}

// Makes fresh dicts from the kept rows on every call, sharing the interned keys, so the work is
// object creation and dict insertion alone.
PyObject* build(PyObject*, PyObject*) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(shape.rows.size()));
    if (list == nullptr) return nullptr;
    for (std::size_t i = 0; i < shape.rows.size(); ++i) {
        PyObject* dict = PyDict_New();
        if (dict == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        // The dict goes into the list before it is filled, so releasing the list after a later
        // failure releases this dict too.
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), dict);
        const std::vector<Value>& row = shape.rows[i];
        for (std::size_t k = 0; k < row.size(); ++k) {
            PyObject* value = value_of(row[k]);
            // PyDict_SetItem takes its own references to key and value, which is why value is
            // released right after a successful insert.
            if (value == nullptr || PyDict_SetItem(dict, shape.keys[k], value) != 0) {
                Py_XDECREF(value);
                Py_DECREF(list);
                return nullptr;
            }
            Py_DECREF(value);
        }
    }
    return list;
}

// A call's three text arguments, read as a module function reads them.
bool read_texts(PyObject* const* args, Py_ssize_t count, PyObject* names) {
    // Keyword arguments, or any count but three, are refused before any argument is looked at.
    if (count != 3 || names != nullptr) {
        PyErr_SetString(PyExc_TypeError, "three positional texts are expected");
        return false;
    }
    for (Py_ssize_t i = 0; i < 3; ++i) {
        Py_ssize_t size = 0;
        if (!PyUnicode_Check(args[i]) || PyUnicode_AsUTF8AndSize(args[i], &size) == nullptr) {
            // A non-text argument has no error of its own, so the TypeError is set here. A failed
            // UTF-8 read keeps the error that the read raised.
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "three positional texts are expected");
            return false;
        }
    }
    return true;
}

PyObject* days(PyObject*, PyObject* const* args, Py_ssize_t count, PyObject* names) {
    if (!read_texts(args, count, names)) return nullptr;
    // i runs from 0 to 20, so the list holds the consecutive ints 20240102 to 20240122.
    constexpr Py_ssize_t n = 21;
    PyObject* list = PyList_New(n);
    if (list == nullptr) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* day = PyLong_FromLong(20240102 + static_cast<long>(i));
        if (day == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        // PyList_SET_ITEM steals day's reference. If a later creation fails, releasing the list
        // frees the items placed so far.
        PyList_SET_ITEM(list, i, day);
    }
    return list;
}

PyObject* refuse(PyObject*, PyObject* const* args, Py_ssize_t count, PyObject* names) {
    // A function-local static, made on the first call and reused by every later one, so a call's
    // cost is the argument read plus setting the error.
    static PyObject* text = PyUnicode_FromString("not connected");
    if (!read_texts(args, count, names)) return nullptr;
    if (text == nullptr) return nullptr;
    // PyErr_SetObject takes its own reference to text, so the kept object survives each raise.
    PyErr_SetObject(PyExc_ValueError, text);
    return nullptr;
}

// The days and refuse entries pass through a plain function pointer to take the PyCFunction type.
// METH_FASTCALL | METH_KEYWORDS tells the interpreter their real four-parameter signature.
PyMethodDef methods[] = {
    {"days", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(days)), METH_FASTCALL | METH_KEYWORDS,
     "days(a, b, c)\n--\n\nA fresh list of 21 ints after reading three texts."},
    {"refuse", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(refuse)), METH_FASTCALL | METH_KEYWORDS,
     "refuse(a, b, c)\n--\n\nRaises ValueError after reading three texts."},
    {"load", load, METH_O, "load(dicts)\n--\n\nKeeps the keys and values of a list of dicts."},
    {"build", build, METH_NOARGS, "build()\n--\n\nA list of fresh dicts equal to those loaded."},
    {nullptr, nullptr, 0, nullptr},
};

// An m_size of -1 makes a single-phase module whose state lives in this file's globals rather than
// in the module object.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "tavrix_bench_floor", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

// The only exported symbol. The interpreter calls it on import to make the module from module_def.
PyMODINIT_FUNC PyInit_tavrix_bench_floor() { return PyModule_Create(&module_def); }
