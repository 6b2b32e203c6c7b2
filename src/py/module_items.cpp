#include "py/module_items.h"

#include "py/ref.h"

namespace tavrix::py {

namespace {

// The module's `__all__`, created as an empty list when the module has none yet.
Ref all_list(PyObject* module) {
    Ref all = Ref::steal_or_null(PyObject_GetAttrString(module, "__all__"));
    if (all) return all;
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw ErrorAlreadySet{};
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (PyObject_SetAttrString(module, "__all__", all.get()) != 0) throw ErrorAlreadySet{};
    return all;
}

}  // namespace

void add_module_item(PyObject* module, const char* name, PyObject* obj) {
    Ref all = all_list(module);
    Ref key = Ref::steal(PyUnicode_FromString(name));
    if (PyList_Append(all.get(), key.get()) != 0) throw ErrorAlreadySet{};
    if (PyObject_SetAttr(module, key.get(), obj) != 0) throw ErrorAlreadySet{};
}

}  // namespace tavrix::py
